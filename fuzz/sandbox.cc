#include "fuzz/sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint64_t kMaxFileBytes = 1 << 20;

bool Outside(const char* path) { return path[0] == '\0' || std::strchr(path, '/') != nullptr; }

}  // namespace

int SandboxOs::Open(const char* path, int flags, mode_t mode) {
  return Outside(path) ? -EACCES : Os::Open(path, flags, mode);
}

ssize_t SandboxOs::Write(int fd, const void* buf, size_t len) {
  off_t at = lseek(fd, 0, SEEK_END);
  if (at >= 0 && static_cast<uint64_t>(at) + len > kMaxFileBytes && fd > 2) return -ENOSPC;
  return Os::Write(fd, buf, len);
}

ssize_t SandboxOs::PWrite(int fd, const void* buf, size_t len, uint64_t offset) {
  if (offset + len > kMaxFileBytes) return -ENOSPC;
  return Os::PWrite(fd, buf, len, offset);
}

int SandboxOs::Stat(const char* path, NameKind* kind, FileId* id) {
  if (Outside(path)) {
    *kind = NameKind::kMissing;
    return 0;
  }
  return Os::Stat(path, kind, id);
}

int SandboxOs::Unlink(const char* path) { return Outside(path) ? -EACCES : Os::Unlink(path); }

int SandboxOs::RenameNoReplace(const char* from, const char* to) {
  return Outside(from) || Outside(to) ? -EACCES : Os::RenameNoReplace(from, to);
}

namespace {

char g_sandbox[] = "/tmp/prompt-fuzz-XXXXXX";

void RemoveSandbox() {
  if (chdir(g_sandbox) == 0) EmptySandbox();
  if (chdir("/") == 0) rmdir(g_sandbox);
}

}  // namespace

void EnterSandbox() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  // Corpus paths given to the fuzzer must be absolute: it reads them after
  // this change of folder.
  if (!mkdtemp(g_sandbox) || chdir(g_sandbox) != 0) std::abort();
  std::atexit(RemoveSandbox);
  static SandboxOs os;
  SetOs(&os);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  close(null_fd);
}

void EmptySandbox() {
  DIR* d = opendir(".");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      if (unlink(e->d_name) != 0) rmdir(e->d_name);
    }
  }
  closedir(d);
}

void PutFile(const char* name, const void* data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
}

std::string GetFile(const char* name) {
  std::string all;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return all;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(fd);
  return all;
}
