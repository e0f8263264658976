/*
 * Decides permission questions from the caller's ids and the FileInfo it is given, without
 * touching the disk. The checks return 0 or a negative errno and change nothing; NewFileOwner
 * alone writes, filling in mode, uid and gid.
 */
#include "dryrun/permissions.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kKeep = static_cast<uint32_t>(-1);

}  // namespace

// Only the first class that matches counts, as in the kernel: an owner asking to write a file of
// mode 0460 gets bits 4 against a want of 2 and is refused, though the group could write.
int ModeAllows(const Caller& caller, const FileInfo& file, int how) {
  if (caller.uid == 0 && (how & X_OK) == 0) return 0;
  uint32_t bits = file.uid == caller.uid ? file.mode >> 6 : file.gid == caller.gid ? file.mode >> 3 : file.mode;
  uint32_t want = ((how & R_OK) ? 4u : 0u) | ((how & W_OK) ? 2u : 0u) | ((how & X_OK) ? 1u : 0u);
  return (bits & want) == want ? 0 : -EACCES;
}

int StickyAllows(const Caller& caller, const FileInfo& folder, const FileInfo& file) {
  if ((folder.mode & S_ISVTX) == 0 || caller.uid == 0 || file.uid == caller.uid || folder.uid == caller.uid) {
    return 0;
  }
  return -EPERM;
}

int ProtectedAllows(const Caller& caller, const FileInfo& folder, const FileInfo& file,
                    const std::function<int()>& level) {
  if (file.kind != FileKind::kRegular || (folder.mode & S_ISVTX) == 0 || file.uid == folder.uid ||
      file.uid == caller.uid) {
    return 0;
  }
  // Root too: the rule asks for no privilege.
  int at = level();
  if (at == 0) return 0;
  // A folder of mode 01777 refuses at level 1 and up, one of mode 01770 only from level 2.
  if ((folder.mode & 0002) != 0 || ((folder.mode & 0020) != 0 && at >= 2)) return -EACCES;
  return 0;
}

void NewFileOwner(const Caller& caller, const FileInfo& folder, uint32_t mode, FileInfo* file) {
  // With a mask of 022, a mode of 0666 becomes 0644.
  file->mode = mode & ~caller.umask & 07777;
  file->uid = caller.uid;
  file->gid = (folder.mode & S_ISGID) ? folder.gid : caller.gid;
}

int ChmodAllows(const Caller& caller, const FileInfo& file) {
  return caller.uid == 0 || file.uid == caller.uid ? 0 : -EPERM;
}

int ChownAllows(const Caller& caller, const FileInfo& file, uint32_t uid, uint32_t gid) {
  if (caller.uid == 0) return 0;
  bool keep_uid = uid == kKeep || uid == file.uid;
  bool my_group = gid == kKeep || gid == caller.gid;
  return keep_uid && my_group && file.uid == caller.uid ? 0 : -EPERM;
}
