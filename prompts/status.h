// The prompts program's exit statuses.
#ifndef PROMPTS_STATUS_H_
#define PROMPTS_STATUS_H_

#include <csignal>

enum : int {
  kPromptsOk = 0,
  kPromptsRefused = 1,  ///< no script can say it, or an input is no prompt file
  kPromptsError = 2,    ///< usage, or a file that cannot be read or written
  kCheckWarned = 1,     ///< check: the run would complete, with warnings
  kCheckFails = 3,      ///< check: the run would fail
  kMergeConflicts = 4,  ///< merge: merged, with conflicts
  kUndoIncomplete = 3,  ///< undo: the names are swapped, but a step after the swap failed (its durability,
                        ///< the log line, the lock's removal)
  kPromptsSignal = 128,  ///< 128 + N: ended by the termination signal N
  /// The reader of standard output went away (prompts list | head): the
  /// status a pipeline saw when the default SIGPIPE ended the run.
  kPromptsPipeClosed = 128 + SIGPIPE,
};

#endif  // PROMPTS_STATUS_H_
