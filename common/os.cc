#include "common/os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

volatile std::sig_atomic_t g_signal = 0;
bool g_finishing = false;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Retries a call interrupted by a signal, unless the signal asks the
// program to end and it is not finishing, and turns -1 into -errno.
template <typename F>
auto Call(F f) -> decltype(f()) {
  for (;;) {
    auto r = f();
    if (r >= 0) return r;
    if (errno != EINTR || SignalEndsCalls()) return -errno;
  }
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
              : S_ISDIR(st.st_mode) ? FileKind::kDirectory
              : S_ISLNK(st.st_mode) ? FileKind::kSymlink
                                    : FileKind::kOther;
  info.size = static_cast<uint64_t>(st.st_size);
  info.id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  return info;
}

// stat(2) or lstat(2) of a name into *info; a name that does not exist
// gives kMissing, not an error.
int NameInfo(int (*stat_fn)(const char*, struct stat*), const char* path, FileInfo* info) {
  struct stat st;
  if (stat_fn(path, &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -errno;
    *info = FileInfo();
    return 0;
  }
  *info = InfoOf(st);
  return 0;
}

// The calls themselves.
class Posix final : public Os {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return Call([&] { return ::open(path, flags | O_CLOEXEC, mode); });
  }
  ssize_t Read(int fd, void* buf, size_t len) override {
    return Call([&] { return ::read(fd, buf, len); });
  }
  ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset) override {
    return Call([&] { return ::pread(fd, buf, len, static_cast<off_t>(offset)); });
  }
  ssize_t Write(int fd, const void* buf, size_t len) override {
    return Call([&] { return ::write(fd, buf, len); });
  }
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override {
    return Call([&] { return ::pwrite(fd, buf, len, static_cast<off_t>(offset)); });
  }
  int FileStat(int fd, FileInfo* info) override {
    struct stat st;
    int r = Call([&] { return ::fstat(fd, &st); });
    if (r == 0) *info = InfoOf(st);
    return r;
  }
  int Truncate(int fd, uint64_t size) override {
    return Call([&] { return ::ftruncate(fd, static_cast<off_t>(size)); });
  }
  int Sync(int fd, bool metadata) override {
    return Call([&] { return metadata ? ::fsync(fd) : ::fdatasync(fd); });
  }
  int Lock(int fd, LockOp op) override {
    struct flock fl = {};
    fl.l_type = op == LockOp::kUnlock ? F_UNLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;  // the whole file: from 0, length 0
    int cmd = op == LockOp::kWait ? F_OFD_SETLKW : op == LockOp::kTest ? F_OFD_GETLK : F_OFD_SETLK;
    int r = Call([&] { return ::fcntl(fd, cmd, &fl); });
    // A lock held elsewhere: EAGAIN or EACCES from F_OFD_SETLK, a lock
    // described back from F_OFD_GETLK.
    if (r == -EAGAIN || r == -EACCES) return -EWOULDBLOCK;
    if (r == 0 && op == LockOp::kTest && fl.l_type != F_UNLCK) return -EWOULDBLOCK;
    return r < 0 ? r : 0;
  }
  int Chmod(int fd, uint32_t mode) override {
    return Call([&] { return ::fchmod(fd, static_cast<mode_t>(mode)); });
  }
  int Chown(int fd, uint32_t uid, uint32_t gid) override {
    return Call([&] { return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)); });
  }
  int Close(int fd) override {
    // close(2) must not be made again on EINTR: the descriptor is gone.
    return ::close(fd) == 0 ? 0 : -errno;
  }
  int Stat(const char* path, FileInfo* info) override { return NameInfo(::stat, path, info); }
  int LinkStat(const char* path, FileInfo* info) override { return NameInfo(::lstat, path, info); }
  ssize_t ReadLink(const char* path, char* buf, size_t len) override {
    ssize_t n = ::readlink(path, buf, len);
    return n < 0 ? -errno : n;
  }
  int Unlink(const char* path) override {
    return Call([&] { return ::unlink(path); });
  }
  int Rename(const char* from, const char* to, bool replace) override {
    if (replace) return Call([&] { return ::rename(from, to); });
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
  int Exchange(const char* a, const char* b) override {
    long r = ::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
    return r == 0 ? 0 : -errno;
  }
  int ProcessId() override { return static_cast<int>(::getpid()); }
  int CurrentFolder(char* buf, size_t len) override { return ::getcwd(buf, len) ? 0 : -errno; }
  int AwaitInput(int fd) override {
    // The signals are blocked from the look at the flag into ppoll, which
    // lets them in again while it waits: one that comes in between is
    // taken by ppoll, never lost before a wait for a line that may never
    // come. Elsewhere they stay unblocked.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (int sig : kTerminationSignals) sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, &before);
    int r = 0;
    if (g_signal != 0) {
      r = -EINTR;
    } else {
      struct pollfd p = {fd, POLLIN, 0};
      while (::ppoll(&p, 1, nullptr, &before) < 0) {
        if (errno != EINTR || g_signal != 0) {
          r = -errno;
          break;
        }
      }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return r;
  }
  bool IsTerminal(int fd) override { return ::isatty(fd) == 1; }
  void AdviseHugePages(void* start, size_t len) override {
    uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
    uintptr_t to = (reinterpret_cast<uintptr_t>(start) + len) / page * page;
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  int Access(const char* path, int how) override {
    return ::faccessat(AT_FDCWD, path, how, AT_EACCESS) == 0 ? 0 : -errno;
  }
  void Identity(uint32_t* uid, uint32_t* gid, uint32_t* umask) override {
    *uid = static_cast<uint32_t>(::geteuid());
    *gid = static_cast<uint32_t>(::getegid());
    // The mask is only had by setting it: it is set back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    *umask = static_cast<uint32_t>(mask);
  }
  int MakeTempFolder(char* templ) override { return ::mkdtemp(templ) != nullptr ? 0 : -errno; }
  int RemoveFolder(const char* path) override { return Call([&] { return ::rmdir(path); }); }
  const char* Variable(const char* name) override { return ::getenv(name); }
  int RunAndWait(const char* const* argv, int* status) override {
    struct sigaction ignore = {}, old_int = {}, old_quit = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    // The program gets the signals as a shell would give them: none
    // ignored, caught or blocked.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    int err = ::posix_spawnp(&pid, argv[0], nullptr, &attr, const_cast<char* const*>(argv), environ);
    ::posix_spawnattr_destroy(&attr);
    int r = -err;
    if (err == 0) {
      // The wait goes on whatever signal comes: the program has the
      // terminal until it ends.
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
          r = -errno;
          break;
        }
      }
      if (r == 0) *status = WIFEXITED(st) ? WEXITSTATUS(st) : kExitSignalBase + WTERMSIG(st);
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return r;
  }
};

Posix g_posix;

// The first signal is the one that ends the run; a later one changes nothing.
extern "C" void NoteSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

Os& PosixOs() { return g_posix; }

namespace {

// The null device on each standard descriptor that is closed.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd != fd) {
      if (null_fd >= 0) ::close(null_fd);
      return false;
    }
  }
  return true;
}

}  // namespace

bool StartProgram() {
  if (!OpenStandardDescriptors()) return false;
  std::signal(SIGPIPE, SIG_IGN);
  CatchTerminationSignals();
  return true;
}

void CatchTerminationSignals() {
  struct sigaction sa = {};
  sa.sa_handler = NoteSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read or open returns
  for (int sig : kTerminationSignals) ::sigaction(sig, &sa, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

int TerminationSignal() { return g_signal; }

int SignalStatus() { return kExitSignalBase + TerminationSignal(); }

bool EndedBySignal(int status) { return TerminationSignal() != 0 && status == SignalStatus(); }

bool SignalEndsCalls() { return g_signal != 0 && !g_finishing; }

const char* SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

namespace {

void MaskTerminationSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) sigaddset(&set, sig);
  ::sigprocmask(how, &set, nullptr);
}

}  // namespace

void HoldTerminationSignals() { MaskTerminationSignals(SIG_BLOCK); }

void LetTerminationSignalsIn() { MaskTerminationSignals(SIG_UNBLOCK); }

void FinishAfterSignals() { g_finishing = true; }

void GiveWayToSignals() { g_finishing = false; }
