#include "upgrader/backup.h"

#include "common/file_names.h"
#include "common/io_result.h"
#include "upgrader/report.h"

namespace {
constexpr int kBackupTries = 20;
constexpr int kEEXIST = 17;
}  // namespace

bool MakeBackup(Upgrader& u, std::string_view name) {
  // The prompt file keeps its identity under the backup name.
  if (!FileExists(name, &u.BackupId)) FatalError(u, Compose({"Could not find prompt file ", name}));
  u.BackupName.Set(ForceExtension(name, "OLD").View());
  int tries = 0;
  while (FileExists(u.BackupName.View()) && tries < kBackupTries) {
    u.BackupName.data[u.BackupName.size() - 1]++;
    ++tries;
  }
  if (tries == kBackupTries) return false;
  RenameFile(name, u.BackupName.View());
  u.IoCode = IoResult();
  if (u.IoCode != 0) return false;
  u.BackupActive = true;
  Str255 line = Compose({"A backup was created with the name of ", u.BackupName.View()});
  ShowLine(u, line.View());
  LogLine(u, line.View());
  return true;
}

bool OpenPromptFiles(Upgrader& u, std::string_view old_name, std::string_view new_name) {
  old_name = old_name.substr(0, 79);
  new_name = new_name.substr(0, 79);
  RecordOpen(u.OldFile, old_name);
  u.IoCode = IoResult();
  if (u.IoCode != 0) FatalError(u, FileMessage("Error opening ", old_name, u.IoCode));
  uint32_t records = RecordCount(u.OldFile);
  u.IoCode = IoResult();
  if (u.IoCode != 0) {
    FatalError(u, FileMessage("Error accessing file ", old_name, u.IoCode));
  }
  // 16 bits cannot count the sets of such a file: refuse it rather than
  // rebuild it from a wrapped count.
  if (records / 2 > 0xFFFF) {
    ReportError(u, Compose({"Prompt File ", old_name, " has more than 65535 prompts per set"}));
    return false;
  }
  u.OldCount = PromptsPerSet(records);
  if (u.OldCount == 0) {
    ReportError(u, Compose({"Prompt File ", old_name, " has no prompts that could be found"}));
    return false;
  }
  if (u.OldCount > u.NewCount) {
    ReportError(u, "Prompt files are incompatible");
    return false;
  }
  Str255 exists = Compose({"File already exists named ", new_name, " cannot continue"});
  if (FileExists(new_name)) FatalError(u, exists.View());
  // Exclusive: a file that turned up under the name since is never truncated.
  RecordCreate(u.NewFile, new_name, /*exclusive=*/true);
  u.IoCode = IoResult();
  if (u.IoCode == kEEXIST) FatalError(u, exists.View());
  if (u.IoCode != 0) FatalError(u, FileMessage("Error opening ", new_name, u.IoCode));
  u.NewFileMade = true;
  return true;
}

bool RebuildPromptFile(Upgrader& u) {
  RecordSeek(u.OldFile, 0);
  u.IoCode = IoResult();
  if (u.IoCode != 0) return false;
  CopySet(u);
  if (u.IoCode != 0) return false;
  PadSet(u);
  if (u.IoCode != 0) return false;
  CopySet(u);  // OldFile goes on from where the first copy left it: old set 2
  if (u.IoCode != 0) return false;
  PadSet(u);
  return u.IoCode == 0;
}

void CopySet(Upgrader& u) {
  // A block at a time; the outcome is that of OldCount record reads and
  // writes, and a write still waiting in NewFile's blocks belongs to this set.
  CopySide failed;
  RecordCopy(u.OldFile, u.NewFile, u.OldCount, &failed);
  u.IoCode = IoResult();
  if (u.IoCode == 0) {
    RecordFlush(u.NewFile);
    u.IoCode = IoResult();
    if (u.IoCode != 0) failed = CopySide::kWrite;
  }
  if (failed == CopySide::kRead) {
    ReportError(u, FileMessage("Error reading ", u.BackupName.View(), u.IoCode));
  } else if (failed == CopySide::kWrite) {
    ReportError(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
  }
}

void PadSet(Upgrader& u) {
  u.PromptBuf.ZeroFill();
  u.IoCode = 0;
  for (uint32_t i = u.OldCount; i < u.NewCount; ++i) {
    WritePrompt(u.NewFile, u.PromptBuf);
    u.IoCode = IoResult();
    if (u.IoCode != 0) return;
  }
  RecordFlush(u.NewFile);
  u.IoCode = IoResult();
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

bool RestoreFiles(Upgrader& u) {
  u.BackupActive = false;
  CloseAllFiles(u);
  IoResult();
  if (u.NewFileMade) {
    EraseFile(u.PromptName.View());
    u.IoCode = IoResult();
    if (u.IoCode != 0) {
      FatalError(u, Compose({"Error removing ", u.PromptName.View(), ", backup file is ",
                             u.BackupName.View(), ", Error: ", Dec(u.IoCode)}));
    }
    u.NewFileMade = false;
  }
  RenameFile(u.BackupName.View(), u.PromptName.View());
  u.IoCode = IoResult();
  if (u.IoCode != 0) {
    FatalError(u, Compose({"Error renaming ", u.BackupName.View(),
                           " this is now the backup file, Error: ", Dec(u.IoCode)}));
  }
  return true;
}
