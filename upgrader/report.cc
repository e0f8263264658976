#include "upgrader/report.h"

#include <cstdlib>

#include "common/io_result.h"
#include "upgrader/backup.h"

namespace {
EndRunFn g_end_run = nullptr;
}  // namespace

void SetEndRun(EndRunFn end) { g_end_run = end; }

Str255 Compose(std::initializer_list<std::string_view> parts) {
  Str255 s;
  for (std::string_view p : parts) s.Append(p);
  return s;
}

Str255 FileMessage(std::string_view what, std::string_view name, uint16_t code) {
  return Compose({what, name, ", Error: ", Dec(code)});
}

void ShowLine(Upgrader& u, std::string_view text) {
  // The console's own result is dropped; a code held from an earlier file
  // operation is kept for its caller.
  uint16_t pending = IoResult();
  TextWriteLine(u.ConOut, text);
  IoResult();
  SetIoResult(pending);
}

void FatalError(Upgrader& u, std::string_view text) {
  ShowLine(u, text);
  if (u.BackupActive) {
    u.BackupActive = false;  // a failing restore ends the run with its own message
    ShowLine(u, "Restoring Files...");
    RestoreFiles(u);
  }
  if (g_end_run) g_end_run(kExitFailed);
  std::exit(kExitFailed);
}

void LogLine(Upgrader& u, std::string_view text) {
  // A code held from an earlier operation is not the append's own.
  uint16_t pending = IoResult();
  TextFile log;
  if (u.LogName.empty()) {
    TextAttach(log, 1);
  } else {
    TextOpenAppend(log, u.LogName.View());
    uint16_t code = IoResult();
    // Only a log that does not exist is created; an existing one that cannot
    // be opened is never emptied.
    if (code == 2) {
      TextCreate(log, u.LogName.View(), /*exclusive=*/true);
      code = IoResult();
    }
    if (code != 0) FatalError(u, Compose({"Could not create ", u.LogName.View()}));
    // Log lines appended to the upgrade script or to the backup of the
    // prompts would damage them.
    if (log.id.Known() && (log.id == u.ScriptId || (u.BackupActive && log.id == u.BackupId))) {
      TextClose(log);
      IoResult();
      FatalError(u, Compose({"Log file ", u.LogName.View(),
                             " is the upgrade script or the backup, please correct and restart"}));
    }
  }
  TextWriteLine(log, text);
  if (IoResult() != 0) TextUndoWrites(log);  // no half line stays behind
  TextClose(log);
  IoResult();
  SetIoResult(pending);
}

void ReportError(Upgrader& u, std::string_view text) {
  Str255 line = Compose({"Error Encountered: ", text});
  LogLine(u, line.View());
  ShowLine(u, line.View());
}
