// One run at a time on a prompt file: the lock file NAME.lock next to it,
// held with an open file description lock while a run works on the prompt
// file. The lock file records the run and, while the file under the prompt
// file's name may not be a whole prompt file, the backup that holds the old
// prompts and the log the run writes to; a run that is killed leaves it
// behind, so the next run can tell. What a record names is believed only as
// far as it is one of the prompt file's own backups.
#ifndef COMMON_LOCK_FILE_H_
#define COMMON_LOCK_FILE_H_

#include <string>
#include <string_view>

#include "common/bounded_string.h"
#include "common/lock_record.h"
#include "common/os.h"

/// Lock names are the prompt file's name and this.
constexpr std::string_view kLockSuffix = ".lock";

/// A held or free lock, reached through the Os it was made with.
struct LockFile {
  explicit LockFile(Os& os_layer) : os(os_layer) {}
  Os& os;
  int fd = -1;
  std::string name;  ///< the lock file's name
  FileId id;
  LockRecord record;  ///< while held: what it records (this run's, or what take_unfinished found)
  std::string text;   ///< while held: the record's bytes
  bool Held() const { return fd >= 0; }
};

/// How taking a lock went.
enum class LockState {
  kTaken,       ///< held now, recording this run
  kBusy,        ///< another run holds it; the record names that run
  kUnfinished,  ///< a run that ended without finishing left its backup, which the record names
  kBroken,      ///< the record does not parse, or names a file that is no backup of the prompt file
  kSwapped,     ///< take_unfinished only: an undo swapped the names, and the swap stands
  kSymlink,     ///< the lock's name is a symbolic link: nothing was touched
  kNotRegular,  ///< the lock's name is a folder, a device or a pipe: nothing was touched
  kLinked,      ///< the lock file has more than one name: nothing was touched
  kFailed,      ///< the lock file could not be made: TakeLock gives the code
};

/// Takes the lock of the prompt file `prompt` for the run `who` (program
/// and process). The lock file is never followed through a symbolic link
/// and never made over one. A lock left by a run that is gone is taken
/// over when its record names no backup, one that no longer exists, or
/// says the run finished, or that an undo's swap stands (which the folder's
/// sync makes durable first); it is kUnfinished when it names one of the
/// prompt file's own backup names that is a regular file with one name,
/// and kBroken when it does not parse or names any other file (or such a
/// name that is a link, no regular file or has a second name). With
/// take_unfinished, a kUnfinished, kBroken or
/// kSwapped lock is held too (to put a backup back), its record left as it
/// is, for LeaveLock to keep or ReleaseLock to remove. *found gets what the
/// lock file recorded when it was there already (nothing for kBroken), and
/// *failure the code of kFailed (0 for every other state). A lock file made
/// here whose record cannot be written is removed again.
[[nodiscard]] LockState TakeLock(LockFile& lock, std::string_view prompt, std::string_view who, LockRecord* found,
                                 uint16_t* failure, bool take_unfinished = false);
/// What a reader of the prompt file `prompt` learns of its lock, asked
/// without taking it or making anything (the lock is only tested, F_OFD_
/// GETLK): kBusy while a run holds it (*found names the run), kUnfinished
/// when a run that is gone left the old prompts in its backup (*found names
/// it, with the prompt file's folder), kBroken when a left record does not
/// parse or names no backup of the file; else kTaken: no lock, or one
/// that stands for nothing (stale, finished, an undo's swap that stands, or
/// a name that is no plain file, which no run can hold). The lock's name
/// goes into lock.name; lock itself stays free.
LockState ProbeLock(LockFile& lock, std::string_view prompt, LockRecord* found);
/// The message for a lock that was not taken (any state but kTaken, kSwapped
/// and kFailed), naming the prompt file and what stands in the way.
Str255 LockRefusal(const LockFile& lock, LockState state, std::string_view prompt, const LockRecord& found);
/// The line that follows a refusal of the lock, on a line of its own, with
/// the way on ("" when there is none to tell): after a run that did not
/// finish, the command that puts the old prompts back.
Str255 LockWayBack(LockState state, std::string_view prompt);
/// Replaces the held lock's record with text and makes it durable
/// (fdatasync). Returns 0 or the code.
[[nodiscard]] uint16_t ReplaceLockRecord(LockFile& lock, std::string_view text);
/// Records in the held lock that the backup is about to hold the old
/// prompts and the log of the block (as named; the record keeps it as an
/// absolute name, "" for the console), and makes the record and the lock's
/// name durable. Returns 0 or the code.
[[nodiscard]] uint16_t RecordBackup(LockFile& lock, std::string_view backup, std::string_view log);
/// Records in the held lock that the block is finished, its prompt file
/// whole, and makes that durable (one fdatasync): a lock that a power loss
/// brings back then never sends the next run to the backup. Returns 0 or
/// the code.
[[nodiscard]] uint16_t RecordFinished(LockFile& lock);
/// Removes the lock file, when its name still stands for the file this
/// run holds, and releases the lock. Returns 0 or the code of a failure
/// (the file may then stay). The removal is not synced: what the record
/// says must hold whether it comes back or not.
[[nodiscard]] uint16_t ReleaseLock(LockFile& lock);
/// Releases the lock but leaves its file, with what it records, for the
/// next run to find.
void LeaveLock(LockFile& lock);

#endif  // COMMON_LOCK_FILE_H_
