// The prompts program's output: standard output (or the file -o names,
// which appears whole), buffered, JSON strings, and one-line messages on
// standard error.
#ifndef PROMPTS_OUTPUT_H_
#define PROMPTS_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/file_ops.h"
#include "common/message.h"
#include "common/prompt_file.h"
#include "common/terminal_text.h"
#include "common/text_file.h"
#include "prompts/status.h"

/// Standard output, buffered, and standard error: one instance for the
/// whole run, which every command writes through.
struct Output {
  explicit Output(Os& os_layer) : os(os_layer), file(os_layer), err(os_layer), to(os_layer) {}
  /// What the program reaches its files and its output through.
  Os& os;
  TextFile file;  ///< standard output
  TextFile err;   ///< standard error
  /// -o: the file that takes what standard output would, written under a
  /// temporary name (StartOutputFile) and renamed over this name once the
  /// command has written all of it (EndOutputFile); empty: standard output.
  std::string_view to_name;
  uint32_t to_mode = 0666;  ///< the permission bits it is made with (less the umask)
  WholeFile to;
  size_t used = 0;
  /// A failed write of standard output: every later write is dropped.
  uint16_t error = 0;
  bool reported = false;  ///< the failed write has been reported
  /// How Emit's text reaches standard output: as it is off a terminal; on
  /// one, escaped as the terminal's rule says (StartOutput), but for JSON,
  /// which is ASCII with escapes of its own, and show's view of the host,
  /// which has its own rule (kNone both); show --notation takes printable
  /// ASCII only (kAscii), so that the bytes show exactly.
  TerminalRule rule = TerminalRule::kNone;
  /// The command being run, whose usage a usage error shows; empty until
  /// the command line names one.
  std::string_view command;
  char buf[64 * 1024];
};

/// Attaches standard output and standard error.
void StartOutput(Output& out);

/// Appends text to standard output. On a terminal (out.rule) it is
/// escaped, but for the LF (or CR LF) that ends the piece, which is the
/// line end the program writes itself: a CR or LF anywhere else is data.
void Emit(Output& out, std::string_view text);
/// The same for a piece that is data alone (a name, a lock record's
/// field): on a terminal, a line end at its end is escaped too.
void EmitText(Output& out, std::string_view text);
/// What starts a script prompt line on a terminal whose bytes had to be
/// escaped there: pasted into a script, the line would not mean its text,
/// and no script takes a line that starts with it.
constexpr std::string_view kEscapedMark = "?";
/// A script prompt line ended by its LF or CR LF, marked on a terminal
/// where it had to be escaped.
void EmitPromptLine(Output& out, std::string_view line);
/// A count and what it counts: "1 record", "2 records".
void EmitCount(Output& out, uint32_t n, std::string_view one, std::string_view many);
/// One line: the parts joined (up to 4 KiB) and escaped as one text, as
/// Emit escapes a piece, then LF. A name among the parts is judged by what
/// follows it on the line.
void EmitLine(Output& out, std::initializer_list<std::string_view> parts);
/// Writes what standard output holds. Returns 0; 141 with no message when
/// its reader has gone (EPIPE); the signal's status when a termination
/// signal broke the write off; or 2 after the message "Error writing
/// standard output, Error: " + code + its reason.
int FlushOutput(Output& out);

/// With -o (out.to_name), makes the output file's temporary file, which
/// the output goes to from now on, every byte as it is. A name that is a
/// symbolic link, a folder, a device or a pipe is refused. Returns 0, or 2
/// after a message; nothing to do without -o.
int StartOutputFile(Output& out);
/// With -o, ends the output file: when the command wrote all it had to
/// (`whole`), its text takes the file's name whole; otherwise, or when that
/// fails, the temporary file goes and the name keeps what it held ("NAME
/// is left as it was", or after a signal "Interrupted: NAME is left as it
/// was"). Returns status, or the status of the failure.
int EndOutputFile(Output& out, int status, bool whole);
/// Gives a whole file its name (WholeFileCommit) and reports a failure,
/// naming the step; where the temporary file did not take the name, it is
/// removed as DropWholeFile removes it. Returns 0, or the status after the
/// message (a signal's before the rename).
int CommitWholeFile(Output& out, WholeFile& f, std::string_view name, bool say_left);
/// Removes a whole file's temporary file, so that its name holds what it
/// held, and says so: "Interrupted: NAME is left as it was" after a
/// signal, "NAME is left as it was" otherwise where say_left; a failed
/// removal is reported. Returns status.
int DropWholeFile(Output& out, WholeFile& f, std::string_view name, int status, bool say_left);

/// The inside of a JSON string, ASCII only: '"', '\' and every byte
/// below 32 or above 126 as an escape, \u00XX standing for the byte XX
/// (so each byte is the code point of its value).
void EmitJsonChars(Output& out, std::string_view bytes);
/// The same with the quotes.
void EmitJsonString(Output& out, std::string_view bytes);
/// A prompt's text as two JSON members, "text": its notation (null where
/// no script line carries it, `carried` false) and "hex": its bytes.
void EmitJsonTextAndHex(Output& out, std::string_view text, std::string_view notation, bool carried);

/// One line on standard error: "prompts: " and the parts joined, ended by
/// LF. Every message of the program goes through it.
void Complain(Output& out, std::initializer_list<std::string_view> parts);
/// A line that goes on with the message before it (a row of a list it
/// introduces, indented): the parts joined, ended by LF, without the name.
void ComplainMore(Output& out, std::initializer_list<std::string_view> parts);
/// Why a file operation failed, in English words that no locale changes:
/// "Permission denied" for 13, "the medium is full" for the file layer's
/// 101.
std::string_view ErrorReason(uint16_t code);
/// what + name + ", Error: " + code + " (" + its reason + ")" on standard
/// error, as in "Error reading P.DAT, Error: 13 (Permission denied)";
/// returns 2. A call that a termination signal broke off (EINTR) is the
/// signal's doing: no message, and the signal's status.
int FileError(Output& out, std::string_view what, std::string_view name, uint16_t code);

/// A count in decimal, never negative, for composing lines; lives as long
/// as the full expression that made it.
inline Dec Decimal(uint32_t n) { return Dec(n); }

#endif  // PROMPTS_OUTPUT_H_
