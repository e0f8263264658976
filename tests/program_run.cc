/*
 * Starts a program in a child process with a chosen input, environment, descriptors and user,
 * polls it until it ends or its time runs out, and hands back its status and output. Child does
 * this with temporary files for input and output, or a pipe for input, and Wait reaps the process
 * before it reads those files. RunProgram takes one Child from start to end; RunCounted and
 * RunTraced add the report file that a fault build leaves. SweepRules turns counts into the rules
 * for further runs.
 */
#include "tests/program_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/test_util.h"

extern char** environ;


namespace {

std::string Slurp(int fd) {
  std::string data;
  // The offset is shared with the process that wrote the file, so it has to go back to 0. Moving
  // it while that process still writes would misplace its output; Wait calls this only after
  // reaping.
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  return data;
}

int TempFd(const std::string& contents) {
  char name[] = "/tmp/prompt-run-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(name);
  if (!contents.empty() &&
      write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
    throw std::runtime_error("cannot write input");
  // The child inherits this offset, and would meet end of file at once if it stayed behind the
  // input.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// A copy of a program that any user can run, for a run as another user:
// the build folder may lie where only its owner can go (root's home, a
// folder made by mktemp -d). One copy per program, removed at exit.
std::string ReachableCopy(const std::string& program) {
  static std::map<std::string, std::string> copies;
  static std::string folder;
  auto it = copies.find(program);
  if (it != copies.end()) return it->second;
  if (folder.empty()) {
    char templ[] = "/tmp/prompt-bin-XXXXXX";
    if (!mkdtemp(templ) || chmod(templ, 0755) != 0) throw std::runtime_error("cannot make a folder for programs");
    folder = templ;
    // Registered after both statics are constructed, so at exit it runs before their destructors,
    // while the paths can still be read.
    std::atexit([] {
      for (const auto& c : copies) unlink(c.second.c_str());
      rmdir(folder.c_str());
    });
  }
  // The count in front keeps apart programs of one name from different folders, such as 0-talmere
  // and 1-talmere. Without a slash, npos + 1 wraps to 0 and takes the whole name.
  std::string copy = folder + "/" + std::to_string(copies.size()) + "-" + program.substr(program.rfind('/') + 1);
  WriteFileBytes(copy, ReadFileBytes(program));
  if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + copy + " runnable");
  copies[program] = copy;
  return copy;
}

}  // namespace

Child::Child(const std::string& given, const std::vector<std::string>& args, const std::string& cwd,
             const RunOptions& options, bool piped)
    : timeout_s_(options.timeout_s) {
  bool as_user = options.uid >= 0 && getuid() == 0;
  // Copied before the fork, so that the parent's table keeps the copy for later runs.
  const std::string program = as_user ? ReachableCopy(given) : given;
  int pipe_fds[2] = {-1, -1};
  if (piped) {
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    in_fd_ = pipe_fds[1];
  }
  int in_fd = piped ? pipe_fds[0] : TempFd(options.input);
  out_fd_ = TempFd("");
  err_fd_ = TempFd("");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  for (const std::string& e : options.env) envs.push_back(e);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in_fd, 0);
    dup2(options.out_fd >= 0 ? options.out_fd : out_fd_, 1);
    dup2(options.err_fd >= 0 ? options.err_fd : err_fd_, 2);
    // Closed after the dup2 calls, which would otherwise open these descriptors again.
    for (int fd : options.closed) close(fd);
    // Entered before the change of user, who may have no way into the folder. Status 126 here, 125
    // and 127 below tell which step failed. _exit skips the atexit handlers, which would delete
    // the program copies the parent still uses.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (as_user) {
      // Groups go first: after setuid the process no longer has the right to change them.
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.uid)) != 0 ||
          setuid(static_cast<uid_t>(options.uid)) != 0) {
        _exit(125);
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_fd);
}

Child::~Child() {
  // A child not yet reaped is killed and waited for, so a test that ends early leaves no process
  // behind.
  if (!done_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

std::string Child::Output() const {
  std::string data;
  char buf[65536];
  ssize_t n;
  // pread does not move the offset that the child writes through, so this can run while the child
  // is writing.
  for (off_t at = 0; (n = pread(out_fd_, buf, sizeof buf, at)) > 0; at += n) data.append(buf, static_cast<size_t>(n));
  return data;
}

bool Child::WaitForOutput(const std::string& text, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 5) {
    if (Output().find(text) != std::string::npos) return true;
    // A process can be reaped only once, so its end is recorded here for Wait and the destructor.
    if (!done_ && waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
    // The text may have come between the search above and the child's end, so the output is
    // searched once more.
    if (done_) return Output().find(text) != std::string::npos;
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

void Child::Send(const std::string& text) {
  if (in_fd_ >= 0 && write(in_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write to the child's input");
  }
}

void Child::CloseInput() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void Child::Signal(int sig) { kill(pid_, sig); }

RunResult Child::Wait() {
  for (int waited_ms = 0; !done_; waited_ms += 5) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
      done_ = true;
      break;
    }
    // This counts the sleeps, not the clock: a timeout of 60 s kills at a count of 60005 ms.
    if (waited_ms > timeout_s_ * 1000) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      done_ = true;
      break;
    }
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  RunResult result;
  // Exit code 3 gives 3, an end by SIGTERM (15) gives 143, and the kill after the timeout gives
  // 137.
  result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = Slurp(out_fd_);
  result.err = Slurp(err_fd_);
  return result;
}

bool WaitForBlockedWrite(pid_t pid, int fd, int timeout_ms) {
  // /proc/PID/syscall starts with the number of the call the process is
  // blocked in and its first argument, in hex.
  std::ostringstream blocked;
  // The call number goes out in decimal, before std::hex. The space at the end keeps descriptor 1
  // (0x1) from matching 0x10.
  blocked << SYS_write << " 0x" << std::hex << fd << " ";
  std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  for (int waited = 0; waited <= timeout_ms; waited += 5) {
    if (ReadFileBytes(path).rfind(blocked.str(), 0) == 0) return true;
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options) {
  Child child(program, args, cwd, options);
  return child.Wait();
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input,
                     const std::vector<std::string>& env, int timeout_s) {
  RunOptions options;
  options.input = input;
  options.env = env;
  options.timeout_s = timeout_s;
  return RunProgram(program, args, cwd, options);
}

RunResult RunCounted(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input, const std::string& faults, FaultCounts* counts) {
  // The report lies beside cwd, not in it, and so adds nothing to the folder under test; the pid
  // keeps test processes running at once apart.
  std::string count_file = cwd + "/../count-" + std::to_string(getpid());
  std::vector<std::string> env = {"PROMPT_FAULT_COUNT=" + count_file};
  if (!faults.empty()) env.push_back("PROMPT_FAULTS=" + faults);
  RunResult r = RunProgram(program, args, cwd, input, env);
  *counts = FaultCounts();
  // The numbers have to stand in this order; if the text ends early, the rest stay 0 from the
  // reset above.
  std::istringstream(ReadFileBytes(count_file)) >> counts->calls >> counts->file_calls >> counts->file_writes >>
      counts->injected;
  std::remove(count_file.c_str());
  return r;
}

RunResult RunTraced(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                    const std::string& input, std::string* trace) {
  std::string trace_file = cwd + "/../trace-" + std::to_string(getpid());
  RunResult r = RunProgram(program, args, cwd, input, {"PROMPT_FAULT_TRACE=" + trace_file});
  *trace = ReadFileBytes(trace_file);
  std::remove(trace_file.c_str());
  return r;
}

std::vector<std::string> SweepRules(const FaultCounts& counts, std::initializer_list<SweepFault> faults) {
  std::vector<std::string> rules;
  for (SweepFault fault : faults) {
    std::string ops = "any", failure;
    long points = counts.file_calls;
    switch (fault) {
      case SweepFault::kEio: failure = "5"; break;
      case SweepFault::kEioForGood: failure = "5:p"; break;
      case SweepFault::kFullMedium:
        ops = "writes";
        failure = "28:p";
        points = counts.file_writes;
        break;
      case SweepFault::kSigterm: failure = std::to_string(SIGTERM) + ":s"; break;
    }
    // With file_calls 2, kEio gives any:*:1:5 and any:*:2:5; with file_writes 1, kFullMedium gives
    // writes:*:1:28:p. A count of 0 gives no rule.
    for (long k = 1; k <= points; ++k) rules.push_back(ops + ":*:" + std::to_string(k) + ":" + failure);
  }
  return rules;
}
