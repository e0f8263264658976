#include "common/file_ops.h"

#include <cerrno>
#include <cstring>

#include "common/io_result.h"
#include "common/os.h"

OsName::OsName(std::string_view name) {
  size_t n = name.size() < kMaxNameLen ? name.size() : kMaxNameLen;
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

void EraseFile(std::string_view name) {
  OsName os_name(name);
  int r = os_name.valid ? CurrentOs().Unlink(os_name.path) : -ENOENT;
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}

void RenameFile(std::string_view from, std::string_view to) {
  OsName old_name(from);
  OsName new_name(to);
  int r = old_name.valid && new_name.valid
              ? CurrentOs().RenameNoReplace(old_name.path, new_name.path)
              : -ENOENT;
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}
