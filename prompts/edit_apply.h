// The apply of an edit: under FILE's lock, taken as talmere takes it, FILE
// is checked to be what was listed, and talmere's upgrade run makes the
// changes as one block of a script in the private folder, with the lock
// edit holds.
#ifndef PROMPTS_EDIT_APPLY_H_
#define PROMPTS_EDIT_APPLY_H_

#include <vector>

#include "prompts/edit_options.h"
#include "prompts/edit_text.h"
#include "prompts/output.h"

/// Applies the changes. Returns 0 when the block completed; 1 when the
/// lock was refused or FILE changed since it was listed (nothing applied);
/// 2 when a file could not be read or written and FILE is left as it was,
/// or the run failed and FILE may not hold its old prompts (the run's lines
/// say where they are); kEditRestored when the run failed and FILE holds
/// them again; or a signal's status. Where the text was not applied and
/// may be used again, s.keep_text is set and the message names it.
int ApplyEdit(Output& out, EditSession& s, const EditOptions& o, const std::vector<EditChange>& changes);

#endif  // PROMPTS_EDIT_APPLY_H_
