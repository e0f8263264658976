#include "prompts/encode.h"

#include "common/message.h"
#include "upgrader/script.h"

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
  if (number > 65535) return "no script line reaches prompts above 65535";
  if (number == 0) return "prompts are numbered from 1";
  return "no 4-character number field reaches prompts 10000 to 64536";
}

Str255 WhyUnscriptable(uint32_t number, const EncodedText& enc) {
  std::string_view number_why = NumberFaultReason(number);
  Str255 why = TextFaultReason(enc);
  if (number_why.empty()) return why;
  return Compose({number_why, why.empty() ? "" : "; ", why.View()});
}
