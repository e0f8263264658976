// prompts list: the prompts of a file, as script prompt lines or as JSON.
#ifndef PROMPTS_LIST_H_
#define PROMPTS_LIST_H_

#include "prompts/prompts.h"

/// Lists p.file as the options in p say; returns the exit status.
int ListRun(Prompts& p);

#endif  // PROMPTS_LIST_H_
