// The upgrade script that diff and merge write: prompt lines kept in
// p.script until every prompt is known to be expressible, the refusal when
// one is not, and the whole script on standard output (CR LF, one block).
#ifndef PROMPTS_UPGRADE_SCRIPT_H_
#define PROMPTS_UPGRADE_SCRIPT_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "prompts/layout.h"
#include "prompts/prompts.h"

/// Adds the prompt line that gives prompt lp the text `text` (NEW's, read
/// from p.in). When no script line can carry it, says why on standard
/// error, naming the prompt, and counts it in p.refused; after the first
/// refusal no more lines are kept, as no script will be written. Returns
/// whether the line was added.
bool AddPromptLine(Prompts& p, const LayoutPrompt& lp, std::string_view text);

/// After refusals: "No script written: N prompts of NEW cannot be written
/// as script lines" on standard error; returns 1.
int RefuseScript(Prompts& p);

/// Writes the script: the header lines (p.prompt_name, p.label, NEW's
/// prompts per set, p.log_name), the comment lines that talmere skips,
/// SOP, the prompt lines kept, EOP. Returns FlushOutput's status; when a
/// termination signal broke the writing off, after a line that says so.
int EmitScript(Prompts& p, std::initializer_list<std::string_view> comments);

#endif  // PROMPTS_UPGRADE_SCRIPT_H_
