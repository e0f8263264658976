// Running a built program: to its end or left running, with the input,
// environment and descriptors a case wants, and the fault-injecting
// builds' counts, traces and sweeps.
#ifndef TESTS_PROGRAM_RUN_H_
#define TESTS_PROGRAM_RUN_H_

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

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
/// Runs a fault-injecting build in cwd and reads back every call it made,
/// a line each, as the build writes them.
RunResult RunTraced(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& input, std::string* trace);

/// What a sweep makes happen at one point of a run, a run for each point.
enum class SweepFault {
  kEio,         ///< the k-th operation on a named file fails with EIO
  kEioForGood,  ///< from the k-th on, every one fails with EIO; a read or write moves half its bytes first
  kFullMedium,  ///< from the k-th write on the medium is full: that write puts half its bytes, later ones none
  kSigterm,     ///< SIGTERM comes just before the k-th operation on a named file
};
/// The fault rules of a sweep over a run that made these counts: for each
/// kind in turn, one rule for each point from the first operation (or
/// write) to the last.
std::vector<std::string> SweepRules(const FaultCounts& counts, std::initializer_list<SweepFault> faults);

#endif  // TESTS_PROGRAM_RUN_H_
