#include "common/os.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Retries a call interrupted by a signal and turns -1 into -errno.
template <typename F>
auto Call(F f) -> decltype(f()) {
  for (;;) {
    auto r = f();
    if (r >= 0) return r;
    if (errno != EINTR) return -errno;
  }
}

// The calls themselves.
class Posix final : public Os {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buf, size_t len) override;
  ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset) override;
  ssize_t Write(int fd, const void* buf, size_t len) override;
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override;
  int FileSize(int fd, uint64_t* size, FileId* id) override;
  int Truncate(int fd, uint64_t size) override;
  int Close(int fd) override;
  int Stat(const char* path, NameKind* kind, FileId* id) override;
  int Unlink(const char* path) override;
  int RenameNoReplace(const char* from, const char* to) override;
};

int Posix::Open(const char* path, int flags, mode_t mode) {
  return Call([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

ssize_t Posix::Read(int fd, void* buf, size_t len) {
  return Call([&] { return ::read(fd, buf, len); });
}

ssize_t Posix::PRead(int fd, void* buf, size_t len, uint64_t offset) {
  return Call([&] { return ::pread(fd, buf, len, static_cast<off_t>(offset)); });
}

ssize_t Posix::Write(int fd, const void* buf, size_t len) {
  return Call([&] { return ::write(fd, buf, len); });
}

ssize_t Posix::PWrite(int fd, const void* buf, size_t len, uint64_t offset) {
  return Call([&] { return ::pwrite(fd, buf, len, static_cast<off_t>(offset)); });
}

int Posix::FileSize(int fd, uint64_t* size, FileId* id) {
  struct stat st;
  int r = Call([&] { return ::fstat(fd, &st); });
  if (r < 0) return r;
  *size = static_cast<uint64_t>(st.st_size);
  if (id) *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int Posix::Truncate(int fd, uint64_t size) {
  return Call([&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
}

int Posix::Close(int fd) {
  // close(2) must not be retried on EINTR: the descriptor is already gone.
  return ::close(fd) == 0 ? 0 : -errno;
}

int Posix::Stat(const char* path, NameKind* kind, FileId* id) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *kind = NameKind::kMissing;
      return 0;
    }
    return -errno;
  }
  *kind = S_ISDIR(st.st_mode) ? NameKind::kDirectory : NameKind::kFile;
  if (id) *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int Posix::Unlink(const char* path) {
  return Call([&] { return ::unlink(path); });
}

int Posix::RenameNoReplace(const char* from, const char* to) {
  long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -errno;
  // The file system cannot rename without replacing: link the new name
  // (which fails when it is taken), then drop the old one.
  if (::link(from, to) != 0) return -errno;
  if (::unlink(from) != 0) {
    int err = errno;
    ::unlink(to);
    return -err;
  }
  return 0;
}

Posix g_posix;
Os* g_os = &g_posix;

}  // namespace

Os& PosixOs() { return g_posix; }

Os& CurrentOs() { return *g_os; }

void SetOs(Os* os) { g_os = os ? os : &g_posix; }
