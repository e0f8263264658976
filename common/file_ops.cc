#include "common/file_ops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "common/io_result.h"
#include "common/message.h"
#include "common/os.h"

OsName::OsName(std::string_view name, size_t max) {
  if (max > sizeof path - 1) max = sizeof path - 1;
  size_t n = name.size() < max ? name.size() : max;
  std::memcpy(path, name.data(), n);
  path[n] = '\0';
  valid = std::memchr(path, '\0', n) == nullptr;
}

int OpenNamed(std::string_view name, int flags, mode_t mode) {
  OsName os_name(name);
  if (!os_name.valid) return -ENOENT;
  return CurrentOs().Open(os_name.path, flags, mode);
}

uint16_t WriteAll(int fd, const void* buf, size_t len, uint64_t offset, size_t* done) {
  const char* p = static_cast<const char*>(buf);
  Os& os = CurrentOs();
  *done = 0;
  while (*done < len) {
    ssize_t n = offset == kAtPosition ? os.Write(fd, p + *done, len - *done)
                                      : os.PWrite(fd, p + *done, len - *done, offset + *done);
    if (n == 0 || n == -ENOSPC) return kIoShortWrite;
    if (n < 0) return IoCodeFromErrno(n);
    *done += static_cast<size_t>(n);
  }
  return 0;
}

uint16_t ReadAll(int fd, void* buf, size_t len, uint64_t offset, size_t* done) {
  char* p = static_cast<char*>(buf);
  *done = 0;
  while (*done < len) {
    ssize_t n = CurrentOs().PRead(fd, p + *done, len - *done, offset + *done);
    if (n < 0) return IoCodeFromErrno(n);
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

size_t FolderPartLen(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

uint16_t SyncFolder(std::string_view name) {
  size_t len = FolderPartLen(name);
  // "a/b" is in "a/", "/b" in "/", "b" in ".".
  OsName folder(len == 0 ? std::string_view(".") : name.substr(0, len), sizeof folder.path - 1);
  if (!folder.valid) return kIoNotFound;
  Os& os = CurrentOs();
  int fd = os.Open(folder.path, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return IoCodeFromErrno(fd);
  uint16_t code = IoCodeFromErrno(os.Sync(fd, /*metadata=*/true));
  os.Close(fd);
  return code;
}

void EraseFile(std::string_view name) {
  OsName os_name(name);
  int r = os_name.valid ? CurrentOs().Unlink(os_name.path) : -ENOENT;
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}

void RenameFile(std::string_view from, std::string_view to, bool replace) {
  OsName old_name(from);
  OsName new_name(to);
  int r = old_name.valid && new_name.valid ? CurrentOs().Rename(old_name.path, new_name.path, replace)
                                           : -ENOENT;
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}

uint16_t WholeFileCreate(WholeFile& f, std::string_view name) {
  OsName target(name);
  if (!target.valid) return kIoNotFound;
  std::memcpy(f.name, target.path, sizeof f.name);
  std::string_view full(target.path);
  size_t folder = FolderPartLen(full);
  char pid[12];
  std::string_view parts[] = {full.substr(0, folder), ".", full.substr(folder), ".",
                              Long2Str(CurrentOs().ProcessId(), pid), ".tmp"};
  size_t n = 0;
  for (std::string_view part : parts) {
    std::memcpy(f.temp + n, part.data(), part.size());  // at most 79 + 16 bytes in all
    n += part.size();
  }
  f.temp[n] = '\0';
  int fd = CurrentOs().Open(f.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return IoCodeFromErrno(fd);
  f.fd = fd;
  return 0;
}

uint16_t WholeFileWrite(WholeFile& f, std::string_view bytes) {
  if (f.fd < 0) return kIoNotOpen;
  size_t done;
  return WriteAll(f.fd, bytes.data(), bytes.size(), kAtPosition, &done);
}

uint16_t WholeFileCommit(WholeFile& f, WholeStep* step) {
  Os& os = CurrentOs();
  *step = WholeStep::kWrite;
  if (f.fd < 0) return kIoNotOpen;
  uint16_t code = IoCodeFromErrno(os.Sync(f.fd, /*metadata=*/false));
  // A failed close may be a write that failed late.
  int closed = os.Close(f.fd);
  f.fd = -1;
  if (code == 0) code = IoCodeFromErrno(closed);
  if (code == 0) {
    *step = WholeStep::kRename;
    code = IoCodeFromErrno(os.Rename(f.temp, f.name, /*replace=*/true));
  }
  if (code != 0) {
    os.Unlink(f.temp);
    return code;
  }
  *step = WholeStep::kFolder;
  code = SyncFolder(f.name);
  if (code == 0) *step = WholeStep::kNone;
  return code;
}

void WholeFileDrop(WholeFile& f) {
  if (f.fd < 0) return;
  CurrentOs().Close(f.fd);
  f.fd = -1;
  CurrentOs().Unlink(f.temp);
}
