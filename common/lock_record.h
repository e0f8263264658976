// What a lock file records: a line per field, each "key value" and CR LF.
// The fields are "run" (the program and process), "state", and but for the
// state "running" "backup" (a name in the prompt file's folder) and "log"
// (an absolute name, empty for the console), and for "swapped" "file" (an
// inode number). A value holds every byte below 32, 127 and '%' as '%' and
// two capital hex digits, so that no name can make a record read as other
// fields. The record of the release before, the lines "who", "backup" and
// "log" (the last two once a backup was chosen), is read too.
#ifndef COMMON_LOCK_RECORD_H_
#define COMMON_LOCK_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>

/// What a record says the run had come to.
enum class LockStage : uint8_t {
  kRunning,    ///< "running": nothing moved yet
  kUpgrading,  ///< "upgrading": the backup holds the old prompts; the prompt file's name may hold a half-built file
  kFinished,   ///< "finished": the block is done, its prompt file whole and on disk
  kSwapped,    ///< "swapped": an undo gives the prompt file's name the file `file`; until it has it, as kUpgrading
};

/// What a lock file records.
struct LockRecord {
  std::string who;     ///< the run: program and process
  LockStage stage = LockStage::kRunning;
  std::string backup;  ///< the backup, with the prompt file's folder; "" when none
  std::string log;     ///< the log of that run's block, an absolute name; "" for the console or none
  uint64_t file = 0;   ///< kSwapped: the inode number the prompt file's name is to have
};

/// The bytes of a record; the backup goes in without its folder.
std::string LockRecordText(const LockRecord& record);
/// Reads a record of either form into *rec, this release's strictly (its
/// keys in order, every value as the writer escapes it). NUL bytes after
/// it, where a power loss kept a length and not the bytes, are no part of
/// it. The backup comes out as the record names it, without a folder.
/// False for anything else.
bool ParseLockRecord(std::string_view text, LockRecord* rec);

#endif  // COMMON_LOCK_RECORD_H_
