// One run at a time on a prompt file: the lock file NAME.lock next to it,
// held with an open file description lock while a run works on the prompt
// file. The lock file records the run and, while the file under the prompt
// file's name may not be a whole prompt file, the backup that holds the old
// prompts and the log the run writes to; a run that is killed leaves it
// behind, so the next run can tell.
#ifndef COMMON_LOCK_FILE_H_
#define COMMON_LOCK_FILE_H_

#include <string>
#include <string_view>

#include "common/bounded_string.h"
#include "common/os.h"

/// Lock names are the prompt file's name and this.
constexpr std::string_view kLockSuffix = ".lock";

/// A held or free lock.
struct LockFile {
  int fd = -1;
  std::string name;  ///< the lock file's name
  FileId id;
  std::string who;   ///< the run the record names, while held
  bool Held() const { return fd >= 0; }
};

/// What a lock file records.
struct LockRecord {
  std::string who;     ///< the run: program and process
  std::string backup;  ///< the backup holding the old prompts, with the prompt file's folder; "" when none
  std::string log;     ///< the log of that run's block, an absolute name; "" for the console or none
};

/// How taking a lock went.
enum class LockState {
  kTaken,       ///< held now, recording this run
  kBusy,        ///< another run holds it; the record names that run
  kUnfinished,  ///< a run that ended without finishing left its backup, which the record names
  kSymlink,     ///< the lock's name is a symbolic link: nothing was touched
  kNotRegular,  ///< the lock's name is a folder, a device or a pipe: nothing was touched
  kLinked,      ///< the lock file has more than one name: nothing was touched
  kFailed,      ///< the lock file could not be made; the code is held
};

/// Takes the lock of the prompt file `prompt` for the run `who` (program
/// and process). The lock file is never followed through a symbolic link
/// and never made over one. A lock left by a run that is gone is taken
/// over, unless it names a backup that still exists (kUnfinished); with
/// take_unfinished, that one is held too (to put the backup back), its
/// record left as it is, for LeaveLock to keep or ReleaseLock to remove.
/// *found gets what the lock file recorded when it was there already.
LockState TakeLock(LockFile& lock, std::string_view prompt, std::string_view who, LockRecord* found,
                   bool take_unfinished = false);
/// The message for a lock that was not taken (any state but kTaken and
/// kFailed), naming the prompt file and what stands in the way.
Str255 LockRefusal(const LockFile& lock, LockState state, std::string_view prompt, const LockRecord& found);
/// Records in the held lock the backup that is about to hold the old
/// prompts and the log of the block (as named; the record keeps it as an
/// absolute name, "" for the console), and makes the record durable; the
/// code is held on failure.
void RecordBackup(LockFile& lock, std::string_view backup, std::string_view log);
/// Removes the lock file, when its name still stands for the file this
/// run holds, and releases the lock; a failure's code is held (the file
/// may then stay). The removal is not synced: a lock that a power loss
/// brings back is at worst one that stops the next run, naming a backup
/// that exists.
void ReleaseLock(LockFile& lock);
/// Releases the lock but leaves its file, with what it records, for the
/// next run to find.
void LeaveLock(LockFile& lock);

#endif  // COMMON_LOCK_FILE_H_
