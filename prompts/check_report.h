// The report of prompts check: what a dry run says talmere would do, for
// people or as JSON.
#ifndef PROMPTS_CHECK_REPORT_H_
#define PROMPTS_CHECK_REPORT_H_

#include "prompts/check_options.h"
#include "prompts/check_types.h"
#include "prompts/output.h"

/// The report of run for people. typed_n, when given, is the same run with
/// N typed at the overwrite question, which the answer decides: what each
/// answer does follows the blocks; with o.plan, then the plan.
void ReportForPeople(Output& out, const CheckOptions& o, const CheckedRun& run, const CheckedRun* typed_n);
/// The same as one JSON object.
void ReportForPrograms(Output& out, const CheckOptions& o, const CheckedRun& run, const CheckedRun* typed_n);

#endif  // PROMPTS_CHECK_REPORT_H_
