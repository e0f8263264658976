// Arbitrary bytes as prompt texts for the encoder: whenever it accepts a
// text, the script reader decodes the encoding back to it, and the
// encoding fits a prompt line and holds no CR, LF or byte 26; whenever it
// refuses, the text has the fault it names. The first bytes also make a
// prompt number for the number field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/script_format.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  EncodedText e;
  EncodePromptText(text, &e);
  std::string_view enc = e.View();
  switch (e.fault) {
    case TextFault::kNone:
      Check(e.size <= kMaxEncoded && enc.size() == e.size);
      Check(enc.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos);
      Check(DecodePromptText(enc).View() == text);
      break;
    case TextFault::kByte26: Check(text.find('\x1a') != std::string_view::npos); break;
    case TextFault::kDoubleBracket: Check(text.find("[[") != std::string_view::npos); break;
    case TextFault::kTrailingTilde: Check(text.size() > 1 && text.back() == '~'); break;
    case TextFault::kTooLong: Check(e.size > kMaxEncoded && e.size >= text.size()); break;
  }
  if (e.fault != TextFault::kNone) Check(enc.empty() && !TextFaultReason(e).empty());

  if (size >= 3) {
    uint32_t number = data[0] | data[1] << 8 | (data[2] & 1u) << 16;
    char field[4];
    if (NumberField(number, field)) {
      Str255 line(std::string_view(field, 4));
      line.Append("   x");
      uint16_t value = 0;
      Check(SplitPromptLine(line, &value) && value == number && line.View() == "x");
    } else {
      Check(!NumberFaultReason(number).empty());
    }
  }
  return 0;
}
