// The records of the prompt file a listing describes, made as they are
// written.
#ifndef PROMPTS_BUILT_RECORD_H_
#define PROMPTS_BUILT_RECORD_H_

#include <cstdint>

#include "common/prompt_file.h"
#include "prompts/build_reader.h"

/// Record r (from 0, below b.records) of the prompt file the listing
/// describes, once EndListing has taken it: its text, zero bytes after it.
/// rec holds zero bytes, or a record BuiltRecord made: a blank record
/// where a blank one was is left as it is.
void BuiltRecord(const ListingBuild& b, uint32_t r, PromptRecord* rec);

#endif  // PROMPTS_BUILT_RECORD_H_
