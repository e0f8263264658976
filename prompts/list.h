// prompts list: the prompts of a file, as script prompt lines or as JSON.
#ifndef PROMPTS_LIST_H_
#define PROMPTS_LIST_H_

#include "prompts/prompts.h"

/// Lists p.file as the options in p say; returns the exit status.
int ListRun(Prompts& p);

/// Writes one prompt of p.in, record `record` (from 0), as list writes it
/// (as JSON when p.json is set): its script prompt line, or its "!" line, after its note
/// line when its length byte is above 160.
void EmitListedPrompt(Prompts& p, uint32_t record, const PromptRecord& rec);

#endif  // PROMPTS_LIST_H_
