#include "dryrun/overlay_os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dryrun/digest.h"

namespace {

/// The device number of files that exist in the view only.
constexpr uint64_t kViewDevice = UINT64_MAX;
constexpr size_t kChunk = 1 << 16;

bool Console(int fd) { return fd >= 0 && fd <= 2; }

// Whether this process may use the named file or folder in that way.
int Access(const std::string& path, int how) { return ::access(path.c_str(), how) == 0 ? 0 : -errno; }

}  // namespace

void Bytes::Resize(uint64_t n) {
  size_t want = static_cast<size_t>((n + kPiece - 1) / kPiece);
  // Bytes past the old end read as zeros: clear the rest of the last piece.
  if (n > size_ && size_ % kPiece != 0) {
    char* last = pieces_[size_ / kPiece].get();
    std::memset(last + size_ % kPiece, 0, kPiece - size_ % kPiece);
  }
  while (pieces_.size() < want) {
    pieces_.emplace_back(new char[kPiece]);
    std::memset(pieces_.back().get(), 0, kPiece);
  }
  pieces_.resize(want);
  size_ = n;
}

void Bytes::Write(uint64_t at, const char* p, size_t len) {
  if (at + len > size_) Resize(at + len);
  while (len > 0) {
    size_t in = static_cast<size_t>(at % kPiece);
    size_t n = std::min<size_t>(len, kPiece - in);
    std::memcpy(pieces_[at / kPiece].get() + in, p, n);
    at += n;
    p += n;
    len -= n;
  }
}

size_t Bytes::Read(uint64_t at, char* p, size_t len) const {
  if (at >= size_) return 0;
  len = static_cast<size_t>(std::min<uint64_t>(len, size_ - at));
  size_t done = 0;
  while (done < len) {
    size_t in = static_cast<size_t>((at + done) % kPiece);
    size_t n = std::min<size_t>(len - done, kPiece - in);
    std::memcpy(p + done, pieces_[(at + done) / kPiece].get() + in, n);
    done += n;
  }
  return done;
}

std::string Bytes::From(uint64_t from) const {
  std::string out(from < size_ ? static_cast<size_t>(size_ - from) : 0, '\0');
  Read(from, &out[0], out.size());
  return out;
}

OverlayOs::OverlayOs(Os* target, std::string input) : OsWrapper(target), input_(std::move(input)) {
  char buf[4096];
  cwd_ = ::getcwd(buf, sizeof buf) ? buf : "/";
}

std::string OverlayOs::Key(const char* path) const {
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

std::string OverlayOs::Followed(const std::string& key) {
  std::string at = key;
  for (int hops = 0; hops < 40 && names_.count(at) == 0; ++hops) {
    FileInfo itself;
    if (target()->LinkStat(at.c_str(), &itself) != 0 || itself.kind != FileKind::kSymlink) break;
    char to[4096];
    ssize_t n = target()->ReadLink(at.c_str(), to, sizeof to - 1);
    if (n <= 0) break;
    to[n] = '\0';
    std::string next = to[0] == '/' ? std::string(to) : at.substr(0, at.rfind('/') + 1) + to;
    at = Key(next.c_str());
  }
  if (at != key) Remember(at, at.c_str());
  return at;
}

void OverlayOs::Remember(const std::string& key, const char* spelled) {
  if (spelled_.emplace(key, spelled).second) order_.push_back(key);
}

OverlayOs::NodePtr OverlayOs::Look(const std::string& key, int* error) {
  *error = 0;
  auto it = names_.find(key);
  if (it != names_.end()) return it->second->exists ? it->second : nullptr;
  FileInfo info;
  int r = target()->Stat(key.c_str(), &info);
  if (r < 0) {
    *error = r;
    return nullptr;
  }
  if (info.kind == FileKind::kMissing) return nullptr;
  auto node = std::make_shared<Node>();
  node->disk = key;
  node->info = info;
  node->low_water = info.size;
  return node;
}

uint64_t OverlayOs::Size(const Node& n) const {
  if (n.in_memory) return n.data.size();
  FileInfo info;
  return target()->Stat(n.disk.c_str(), &info) == 0 ? info.size : 0;
}

int OverlayOs::FolderWritable(const std::string& key) const {
  std::string folder = key.substr(0, key.rfind('/'));
  if (folder.empty()) folder = "/";
  FileInfo info;
  int r = target()->Stat(folder.c_str(), &info);
  if (r < 0) return r;
  if (info.kind == FileKind::kMissing) return -ENOENT;
  if (info.kind != FileKind::kDirectory) return -ENOTDIR;
  return Access(folder, W_OK | X_OK);
}

int OverlayOs::ToMemory(Open_& o) {
  Node& n = *o.node;
  if (n.in_memory) return 0;
  int fd = target()->Open(n.disk.c_str(), O_RDONLY, 0);
  if (fd < 0) return fd;
  Bytes data;
  char buf[kChunk];
  for (;;) {
    ssize_t got = target()->PRead(fd, buf, sizeof buf, data.size());
    if (got < 0) {
      target()->Close(fd);
      return static_cast<int>(got);
    }
    if (got == 0) break;
    data.Write(data.size(), buf, static_cast<size_t>(got));
  }
  target()->Close(fd);
  n.data = std::move(data);
  n.in_memory = true;
  return 0;
}

bool OverlayOs::HashFile(const std::string& path, Sha256* hash, uint64_t* size) {
  int fd = target()->Open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  char buf[kChunk];
  ssize_t got;
  *size = 0;
  while ((got = target()->PRead(fd, buf, sizeof buf, *size)) > 0) {
    hash->Add(std::string_view(buf, static_cast<size_t>(got)));
    *size += static_cast<uint64_t>(got);
  }
  target()->Close(fd);
  return got == 0;
}

bool OverlayOs::SameFiles(const std::string& a, const std::string& b) {
  int fa = target()->Open(a.c_str(), O_RDONLY, 0);
  int fb = target()->Open(b.c_str(), O_RDONLY, 0);
  bool same = fa >= 0 && fb >= 0;
  char x[kChunk], y[kChunk];
  for (uint64_t at = 0; same;) {
    ssize_t nx = target()->PRead(fa, x, sizeof x, at), ny = target()->PRead(fb, y, sizeof y, at);
    same = nx == ny && nx >= 0 && std::memcmp(x, y, static_cast<size_t>(nx < 0 ? 0 : nx)) == 0;
    if (nx <= 0) break;
    at += static_cast<uint64_t>(nx);
  }
  if (fa >= 0) target()->Close(fa);
  if (fb >= 0) target()->Close(fb);
  return same;
}

bool OverlayOs::SameAsDisk(const std::string& path, const Bytes& bytes) {
  int fd = target()->Open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  uint64_t at = 0;
  bool same = true;
  char buf[kChunk];
  bytes.ForEachPiece([&](std::string_view piece) {
    for (size_t off = 0; same && off < piece.size();) {
      ssize_t got = target()->PRead(fd, buf, std::min(sizeof buf, piece.size() - off), at);
      if (got <= 0 || std::memcmp(buf, piece.data() + off, static_cast<size_t>(got)) != 0) same = false;
      if (got > 0) {
        off += static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
      }
    }
  });
  char extra;
  if (same && target()->PRead(fd, &extra, 1, at) != 0) same = false;
  target()->Close(fd);
  return same;
}

OverlayOs::Open_* OverlayOs::Find(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

int OverlayOs::Open(const char* path, int flags, mode_t mode) {
  std::string key = Key(path);
  Remember(key, path);
  if (!(flags & (O_NOFOLLOW | O_EXCL))) key = Followed(key);
  int error;
  NodePtr node = Look(key, &error);
  if (error < 0) return error;
  if (flags & O_DIRECTORY) {
    if (!node) return -ENOENT;
    if (node->info.kind != FileKind::kDirectory) return -ENOTDIR;
    open_[next_fd_] = Open_();
    return next_fd_++;
  }
  bool write = (flags & O_ACCMODE) != O_RDONLY;
  // A symbolic link on disk, where the run names it without following it:
  // O_NOFOLLOW refuses it, and O_EXCL finds the name taken even where the
  // link leads nowhere.
  if (names_.count(key) == 0 && (flags & (O_NOFOLLOW | O_EXCL))) {
    FileInfo itself;
    if (target()->LinkStat(key.c_str(), &itself) == 0 && itself.kind == FileKind::kSymlink) {
      return (flags & O_EXCL) ? -EEXIST : -ELOOP;
    }
  }
  if (node && (flags & O_CREAT) && (flags & O_EXCL)) return -EEXIST;
  if (!node) {
    if (!(flags & O_CREAT)) return -ENOENT;
    if (int r = FolderWritable(key)) return r;
    node = std::make_shared<Node>();
    node->in_memory = true;
    node->info.kind = FileKind::kRegular;
    node->info.id = {kViewDevice, next_ino_++};
    mode_t mask = ::umask(0);
    ::umask(mask);
    node->info.mode = static_cast<uint32_t>(mode & ~mask & 07777);
    node->info.uid = static_cast<uint32_t>(::geteuid());
    node->info.gid = static_cast<uint32_t>(::getegid());
    node->info.links = 1;
    names_[key] = node;
  } else {
    if (node->info.kind == FileKind::kDirectory && write) return -EISDIR;
    if (write && !node->in_memory) {
      if (int r = Access(node->disk, W_OK)) return r;
    }
    if (write) names_[key] = node;  // from now on the view's own
  }
  Open_ o;
  o.node = node;
  o.readable = (flags & O_ACCMODE) != O_WRONLY;
  o.writable = write;
  o.append = (flags & O_APPEND) != 0;
  if (write && (flags & O_TRUNC)) {
    node->in_memory = true;
    node->data.Resize(0);
    node->low_water = 0;
  }
  if (!node->in_memory) {
    o.real = target()->Open(node->disk.c_str(), O_RDONLY, 0);
    if (o.real < 0) return o.real;
  }
  open_[next_fd_] = o;
  return next_fd_++;
}

ssize_t OverlayOs::PRead(int fd, void* buf, size_t len, uint64_t offset) {
  Open_* o = Find(fd);
  if (!o) return Console(fd) ? -ESPIPE : -EBADF;
  if (!o->node) return -EISDIR;
  if (!o->readable) return -EBADF;
  const Node& n = *o->node;
  if (!n.in_memory) {
    if (n.info.kind == FileKind::kDirectory) return -EISDIR;
    return target()->PRead(o->real, buf, len, offset);
  }
  return static_cast<ssize_t>(n.data.Read(offset, static_cast<char*>(buf), len));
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
  if (!o->node || !o->writable) return -EBADF;
  if (int r = ToMemory(*o)) return r;
  Bytes& data = o->node->data;
  // As on Linux, a file opened for appending takes every write at its end.
  uint64_t at = o->append ? data.size() : offset;
  data.Write(at, static_cast<const char*>(buf), len);
  return static_cast<ssize_t>(len);
}

ssize_t OverlayOs::Write(int fd, const void* buf, size_t len) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
    console_.append(static_cast<const char*>(buf), len);
    return static_cast<ssize_t>(len);
  }
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  uint64_t at = o->append && o->node ? Size(*o->node) : o->offset;
  ssize_t put = PWrite(fd, buf, len, at);
  if (put > 0) o->offset = at + static_cast<uint64_t>(put);
  return put;
}

int OverlayOs::FileStat(int fd, FileInfo* info) {
  Open_* o = Find(fd);
  if (!o) return Console(fd) ? target()->FileStat(fd, info) : -EBADF;
  if (!o->node) {
    info->kind = FileKind::kDirectory;
    return 0;
  }
  *info = o->node->info;
  info->size = Size(*o->node);
  return 0;
}

int OverlayOs::Truncate(int fd, uint64_t size) {
  Open_* o = Find(fd);
  if (!o || !o->node || !o->writable) return -EBADF;
  if (int r = ToMemory(*o)) return r;
  o->node->data.Resize(size);
  o->node->low_water = std::min(o->node->low_water, size);
  return 0;
}

int OverlayOs::Sync(int fd, bool) { return Find(fd) || Console(fd) ? 0 : -EBADF; }

int OverlayOs::Lock(int fd, LockOp op) {
  Open_* o = Find(fd);
  if (!o || !o->node) return -EBADF;
  if (o->node->disk.empty() || op == LockOp::kUnlock || op == LockOp::kWait) return 0;
  // A lock file on disk: whether a run holds it now is asked without taking
  // it, so that a dry run never stands in a real run's way.
  int real = target()->Open(o->node->disk.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (real < 0) return 0;
  int r = target()->Lock(real, LockOp::kTest);
  target()->Close(real);
  return r == -EWOULDBLOCK ? r : 0;
}

int OverlayOs::Chmod(int fd, uint32_t mode) {
  Open_* o = Find(fd);
  if (!o || !o->node) return -EBADF;
  o->node->info.mode = mode & 07777;
  return 0;
}

int OverlayOs::Chown(int fd, uint32_t uid, uint32_t gid) {
  Open_* o = Find(fd);
  if (!o || !o->node) return -EBADF;
  uint32_t me = static_cast<uint32_t>(::geteuid());
  bool keep_uid = uid == static_cast<uint32_t>(-1) || uid == o->node->info.uid;
  bool my_group = gid == static_cast<uint32_t>(-1) || gid == static_cast<uint32_t>(::getegid());
  // As the kernel: root may give any owner; others keep the owner and may
  // give one of their own groups (the first one, here).
  if (me != 0 && (!keep_uid || !my_group)) return -EPERM;
  if (uid != static_cast<uint32_t>(-1)) o->node->info.uid = uid;
  if (gid != static_cast<uint32_t>(-1)) o->node->info.gid = gid;
  return 0;
}

int OverlayOs::Close(int fd) {
  if (Console(fd)) return 0;
  Open_* o = Find(fd);
  if (!o) return -EBADF;
  if (o->real >= 0) target()->Close(o->real);
  open_.erase(fd);
  return 0;
}

int OverlayOs::Stat(const char* path, FileInfo* info) {
  std::string key = Key(path);
  Remember(key, path);
  key = Followed(key);
  int error;
  NodePtr node = Look(key, &error);
  if (error < 0) return error;
  if (!node) {
    *info = FileInfo();
    return 0;
  }
  *info = node->info;
  info->size = Size(*node);
  return 0;
}

int OverlayOs::LinkStat(const char* path, FileInfo* info) {
  std::string key = Key(path);
  Remember(key, path);
  auto it = names_.find(key);
  if (it == names_.end()) return target()->LinkStat(key.c_str(), info);
  return Stat(path, info);  // the view's own files are no links
}

ssize_t OverlayOs::ReadLink(const char* path, char* buf, size_t len) {
  return target()->ReadLink(Key(path).c_str(), buf, len);
}

int OverlayOs::Unlink(const char* path) {
  std::string key = Key(path);
  Remember(key, path);
  int error;
  NodePtr node = Look(key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  if (node->info.kind == FileKind::kDirectory) return -EISDIR;
  if (int r = FolderWritable(key)) return r;
  auto gone = std::make_shared<Node>();
  gone->exists = false;
  names_[key] = gone;
  return 0;
}

int OverlayOs::Rename(const char* from, const char* to, bool replace) {
  std::string old_key = Key(from), new_key = Key(to);
  Remember(old_key, from);
  Remember(new_key, to);
  int error;
  NodePtr node = Look(old_key, &error);
  if (error < 0) return error;
  if (!node) return -ENOENT;
  NodePtr there = Look(new_key, &error);
  if (error < 0) return error;
  if (there && !replace) return -EEXIST;
  if (there && there->info.kind == FileKind::kDirectory) return -EISDIR;
  if (old_key == new_key) return 0;
  if (int r = FolderWritable(old_key)) return r;
  if (int r = FolderWritable(new_key)) return r;
  auto gone = std::make_shared<Node>();
  gone->exists = false;
  names_[new_key] = node;
  names_[old_key] = gone;
  return 0;
}

std::vector<OverlayOs::Change> OverlayOs::Changes() {
  std::vector<Change> changes;
  for (const std::string& key : order_) {
    auto it = names_.find(key);
    if (it == names_.end()) continue;
    const Node& n = *it->second;
    FileInfo disk;
    bool on_disk = target()->Stat(key.c_str(), &disk) == 0 && disk.kind != FileKind::kMissing;
    Change c;
    c.name = spelled_[key];
    if (!n.exists) {
      if (on_disk) changes.push_back(c);
      continue;
    }
    if (!n.in_memory && n.disk == key) continue;  // the disk's own file, untouched
    // What the name would hold, and whether the disk holds the same. A
    // file that only moved is read from the disk as it goes.
    Sha256 hash;
    if (n.in_memory) {
      if (on_disk && disk.size == n.data.size() && SameAsDisk(key, n.data)) continue;
      n.data.ForEachPiece([&hash](std::string_view piece) { hash.Add(piece); });
      c.size = n.data.size();
    } else {
      uint64_t size = 0;
      if (on_disk && disk.size == Size(n) && SameFiles(key, n.disk)) continue;
      if (!HashFile(n.disk, &hash, &size)) continue;
      c.size = size;
    }
    c.exists = true;
    c.sha256 = hash.HexDigest();
    changes.push_back(c);
  }
  return changes;
}

std::string OverlayOs::Appended(const std::string& name) {
  auto it = names_.find(Key(name.c_str()));
  if (it == names_.end() || !it->second->exists || !it->second->in_memory) return std::string();
  const Node& n = *it->second;
  return n.data.From(n.low_water);
}
