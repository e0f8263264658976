// Console and log reporting of the upgrader.
#ifndef UPGRADER_REPORT_H_
#define UPGRADER_REPORT_H_

#include <string_view>

#include "common/bounded_string.h"
#include "common/message.h"
#include "upgrader/upgrader.h"

/// The text and CR LF on the console.
void ShowLine(Upgrader& u, std::string_view text);
/// Shows the message of an error that ends the run (console only) and
/// returns kFailed for the caller to pass on.
[[nodiscard]] Step FatalError(Upgrader& u, std::string_view text);
/// Appends the text and CR LF to the log named by LogName (standard output
/// when empty). A line that cannot be written is lost without a report and
/// leaves no part of itself behind. kFailed, after a fatal message, when
/// the log can be neither opened nor created, or is the upgrade script or
/// the backup.
[[nodiscard]] Step LogLine(Upgrader& u, std::string_view text);
/// "Error Encountered: " + text, to the log and then to the console; what
/// LogLine gave (the console line is not shown when the log failed).
[[nodiscard]] Step ReportError(Upgrader& u, std::string_view text);
/// ReportError for a step that fails either way: always kFailed.
Step ReportFailure(Upgrader& u, std::string_view text);

/// The same for composed messages.
inline void ShowLine(Upgrader& u, const Str255& text) { ShowLine(u, text.View()); }
[[nodiscard]] inline Step FatalError(Upgrader& u, const Str255& text) { return FatalError(u, text.View()); }
[[nodiscard]] inline Step LogLine(Upgrader& u, const Str255& text) { return LogLine(u, text.View()); }
[[nodiscard]] inline Step ReportError(Upgrader& u, const Str255& text) { return ReportError(u, text.View()); }
inline Step ReportFailure(Upgrader& u, const Str255& text) { return ReportFailure(u, text.View()); }

#endif  // UPGRADER_REPORT_H_
