// An Os that makes chosen calls fail, for tests and the fault-injecting
// test builds of the programs.
#ifndef TESTS_FAULT_OS_H_
#define TESTS_FAULT_OS_H_

#include <map>
#include <string>
#include <vector>

#include "common/os.h"

/// One planned failure: the nth call (from 1) of an operation whose file
/// name contains `path` fails with `err`. With `sticky` every later matching
/// call fails too; with `partial` a failing write first puts half its
/// bytes, as a write that runs out of room does, and a failing read first
/// gets half of them. The op "full" makes a
/// medium that holds `limit` bytes of the file: writes past it put what
/// fits and then fail with ENOSPC, however the writes are cut up.
struct FaultRule {
  std::string op;    ///< open read pread write pwrite size truncate close stat unlink rename;
                     ///< any, writes (write and pwrite), or full
  std::string path;  ///< part of the file name; empty matches everything, "*" every named file
  int nth = 1;
  int err = 5;
  bool sticky = false;
  bool partial = false;
  uint64_t limit = 0;
  int seen = 0;
};

class FaultOs : public Os {
 public:
  /// Rules as "op:path:nth:err[:flags]" or "full:path:limit" joined by ';'
  /// (flags: + sticky, p partial). Returns false on a malformed text.
  bool Parse(const std::string& text);
  void Add(const FaultRule& rule) { rules_.push_back(rule); }
  /// Calls made so far (all operations), and those on named files.
  long calls() const { return calls_; }
  long file_calls() const { return file_calls_; }
  long file_writes() const { return file_writes_; }
  /// Failures injected so far.
  int injected() const { return injected_; }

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

 private:
  /// The rule that fails this call, or nullptr.
  FaultRule* Hit(const char* op, const std::string& path);
  /// How many of len bytes at offset fit on a "full" medium for the file.
  size_t Room(const std::string& path, uint64_t offset, size_t len) const;
  std::string PathOf(int fd) const;

  std::vector<FaultRule> rules_;
  std::map<int, std::string> fd_paths_;
  long calls_ = 0;
  long file_calls_ = 0;
  long file_writes_ = 0;
  int injected_ = 0;
};

#endif  // TESTS_FAULT_OS_H_
