// The prompt file: 161-byte records in two prompt sets of equal size, no
// header. A record is a length byte and up to 160 text bytes.
#ifndef COMMON_PROMPT_FILE_H_
#define COMMON_PROMPT_FILE_H_

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/record_file.h"

/// One prompt record's image.
using PromptRecord = Str160;

/// Prompts per set of a file of the given record count: half of it,
/// rounded down, kept to its low 16 bits.
uint16_t PromptsPerSet(uint32_t records);

/// Record index of prompt k (from 1) of the given set (1 or 2) in a file of
/// n prompts per set.
uint32_t RecordOfSetPrompt(int set, uint16_t k, uint16_t n);
/// Record index of prompt k (from 1) counted across the whole file.
uint32_t RecordOfFilePrompt(uint16_t k);

/// The text a record holds; a length byte above 160 counts as 160.
inline std::string_view PromptText(const PromptRecord& rec) { return rec.View(); }

/// Makes rec hold text (cut to 160 bytes) with zero bytes after it.
void SetPromptText(PromptRecord& rec, std::string_view text);

/// Reads the record at the position of f into rec (code held as usual).
inline void ReadPrompt(RecordFile& f, PromptRecord& rec) { RecordRead(f, &rec); }
/// Writes rec's 161 bytes at the position of f.
inline void WritePrompt(RecordFile& f, const PromptRecord& rec) { RecordWrite(f, &rec); }

#endif  // COMMON_PROMPT_FILE_H_
