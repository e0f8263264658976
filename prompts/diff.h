// prompts diff: the upgrade script that turns one prompt file into another.
#ifndef PROMPTS_DIFF_H_
#define PROMPTS_DIFF_H_

#include <string_view>

#include "prompts/output.h"
#include "prompts/upgrade_script.h"

/// What diff is told.
struct DiffOptions {
  std::string_view old_file;
  std::string_view new_file;
  ScriptHeader header;  ///< as settled: defaults filled in, checked
};

/// Writes the script from o.old_file to o.new_file to standard output (or
/// the file -o names, which then appears whole or is left as it was), or
/// says why no script can do it; returns the exit status.
int DiffRun(Output& out, const DiffOptions& o);

#endif  // PROMPTS_DIFF_H_
