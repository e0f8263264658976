// prompts merge's conflicts script: a complete upgrade script (CR LF, one
// block, the merged script's header) with a prompt line per conflict that
// gives the prompt the text the merge chose. Before SOP, where talmere
// reads nothing, it shows each conflict's three texts and says how to
// choose: the operator edits the lines and runs it after the merged script.
#ifndef PROMPTS_MERGE_CONFLICTS_H_
#define PROMPTS_MERGE_CONFLICTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_ops.h"
#include "prompts/layout.h"
#include "prompts/upgrade_script.h"

/// The conflicts script being written: its file, the bytes before SOP on
/// their way there, and the prompt lines, which follow SOP. It is large:
/// its owner keeps it off the stack.
struct ConflictsScript {
  explicit ConflictsScript(Os& os) : file(os) {}
  WholeFile file;
  bool prefer_new = false;  ///< the merge chose NEW's text (--prefer new)
  uint32_t unlined = 0;     ///< conflicts that no prompt line can carry
  uint16_t error = 0;       ///< a failed write: every later one is dropped
  size_t used = 0;
  char buf[64 * 1024];
  UpgradeScript lines;
};

/// Starts the script, whose file c.file has been created: the header lines
/// (NEW's prompts per set) and the comments that say what it holds and how
/// to choose.
void StartConflictsScript(ConflictsScript& c, const ScriptHeader& header, uint16_t per_set, uint32_t conflicts);

/// One conflict, in NEW's layout: its number and texts before SOP, and its
/// prompt line with the merge's choice (MINE's text, or NEW's with
/// c.prefer_new); where no line can carry that, the comment says why and
/// c.unlined counts it.
void AddConflict(ConflictsScript& c, const LayoutPrompt& lp);

/// Ends the script: SOP, the prompt lines, EOP, all written to the file.
/// Returns 0 or the code of the first failed write.
[[nodiscard]] uint16_t EndConflictsScript(ConflictsScript& c);

#endif  // PROMPTS_MERGE_CONFLICTS_H_
