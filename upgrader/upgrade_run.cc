#include "upgrader/upgrade_run.h"

#include <string_view>
#include <unistd.h>

#include "common/file_names.h"
#include "common/message.h"
#include "common/options.h"
#include "upgrader/applied.h"
#include "upgrader/backup.h"
#include "upgrader/replace.h"
#include "upgrader/report.h"
#include "upgrader/script.h"

void StartUpgrader(Upgrader& u) {
  TextAttach(u.ConIn, STDIN_FILENO, /*waits=*/true);
  TextAttach(u.ConOut, STDOUT_FILENO);
  // One batch for every run of the process (the dry run makes several).
  static PromptBatch batch;
  u.Batch = &batch;
}

namespace {

constexpr std::string_view kHelp =
    "Usage: talmere [--answer y|n] SCRIPT\n"
    "Upgrades prompt files as the upgrade script SCRIPT says (a name without an\n"
    "extension gets .DAT): each block backs its prompt file up, rebuilds it in a\n"
    "larger layout and writes the new prompts, asking once before it overwrites\n"
    "any; a failed block puts the backup back, and a block that would change\n"
    "nothing is left as it is.\n"
    "  --answer y|n  the answer to that question, so that none is read\n"
    "  -h, --help    this text\n"
    "  --version     the version\n"
    "  --            ends the options: SCRIPT may then look like one\n"
    "Exit status: 0 done, 1 failed (the last lines say what is left on disk) or\n"
    "a command line it does not take, 128 + N ended by signal N (after putting\n"
    "the backup back).\n"
    "See man talmere.\n";

// Opens ScriptFile when ScriptName names an existing file.
bool OpenScript(Upgrader& u) {
  if (!FileExists(u.os, u.ScriptName.View(), &u.ScriptId)) return false;
  u.IoCode = TextOpenRead(u.ScriptFile, u.ScriptName.View());
  return u.IoCode == 0;
}

// A log under the prompt file's name would become the prompt file's backup
// and then be written to, and a prompt file that an earlier block logged to
// holds log lines: both are refused before anything is touched.
Step CheckLogIsNotPrompt(Upgrader& u) {
  FileId log, prompt;
  if (!FileExists(u.os, u.PromptName.View(), &prompt)) return Step::kOk;
  for (const Upgrader::UsedFile& f : u.Logs) {
    if (f.id == prompt) {
      return FatalError(u, Compose({"Prompt file ", u.PromptName.View(), " is the log ", f.name.View(),
                                    " of an earlier block, please correct and restart"}));
    }
  }
  if (u.LogName.empty() || !FileExists(u.os, u.LogName.View(), &log) || !(log == prompt)) return Step::kOk;
  return FatalError(u, Compose({"Log file ", u.LogName.View(), " is the prompt file ", u.PromptName.View(),
                                ", please correct and restart"}));
}

// One block, from its header to "Prompt file has been converted".
Step RunBlock(Upgrader& u) {
  u.LogFailed = false;
  // A run whose script ends here is complete, however late a signal came.
  // Where a block follows, a signal ends the run before it; outside a block
  // there is nothing to put back.
  Step header = ReadHeader(u);
  if (header != Step::kOk) return header;
  if (TerminationSignal() != 0) return u.BlocksDone > 0 ? InterruptedAfterBlocks(u) : CheckInterrupt(u);
  // A block that would change nothing is left before anything is touched:
  // run again, a script changes only what is not done yet.
  bool left = false;
  if (SkipToPrompts(u) != Step::kOk || CheckLogIsNotPrompt(u) != Step::kOk ||
      LockPromptFile(u) != Step::kOk || LeaveUnchangedBlock(u, &left) != Step::kOk) {
    return Step::kFailed;
  }
  if (left) return Step::kOk;
  if (MakeBackup(u, u.PromptName.View()) != Step::kOk ||
      CheckInterrupt(u) != Step::kOk ||
      OpenPromptFiles(u, u.BackupName.View(), u.PromptName.View()) != Step::kOk) {
    return Step::kFailed;
  }
  if (u.Watcher) u.Watcher->FilesOpened(u.BackupName.View(), u.OldCount);
  ShowLine(u, Compose({"Converting prompt file to ", u.VersionLabel.View(), " prompt file...."}));
  if (RebuildPromptFile(u) != Step::kOk || CheckInterrupt(u) != Step::kOk ||
      ApplyPromptLines(u) != Step::kOk || CheckInterrupt(u) != Step::kOk ||
      SyncPromptFile(u) != Step::kOk ||
      LogLine(u, Compose({"Converted ", u.PromptName.View(), " to ", u.VersionLabel.View(),
                          " prompt file"})) != Step::kOk ||
      // "Changed" counts the block's prompt lines that met a record, kept
      // prompts included, not the prompts that changed: as the log always has.
      LogLine(u, Compose({"Changed ", Dec(u.ChangedCount), " prompts"}), /*sync=*/true) != Step::kOk ||
      RecordBlockFinished(u) != Step::kOk) {
    return Step::kFailed;
  }
  ShowLine(u, "Prompt file has been converted");
  CloseLog(u);
  ClosePromptFiles(u);
  u.Upgraded.push_back({u.NewFileId, u.PromptName});
  u.Upgraded.push_back({u.BackupId, u.BackupName});
  u.BackupActive = false;
  u.NewFileMade = false;
  ++u.BlocksDone;
  u.LastLogName = u.LogName;
  u.IoCode = ReleaseLock(u.Lock);
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error removing ", u.Lock.name, u.IoCode));
  return Step::kOk;
}

// The end of every run: a failed block's prompt file is put back (the one
// place that restores), the lock goes unless it must tell the next run
// where the old prompts are, every file is closed, and the status chosen.
int EndRun(Upgrader& u, Step how) {
  // A second signal must not stop the end of the run halfway.
  FinishAfterSignals();
  if (how == Step::kFailed && u.BackupActive) {
    ShowLine(u, "Restoring Files...");
    if (RestoreFiles(u) == Step::kOk) {
      // The log may be what failed: the console says where the prompts are.
      Str255 undone = Compose({"Upgrade of ", u.PromptName.View(), " undone: ", u.PromptName.View(),
                               " is the old prompt file again"});
      (void)LogLine(u, undone, /*sync=*/true);
      ShowLine(u, undone);
    } else {
      LeaveLock(u.Lock);
    }
  }
  // The log's gathered lines go in first: a lock that stays is then what
  // the console's last line names.
  CloseLog(u);
  if (u.Lock.Held()) {
    if (uint16_t code = ReleaseLock(u.Lock)) ShowLine(u, FileMessage("Error removing ", u.Lock.name, code));
  }
  CloseAllFiles(u);
  if (how == Step::kNoBlock) return kTalmereOk;
  return TerminationSignal() != 0 ? SignalStatus() : kTalmereFailed;
}

}  // namespace

UpgradeArgs ReadUpgradeArgs(int argc, char** argv) {
  UpgradeArgs a;
  Option answer("--answer", true);
  OptionScan scan = ReadOptions(argc, argv, 1, &answer, 1);
  a.answer_given = answer.given;
  a.answer = answer.value;
  if (scan.info == OptionScan::Info::kHelp) {
    a.ask = UpgradeArgs::Ask::kHelp;
  } else if (scan.info == OptionScan::Info::kVersion) {
    a.ask = UpgradeArgs::Ask::kVersion;
  } else if (scan.fault != OptionFault::kNone && scan.fault != OptionFault::kNoValue) {
    // An --answer at the end of the line is an empty answer, which the run
    // refuses as it refuses any answer but y or n.
    a.ask = UpgradeArgs::Ask::kUsageError;
    a.fault = Compose({"talmere: ", OptionFaultText(scan).View()});
  } else if (scan.plain.empty()) {
    // Bare talmere asks for the usage; options alone are a mistake.
    if (scan.any_option) {
      a.ask = UpgradeArgs::Ask::kUsageError;
      a.fault.Set("talmere: no upgrade script given");
    } else {
      a.ask = UpgradeArgs::Ask::kUsage;
    }
  } else if (scan.plain[0] == "/?") {
    a.ask = UpgradeArgs::Ask::kUsage;
  } else {
    a.script = scan.plain[0];
  }
  return a;
}

int UpgradeRun(Upgrader& u, int argc, char** argv) {
  UpgradeArgs args = ReadUpgradeArgs(argc, argv);
  // Help and version text that cannot be written is a failed run.
  if (args.ask == UpgradeArgs::Ask::kHelp) {
    return TextWrite(u.ConOut, kHelp) == 0 ? kTalmereOk : kTalmereFailed;
  }
  if (args.ask == UpgradeArgs::Ask::kVersion) {
    return TextWrite(u.ConOut, "talmere " PROMPT_TOOLS_VERSION "\n") == 0 ? kTalmereOk : kTalmereFailed;
  }
  ShowLine(u, "");
  ShowLine(u, "Vornix! 4 Prompt Converter ver 1.0");
  ShowLine(u, "Upgrades prompt files as an upgrade script says");
  ShowLine(u, "");
  if (args.ask != UpgradeArgs::Ask::kRun) {
    if (args.ask == UpgradeArgs::Ask::kUsageError) ShowLine(u, args.fault);
    // The usage names the script argument as the system always has.
    ShowLine(u, "Usage talmere PRMPTFILE.DAT");
    ShowLine(u, "");
    return args.ask == UpgradeArgs::Ask::kUsage ? kTalmereOk : kTalmereFailed;
  }
  if (args.answer_given) {
    bool yes;
    if (!ReadAnswer(args.answer, &yes)) {
      return EndRun(u, FatalError(u, Compose({"Invalid answer \"", args.answer,
                                              "\" for --answer: give y or n, please correct and restart"})));
    }
    u.GivenAnswer.Set(args.answer);
  }
  return RunUpgradeScript(u, ScriptNameFor(args.script).View());
}

int RunUpgradeScript(Upgrader& u, std::string_view script) {
  // A name is never cut: a cut one could name another file.
  if (script.size() > kMaxScriptNameLen) {
    return EndRun(u, FatalError(u, Compose({"Script name ", script, " is longer than ",
                                            Dec(uint64_t{kMaxScriptNameLen}),
                                            " characters, please correct and restart"})));
  }
  u.ScriptName.Set(script);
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

int TalmereMain(Os& os, int argc, char** argv) {
  // A console that went away must not kill the run halfway through a block.
  if (!StartProgram()) return kTalmereFailed;
  Upgrader u(os);
  StartUpgrader(u);
  return UpgradeRun(u, argc, argv);
}
