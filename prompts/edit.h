// prompts edit: a prompt file's prompts in an editor, as list --all lines;
// what comes back is checked, shown and, once the operator says so, applied
// through talmere's own upgrade run as one block (backup, lock, log,
// restore), so that prompts undo puts the file back.
#ifndef PROMPTS_EDIT_H_
#define PROMPTS_EDIT_H_

#include "prompts/edit_options.h"
#include "prompts/output.h"

/// Edits o.file; returns the exit status.
int EditRun(Output& out, const EditOptions& o);

#endif  // PROMPTS_EDIT_H_
