// prompts merge: the upgrade script that brings the operator's prompt file
// (MINE, which came from release BASE) to release NEW and keeps what the
// operator customised: a three-way merge, prompt by prompt.
#ifndef PROMPTS_MERGE_H_
#define PROMPTS_MERGE_H_

#include <string_view>

#include "prompts/output.h"
#include "prompts/upgrade_script.h"

/// What merge is told.
struct MergeOptions {
  std::string_view base_file;
  std::string_view new_file;
  std::string_view mine_file;
  ScriptHeader header;              ///< as settled: defaults filled in, checked
  bool prefer_new = false;          ///< --prefer new: a conflict takes NEW's text
  std::string_view conflicts_name;  ///< --conflicts, empty when not given
};

/// Merges o.base_file (BASE), o.new_file (NEW) and o.mine_file (MINE): the
/// script to standard output (or the file -o names, which then appears
/// whole or is left as it was), the summary and the conflicts to standard
/// error, the conflicts to o.conflicts_name when given; returns the exit
/// status.
int MergeRun(Output& out, const MergeOptions& o);

#endif  // PROMPTS_MERGE_H_
