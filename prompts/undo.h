// prompts undo: puts a prompt file's backup back under its name, swapping
// the two in one step, after an upgrade the operator regrets or after a run
// that was killed.
#ifndef PROMPTS_UNDO_H_
#define PROMPTS_UNDO_H_

#include <string_view>

#include "prompts/output.h"

/// What undo is told.
struct UndoOptions {
  std::string_view file;         ///< the prompt file
  std::string_view backup_name;  ///< --backup, empty when not given
  std::string_view log_name;     ///< --log
  bool log_given = false;        ///< --log was given (undo logs only then, or after a killed run)
};

/// Undoes the upgrade of o.file as the options say; returns the exit
/// status.
int UndoRun(Output& out, const UndoOptions& o);

#endif  // PROMPTS_UNDO_H_
