#include "upgrader/upgrade_run.h"

#include <csignal>
#include <cstring>

#include "common/file_names.h"
#include "common/io_result.h"
#include "upgrader/backup.h"
#include "upgrader/replace.h"
#include "upgrader/report.h"
#include "upgrader/script.h"

Str60 ScriptNameFor(std::string_view argument) {
  Str60 name(argument);
  size_t dot;
  bool has = HasExtension(name.View(), &dot);
  if (!has || dot == name.size()) name.Set(ForceExtension(name.View(), "DAT").View());
  return name;
}

void StartUpgrader(Upgrader& u) {
  TextAttach(u.ConIn, 0);
  TextAttach(u.ConOut, 1);
  RecordUseCache(u.OldFile, u.OldCache);
  RecordUseCache(u.NewFile, u.NewCache);
}

bool OpenScript(Upgrader& u) {
  if (!FileExists(u.ScriptName.View(), &u.ScriptId)) return false;
  TextOpenRead(u.ScriptFile, u.ScriptName.View());
  u.IoCode = IoResult();
  return u.IoCode == 0;
}

namespace {

// Puts the block's prompt file back after a failed step; the run ends.
int Restore(Upgrader& u) {
  ShowLine(u, "Restoring Files...");
  RestoreFiles(u);
  return kExitFailed;
}

}  // namespace

int UpgradeRun(Upgrader& u, int argc, char** argv) {
  ShowLine(u, "");
  ShowLine(u, "Vornix! 4 Prompt Converter ver 1.0");
  ShowLine(u, "Upgrades prompt files as an upgrade script says");
  ShowLine(u, "");
  if (argc < 2 || std::strcmp(argv[1], "/?") == 0) {
    ShowLine(u, "Usage talmere PRMPTFILE.DAT");
    ShowLine(u, "");
    return kExitOk;
  }
  u.ScriptName = ScriptNameFor(argv[1]);
  if (!OpenScript(u)) {
    FatalError(u, Compose({"Error opening ", u.ScriptName.View(), " please correct and restart"}));
  }
  for (;;) {
    if (!ReadHeader(u)) {
      TextClose(u.ScriptFile);
      IoResult();
      return kExitOk;
    }
    if (!SkipToPrompts(u)) {
      FatalError(u, Compose({"Invalid format in ", u.ScriptName.View(), " please correct and restart"}));
    }
    if (!MakeBackup(u, u.PromptName.View())) {
      FatalError(u, Compose({"Could not make backup file of ", u.PromptName.View(), " for ",
                             u.ScriptName.View()}));
    }
    if (!OpenPromptFiles(u, u.BackupName.View(), u.PromptName.View())) return Restore(u);
    ShowLine(u, Compose({"Converting prompt file to ", u.VersionLabel.View(), " prompt file...."}));
    if (!RebuildPromptFile(u)) return Restore(u);
    if (!ApplyPromptLines(u)) return Restore(u);
    LogLine(u, Compose({"Converted ", u.PromptName.View(), " to ", u.VersionLabel.View(),
                        " prompt file"}));
    LogLine(u, Compose({"Changed ", Dec(u.ChangedCount), " prompts"}));
    ShowLine(u, "Prompt file has been converted");
    ClosePromptFiles(u);
    u.BackupActive = false;
    u.NewFileMade = false;
  }
}

int TalmereMain(int argc, char** argv) {
  // A console that went away must not kill the run halfway through a block.
  std::signal(SIGPIPE, SIG_IGN);
  static Upgrader u;
  StartUpgrader(u);
  return UpgradeRun(u, argc, argv);
}
