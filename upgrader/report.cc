#include "upgrader/report.h"

#include <unistd.h>

#include "common/io_result.h"

void ShowLine(Upgrader& u, std::string_view text) {
  // The console's own result is dropped; a code held from an earlier file
  // operation is kept for its caller.
  uint16_t pending = IoResult();
  TextWriteLine(u.ConOut, text);
  IoResult();
  SetIoResult(pending);
}

Step FatalError(Upgrader& u, std::string_view text) {
  ShowLine(u, text);
  return Step::kFailed;
}

Step LogLine(Upgrader& u, std::string_view text) {
  // A code held from an earlier operation is not the append's own.
  uint16_t pending = IoResult();
  TextFile log;
  if (u.LogName.empty()) {
    TextAttach(log, STDOUT_FILENO);
  } else {
    TextOpenAppend(log, u.LogName.View());
    uint16_t code = IoResult();
    // Only a log that does not exist is created; an existing one that cannot
    // be opened is never emptied.
    if (code == kIoNotFound) {
      TextCreate(log, u.LogName.View(), /*exclusive=*/true);
      code = IoResult();
    }
    if (code != 0) {
      SetIoResult(pending);
      return FatalError(u, Compose({"Could not create ", u.LogName.View()}));
    }
    // Log lines appended to the upgrade script or to the backup of the
    // prompts would damage them.
    if (log.id.Known() && (log.id == u.ScriptId || (u.BackupActive && log.id == u.BackupId))) {
      TextClose(log);
      IoResult();
      SetIoResult(pending);
      return FatalError(u, Compose({"Log file ", u.LogName.View(),
                                    " is the upgrade script or the backup, please correct and restart"}));
    }
  }
  TextWriteLine(log, text);
  if (IoResult() != 0) TextUndoWrites(log);  // no half line stays behind
  TextClose(log);
  IoResult();
  SetIoResult(pending);
  return Step::kOk;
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
