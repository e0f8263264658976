#include "upgrader/report.h"

#include <csignal>
#include <unistd.h>

#include "common/io_result.h"
#include "common/os.h"

namespace {

// A failure of the log itself: on the console only, and the block's log is
// not tried again.
Step LogRefused(Upgrader& u, const Str255& text, uint16_t pending) {
  u.LogFailed = true;
  ShowLine(u, text);
  SetIoResult(pending);
  return Step::kFailed;
}

std::string_view SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

}  // namespace

void ShowLine(Upgrader& u, std::string_view text) {
  // The console's own result is dropped; a code held from an earlier file
  // operation is kept for its caller.
  uint16_t pending = IoResult();
  TextWriteLine(u.ConOut, text);
  IoResult();
  SetIoResult(pending);
}

Step FatalError(Upgrader& u, std::string_view text) {
  // The log's own failure has been shown already.
  if (u.BackupActive && !u.LogFailed && LogLine(u, text) != Step::kOk) return Step::kFailed;
  ShowLine(u, text);
  return Step::kFailed;
}

Step LogLine(Upgrader& u, std::string_view text, bool sync) {
  if (u.LogFailed) return Step::kFailed;
  // A code held from an earlier operation is not the append's own.
  uint16_t pending = IoResult();
  TextFile log;
  if (u.LogName.empty()) {
    TextAttach(log, STDOUT_FILENO);
    sync = false;
  } else {
    TextOpenAppend(log, u.LogName.View());
    uint16_t code = IoResult();
    // Only a log that does not exist is created; an existing one that cannot
    // be opened is never emptied.
    if (code == kIoNotFound) {
      TextCreate(log, u.LogName.View(), /*exclusive=*/true);
      code = IoResult();
    }
    if (code != 0) return LogRefused(u, Compose({"Could not create ", u.LogName.View()}), pending);
    // Log lines appended to the upgrade script, the backup of the prompts
    // or the lock would damage them.
    if (log.id.Known() && (log.id == u.ScriptId || (u.BackupActive && log.id == u.BackupId) ||
                           (u.Lock.Held() && log.id == u.Lock.id))) {
      TextClose(log);
      IoResult();
      return LogRefused(u, Compose({"Log file ", u.LogName.View(),
                                    " is the upgrade script or the backup, please correct and restart"}),
                        pending);
    }
  }
  TextWriteLine(log, text);
  if (sync && !IoCodeHeld()) SetIoResult(IoCodeFromErrno(CurrentOs().Sync(log.fd, /*metadata=*/false)));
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

Step CheckInterrupt(Upgrader& u) {
  int sig = TerminationSignal();
  if (sig == 0) return Step::kOk;
  Str255 text = Compose({"Interrupted by ", SignalName(sig)});
  return u.BackupActive ? ReportFailure(u, text) : FatalError(u, text);
}
