#include "common/script_format.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>

#include "common/byte_words.h"
#include "common/text_file.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Converts the rewritten text: blanks, an optional sign, then "$" and hex
// digits or decimal digits, and nothing after them.
bool ConvertNumber(std::string_view s, uint32_t* value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i < s.size() && s[i] == '$') {
    ++i;
    if (i == s.size()) return false;
    uint32_t v = 0;
    for (; i < s.size(); ++i) {
      int d = HexDigit(s[i]);
      if (d < 0 || (v & 0xF0000000u) != 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = negative ? 0u - v : v;
    return true;
  }
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ParseLong(std::string_view text, int32_t* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  Str255 s;
  if (text.size() > 1 && (text.back() == 'H' || text.back() == 'h')) {
    s.Set("$");
    s.Append(text.substr(0, text.size() - 1));
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) {
    s.Set("$");
    s.Append(text.substr(2));
  } else {
    s.Set(text);
  }
  uint32_t v;
  if (!ConvertNumber(s.View(), &v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseNumber(std::string_view text, uint16_t* value) {
  int32_t v;
  if (!ParseLong(text, &v)) return false;
  // The low 16 bits, as scripts have always been read: 70000 is 4464, -1 is
  // 65535 (and a prompt line's "-001" the last prompt of the largest file).
  *value = static_cast<uint16_t>(v);
  return true;
}

bool SplitPromptLine(Str255& line, uint16_t* number) {
  if (!ParseNumber(line.View().substr(0, kNumberFieldLen), number)) return false;
  line.Set(line.size() >= kTextColumn ? line.View().substr(kTextColumn - 1) : std::string_view());
  return true;
}

char EscapedByte(char selector, bool* named) {
  for (const EscapePair& e : kEscapePairs) {
    if (e.selector == selector) {
      if (named) *named = true;
      return e.byte;
    }
  }
  if (named) *named = false;
  return 0;
}

namespace {

// The byte each selector stands for: the table's pairs, 0 for the rest.
struct SelectorTable {
  char byte[256] = {};
  constexpr SelectorTable() {
    for (const EscapePair& e : kEscapePairs) byte[static_cast<unsigned char>(e.selector)] = e.byte;
  }
};
constexpr SelectorTable kSelectors;

constexpr bool EndsLine(char c) { return c == '\n' || c == '\r' || c == kCtrlZ; }

// Whether a line end, an LF or a CR LF, starts at q (before end).
bool LineEndAt(const char* q, const char* end) { return *q == '\n' || (*q == '\r' && end - q >= 2 && q[1] == '\n'); }

// Decodes the text from p to end into out, which takes its first `room`
// bytes, into *taken. One pass, each byte looked at once: the pairs as
// ForEachEscape finds them, and what the decoding has no room for dropped.
// Gives end. kLine: the text ends at the first LF or CR LF before end,
// which ends it as end ends a text, and where it starts is given; nullptr
// where none comes before end, or a CR or a byte 26 comes first.
template <bool kLine>
const char* Decode(const char* p, const char* end, char* out, size_t room, size_t* taken) {
  const char* start = p;
  char* o = out;
  char* full = out + room;
  while (p != end && o != full) {
    // Eight bytes at a time up to the first that may start a pair (a '^',
    // or a '[' before a '[', or a '[' last in the word, whose next byte is
    // not looked at), or end a line: the next eight, or where fewer are
    // left, the last ones of a text of eight or more, read from its last
    // eight with the bytes before p shifted out (the zero bytes in their
    // place match nothing). The whole word is written, and the bytes after
    // the plain ones again.
    size_t left = static_cast<size_t>(end - p);
#ifdef __SSE2__
    // Sixteen at a time where sixteen are left and fit.
    if (full - o >= 16 && left >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned caret = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('^'))));
      unsigned bracket = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('['))));
      unsigned marks = caret | (bracket & ((bracket >> 1) | 0x8000u));
      if (kLine) {
        __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8(kCtrlZ)));
        marks |= static_cast<unsigned>(_mm_movemask_epi8(ends));
      }
      size_t plain = marks != 0 ? static_cast<size_t>(__builtin_ctz(marks)) : 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      o += plain;
      p += plain;
      if (marks == 0) continue;
    } else
#endif
    if (full - o >= 8 && (left >= 8 || end - start >= 8)) {
      uint64_t w = left >= 8 ? LoadWord(p) : LoadWord(end - 8) >> (8 * (8 - left));
      // A borrow marks only bytes above a true match, so the lowest of
      // these marks is never below the first pair. The top byte of a
      // shifted word is a zero byte, never a '['.
      uint64_t bracket = Matches(w, '[');
      uint64_t marks = Matches(w, '^') | (bracket & ((bracket >> 8) | uint64_t{0x80} << 56));
      if (kLine) marks |= Matches(w, '\n') | Matches(w, '\r') | Matches(w, kCtrlZ);
      size_t plain = marks != 0 ? FirstMarked(marks) : left < 8 ? left : 8;
      StoreWord(o, w);
      o += plain;
      p += plain;
      if (marks == 0) continue;
    }
    char c = *p;
    if (kLine && EndsLine(c)) {
      if (LineEndAt(p, end)) break;
      return nullptr;
    }
    // Whether c is the text's last byte: the text's end follows, or with
    // kLine, the line's end.
    bool last = p + 1 == end;
    if (kLine) {
      if (last) return nullptr;  // the line goes on past end
      if (EndsLine(p[1])) {
        if (!LineEndAt(p + 1, end)) return nullptr;
        last = true;
      }
    }
    if (c != '^' && c != '[') {
      *o++ = c;
      ++p;
    } else if (last) {
      // A last "^" pairs with nothing and yields nothing; a last "[" is itself.
      if (c == '[') *o++ = c;
      ++p;
    } else if (c == '[' && p[1] != '[') {
      *o++ = c;
      ++p;
    } else {
      *o++ = kSelectors.byte[static_cast<unsigned char>(p[1])];
      p += 2;
    }
  }
  if (kLine && (p == end || o == full)) return nullptr;
  size_t n = static_cast<size_t>(o - out);
  // Trailing tildes become blanks, but never the text's first byte: a text
  // that is all tildes keeps one, as scripts have always read it.
  for (size_t k = n; k > 1 && out[k - 1] == '~'; --k) out[k - 1] = ' ';
  *taken = n;
  return p;
}

}  // namespace

size_t DecodePromptTextInto(std::string_view text, char* out, size_t room) {
  size_t n;
  (void)Decode<false>(text.data(), text.data() + text.size(), out, room, &n);
  return n;
}

const char* DecodeLineTextInto(const char* text, const char* end, char* out, size_t room, size_t* taken) {
  return Decode<true>(text, end, out, room, taken);
}

Str255 DecodePromptText(std::string_view text) {
  Str255 out;
  size_t n = DecodePromptTextInto(text, out.data, Str255::kCapacity);
  out.len = static_cast<uint8_t>(n);
  // The bytes after the text stay zero, as in any Str255 made up to it.
  std::memset(out.data + n, 0, Str255::kCapacity - n < 8 ? Str255::kCapacity - n : 8);
  return out;
}

namespace {

// How each byte is written: as itself, as '^' and a selector, or with a
// closer look ('[' before '[', and byte 26, which cannot go at all).
enum : char { kPlain = 0, kBracket = 1, kCannot = 2 };
struct ByteTable {
  char of[256] = {};  ///< kPlain, kBracket, kCannot, or the selector
  // The script reader's own pairs, read backwards.
  constexpr ByteTable() {
    for (const EscapePair& e : kEscapePairs) of[static_cast<unsigned char>(e.byte)] = e.selector;
    of[26] = kCannot;
    of[static_cast<unsigned char>('[')] = kBracket;
  }
};
constexpr ByteTable kBytes;

// Where trailing blanks may be written as '~': the decoder turns the
// trailing tildes of the decoded text into blanks, all but its first byte.
// So in a text of blanks the first stays a blank, and so does the first
// blank after a '~' that is not the text's first byte (that '~' would
// turn too). Returns the position from which blanks become tildes.
size_t TildesFrom(std::string_view text) {
  size_t n = text.size();
  size_t s = n;
  while (s > 0 && text[s - 1] == ' ') --s;
  if (s == n) return n;  // no trailing blank
  if (s == 0 || (s > 1 && text[s - 1] == '~')) return s + 1;
  return s;
}

// The fault of a text too long for any encoding to fit, which is not
// written: the first byte 26 or "[[", else a trailing '~', else the length.
void Measure(std::string_view text, EncodedText* out) {
  size_t size = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char k = kBytes.of[static_cast<unsigned char>(text[i])];
    if (out->fault == TextFault::kNone) {
      if (k == kCannot) out->fault = TextFault::kByte26;
      if (k == kBracket && i + 1 < text.size() && text[i + 1] == '[') out->fault = TextFault::kDoubleBracket;
    }
    size += k == kPlain || k == kBracket || k == kCannot ? 1 : 2;
  }
  out->size = size;
  if (out->fault == TextFault::kNone) {
    out->fault = text.back() == '~' ? TextFault::kTrailingTilde : TextFault::kTooLong;
  }
}

}  // namespace

void EncodePromptText(std::string_view text, EncodedText* out) {
  out->fault = TextFault::kNone;
  size_t n = text.size();
  if (n > kMaxEncoded) {  // an encoding is never shorter than its text
    Measure(text, out);
    return;
  }
  // Every byte takes at most 2 characters, so all of them fit in data.
  // The fault is kept in a local: stores through p may alias *out.
  TextFault fault = TextFault::kNone;
  const char* in = text.data();
  char* p = out->data;
  for (size_t i = 0; i < n; ++i) {
    char c = in[i];
    char k = kBytes.of[static_cast<unsigned char>(c)];
    if (k == kPlain) {
      *p++ = c;
      continue;
    }
    if (k == kBracket) {
      if (i + 1 < n && in[i + 1] == '[' && fault == TextFault::kNone) fault = TextFault::kDoubleBracket;
      *p++ = c;
    } else if (k == kCannot) {
      if (fault == TextFault::kNone) fault = TextFault::kByte26;
      *p++ = c;
    } else {
      p[0] = '^';
      p[1] = k;
      p += 2;
    }
  }
  size_t size = static_cast<size_t>(p - out->data);
  // The trailing blanks are the last characters written, one each.
  for (size_t i = TildesFrom(text); i < n; ++i) out->data[size - (n - i)] = '~';
  if (fault == TextFault::kNone && n > 1 && in[n - 1] == '~') fault = TextFault::kTrailingTilde;
  if (fault == TextFault::kNone && size > kMaxEncoded) fault = TextFault::kTooLong;
  out->size = size;
  out->fault = fault;
}

Str255 TextFaultReason(const EncodedText& e) {
  char digits[12];
  switch (e.fault) {
    case TextFault::kNone: return Str255();
    case TextFault::kByte26: return Str255("the text holds byte 26, which no script line can carry");
    case TextFault::kDoubleBracket:
      return Str255("the text holds \"[[\", which a script always reads as an escape");
    case TextFault::kTrailingTilde: return Str255("the text ends in \"~\", which a script reads as a blank");
    case TextFault::kTooLong:
      return Str255("the text needs ")
          .Append(Long2Str(static_cast<int32_t>(e.size), digits))
          .Append(" characters in escape notation, more than the 248 of a script line");
  }
  return Str255();
}

bool NumberField(uint32_t number, char (&field)[4]) {
  uint32_t shown;
  if (number >= 1 && number <= 9999) {
    shown = number;
    field[0] = static_cast<char>('0' + shown / 1000);
  } else if (number >= 64537 && number <= 65535) {
    shown = 65536 - number;  // -shown is the number as a 16-bit value
    field[0] = '-';
  } else {
    return false;
  }
  field[1] = static_cast<char>('0' + shown / 100 % 10);
  field[2] = static_cast<char>('0' + shown / 10 % 10);
  field[3] = static_cast<char>('0' + shown % 10);
  return true;
}

std::string_view NumberFaultReason(uint32_t number) {
  char field[4];
  if (NumberField(number, field)) return "";
  if (number > 65535) return kBeyondScriptReason;
  if (number == 0) return "prompts are numbered from 1";
  return kUnreachedFieldReason;
}

Str255 WhyUnscriptable(uint32_t number, const EncodedText& enc) {
  std::string_view number_why = NumberFaultReason(number);
  Str255 why = TextFaultReason(enc);
  if (number_why.empty()) return why;
  return Compose({number_why, why.empty() ? "" : "; ", why.View()});
}

bool MakePromptLine(uint32_t number, const EncodedText& enc, ScriptLine* line) {
  char field[kNumberFieldLen];
  if (enc.fault != TextFault::kNone || !NumberField(number, field)) return false;
  line->Add({std::string_view(field, sizeof field), "   ", enc.View()});
  return true;
}

void MakeUnscriptableLine(uint32_t number, std::string_view text, const EncodedText& enc, ScriptLine* line) {
  line->Add({"!", Dec(number), " ", WhyUnscriptable(number, enc).View(), ": "});
  if (enc.fault == TextFault::kNone) {
    line->Add(enc.View());
  } else {
    line->Add({"hex ", Hex(text, true)});
  }
}
