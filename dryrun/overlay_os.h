// A copy-on-write view of the files, for a dry run: reads of files that
// exist fall through to the disk; creating, writing, renaming, removing,
// locking and syncing happen in memory only, and later calls see them. The
// console is in memory too: standard input holds a given answer, and what
// goes to standard output is kept.
#ifndef DRYRUN_OVERLAY_OS_H_
#define DRYRUN_OVERLAY_OS_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"
#include "dryrun/digest.h"

/// A file's bytes in memory, kept in pieces of 1 MiB, so that a file that
/// grows is never copied and takes no more than it holds.
class Bytes {
 public:
  uint64_t size() const { return size_; }
  /// Cuts or grows to n bytes; new bytes are zero.
  void Resize(uint64_t n);
  /// Writes len bytes at `at`, growing as needed.
  void Write(uint64_t at, const char* p, size_t len);
  /// Reads up to len bytes at `at`; the bytes read.
  size_t Read(uint64_t at, char* p, size_t len) const;
  /// The bytes from `from` on, as one string (for logs, which are short).
  std::string From(uint64_t from) const;
  /// Calls f(piece) for the bytes in order.
  template <typename F>
  void ForEachPiece(F f) const {
    for (uint64_t at = 0; at < size_; at += kPiece) {
      f(std::string_view(pieces_[at / kPiece].get(), std::min<uint64_t>(kPiece, size_ - at)));
    }
  }

 private:
  static constexpr uint64_t kPiece = 1 << 20;
  std::vector<std::unique_ptr<char[]>> pieces_;
  uint64_t size_ = 0;
};

class OverlayOs : public OsWrapper {
 public:
  /// Over target (whose files are only ever read), with `input` as what
  /// standard input holds.
  OverlayOs(Os* target, std::string input);

  /// What went to standard output and standard error.
  const std::string& console() const { return console_; }
  /// The absolute, lexically clean form of a name: two names with the same
  /// key are the same file to the view.
  std::string Key(const char* path) const;

  /// A name whose file differs from the disk's after the run: the name as
  /// the run first wrote it, and what it holds (exists false: no file).
  struct Change {
    std::string name;
    bool exists = false;
    uint64_t size = 0;
    std::string sha256;
  };
  /// Every such name, in the order the run first used them.
  std::vector<Change> Changes();
  /// The bytes the run appended to the named file: all it holds past the
  /// shortest length it had (from its length on disk, or 0 for a new file).
  std::string Appended(const std::string& name);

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
  /// The answer is always there.
  int AwaitInput(int fd) override { return fd == 0 ? 0 : OsWrapper::AwaitInput(fd); }

 private:
  /// What a name holds in the view.
  struct Node {
    bool exists = true;
    bool in_memory = false;  ///< else the bytes are those of the disk file `disk`
    std::string disk;        ///< that file's path
    Bytes data;              ///< the bytes, once in memory
    uint64_t low_water = 0;  ///< the shortest length it had
    FileInfo info;           ///< kind, id, mode and owner (size: see Size)
  };
  using NodePtr = std::shared_ptr<Node>;
  /// An open descriptor of the view.
  struct Open_ {
    NodePtr node;     ///< null for a folder
    int real = -1;    ///< a read-only descriptor of the disk file, while the node is on disk
    uint64_t offset = 0;
    bool readable = false, writable = false, append = false;
  };

  /// The node the name holds now (its own, or the disk's), or null when
  /// it holds nothing; *error gets -errno for a name the disk refuses.
  NodePtr Look(const std::string& key, int* error);
  /// Makes a node's bytes its own, read from the disk once.
  int ToMemory(Open_& o);
  /// Whether the disk file `path` holds exactly these bytes.
  bool SameAsDisk(const std::string& path, const Bytes& bytes);
  /// Whether two disk files hold the same bytes.
  bool SameFiles(const std::string& a, const std::string& b);
  /// Adds a disk file's bytes to hash; false when it cannot be read.
  bool HashFile(const std::string& path, Sha256* hash, uint64_t* size);
  uint64_t Size(const Node& n) const;
  /// 0 when a file can be made or removed in the folder of key.
  int FolderWritable(const std::string& key) const;
  void Remember(const std::string& key, const char* spelled);
  /// The key a name stands for once symbolic links on disk in its last
  /// part are followed, as the kernel follows them (into the view's own
  /// files where a link leads there).
  std::string Followed(const std::string& key);
  Open_* Find(int fd);

  std::string cwd_;
  std::string input_;
  size_t input_used_ = 0;
  std::string console_;
  std::map<std::string, NodePtr> names_;         ///< names the run has changed
  std::map<std::string, std::string> spelled_;   ///< key: the name as first given
  std::vector<std::string> order_;               ///< keys in the order first given
  std::map<int, Open_> open_;
  int next_fd_ = 1 << 20;  ///< above any real descriptor
  uint64_t next_ino_ = 1;
};

#endif  // DRYRUN_OVERLAY_OS_H_
