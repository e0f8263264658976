// prompts compare: what a release changes, for a person to read (or, as
// JSON, for a tool): the prompts whose texts differ, matched by set and
// number within the set, and the layouts when they differ.
#ifndef PROMPTS_COMPARE_H_
#define PROMPTS_COMPARE_H_

#include <string_view>

#include "prompts/output.h"

/// What compare is told.
struct CompareOptions {
  std::string_view old_file;
  std::string_view new_file;
  int set = 0;        ///< --set: 1 or 2, 0 for both
  bool json = false;  ///< --json
};

/// Compares o.old_file (OLD) with o.new_file (NEW) and writes what differs;
/// returns 0 when they hold the same prompts in the same layout (of the
/// set --set names, and its layout), 1 when they differ, 2 on an error, or
/// a signal's status.
int CompareRun(Output& out, const CompareOptions& o);

struct LayoutPrompt;
/// Writes one prompt that both layouts have and whose text differs, as
/// compare shows it: which prompt, what changed, and both texts.
void EmitChangedPrompt(Output& out, const LayoutPrompt& lp);

#endif  // PROMPTS_COMPARE_H_
