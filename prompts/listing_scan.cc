#include "prompts/listing_scan.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/byte_words.h"
#include "common/script_format.h"
#include "common/text_file.h"

namespace {

// A reason and the ": " after it, as one text.
template <size_t N>
constexpr std::array<char, N + 1> WithColon(const char (&why)[N]) {
  std::array<char, N + 1> a{};
  for (size_t i = 0; i + 1 < N; ++i) a[i] = why[i];
  a[N - 1] = ':';
  a[N] = ' ';
  return a;
}
constexpr auto kUnreachedWhy = WithColon(kUnreachedFieldReason);
constexpr auto kBeyondWhy = WithColon(kBeyondScriptReason);

// Takes want off the front of s, compared a word at a time (the last word
// overlapping the one before): the reasons of nearly every "!" line.
template <size_t N>
bool EatWords(std::string_view& s, const std::array<char, N>& want) {
  static_assert(N >= 8, "the compare reads whole words");
  if (s.size() < N) return false;
  const char* p = s.data();
  uint64_t differ = 0;
  for (size_t i = 0; i + 8 <= N; i += 8) differ |= LoadWord(p + i) ^ LoadWord(want.data() + i);
  differ |= LoadWord(p + N - 8) ^ LoadWord(want.data() + N - 8);
  if (differ != 0) return false;
  s.remove_prefix(N);
  return true;
}

}  // namespace

bool EatUnreachedReason(std::string_view& s) { return EatWords(s, kUnreachedWhy); }

bool EatBeyondReason(std::string_view& s) { return EatWords(s, kBeyondWhy); }

bool Blank(std::string_view s) {
  return s.empty() || ((s[0] == ' ' || s[0] == '\t') && s.find_first_not_of(" \t") == std::string_view::npos);
}

// Takes prefix off the front of s, where s starts with it.
bool Eat(std::string_view& s, std::string_view prefix) {
  if (s.size() < prefix.size() || std::memcmp(s.data(), prefix.data(), prefix.size()) != 0) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Takes a decimal number of 1 to 9 digits off the front of s.
bool EatNumber(std::string_view& s, uint32_t* value) {
  size_t i = 0;
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (i == 9) return false;
    v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  s.remove_prefix(i);
  *value = v;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A CR or a byte 26, which end a script line.
bool HoldsLineEnd(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (; end - p >= 8; p += 8) {
    uint64_t w = LoadWord(p);
    if ((Matches(w, '\r') | Matches(w, kCtrlZ)) != 0) return true;
  }
  for (; p != end; ++p) {
    if (*p == '\r' || *p == kCtrlZ) return true;
  }
  return false;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The number field as list writes it, 4 digits or "-" and 3, read as
// ParseNumber reads it; any other field is left to ParseNumber.
bool FieldNumber(std::string_view field, uint16_t* number) {
  if (Digit(field[1]) && Digit(field[2]) && Digit(field[3])) {
    int low = (field[1] - '0') * 100 + (field[2] - '0') * 10 + (field[3] - '0');
    if (Digit(field[0])) {
      *number = static_cast<uint16_t>((field[0] - '0') * 1000 + low);
      return true;
    }
    if (field[0] == '-') {
      *number = static_cast<uint16_t>(-low);
      return true;
    }
  }
  return ParseNumber(field, number);
}

// Where the first LF of s is (npos for none), and whether the bytes before
// it hold no CR and no byte 26 (as list writes them), which spares the
// look for them in the line's text: one pass over the line for both.
size_t FindLf(std::string_view s, bool* clean) {
  const char* p = s.data();
  size_t n = s.size();
  size_t i = 0;
  bool odd = false;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned at = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    unsigned ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, ctrl_z))));
    if (at != 0) {
      unsigned before = (at & (0u - at)) - 1;  // the bytes before the first LF
      *clean = !odd && (ends & before) == 0;
      return i + static_cast<size_t>(__builtin_ctz(at));
    }
    odd = odd || ends != 0;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      *clean = !odd;
      return i;
    }
    if (p[i] == '\r' || p[i] == kCtrlZ) odd = true;
  }
  *clean = !odd;
  return std::string_view::npos;
}
