// What prompts check is told: filled from the command line, read by the
// command and its report.
#ifndef PROMPTS_CHECK_OPTIONS_H_
#define PROMPTS_CHECK_OPTIONS_H_

#include <string_view>

/// What check is told.
struct CheckOptions {
  std::string_view script;        ///< as given: talmere's argument
  bool json = false;              ///< --json
  bool plan = false;              ///< --plan: every prompt line, with its texts
  std::string_view given_answer;  ///< --answer as given (y, yes, n or no, in any case); empty: none given
  bool answer_yes = false;        ///< the answer given is a yes
};

#endif  // PROMPTS_CHECK_OPTIONS_H_
