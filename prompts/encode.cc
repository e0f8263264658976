#include "prompts/encode.h"

#include "common/file_names.h"

namespace {

// The selector that writes each byte as an escape pair, 0 for a byte that
// goes as itself, 1 for the byte 26 that cannot go at all.
struct SelectorTable {
  char of[256] = {};
  constexpr SelectorTable() {
    of[0] = '@';
    of[1] = 'A';
    of[10] = 'J';
    of[12] = 'L';
    of[13] = 'M';
    of[19] = 'R';
    of[20] = 'T';
    of[26] = 1;
    of[27] = '[';
    of[static_cast<unsigned char>('^')] = '^';
  }
};
constexpr SelectorTable kSelector;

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

}  // namespace

void EncodePromptText(std::string_view text, EncodedText* out) {
  out->fault = TextFault::kNone;
  size_t n = text.size();
  size_t tildes = TildesFrom(text);
  size_t size = 0;
  // Characters past kMaxEncoded are counted, not stored.
  auto put = [&](char c) {
    if (size < kMaxEncoded) out->data[size] = c;
    ++size;
  };
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char sel = kSelector.of[c];
    if (sel == 0) {
      if (c == '[' && i + 1 < n && text[i + 1] == '[' && out->fault == TextFault::kNone) {
        out->fault = TextFault::kDoubleBracket;
      }
      put(i >= tildes ? '~' : static_cast<char>(c));
    } else if (sel == 1) {
      if (out->fault == TextFault::kNone) out->fault = TextFault::kByte26;
      put(static_cast<char>(c));
    } else {
      put('^');
      put(sel);
    }
  }
  out->size = size;
  if (out->fault != TextFault::kNone) return;
  if (n > 1 && text[n - 1] == '~') {
    out->fault = TextFault::kTrailingTilde;
  } else if (size > kMaxEncoded) {
    out->fault = TextFault::kTooLong;
  }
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
