// prompts show: prompts one at a time, as the host shows them on a
// terminal, and in escape notation anywhere else.
#ifndef PROMPTS_SHOW_H_
#define PROMPTS_SHOW_H_

#include "prompts/prompts.h"

/// Shows prompts p.shown of p.file as the options in p say; returns the
/// exit status.
int ShowRun(Prompts& p);

#endif  // PROMPTS_SHOW_H_
