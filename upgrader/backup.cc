#include "upgrader/backup.h"

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "upgrader/report.h"

namespace {

constexpr int kBackupTries = 20;
/// The most prompts per set that 16 bits count.
constexpr uint32_t kMaxPromptsPerSet = 0xFFFF;

// Copies OldCount records from OldFile to NewFile; IoCode tells the outcome.
void CopySet(Upgrader& u) {
  CopySide failed = CopyPrompts(u.OldFile, u.NewFile, u.OldCount, u.Batch, [](PromptRecord*, uint32_t) {});
  u.IoCode = IoResult();
  if (failed == CopySide::kRead) {
    (void)ReportError(u, FileMessage("Error reading ", u.BackupName.View(), u.IoCode));
  } else if (failed == CopySide::kWrite) {
    (void)ReportError(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
  }
}

// Writes NewCount - OldCount blank records; IoCode tells the outcome.
void PadSet(Upgrader& u) {
  WriteBlankPrompts(u.NewFile, u.NewCount - u.OldCount, u.Batch);
  u.IoCode = IoResult();
}

}  // namespace

Step MakeBackup(Upgrader& u, std::string_view name) {
  // The prompt file keeps its identity under the backup name.
  if (!FileExists(name, &u.BackupId)) return FatalError(u, Compose({"Could not find prompt file ", name}));
  u.BackupName.Set(ForceExtension(name, "OLD").View());
  int tries = 0;
  while (FileExists(u.BackupName.View()) && tries < kBackupTries) {
    u.BackupName.data[u.BackupName.size() - 1]++;
    ++tries;
  }
  if (tries < kBackupTries) {
    RenameFile(name, u.BackupName.View());
    u.IoCode = IoResult();
  }
  if (tries == kBackupTries || u.IoCode != 0) {
    return FatalError(u, Compose({"Could not make backup file of ", name, " for ", u.ScriptName.View()}));
  }
  u.BackupActive = true;
  Str255 line = Compose({"A backup was created with the name of ", u.BackupName.View()});
  ShowLine(u, line.View());
  return LogLine(u, line.View());
}

Step OpenPromptFiles(Upgrader& u, std::string_view old_name, std::string_view new_name) {
  old_name = old_name.substr(0, kMaxNameLen);
  new_name = new_name.substr(0, kMaxNameLen);
  RecordOpen(u.OldFile, old_name);
  u.IoCode = IoResult();
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error opening ", old_name, u.IoCode));
  uint32_t records = RecordCount(u.OldFile);
  u.IoCode = IoResult();
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error accessing file ", old_name, u.IoCode));
  // 16 bits cannot count the sets of such a file: refuse it rather than
  // rebuild it from a wrapped count.
  if (records / 2 > kMaxPromptsPerSet) {
    return ReportFailure(u, Compose({"Prompt File ", old_name, " has more than 65535 prompts per set"}));
  }
  u.OldCount = PromptsPerSet(records);
  if (u.OldCount == 0) {
    return ReportFailure(u, Compose({"Prompt File ", old_name, " has no prompts that could be found"}));
  }
  if (u.OldCount > u.NewCount) return ReportFailure(u, "Prompt files are incompatible");
  Str255 exists = Compose({"File already exists named ", new_name, " cannot continue"});
  if (FileExists(new_name)) return FatalError(u, exists);
  // Exclusive: a file that turned up under the name since is never truncated.
  RecordCreate(u.NewFile, new_name, /*exclusive=*/true);
  u.IoCode = IoResult();
  if (u.IoCode == kIoExists) return FatalError(u, exists);
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error opening ", new_name, u.IoCode));
  u.NewFileMade = true;
  return Step::kOk;
}

Step RebuildPromptFile(Upgrader& u) {
  RecordSeek(u.OldFile, 0);
  u.IoCode = IoResult();
  if (u.IoCode != 0) return Step::kFailed;
  // A failed copy says what failed; a failed seek or padding step shows no
  // message of its own, only the restore that follows.
  CopySet(u);
  if (u.IoCode != 0) return Step::kFailed;
  PadSet(u);
  if (u.IoCode != 0) return Step::kFailed;
  CopySet(u);  // OldFile goes on from where the first copy left it: old set 2
  if (u.IoCode != 0) return Step::kFailed;
  PadSet(u);
  return u.IoCode == 0 ? Step::kOk : Step::kFailed;
}

void ClosePromptFiles(Upgrader& u) {
  RecordClose(u.OldFile);
  RecordClose(u.NewFile);
  IoResult();
}

void CloseAllFiles(Upgrader& u) {
  TextClose(u.ScriptFile);
  RecordClose(u.OldFile);
  RecordClose(u.NewFile);
  IoResult();
}

Step RestoreFiles(Upgrader& u) {
  u.BackupActive = false;
  CloseAllFiles(u);
  if (u.NewFileMade) {
    EraseFile(u.PromptName.View());
    u.IoCode = IoResult();
    if (u.IoCode != 0) {
      return FatalError(u, Compose({"Error removing ", u.PromptName.View(), ", backup file is ",
                                    u.BackupName.View(), ", Error: ", Dec(u.IoCode)}));
    }
    u.NewFileMade = false;
  }
  RenameFile(u.BackupName.View(), u.PromptName.View());
  u.IoCode = IoResult();
  if (u.IoCode != 0) {
    return FatalError(u, Compose({"Error renaming ", u.BackupName.View(),
                                  " this is now the backup file, Error: ", Dec(u.IoCode)}));
  }
  return Step::kOk;
}
