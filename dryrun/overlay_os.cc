/*
 * Answers file calls from nodes held in memory, so the disk is read but not changed. A call on a
 * path first turns it into a key with WalkName, then asks files_ for what that key holds; Open
 * stores the node it finds or makes in open_ under a new number, where the descriptor calls look
 * it up. Names and descriptors share nodes by shared pointer, so a write through a descriptor
 * shows in a later Stat, and a removed file lives on while it is open. Checks come before the
 * change itself, so a refused call alters no file of the view.
 */
#include "dryrun/overlay_os.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The device number of files that exist in the view only.
constexpr uint64_t kViewDevice = UINT64_MAX;

bool Console(int fd) { return fd >= 0 && fd <= 2; }

// The current folder as names are built from it: cwd + "/" + part ("" for "/").
std::string CurrentFolderOf(Os* os) {
  char buf[PATH_MAX];
  // A folder that cannot be told counts as "/", so relative names still become absolute ones.
  std::string cwd = os->CurrentFolder(buf, sizeof buf) == 0 ? buf : "/";
  return cwd == "/" ? std::string() : cwd;
}

// Cuts at the last slash: "/a/b" gives "/a", and "/a" gives "/" rather than an empty name.
std::string FolderPart(const std::string& key) {
  size_t slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

}  // namespace

// files_ is built from cwd_, so cwd_ must stay declared before it in the class. The walk's
// callback holds this, which is why the object must not be copied or moved.
OverlayOs::OverlayOs(Os* target, std::string input)
    : OsWrapper(target), cwd_(CurrentFolderOf(target)), input_(std::move(input)), files_(target, cwd_) {
  target->Identity(&caller_.uid, &caller_.gid, &caller_.umask);
  walk_.disk = target;
  walk_.cwd = cwd_;
  walk_.entry = [this](const std::string& key) { return files_.Entry(key); };
}

std::string OverlayOs::Key(const char* path) {
  std::string key;
  return Resolve(path, /*follow=*/true, &key) == 0 ? key : LexicalName(cwd_, path);
}

// The name is noted before the lookup, so one that holds nothing yet is noted too, while one that
// does not resolve is not. A result of 0 with a null node means the name is free; callers must
// test for both.
int OverlayOs::Named(const char* path, bool follow, std::string* key, NodePtr* node) {
  if (int r = Resolve(path, follow, key)) return r;
  files_.Remember(*key, path);
  int error;
  *node = files_.Look(*key, &error);
  return error;
}

int OverlayOs::Allowed(const Node& n, int how) {
  if (how == 0) return 0;
  // A file of the disk with its own mode: the kernel says.
  if (!n.own_mode && !n.disk.empty()) return target()->Access(n.disk.c_str(), how);
  // One the view made or changed: its bits.
  return ModeAllows(caller_, n.info, how);
}

// The folder is asked of the disk, not of files_. Stat may succeed on a name that is not there and
// say so in kind, hence the two checks after it.
int OverlayOs::FolderOf(const std::string& key, FileInfo* folder) {
  std::string name = FolderPart(key);
  int r = target()->Stat(name.c_str(), folder);
  if (r < 0) return r;
  if (folder->kind == FileKind::kMissing) return -ENOENT;
  if (folder->kind != FileKind::kDirectory) return -ENOTDIR;
  return 0;
}

int OverlayOs::FolderWritable(const std::string& key, FileInfo* folder) {
  if (int r = FolderOf(key, folder)) return r;
  return target()->Access(FolderPart(key).c_str(), W_OK | X_OK);
}

// The value is set to 0 before the file is opened, so a failed open or read is not tried again.
// Reading one byte less than the buffer holds keeps the text terminated for atoi.
int OverlayOs::ProtectedRegular() {
  if (protected_regular_ >= 0) return protected_regular_;
  protected_regular_ = 0;
  int fd = target()->Open("/proc/sys/fs/protected_regular", O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return protected_regular_;
  char text[16] = {};
  ssize_t n = target()->Read(fd, text, sizeof text - 1);
  target()->Close(fd);
  if (n > 0) protected_regular_ = std::atoi(text);
  return protected_regular_;
}

OverlayOs::Open_* OverlayOs::Find(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

int OverlayOs::Open(const char* path, int flags, mode_t mode) {
  bool create = (flags & O_CREAT) != 0, exclusive = create && (flags & O_EXCL) != 0;
  // As the kernel: O_NOFOLLOW, and a create that must be new, do not follow
  // a link in the last part.
  bool follow = !(flags & O_NOFOLLOW) && !exclusive;
  std::string key;
  NodePtr node;
  if (int r = Named(path, follow, &key, &node)) return r;
  // This must come before the link check: an exclusive create on an existing link fails with
  // EEXIST, not ELOOP.
  if (node && exclusive) return -EEXIST;
  if (node && node->info.kind == FileKind::kSymlink) return -ELOOP;
  bool write = (flags & O_ACCMODE) != O_RDONLY, read = (flags & O_ACCMODE) != O_WRONLY;
  if (flags & O_DIRECTORY) {
    if (!node) return -ENOENT;
    if (node->info.kind != FileKind::kDirectory) return -ENOTDIR;
  }
  if (!node) {
    if (!create) return -ENOENT;
    FileInfo folder;
    if (int r = FolderWritable(key, &folder)) return r;
    // A new file is not put through Allowed: as in the kernel, open's mode binds later opens only,
    // so a file made with mode 0400 can still be written through this descriptor.
    node = std::make_shared<Node>();
    node->info.kind = FileKind::kRegular;
    // The device number and a counter that only grows give each new file an id of its own, so two
    // of them never look like one file.
    node->info.id = {kViewDevice, next_ino_++};
    NewFileOwner(caller_, folder, static_cast<uint32_t>(mode), &node->info);
    node->info.links = 1;
    node->own_mode = true;
    files_.Put(key, node);
  } else {
    if (node->info.kind == FileKind::kDirectory && write) return -EISDIR;
    if (create) {
      FileInfo folder;
      if (int r = FolderOf(key, &folder)) return r;
      if (int r = ProtectedAllows(caller_, folder, node->info, [this] { return ProtectedRegular(); })) return r;
    }
    // O_RDWR asks for both rights in one call, and both must be granted.
    if (int r = Allowed(*node, (read ? R_OK : 0) | (write ? W_OK : 0))) return r;
  }
  Open_ o;
  o.node = node;
  o.readable = read;
  o.writable = write;
  o.append = (flags & O_APPEND) != 0;
  if (write && (flags & O_TRUNC) && node->info.kind == FileKind::kRegular) {
    node->bytes.Resize(0);
    // With the low-water mark at 0, everything written from here on counts as appended.
    node->low_water = 0;
  }
  // Numbers are not used again after Close, so a stale descriptor gets EBADF instead of another
  // file. Each open has its own offset, even where two share a node.
  open_[next_fd_] = o;
  return next_fd_++;
}

ssize_t OverlayOs::PRead(int fd, void* buf, size_t len, uint64_t offset) {
  Open_* o = Find(fd);
  if (!o) return Console(fd) ? -ESPIPE : -EBADF;
  if (!o->readable) return -EBADF;
  Node& n = *o->node;
  if (n.info.kind == FileKind::kDirectory) return -EISDIR;
  if (n.info.kind != FileKind::kRegular) return 0;  // a pipe or device is never read
  ssize_t got = n.bytes.Read(offset, static_cast<char*>(buf), len);
  // Kept for PWrite, which may share these bytes instead of storing them. The weak pointer does
  // not keep a dropped file alive.
  if (got > 0) last_read_ = {o->node, offset, static_cast<uint64_t>(got)};
  return got;
}

ssize_t OverlayOs::Read(int fd, void* buf, size_t len) {
  if (fd == STDIN_FILENO) {
    // input_used_ never passes the input's size, so the subtraction cannot wrap. With "y\n" as
    // input, reads of one byte return 1, 1 and then 0, the end of the file.
    size_t got = std::min(len, input_.size() - input_used_);
    std::memcpy(buf, input_.data() + input_used_, got);
    input_used_ += got;
    return static_cast<ssize_t>(got);
  }
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  ssize_t got = PRead(fd, buf, len, o->offset);
  if (got > 0) o->offset += static_cast<uint64_t>(got);
  return got;
}

ssize_t OverlayOs::PWrite(int fd, const void* buf, size_t len, uint64_t offset) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  if (!o->writable) return -EBADF;
  Node& n = *o->node;
  const char* p = static_cast<const char*>(buf);
  if (n.info.kind != FileKind::kRegular) {
    // Data for a pipe or device is kept in the order written; the offset plays no part.
    n.sink.append(p, len);
    return static_cast<ssize_t>(len);
  }
  // As on Linux, a file opened for appending takes every write at its end.
  uint64_t at = o->append ? n.bytes.size() : offset;
  // A write of the bytes just read may be a rebuild's copy of them.
  NodePtr from = last_read_.node.lock();
  // Only a guess, taken from the length: the write is assumed to begin at the first byte last
  // read. WriteSharing reads the source again and compares before it shares anything, so a wrong
  // guess still stores the right bytes.
  bool copy = from && len <= last_read_.length;
  n.bytes.WriteSharing(at, p, len, copy ? &from->bytes : nullptr, last_read_.at);
  return static_cast<ssize_t>(len);
}

ssize_t OverlayOs::Write(int fd, const void* buf, size_t len) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
    console_.append(static_cast<const char*>(buf), len);
    return static_cast<ssize_t>(len);
  }
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  // Worked out here as well as in PWrite, so that the offset ends up after the appended data: with
  // 100 bytes in the file and an offset of 0, appending 10 leaves the offset at 110.
  uint64_t at = o->append ? o->node->bytes.size() : o->offset;
  ssize_t put = PWrite(fd, buf, len, at);
  if (put > 0) o->offset = at + static_cast<uint64_t>(put);
  return put;
}

int OverlayOs::FileStat(int fd, FileInfo* info) {
  Open_* o = Find(fd);
  if (!o) return Console(fd) ? target()->FileStat(fd, info) : -EBADF;
  *info = o->node->info;
  // Writes and truncation change bytes but not info.size, so the length has to come from bytes.
  if (o->node->info.kind == FileKind::kRegular) info->size = o->node->bytes.size();
  return 0;
}

int OverlayOs::Truncate(int fd, uint64_t size) {
  Open_* o = Find(fd);
  if (!o || !o->writable) return -EBADF;
  Node& n = *o->node;
  if (n.info.kind != FileKind::kRegular) return -EINVAL;
  n.bytes.Resize(size);
  // The mark only goes down: from 100, a cut to 40 makes it 40, and growing to 200 leaves it
  // there, so what follows byte 40 counts as appended.
  n.low_water = std::min(n.low_water, size);
  return 0;
}

int OverlayOs::Sync(int fd, bool) { return Find(fd) || Console(fd) ? 0 : -EBADF; }

int OverlayOs::Lock(int fd, LockOp op) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  const Node& n = *o->node;
  // These cases need no question to the disk: a file without a disk name, one that is not regular
  // (opening a pipe or device could have effects), an unlock, and a wait, which returns at once.
  if (n.disk.empty() || n.info.kind != FileKind::kRegular || op == LockOp::kUnlock || op == LockOp::kWait) {
    return 0;
  }
  // A lock file on disk: whether a run holds it now is asked without taking
  // it (F_OFD_GETLK), so that a dry run never stands in a real run's way.
  int real = target()->Open(n.disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (real < 0) return 0;
  int r = target()->Lock(real, LockOp::kTest);
  target()->Close(real);
  // Only a lock held elsewhere is reported; other errors, like a failed open above, count as free.
  return r == -EWOULDBLOCK ? r : 0;
}

int OverlayOs::Chmod(int fd, uint32_t mode) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  Node& n = *o->node;
  if (int r = ChmodAllows(caller_, n.info)) return r;
  n.info.mode = mode & 07777;
  // From now on Allowed judges this file by the bits held here, since the kernel knows only the
  // old ones.
  n.own_mode = true;
  return 0;
}

int OverlayOs::Chown(int fd, uint32_t uid, uint32_t gid) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  Node& n = *o->node;
  if (int r = ChownAllows(caller_, n.info, uid, gid)) return r;
  if (uid != static_cast<uint32_t>(-1)) n.info.uid = uid;
  if (gid != static_cast<uint32_t>(-1)) n.info.gid = gid;
  n.own_mode = true;
  return 0;
}

// The console stays usable after a close, so later output is still kept. Closing another
// descriptor drops its hold on the node, not the file's name.
int OverlayOs::Close(int fd) {
  if (Console(fd)) return 0;
  if (!Find(fd)) return -EBADF;
  open_.erase(fd);
  return 0;
}

int OverlayOs::NameInfo(const char* path, bool follow, FileInfo* info) {
  std::string key;
  int r = Resolve(path, follow, &key);
  *info = FileInfo();
  // A missing name is an answer here, not a failure: the caller gets 0 and a blank FileInfo. Named
  // would return the error, so the steps are taken one by one.
  if (r == -ENOENT || r == -ENOTDIR) return 0;
  if (r < 0) return r;
  files_.Remember(key, path);
  int error;
  NodePtr node = files_.Look(key, &error);
  if (error < 0) return error;
  if (!node) return 0;
  *info = node->info;
  if (node->info.kind == FileKind::kRegular) info->size = node->bytes.size();
  return 0;
}

int OverlayOs::Stat(const char* path, FileInfo* info) { return NameInfo(path, /*follow=*/true, info); }

int OverlayOs::LinkStat(const char* path, FileInfo* info) { return NameInfo(path, /*follow=*/false, info); }

ssize_t OverlayOs::ReadLink(const char* path, char* buf, size_t len) {
  std::string key;
  if (int r = Resolve(path, /*follow=*/false, &key)) return r;
  // The view's own entry goes first, or a link that the run removed would still be read from the
  // disk.
  if (const Node* own = files_.Own(key)) return own->exists ? -EINVAL : -ENOENT;
  return target()->ReadLink(key.c_str(), buf, len);
}

int OverlayOs::Unlink(const char* path) {
  std::string key;
  NodePtr node;
  if (int r = Named(path, /*follow=*/false, &key, &node)) return r;
  if (!node) return -ENOENT;
  if (node->info.kind == FileKind::kDirectory) return -EISDIR;
  FileInfo folder;
  if (int r = FolderWritable(key, &folder)) return r;
  // Write access to the folder is not enough where its sticky bit is set; the file's owner counts
  // too.
  if (int r = StickyAllows(caller_, folder, node->info)) return r;
  files_.Remove(key);
  return 0;
}

int OverlayOs::Rename(const char* from, const char* to, bool replace) {
  std::string old_key, new_key;
  // Both names are resolved before either is noted, so a bad second name leaves no trace of the
  // first.
  if (int r = Resolve(from, /*follow=*/false, &old_key)) return r;
  if (int r = Resolve(to, /*follow=*/false, &new_key)) return r;
  files_.Remember(old_key, from);
  files_.Remember(new_key, to);
  int error;
  NodePtr node = files_.Look(old_key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  NodePtr there = files_.Look(new_key, &error);
  if (error < 0) return error;
  if (there && !replace) return -EEXIST;
  if (there && there->info.kind == FileKind::kDirectory && node->info.kind != FileKind::kDirectory) return -EISDIR;
  // Two names of one file: nothing to do, as with rename itself. Going on with equal keys would
  // put the node and then remove it. The replace check comes earlier, so without replace this case
  // is EEXIST.
  if (old_key == new_key || node == there) return 0;
  FileInfo old_folder, new_folder;
  if (int r = FolderWritable(old_key, &old_folder)) return r;
  if (int r = FolderWritable(new_key, &new_folder)) return r;
  // A move inside the view would work across devices, but the real rename would fail, so the run
  // must see that here.
  if (old_folder.id.dev != new_folder.id.dev) return -EXDEV;
  if (int r = StickyAllows(caller_, old_folder, node->info)) return r;
  if (there) {
    // Replacing a file removes it from its folder, so the sticky rule applies to the target as
    // well.
    if (int r = StickyAllows(caller_, new_folder, there->info)) return r;
  }
  // The same node moves to the new name, so descriptors already open on it keep working.
  files_.Put(new_key, node);
  files_.Remove(old_key);
  return 0;
}

int OverlayOs::CurrentFolder(char* buf, size_t len) {
  std::string folder = cwd_.empty() ? "/" : cwd_;
  // The terminator needs room too: "/home" has 5 characters and needs a buffer of 6.
  if (folder.size() >= len) return -ERANGE;
  std::memcpy(buf, folder.c_str(), folder.size() + 1);
  return 0;
}

// Unlike Stat, this does not note the name with Remember.
int OverlayOs::Access(const char* path, int how) {
  std::string key;
  if (int r = Resolve(path, /*follow=*/true, &key)) return r;
  int error;
  NodePtr node = files_.Look(key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  return Allowed(*node, how);
}

std::string OverlayOs::Appended(const std::string& name) { return files_.Appended(Key(name.c_str())); }
