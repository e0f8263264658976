// Text on its way to a terminal. What a file, a lock record or a folder
// holds is data, and a terminal must take no command from it: on a
// terminal, the bytes that could make it do something, or that it would
// show as something else, go out as \xHH (two lower-case hexadecimal
// digits), and a backslash that could be read as the start of such an
// escape as \\, so that no text can pass for an escape. Off a terminal,
// every byte goes out as it is.
#ifndef COMMON_TERMINAL_TEXT_H_
#define COMMON_TERMINAL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/os.h"

/// The digits of hexadecimal notation, for every byte written as hex.
inline constexpr char kHexDigits[] = "0123456789abcdef";
/// A byte as \xHH, in buf; the view of it.
std::string_view ByteAsHex(unsigned char b, char (&buf)[4]);

/// How bytes reach one output.
enum class TerminalRule : uint8_t {
  kNone,      ///< no terminal: every byte as it is
  /// A terminal under a UTF-8 locale: bytes 0 to 31 and 127, the
  /// characters U+0080 to U+009F, the format controls (IsFormatControl)
  /// and every byte that is no part of a valid UTF-8 character are escaped.
  kUtf8,
  /// A terminal under any other locale: bytes 0 to 31, 127 and 128 to 159
  /// are escaped; bytes 160 to 255 pass.
  kEightBit,
  /// Printable ASCII only: every byte below 32 or above 126 is escaped.
  kAscii,
};

/// The rule for output to descriptor fd, chosen when the output is
/// attached: kNone unless os says it is a terminal, then kUtf8
/// or kEightBit as the locale's character set is UTF-8 or not (LC_ALL,
/// LC_CTYPE, LANG, asked without changing the program's own locale).
TerminalRule TerminalRuleFor(Os& os, int fd);

/// The Unicode format controls that reorder or hide what a line shows:
/// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool IsFormatControl(uint32_t code_point);

/// Whether text would go out changed under rule: a byte to escape or a
/// backslash to double. With ends_line, a line end the program writes
/// itself follows the text (a backslash at its end is then no escape's
/// start). Always false for kNone.
bool NeedsEscape(TerminalRule rule, std::string_view text, bool ends_line);

/// Appends text under rule to out, from *used up to cap, as far as it fits
/// without cutting an escape or a character; returns how many bytes of
/// text it took, so that the caller can make room and go on with the
/// rest (the longest escape, of a 4-byte character, takes 16 bytes: that
/// much room always takes something). ends_line as for NeedsEscape.
size_t PutForTerminal(TerminalRule rule, std::string_view text, bool ends_line, char* out, size_t cap,
                      size_t* used);

#endif  // COMMON_TERMINAL_TEXT_H_
