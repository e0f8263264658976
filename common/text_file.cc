#include "common/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/message.h"
#include "common/os.h"

namespace {

void Reset(TextFile& f, int fd, bool owns) {
  f.fd = fd;
  f.owns_fd = owns;
  f.at_eof = false;
  f.head = f.tail = 0;
  f.waits = false;
  f.failed = 0;
  f.terminal = TerminalRule::kNone;
  f.line_ended = false;
  f.next = 0;
  f.by_offset = false;
}

// Closes a file that is open under the same handle before it is reused;
// the code of that close.
uint16_t CloseIfOpen(TextFile& f) { return f.fd >= 0 ? TextClose(f) : 0; }

// Makes at least one unread byte available; false at the end or when the
// file failed (now or before: f.failed says).
bool Fill(TextFile& f) {
  if (f.head < f.tail) return true;
  if (f.at_eof || f.failed != 0) return false;
  if (f.fd < 0) {
    f.failed = kIoNotOpen;
    return false;
  }
  // The console waits for the operator in a way a signal always ends.
  int r = f.waits ? f.os.AwaitInput(f.fd) : 0;
  if (r < 0) {
    f.failed = IoCodeFromErrno(r);
    return false;
  }
  ssize_t n = f.by_offset ? f.os.PRead(f.fd, f.buf, sizeof f.buf, f.next) : f.os.Read(f.fd, f.buf, sizeof f.buf);
  if (n < 0) {
    f.failed = IoCodeFromErrno(n);
    return false;
  }
  if (n == 0) {
    f.at_eof = true;
    return false;
  }
  f.head = 0;
  f.tail = static_cast<size_t>(n);
  f.next += f.tail;
  return true;
}

// Opens the named file for f, or the standard descriptor `standard` for an
// empty name. A file f had open is closed first, and the code of that close
// is the result when the open itself succeeds.
uint16_t OpenFor(TextFile& f, std::string_view name, int flags, int standard) {
  uint16_t closed = CloseIfOpen(f);
  int fd = name.empty() ? standard : OpenNamed(f.os, name, flags);
  if (fd < 0) return IoCodeFromErrno(fd);
  Reset(f, fd, !name.empty());
  return closed;
}

}  // namespace

uint16_t TextOpenRead(TextFile& f, std::string_view name) { return OpenFor(f, name, O_RDONLY, STDIN_FILENO); }

uint16_t TextReadAhead(TextFile& ahead, const TextFile& f) {
  if (f.fd < 0) return kIoNotOpen;
  FileInfo info;
  int r = f.os.FileStat(f.fd, &info);
  if (r < 0) return IoCodeFromErrno(r);
  if (info.kind != FileKind::kRegular) return IoCodeFromErrno(-ESPIPE);
  uint16_t closed = CloseIfOpen(ahead);
  Reset(ahead, f.fd, /*owns=*/false);
  ahead.by_offset = true;
  ahead.next = f.next - (f.tail - f.head);
  return closed;
}

uint16_t TextCreate(TextFile& f, std::string_view name, bool exclusive) {
  return OpenFor(f, name, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), STDOUT_FILENO);
}

void TextAttach(TextFile& f, int fd, bool waits) {
  Reset(f, fd, false);
  f.waits = waits;
  f.terminal = TerminalRuleFor(f.os, fd);
}

uint16_t TextEof(TextFile& f, bool* at_end) {
  *at_end = !Fill(f) || f.buf[f.head] == kCtrlZ;
  return f.failed;
}

uint16_t TextReadLine(TextFile& f, char* out, size_t cap, size_t* kept, LineEnd end) {
  *kept = 0;
  f.line_length = 0;
  f.line_ended = false;
  size_t fills = 0;
  for (;;) {
    // A line that runs on past a whole buffer may never end (a huge file,
    // a device): it gives way to a termination signal.
    if (f.head == f.tail && fills++ > 0 && TerminationSignal() != 0) {
      f.failed = EINTR;
      break;
    }
    if (!Fill(f)) break;
    char c = f.buf[f.head];
    if (c == kCtrlZ) break;  // the end of the file; it is never consumed
    ++f.head;
    if (c == '\r') {
      if (Fill(f) && f.buf[f.head] == '\n') ++f.head;
      f.line_ended = true;
      break;
    }
    if (c == '\n' && end == LineEnd::kCrOrLf) {
      f.line_ended = true;
      break;
    }
    if (*kept < cap) out[(*kept)++] = c;
    ++f.line_length;
  }
  return f.failed;
}

uint16_t TextWrite(TextFile& f, std::string_view text) {
  if (f.fd < 0) return kIoNotOpen;
  size_t done;
  return WriteAll(f.os, f.fd, text.data(), text.size(), kAtPosition, &done);
}

uint16_t TextWriteLine(TextFile& f, std::string_view text) {
  if (f.fd < 0) return kIoNotOpen;
  return WriteLine(f.os, f.fd, f.terminal, text, "\r\n");
}

uint16_t WriteLine(Os& os, int fd, TerminalRule rule, std::string_view text, std::string_view end) {
  char line[4096];
  size_t used = 0;
  size_t done;
  // A line that does not fit goes out in pieces, each cut between escapes.
  while (!text.empty()) {
    text.remove_prefix(PutForTerminal(rule, text, /*ends_line=*/true, line, sizeof line, &used));
    if (text.empty() && used + end.size() <= sizeof line) break;
    if (uint16_t code = WriteAll(os, fd, line, used, kAtPosition, &done)) return code;
    used = 0;
  }
  std::memcpy(line + used, end.data(), end.size());
  return WriteAll(os, fd, line, used + end.size(), kAtPosition, &done);
}

void ErrorLine(const TextFile& err, std::initializer_list<std::string_view> parts, std::string_view end) {
  LineBuffer<4096> line(end.size());
  line.Add(parts);
  // The line's own result is dropped: a failure to tell of failures has
  // nowhere to be told.
  if (err.terminal != TerminalRule::kNone) {
    // Escaped as one text, so that a backslash at the end of one part is
    // judged by what the next part starts with.
    (void)WriteLine(err.os, err.fd, err.terminal, line.View(), end);
  } else {
    line.End(end);
    size_t done;
    (void)WriteAll(err.os, err.fd, line.data, line.size, kAtPosition, &done);
  }
}

uint16_t TextClose(TextFile& f) {
  if (f.fd < 0) return kIoNotOpen;
  int r = f.owns_fd ? f.os.Close(f.fd) : 0;
  f.fd = -1;
  f.at_eof = false;
  f.failed = 0;
  f.head = f.tail = 0;
  return IoCodeFromErrno(r);
}
