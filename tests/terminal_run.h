// Running a built program on a real pseudo-terminal, and reading what a
// terminal got: whether it is safe, and the bytes it stands for.
#ifndef TESTS_TERMINAL_RUN_H_
#define TESTS_TERMINAL_RUN_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct TerminalRun {
  int status = -1;
  std::string out;  ///< everything it wrote, standard output and error as they came
};

/// Runs program in cwd with a pseudo-terminal as its standard input,
/// output and error, under LC_ALL=locale, with `typed` waiting as the
/// terminal's input. The terminal is in raw mode, so that the bytes
/// written arrive as they were written (no CR put before an LF) and what
/// is typed is not echoed. env: entries "NAME=value" that are set (or
/// replace the test's own) in the program's environment.
TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& locale, const std::string& typed = "",
                          const std::vector<std::string>& env = {});

/// The UTF-8 locale of the machine, or "" when it has none.
std::string Utf8Locale();

/// What a terminal was sent, read back: \\ stands for a backslash and \xHH
/// for the byte HH; every other byte, and a backslash before anything else,
/// for itself.
std::string Unescaped(const std::string& shown);

/// Whether a terminal could take what was sent as nothing but text: an LF,
/// or a CR right before one, ends a line; no other byte below 32, no DEL;
/// under UTF-8 valid UTF-8 with no C1 and no format control (U+061C,
/// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), else no byte 128 to
/// 159.
::testing::AssertionResult SafeForTerminal(const std::string& sent, bool utf8);

#endif  // TESTS_TERMINAL_RUN_H_
