#include "prompts/listing_scan.h"

#include <array>
#include <cstring>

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

// The 1 to 9 digits at p (n bytes), as a number: how many they are, 0
// for none or for more than 9.
inline size_t Digits(const char* p, size_t n, uint32_t* value) {
  size_t i = 0;
  uint32_t v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    if (i == 9) return 0;
    v = v * 10 + static_cast<uint32_t>(p[i] - '0');
    ++i;
  }
  *value = v;
  return i;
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
  size_t i = Digits(s.data(), s.size(), value);
  s.remove_prefix(i);
  return i != 0;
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

size_t FindLf(std::string_view s) { return s.find('\n'); }

const char* CommonLineText(std::string_view s, uint32_t* number) {
  if (s.empty()) return nullptr;
  if (s[0] == '!') {
    size_t digits = Digits(s.data() + 1, s.size() - 1, number);
    if (digits == 0 || s.size() < 2 + digits || s[1 + digits] != ' ') return nullptr;
    s.remove_prefix(2 + digits);
    // The prompts of a file a "!" line is for by its number are 10000 to
    // 64536 and those above 65535, each with its one reason (0 is no
    // prompt). No reason holds ": ": the first one ends the reason.
    if (*number > 65535) return EatWords(s, kBeyondWhy) ? s.data() : nullptr;
    if (*number >= 10000 && *number <= 64536) return EatWords(s, kUnreachedWhy) ? s.data() : nullptr;
    return nullptr;
  }
  static_assert(kTextColumn - 1 - kNumberFieldLen == 3, "three blanks after the number field");
  if (s.size() < kTextColumn - 1 || s[kNumberFieldLen] != ' ' || s[kNumberFieldLen + 1] != ' ' ||
      s[kNumberFieldLen + 2] != ' ') {
    return nullptr;
  }
  if (!Digit(s[1]) || !Digit(s[2]) || !Digit(s[3]) || !(Digit(s[0]) || s[0] == '-')) return nullptr;
  uint16_t n16;
  (void)FieldNumber(s.substr(0, kNumberFieldLen), &n16);
  *number = n16;
  return s.data() + kTextColumn - 1;
}
