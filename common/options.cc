/*
 * Splits a command line into options and plain arguments against a table the caller supplies, and
 * words the first fault met. ReadOptions marks what was given in that table and returns the rest
 * in an OptionScan. A fault does not stop the scan, so values may be filled in even when
 * scan.fault is set.
 */
#include "common/options.h"

#include "common/message.h"

namespace {

// Whether an argument is an option; "--" is one too, the last. A short
// name is one only where the program takes it: elsewhere "-o" is a plain
// argument, as "-x" is.
bool IsOption(std::string_view arg, const Option* options, size_t count) {
  // Any "--" prefix counts, so a misspelt long option is reported as unknown instead of passing as
  // a plain argument.
  if (arg.substr(0, 2) == "--" || arg == "-h") return true;
  std::string_view name = arg.substr(0, arg.find('='));
  for (size_t k = 0; k < count; ++k) {
    // An argument such as "" or "=x" yields an empty name, which would otherwise match an option
    // that has no short name.
    if (!options[k].short_name.empty() && options[k].short_name == name) return true;
  }
  return false;
}

// Notes the first fault only: that is the one a program reports.
void Fault(OptionScan& scan, OptionFault fault, std::string_view name) {
  if (scan.fault != OptionFault::kNone) return;
  scan.fault = fault;
  scan.bad = name;
}

}  // namespace

OptionScan ReadOptions(int argc, char** argv, int first, Option* options, size_t count) {
  OptionScan scan;
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_end || !IsOption(arg, options, count)) {
      scan.plain.push_back(arg);
      continue;
    }
    scan.any_option = true;
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // "--name value" or "--name=value".
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    bool joined = eq != std::string_view::npos;
    if (name == "--help" || name == "-h" || name == "--version") {
      if (joined) {
        Fault(scan, OptionFault::kValueGiven, name);
      } else if (scan.info == OptionScan::Info::kNone) {
        // The first request wins: "--version --help" leaves kVersion.
        scan.info = name == "--version" ? OptionScan::Info::kVersion : OptionScan::Info::kHelp;
      }
      continue;
    }
    Option* option = nullptr;
    for (size_t k = 0; k < count && !option; ++k) {
      if (options[k].name == name || (!options[k].short_name.empty() && options[k].short_name == name)) {
        option = &options[k];
      }
    }
    if (!option) {
      Fault(scan, OptionFault::kUnknown, name);
      continue;
    }
    // A repeat is noted, yet the later value still replaces the earlier one.
    if (option->given) Fault(scan, OptionFault::kRepeated, name);
    option->given = true;
    if (!option->valued) {
      if (joined) Fault(scan, OptionFault::kValueGiven, name);
      continue;
    }
    if (joined) {
      option->value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like: "--name --help" gives the value
      // "--help", and the increment keeps it from being read as an option.
      option->value = argv[++i];
    } else {
      option->value = std::string_view();
      Fault(scan, OptionFault::kNoValue, name);
    }
  }
  return scan;
}

bool ReadAnswer(std::string_view value, bool* yes) {
  // The answer in lower case: at most "yes".
  char lower[3];
  // Bounds the writes into lower; on a false return *yes is left untouched.
  if (value.empty() || value.size() > sizeof lower) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    lower[i] = value[i] >= 'A' && value[i] <= 'Z' ? static_cast<char>(value[i] - 'A' + 'a') : value[i];
  }
  std::string_view word(lower, value.size());
  // Whole words only, so "YES" passes and "ye" does not; after this the first letter alone
  // decides.
  if (word != "y" && word != "yes" && word != "n" && word != "no") return false;
  *yes = word[0] == 'y';
  return true;
}

Str255 OptionFaultText(const OptionScan& scan) {
  switch (scan.fault) {
    case OptionFault::kNone: break;
    case OptionFault::kUnknown: return Compose({"unknown option \"", scan.bad, "\""});
    case OptionFault::kRepeated: return Compose({"the option ", scan.bad, " is given twice"});
    case OptionFault::kNoValue: return Compose({"the option ", scan.bad, " needs a value"});
    case OptionFault::kValueGiven: return Compose({"the option ", scan.bad, " takes no value"});
  }
  return Str255();
}
