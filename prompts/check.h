// prompts check: a dry run of an upgrade script, and the report of what
// talmere would do with it, for people or as JSON.
#ifndef PROMPTS_CHECK_H_
#define PROMPTS_CHECK_H_

#include <string_view>

#include "prompts/output.h"

/// What check is told.
struct CheckOptions {
  std::string_view script;  ///< as given: talmere's argument
  bool json = false;        ///< --json
  char given_answer = 0;    ///< --answer as given ('y', 'Y', 'n' or 'N'); 0: none given, n
  /// The answer the run gets is a yes.
  bool AnswerYes() const { return given_answer == 'y' || given_answer == 'Y'; }
};

/// Checks o.script as talmere would run it with the answer given (n when
/// none is), and reports as the options say; returns the exit status.
int CheckRun(Output& out, const CheckOptions& o);

#endif  // PROMPTS_CHECK_H_
