// prompts list: the prompts of a file, as script prompt lines or as JSON.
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
};

/// Lists o.file as the options say; returns the exit status.
int ListRun(Output& out, const ListOptions& o);

/// Writes prompt `record` (from 0) of a file of per_set prompts per set as
/// list writes it: its script prompt line, or its "!" line, after its note
/// line when its length byte is above 160.
void EmitListedPrompt(Output& out, uint16_t per_set, uint32_t record, const PromptRecord& rec);

#endif  // PROMPTS_LIST_H_
