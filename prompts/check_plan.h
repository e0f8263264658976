// The plan of prompts check: what each prompt line of a script would do to
// the record it meets, with the record's text before and after, for people
// or as JSON. A run whose result the answer decides is said with both
// answers, line by line, where they differ.
#ifndef PROMPTS_CHECK_PLAN_H_
#define PROMPTS_CHECK_PLAN_H_

#include <cstdint>
#include <string_view>

#include "dryrun/check.h"
#include "prompts/check_types.h"
#include "prompts/output.h"

/// A prompt text in escape notation, in quotes, as a script line would
/// carry it; where no line can, why, and its bytes in hex.
void EmitQuoted(Output& out, std::string_view text);

/// The word for what a prompt line does, as JSON gives it: "fill",
/// "replace", "keep", "hold" or "skip".
std::string_view WhatWord(PromptPut what);

/// The plan for people: each block of the run, then each of its prompt
/// lines in script order. typed_n, when given, is the same run with N typed
/// at the question: a line it treats otherwise says so.
void ReportPlan(Output& out, const CheckedRun& run, const CheckedRun* typed_n);

/// A block's prompt lines as a JSON array, one object a line (the run kept
/// them all: LinesKept::kAll).
void EmitPlanLines(Output& out, const BlockReport& b);

#endif  // PROMPTS_CHECK_PLAN_H_
