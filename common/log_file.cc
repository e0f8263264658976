#include "common/log_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/text_file.h"

namespace {

/// Bytes read at a time while looking for the end of a run of NULs.
constexpr size_t kScanChunk = 4096;

void Reset(LogFile& f) {
  f.fd = -1;
  f.owns_fd = false;
  f.info = FileInfo();
  f.base = 0;
  f.unsynced = false;
  f.used = 0;
  f.terminal = TerminalRule::kNone;
}

// Only a regular file is shared by runs, mended and synced; anything else
// (the console, a pipe, a device) takes each line as it comes.
bool Regular(const LogFile& f) { return f.owns_fd && f.info.kind == FileKind::kRegular; }

// The size of the log without a trailing run of NUL bytes that follows its
// last line end (or makes up all of it): log lines end in CR LF, never in
// NUL, so such NULs stand where lines were lost. NULs after other bytes are
// left alone: they are not ours to judge.
uint16_t EndOfText(Os& os, int fd, uint64_t size, uint64_t* end) {
  char chunk[kScanChunk];
  uint64_t at = size;
  *end = size;
  while (at > 0) {
    size_t want = static_cast<size_t>(at < sizeof chunk ? at : sizeof chunk);
    size_t got;
    uint16_t code = ReadAll(os, fd, chunk, want, at - want, &got);
    if (code == 0 && got != want) code = EIO;  // the file shrank under us
    if (code != 0) return code;
    size_t i = want;
    while (i > 0 && chunk[i - 1] == '\0') --i;
    at -= want - i;
    if (i > 0) {
      if (chunk[i - 1] == '\n') *end = at;
      return 0;
    }
  }
  *end = 0;
  return 0;
}

// Where the log ends once cut at the first byte 26 among its last bytes.
uint16_t EndBeforeMark(Os& os, int fd, uint64_t size, uint64_t* end) {
  char tail[kEndMarkWindow];
  uint64_t from = size > sizeof tail ? size - sizeof tail : 0;
  size_t want = static_cast<size_t>(size - from);
  size_t got;
  uint16_t code = ReadAll(os, fd, tail, want, from, &got);
  if (code == 0 && got != want) code = EIO;
  if (code != 0) return code;
  const void* mark = std::memchr(tail, kCtrlZ, want);
  *end = mark ? from + static_cast<uint64_t>(static_cast<const char*>(mark) - tail) : size;
  return 0;
}

// The cuts of LogMend, with the log locked.
uint16_t Mend(LogFile& f) {
  Os& os = f.os;
  FileInfo now;
  uint16_t code = IoCodeFromErrno(os.FileStat(f.fd, &now));
  uint64_t end = now.size;
  if (code == 0) code = EndOfText(os, f.fd, end, &end);
  if (code == 0 && end > 0) code = EndBeforeMark(os, f.fd, end, &end);
  if (code == 0 && end != now.size) code = IoCodeFromErrno(os.Truncate(f.fd, end));
  if (code == 0) f.base = end;
  return code;
}

// Appends bytes at the log's end with it locked; a failed write is cut
// back to where it began, which no other run can have moved meanwhile.
uint16_t Append(LogFile& f, const char* bytes, size_t len) {
  Os& os = f.os;
  FileInfo before;
  uint16_t code = IoCodeFromErrno(os.FileStat(f.fd, &before));
  size_t done = 0;
  if (code == 0) code = WriteAll(os, f.fd, bytes, len, kAtPosition, &done);
  if (code != 0 && done > 0 && before.size >= f.base) os.Truncate(f.fd, before.size);
  return code;
}

}  // namespace

uint16_t LogOpen(LogFile& f, std::string_view name) {
  if (f.IsOpen()) LogClose(f);
  Reset(f);
  if (name.empty()) {
    f.fd = STDOUT_FILENO;
    f.info.kind = FileKind::kOther;
    f.terminal = TerminalRuleFor(f.os, f.fd);
    return 0;
  }
  OsName path(name);
  if (!path.valid) return IoCodeFromErrno(path.error);
  Os& os = f.os;
  int fd = os.Open(path.path, O_RDWR | O_APPEND, 0);
  if (fd == -ENOENT) {
    fd = os.Open(path.path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0666);
    // Another run made it since: open it as it is. A name that still does
    // not open (a link into a missing folder) is no log.
    if (fd == -EEXIST) fd = os.Open(path.path, O_RDWR | O_APPEND, 0);
  }
  if (fd < 0) return IoCodeFromErrno(fd);
  int r = os.FileStat(fd, &f.info);
  if (r < 0) {
    os.Close(fd);
    return IoCodeFromErrno(r);
  }
  f.fd = fd;
  f.owns_fd = true;
  f.base = f.info.size;
  if (f.info.kind != FileKind::kRegular) f.terminal = TerminalRuleFor(os, fd);
  return 0;
}

uint16_t LogMend(LogFile& f) {
  if (!Regular(f)) return 0;
  Os& os = f.os;
  uint16_t code = IoCodeFromErrno(os.Lock(f.fd, LockOp::kWait));
  if (code != 0) return code;
  code = Mend(f);
  os.Lock(f.fd, LockOp::kUnlock);
  return code;
}

uint16_t LogAdd(LogFile& f, std::string_view text) {
  if (!f.IsOpen()) return kIoNotOpen;
  if (!Regular(f)) return WriteLine(f.os, f.fd, f.terminal, text, "\r\n");
  if (f.used + text.size() + 2 > sizeof f.buf) {
    if (uint16_t code = LogFlush(f)) return code;
  }
  std::memcpy(f.buf + f.used, text.data(), text.size());
  std::memcpy(f.buf + f.used + text.size(), "\r\n", 2);
  f.used += text.size() + 2;
  return 0;
}

uint16_t LogFlush(LogFile& f) {
  if (f.used == 0) return 0;
  if (!f.IsOpen()) return kIoNotOpen;
  Os& os = f.os;
  size_t len = f.used;
  f.used = 0;
  uint16_t code = IoCodeFromErrno(os.Lock(f.fd, LockOp::kWait));
  if (code != 0) return code;
  code = Append(f, f.buf, len);
  os.Lock(f.fd, LockOp::kUnlock);
  if (code == 0) f.unsynced = true;
  return code;
}

uint16_t LogSync(LogFile& f) {
  uint16_t code = LogFlush(f);
  if (code != 0 || !f.unsynced || !Regular(f)) return code;
  f.unsynced = false;
  return IoCodeFromErrno(f.os.Sync(f.fd, /*metadata=*/false));
}

void LogClose(LogFile& f) {
  if (f.owns_fd) f.os.Close(f.fd);
  Reset(f);
}
