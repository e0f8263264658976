#include "upgrader/backup.h"

#include <climits>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "upgrader/report.h"

namespace {

/// Until it has the backup's permissions, the new file is its owner's only.
constexpr uint32_t kPrivateMode = 0600;

// Copies OldCount records from OldFile to NewFile; IoCode tells the outcome.
void CopySet(Upgrader& u) {
  // A termination signal stops the copy between batches.
  CopySide failed = CopyPrompts(u.OldFile, u.NewFile, u.OldCount, *u.Batch, &u.IoCode,
                                [](PromptRecord*, uint32_t) { return TerminationSignal() == 0; });
  if (failed == CopySide::kRead) {
    (void)ReportError(u, FileMessage("Error reading ", u.BackupName.View(), u.IoCode));
  } else if (failed == CopySide::kWrite) {
    (void)ReportError(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
  }
}

// Writes NewCount - OldCount blank records; IoCode tells the outcome.
void PadSet(Upgrader& u) {
  u.IoCode = WriteBlankPrompts(u.NewFile, u.NewCount - u.OldCount, *u.Batch);
  if (u.IoCode != 0) (void)ReportError(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
}

// What of the backup lies in neither set ("" when nothing): an odd record
// and bytes that are no whole record.
Str255 LeftOut(const Upgrader& u) {
  PromptLayout l = LayoutOfSize(u.OldBytes);
  Str255 what;
  if (l.odd) what = Compose({"an odd record (record ", Dec(l.records), ")"});
  if (l.odd && l.tail > 0) what.Append(" and ");
  if (l.tail > 0) {
    what.Append(Compose({Dec(l.tail), Plural(l.tail, " byte that is", " bytes that are"), " no whole record"}).View());
  }
  return what;
}

// A failure of the restore itself: it goes to the log too, where the log
// still takes lines, since nothing is put back after it.
Step RestoreFailed(Upgrader& u, const Str255& text) {
  if (!u.LogFailed) (void)LogLine(u, text, /*sync=*/true);
  ShowLine(u, text);
  return Step::kFailed;
}

}  // namespace

Step LockPromptFile(Upgrader& u) {
  std::string_view name = u.PromptName.View();
  // The name itself is looked at: a link would be moved instead of the
  // file it leads to, and a device or a pipe is never moved, not even for
  // a moment. No lock file is made beside any of them, nor beside a file
  // with other names, which would keep the old prompts after the upgrade.
  FileInfo info;
  OsName os_name(name);
  if (os_name.valid && u.os.LinkStat(os_name.path, &info) == 0) {
    std::string why =
        NotAPlainFile(u.os, name, info, ": name the file itself", ": the others would keep the old prompts");
    if (!why.empty()) return FatalError(u, Compose({"Prompt file ", name, why, ", please correct and restart"}));
  }
  if (u.LockGiven) {
    u.LockGiven = false;
    if (u.Lock.Held() && u.Lock.name == std::string(name) + std::string(kLockSuffix)) return Step::kOk;
    return FatalError(u, Compose({"The lock of ", name, " is not held, please correct and restart"}));
  }
  LockRecord found;
  Str255 who = Compose({"talmere ", Dec(u.os.ProcessId())});
  uint16_t code;
  LockState state = TakeLock(u.Lock, name, who.View(), &found, &code);
  if (state == LockState::kTaken) return Step::kOk;
  if (state != LockState::kFailed) {
    Step refused = FatalError(u, LockRefusal(u.Lock, state, name, found));
    Str255 way = LockWayBack(state, name);
    if (!way.empty()) ShowLine(u, way);
    return refused;
  }
  u.IoCode = code;
  // No folder, so no such prompt file either.
  if (u.IoCode == kIoNotFound) return FatalError(u, Compose({"Could not find prompt file ", name}));
  return FatalError(u, FileMessage("Error opening ", u.Lock.name, u.IoCode));
}

bool ChooseBackupName(Upgrader& u, std::string_view name) {
  // Any entry takes a name, a dangling link too: the rename would fail on it.
  for (const std::string& backup : BackupNames(name)) {
    u.BackupName.Set(backup);
    if (!NameTaken(u.os, backup)) return true;
  }
  return false;
}

Step MakeBackup(Upgrader& u, std::string_view name) {
  // The prompt file keeps its identity under the backup name.
  if (!FileExists(u.os, name, &u.BackupId)) return FatalError(u, Compose({"Could not find prompt file ", name}));
  if (BackupNames(name).empty()) {
    return FatalError(u, Compose({"The backup name of ", name, " would be longer than ", Dec(uint64_t{kMaxNameLen}),
                                  " characters, please correct and restart"}));
  }
  bool free = ChooseBackupName(u, name);
  u.IoCode = 0;
  if (free) {
    // The lock names the backup before the prompt file moves there, so that
    // a run that dies from here on is never mistaken for a finished one.
    u.IoCode = RecordBackup(u.Lock, u.BackupName.View(), u.LogName.View());
    if (u.IoCode == 0) u.IoCode = RenameFile(u.os, name, u.BackupName.View());
  }
  if (!free || u.IoCode != 0) {
    Step failed = FatalError(u, Compose({"Could not make backup file of ", name, " for ", u.ScriptName.View()}));
    // Twenty names are a limit the operator can manage: say how.
    if (!free) {
      ShowLine(u, Compose({"All ", Dec(static_cast<uint32_t>(kBackupNames)), " backup names of ", name,
                           " are taken: prompts backups --keep N ", name, " removes all but the N newest"}));
    }
    return failed;
  }
  u.BackupActive = true;
  // The backup line must still hold after a power loss.
  if (uint16_t code = SyncFolder(u.os, name)) return FatalError(u, FileMessage(kFolderWriteFailed, name, code));
  Str255 line = Compose({"A backup was created with the name of ", u.BackupName.View()});
  ShowLine(u, line.View());
  return LogLine(u, line.View(), /*sync=*/true);
}

Step OpenPromptFiles(Upgrader& u, std::string_view old_name, std::string_view new_name) {
  u.IoCode = RecordOpen(u.OldFile, old_name, Access::kRead);
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error opening ", old_name, u.IoCode));
  FileInfo old;
  u.IoCode = IoCodeFromErrno(u.os.FileStat(u.OldFile.fd, &old));
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error accessing file ", old_name, u.IoCode));
  u.OldBytes = old.size;
  PromptLayout layout = LayoutOfSize(old.size);

  // 16 bits cannot count the sets of such a file: refuse it rather than
  // rebuild it from a wrapped count.
  if (layout.per_set > kMaxPromptsPerSet) {
    return ReportFailure(u, Compose({"Prompt File ", old_name, " has more than 65535 prompts per set"}));
  }
  u.OldCount = static_cast<uint16_t>(layout.per_set);
  if (u.OldCount == 0) {
    return ReportFailure(u, Compose({"Prompt File ", old_name, " has no prompts that could be found"}));
  }
  if (u.OldCount > u.NewCount) return ReportFailure(u, "Prompt files are incompatible");
  Str255 exists = Compose({"File already exists named ", new_name, " cannot continue"});
  if (FileExists(u.os, new_name)) return FatalError(u, exists);
  // Exclusive: a file that turned up under the name since is never truncated.
  u.IoCode = RecordCreate(u.NewFile, new_name, /*exclusive=*/true, kPrivateMode);
  if (u.IoCode == kIoExists) return FatalError(u, exists);
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error opening ", new_name, u.IoCode));
  u.NewFileMade = true;
  FileInfo made;
  u.IoCode = IoCodeFromErrno(u.os.FileStat(u.NewFile.fd, &made));
  if (u.IoCode == 0) {
    u.NewFileId = made.id;
    u.IoCode = TakeOwnerAndMode(u.os, u.NewFile.fd, old);
  }
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error opening ", new_name, u.IoCode));
  return Step::kOk;
}

Step RebuildPromptFile(Upgrader& u) {
  u.IoCode = RecordSeek(u.OldFile, 0);
  if (u.IoCode != 0) return ReportFailure(u, FileMessage("Error seeking ", u.BackupName.View(), u.IoCode));
  CopySet(u);
  if (u.IoCode != 0 || CheckInterrupt(u) != Step::kOk) return Step::kFailed;
  PadSet(u);
  if (u.IoCode != 0 || CheckInterrupt(u) != Step::kOk) return Step::kFailed;
  CopySet(u);  // OldFile goes on from where the first copy left it: old set 2
  if (u.IoCode != 0 || CheckInterrupt(u) != Step::kOk) return Step::kFailed;
  PadSet(u);
  if (u.IoCode != 0 || CheckInterrupt(u) != Step::kOk) return Step::kFailed;
  Str255 left_out = LeftOut(u);
  if (left_out.empty()) return Step::kOk;
  Str255 line = Compose({"Prompt File ", u.BackupName.View(), " ends in ", left_out.View(),
                         ", not in the rebuilt ", u.PromptName.View(), ": it stays in the backup"});
  ShowLine(u, line);
  return LogLine(u, line);
}

Step SyncPromptFile(Upgrader& u) {
  // The log's own lines first: a sync of another file may make the log's
  // new length durable before its bytes.
  if (SaveLog(u) != Step::kOk) return Step::kFailed;
  u.IoCode = IoCodeFromErrno(u.os.Sync(u.NewFile.fd, /*metadata=*/false));
  if (u.IoCode != 0) return ReportFailure(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
  u.IoCode = SyncFolder(u.os, u.PromptName.View());
  if (u.IoCode != 0) return ReportFailure(u, FileMessage(kFolderWriteFailed, u.PromptName.View(), u.IoCode));
  return Step::kOk;
}

Step RecordBlockFinished(Upgrader& u) {
  u.IoCode = RecordFinished(u.Lock);
  if (u.IoCode != 0) return ReportFailure(u, FileMessage("Error writing ", u.Lock.name, u.IoCode));
  return Step::kOk;
}

void ClosePromptFiles(Upgrader& u) {
  // Both closes are made and their codes dropped, IoCode left as it is: a
  // file the block never opened gives 103, and the new file's bytes were
  // made durable before (SyncPromptFile), or are put aside by a restore.
  (void)RecordClose(u.OldFile);
  (void)RecordClose(u.NewFile);
}

void CloseAllFiles(Upgrader& u) {
  // The script's code is dropped as ClosePromptFiles drops theirs: it was
  // only read, as the prompt file looked at before the block was.
  (void)TextClose(u.ScriptAhead);
  (void)TextClose(u.ScriptFile);
  (void)RecordClose(u.Present);
  ClosePromptFiles(u);
}

Step RestoreFiles(Upgrader& u) {
  // The log's lines go in first; a log that fails does not stop the restore.
  (void)SaveLog(u);
  u.BackupActive = false;
  CloseAllFiles(u);
  // Over the file this block made, the backup takes its place in one step:
  // there is no moment without a prompt file. Any other file under the name
  // is never replaced; the rename then fails and says where the prompts are.
  FileId there;
  bool ours = u.NewFileMade && FileExists(u.os, u.PromptName.View(), &there) && there == u.NewFileId;
  u.IoCode = RenameFile(u.os, u.BackupName.View(), u.PromptName.View(), /*replace=*/ours);
  if (u.IoCode != 0) {
    return RestoreFailed(u, Compose({"Error renaming ", u.BackupName.View(),
                                     " this is now the backup file, Error: ", Dec(u.IoCode)}));
  }
  u.NewFileMade = false;
  u.IoCode = SyncFolder(u.os, u.PromptName.View());
  if (u.IoCode != 0) return RestoreFailed(u, FileMessage(kFolderWriteFailed, u.PromptName.View(), u.IoCode));
  return Step::kOk;
}
