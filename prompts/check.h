// prompts check: a dry run of an upgrade script, and the report of what
// talmere would do with it, for people or as JSON.
#ifndef PROMPTS_CHECK_H_
#define PROMPTS_CHECK_H_

#include <string_view>

#include "prompts/output.h"

/// What check is told.
struct CheckOptions {
  std::string_view script;        ///< as given: talmere's argument
  bool json = false;              ///< --json
  bool plan = false;              ///< --plan: every prompt line, with its texts
  std::string_view given_answer;  ///< --answer as given (y, yes, n or no, in any case); empty: none given
  bool answer_yes = false;        ///< the answer given is a yes
};

/// Checks o.script as talmere would run it with the answer given (without
/// one, as with its input ended, and with N typed where the answer
/// decides), and reports as the options say; returns the exit status.
int CheckRun(Output& out, const CheckOptions& o);

#endif  // PROMPTS_CHECK_H_
