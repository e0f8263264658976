// prompts undo: puts a prompt file's backup back under its name, swapping
// the two in one step, after an upgrade the operator regrets or after a run
// that was killed.
#ifndef PROMPTS_UNDO_H_
#define PROMPTS_UNDO_H_

#include "prompts/output.h"
#include "prompts/undo_files.h"

/// Undoes the upgrade of o.file as the options say; returns the exit
/// status.
int UndoRun(Output& out, const UndoOptions& o);

#endif  // PROMPTS_UNDO_H_
