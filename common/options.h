// The command line as the three programs read it: an option is an argument
// that begins with "--", or "-h", or the short name of an option the program
// takes ("-o" where one does); "--" ends the options; every other argument
// is a plain one ("-", "-x", "-?" and "/?" among them). The whole line is
// read before a program does anything with it.
#ifndef COMMON_OPTIONS_H_
#define COMMON_OPTIONS_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/bounded_string.h"

/// One option a program takes, and what the command line gave it.
struct Option {
  Option() = default;
  Option(std::string_view option_name, bool takes_value, std::string_view short_option = {})
      : name(option_name), short_name(short_option), valued(takes_value) {}
  std::string_view name;        ///< as written, "--answer"
  std::string_view short_name;  ///< the same option in short, "-o"; empty for none
  bool valued = false;          ///< takes a value: the next argument, or joined with "="
  bool given = false;
  std::string_view value;
};

/// What is wrong with a command line.
enum class OptionFault {
  kNone,
  kUnknown,     ///< an option the program does not take
  kRepeated,    ///< an option given twice (in short and in full too)
  kNoValue,     ///< a valued option as the last argument
  kValueGiven,  ///< "=value" after an option that takes none
};

/// A command line, read through.
struct OptionScan {
  /// --help (or -h), or --version: the first of them on the line. It does
  /// its job whatever else the line holds.
  enum class Info { kNone, kHelp, kVersion } info = Info::kNone;
  OptionFault fault = OptionFault::kNone;  ///< the first fault on the line
  std::string_view bad;                    ///< the option at fault, without its "=value"
  bool any_option = false;                 ///< an option, or "--", stood on the line
  std::vector<std::string_view> plain;     ///< the plain arguments, in order
};

/// Reads argv[first] to argv[argc - 1] against the options a program takes
/// (options[0] to options[count - 1], whose given and value it fills). A
/// valued option takes the next argument as its value, whatever it is; an
/// option as the last argument is given with an empty value (kNoValue).
OptionScan ReadOptions(int argc, char** argv, int first, Option* options, size_t count);

/// Whether value is an answer to talmere's overwrite question as --answer
/// gives it (talmere's, and prompts check's): y, yes, n or no, in any case;
/// *yes then gets whether it is a yes.
bool ReadAnswer(std::string_view value, bool* yes);

/// The fault of a scan in words, as "unknown option \"--x\"" or "the
/// option --answer is given twice"; empty for none.
Str255 OptionFaultText(const OptionScan& scan);

#endif  // COMMON_OPTIONS_H_
