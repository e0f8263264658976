// Prompt texts and prompt numbers written as a script prompt line carries
// them: the escape notation that DecodePromptText reads back, and the
// 4-character number field that ParseNumber reads back.
#ifndef PROMPTS_ENCODE_H_
#define PROMPTS_ENCODE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

/// Characters of a prompt line after its number field and 3 blanks: the
/// line is read with room for 255.
constexpr size_t kMaxEncoded = 248;

/// Why a text has no encoding.
enum class TextFault {
  kNone,
  kByte26,         ///< a byte 26, which ends a script wherever it stands
  kDoubleBracket,  ///< "[[", which is always read as an escape pair
  kTrailingTilde,  ///< a last byte '~' after the first, read back as a blank
  kTooLong,        ///< more than kMaxEncoded characters
};

/// A text in escape notation.
struct EncodedText {
  TextFault fault = TextFault::kNone;
  /// Characters of the encoding; for kTooLong, how many it would need.
  size_t size = 0;
  char data[2 * kMaxEncoded];  ///< room for texts of up to kMaxEncoded bytes
  std::string_view View() const { return std::string_view(data, fault == TextFault::kNone ? size : 0); }
};

/// Writes text in escape notation: 0, 1, 10, 12, 13, 19, 20, 27 and '^' as
/// "^@ ^A ^J ^L ^M ^R ^T ^[ ^^", trailing blanks as '~' where the decoder
/// turns them back (not the text's first byte, nor the first blank after a
/// '~' that is not the first byte), every other byte as itself. When it succeeds
/// (fault kNone), DecodePromptText gives the text back and the encoding
/// holds no CR, LF or byte 26; otherwise fault says why not.
void EncodePromptText(std::string_view text, EncodedText* out);

/// Why no script line can carry the encoded text, for messages (empty for
/// kNone).
Str255 TextFaultReason(const EncodedText& e);

/// The number field of prompt `number` counted over the whole file:
/// "0001" to "9999", and "-999" to "-001" for 64537 to 65535 (a negative
/// number stands for its 16-bit value). False for every other number,
/// which no 4-character field reaches.
bool NumberField(uint32_t number, char (&field)[4]);

/// Why no number field reaches `number` ("" when one does).
std::string_view NumberFaultReason(uint32_t number);

/// Why no script line can carry prompt `number` with enc's text: the
/// number's reason, the text's, or both joined by "; " (empty when a line
/// can).
Str255 WhyUnscriptable(uint32_t number, const EncodedText& enc);

#endif  // PROMPTS_ENCODE_H_
