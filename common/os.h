// The one layer that makes operating-system calls. Everything else in the
// tools reaches files only through an Os handed to it (each program's main
// chooses one), so a wrapper around it can make any single call fail, keep
// a run inside a folder, or keep every change in memory.
#ifndef COMMON_OS_H_
#define COMMON_OS_H_

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

/// What a name stands for. Only LinkStat sees a symbolic link itself.
enum class FileKind : uint8_t { kMissing, kRegular, kDirectory, kSymlink, kOther };

/// What a call on a file's lock does. The lock is an open file description
/// lock on the whole file (fcntl F_OFD_SETLK): held by one open file, not
/// by a process, and released when that file is closed.
enum class LockOp : uint8_t {
  kTry,     ///< take it without waiting: -EWOULDBLOCK while another open file holds it
  kWait,    ///< take it, waiting while another open file holds it
  kUnlock,  ///< release it
  kTest,    ///< only ask: 0 when free, -EWOULDBLOCK while another open file holds it
};

/// Which file a name or descriptor stands for (device and inode), to tell
/// when two names are the same file.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

/// What stat(2) tells of a file.
struct FileInfo {
  FileKind kind = FileKind::kMissing;
  uint64_t size = 0;
  FileId id;
  uint32_t mode = 0;  ///< the permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t links = 0;  ///< names the file has (hard links)
  int64_t mtime = 0;   ///< when it was last written, in seconds since 1970
};

/// The calls in use. Every call returns a negative errno on failure;
/// nothing reads the global errno outside this layer. A call interrupted
/// by a signal is made again, unless a termination signal has come (and
/// the run has not turned to finishing: see FinishAfterSignals).
class Os {
 public:
  virtual ~Os() = default;

  /// open(2); the new descriptor, or -errno.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  /// read(2) at the current offset; bytes read, or -errno.
  virtual ssize_t Read(int fd, void* buf, size_t len) = 0;
  /// pread(2); bytes read, or -errno.
  virtual ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset) = 0;
  /// write(2) at the current offset; bytes written, or -errno.
  virtual ssize_t Write(int fd, const void* buf, size_t len) = 0;
  /// pwrite(2); bytes written, or -errno.
  virtual ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) = 0;
  /// fstat(2); 0 or -errno.
  virtual int FileStat(int fd, FileInfo* info) = 0;
  /// ftruncate(2); 0 or -errno.
  virtual int Truncate(int fd, uint64_t size) = 0;
  /// fdatasync(2), or fsync(2) with metadata (for a folder); 0 or -errno.
  virtual int Sync(int fd, bool metadata) = 0;
  /// The file's lock, as op says: 0, -EWOULDBLOCK (kTry, kTest), or -errno.
  virtual int Lock(int fd, LockOp op) = 0;
  /// fchmod(2) of the permission bits; 0 or -errno.
  virtual int Chmod(int fd, uint32_t mode) = 0;
  /// fchown(2); an id of -1 is left as it is. 0 or -errno.
  virtual int Chown(int fd, uint32_t uid, uint32_t gid) = 0;
  /// close(2); 0 or -errno. The descriptor is gone either way.
  virtual int Close(int fd) = 0;
  /// stat(2) of a name, following links; 0 or -errno. A name that does
  /// not exist gives 0 with kMissing.
  virtual int Stat(const char* path, FileInfo* info) = 0;
  /// lstat(2): the name itself, a symbolic link not followed; 0 or -errno,
  /// and kMissing as Stat gives it.
  virtual int LinkStat(const char* path, FileInfo* info) = 0;
  /// readlink(2): the target of a symbolic link, not NUL-terminated; its
  /// length, or -errno.
  virtual ssize_t ReadLink(const char* path, char* buf, size_t len) = 0;
  /// unlink(2); 0 or -errno.
  virtual int Unlink(const char* path) = 0;
  /// Renames. With replace a file under the new name is replaced in the
  /// same step (rename(2)); without, the call fails with -EEXIST when the
  /// new name is taken. 0 or -errno.
  virtual int Rename(const char* from, const char* to, bool replace) = 0;
  /// Gives two names each other's file in one step (renameat2(2) with
  /// RENAME_EXCHANGE): both must exist. 0 or -errno; -EINVAL (or -ENOSYS)
  /// where the file system cannot.
  virtual int Exchange(const char* a, const char* b) = 0;
  /// The process's id.
  virtual int ProcessId() = 0;
  /// getcwd(2) into buf; 0 or -errno.
  virtual int CurrentFolder(char* buf, size_t len) = 0;
  /// Waits until fd has input to read: 0, or -EINTR as soon as a
  /// termination signal has come, also one that came just before the call
  /// (ppoll(2) with those signals blocked only up to the wait).
  virtual int AwaitInput(int fd) = 0;
  /// Whether the descriptor is a terminal (isatty(3)).
  virtual bool IsTerminal(int fd) = 0;
  /// faccessat(2) with AT_EACCESS: 0 when the process, as its effective
  /// user and groups, may use the named file as `how` says (R_OK, W_OK,
  /// X_OK, F_OK), or -errno.
  virtual int Access(const char* path, int how) = 0;
  /// The effective user and group ids, and the file mode creation mask.
  virtual void Identity(uint32_t* uid, uint32_t* gid, uint32_t* umask) = 0;
  /// mkdtemp(3): a new folder of mode 0700 whose name is templ with its
  /// last six bytes ("XXXXXX") made unique, in place; 0 or -errno.
  virtual int MakeTempFolder(char* templ) = 0;
  /// rmdir(2); 0 or -errno.
  virtual int RemoveFolder(const char* path) = 0;
  /// The value of an environment variable, or nullptr where it is not set.
  virtual const char* Variable(const char* name) = 0;
  /// Runs the program argv[0] (looked up on PATH) with the arguments argv
  /// (ended by nullptr) and the process's descriptors and environment, and
  /// waits for its end, as system(3) does: SIGINT and SIGQUIT are ignored
  /// meanwhile (the program has the keyboard) and given back after; the
  /// program starts with every signal at its default and none blocked.
  /// *status gets its exit status, or 128 + N when signal N ended it; 0,
  /// or -errno when it could not be started (127 is the status of a
  /// program that could not be found or run).
  virtual int RunAndWait(const char* const* argv, int* status) = 0;
  /// A hint that the whole pages within [start, start + len) of the
  /// process's memory are best backed by huge pages (madvise(2)
  /// MADV_HUGEPAGE): a large buffer then takes a fault per 2 MiB it fills,
  /// not one per 4 KiB page. Nothing to report: where the system does not
  /// take it, the memory works as before.
  virtual void AdviseHugePages(void* start, size_t len) = 0;
};

/// Hands every call to another Os; a wrapper overrides what it changes.
class OsWrapper : public Os {
 public:
  explicit OsWrapper(Os* target) : target_(target) {}
  Os* target() const { return target_; }

  int Open(const char* path, int flags, mode_t mode) override { return target_->Open(path, flags, mode); }
  ssize_t Read(int fd, void* buf, size_t len) override { return target_->Read(fd, buf, len); }
  ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset) override {
    return target_->PRead(fd, buf, len, offset);
  }
  ssize_t Write(int fd, const void* buf, size_t len) override { return target_->Write(fd, buf, len); }
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override {
    return target_->PWrite(fd, buf, len, offset);
  }
  int FileStat(int fd, FileInfo* info) override { return target_->FileStat(fd, info); }
  int Truncate(int fd, uint64_t size) override { return target_->Truncate(fd, size); }
  int Sync(int fd, bool metadata) override { return target_->Sync(fd, metadata); }
  int Lock(int fd, LockOp op) override { return target_->Lock(fd, op); }
  int Chmod(int fd, uint32_t mode) override { return target_->Chmod(fd, mode); }
  int Chown(int fd, uint32_t uid, uint32_t gid) override { return target_->Chown(fd, uid, gid); }
  int Close(int fd) override { return target_->Close(fd); }
  int Stat(const char* path, FileInfo* info) override { return target_->Stat(path, info); }
  int LinkStat(const char* path, FileInfo* info) override { return target_->LinkStat(path, info); }
  ssize_t ReadLink(const char* path, char* buf, size_t len) override { return target_->ReadLink(path, buf, len); }
  int Unlink(const char* path) override { return target_->Unlink(path); }
  int Rename(const char* from, const char* to, bool replace) override {
    return target_->Rename(from, to, replace);
  }
  int Exchange(const char* a, const char* b) override { return target_->Exchange(a, b); }
  int ProcessId() override { return target_->ProcessId(); }
  int CurrentFolder(char* buf, size_t len) override { return target_->CurrentFolder(buf, len); }
  int AwaitInput(int fd) override { return target_->AwaitInput(fd); }
  bool IsTerminal(int fd) override { return target_->IsTerminal(fd); }
  int Access(const char* path, int how) override { return target_->Access(path, how); }
  void Identity(uint32_t* uid, uint32_t* gid, uint32_t* umask) override { target_->Identity(uid, gid, umask); }
  int MakeTempFolder(char* templ) override { return target_->MakeTempFolder(templ); }
  int RemoveFolder(const char* path) override { return target_->RemoveFolder(path); }
  const char* Variable(const char* name) override { return target_->Variable(name); }
  int RunAndWait(const char* const* argv, int* status) override { return target_->RunAndWait(argv, status); }
  void AdviseHugePages(void* start, size_t len) override { target_->AdviseHugePages(start, len); }

 private:
  Os* target_;
};

/// The operating system itself.
Os& PosixOs();

/// The start of each program, before it opens anything: each of the
/// descriptors 0, 1 and 2 that is closed gets the null device, so that no
/// file the program opens takes its place and receives console text;
/// SIGPIPE is ignored, so that a reader that goes away makes a write fail,
/// which the program tells and finishes after, instead of ending it
/// halfway; and the termination signals are caught
/// (CatchTerminationSignals). False, with nothing else done, when a
/// standard descriptor cannot be opened.
bool StartProgram();
/// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT are noted instead of
/// ending the process, and a call they interrupt returns -EINTR. SIGXFSZ is
/// ignored: a write past the file size limit fails with EFBIG instead.
void CatchTerminationSignals();
/// The termination signal that came, or 0.
int TerminationSignal();
/// A program that termination signal N ends exits with 128 + N, as a shell
/// reports a process that N killed: all three programs do.
constexpr int kExitSignalBase = 128;
/// That exit status for the signal that came.
int SignalStatus();
/// Whether status is that of a run a termination signal ended.
bool EndedBySignal(int status);
/// Whether a termination signal has come and the run has not turned to
/// finishing: a call that a signal interrupts then returns -EINTR.
bool SignalEndsCalls();
/// Its name, as "SIGINT".
const char* SignalName(int sig);
/// Holds the termination signals back (sigprocmask): one that comes from
/// now on waits, so that a step that must not be split runs to its end.
void HoldTerminationSignals();
/// Lets held termination signals in again: one that came meanwhile is
/// noted now (or, where they are not caught, ends the process).
void LetTerminationSignalsIn();
/// From now on a call that a signal interrupts is made again, whatever
/// came: what is left to do (a restore, the end of a run) must not stop
/// halfway because of a second signal.
void FinishAfterSignals();
/// From now on a call that a termination signal interrupts returns -EINTR
/// again, as before FinishAfterSignals: for a run made inside a program
/// (prompts check makes talmere's), whose end is not the program's.
void GiveWayToSignals();

#endif  // COMMON_OS_H_
