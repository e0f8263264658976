// The prompts program: lists prompt files and writes the upgrade script
// between two of them. Its state, the command line, its output and its
// messages.
#ifndef PROMPTS_PROMPTS_H_
#define PROMPTS_PROMPTS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/prompt_file.h"
#include "common/text_file.h"
#include "prompts/input.h"
#include "upgrader/report.h"

/// Exit statuses.
enum : int {
  kPromptsOk = 0,
  kPromptsRefused = 1,  ///< no script can say it, or an input is no prompt file
  kPromptsError = 2,    ///< usage, or a file that cannot be read or written
  kCheckWarned = 1,     ///< check: the run would complete, with warnings
  kCheckFails = 3,      ///< check: the run would fail
};

enum class Command { kNone, kList, kDiff, kCheck };

/// The program's state: one instance for the whole run.
struct Prompts {
  // The command line.
  Command command = Command::kNone;
  std::string_view file;      ///< list: the prompt file; check: the script
  std::string_view old_file;  ///< diff: OLD and NEW
  std::string_view new_file;
  bool all = false;           ///< list --all: blank prompts too
  int set = 0;                ///< list --set: 1 or 2, 0 for both
  bool json = false;          ///< list and check --json
  bool answer_yes = false;    ///< check --answer: the operator's answer to the question
  std::string_view prompt_name;  ///< diff: the script's header lines
  std::string_view label;
  std::string_view log_name;

  PromptInput in;   ///< list's file; diff's NEW
  PromptInput old;  ///< diff's OLD

  /// Records are read 4096 at a time, a whole number of pages.
  static constexpr uint32_t kBatch = 4096;
  PromptRecord batch[kBatch];      ///< records of `in`
  PromptRecord old_batch[kBatch];  ///< records of `old`

  /// Standard output, buffered; a failed write is held in out_error and
  /// every later write is dropped.
  TextFile out;
  TextFile err;
  size_t out_used = 0;
  uint16_t out_error = 0;
  bool out_reported = false;  ///< the failed write has been reported
  char out_buf[64 * 1024];

  /// diff: the script, kept until every prompt is known to be expressible.
  /// Prompt lines reach numbers 1 to 9999 and 64537 to 65535 only.
  static constexpr size_t kMaxScript = (9999 + 999) * 257 + 1024;
  size_t script_size = 0;
  char script[kMaxScript];
};

/// Attaches standard output and standard error to a fresh state.
void StartPrompts(Prompts& p);

/// Reads the command line into p. Returns -1 when the run goes on, else
/// the exit status (after --help, --version, or a usage error).
int ReadCommandLine(Prompts& p, int argc, char** argv);

/// Appends text to standard output.
void Emit(Prompts& p, std::string_view text);
/// A count and what it counts: "1 record", "2 records".
void EmitCount(Prompts& p, uint32_t n, std::string_view one, std::string_view many);
/// Writes what standard output holds. Returns 0, or 2 after the message
/// "Error writing standard output, Error: " + code.
int FlushOutput(Prompts& p);

/// The inside of a JSON string, ASCII only: '"', '\' and every byte
/// below 32 or above 126 as an escape, \u00XX standing for the byte XX
/// (so each byte is the code point of its value).
void EmitJsonChars(Prompts& p, std::string_view bytes);
/// The same with the quotes.
void EmitJsonString(Prompts& p, std::string_view bytes);

/// One line on standard error: the parts joined, ended by LF.
void Complain(Prompts& p, std::initializer_list<std::string_view> parts);
/// what + name + ", Error: " + code on standard error; returns 2.
int FileError(Prompts& p, std::string_view what, std::string_view name, uint16_t code);

/// A count in decimal, for composing lines; lives as long as the full
/// expression that made it.
inline Dec Decimal(uint32_t n) { return Dec(static_cast<int32_t>(n)); }

/// The whole run over a fresh state; returns the exit status.
int PromptsRun(Prompts& p, int argc, char** argv);
/// The program: PromptsRun over the one state of the process.
int PromptsMain(int argc, char** argv);

#endif  // PROMPTS_PROMPTS_H_
