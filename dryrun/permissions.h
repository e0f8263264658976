// The kernel's permission rules that a dry run applies itself, where only
// a change on disk would make the kernel answer: the mode bits of a file
// the run made or changed, the sticky folder, fs.protected_regular, what a
// new file gets, and who may change a file's mode and owner. Each rule is
// a function of the facts alone.
#ifndef DRYRUN_PERMISSIONS_H_
#define DRYRUN_PERMISSIONS_H_

#include <cstdint>
#include <functional>

#include "common/os.h"

/// Who makes the calls: the effective user and group, and the file mode
/// creation mask.
struct Caller {
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t umask = 022;
};

/// 0 when the caller may use the file as `how` says (R_OK, W_OK, X_OK or'ed;
/// 0 asks nothing) by its mode bits, for its owner, its group or others
/// (root may read and write any), or -EACCES.
int ModeAllows(const Caller& caller, const FileInfo& file, int how);

/// 0 when the folder's sticky bit lets the caller remove or rename the file
/// under a name in it: only the file's owner, the folder's owner or root
/// may. -EPERM otherwise.
int StickyAllows(const Caller& caller, const FileInfo& folder, const FileInfo& file);

/// 0 when an open with O_CREAT of the existing file in the folder is allowed
/// with fs.protected_regular at level() (asked only where it decides): in a
/// sticky folder the kernel refuses a regular file owned by neither the
/// caller nor the folder's owner where others may write to the folder (at 1
/// or 2) or its group may (at 2), root too. -EACCES otherwise.
int ProtectedAllows(const Caller& caller, const FileInfo& folder, const FileInfo& file,
                    const std::function<int()>& level);

/// The mode, owner and group of a file the caller makes in the folder with
/// open's `mode`: the mode less the mask; the folder's group where the
/// folder has the set-group-id bit, else the caller's.
void NewFileOwner(const Caller& caller, const FileInfo& folder, uint32_t mode, FileInfo* file);

/// 0 when the caller may change the file's mode (its owner or root), or
/// -EPERM.
int ChmodAllows(const Caller& caller, const FileInfo& file);

/// 0 when the caller may give the file the owner and group (an id of -1
/// keeps it): root any; others, owning the file, keep the owner and may give
/// their own group (the one Caller names). -EPERM otherwise.
int ChownAllows(const Caller& caller, const FileInfo& file, uint32_t uid, uint32_t gid);

#endif  // DRYRUN_PERMISSIONS_H_
