// Line-oriented text files over the Os layer. Every operation returns its
// result code (0 for success). A read that fails leaves its file failed:
// later reads do nothing and give that code again, and the end test
// reports the end. Writes keep nothing: each gives its own code.
#ifndef COMMON_TEXT_FILE_H_
#define COMMON_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/bounded_string.h"
#include "common/os.h"
#include "common/terminal_text.h"

/// An open or closed text file, reached through the Os it was made with.
/// Reads are buffered; each written line goes out in one piece.
struct TextFile {
  explicit TextFile(Os& os_layer) : os(os_layer) {}
  Os& os;
  int fd = -1;
  bool owns_fd = false;    ///< false for standard input and output
  bool at_eof = false;     ///< no byte is left to read
  bool waits = false;      ///< the console: reads wait in a way a termination signal ends
  /// How written lines reach the console (TextAttach): escaped where it is
  /// a terminal.
  TerminalRule terminal = TerminalRule::kNone;
  size_t head = 0;         ///< next unread byte in buf
  size_t tail = 0;         ///< end of the buffered bytes
  size_t line_length = 0;  ///< the last line read, its line end not counted, before it was cut
  bool line_ended = false; ///< the last line read ended at a line end (not at the file's end)
  uint64_t next = 0;       ///< the file offset where the next fill reads (past the buffered bytes)
  bool by_offset = false;  ///< fills read at `next` (pread), leaving the descriptor's own offset
  uint16_t failed = 0;     ///< the code of the read that failed, until the file is opened again or closed
  char buf[4096];
};

constexpr char kCtrlZ = 26;
/// An end-of-file mark among this many last bytes of a log is cut off
/// when it is opened for appending.
constexpr size_t kEndMarkWindow = 128;

/// Opens a file for reading; an empty name is standard input.
[[nodiscard]] uint16_t TextOpenRead(TextFile& f, std::string_view name);
/// Makes `ahead` a reader of f's file from f's next unread byte on, which
/// reads by offset, so that f is left where it is and reads the same lines
/// again. Only a regular file can be read twice: anything else (a pipe, a
/// device) gives ESPIPE's code and `ahead` stays closed.
[[nodiscard]] uint16_t TextReadAhead(TextFile& ahead, const TextFile& f);
/// Creates (or truncates) a file for writing; an empty name is standard
/// output. With exclusive, a file that already exists is left alone and the
/// create fails (EEXIST). Used by tests only: the tools' new files are
/// whole files, and their logs are appended to.
[[nodiscard]] uint16_t TextCreate(TextFile& f, std::string_view name, bool exclusive = false);
/// Wraps an already open descriptor (the console) without owning it, and
/// chooses how lines written to it reach a terminal (TerminalRuleFor); with
/// waits, each read first waits for input in a way that a termination
/// signal always ends (code 4), also one that came just before.
void TextAttach(TextFile& f, int fd, bool waits = false);

/// *at_end gets whether the file is at its end: no byte left, the next
/// byte is a Ctrl-Z, or the file failed (the code it failed with is the
/// result).
[[nodiscard]] uint16_t TextEof(TextFile& f, bool* at_end);

/// How a line ends: at CR (with an LF right after it taken as part of the
/// line end), or, for answers typed at a terminal, at CR or LF.
enum class LineEnd { kCr, kCrOrLf };

/// Reads one line, keeping its first cap bytes in out and skipping the
/// rest of it with its line end; *kept gets the bytes kept. At the end, or
/// in a file that failed, the line comes back empty. A line longer than the
/// read buffer stops at a termination signal (code 4).
[[nodiscard]] uint16_t TextReadLine(TextFile& f, char* out, size_t cap, size_t* kept, LineEnd end = LineEnd::kCr);

template <size_t N>
[[nodiscard]] uint16_t TextReadLine(TextFile& f, BoundedString<N>& line, LineEnd end = LineEnd::kCr) {
  size_t kept;
  uint16_t code = TextReadLine(f, line.data, N, &kept, end);
  line.len = static_cast<uint8_t>(kept);
  return code;
}

/// Writes the text and CR LF; on a terminal, the text escaped as the
/// file's rule says (a CR or LF in it is data, not a line end).
[[nodiscard]] uint16_t TextWriteLine(TextFile& f, std::string_view text);
/// Writes the text alone, as it is: the program's own text, or bytes
/// already made safe for the terminal.
[[nodiscard]] uint16_t TextWrite(TextFile& f, std::string_view text);
/// One line on `err` (standard error), the parts joined (up to 4 KiB) and
/// ended by `end` (CR LF for talmere's and kelvoran's lines, LF for
/// prompts'), in one write, so that lines of two programs sharing standard
/// error never mix; on a terminal, the parts escaped as err's rule says.
/// Its own result is dropped: standard error is where failures are told.
void ErrorLine(const TextFile& err, std::initializer_list<std::string_view> parts, std::string_view end);
/// One line on descriptor fd: the text as rule says (escaped for a
/// terminal, as it is for kNone), then `end` as it is, in one write where
/// it fits in 4 KiB, so that a line is never split between two calls.
/// Returns 0 or the code.
[[nodiscard]] uint16_t WriteLine(Os& os, int fd, TerminalRule rule, std::string_view text, std::string_view end);
/// Closes the file (standard input and output stay open).
[[nodiscard]] uint16_t TextClose(TextFile& f);

#endif  // COMMON_TEXT_FILE_H_
