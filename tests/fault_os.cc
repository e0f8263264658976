#include "tests/fault_os.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <sstream>

bool FaultOs::Parse(const std::string& text) {
  std::stringstream all(text);
  std::string item;
  while (std::getline(all, item, ';')) {
    if (item.empty()) continue;
    std::vector<std::string> f;
    std::stringstream parts(item);
    std::string part;
    while (std::getline(parts, part, ':')) f.push_back(part);
    FaultRule rule;
    if (f.size() == 3 && f[0] == "full") {
      rule.op = f[0];
      rule.path = f[1];
      rule.limit = std::strtoull(f[2].c_str(), nullptr, 10);
      rules_.push_back(rule);
      continue;
    }
    if (f.size() < 4 || f.size() > 5) return false;
    rule.op = f[0];
    rule.path = f[1];
    rule.nth = std::atoi(f[2].c_str());
    rule.err = std::atoi(f[3].c_str());
    if (f.size() == 5) {
      rule.sticky = f[4].find('+') != std::string::npos;
      rule.partial = f[4].find('p') != std::string::npos;
    }
    if (rule.nth < 1 || rule.err < 1) return false;
    rules_.push_back(rule);
  }
  return true;
}

FaultRule* FaultOs::Hit(const char* op, const std::string& path) {
  ++calls_;
  std::string kind = op;
  bool named = !path.empty() && path[0] != '<';
  bool write = kind == "write" || kind == "pwrite";
  if (named) {
    ++file_calls_;
    if (write) ++file_writes_;
  }
  for (FaultRule& rule : rules_) {
    if (rule.op == "full") continue;
    if (rule.op != "any" && rule.op != kind && !(rule.op == "writes" && write)) continue;
    if (rule.path == "*") {
      if (!named) continue;
    } else if (!rule.path.empty() && path.find(rule.path) == std::string::npos) {
      continue;
    }
    ++rule.seen;
    if (rule.seen == rule.nth || (rule.sticky && rule.seen > rule.nth)) {
      ++injected_;
      return &rule;
    }
  }
  return nullptr;
}

size_t FaultOs::Room(const std::string& path, uint64_t offset, size_t len) const {
  size_t room = len;
  for (const FaultRule& rule : rules_) {
    if (rule.op != "full" || path.find(rule.path) == std::string::npos) continue;
    uint64_t fits = offset >= rule.limit ? 0 : rule.limit - offset;
    if (fits < room) room = static_cast<size_t>(fits);
  }
  return room;
}

std::string FaultOs::PathOf(int fd) const {
  if (fd == 0) return "<stdin>";
  if (fd == 1) return "<stdout>";
  if (fd == 2) return "<stderr>";
  auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? std::string() : it->second;
}

int FaultOs::Open(const char* path, int flags, mode_t mode) {
  if (FaultRule* r = Hit("open", path)) return -r->err;
  int fd = Os::Open(path, flags, mode);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

ssize_t FaultOs::Read(int fd, void* buf, size_t len) {
  if (FaultRule* r = Hit("read", PathOf(fd))) return -r->err;
  return Os::Read(fd, buf, len);
}

ssize_t FaultOs::PRead(int fd, void* buf, size_t len, uint64_t offset) {
  if (FaultRule* r = Hit("pread", PathOf(fd))) {
    if (r->partial && len > 1) {  // half the bytes arrive, then the medium fails
      r->partial = false;
      r->sticky = true;
      return Os::PRead(fd, buf, len / 2, offset);
    }
    return -r->err;
  }
  return Os::PRead(fd, buf, len, offset);
}

ssize_t FaultOs::Write(int fd, const void* buf, size_t len) {
  std::string path = PathOf(fd);
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && (::fcntl(fd, F_GETFL) & O_APPEND)) at = ::lseek(fd, 0, SEEK_END);
  size_t room = at >= 0 ? Room(path, static_cast<uint64_t>(at), len) : len;
  if (room < len) {
    ++calls_;
    if (room == 0) return -ENOSPC;
    return Os::Write(fd, buf, room);
  }
  if (FaultRule* r = Hit("write", path)) {
    if (r->partial && len > 1) {
      r->partial = false;  // the rest of the bytes meet the failure
      r->sticky = true;
      return Os::Write(fd, buf, len / 2);
    }
    return -r->err;
  }
  return Os::Write(fd, buf, len);
}

ssize_t FaultOs::PWrite(int fd, const void* buf, size_t len, uint64_t offset) {
  std::string path = PathOf(fd);
  size_t room = Room(path, offset, len);
  if (room < len) {
    ++calls_;
    if (room == 0) return -ENOSPC;
    return Os::PWrite(fd, buf, room, offset);
  }
  if (FaultRule* r = Hit("pwrite", path)) {
    if (r->partial && len > 1) {
      r->partial = false;
      r->sticky = true;
      return Os::PWrite(fd, buf, len / 2, offset);
    }
    return -r->err;
  }
  return Os::PWrite(fd, buf, len, offset);
}

int FaultOs::FileSize(int fd, uint64_t* size, FileId* id) {
  if (FaultRule* r = Hit("size", PathOf(fd))) return -r->err;
  return Os::FileSize(fd, size, id);
}

int FaultOs::Truncate(int fd, uint64_t size) {
  if (FaultRule* r = Hit("truncate", PathOf(fd))) return -r->err;
  return Os::Truncate(fd, size);
}

int FaultOs::Close(int fd) {
  std::string path = PathOf(fd);
  fd_paths_.erase(fd);
  if (FaultRule* r = Hit("close", path)) {
    Os::Close(fd);  // the descriptor is gone even when close reports an error
    return -r->err;
  }
  return Os::Close(fd);
}

int FaultOs::Stat(const char* path, NameKind* kind, FileId* id) {
  if (FaultRule* r = Hit("stat", path)) return -r->err;
  return Os::Stat(path, kind, id);
}

int FaultOs::Unlink(const char* path) {
  if (FaultRule* r = Hit("unlink", path)) return -r->err;
  return Os::Unlink(path);
}

int FaultOs::RenameNoReplace(const char* from, const char* to) {
  if (FaultRule* r = Hit("rename", std::string(from) + "\n" + to)) return -r->err;
  return Os::RenameNoReplace(from, to);
}
