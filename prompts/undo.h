// prompts undo: puts a prompt file's backup back under its name, swapping
// the two in one step, after an upgrade the operator regrets or after a run
// that was killed.
#ifndef PROMPTS_UNDO_H_
#define PROMPTS_UNDO_H_

#include "prompts/prompts.h"

/// Undoes the upgrade of p.file as the options in p say; returns the exit
/// status.
int UndoRun(Prompts& p);

#endif  // PROMPTS_UNDO_H_
