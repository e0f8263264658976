#include "common/file_ops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "common/io_result.h"
#include "common/message.h"
#include "common/os.h"

OsName::OsName(std::string_view name) {
  error = 0;
  if (name.size() >= sizeof path) {
    error = -ENAMETOOLONG;
    path[0] = '\0';
  } else {
    std::memcpy(path, name.data(), name.size());
    path[name.size()] = '\0';
    if (std::memchr(path, '\0', name.size()) != nullptr) error = -ENOENT;
  }
  valid = error == 0;
}

int OpenNamed(std::string_view name, int flags, mode_t mode) {
  OsName os_name(name);
  if (!os_name.valid) return os_name.error;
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
  OsName folder(len == 0 ? std::string_view(".") : name.substr(0, len));
  if (!folder.valid) return IoCodeFromErrno(folder.error);
  Os& os = CurrentOs();
  int fd = os.Open(folder.path, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return IoCodeFromErrno(fd);
  uint16_t code = IoCodeFromErrno(os.Sync(fd, /*metadata=*/true));
  os.Close(fd);
  return code;
}

bool NameTaken(std::string_view name) {
  OsName os_name(name);
  FileInfo info;
  // A name that cannot be looked up counts as free: a rename that must not
  // replace finds out for itself.
  if (!os_name.valid || CurrentOs().LinkStat(os_name.path, &info) != 0) return false;
  return info.kind != FileKind::kMissing;
}

uint16_t TakeOwnerAndMode(int fd, const FileInfo& like) {
  constexpr uint32_t kKeepId = static_cast<uint32_t>(-1);
  Os& os = CurrentOs();
  if (os.Chown(fd, like.uid, like.gid) != 0) os.Chown(fd, kKeepId, like.gid);
  return IoCodeFromErrno(os.Chmod(fd, like.mode));
}

std::string TempNameFor(std::string_view name) {
  char digits[12];
  return std::string(name) + ".new-" + std::string(Long2Str(CurrentOs().ProcessId(), digits));
}

uint16_t PutInPlace(int fd, std::string_view temp, std::string_view name, bool* placed) {
  *placed = false;
  uint16_t code = IoCodeFromErrno(CurrentOs().Sync(fd, /*metadata=*/false));
  if (code != 0) return code;
  // Up to the rename a termination signal leaves the name as it was.
  if (TerminationSignal() != 0) return EINTR;
  RenameFile(temp, name, /*replace=*/true);
  code = IoResult();
  if (code != 0) return code;
  *placed = true;
  return SyncFolder(name);
}

void EraseFile(std::string_view name) {
  OsName os_name(name);
  int r = os_name.valid ? CurrentOs().Unlink(os_name.path) : os_name.error;
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}

void RenameFile(std::string_view from, std::string_view to, bool replace) {
  OsName old_name(from);
  OsName new_name(to);
  int r = !old_name.valid   ? old_name.error
          : !new_name.valid ? new_name.error
                            : CurrentOs().Rename(old_name.path, new_name.path, replace);
  if (r < 0) SetIoResult(IoCodeFromErrno(r));
}
