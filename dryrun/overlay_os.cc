#include "dryrun/overlay_os.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dryrun/digest.h"

namespace {

/// The device number of files that exist in the view only.
constexpr uint64_t kViewDevice = UINT64_MAX;
/// The kernel follows at most this many symbolic links in one name.
constexpr int kMaxLinks = 40;
/// A write this long or longer may be a copy of the bytes read last.
constexpr size_t kCopyAtLeast = 512;

bool Console(int fd) { return fd >= 0 && fd <= 2; }

std::string FolderPart(const std::string& key) {
  size_t slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

bool AllZero(const char* p, size_t len) {
  static const char kZeros[4096] = {};
  while (len > 0) {
    size_t n = std::min(len, sizeof kZeros);
    if (std::memcmp(p, kZeros, n) != 0) return false;
    p += n;
    len -= n;
  }
  return true;
}

}  // namespace

OverlayOs::OverlayOs(Os* target, std::string input) : OsWrapper(target), input_(std::move(input)) {
  char buf[PATH_MAX];
  cwd_ = target->CurrentFolder(buf, sizeof buf) == 0 ? buf : "/";
  if (cwd_ == "/") cwd_.clear();  // names are built as cwd_ + "/" + part
  target->Identity(&uid_, &gid_, &umask_);
}

std::string OverlayOs::Lexical(const char* path) const {
  std::string full = path[0] == '/' ? std::string(path) : cwd_ + "/" + path;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= full.size()) {
    size_t slash = full.find('/', at);
    if (slash == std::string::npos) slash = full.size();
    std::string part = full.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string key;
  for (const std::string& p : parts) key += "/" + p;
  return key.empty() ? "/" : key;
}

int OverlayOs::Resolve(const char* path, bool follow, std::string* key) {
  std::string_view name(path);
  if (name.empty()) return -ENOENT;
  // The parts still to walk, the next one last; `at` is where the walk
  // stands, a folder that exists, with no link or ".." in it ("" for "/").
  std::vector<std::string> todo;
  auto push_parts = [&todo](std::string_view text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
      size_t slash = text.find('/', at);
      if (slash == std::string_view::npos) slash = text.size();
      parts.emplace_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push_parts(name);
  std::string at = name[0] == '/' ? std::string() : cwd_;
  bool must_be_folder = name.back() == '/';
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    bool last = std::all_of(todo.begin(), todo.end(), [](const std::string& p) { return p.empty() || p == "."; });
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at.erase(at.empty() ? 0 : at.rfind('/'));
      continue;
    }
    std::string next = at + "/" + part;
    if (last && !follow && !must_be_folder) {
      at = next;
      break;
    }
    auto own = names_.find(next);
    if (own != names_.end() && own->second->info.kind != FileKind::kSymlink) {
      // The view's own files are regular files, pipes, devices, or gone.
      if (!last) return own->second->exists ? -ENOTDIR : -ENOENT;
      if (must_be_folder) return own->second->exists ? -ENOTDIR : -ENOENT;
      at = next;
      break;
    }
    FileInfo info;
    int r = target()->LinkStat(next.c_str(), &info);
    if (r < 0) return r;
    if (info.kind == FileKind::kSymlink) {
      if (++links > kMaxLinks) return -ELOOP;
      char to[PATH_MAX];
      ssize_t n = target()->ReadLink(next.c_str(), to, sizeof to);
      if (n < 0) return static_cast<int>(n);
      if (n == 0 || static_cast<size_t>(n) >= sizeof to) return n == 0 ? -ENOENT : -ENAMETOOLONG;
      std::string_view target_name(to, static_cast<size_t>(n));
      if (target_name[0] == '/') at.clear();
      push_parts(target_name);
      continue;
    }
    if (info.kind == FileKind::kDirectory) {
      at = next;
      continue;
    }
    if (!last || must_be_folder) return info.kind == FileKind::kMissing ? -ENOENT : -ENOTDIR;
    at = next;
    break;
  }
  *key = at.empty() ? "/" : at;
  return 0;
}

std::string OverlayOs::Key(const char* path) {
  std::string key;
  return Resolve(path, /*follow=*/true, &key) == 0 ? key : Lexical(path);
}

void OverlayOs::Remember(const std::string& key, const char* written) {
  if (spelled_.count(key)) return;
  // As written where that names the file plainly, else the file's own name.
  std::string spelled = written;
  if (Lexical(written) != key) {
    spelled = key.compare(0, cwd_.size() + 1, cwd_ + "/") == 0 ? key.substr(cwd_.size() + 1) : key;
  }
  spelled_.emplace(key, spelled);
  order_.push_back(key);
}

OverlayOs::NodePtr OverlayOs::Look(const std::string& key, int* error) {
  *error = 0;
  auto it = names_.find(key);
  if (it != names_.end()) return it->second->exists ? it->second : nullptr;
  FileInfo info;
  int r = target()->LinkStat(key.c_str(), &info);
  if (r < 0) {
    *error = r;
    return nullptr;
  }
  if (info.kind == FileKind::kMissing) return nullptr;
  auto node = std::make_shared<Node>();
  node->disk = key;
  node->info = info;
  if (info.kind == FileKind::kRegular) {
    std::shared_ptr<DiskFile> file = disk_files_[key].lock();
    if (!file) {
      file = std::make_shared<DiskFile>(target(), key, info.id);
      disk_files_[key] = file;
    }
    node->bytes = Pieces(file, info.size);
    node->low_water = info.size;
  }
  // Files, pipes and devices are the view's from now on; folders and
  // links stay the disk's.
  if (info.kind == FileKind::kRegular || info.kind == FileKind::kOther) names_[key] = node;
  return node;
}

int OverlayOs::Allowed(const Node& n, int how) {
  if (how == 0) return 0;
  // A file of the disk with its own mode: the kernel says.
  if (!n.own_mode && !n.disk.empty()) return target()->Access(n.disk.c_str(), how);
  // One the view made or changed: its bits, for owner, group or others
  // (root may read and write any).
  if (uid_ == 0 && (how & X_OK) == 0) return 0;
  uint32_t bits = n.info.uid == uid_ ? n.info.mode >> 6 : n.info.gid == gid_ ? n.info.mode >> 3 : n.info.mode;
  uint32_t want = ((how & R_OK) ? 4u : 0u) | ((how & W_OK) ? 2u : 0u) | ((how & X_OK) ? 1u : 0u);
  return (bits & want) == want ? 0 : -EACCES;
}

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

int OverlayOs::StickyAllows(const FileInfo& folder, const Node& n) const {
  if ((folder.mode & S_ISVTX) == 0 || uid_ == 0 || n.info.uid == uid_ || folder.uid == uid_) return 0;
  return -EPERM;
}

int OverlayOs::Sysctl(const char* path) {
  int fd = target()->Open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return 0;
  char text[16] = {};
  ssize_t n = target()->Read(fd, text, sizeof text - 1);
  target()->Close(fd);
  return n > 0 ? std::atoi(text) : 0;
}

int OverlayOs::ProtectedAllows(const FileInfo& folder, const Node& n) {
  if (n.info.kind != FileKind::kRegular || (folder.mode & S_ISVTX) == 0 || n.info.uid == folder.uid ||
      n.info.uid == uid_) {
    return 0;
  }
  // Root too: the rule asks for no privilege.
  if (protected_regular_ < 0) protected_regular_ = Sysctl("/proc/sys/fs/protected_regular");
  if (protected_regular_ == 0) return 0;
  if ((folder.mode & 0002) != 0 || ((folder.mode & 0020) != 0 && protected_regular_ >= 2)) return -EACCES;
  return 0;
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
  if (int r = Resolve(path, follow, &key)) return r;
  Remember(key, path);
  int error;
  NodePtr node = Look(key, &error);
  if (error < 0) return error;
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
    node = std::make_shared<Node>();
    node->info.kind = FileKind::kRegular;
    node->info.id = {kViewDevice, next_ino_++};
    node->info.mode = static_cast<uint32_t>(mode) & ~umask_ & 07777;
    node->info.uid = uid_;
    // A folder with the set-group-id bit gives its group.
    node->info.gid = (folder.mode & S_ISGID) ? folder.gid : gid_;
    node->info.links = 1;
    node->own_mode = true;
    names_[key] = node;
  } else {
    if (node->info.kind == FileKind::kDirectory && write) return -EISDIR;
    if (create) {
      FileInfo folder;
      if (int r = FolderOf(key, &folder)) return r;
      if (int r = ProtectedAllows(folder, *node)) return r;
    }
    if (int r = Allowed(*node, (read ? R_OK : 0) | (write ? W_OK : 0))) return r;
  }
  Open_ o;
  o.node = node;
  o.readable = read;
  o.writable = write;
  o.append = (flags & O_APPEND) != 0;
  if (write && (flags & O_TRUNC) && node->info.kind == FileKind::kRegular) {
    node->bytes.Resize(0);
    node->low_water = 0;
  }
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
  if (got > 0) last_read_ = {o->node, offset, static_cast<uint64_t>(got)};
  return got;
}

ssize_t OverlayOs::Read(int fd, void* buf, size_t len) {
  if (fd == STDIN_FILENO) {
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
    n.sink.append(p, len);
    return static_cast<ssize_t>(len);
  }
  // As on Linux, a file opened for appending takes every write at its end.
  uint64_t at = o->append ? n.bytes.size() : offset;
  // A write of the bytes just read (a rebuild's copy) becomes those bytes'
  // pieces, once a second read shows they are the same; a write of zeros
  // (its padding) a run of zeros; anything else is kept as written.
  NodePtr from = last_read_.node.lock();
  if (from && len >= kCopyAtLeast && len <= last_read_.length) {
    std::unique_ptr<char[]> again(new char[std::min(len, kPieceChunk)]);
    bool same = true;
    for (size_t done = 0; same && done < len;) {
      size_t want = std::min(len - done, kPieceChunk);
      ssize_t got = from->bytes.Read(last_read_.at + done, again.get(), want);
      same = got == static_cast<ssize_t>(want) && std::memcmp(again.get(), p + done, want) == 0;
      done += want;
    }
    if (same) {
      n.bytes.Put(at, from->bytes.Slice(last_read_.at, len));
      return static_cast<ssize_t>(len);
    }
  }
  if (AllZero(p, len)) {
    n.bytes.Zero(at, len);
  } else {
    n.bytes.Write(at, p, len);
  }
  return static_cast<ssize_t>(len);
}

ssize_t OverlayOs::Write(int fd, const void* buf, size_t len) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
    console_.append(static_cast<const char*>(buf), len);
    return static_cast<ssize_t>(len);
  }
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  uint64_t at = o->append ? o->node->bytes.size() : o->offset;
  ssize_t put = PWrite(fd, buf, len, at);
  if (put > 0) o->offset = at + static_cast<uint64_t>(put);
  return put;
}

int OverlayOs::FileStat(int fd, FileInfo* info) {
  Open_* o = Find(fd);
  if (!o) return Console(fd) ? target()->FileStat(fd, info) : -EBADF;
  *info = o->node->info;
  if (o->node->info.kind == FileKind::kRegular) info->size = o->node->bytes.size();
  return 0;
}

int OverlayOs::Truncate(int fd, uint64_t size) {
  Open_* o = Find(fd);
  if (!o || !o->writable) return -EBADF;
  Node& n = *o->node;
  if (n.info.kind != FileKind::kRegular) return -EINVAL;
  n.bytes.Resize(size);
  n.low_water = std::min(n.low_water, size);
  return 0;
}

int OverlayOs::Sync(int fd, bool) { return Find(fd) || Console(fd) ? 0 : -EBADF; }

int OverlayOs::Lock(int fd, LockOp op) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  const Node& n = *o->node;
  if (n.disk.empty() || n.info.kind != FileKind::kRegular || op == LockOp::kUnlock || op == LockOp::kWait) {
    return 0;
  }
  // A lock file on disk: whether a run holds it now is asked without taking
  // it (F_OFD_GETLK), so that a dry run never stands in a real run's way.
  int real = target()->Open(n.disk.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (real < 0) return 0;
  int r = target()->Lock(real, LockOp::kTest);
  target()->Close(real);
  return r == -EWOULDBLOCK ? r : 0;
}

int OverlayOs::Chmod(int fd, uint32_t mode) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  Node& n = *o->node;
  if (uid_ != 0 && n.info.uid != uid_) return -EPERM;
  n.info.mode = mode & 07777;
  n.own_mode = true;
  return 0;
}

int OverlayOs::Chown(int fd, uint32_t uid, uint32_t gid) {
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  Node& n = *o->node;
  bool keep_uid = uid == static_cast<uint32_t>(-1) || uid == n.info.uid;
  bool my_group = gid == static_cast<uint32_t>(-1) || gid == gid_;
  // As the kernel: root may give any owner; others keep the owner and may
  // give one of their own groups (the first one, here).
  if (uid_ != 0 && (!keep_uid || !my_group || n.info.uid != uid_)) return -EPERM;
  if (uid != static_cast<uint32_t>(-1)) n.info.uid = uid;
  if (gid != static_cast<uint32_t>(-1)) n.info.gid = gid;
  n.own_mode = true;
  return 0;
}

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
  if (r == -ENOENT || r == -ENOTDIR) return 0;
  if (r < 0) return r;
  Remember(key, path);
  int error;
  NodePtr node = Look(key, &error);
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
  auto it = names_.find(key);
  if (it != names_.end()) return it->second->exists ? -EINVAL : -ENOENT;
  return target()->ReadLink(key.c_str(), buf, len);
}

int OverlayOs::Unlink(const char* path) {
  std::string key;
  if (int r = Resolve(path, /*follow=*/false, &key)) return r;
  Remember(key, path);
  int error;
  NodePtr node = Look(key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  if (node->info.kind == FileKind::kDirectory) return -EISDIR;
  FileInfo folder;
  if (int r = FolderWritable(key, &folder)) return r;
  if (int r = StickyAllows(folder, *node)) return r;
  auto gone = std::make_shared<Node>();
  gone->exists = false;
  names_[key] = gone;
  return 0;
}

int OverlayOs::Rename(const char* from, const char* to, bool replace) {
  std::string old_key, new_key;
  if (int r = Resolve(from, /*follow=*/false, &old_key)) return r;
  if (int r = Resolve(to, /*follow=*/false, &new_key)) return r;
  Remember(old_key, from);
  Remember(new_key, to);
  int error;
  NodePtr node = Look(old_key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  NodePtr there = Look(new_key, &error);
  if (error < 0) return error;
  if (there && !replace) return -EEXIST;
  if (there && there->info.kind == FileKind::kDirectory && node->info.kind != FileKind::kDirectory) return -EISDIR;
  if (old_key == new_key || node == there) return 0;
  FileInfo old_folder, new_folder;
  if (int r = FolderWritable(old_key, &old_folder)) return r;
  if (int r = FolderWritable(new_key, &new_folder)) return r;
  if (old_folder.id.dev != new_folder.id.dev) return -EXDEV;
  if (int r = StickyAllows(old_folder, *node)) return r;
  if (there) {
    if (int r = StickyAllows(new_folder, *there)) return r;
  }
  auto gone = std::make_shared<Node>();
  gone->exists = false;
  names_[new_key] = node;
  names_[old_key] = gone;
  return 0;
}

int OverlayOs::CurrentFolder(char* buf, size_t len) {
  std::string folder = cwd_.empty() ? "/" : cwd_;
  if (folder.size() >= len) return -ERANGE;
  std::memcpy(buf, folder.c_str(), folder.size() + 1);
  return 0;
}

int OverlayOs::Access(const char* path, int how) {
  std::string key;
  if (int r = Resolve(path, /*follow=*/true, &key)) return r;
  int error;
  NodePtr node = Look(key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  return Allowed(*node, how);
}

bool OverlayOs::SameAsDisk(const std::string& path, const Pieces& bytes) {
  FileInfo disk;
  if (target()->LinkStat(path.c_str(), &disk) != 0 || disk.kind != FileKind::kRegular || disk.size != bytes.size()) {
    return false;
  }
  if (bytes.IsDiskFile(path, disk.size)) return true;
  int fd = target()->Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  std::unique_ptr<char[]> buf(new char[kPieceChunk]);
  uint64_t at = 0;
  bool same = true;
  int r = bytes.ForEachChunk([&](std::string_view chunk) {
    for (size_t off = 0; same && off < chunk.size();) {
      ssize_t got = target()->PRead(fd, buf.get(), chunk.size() - off, at);
      if (got <= 0 || std::memcmp(buf.get(), chunk.data() + off, static_cast<size_t>(got)) != 0) same = false;
      if (got > 0) {
        off += static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
      }
    }
  });
  target()->Close(fd);
  return r == 0 && same;
}

std::vector<OverlayOs::Change> OverlayOs::Changes() {
  std::vector<Change> changes;
  for (const std::string& key : order_) {
    auto it = names_.find(key);
    if (it == names_.end()) continue;
    const Node& n = *it->second;
    Change c;
    c.name = spelled_[key];
    if (!n.exists) {
      FileInfo disk;
      if (target()->LinkStat(key.c_str(), &disk) == 0 && disk.kind == FileKind::kRegular) changes.push_back(c);
      continue;
    }
    // Pipes and devices keep nothing; the disk's own files may be as they were.
    if (n.info.kind != FileKind::kRegular || SameAsDisk(key, n.bytes)) continue;
    Sha256 hash;
    if (n.bytes.ForEachChunk([&hash](std::string_view chunk) { hash.Add(chunk); }) != 0) continue;
    c.exists = true;
    c.size = n.bytes.size();
    c.sha256 = hash.HexDigest();
    changes.push_back(c);
  }
  return changes;
}

std::string OverlayOs::Appended(const std::string& name) {
  auto it = names_.find(Key(name.c_str()));
  if (it == names_.end() || !it->second->exists) return std::string();
  const Node& n = *it->second;
  if (n.info.kind != FileKind::kRegular) return n.sink;
  std::string out(static_cast<size_t>(n.bytes.size() - std::min(n.low_water, n.bytes.size())), '\0');
  ssize_t got = n.bytes.Read(n.low_water, &out[0], out.size());
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}
