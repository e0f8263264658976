// What the fuzzers share: a scratch folder that the runs may not leave, and
// a fresh program state for every input.
#ifndef FUZZ_SANDBOX_H_
#define FUZZ_SANDBOX_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/os.h"

/// An Os wrapper that refuses every name outside the current folder (a
/// name with '/' in it) and keeps each file under a size limit, so that any
/// input touches only the scratch folder and stays quick. Syncs succeed
/// without reaching the disk: scratch files need not survive a power loss.
class SandboxOs : public OsWrapper {
 public:
  explicit SandboxOs(Os* target = &PosixOs()) : OsWrapper(target) {}
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* buf, size_t len) override;
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override;
  int Stat(const char* path, FileInfo* info) override;
  int LinkStat(const char* path, FileInfo* info) override;
  int Sync(int, bool) override { return 0; }
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to, bool replace) override;
  int Exchange(const char* a, const char* b) override;
  // No run in the sandbox makes a folder elsewhere or starts a program.
  int MakeTempFolder(char*) override { return -EPERM; }
  int RemoveFolder(const char*) override { return -EPERM; }
  int RunAndWait(const char* const*, int*) override { return -EPERM; }
};

/// Makes a scratch folder the current one (once) and sends standard input
/// and output to /dev/null.
void EnterSandbox();
/// A fresh FaultOs over the sandbox that fails as the text says
/// (FaultOs::Parse; empty: no failures), for the next run to be made over;
/// it lasts until the next call.
Os& SandboxFaults(const std::string& rules);
/// A fault rule chosen by two bytes of an input: one operation on a named
/// file failing at one of its first 64 calls, or none for half the values.
std::string FaultFromBytes(uint8_t op, uint8_t nth);
/// Removes every file of the scratch folder.
void EmptySandbox();
/// Writes a whole file in the scratch folder.
void PutFile(const char* name, const void* data, size_t size);
/// Reads a whole file of the scratch folder ("" when absent).
std::string GetFile(const char* name);

#endif  // FUZZ_SANDBOX_H_
