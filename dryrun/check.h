// The dry run that prompts check makes of an upgrade script: talmere's own
// upgrade run goes through the script over a copy-on-write view of the
// files, so that nothing on disk changes, and a watcher notes what each
// block would do and what looks like a mistake.
#ifndef DRYRUN_CHECK_H_
#define DRYRUN_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/os.h"
#include "dryrun/overlay_os.h"
#include "upgrader/upgrader.h"

/// One prompt line as the run would go through it: its script line, its
/// prompt number, what it would do, and the record's text before and the
/// line's own (both empty for a line that is skipped).
struct PromptLineReport {
  uint32_t line = 0;
  uint16_t number = 0;
  PromptPut what = PromptPut::kFilled;
  std::string before, text;
  /// The record's text once the line is done: the line's, but where the
  /// answer N keeps the record's own.
  const std::string& After() const { return what == PromptPut::kKept ? before : text; }
};

/// Which prompt lines a dry run keeps with their texts. Every line is
/// counted, and those whose outcome the answer decides are kept by number
/// whatever is chosen; their texts cost memory, which a script of 65535
/// lines makes felt.
enum class LinesKept {
  kNone,      ///< none: the report names the prompts the answer decides by number
  kAnswered,  ///< the lines the answer decides (replaced or kept), for the listing of what each answer does
  kAll,       ///< every line: the plan
};

/// What one block would do.
struct BlockReport {
  uint32_t line = 0;  ///< of its first header line
  std::string prompt_name, log_name, backup_name;
  uint16_t old_count = 0, new_count = 0;
  bool opened = false;  ///< its files were opened: old_count and the backup are known
  bool left = false;    ///< it would change nothing and be left as it is: old_count is known
  bool done = false;    ///< what it did stands when the run ends: it completed, or was left
  uint32_t lines = 0, filled = 0, replaced = 0, kept = 0, held = 0;
  uint32_t question_line = 0;   ///< where the question would come, 0 when not in this block
  std::vector<uint16_t> other;  ///< prompts the other answer would treat otherwise
  /// The block's prompt lines that the dry run keeps (LinesKept), in
  /// script order, with their texts.
  std::vector<PromptLineReport> lines_kept;
  std::vector<std::pair<uint32_t, uint16_t>> skipped;  ///< line, prompt number
  size_t console_at = 0;        ///< length of the console when the block began
};

struct Warning {
  uint32_t line;
  std::string text;
};

/// The warnings a long script may give on every line, kept small: a script
/// of 65535 lines that gives the same prompts again and again has as many.
struct PromptWarning {
  uint32_t line;
  bool twice;       ///< given before on line `other`; else outside a layout of `other` prompts
  uint16_t number;
  uint32_t other;
  std::string Text() const {
    return twice ? "prompt " + std::to_string(number) + " was given before, on line " + std::to_string(other) +
                       ": the later text meets the earlier one"
                 : "prompt " + std::to_string(number) + " is not in the new layout (1 to " +
                       std::to_string(other) + "): the line is skipped";
  }
};

/// What the watcher noted of a run: its blocks, and its warnings.
struct RunNotes {
  std::vector<BlockReport> blocks;
  std::vector<Warning> warnings;
  std::vector<PromptWarning> prompt_warnings;

  size_t warning_count() const { return warnings.size() + prompt_warnings.size(); }
  /// Calls f(line, text) for every warning, in script order.
  template <typename F>
  void ForEachWarning(F f) const {
    size_t i = 0, j = 0;
    while (i < warnings.size() || j < prompt_warnings.size()) {
      // On one line the text's warnings come first: the text is read first.
      if (j == prompt_warnings.size() || (i < warnings.size() && warnings[i].line <= prompt_warnings[j].line)) {
        f(warnings[i].line, warnings[i].text);
        ++i;
      } else {
        f(prompt_warnings[j].line, prompt_warnings[j].Text());
        ++j;
      }
    }
  }
};

/// A dry run of a script: the files it runs over, seen through the view,
/// and what the watcher noted of the run.
struct DryRun {
  /// Over the files of disk, for the script named script (with its
  /// extension), with the answer given as --answer takes it ("" for none)
  /// and, when none is, what standard input holds ("" for an input that
  /// has ended); kept: the prompt lines whose texts the notes keep.
  DryRun(Os& disk, std::string script, std::string given_answer, LinesKept kept,
         std::string input = std::string());
  Os& disk;
  std::string script_name;
  std::string given_answer;
  LinesKept kept;
  OverlayOs view;
  RunNotes notes;
};

/// Runs talmere's upgrade run over run.view on the script as its name was
/// given (script_arg), with the answer given, or, when none was, with what
/// the view's standard input holds (not a terminal); run.notes gets what
/// the watcher notes. Returns talmere's exit status.
int RunDry(DryRun& run, std::string_view script_arg);

/// Whether the run would ask the overwrite question, and the script line
/// of the prompt line that would raise it (0 when it would not ask).
uint32_t QuestionLine(const RunNotes& notes);

#endif  // DRYRUN_CHECK_H_
