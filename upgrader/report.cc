#include "upgrader/report.h"

#include <unistd.h>

#include "common/log_file.h"
#include "common/os.h"

namespace {

// A failure of the log itself: on the console only, and the block's log is
// not tried again.
Step LogRefused(Upgrader& u, const Str255& text) {
  u.LogFailed = true;
  LogClose(u.Log);
  ShowLine(u, text);
  return Step::kFailed;
}

Step LogWriteFailed(Upgrader& u, uint16_t code) {
  return LogRefused(u, FileMessage("Error writing ", u.LogName.View(), code));
}

// What the log is among the files that must never take log lines, or ""
// when it is none of them.
Str255 ForbiddenLog(const Upgrader& u, const FileId& id) {
  if (id == u.ScriptId) return Compose({"the upgrade script ", u.ScriptName.View()});
  if (u.BackupActive && id == u.BackupId) return Compose({"the backup ", u.BackupName.View()});
  if (u.NewFileMade && id == u.NewFileId) return Compose({"the prompt file ", u.PromptName.View()});
  if (u.Present.IsOpen() && id == u.PresentId) return Compose({"the prompt file ", u.PromptName.View()});
  if (u.Lock.Held() && id == u.Lock.id) return Compose({"the lock ", u.Lock.name});
  for (const Upgrader::UsedFile& f : u.Upgraded) {
    if (!(id == f.id)) continue;
    return Compose({f.name.View(), f.left ? ", the prompt file of an earlier block"
                                          : ", which an earlier block upgraded or backed up"});
  }
  return Str255();
}

// Opens the block's log: it is looked at before anything is cut or
// written, then mended.
Step OpenLog(Upgrader& u) {
  if (LogOpen(u.Log, u.LogName.View()) != 0) return LogRefused(u, Compose({"Could not create ", u.LogName.View()}));
  if (!u.Log.owns_fd) return Step::kOk;
  Str255 what = ForbiddenLog(u, u.Log.info.id);
  if (!what.empty()) {
    return LogRefused(u, Compose({"Log file ", u.LogName.View(), " is ", what.View(), ", please correct and restart"}));
  }
  if (uint16_t code = LogMend(u.Log)) return LogWriteFailed(u, code);
  u.Logs.push_back({u.Log.info.id, u.LogName});
  return Step::kOk;
}

}  // namespace

void ShowLine(Upgrader& u, std::string_view text) {
  // The console's own result is dropped: a console line that cannot be
  // written has nowhere else to be told.
  (void)TextWriteLine(u.ConOut, text);
}

Step FatalError(Upgrader& u, std::string_view text) {
  // The log's own failure has been shown already.
  if (u.BackupActive && !u.LogFailed && LogLine(u, text) != Step::kOk) return Step::kFailed;
  ShowLine(u, text);
  return Step::kFailed;
}

Step LogLine(Upgrader& u, std::string_view text, bool sync) {
  if (u.LogFailed) return Step::kFailed;
  Step opened = u.Log.IsOpen() ? Step::kOk : OpenLog(u);
  if (opened != Step::kOk) return opened;
  uint16_t code = LogAdd(u.Log, text);
  if (code == 0 && sync) code = LogSync(u.Log);
  return code == 0 ? Step::kOk : LogWriteFailed(u, code);
}

Step SaveLog(Upgrader& u) {
  if (u.LogFailed || !u.Log.IsOpen()) return Step::kOk;
  uint16_t code = LogSync(u.Log);
  return code == 0 ? Step::kOk : LogWriteFailed(u, code);
}

void CloseLog(Upgrader& u) {
  (void)SaveLog(u);
  LogClose(u.Log);
}

Step ReportError(Upgrader& u, std::string_view text) {
  Str255 line = Compose({"Error Encountered: ", text});
  if (LogLine(u, line.View()) != Step::kOk) return Step::kFailed;
  ShowLine(u, line.View());
  return Step::kOk;
}

Step ReportFailure(Upgrader& u, std::string_view text) {
  (void)ReportError(u, text);
  return Step::kFailed;
}

Step CheckInterrupt(Upgrader& u) {
  int sig = TerminationSignal();
  if (sig == 0) return Step::kOk;
  Str255 text = Compose({"Interrupted by ", SignalName(sig)});
  return u.BackupActive ? ReportFailure(u, text) : FatalError(u, text);
}

Step InterruptedAfterBlocks(Upgrader& u) {
  Str255 text = Compose({"Interrupted by ", SignalName(TerminationSignal()), " after ", Dec(u.BlocksDone),
                         Plural(u.BlocksDone, " complete block of ", " complete blocks of "), u.ScriptName.View(),
                         ": none restored, the rest not run"});
  ShowLine(u, text);
  // The last complete block's log says so too.
  u.LogName = u.LastLogName;
  u.LogFailed = false;
  (void)LogLine(u, text, /*sync=*/true);
  return Step::kFailed;
}
