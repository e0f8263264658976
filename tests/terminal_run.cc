/*
 * Starts a program on a new pseudo-terminal, feeds it the typed input, gathers what it writes
 * until its side closes or a wait runs out, and only then reaps it for the exit status. The
 * remaining functions prepare or judge such a run: one picks a locale to run under, one turns
 * escapes back into bytes, and one walks the bytes and stops at the first that is more than text.
 * They share no state.
 */
#include "tests/terminal_run.h"

#include <cerrno>
#include <cstring>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/test_util.h"

extern char** environ;

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& locale, const std::string& typed, const std::vector<std::string>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& entry : env) {
      // The length takes in the '=', so "TERM=" does not match "TERMINFO=". An entry must hold a
      // '=': without one the length wraps to 0 and matches every variable.
      size_t name = entry.find('=') + 1;
      replaced = replaced || std::strncmp(*e, entry.c_str(), name) == 0;
    }
    // Inherited locale settings go, LANGUAGE too by its prefix, so that they cannot compete with
    // the LC_ALL added below.
    if (!replaced && std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0) envs.push_back(*e);
  }
  envs.push_back("LC_ALL=" + locale);
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // Pointers are taken only once envs is complete, since a growing vector would move its strings.
  for (std::string& e : envs) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<std::string> all_args = args;
  std::vector<char*> argv = {&path[0]};
  for (std::string& a : all_args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  struct termios raw;
  std::memset(&raw, 0, sizeof raw);
  cfmakeraw(&raw);
  struct winsize size = {24, 80, 0, 0};
  int master = -1;
  TerminalRun run;
  pid_t pid = forkpty(&master, nullptr, &raw, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return run;
  }
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be written twice.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (!typed.empty() && write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ADD_FAILURE() << "the typed input could not be written: " << std::strerror(errno);
  }
  for (;;) {
    struct pollfd pfd = {master, POLLIN, 0};
    // The limit is for one wait, not the whole run: each piece of output starts it again.
    if (poll(&pfd, 1, 20000) <= 0) {
      ADD_FAILURE() << program << " wrote nothing for 20 s";
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed its side
    run.out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  // Reaping comes after reading, because a program blocked on a full terminal buffer would never
  // exit.
  waitpid(pid, &status, 0);
  close(master);
  // Death by a signal is told as shells do: SIGKILL, 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

namespace {

bool HasLocale(const char* name) {
  locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Utf8Locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (HasLocale(name)) return name;
  }
  return "";
}

std::string Unescaped(const std::string& shown) {
  std::string bytes;
  for (size_t i = 0; i < shown.size(); ++i) {
    // The pair is tried first and skipped whole, so \\x41 gives the text \x41 and not an A.
    if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' && HexValue(shown[i + 2]) >= 0 &&
               HexValue(shown[i + 3]) >= 0) {
      bytes += static_cast<char>(HexValue(shown[i + 2]) * 16 + HexValue(shown[i + 3]));
      i += 3;
    } else {
      bytes += shown[i];
    }
  }
  return bytes;
}

::testing::AssertionResult SafeForTerminal(const std::string& sent, bool utf8) {
  auto at = [&sent](size_t i) {
    // Shows up to 20 bytes before the fault; the test keeps i - 20 from wrapping near the start.
    return " at " + std::to_string(i) + ": " + Shown(sent.substr(i < 20 ? 0 : i - 20, 40));
  };
  for (size_t i = 0; i < sent.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(sent[i]);
    if (b == '\n') continue;
    if (b == '\r') {
      if (i + 1 < sent.size() && sent[i + 1] == '\n') continue;
      return ::testing::AssertionFailure() << "a CR alone" << at(i);
    }
    if (b < 32 || b == 127) return ::testing::AssertionFailure() << "byte " << int(b) << at(i);
    if (b < 128) continue;
    if (!utf8) {
      if (b < 160) return ::testing::AssertionFailure() << "byte " << int(b) << at(i);
      continue;
    }
    size_t len = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 && b < 0xe0 ? 2 : 0;
    if (len == 0 || i + len > sent.size()) return ::testing::AssertionFailure() << "no UTF-8" << at(i);
    // The shift leaves the lead byte's value bits: for e2 95 94 the mask is 0x0f, and 2, 0x15 and
    // 0x14 join to U+2554.
    uint32_t cp = b & (0x7f >> len);
    for (size_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(sent[i + k]);
      if ((c & 0xc0) != 0x80) return ::testing::AssertionFailure() << "a cut character" << at(i);
      cp = cp << 6 | (c & 0x3f);
    }
    // A value that fits a shorter form is overlong: e0 80 80 decodes to 0, below 0x800.
    bool shortest = cp >= (len == 2 ? 0x80u : len == 3 ? 0x800u : 0x10000u);
    if (!shortest || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) {
      return ::testing::AssertionFailure() << "no UTF-8 character" << at(i);
    }
    bool format = cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
                  (cp >= 0x2066 && cp <= 0x2069);
    if (cp <= 0x9f || format) return ::testing::AssertionFailure() << "U+" << std::hex << cp << at(i);
    i += len - 1;
  }
  return ::testing::AssertionSuccess();
}
