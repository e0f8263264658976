// prompts check: a dry run of an upgrade script. The upgrade run of
// talmere itself goes through the script over a copy-on-write view of the
// files, so that nothing on disk changes, and a watcher notes what each
// block would do and what looks like a mistake.
#ifndef DRYRUN_CHECK_H_
#define DRYRUN_CHECK_H_

#include "prompts/prompts.h"

/// Checks p.file as talmere would run it with the answer --answer gives
/// (p.given_answer; n when none is given), and reports as the options in p
/// say; returns the exit status.
int CheckRun(Prompts& p);

#endif  // DRYRUN_CHECK_H_
