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

/// The most prompts per set that 16 bits count: a layout a script may ask
/// for, and a file the tools take.
constexpr uint32_t kMaxPromptsPerSet = 65535;
/// The most records of a prompt file whose sets 16 bits count: two sets
/// of 65535 and one record in neither.
constexpr uint32_t kMaxRecords = 2u * kMaxPromptsPerSet + 1u;

/// What a prompt file's size tells of its layout: the one place where
/// records and sets are worked out from a size.
struct PromptLayout {
  uint64_t records = 0;  ///< whole records
  uint64_t per_set = 0;  ///< prompts per set: half the records, rounded down
  uint32_t tail = 0;     ///< bytes after the last whole record
  bool odd = false;      ///< an odd count: the last record lies in neither set
};
PromptLayout LayoutOfSize(uint64_t bytes);

/// Record index of prompt k (from 1) of the given set (1 or 2) in a file of
/// n prompts per set.
uint32_t RecordOfSetPrompt(int set, uint16_t k, uint16_t n);
/// Record index of prompt k (from 1) counted across the whole file.
uint32_t RecordOfFilePrompt(uint16_t k);

/// The text a record holds; a length byte above 160 counts as 160.
inline std::string_view PromptText(const PromptRecord& rec) { return rec.View(); }

/// Makes rec hold text (cut to 160 bytes) with zero bytes after it.
void SetPromptText(PromptRecord& rec, std::string_view text);

/// Records that the sequential jobs (a rebuild's copy and padding, the
/// numbered copy, the reads of prompts) move per call: 4096 records are 161
/// whole pages.
constexpr uint32_t kBatchRecords = 4096;

/// Calls step(first record, count) for the records [first, end) in batches
/// of at most kBatchRecords, in order; stops at, and returns, the first
/// non-zero result of step, else 0.
template <typename Step>
int ForEachBatch(uint32_t first, uint32_t end, Step step) {
  for (uint32_t at = first; at < end; at += kBatchRecords) {
    uint32_t n = end - at < kBatchRecords ? end - at : kBatchRecords;
    if (int r = step(at, n)) return r;
  }
  return 0;
}
/// Storage for one batch, kept by its owner.
struct PromptBatch {
  PromptRecord rec[kBatchRecords];
};

/// Which side of a copy failed.
enum class CopySide { kNone, kRead, kWrite, kStopped };

/// Copies count records from the position of `from` to the position of
/// `to`, a batch per read and per write, letting edit(records, n) change
/// each batch in between; an edit that returns false stops the copy there
/// (kStopped). On a failure *code gets its code and the failing side is
/// returned; the batches before it have been copied. *code is 0 otherwise.
template <typename Edit>
[[nodiscard]] CopySide CopyPrompts(RecordFile& from, RecordFile& to, uint32_t count, PromptBatch& batch,
                                   uint16_t* code, Edit edit) {
  *code = 0;
  return static_cast<CopySide>(ForEachBatch(0, count, [&](uint32_t, uint32_t n) {
    if ((*code = RecordReadMany(from, batch.rec, n)) != 0) return static_cast<int>(CopySide::kRead);
    if (!edit(batch.rec, n)) return static_cast<int>(CopySide::kStopped);
    if ((*code = RecordWriteMany(to, batch.rec, n)) != 0) return static_cast<int>(CopySide::kWrite);
    return static_cast<int>(CopySide::kNone);
  }));
}

/// Writes count blank records (161 zero bytes each) at the position of
/// `to`, a batch per write; a failure ends it, and a termination signal
/// stops it between batches (with no failure). Returns 0 or the code.
[[nodiscard]] uint16_t WriteBlankPrompts(RecordFile& to, uint32_t count, PromptBatch& batch);

#endif  // COMMON_PROMPT_FILE_H_
