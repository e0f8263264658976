// The one layer that makes operating-system calls. Everything else in the
// tools reaches files only through the Os in force, so a wrapper around it
// can make any single call fail, keep a run inside a folder, or keep every
// change in memory.
#ifndef COMMON_OS_H_
#define COMMON_OS_H_

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

/// The operations of the layer, for wrappers that pick some of them.
enum class OsOp : uint8_t {
  kOpen, kRead, kPRead, kWrite, kPWrite, kSize, kTruncate, kClose, kStat, kUnlink, kRename,
};
constexpr int kOsOpCount = static_cast<int>(OsOp::kRename) + 1;

/// Kinds of name found by Os::Stat.
enum class NameKind { kMissing, kFile, kDirectory };

/// Which file a name or descriptor stands for (device and inode), to tell
/// when two names are the same file.
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool Known() const { return dev != 0 || ino != 0; }
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

/// The calls in use. Every call returns a negative errno on failure;
/// nothing reads the global errno outside this layer.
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
  /// The file's size in bytes, and which file it is when id is not null,
  /// through fstat(2); 0 or -errno.
  virtual int FileSize(int fd, uint64_t* size, FileId* id) = 0;
  /// ftruncate(2); 0 or -errno.
  virtual int Truncate(int fd, uint64_t size) = 0;
  /// close(2); 0 or -errno. The descriptor is gone either way.
  virtual int Close(int fd) = 0;
  /// What the name is, and which file when id is not null (stat(2),
  /// following links); 0 or -errno. A name that does not exist gives 0 with
  /// kMissing.
  virtual int Stat(const char* path, NameKind* kind, FileId* id) = 0;
  /// unlink(2); 0 or -errno.
  virtual int Unlink(const char* path) = 0;
  /// Renames, failing with -EEXIST when the new name is taken: never
  /// replaces a file. 0 or -errno.
  virtual int RenameNoReplace(const char* from, const char* to) = 0;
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
  int FileSize(int fd, uint64_t* size, FileId* id) override { return target_->FileSize(fd, size, id); }
  int Truncate(int fd, uint64_t size) override { return target_->Truncate(fd, size); }
  int Close(int fd) override { return target_->Close(fd); }
  int Stat(const char* path, NameKind* kind, FileId* id) override { return target_->Stat(path, kind, id); }
  int Unlink(const char* path) override { return target_->Unlink(path); }
  int RenameNoReplace(const char* from, const char* to) override {
    return target_->RenameNoReplace(from, to);
  }

 private:
  Os* target_;
};

/// The operating system itself.
Os& PosixOs();
/// The layer in force: PosixOs() unless another was installed.
Os& CurrentOs();
/// Installs a layer (nullptr restores PosixOs()). Not owned.
void SetOs(Os* os);

#endif  // COMMON_OS_H_
