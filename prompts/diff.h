// prompts diff: the upgrade script that turns one prompt file into another.
#ifndef PROMPTS_DIFF_H_
#define PROMPTS_DIFF_H_

#include "prompts/prompts.h"

/// Writes the script from p.old_file to p.new_file to standard output, or
/// says why no script can do it; returns the exit status.
int DiffRun(Prompts& p);

#endif  // PROMPTS_DIFF_H_
