/*
 * Turns path names into absolute keys without ".", ".." or empty parts, so that different
 * spellings of one file can be compared. One way works on the text alone; the other walks the name
 * part by part, asking for the view's own entry before the disk's and putting targets in place of
 * the links it follows. The two can differ where a ".." comes after a link.
 */
#include "dryrun/name_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

namespace {

/// The kernel follows at most this many symbolic links in one name.
constexpr int kMaxLinks = 40;

}  // namespace

std::string LexicalName(const std::string& cwd, const char* path) {
  std::string full = path[0] == '/' ? std::string(path) : cwd + "/" + path;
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

// The written name is given back only where its text alone leads to key. Otherwise key loses its
// cwd prefix: with cwd "/w", "/w/a" gives "a", while "/wx/a" stays whole, as the slash is compared
// too.
std::string ReportedName(const std::string& cwd, const std::string& key, const char* written) {
  if (LexicalName(cwd, written) == key) return written;
  return key.compare(0, cwd.size() + 1, cwd + "/") == 0 ? key.substr(cwd.size() + 1) : key;
}

int WalkName(const NameWalk& walk, const char* path, bool follow, std::string* key) {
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
    // Reversed, so that the first part is popped next: with "b" still to walk, a link to "x/y"
    // leaves b, y, x.
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push_parts(name);
  std::string at = name[0] == '/' ? std::string() : walk.cwd;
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
    // A last part that is not followed gets its key without a lookup, whether it exists or not.
    if (last && !follow && !must_be_folder) {
      at = next;
      break;
    }
    ViewEntry own = walk.entry(next);
    if (own != ViewEntry::kNone) {
      // The view's own files are regular files, pipes, devices, or gone.
      if (!last || must_be_folder) return own == ViewEntry::kFile ? -ENOTDIR : -ENOENT;
      at = next;
      break;
    }
    FileInfo info;
    int r = walk.disk->LinkStat(next.c_str(), &info);
    if (r < 0) return r;
    if (info.kind == FileKind::kSymlink) {
      if (++links > kMaxLinks) return -ELOOP;
      char to[PATH_MAX];
      ssize_t n = walk.disk->ReadLink(next.c_str(), to, sizeof to);
      if (n < 0) return static_cast<int>(n);
      // A target that fills the buffer may have been cut short, so it is refused.
      if (n == 0 || static_cast<size_t>(n) >= sizeof to) return n == 0 ? -ENOENT : -ENAMETOOLONG;
      std::string_view target_name(to, static_cast<size_t>(n));
      // A relative target goes on from `at`, which still names the folder holding the link.
      if (target_name[0] == '/') at.clear();
      push_parts(target_name);
      continue;
    }
    if (info.kind == FileKind::kDirectory) {
      at = next;
      continue;
    }
    // A missing last part passes here and still gets its key.
    if (!last || must_be_folder) return info.kind == FileKind::kMissing ? -ENOENT : -ENOTDIR;
    at = next;
    break;
  }
  *key = at.empty() ? "/" : at;
  return 0;
}
