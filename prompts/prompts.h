// The prompts program's state: the command line, its inputs and its output
// buffers, one instance for the whole run. Its commands are list, show,
// diff, merge, check and undo.
#ifndef PROMPTS_PROMPTS_H_
#define PROMPTS_PROMPTS_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_ops.h"
#include "common/prompt_file.h"
#include "common/text_file.h"
#include "prompts/input.h"

/// Exit statuses.
enum : int {
  kPromptsOk = 0,
  kPromptsRefused = 1,  ///< no script can say it, or an input is no prompt file
  kPromptsError = 2,    ///< usage, or a file that cannot be read or written
  kCheckWarned = 1,     ///< check: the run would complete, with warnings
  kCheckFails = 3,      ///< check: the run would fail
  kMergeConflicts = 4,  ///< merge: merged, with conflicts
  kUndoIncomplete = 3,  ///< undo: the names are swapped, but a step after the swap failed (its durability,
                        ///< the log line, the lock's removal)
  kPromptsSignal = 128,  ///< 128 + N: ended by the termination signal N
  /// The reader of standard output went away (prompts list | head): the
  /// status a pipeline saw when the default SIGPIPE ended the run.
  kPromptsPipeClosed = 128 + SIGPIPE,
};

enum class Command { kNone, kList, kShow, kDiff, kMerge, kCheck, kUndo };

/// The program's state: one instance for the whole run.
struct Prompts {
  explicit Prompts(Os& os_layer) : os(os_layer) {}
  /// What the program reaches files and its output through.
  Os& os;

  // The command line.
  Command command = Command::kNone;
  std::string_view file;      ///< list, show and undo: the prompt file; check: the script
  std::string_view old_file;  ///< diff: OLD and NEW; merge: BASE and NEW
  std::string_view new_file;
  std::string_view mine_file;  ///< merge: MINE
  bool all = false;           ///< list --all: blank prompts too
  int set = 0;                ///< list --set: 1 or 2, 0 for both
  bool json = false;          ///< list and check --json
  char given_answer = 0;      ///< check --answer as given ('y', 'Y', 'n' or 'N'); 0: none given, n
  /// check: the answer the run gets is a yes.
  bool AnswerYes() const { return given_answer == 'y' || given_answer == 'Y'; }
  std::string_view prompt_name;  ///< diff and merge: the script's header lines
  std::string_view label;
  std::string_view log_name;
  bool log_given = false;          ///< --log was given (undo logs only then, or after a killed run)
  std::string_view backup_name;    ///< undo --backup, empty when not given
  bool prefer_new = false;          ///< merge --prefer new: a conflict takes NEW's text
  std::string_view conflicts_name;  ///< merge --conflicts, empty when not given
  std::string_view codepage = "CP437";  ///< show --codepage: the host's code page
  bool notation = false;                ///< show --notation: escape notation on a terminal too
  /// show: the prompt numbers asked for, in order, counted over the file.
  static constexpr int kMaxShown = 1000;
  uint32_t shown[kMaxShown];
  int shown_count = 0;

  PromptInput in{os};    ///< list's file; diff's and merge's NEW
  PromptInput old{os};   ///< diff's OLD; merge's BASE
  PromptInput mine{os};  ///< merge's MINE

  /// Records are read a batch at a time.
  PromptRecord batch[kBatchRecords];       ///< records of `in`
  PromptRecord old_batch[kBatchRecords];   ///< records of `old`
  PromptRecord mine_batch[kBatchRecords];  ///< records of `mine`

  /// Standard output, buffered; a failed write is held in out_error and
  /// every later write is dropped.
  TextFile out{os};
  TextFile err{os};
  size_t out_used = 0;
  uint16_t out_error = 0;
  bool out_reported = false;  ///< the failed write has been reported
  /// How Emit's text reaches standard output: as it is off a terminal; on
  /// one, escaped as the terminal's rule says (StartPrompts), but for JSON,
  /// which is ASCII with escapes of its own, and show's view of the host,
  /// which has its own rule (kNone both); show --notation takes printable
  /// ASCII only (kAscii), so that the bytes show exactly.
  TerminalRule out_rule = TerminalRule::kNone;
  char out_buf[64 * 1024];

  /// merge --conflicts: the file, and its bytes on their way there; a
  /// failed write is held in conflicts_error and every later one dropped.
  WholeFile conflicts{os};
  size_t conflicts_used = 0;
  uint16_t conflicts_error = 0;
  char conflicts_buf[64 * 1024];

  /// diff and merge: the script, kept until every prompt is known to be
  /// expressible.
  /// Prompt lines reach numbers 1 to 9999 and 64537 to 65535 only.
  static constexpr size_t kMaxScript = (9999 + 999) * 257 + 1024;
  size_t script_size = 0;
  uint32_t refused = 0;  ///< prompts whose line no script can carry
  char script[kMaxScript];
};

#endif  // PROMPTS_PROMPTS_H_
