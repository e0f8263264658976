/*
 * Turns file sizes and prompt numbers, which count from 1, into record indexes from 0, and fills
 * records with text or zeros.
 */
#include "common/prompt_file.h"

#include <cstring>

#include "common/os.h"

// For example, 1000 bytes give 6 records, 3 per set, and a tail of 34.
PromptLayout LayoutOfSize(uint64_t bytes) {
  PromptLayout l;
  l.records = bytes / kRecordSize;
  l.per_set = l.records / 2;
  l.tail = static_cast<uint32_t>(bytes % kRecordSize);
  l.odd = l.records % 2 != 0;
  return l;
}

uint32_t RecordOfSetPrompt(int set, uint16_t k, uint16_t n) {
  // Set 2 follows the n records of set 1: with n = 100, its prompt 1 is record 100.
  uint32_t first = set == 2 ? n : 0;
  return first + k - 1u;
}

uint32_t RecordOfFilePrompt(uint16_t k) { return k - 1u; }

void SetPromptText(PromptRecord& rec, std::string_view text) {
  // Copy first: text may be a view into rec itself.
  char copy[PromptRecord::kCapacity];
  size_t n = text.size() < sizeof copy ? text.size() : sizeof copy;
  std::memcpy(copy, text.data(), n);
  rec.ZeroFill();
  rec.Set(std::string_view(copy, n));
}

uint16_t WriteBlankPrompts(RecordFile& to, uint32_t count, PromptBatch& batch) {
  // The batch is zeroed once and written repeatedly: 5000 records go out as 4096, then 904.
  uint32_t zeroed = count < kBatchRecords ? count : kBatchRecords;
  for (uint32_t i = 0; i < zeroed; ++i) batch.rec[i].ZeroFill();
  uint16_t code = 0;
  ForEachBatch(0, count, [&](uint32_t, uint32_t n) {
    // code stays 0 here, so the result alone does not tell a stopped run from a full one.
    if (TerminationSignal() != 0) return 1;
    code = RecordWriteMany(to, batch.rec, n);
    return code != 0 ? 1 : 0;
  });
  return code;
}
