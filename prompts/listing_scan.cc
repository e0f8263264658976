#include "prompts/listing_scan.h"

#include <cstring>

#include "common/byte_words.h"
#include "common/script_format.h"
#include "common/text_file.h"

namespace {

// Takes why and the ": " after it off the front of s, compared a word at a
// time (the last word overlapping the one before): the reasons of nearly
// every "!" line, each 8 bytes or more.
bool EatReason(std::string_view& s, std::string_view why) {
  size_t n = why.size();
  if (n < 8 || s.size() < n + 2 || s[n] != ':' || s[n + 1] != ' ') return false;
  uint64_t differ = LoadWord(s.data() + n - 8) ^ LoadWord(why.data() + n - 8);
  for (size_t i = 0; i + 8 <= n; i += 8) differ |= LoadWord(s.data() + i) ^ LoadWord(why.data() + i);
  if (differ != 0) return false;
  s.remove_prefix(n + 2);
  return true;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The 1 to 9 digits at p (n bytes), as a number: how many they are, 0
// for none or for more than 9.
inline size_t Digits(const char* p, size_t n, uint32_t* value) {
  size_t i = 0;
  uint32_t v = 0;
  while (i < n && IsDigit(p[i])) {
    if (i == 9) return 0;
    v = v * 10 + static_cast<uint32_t>(p[i] - '0');
    ++i;
  }
  *value = v;
  return i;
}

// The number field as list writes it, 4 digits or "-" and 3.
bool ListedField(std::string_view field, uint16_t* number) {
  if (!IsDigit(field[1]) || !IsDigit(field[2]) || !IsDigit(field[3])) return false;
  int low = (field[1] - '0') * 100 + (field[2] - '0') * 10 + (field[3] - '0');
  if (IsDigit(field[0])) {
    *number = static_cast<uint16_t>((field[0] - '0') * 1000 + low);
    return true;
  }
  if (field[0] != '-') return false;
  *number = static_cast<uint16_t>(-low);
  return true;
}

}  // namespace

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

// The number field as list writes it, 4 digits or "-" and 3, read as
// ParseNumber reads it; any other field is left to ParseNumber.
bool FieldNumber(std::string_view field, uint16_t* number) {
  return ListedField(field, number) || ParseNumber(field, number);
}

const char* CommonLineText(std::string_view s, uint32_t* number) {
  if (s.empty()) return nullptr;
  if (s[0] == '!') {
    size_t digits = Digits(s.data() + 1, s.size() - 1, number);
    if (digits == 0 || s.size() < 2 + digits || s[1 + digits] != ' ') return nullptr;
    s.remove_prefix(2 + digits);
    // The line's reason is its number's, or it is not one of these.
    std::string_view why = NumberFaultReason(*number);
    return !why.empty() && EatReason(s, why) ? s.data() : nullptr;
  }
  static_assert(kTextColumn - 1 - kNumberFieldLen == 3, "three blanks after the number field");
  if (s.size() < kTextColumn - 1 || s[kNumberFieldLen] != ' ' || s[kNumberFieldLen + 1] != ' ' ||
      s[kNumberFieldLen + 2] != ' ') {
    return nullptr;
  }
  uint16_t n16;
  if (!ListedField(s.substr(0, kNumberFieldLen), &n16)) return nullptr;
  *number = n16;
  return s.data() + kTextColumn - 1;
}
