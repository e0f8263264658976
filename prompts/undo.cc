#include "prompts/undo.h"

#include <cerrno>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/lock_file.h"
#include "common/os.h"
#include "prompts/undo_files.h"

namespace {

// A line on standard output: the parts, whole, and LF. Names and the
// lock's record are among the parts: none of them ends the line.
void Say(Output& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) EmitText(out, part);
  Emit(out, "\n");
}

// An earlier undo swapped the names, and the swap stands, but it could not
// make it durable: this undo makes it so and removes that undo's lock. It
// swaps nothing: a swap back could put a half-built file in service.
int FinishSwap(Output& out, std::string_view prompt, Undo& u) {
  if (uint16_t code = SyncFolder(out.os, prompt)) {
    LeaveLock(u.lock);
    return FileError(out, kFolderWriteFailed, prompt, code);
  }
  Say(out, {prompt, " holds what ", u.found.backup, " held: ", u.found.who, " put it back, and that is on disk now"});
  uint16_t code = ReleaseLock(u.lock);
  if (code == 0) Say(out, {"The lock ", u.lock.name, ", which ", u.found.who, " left, is removed"});
  int status = FlushOutput(out);
  return code != 0 ? FileError(out, "Error removing ", u.lock.name, code) : status;
}

// What each name holds now.
void SayWhatIsWhere(Output& out, std::string_view prompt, const Undo& u, bool durable) {
  Say(out, {prompt, " now holds what ", u.backup, " held (", Size(u.old), ")"});
  if (u.before.kind == FileKind::kMissing) {
    Say(out, {u.backup, " is gone: its file has its prompt file's name again"});
  } else {
    Say(out, {u.backup, " now holds what ", prompt,
              u.Killed() ? " held, which the run that did not finish left there (" : " held (", Size(u.before),
              durable ? "); the same undo swaps them back" : ")"});
  }
  if (!u.not_used.empty()) {
    Say(out, {"The log ", u.found.log, " that ", u.lock.name, " names is not used: ", u.not_used});
  }
  if (!durable) {
    Say(out, {"The swap is not known to be on disk: ", u.lock.name, " is kept and says so, and prompts undo ", prompt,
              " again finishes it"});
  }
}

// The swap, with the lock's record and the log line: one step that no
// signal splits. The lock says first which file the prompt file's name is
// to have, so that whether or not a power loss keeps the swap it tells the
// next run where the old prompts are. Returns -1 once the names are
// swapped (*unsure when a step after that failed), else the status.
int Swap(Output& out, std::string_view prompt, Undo& u, bool* unsure) {
  bool swap = u.before.kind != FileKind::kMissing;
  std::string as_found = u.lock.text;
  LockRecord intent;
  intent.who = u.who;
  intent.stage = LockStage::kSwapped;
  intent.backup = u.backup;
  intent.log = u.Killed() ? u.found.log : std::string();
  intent.file = u.old.id.ino;
  int status = -1;
  if (uint16_t code = ReplaceLockRecord(u.lock, LockRecordText(intent))) {
    status = FileError(out, "Error writing ", u.lock.name, code);
  } else {
    // Both files survive the swap, and a second undo swaps them back. Where
    // the killed run left nothing under the prompt file's name, the backup
    // takes it, and never a name that is taken.
    OsName a(prompt), b(u.backup);
    int r = swap ? out.os.Exchange(a.path, b.path) : out.os.Rename(b.path, a.path, /*replace=*/false);
    if (swap && (r == -EINVAL || r == -ENOSYS || r == -EOPNOTSUPP)) {
      Complain(out, {"the file system of ", prompt, " cannot swap two names in one step: nothing was "
                     "changed; put ", u.backup, " back by hand"});
      status = kPromptsRefused;
    } else if (r < 0) {
      status = FileError(out, swap ? "Error swapping " : "Error renaming ", u.backup, IoCodeFromErrno(r));
    }
  }
  if (status >= 0) {
    // Nothing moved: the lock says again what it said. Where it cannot, it
    // names the backup that still holds what it held: the failure told is
    // the one above.
    (void)ReplaceLockRecord(u.lock, as_found);
    return status;
  }
  uint16_t code = SyncFolder(out.os, prompt);
  bool durable = code == 0;
  *unsure = !durable;
  if (!durable) FileError(out, kFolderWriteFailed, prompt, code);
  SayWhatIsWhere(out, prompt, u, durable);
  bool opening = false;
  uint16_t err = u.log_name.empty() ? 0 : WriteUndoLine(u, prompt, swap, durable, &opening);
  if (err != 0) {
    FileError(out, opening ? "Error opening " : "Error writing ", u.log_name, err);
    *unsure = true;
  }
  LogClose(u.log);
  // Until the swap is durable the lock stays, saying "swapped".
  if (!durable) {
    LeaveLock(u.lock);
    return -1;
  }
  if ((err = ReleaseLock(u.lock)) != 0) {
    FileError(out, "Error removing ", u.lock.name, err);
    *unsure = true;
  } else if (u.Killed()) {
    Say(out, {"The lock ", u.lock.name, ", which ", u.found.who, " left when it did not finish, is removed"});
  } else if (u.state == LockState::kBroken) {
    Say(out, {"The lock ", u.lock.name, ", which names no backup of ", prompt, ", is removed"});
  }
  return -1;
}

}  // namespace

int UndoRun(Output& out, const UndoOptions& o) {
  std::string_view prompt = o.file;
  auto u = std::make_unique<Undo>(out.os);
  if (int status = Itself(out, prompt, &u->before); status >= 0) return status;
  if (u->before.kind != FileKind::kMissing) {
    std::string why = NotAPromptFileToMove(out.os, prompt, u->before);
    if (!why.empty()) {
      Complain(out, {prompt, why});
      return kPromptsRefused;
    }
  }
  u->who = "prompts undo " + std::to_string(out.os.ProcessId());
  uint16_t code;
  u->state = TakeLock(u->lock, prompt, u->who, &u->found, &code, /*take_unfinished=*/true);
  if (u->state == LockState::kFailed) return FileError(out, "Error opening ", u->lock.name, code);
  if (!u->lock.Held()) {
    Complain(out, {LockRefusal(u->lock, u->state, prompt, u->found).View()});
    return kPromptsRefused;
  }
  if (u->state == LockState::kSwapped) return FinishSwap(out, prompt, *u);
  // A broken lock names nothing to believe: the backup is chosen as if
  // there were no lock.
  u->names = BackupNames(prompt);
  int status = ChooseBackup(out, o, *u);
  if (status < 0) status = ChooseUndoLog(out, o, *u);
  if (status < 0 && TerminationSignal() != 0) {
    Complain(out, {"interrupted by ", SignalName(TerminationSignal()), ": nothing was changed"});
    status = SignalStatus();
  }
  bool unsure = false;
  if (status < 0) {
    HoldTerminationSignals();
    status = Swap(out, prompt, *u, &unsure);
    LetTerminationSignalsIn();
  }
  if (status >= 0) {
    LogClose(u->log);
    // A lock that names a killed run's backup stays until that is back; a
    // broken one stays as it is.
    if (u->Killed() || u->state == LockState::kBroken) {
      LeaveLock(u->lock);
      return status;
    }
    if ((code = ReleaseLock(u->lock)) != 0) status = FileError(out, "Error removing ", u->lock.name, code);
    return status;
  }
  if (FlushOutput(out) != 0) unsure = true;
  if (TerminationSignal() != 0) return SignalStatus();
  return unsure ? kUndoIncomplete : kPromptsOk;
}
