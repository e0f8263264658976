#include "common/prompt_file.h"

#include <cstring>

#include "common/os.h"

uint16_t PromptsPerSet(uint32_t records) { return static_cast<uint16_t>(records / 2); }

uint32_t RecordOfSetPrompt(int set, uint16_t k, uint16_t n) {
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

void WriteBlankPrompts(RecordFile& to, uint32_t count, PromptBatch& batch) {
  uint32_t zeroed = count < kBatchRecords ? count : kBatchRecords;
  for (uint32_t i = 0; i < zeroed; ++i) batch.rec[i].ZeroFill();
  for (uint32_t done = 0; done < count && !IoCodeHeld() && TerminationSignal() == 0;) {
    uint32_t n = count - done < kBatchRecords ? count - done : kBatchRecords;
    RecordWriteMany(to, batch.rec, n);
    done += n;
  }
}
