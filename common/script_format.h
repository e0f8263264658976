// The upgrade script's format, which talmere reads and prompts writes:
// number texts, prompt lines and their number field, the escape notation
// of prompt texts both ways (DecodePromptText reads it, EncodePromptText
// writes it), and the lines that carry a prompt, or say why none can.
#ifndef COMMON_SCRIPT_FORMAT_H_
#define COMMON_SCRIPT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/message.h"

/// A prompt line: the number field in its first 4 bytes, 3 ignored bytes,
/// and the text from byte 8 (counted from 1) on.
constexpr size_t kNumberFieldLen = 4;
constexpr size_t kTextColumn = 8;
/// Characters of a prompt line after its number field and 3 blanks: the
/// line is read with room for 255.
constexpr size_t kMaxEncoded = Str255::kCapacity - (kTextColumn - 1);

/// True when the text is a number text (blanks, optional sign, decimal
/// digits or "$" and hex digits, with "H" suffix or "0x" prefix rewritten
/// to "$"); *value then gets the low 16 bits of its 32-bit value.
bool ParseNumber(std::string_view text, uint16_t* value);
/// The same rule; *value gets the whole 32-bit value.
bool ParseLong(std::string_view text, int32_t* value);

/// Splits a prompt line: when its first 4 bytes are a number text, *number
/// gets the number and line becomes its text part (bytes 8 on). Otherwise
/// returns false and leaves line as it was.
bool SplitPromptLine(Str255& line, uint16_t* number);

/// The escape pairs of the notation: "^" (or the "[" of "[[") and a
/// selector stand for one byte. Any other selector stands for a byte 0,
/// which "^@" says on purpose; the caret itself is "^^", not 30.
struct EscapePair {
  char selector;
  char byte;
};
inline constexpr EscapePair kEscapePairs[] = {{'@', 0},  {'A', 1},  {'J', 10}, {'L', 12}, {'M', 13},
                                              {'R', 19}, {'T', 20}, {'[', 27}, {'^', '^'}};
/// The byte a selector stands for (0 for one the table does not name);
/// *named tells whether the table names it.
char EscapedByte(char selector, bool* named = nullptr);

/// Decodes the escape notation of a prompt text ("^" or "[[" pairs, and
/// trailing tildes that become blanks).
Str255 DecodePromptText(std::string_view text);
/// The same into out, which takes the first `room` bytes of the decoded
/// text; returns how many it took. A decoding is never longer than its
/// text, so room for text.size() bytes takes all of it. The room after
/// those taken may be written too.
size_t DecodePromptTextInto(std::string_view text, char* out, size_t room);
/// The same for the text that ends a line, found as it is decoded: from
/// text to the first LF, or CR LF, before end. Returns where that line end
/// starts, with the decoding's size in *taken; nullptr where no line end
/// comes before end, or the text holds a CR or a byte 26, which end a
/// script line.
const char* DecodeLineTextInto(const char* text, const char* end, char* out, size_t room, size_t* taken);
/// Calls found(position, selector) for each escape pair of the text, in
/// order (position from 0; a "^" that ends the text pairs with nothing and
/// is not called for).
template <typename Found>
void ForEachEscape(std::string_view text, Found found) {
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if ((c == '^' || (c == '[' && i + 1 < text.size() && text[i + 1] == '[')) && i + 1 < text.size()) {
      found(i, text[i + 1]);
      i += 2;
    } else {
      ++i;
    }
  }
}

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

/// NumberFaultReason's texts for prompts 10000 to 64536 and for those
/// above 65535.
inline constexpr char kUnreachedFieldReason[] = "no 4-character number field reaches prompts 10000 to 64536";
inline constexpr char kBeyondScriptReason[] = "no script line reaches prompts above 65535";

/// Why no script line can carry prompt `number` with enc's text: the
/// number's reason, the text's, or both joined by "; " (empty when a line
/// can).
Str255 WhyUnscriptable(uint32_t number, const EncodedText& enc);

/// A line that carries a prompt, or says why none can: room for either,
/// and its line end.
using ScriptLine = LineBuffer<1024>;
/// Appends the script prompt line of prompt `number`, whose text is
/// encoded as enc, to line: its number field, 3 blanks and the notation;
/// no line end. False, with nothing appended, when no script line can
/// carry it.
bool MakePromptLine(uint32_t number, const EncodedText& enc, ScriptLine* line);
/// Appends the line that stands for a prompt no script line can carry, as
/// prompts list writes it, to line: "!", the number, a blank, why no line
/// can carry it, ": ", and the text in notation or, when the notation
/// cannot carry it either, "hex " and its bytes; no line end. No script
/// takes it.
void MakeUnscriptableLine(uint32_t number, std::string_view text, const EncodedText& enc, ScriptLine* line);

#endif  // COMMON_SCRIPT_FORMAT_H_
