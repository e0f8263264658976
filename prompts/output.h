// The prompts program's output: standard output, buffered, JSON strings,
// and one-line messages on standard error.
#ifndef PROMPTS_OUTPUT_H_
#define PROMPTS_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/message.h"
#include "common/terminal_text.h"
#include "prompts/prompts.h"

/// Attaches standard output and standard error to a fresh state.
void StartPrompts(Prompts& p);

/// Appends text to standard output. On a terminal (p.out_rule) it is
/// escaped, but for the LF (or CR LF) that ends the piece, which is the
/// line end the program writes itself: a CR or LF anywhere else is data.
void Emit(Prompts& p, std::string_view text);
/// The same for a piece that is data alone (a name, a lock record's
/// field): on a terminal, a line end at its end is escaped too.
void EmitText(Prompts& p, std::string_view text);
/// What starts a script prompt line on a terminal whose bytes had to be
/// escaped there: pasted into a script, the line would not mean its text,
/// and no script takes a line that starts with it.
constexpr std::string_view kEscapedMark = "?";
/// A script prompt line ended by its LF or CR LF, marked on a terminal
/// where it had to be escaped.
void EmitPromptLine(Prompts& p, std::string_view line);
/// A count and what it counts: "1 record", "2 records".
void EmitCount(Prompts& p, uint32_t n, std::string_view one, std::string_view many);
/// What n counts, in the singular or the plural: "1 conflict", "2 conflicts".
inline std::string_view Plural(uint32_t n, std::string_view one, std::string_view many) { return n == 1 ? one : many; }
/// Writes what standard output holds. Returns 0; 141 with no message when
/// its reader has gone (EPIPE); the signal's status when a termination
/// signal broke the write off; or 2 after the message "Error writing
/// standard output, Error: " + code + its reason.
int FlushOutput(Prompts& p);

/// The inside of a JSON string, ASCII only: '"', '\' and every byte
/// below 32 or above 126 as an escape, \u00XX standing for the byte XX
/// (so each byte is the code point of its value).
void EmitJsonChars(Prompts& p, std::string_view bytes);
/// The same with the quotes.
void EmitJsonString(Prompts& p, std::string_view bytes);

/// One line on standard error: the parts joined, ended by LF.
void Complain(Prompts& p, std::initializer_list<std::string_view> parts);
/// Why a file operation failed, in English words that no locale changes:
/// "Permission denied" for 13, "the medium is full" for the file layer's
/// 101.
std::string_view ErrorReason(uint16_t code);
/// what + name + ", Error: " + code + " (" + its reason + ")" on standard
/// error, as in "Error reading P.DAT, Error: 13 (Permission denied)";
/// returns 2. A call that a termination signal broke off (EINTR) is the
/// signal's doing: no message, and the signal's status.
int FileError(Prompts& p, std::string_view what, std::string_view name, uint16_t code);

/// The exit status of a run that a termination signal ends: 128 + N.
int SignalStatus();
/// Whether status is that of a run a termination signal ended.
bool EndedBySignal(int status);

/// A count in decimal, never negative, for composing lines; lives as long
/// as the full expression that made it.
inline Dec Decimal(uint32_t n) { return Dec(n); }

/// A text's bytes (at most 160) as two lower-case hex digits each, with a
/// blank between bytes when spaced, for composing lines; lives as long as
/// the full expression that made it.
class Hex {
 public:
  Hex(std::string_view bytes, bool spaced);
  Hex(const Hex&) = delete;
  Hex& operator=(const Hex&) = delete;
  operator std::string_view() const { return std::string_view(buf_, size_); }  // NOLINT: used in Complain

 private:
  char buf_[3 * PromptRecord::kCapacity];
  size_t size_ = 0;
};

#endif  // PROMPTS_OUTPUT_H_
