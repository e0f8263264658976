// prompts check: a dry run of an upgrade script, and the report of what
// talmere would do with it, for people or as JSON.
#ifndef PROMPTS_CHECK_H_
#define PROMPTS_CHECK_H_

#include <string_view>

#include "prompts/check_options.h"
#include "prompts/output.h"

/// Checks o.script as talmere would run it with the answer given (without
/// one, as with its input ended, and with N typed where the answer
/// decides), and reports as the options say; returns the exit status.
int CheckRun(Output& out, const CheckOptions& o);

#endif  // PROMPTS_CHECK_H_
