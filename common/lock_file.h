// One run at a time on a prompt file: the lock file NAME.lock next to it,
// held with flock(2) while a run works on the prompt file. The lock file
// records the run and, while the file under the prompt file's name may not
// be a whole prompt file, the backup that holds the old prompts; a run that
// is killed leaves it behind, so the next run can tell.
#ifndef COMMON_LOCK_FILE_H_
#define COMMON_LOCK_FILE_H_

#include <string_view>

#include "common/bounded_string.h"
#include "common/file_ops.h"
#include "common/os.h"

/// Lock names are the prompt file's name and this.
constexpr std::string_view kLockSuffix = ".lock";

/// A held or free lock.
struct LockFile {
  int fd = -1;
  BoundedString<kMaxNameLen + kLockSuffix.size()> name;
  FileId id;
  Str255 who;  ///< the run the record names, while held
  bool Held() const { return fd >= 0; }
};

/// How taking a lock went.
enum class LockState {
  kTaken,       ///< held now, recording this run
  kBusy,        ///< another run holds it; *other names that run
  kUnfinished,  ///< a run that ended without finishing left its backup, *other
  kFailed,      ///< the lock file could not be made; the code is held
};

/// Takes the lock of the prompt file `prompt` for the run `who` (program
/// and process). A lock left by a run that is gone is taken over, unless
/// it names a backup that still exists.
LockState TakeLock(LockFile& lock, std::string_view prompt, std::string_view who, Str255* other);
/// Records in the held lock the backup that is about to hold the old
/// prompts, and makes the record durable; the code is held on failure.
void RecordBackup(LockFile& lock, std::string_view backup);
/// Removes the lock file and releases the lock; a failure's code is held
/// (the file may then stay). The removal is not synced: a lock that a
/// power loss brings back is at worst one that stops the next run, naming
/// a backup that exists.
void ReleaseLock(LockFile& lock);
/// Releases the lock but leaves its file, with what it records, for the
/// next run to find.
void LeaveLock(LockFile& lock);

#endif  // COMMON_LOCK_FILE_H_
