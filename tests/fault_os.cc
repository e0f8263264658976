/*
 * Sits between a program and the real Os calls and makes chosen calls fail, so that error paths
 * can be run on demand. Parse turns a text into rules_, and must run before the calls those rules
 * are meant to catch. Each override then asks Hit whether a rule is due, and either returns the
 * negated errno or passes the call on to OsWrapper. Calls on a descriptor are matched by file name
 * through open_, which Open fills and Close empties. A "full" rule works apart from this: Write
 * and PWrite ask Room how many bytes still fit under its size limit.
 */
#include "tests/fault_os.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sstream>

namespace {

// The names of the operations in rule texts.
struct OpName {
  const char* name;
  // A set, so that one name can stand for several operations, as "any" and "writes" do.
  OpSet ops;
};
const OpName kOpNames[] = {
    {"open", Ops(OsOp::kOpen)},       {"read", Ops(OsOp::kRead)},
    {"pread", Ops(OsOp::kPRead)},     {"write", Ops(OsOp::kWrite)},
    {"pwrite", Ops(OsOp::kPWrite)},   {"fstat", Ops(OsOp::kFileStat)},
    {"truncate", Ops(OsOp::kTruncate)}, {"sync", Ops(OsOp::kSync)},
    {"lock", Ops(OsOp::kLock)},       {"chmod", Ops(OsOp::kChmod)},
    {"chown", Ops(OsOp::kChown)},     {"close", Ops(OsOp::kClose)},
    {"stat", Ops(OsOp::kStat)},       {"lstat", Ops(OsOp::kLinkStat)},
    {"readlink", Ops(OsOp::kReadLink)}, {"unlink", Ops(OsOp::kUnlink)},
    {"exchange", Ops(OsOp::kExchange)}, {"mkdtemp", Ops(OsOp::kMakeTempFolder)},
    {"rmdir", Ops(OsOp::kRemoveFolder)}, {"run", Ops(OsOp::kRun)},
    {"rename", Ops(OsOp::kRename)},   {"any", kAllOps},
    {"writes", kWriteOps},
};

// False for the standard streams, which PathOf writes as "<stdin>" and so on, and for a descriptor
// that open_ does not know. Those calls stay out of the per-file counts and are not matched by a
// "*" rule.
bool Named(const std::string& path) { return !path.empty() && path[0] != '<'; }

// Whether a name ends in `end`; a '*' in `end` stands for any bytes.
bool Ends(const std::string& name, const std::string& end) {
  size_t star = end.find('*');
  if (star == std::string::npos) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  }
  // The part before the star is taken where it last occurs, and the rest of the name must then end
  // in the rest of the pattern. For ".O*D" and "P.OLD", ".O" is found at 1, which leaves "LD" to
  // end in "D".
  std::string before = end.substr(0, star);
  size_t at = name.rfind(before);
  return at != std::string::npos && Ends(name.substr(at + before.size()), end.substr(star + 1));
}

}  // namespace

// Rules are separated by ';' and their fields by ':', as operation, path, nth, error and optional
// flags. "write:P.DAT:2:5:+" fails the second write to P.DAT and those after it with errno 5. The
// first malformed rule ends the parse with false, and the rules read before it stay in rules_.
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
      rule.full = true;
      rule.path = f[1];
      rule.limit = std::strtoull(f[2].c_str(), nullptr, 10);
      rules_.push_back(rule);
      continue;
    }
    if (f.size() < 4 || f.size() > 5) return false;
    for (const OpName& n : kOpNames) {
      if (f[0] == n.name) rule.ops = n.ops;
    }
    if (rule.ops == 0) return false;
    rule.path = f[1];
    // In a rename rule "a>b" asks for both names. For other operations a '>' is simply part of the
    // path.
    size_t arrow = rule.ops == Ops(OsOp::kRename) ? rule.path.find('>') : std::string::npos;
    if (arrow != std::string::npos) {
      rule.to = rule.path.substr(arrow + 1);
      rule.path.resize(arrow);
    }
    rule.nth = std::atoi(f[2].c_str());
    rule.err = std::atoi(f[3].c_str());
    if (f.size() == 5) {
      rule.sticky = f[4].find('+') != std::string::npos;
      rule.partial = f[4].find('p') != std::string::npos;
      rule.signal = f[4].find('s') != std::string::npos;
    }
    // atoi gives 0 for text that is no number, so this refuses such fields as well. Calls are
    // counted from 1.
    if (rule.nth < 1 || rule.err < 1) return false;
    rules_.push_back(rule);
  }
  return true;
}

// Counts the call and returns the rule that makes it fail, or nullptr to let it through. The
// pointer leads into rules_, so that Fail can change the rule for later calls.
FaultRule* FaultOs::Hit(OsOp op, const std::string& path, const std::string& other) {
  ++calls_;
  // Writes and syncs note themselves, with more.
  if (tracing_ && (Ops(op) & (kWriteOps | Ops(OsOp::kSync))) == 0) {
    std::string name;
    for (const OpName& n : kOpNames) {
      if (n.ops == Ops(op)) name = n.name;
    }
    trace_.push_back(name + " " + path + (other.empty() ? "" : ">" + other));
  }
  bool named = Named(path);
  bool write = (Ops(op) & kWriteOps) != 0;
  if (named) {
    ++file_calls_;
    if (write) ++file_writes_;
  }
  for (FaultRule& rule : rules_) {
    if (rule.full || (rule.ops & Ops(op)) == 0) continue;
    auto has = Ends;
    // With no second name in the rule, a call on two paths, such as Exchange, matches if either
    // path fits.
    if (rule.path == "*") {
      if (!named) continue;
    } else if (!rule.to.empty()) {
      if (!has(path, rule.path) || !has(other, rule.to)) continue;
    } else if (!has(path, rule.path) && (other.empty() || !has(other, rule.path))) {
      continue;
    }
    // Each rule keeps its own count of matching calls. With nth 2, the second one fails, and a
    // sticky rule fails the third and later ones too. A rule that fires ends the loop, so the
    // rules after it do not count that call.
    ++rule.seen;
    if (rule.seen == rule.nth || (rule.sticky && rule.seen > rule.nth)) {
      ++injected_;
      // Here err is a signal number. If the process survives the signal, the call goes on to the
      // remaining rules.
      if (rule.signal) {
        ::kill(::getpid(), rule.err);
        continue;
      }
      return &rule;
    }
  }
  return nullptr;
}

// The smallest limit among the matching rules wins. With a limit of 100, 30 bytes at offset 90
// have room for 10, and at offset 120 for none; the comparison keeps the unsigned subtraction from
// wrapping.
size_t FaultOs::Room(const std::string& path, uint64_t offset, size_t len) const {
  size_t room = len;
  for (const FaultRule& rule : rules_) {
    if (!rule.full || !Ends(path, rule.path)) continue;
    uint64_t fits = offset >= rule.limit ? 0 : rule.limit - offset;
    if (fits < room) room = static_cast<size_t>(fits);
  }
  return room;
}

// Gives the path as it was passed to Open; a later Rename does not change it.
std::string FaultOs::PathOf(int fd) const {
  if (fd == 0) return "<stdin>";
  if (fd == 1) return "<stdout>";
  if (fd == 2) return "<stderr>";
  auto it = open_.find(fd);
  return it == open_.end() ? std::string() : it->second.path;
}

uint64_t FaultOs::WriteOffset(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) return 0;
  // An appending write lands at the end of the file, wherever the last one stopped, so the size is
  // asked for anew. Going straight to OsWrapper keeps this query out of the counts and the rules.
  if (it->second.append) {
    FileInfo info;
    if (OsWrapper::FileStat(fd, &info) == 0) it->second.offset = info.size;
  }
  return it->second.offset;
}

template <typename Call>
ssize_t FaultOs::Fail(FaultRule* r, size_t len, Call call) {
  // The rule turns from partial to sticky. A write of 100 bytes moves 50, and the caller's next
  // try for the rest gets the error. A single byte has no half, so it fails at once.
  if (r->partial && len > 1) {  // half the bytes move, then the medium fails
    r->partial = false;
    r->sticky = true;
    return call(len / 2);
  }
  return -r->err;
}

int FaultOs::Open(const char* path, int flags, mode_t mode) {
  if (FaultRule* r = Hit(OsOp::kOpen, path)) return -r->err;
  int fd = OsWrapper::Open(path, flags, mode);
  if (fd >= 0) open_[fd] = {path, (flags & O_APPEND) != 0, 0};
  return fd;
}

ssize_t FaultOs::Read(int fd, void* buf, size_t len) {
  if (FaultRule* r = Hit(OsOp::kRead, PathOf(fd))) return -r->err;
  ssize_t n = OsWrapper::Read(fd, buf, len);
  auto it = open_.find(fd);
  // Reads and writes share one file position, so reads must move the tracked offset too, or Room
  // would measure the next write from the wrong place.
  if (n > 0 && it != open_.end()) it->second.offset += static_cast<uint64_t>(n);
  return n;
}

ssize_t FaultOs::PRead(int fd, void* buf, size_t len, uint64_t offset) {
  if (FaultRule* r = Hit(OsOp::kPRead, PathOf(fd))) {
    return Fail(r, len, [&](size_t n) { return OsWrapper::PRead(fd, buf, n, offset); });
  }
  return OsWrapper::PRead(fd, buf, len, offset);
}

namespace {

// The first bytes of a write, for the trace.
std::string Shown(const void* buf, size_t len) {
  std::string text(static_cast<const char*>(buf), len < 60 ? len : 60);
  // Line ends are replaced so that a call stays on one trace line, and zero bytes because they
  // would cut the line short when it is printed as a C string.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = '|';
    if (c == '\0') c = '.';
  }
  return ": " + text;
}

}  // namespace

ssize_t FaultOs::Write(int fd, const void* buf, size_t len) {
  std::string path = PathOf(fd);
  if (tracing_) trace_.push_back("write " + path + Shown(buf, len));
  // Advances by what was really written, which can be less than was asked for.
  auto moved = [&](ssize_t n) {
    auto it = open_.find(fd);
    if (n > 0 && it != open_.end()) it->second.offset += static_cast<uint64_t>(n);
    return n;
  };
  size_t room = Named(path) ? Room(path, WriteOffset(fd), len) : len;
  // Behaves like a filling disk: first a short write up to the limit, then ENOSPC. Hit is passed
  // over, so the call is counted here and no rule's own count moves.
  if (room < len) {
    ++calls_;
    if (room == 0) return -ENOSPC;
    return moved(OsWrapper::Write(fd, buf, room));
  }
  if (FaultRule* r = Hit(OsOp::kWrite, path)) {
    return Fail(r, len, [&](size_t n) { return moved(OsWrapper::Write(fd, buf, n)); });
  }
  return moved(OsWrapper::Write(fd, buf, len));
}

ssize_t FaultOs::PWrite(int fd, const void* buf, size_t len, uint64_t offset) {
  std::string path = PathOf(fd);
  if (tracing_) trace_.push_back("pwrite " + path + Shown(buf, len));
  // The offset comes with the call and the file position stays put, so open_ is neither asked for
  // it nor updated.
  size_t room = Room(path, offset, len);
  if (room < len) {
    ++calls_;
    if (room == 0) return -ENOSPC;
    return OsWrapper::PWrite(fd, buf, room, offset);
  }
  if (FaultRule* r = Hit(OsOp::kPWrite, path)) {
    return Fail(r, len, [&](size_t n) { return OsWrapper::PWrite(fd, buf, n, offset); });
  }
  return OsWrapper::PWrite(fd, buf, len, offset);
}

int FaultOs::FileStat(int fd, FileInfo* info) {
  if (FaultRule* r = Hit(OsOp::kFileStat, PathOf(fd))) return -r->err;
  return OsWrapper::FileStat(fd, info);
}

int FaultOs::Truncate(int fd, uint64_t size) {
  if (FaultRule* r = Hit(OsOp::kTruncate, PathOf(fd))) return -r->err;
  return OsWrapper::Truncate(fd, size);
}

int FaultOs::Sync(int fd, bool metadata) {
  // Noted before the rules are asked, so a sync that is made to fail is in the trace too.
  if (tracing_) trace_.push_back("sync " + PathOf(fd) + (metadata ? " +meta" : ""));
  if (FaultRule* r = Hit(OsOp::kSync, PathOf(fd))) return -r->err;
  return OsWrapper::Sync(fd, metadata);
}

int FaultOs::Lock(int fd, LockOp op) {
  if (FaultRule* r = Hit(OsOp::kLock, PathOf(fd))) return -r->err;
  return OsWrapper::Lock(fd, op);
}

int FaultOs::Chmod(int fd, uint32_t mode) {
  if (FaultRule* r = Hit(OsOp::kChmod, PathOf(fd))) return -r->err;
  return OsWrapper::Chmod(fd, mode);
}

int FaultOs::Chown(int fd, uint32_t uid, uint32_t gid) {
  if (FaultRule* r = Hit(OsOp::kChown, PathOf(fd))) return -r->err;
  return OsWrapper::Chown(fd, uid, gid);
}

int FaultOs::Close(int fd) {
  // The path is taken before the entry goes. The entry must go even if the close fails, since the
  // system may give the same number to the next file opened.
  std::string path = PathOf(fd);
  open_.erase(fd);
  if (FaultRule* r = Hit(OsOp::kClose, path)) {
    OsWrapper::Close(fd);  // the descriptor is gone even when close reports an error
    return -r->err;
  }
  return OsWrapper::Close(fd);
}

int FaultOs::Stat(const char* path, FileInfo* info) {
  if (FaultRule* r = Hit(OsOp::kStat, path)) return -r->err;
  return OsWrapper::Stat(path, info);
}

int FaultOs::LinkStat(const char* path, FileInfo* info) {
  if (FaultRule* r = Hit(OsOp::kLinkStat, path)) return -r->err;
  return OsWrapper::LinkStat(path, info);
}

ssize_t FaultOs::ReadLink(const char* path, char* buf, size_t len) {
  if (FaultRule* r = Hit(OsOp::kReadLink, path)) return -r->err;
  return OsWrapper::ReadLink(path, buf, len);
}

int FaultOs::Unlink(const char* path) {
  if (FaultRule* r = Hit(OsOp::kUnlink, path)) return -r->err;
  return OsWrapper::Unlink(path);
}

int FaultOs::Exchange(const char* a, const char* b) {
  if (FaultRule* r = Hit(OsOp::kExchange, a, b)) return -r->err;
  return OsWrapper::Exchange(a, b);
}

int FaultOs::MakeTempFolder(char* templ) {
  // Rules are matched against the template, as the final name is not known until the folder is
  // made.
  if (FaultRule* r = Hit(OsOp::kMakeTempFolder, templ)) return -r->err;
  return OsWrapper::MakeTempFolder(templ);
}

int FaultOs::RemoveFolder(const char* path) {
  if (FaultRule* r = Hit(OsOp::kRemoveFolder, path)) return -r->err;
  return OsWrapper::RemoveFolder(path);
}

int FaultOs::RunAndWait(const char* const* argv, int* status) {
  // The path a rule is matched against is the program's name, argv[0].
  if (FaultRule* r = Hit(OsOp::kRun, argv[0])) return -r->err;
  return OsWrapper::RunAndWait(argv, status);
}

int FaultOs::Rename(const char* from, const char* to, bool replace) {
  if (FaultRule* r = Hit(OsOp::kRename, from, to)) return -r->err;
  return OsWrapper::Rename(from, to, replace);
}
