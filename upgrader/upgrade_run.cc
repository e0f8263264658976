#include "upgrader/upgrade_run.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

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
  TextAttach(u.ConIn, STDIN_FILENO);
  TextAttach(u.ConOut, STDOUT_FILENO);
}

namespace {

// Opens ScriptFile when ScriptName names an existing file.
bool OpenScript(Upgrader& u) {
  if (!FileExists(u.ScriptName.View(), &u.ScriptId)) return false;
  TextOpenRead(u.ScriptFile, u.ScriptName.View());
  u.IoCode = IoResult();
  return u.IoCode == 0;
}

// One block, from its header to "Prompt file has been converted".
Step RunBlock(Upgrader& u) {
  Step header = ReadHeader(u);
  if (header != Step::kOk) return header;
  if (SkipToPrompts(u) != Step::kOk || MakeBackup(u, u.PromptName.View()) != Step::kOk ||
      OpenPromptFiles(u, u.BackupName.View(), u.PromptName.View()) != Step::kOk) {
    return Step::kFailed;
  }
  ShowLine(u, Compose({"Converting prompt file to ", u.VersionLabel.View(), " prompt file...."}));
  if (RebuildPromptFile(u) != Step::kOk || ApplyPromptLines(u) != Step::kOk ||
      LogLine(u, Compose({"Converted ", u.PromptName.View(), " to ", u.VersionLabel.View(),
                          " prompt file"})) != Step::kOk ||
      LogLine(u, Compose({"Changed ", Dec(u.ChangedCount), " prompts"})) != Step::kOk) {
    return Step::kFailed;
  }
  ShowLine(u, "Prompt file has been converted");
  ClosePromptFiles(u);
  u.BackupActive = false;
  u.NewFileMade = false;
  return Step::kOk;
}

// The end of every run: a failed block's prompt file is put back (the one
// place that restores), every file is closed, and the status chosen.
int EndRun(Upgrader& u, Step how) {
  if (how == Step::kFailed && u.BackupActive) {
    ShowLine(u, "Restoring Files...");
    (void)RestoreFiles(u);  // a failure here has named the backup; the status is 1 either way
  }
  CloseAllFiles(u);
  return how == Step::kNoBlock ? kExitOk : kExitFailed;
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
    return EndRun(u, FatalError(u, Compose({"Error opening ", u.ScriptName.View(),
                                            " please correct and restart"})));
  }
  Step how;
  do {
    how = RunBlock(u);
  } while (how == Step::kOk);
  return EndRun(u, how);
}

int TalmereMain(int argc, char** argv) {
  // A console that went away must not kill the run halfway through a block.
  std::signal(SIGPIPE, SIG_IGN);
  Upgrader u;
  StartUpgrader(u);
  return UpgradeRun(u, argc, argv);
}
