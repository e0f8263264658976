// The one layer that makes operating-system file calls. Everything else in
// the tools reaches files only through Os, so tests can replace it and make
// any single call fail.
#ifndef COMMON_OS_H_
#define COMMON_OS_H_

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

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

/// Thin wrapper over the POSIX calls in use. Every call returns a negative
/// errno on failure; nothing reads the global errno outside this layer.
class Os {
 public:
  virtual ~Os() = default;

  /// open(2); the new descriptor, or -errno.
  virtual int Open(const char* path, int flags, mode_t mode);
  /// read(2) at the current offset; bytes read, or -errno.
  virtual ssize_t Read(int fd, void* buf, size_t len);
  /// pread(2); bytes read, or -errno.
  virtual ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset);
  /// write(2) at the current offset; bytes written, or -errno.
  virtual ssize_t Write(int fd, const void* buf, size_t len);
  /// pwrite(2); bytes written, or -errno.
  virtual ssize_t PWrite(int fd, const void* buf, size_t len, uint64_t offset);
  /// The file's size in bytes, and which file it is when id is not null,
  /// through fstat(2); 0 or -errno.
  virtual int FileSize(int fd, uint64_t* size, FileId* id);
  /// ftruncate(2); 0 or -errno.
  virtual int Truncate(int fd, uint64_t size);
  /// close(2); 0 or -errno. The descriptor is gone either way.
  virtual int Close(int fd);
  /// What the name is, and which file when id is not null (stat(2),
  /// following links); 0 or -errno. A name that does not exist gives 0 with
  /// kMissing.
  virtual int Stat(const char* path, NameKind* kind, FileId* id);
  /// unlink(2); 0 or -errno.
  virtual int Unlink(const char* path);
  /// Renames, failing with -EEXIST when the new name is taken: never
  /// replaces a file. 0 or -errno.
  virtual int RenameNoReplace(const char* from, const char* to);
};

/// The layer in force; a plain Os unless a test installed another.
Os& CurrentOs();
/// Installs a replacement (nullptr restores the plain one). Not owned.
void SetOs(Os* os);

#endif  // COMMON_OS_H_
