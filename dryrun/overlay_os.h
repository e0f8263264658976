// A copy-on-write view of the files, for a dry run: reads of files that
// exist fall through to the disk; creating, writing, renaming, removing,
// locking and syncing happen in the view only, and later calls see them.
// Names resolve as the kernel resolves them (name_walk), asking the disk
// (lstat, readlink, faccessat) wherever a question that changes nothing
// answers it; the rules that only a change would ask the kernel about are
// the view's own (permissions). What each name holds is kept by key
// (view_files), a changed file as what differs from the disk (pieces).
// The view opens no file that the run would not open, opens a disk file
// only to read it, and never opens a pipe or a device, which it judges from
// lstat.
// The console is in the view too: standard input holds a given answer, and
// what goes to standard output is kept.
#ifndef DRYRUN_OVERLAY_OS_H_
#define DRYRUN_OVERLAY_OS_H_

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/os.h"
#include "dryrun/name_walk.h"
#include "dryrun/permissions.h"
#include "dryrun/view_files.h"

class OverlayOs : public OsWrapper {
 public:
  /// Over target (whose files are only ever read), with `input` as what
  /// standard input holds.
  OverlayOs(Os* target, std::string input);
  OverlayOs(const OverlayOs&) = delete;
  OverlayOs& operator=(const OverlayOs&) = delete;

  /// What went to standard output and standard error.
  const std::string& console() const { return console_; }
  /// The file a name stands for, as the kernel resolves it now: the
  /// absolute name with the folders' links and "..", and a link in the last
  /// part, followed through the disk. Two names with the same key are the
  /// same file to the view. A name that cannot be resolved gives its own
  /// absolute, lexically clean form.
  std::string Key(const char* path);

  /// A name whose file differs from the disk's after the run.
  using Change = ViewChange;
  /// Every such regular file, in the order the run first used them.
  std::vector<Change> Changes() { return files_.Changes(); }
  /// The bytes the run appended to the named file: all it holds past the
  /// shortest length it had (from its length on disk, or 0 for a new file);
  /// for a pipe or device, all that was written to it.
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
  /// No upgrade run exchanges names; a dry run never lets one reach the disk.
  int Exchange(const char*, const char*) override { return -EPERM; }
  // The view makes no folder and starts no program.
  int MakeTempFolder(char*) override { return -EPERM; }
  int RemoveFolder(const char*) override { return -EPERM; }
  int RunAndWait(const char* const*, int*) override { return -EPERM; }
  int CurrentFolder(char* buf, size_t len) override;
  int Access(const char* path, int how) override;
  /// The answer is always there.
  int AwaitInput(int fd) override { return fd == 0 ? 0 : OsWrapper::AwaitInput(fd); }
  /// The console is kept as the run writes it, and a device is never
  /// opened: no descriptor of the view is a terminal.
  bool IsTerminal(int) override { return false; }

 private:
  using Node = ViewNode;
  using NodePtr = ViewNodePtr;
  /// An open descriptor of the view.
  struct Open_ {
    NodePtr node;
    uint64_t offset = 0;
    bool readable = false, writable = false, append = false;
  };
  /// The bytes the run read last, which a write that follows may copy.
  struct LastRead {
    std::weak_ptr<Node> node;
    uint64_t at = 0, length = 0;
  };

  /// Resolves path as the kernel would (following a link in its last part
  /// where follow says), into *key; 0 or -errno.
  int Resolve(const char* path, bool follow, std::string* key) const {
    return WalkName(walk_, path, follow, key);
  }
  /// What a name stands for in the view, its last link followed or not:
  /// Stat and LinkStat.
  int NameInfo(const char* path, bool follow, FileInfo* info);
  /// 0 when the process may use the node's file as `how` says, or -errno.
  int Allowed(const Node& n, int how);
  /// What the folder of key is (its permission bits, owner and device).
  int FolderOf(const std::string& key, FileInfo* folder);
  /// 0 when a name can be made or removed in the folder of key.
  int FolderWritable(const std::string& key, FileInfo* folder);
  /// Resolves a name the run gives, notes it, and looks up what it holds:
  /// 0 with *key and *node (null when it holds nothing), or -errno.
  int Named(const char* path, bool follow, std::string* key, NodePtr* node);
  Open_* Find(int fd);
  /// fs.protected_regular, read from /proc/sys when first needed (0 when it
  /// cannot be read).
  int ProtectedRegular();

  std::string cwd_;
  std::string input_;
  size_t input_used_ = 0;
  std::string console_;
  Caller caller_;
  int protected_regular_ = -1;  ///< read when first needed
  NameWalk walk_;
  ViewFiles files_;
  std::map<int, Open_> open_;
  LastRead last_read_;
  int next_fd_ = 1 << 20;  ///< above any real descriptor
  uint64_t next_ino_ = 1;
};

#endif  // DRYRUN_OVERLAY_OS_H_
