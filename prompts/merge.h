// prompts merge: the upgrade script that brings the operator's prompt file
// (MINE, which came from release BASE) to release NEW and keeps what the
// operator customised: a three-way merge, prompt by prompt.
#ifndef PROMPTS_MERGE_H_
#define PROMPTS_MERGE_H_

#include "prompts/prompts.h"

/// Merges p.old_file (BASE), p.new_file (NEW) and p.mine_file (MINE): the
/// script to standard output, the summary and the conflicts to standard
/// error, the conflicts to p.conflicts_name when given; returns the exit
/// status.
int MergeRun(Prompts& p);

#endif  // PROMPTS_MERGE_H_
