// prompts list: the prompts of a file, as script prompt lines, as JSON, or
// by set and number within the set.
#ifndef PROMPTS_LIST_H_
#define PROMPTS_LIST_H_

#include <cstdint>
#include <string_view>

#include "common/prompt_file.h"
#include "prompts/output.h"

/// What list is told.
struct ListOptions {
  std::string_view file;
  bool all = false;   ///< --all: blank prompts too
  int set = 0;        ///< --set: 1 or 2, 0 for both
  bool json = false;  ///< --json
  /// --by-set: each prompt as its set and number within the set, under a
  /// header that gives the layout and not the file's name, every byte
  /// that is no printable ASCII as \xHH: the form git diffs prompt files in.
  bool by_set = false;
};

/// Lists o.file as the options say, to the output (or the file -o names);
/// returns the exit status.
int ListRun(Output& out, const ListOptions& o);

/// Writes prompt `record` (from 0) of a file of per_set prompts per set as
/// list writes it: its script prompt line, or its "!" line, after its note
/// line when its length byte is above 160.
void EmitListedPrompt(Output& out, uint16_t per_set, uint32_t record, const PromptRecord& rec);

#endif  // PROMPTS_LIST_H_
