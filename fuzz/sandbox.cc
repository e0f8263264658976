/*
 * Fuzz inputs run against real files in one temporary folder, which is made the current one, so a
 * name with a slash counts as outside. SandboxOs checks names and sizes before it passes a call
 * on, and a FaultOs above it makes chosen calls fail. EnterSandbox must come before EmptySandbox,
 * PutFile and GetFile: these act on the current folder directly, and EmptySandbox would otherwise
 * delete files wherever the process was started.
 */
#include "fuzz/sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/fault_os.h"

namespace {

constexpr uint64_t kMaxFileBytes = 1 << 20;

bool Outside(const char* path) { return path[0] == '\0' || std::strchr(path, '/') != nullptr; }

}  // namespace

int SandboxOs::Open(const char* path, int flags, mode_t mode) {
  return Outside(path) ? -EACCES : OsWrapper::Open(path, flags, mode);
}

ssize_t SandboxOs::Write(int fd, const void* buf, size_t len) {
  // Writes at the position land at most at the end of the file.
  FileInfo info;
  // Descriptors 0 to 2, the standard streams, have no limit. A write that would bring a file to
  // exactly kMaxFileBytes still passes.
  if (fd > 2 && OsWrapper::FileStat(fd, &info) == 0 && info.size + len > kMaxFileBytes) {
    return -ENOSPC;
  }
  return OsWrapper::Write(fd, buf, len);
}

ssize_t SandboxOs::PWrite(int fd, const void* buf, size_t len, uint64_t offset) {
  if (offset + len > kMaxFileBytes) return -ENOSPC;
  return OsWrapper::PWrite(fd, buf, len, offset);
}

int SandboxOs::Stat(const char* path, FileInfo* info) {
  // Asking about an outside name succeeds with a default FileInfo, where opening or changing it
  // gives -EACCES.
  if (Outside(path)) {
    *info = FileInfo();
    return 0;
  }
  return OsWrapper::Stat(path, info);
}

int SandboxOs::LinkStat(const char* path, FileInfo* info) {
  if (Outside(path)) {
    *info = FileInfo();
    return 0;
  }
  return OsWrapper::LinkStat(path, info);
}

int SandboxOs::Unlink(const char* path) { return Outside(path) ? -EACCES : OsWrapper::Unlink(path); }

int SandboxOs::Rename(const char* from, const char* to, bool replace) {
  return Outside(from) || Outside(to) ? -EACCES : OsWrapper::Rename(from, to, replace);
}

int SandboxOs::Exchange(const char* a, const char* b) {
  return Outside(a) || Outside(b) ? -EACCES : OsWrapper::Exchange(a, b);
}

namespace {

char g_sandbox[] = "/tmp/prompt-fuzz-XXXXXX";

void RemoveSandbox() {
  // EmptySandbox deletes what the current folder holds, so it runs only once the scratch folder
  // has been entered again.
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
  // std::abort skips this handler, so a failed check leaves the folder and its files in place.
  std::atexit(RemoveSandbox);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  close(null_fd);
}

Os& SandboxFaults(const std::string& rules) {
  static SandboxOs sandbox;
  static FaultOs* faults = nullptr;
  // A fresh FaultOs for every run: its rules count calls from zero.
  delete faults;
  faults = new FaultOs(&sandbox);
  if (!faults->Parse(rules)) std::abort();
  return *faults;
}

std::string FaultFromBytes(uint8_t op, uint8_t nth) {
  static const char* const kOps[] = {"open",  "read",  "pread", "write", "pwrite", "fstat",
                                     "truncate", "sync", "lock", "close", "stat", "lstat",
                                     "unlink", "rename", "any"};
  constexpr unsigned kChoices = sizeof kOps / sizeof kOps[0];
  // With 15 operations, op 33 gives 33 % 30 = 3, below 15, and so picks "write"; nth 5 makes the
  // rule "write:*:6:5", and nth 133 the same with ":p".
  if (op % (2 * kChoices) >= kChoices) return "";  // half the inputs run without a fault
  std::string rule = std::string(kOps[op % kChoices]) + ":*:" + std::to_string(1 + nth % 64) + ":5";
  if (nth & 0x80) rule += ":p";  // the medium fails for good from there on
  return rule;
}

void EmptySandbox() {
  DIR* d = opendir(".");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      // unlink refuses a folder, which rmdir then removes if it is empty.
      if (unlink(e->d_name) != 0) rmdir(e->d_name);
    }
  }
  closedir(d);
}

void PutFile(const char* name, const void* data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  // A short write aborts too, so that no run starts from half an input.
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
