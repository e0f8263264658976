// Console and log reporting of the upgrader.
#ifndef UPGRADER_REPORT_H_
#define UPGRADER_REPORT_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/bounded_string.h"
#include "common/file_names.h"
#include "upgrader/upgrader.h"

/// A number in decimal, for composing messages. Lives as long as the full
/// expression that made it.
class Dec {
 public:
  explicit Dec(int32_t n) : text_(Long2Str(n, buf_)) {}
  Dec(const Dec&) = delete;
  Dec& operator=(const Dec&) = delete;
  operator std::string_view() const { return text_; }  // NOLINT: used in Compose

 private:
  char buf_[12];
  std::string_view text_;
};

/// The parts joined, kept to 255 bytes.
Str255 Compose(std::initializer_list<std::string_view> parts);

/// what + name + ", Error: " + code: the message of a failed file operation.
Str255 FileMessage(std::string_view what, std::string_view name, uint16_t code);

/// How the run ends after a fatal error: std::exit unless replaced (a
/// fuzzer, which runs the upgrader many times in one process, throws).
using EndRunFn = void (*)(int status);
void SetEndRun(EndRunFn end);

/// The text and CR LF on the console.
void ShowLine(Upgrader& u, std::string_view text);
/// Shows the text and ends the run with exit status 1. While the prompt
/// file lies under its backup name, it is first put back.
[[noreturn]] void FatalError(Upgrader& u, std::string_view text);
/// Appends the text and CR LF to the log named by LogName (standard output
/// when empty). A line that cannot be written is lost without a report and
/// leaves no part of itself behind; a log that can be neither opened nor
/// created is fatal.
void LogLine(Upgrader& u, std::string_view text);
/// "Error Encountered: " + text, to the log and then to the console.
void ReportError(Upgrader& u, std::string_view text);

/// The same for composed messages.
inline void ShowLine(Upgrader& u, const Str255& text) { ShowLine(u, text.View()); }
[[noreturn]] inline void FatalError(Upgrader& u, const Str255& text) { FatalError(u, text.View()); }
inline void LogLine(Upgrader& u, const Str255& text) { LogLine(u, text.View()); }
inline void ReportError(Upgrader& u, const Str255& text) { ReportError(u, text.View()); }

#endif  // UPGRADER_REPORT_H_
