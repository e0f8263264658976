#include "prompts/built_record.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// A record is made sixteen bytes at a time.
constexpr size_t kChunk = 16;

// Byte i of a record of n text bytes is kept where kKeep[kRecordText - n + i]
// is all ones: the first kRecordText bytes are, the rest are zero.
constexpr size_t kRecordText = PromptRecord::kCapacity;
struct KeepTable {
  unsigned char at[2 * kRecordText] = {};
  constexpr KeepTable() {
    for (size_t i = 0; i < kRecordText; ++i) at[i] = 0xff;
  }
};
constexpr KeepTable kKeep;

}  // namespace

void BuiltRecord(const ListingBuild& b, uint32_t r, PromptRecord* rec) {
  static_assert(kRecordText % kChunk == 0, "a record's text is whole chunks");
  size_t had = rec->size();
  rec->len = r < 2 * b.per_set ? b.slots[r].length : 0;  // 0: blank, or the record in neither set
  size_t n = rec->size();
  if ((n | had) == 0) return;  // a blank record where one was: nothing differs
  // The record's whole room is read from the texts and masked: its own text,
  // then zero where the text is followed by the next ones, or by the zero
  // room EndListing leaves after the last. No branch on the length.
  const char* text = b.texts.get() + (n > 0 ? b.slots[r].text_at : 0);
  const unsigned char* keep = kKeep.at + kRecordText - n;
  for (size_t k = 0; k < kRecordText; k += kChunk) {
#ifdef __SSE2__
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rec->data + k), _mm_and_si128(v, m));
#else
    for (size_t w = 0; w < kChunk; w += 8) {
      uint64_t m;
      std::memcpy(&m, keep + k + w, sizeof m);
      uint64_t v;
      std::memcpy(&v, text + k + w, sizeof v);
      v &= m;
      std::memcpy(rec->data + k + w, &v, sizeof v);
    }
#endif
  }
}
