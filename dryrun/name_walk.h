// The walk of a name as the kernel walks it, for a dry run's view: links
// (of folders, and of the last part where it is followed) and ".." after a
// linked folder lead where they lead on the disk, while the names the view
// holds itself stand for what the view made of them. The disk is only
// asked (lstat, readlink), never changed.
#ifndef DRYRUN_NAME_WALK_H_
#define DRYRUN_NAME_WALK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "common/os.h"

/// What the view holds under a key (an absolute, clean name).
enum class ViewEntry : uint8_t {
  kNone,  ///< nothing of its own: the disk says what the name is
  kFile,  ///< a file of the view's own (a regular file, a pipe or a device)
  kGone,  ///< a name the run removed or renamed away
};

/// What a walk starts from and asks.
struct NameWalk {
  Os* disk = nullptr;
  std::string cwd;  ///< the current folder, absolute; "" for "/"
  std::function<ViewEntry(const std::string& key)> entry;
};

/// The absolute, lexically clean form of a name: "." and ".." taken as
/// written, without asking the disk.
std::string LexicalName(const std::string& cwd, const char* path);

/// How a report names the file of key that the run first called `written`:
/// as written where that names it plainly, else by the file's own name,
/// relative to cwd where it lies below it.
std::string ReportedName(const std::string& cwd, const std::string& key, const char* written);

/// Resolves path as the kernel would, following a link in its last part
/// where follow says: 0 with the key of the file (absolute, no link or ".."
/// in its folders; the last part need not exist), or -errno where the
/// kernel would refuse the name (ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG, or
/// what the disk answers).
int WalkName(const NameWalk& walk, const char* path, bool follow, std::string* key);

#endif  // DRYRUN_NAME_WALK_H_
