// The prompts program's exit statuses. A command's own statuses (check's,
// merge's, compare's, undo's) take values that another command gives for something
// else: each meaning has its own name.
#ifndef PROMPTS_STATUS_H_
#define PROMPTS_STATUS_H_

#include <csignal>

#include "common/os.h"

enum : int {
  kPromptsOk = 0,
  kPromptsRefused = 1,  ///< no script can say it, or an input is no prompt file
  kPromptsError = 2,    ///< usage, or a file that cannot be read or written
  kCheckWarned = 1,     ///< check: the run would complete, with warnings
  kCheckFails = 3,      ///< check: the run would fail
  kMergeConflicts = 4,  ///< merge: merged, with conflicts
  kCompareDiffer = 1,   ///< compare: the two differ (their prompts, or their layouts)
  kUndoIncomplete = 3,  ///< undo: the names are swapped, but a step after the swap failed (its durability,
                        ///< the log line, the lock's removal)
  /// The reader of standard output went away (prompts list | head): the
  /// status a pipeline saw when the default SIGPIPE ended the run. A
  /// termination signal N gives 128 + N (SignalStatus).
  kPromptsPipeClosed = kExitSignalBase + SIGPIPE,
};

#endif  // PROMPTS_STATUS_H_
