// The upgrade script that diff and merge write: prompt lines kept until
// every prompt is known to be expressible, the refusal when one is not,
// and the whole script on the output (CR LF, one block).
#ifndef PROMPTS_UPGRADE_SCRIPT_H_
#define PROMPTS_UPGRADE_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/script_format.h"
#include "prompts/layout.h"
#include "prompts/output.h"

/// The script's header lines but the count, which NEW gives.
struct ScriptHeader {
  std::string_view prompt_name;
  std::string_view label;
  std::string_view log_name = "UPGRADE.LOG";  ///< empty: talmere's console
};

/// The prompt lines of a script being written. It is large: its owner keeps
/// it off the stack, and default-initialised, so that only the lines kept
/// take memory.
struct UpgradeScript {
  /// Prompt lines reach numbers 1 to 9999 and 64537 to 65535 only.
  static constexpr size_t kMaxLines = (9999 + 999) * 257 + 1024;
  size_t size = 0;
  uint32_t refused = 0;  ///< prompts whose line no script can carry
  char lines[kMaxLines];
};

/// Hands the script's header lines, without line ends, to add in their
/// order: the prompt file, the label, per_set (NEW's prompts per set), the
/// log.
template <typename F>
void ForEachHeaderLine(const ScriptHeader& header, uint16_t per_set, F add) {
  add(header.prompt_name);
  add(header.label);
  add(Decimal(per_set));
  add(header.log_name);
}

/// Keeps the prompt line of prompt `number` with enc's text (CR LF ended);
/// false, keeping nothing, when no script line can carry it.
bool KeepPromptLine(UpgradeScript& s, uint32_t number, const EncodedText& enc);

/// Adds the prompt line that gives prompt lp the text `text` (NEW's, read
/// from the file named now_name). When no script line can carry it, says
/// why on standard error, naming the prompt, and counts it in s.refused;
/// after the first refusal no more lines are kept, as no script will be
/// written. Returns whether the line was added.
bool AddPromptLine(Output& out, UpgradeScript& s, std::string_view now_name, const LayoutPrompt& lp,
                   std::string_view text);

/// After refusals: "No script written: N prompts of NEW cannot be written
/// as script lines" on standard error; returns 1.
int RefuseScript(Output& out, const UpgradeScript& s, std::string_view now_name);

/// Writes the script: the header lines (with per_set, NEW's prompts per
/// set), the comment lines that talmere skips, SOP, the prompt lines kept,
/// EOP. Returns FlushOutput's status; when a termination signal broke the
/// writing of standard output off, after a line that says so (the file -o
/// names says its own: EndOutputFile).
int EmitScript(Output& out, const UpgradeScript& s, const ScriptHeader& header, uint16_t per_set,
               std::initializer_list<std::string_view> comments);

#endif  // PROMPTS_UPGRADE_SCRIPT_H_
