// prompts undo's files: the backup it puts back and the log its line goes
// to, each chosen and looked at before anything moves.
#ifndef PROMPTS_UNDO_FILES_H_
#define PROMPTS_UNDO_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lock_file.h"
#include "common/log_file.h"
#include "common/os.h"
#include "prompts/backup_list.h"
#include "prompts/output.h"

/// What undo is told: the prompt file, and the options that choose its
/// backup and its log.
struct UndoOptions {
  std::string_view file;         ///< the prompt file
  std::string_view backup_name;  ///< --backup, empty when not given
  std::string_view log_name;     ///< --log
  bool log_given = false;        ///< --log was given (undo logs only then, or after a killed run)
};

/// What an undo works on, from its start to its end.
struct Undo {
  explicit Undo(Os& os) : lock(os), log(os) {}
  std::string who;                 ///< this run, as its lock records it
  FileInfo before;                 ///< what the prompt file's name itself was before the swap
  LockFile lock;
  LockState state = LockState::kFailed;
  LockRecord found;                ///< what the lock recorded when it was there
  std::vector<std::string> names;  ///< the prompt file's own backup names
  std::string backup;              ///< the one put back
  FileInfo old;                    ///< that backup before the swap
  std::string log_name;            ///< where the undo's line goes; "" for nowhere
  LogFile log;                     ///< open before the swap where it exists
  std::string not_used;            ///< why the log the lock names takes no line ("" when it does, or none is named)
  /// A run that was killed left the lock, naming its backup and its log.
  bool Killed() const { return state == LockState::kUnfinished; }
};

/// Why a file is no prompt file to move ("" when it is one), for a message
/// that names it first.
std::string NotAPromptFileToMove(Os& os, std::string_view name, const FileInfo& info);
/// Chooses u.backup and sets u.old: the backup --backup names (one of the
/// prompt file's own backup names, and after a killed run the one its lock
/// names), else the one a killed run's lock names, else the only one there
/// is; it must be a plain file of the prompt file's owner or root. Returns
/// -1, or the status after the message.
int ChooseBackup(Output& out, const UndoOptions& o, Undo& u);
/// Chooses where the undo's line goes: --log's log, else the one a killed
/// run's lock names where the lock and the log may be believed (else
/// u.not_used says why not), else none. An existing log is opened and
/// looked at now, a new one only made after the swap, so that an undo that
/// is refused makes no file. Returns -1, or the status after the message.
int ChooseUndoLog(Output& out, const UndoOptions& o, Undo& u);
/// Appends the undo's line to its log (making it first where it is new),
/// saying whether the swap is known to be on disk. Returns 0 or the code;
/// *opening says whether the open failed.
uint16_t WriteUndoLine(Undo& u, std::string_view prompt, bool swap, bool durable, bool* opening);

#endif  // PROMPTS_UNDO_FILES_H_
