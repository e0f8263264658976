// The upgrade script reader: block headers, the prompt section, prompt
// lines and their escape notation, number texts.
#ifndef UPGRADER_SCRIPT_H_
#define UPGRADER_SCRIPT_H_

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "upgrader/upgrader.h"

/// A prompt line: the number field in its first 4 bytes, 3 ignored bytes,
/// and the text from byte 8 (counted from 1) on.
constexpr size_t kNumberFieldLen = 4;
constexpr size_t kTextColumn = 8;

/// True when the text is a number text (blanks, optional sign, decimal
/// digits or "$" and hex digits, with "H" suffix or "0x" prefix rewritten
/// to "$"); *value then gets the low 16 bits of its 32-bit value.
bool ParseNumber(std::string_view text, uint16_t* value);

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

/// The message of a failed script read (code in IoCode), or, for a read a
/// termination signal broke off, the signal's; kFailed.
[[nodiscard]] Step ScriptReadFailed(Upgrader& u);
/// *ended gets whether the script has no further line; kFailed after the
/// message of a failed read.
[[nodiscard]] Step ScriptEnded(Upgrader& u, bool* ended);
/// Reads the next script line, of the given kind, into line; kFailed
/// after the message of a failed read.
template <size_t N>
[[nodiscard]] Step ReadScriptLine(Upgrader& u, BoundedString<N>& line, LineKind kind);

/// Reads the next block header. kNoBlock when the script ends where a
/// header would begin after a block, or holds nothing but up to four empty
/// lines there. kFailed (shown) on a read error, a script that holds no
/// block or ends inside a header, a count line that is not a number from
/// 0 to 65535, or a name that does not fit in 79 bytes.
[[nodiscard]] Step ReadHeader(Upgrader& u);
/// Reads up to and including the line "SOP"; kFailed, after the message,
/// when the script ends first.
[[nodiscard]] Step SkipToPrompts(Upgrader& u);

#endif  // UPGRADER_SCRIPT_H_
