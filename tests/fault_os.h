// An Os wrapper that makes chosen calls fail, for tests, the fault-injecting
// test builds of the programs and the fuzzers.
#ifndef TESTS_FAULT_OS_H_
#define TESTS_FAULT_OS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/os.h"

/// The operations of the Os layer, for rules that pick some of them.
enum class OsOp : uint8_t {
  kOpen, kRead, kPRead, kWrite, kPWrite, kFileStat, kTruncate, kSync, kLock, kChmod, kChown,
  kClose, kStat, kLinkStat, kReadLink, kUnlink, kRename, kExchange, kMakeTempFolder, kRemoveFolder, kRun,
};
constexpr int kOsOpCount = static_cast<int>(OsOp::kRun) + 1;

/// A set of operations, one bit each.
using OpSet = uint32_t;
constexpr OpSet Ops(OsOp op) { return OpSet{1} << static_cast<int>(op); }
constexpr OpSet kAllOps = (OpSet{1} << kOsOpCount) - 1;
constexpr OpSet kWriteOps = Ops(OsOp::kWrite) | Ops(OsOp::kPWrite);

/// One planned failure: the nth call (from 1) of one of `ops` on a file
/// whose name ends in `path` fails with `err`. A rename matches by either
/// of its names, or, when `to` is set, by `path` ending the old name and
/// `to` the new one. With `sticky` every later matching call fails too; with
/// `partial` a failing write first puts half its bytes, as a write that
/// runs out of room does, and a failing read first gets half of them. A
/// rule with `full` set instead makes a medium that holds `limit` bytes of
/// the file: writes past it put what fits and then fail with ENOSPC,
/// however the writes are cut up. With `signal` the nth call does not fail:
/// the process sends itself the signal `err` just before the call is made,
/// so that a test can interrupt a run at an exact point.
struct FaultRule {
  OpSet ops = 0;
  std::string path;  ///< the end of the file name ('*' in it: any bytes); empty matches everything, "*" every named file
  int nth = 1;
  int err = 5;
  bool sticky = false;
  bool partial = false;
  bool signal = false;
  bool full = false;
  uint64_t limit = 0;
  std::string to = std::string();  ///< part of a rename's new name
  int seen = 0;
};

class FaultOs : public OsWrapper {
 public:
  explicit FaultOs(Os* target = &PosixOs()) : OsWrapper(target) {}

  /// Rules as "op:path:nth:err[:flags]" or "full:path:limit" joined by ';'
  /// (op: open read pread write pwrite fstat truncate sync lock chmod chown
  /// close stat lstat readlink unlink rename exchange mkdtemp rmdir run
  /// (a program started, by its name), any, or writes; a rename's path may be "old>new"; flags: +
  /// sticky, p partial, s the signal err instead of a failure). Returns false
  /// on a malformed text.
  bool Parse(const std::string& text);
  void Add(const FaultRule& rule) { rules_.push_back(rule); }
  /// Calls made so far (all operations), and those on named files.
  long calls() const { return calls_; }
  long file_calls() const { return file_calls_; }
  long file_writes() const { return file_writes_; }
  /// Failures injected so far.
  int injected() const { return injected_; }
  /// From now on every call is noted, in order, as "op name" (a rename as
  /// "rename old>new", a sync with "+meta" where it asks for metadata; a
  /// write with ": " and the first 60 bytes it writes).
  void KeepTrace() { tracing_ = true; }
  const std::vector<std::string>& trace() const { return trace_; }

  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buf, size_t len) override;
  ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset) override;
  ssize_t Write(int fd, const void* buf, size_t len) override;
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override;
  int FileStat(int fd, FileInfo* info) override;
  int Truncate(int fd, uint64_t size) override;
  int Sync(int fd, bool metadata) override;
  int Lock(int fd, LockOp op) override;
  int Chmod(int fd, uint32_t mode) override;
  int Chown(int fd, uint32_t uid, uint32_t gid) override;
  int Close(int fd) override;
  int Stat(const char* path, FileInfo* info) override;
  int LinkStat(const char* path, FileInfo* info) override;
  ssize_t ReadLink(const char* path, char* buf, size_t len) override;
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to, bool replace) override;
  int Exchange(const char* a, const char* b) override;
  int MakeTempFolder(char* templ) override;
  int RemoveFolder(const char* path) override;
  int RunAndWait(const char* const* argv, int* status) override;

 private:
  /// What the layer knows of an open descriptor.
  struct Open_ {
    std::string path;
    bool append = false;
    uint64_t offset = 0;  ///< where read(2) and write(2) go
  };
  /// The rule that fails this call, or nullptr.
  FaultRule* Hit(OsOp op, const std::string& path, const std::string& other = std::string());
  /// How many of len bytes at offset fit on a "full" medium for the file.
  size_t Room(const std::string& path, uint64_t offset, size_t len) const;
  std::string PathOf(int fd) const;
  /// Where a write(2) on fd lands.
  uint64_t WriteOffset(int fd);
  /// A read or write of len bytes with the rule r in force: half of them
  /// when r moves half first (r then fails every later call), else -err.
  template <typename Call>
  ssize_t Fail(FaultRule* r, size_t len, Call call);

  std::vector<FaultRule> rules_;
  std::map<int, Open_> open_;
  long calls_ = 0;
  long file_calls_ = 0;
  long file_writes_ = 0;
  int injected_ = 0;
  bool tracing_ = false;
  std::vector<std::string> trace_;
};

#endif  // TESTS_FAULT_OS_H_
