// What the fuzzers share: a scratch folder that the runs may not leave, and
// a fresh program state for every input.
#ifndef FUZZ_SANDBOX_H_
#define FUZZ_SANDBOX_H_

#include <cstddef>
#include <string>

#include "common/os.h"

/// An Os that refuses every name outside the current folder (a name with
/// '/' in it) and keeps each file under a size limit, so that any input
/// touches only the scratch folder and stays quick.
class SandboxOs : public Os {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  ssize_t Write(int fd, const void* buf, size_t len) override;
  ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset) override;
  int Stat(const char* path, NameKind* kind, FileId* id) override;
  int Unlink(const char* path) override;
  int RenameNoReplace(const char* from, const char* to) override;
};

/// Makes a scratch folder the current one (once), installs the SandboxOs,
/// and sends standard input and output to /dev/null.
void EnterSandbox();
/// Removes every file of the scratch folder.
void EmptySandbox();
/// Writes a whole file in the scratch folder.
void PutFile(const char* name, const void* data, size_t size);
/// Reads a whole file of the scratch folder ("" when absent).
std::string GetFile(const char* name);

#endif  // FUZZ_SANDBOX_H_
