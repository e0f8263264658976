#include "tests/test_util.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/prompt-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
    // Leave it behind; a later run makes a new folder.
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto around = [i](const std::string& s) {
    std::string part = s.substr(i < 8 ? 0 : i - 8, 24);
    std::string shown;
    for (unsigned char c : part) {
      char buf[8];
      std::snprintf(buf, sizeof buf, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
      shown += buf;
    }
    return shown;
  };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << i << " (record " << i / 161 << "): actual \"" << around(actual) << "\" expected \""
         << around(expected) << "\"";
}

::testing::AssertionResult EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the text does not end with\n" << tail << "\nit is\n" << text;
}

std::string Record(const std::string& text, char fill) {
  std::string rec(161, fill);
  size_t n = text.size() < 160 ? text.size() : 160;
  rec[0] = static_cast<char>(n);
  rec.replace(1, n, text.substr(0, n));
  return rec;
}

std::string Records(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += Record(t);
  return all;
}

std::vector<std::string> PromptTexts(const std::string& bytes) {
  std::vector<std::string> texts;
  for (size_t at = 0; at + 161 <= bytes.size(); at += 161) {
    unsigned len = static_cast<unsigned char>(bytes[at]);
    texts.push_back(bytes.substr(at + 1, len > 160 ? 160 : len));
  }
  return texts;
}

bool NotationCarries(const std::string& text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 26) return false;
    if (c == '[' && i + 1 < text.size() && text[i + 1] == '[') return false;
    bool pair = c == 0 || c == 1 || c == 10 || c == 12 || c == 13 || c == 19 || c == 20 || c == 27 || c == '^';
    chars += pair ? 2 : 1;
  }
  if (text.size() > 1 && text.back() == '~') return false;
  return chars <= 248;
}

std::string AwkwardText(std::mt19937& rng, size_t max_len, bool with_26) {
  static const char kAwkward[] = {0, 1, 10, 12, 13, 19, 20, 27, '^', '[', '~', ' ', ' ', 'a', 'Z'};
  std::uniform_int_distribution<int> pick(0, 99);
  size_t len;
  int shape = pick(rng);
  if (shape < 30) {
    len = 0;
  } else if (shape < 75) {
    len = std::uniform_int_distribution<size_t>(1, max_len < 8 ? max_len : 8)(rng);
  } else {
    len = std::uniform_int_distribution<size_t>(1, max_len)(rng);
  }
  std::string text;
  for (size_t i = 0; i < len; ++i) {
    int what = pick(rng);
    if (with_26 && what < 2) {
      text += '\x1a';
    } else if (what < 70) {
      text += kAwkward[std::uniform_int_distribution<size_t>(0, sizeof kAwkward - 1)(rng)];
    } else if (what < 85) {
      text += static_cast<char>(std::uniform_int_distribution<int>(128, 255)(rng));
    } else {
      text += static_cast<char>(std::uniform_int_distribution<int>(32, 126)(rng));
    }
  }
  return text;
}

namespace {

std::string Slurp(int fd) {
  std::string data;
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
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input,
                     const std::vector<std::string>& env, int timeout_s) {
  int in_fd = TempFd(input);
  int out_fd = TempFd("");
  int err_fd = TempFd("");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  for (const std::string& e : env) envs.push_back(e);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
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
  int status = 0;
  for (int waited_ms = 0;; waited_ms += 5) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (waited_ms > timeout_s * 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = Slurp(out_fd);
  result.err = Slurp(err_fd);
  close(in_fd);
  close(out_fd);
  close(err_fd);
  return result;
}
