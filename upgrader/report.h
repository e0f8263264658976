// Console and log reporting of the upgrader.
#ifndef UPGRADER_REPORT_H_
#define UPGRADER_REPORT_H_

#include <string_view>

#include "common/bounded_string.h"
#include "common/message.h"
#include "upgrader/upgrader.h"

/// The text and CR LF on the console.
void ShowLine(Upgrader& u, std::string_view text);
/// Shows the message of an error that ends the run and returns kFailed for
/// the caller to pass on. While the prompt file lies under its backup name
/// (a restore follows), the message goes to the log first.
[[nodiscard]] Step FatalError(Upgrader& u, std::string_view text);
/// Appends the text and CR LF to the block's log, named by LogName
/// (standard output when empty), opening it at the block's first line. The
/// lines are gathered and go in at the next SaveLog, or when they fill the
/// gathering buffer; with sync the line goes in and is made durable at
/// once. kFailed, after a message on the console, when the log can be
/// neither opened nor created, is a file the run must not write lines
/// into (the script, the block's prompt file, its backup or its lock, a
/// prompt file or backup of an earlier block), or when lines cannot be
/// written whole (no part of them stays behind); LogFailed is set then,
/// and later lines of the block go nowhere.
[[nodiscard]] Step LogLine(Upgrader& u, std::string_view text, bool sync = false);
/// Writes the gathered log lines and makes them durable: before the
/// question, before any other file is synced, and before a restore.
/// kFailed after the message when that fails (kOk when the log already
/// failed: its message has been shown).
[[nodiscard]] Step SaveLog(Upgrader& u);
/// SaveLog, then closes the block's log.
void CloseLog(Upgrader& u);
/// "Error Encountered: " + text, to the log and then to the console; what
/// LogLine gave (the console line is not shown when the log failed).
[[nodiscard]] Step ReportError(Upgrader& u, std::string_view text);
/// ReportError for a step that fails either way: always kFailed.
Step ReportFailure(Upgrader& u, std::string_view text);
/// A termination signal has come: shown (and logged while a restore
/// follows), and kFailed. kOk when none has come.
[[nodiscard]] Step CheckInterrupt(Upgrader& u);
/// A termination signal came after BlocksDone complete blocks, with more of
/// the script to run: the console and the last block's log say so, and
/// kFailed. Nothing is restored: the complete blocks stay complete.
Step InterruptedAfterBlocks(Upgrader& u);

/// The same for composed messages.
inline void ShowLine(Upgrader& u, const Str255& text) { ShowLine(u, text.View()); }
[[nodiscard]] inline Step FatalError(Upgrader& u, const Str255& text) { return FatalError(u, text.View()); }
[[nodiscard]] inline Step LogLine(Upgrader& u, const Str255& text, bool sync = false) {
  return LogLine(u, text.View(), sync);
}
[[nodiscard]] inline Step ReportError(Upgrader& u, const Str255& text) { return ReportError(u, text.View()); }
inline Step ReportFailure(Upgrader& u, const Str255& text) { return ReportFailure(u, text.View()); }

#endif  // UPGRADER_REPORT_H_
