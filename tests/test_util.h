// Helpers shared by the tests: a scratch folder, whole-file reads and
// writes, prompt file images, and running a built program.
#ifndef TESTS_TEST_UTIL_H_
#define TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <random>
#include <sys/types.h>

#include <string>
#include <vector>

/// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The absolute name of a file in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

/// The bytes with those outside printable ASCII as \xHH, for messages.
std::string Shown(const std::string& bytes);

/// Compares two byte strings and, when they differ, says where, without
/// printing large binary contents.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

/// Whether text ends with tail; says what it ends with when it does not.
::testing::AssertionResult EndsWith(const std::string& text, const std::string& tail);

/// One 161-byte record holding text (cut to 160) and then fill bytes.
std::string Record(const std::string& text, char fill = '\0');
/// Records for the given texts, back to back.
std::string Records(const std::vector<std::string>& texts);

/// The texts of a prompt file's whole records (a length byte above 160
/// counts as 160).
std::vector<std::string> PromptTexts(const std::string& bytes);

/// The texts of a file of two sets (given as all its texts) as talmere
/// rebuilds it with n prompts per set: each old set at the start of its new
/// set, blank texts after it.
std::vector<std::string> RebuiltTexts(const std::vector<std::string>& texts, size_t n);

/// Whether a script prompt line can carry the text, by the rules of the
/// escape notation: no byte 26, no "[[", no '~' at the end but as the
/// first byte, and at most 248 characters once the bytes 0, 1, 10, 12, 13,
/// 19, 20, 27 and '^' are written as pairs.
bool NotationCarries(const std::string& text);

/// A random text of up to max_len bytes (often none, often short) drawn
/// mostly from the bytes a script writes as escapes or that trip the
/// notation: 0, 1, 10, 12, 13, 19, 20, 27, '^', '[', '~', blanks, 128-255,
/// and byte 26 when with_26.
std::string AwkwardText(std::mt19937& rng, size_t max_len, bool with_26);

/// What a finished program run left.
struct RunResult {
  int status = -1;  ///< exit code, or 128 + signal
  std::string out;
  std::string err;
};

/// How to start a program.
struct RunOptions {
  std::string input;                ///< its standard input
  std::vector<std::string> env;     ///< extra environment entries, "NAME=value"
  std::vector<int> closed;          ///< standard descriptors it starts without
  int uid = -1;                     ///< when set (and the tests run as root), it runs as this user and group
  int timeout_s = 60;               ///< then it is killed
  /// When set, its standard output (error) is this descriptor, a pipe say,
  /// instead of a file; RunResult then has none of it.
  int out_fd = -1, err_fd = -1;
};

/// A program started in cwd and left running. Its standard input is the
/// options' input, or a pipe when piped; what it writes goes to files that
/// can be read while it runs.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
        const RunOptions& options = RunOptions(), bool piped = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  /// What it has written to standard output so far.
  std::string Output() const;
  /// Waits until its output holds text; false when it ends or time runs out first.
  bool WaitForOutput(const std::string& text, int timeout_ms = 10000);
  /// Sends text to its standard input (piped only), or ends that input.
  void Send(const std::string& text);
  void CloseInput();
  void Signal(int sig);
  /// Waits for its end (killing it after the timeout) and returns what it left.
  RunResult Wait();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  int timeout_s_;
  bool done_ = false;
  int status_ = 0;
};

/// Waits until the process is blocked in a write(2) on its descriptor fd
/// (a pipe that nobody reads, say); false when time runs out first.
bool WaitForBlockedWrite(pid_t pid, int fd, int timeout_ms = 10000);

/// Runs a program in cwd to its end.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options);
/// The same with the given standard input and extra environment entries.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input = "",
                     const std::vector<std::string>& env = {}, int timeout_s = 60);

/// What a run of a fault-injecting build counted: its Os calls, those on
/// named files, the writes among those, and the failures injected.
struct FaultCounts {
  long calls = 0, file_calls = 0, file_writes = 0;
  int injected = 0;
};
/// Runs a fault-injecting build in cwd with the rules `faults` (none when
/// empty) and reads back what it counted.
RunResult RunCounted(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input, const std::string& faults, FaultCounts* counts);

/// A user id other than root's for running a program without its rights,
/// or -1 when the tests do not run as root.
int UnprivilegedUser();

#endif  // TESTS_TEST_UTIL_H_
