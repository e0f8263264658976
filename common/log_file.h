// A log: a text file that runs append lines to, each run after the lines
// already there, also while other runs append to the same file. A run
// gathers its lines and appends them in one write at a time; a write that
// fails leaves none of its bytes behind. No run ever cuts a log below the
// size it found it at, once its damage is mended (an end-of-file mark, or
// the NUL bytes a power loss leaves where lines were never written).
#ifndef COMMON_LOG_FILE_H_
#define COMMON_LOG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/os.h"
#include "common/terminal_text.h"

/// An open or closed log, reached through the Os it was made with.
struct LogFile {
  explicit LogFile(Os& os_layer) : os(os_layer) {}
  Os& os;
  int fd = -1;
  bool owns_fd = false;  ///< false for standard output
  FileInfo info;         ///< what the log is, once open
  uint64_t base = 0;     ///< its size once mended: this run never cuts below it
  bool unsynced = false;  ///< bytes written since the last sync
  /// A log that is a terminal (the console, or a terminal named as the
  /// log) gets its lines escaped as this says.
  TerminalRule terminal = TerminalRule::kNone;
  size_t used = 0;       ///< gathered bytes in buf
  char buf[64 * 1024];
  bool IsOpen() const { return fd >= 0; }
};

/// Opens the named log for appending, or creates it when it does not
/// exist; an empty name is standard output. A create that finds the log
/// made meanwhile (by another run) opens it once more, and only once.
/// Nothing is read, cut or written: the caller may look at info first.
/// Returns 0 or the code (2 for a log that cannot be opened or created
/// because a folder, or the target of a symbolic link, is missing).
[[nodiscard]] uint16_t LogOpen(LogFile& f, std::string_view name);
/// Mends an opened log before the first line goes in: a trailing run of
/// NUL bytes is cut, then the log is cut at the first byte 26 among its
/// last 128 bytes, both while it is locked against other runs. Returns 0
/// or the code.
[[nodiscard]] uint16_t LogMend(LogFile& f);
/// Gathers the text and CR LF; appends what was gathered first when it
/// does not fit. A log that is no regular file takes the line at once,
/// escaped where it is a terminal. Returns 0 or the code of that append.
[[nodiscard]] uint16_t LogAdd(LogFile& f, std::string_view text);
/// Appends what was gathered in one write, with the log locked against
/// other runs; a write that fails is cut back off. Returns 0 or the code.
[[nodiscard]] uint16_t LogFlush(LogFile& f);
/// LogFlush, then makes what this run appended durable (a log that is no
/// regular file, such as the console, is not synced). Returns 0 or the code.
[[nodiscard]] uint16_t LogSync(LogFile& f);
/// Closes the log; what was gathered and not appended is dropped.
void LogClose(LogFile& f);

#endif  // COMMON_LOG_FILE_H_
