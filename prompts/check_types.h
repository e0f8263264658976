// The dry run prompts check makes: shared by the command, its report and
// its plan.
#ifndef PROMPTS_CHECK_TYPES_H_
#define PROMPTS_CHECK_TYPES_H_

#include <memory>

#include "dryrun/check.h"

/// A dry run made, and talmere's exit status in it.
struct CheckedRun {
  std::unique_ptr<DryRun> dry;
  int exit = 0;
};

#endif  // PROMPTS_CHECK_TYPES_H_
