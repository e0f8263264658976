// A scratch folder to run the built programs in, with their paths, the texts
// they write, and the sweep of a fault build's runs over a set of rules.
#ifndef TESTS_PROGRAM_FIXTURE_H_
#define TESTS_PROGRAM_FIXTURE_H_

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/prediction.h"
#include "tests/program_run.h"
#include "tests/test_util.h"

/// A prompt line: the number in its 4-byte field, 3 ignored blanks, the text.
inline std::string PromptLine(int number, const std::string& text) {
  std::string field = std::to_string(number);
  return std::string(field.size() < 4 ? 4 - field.size() : 0, '0') + field + "   " + text;
}

/// The usage that prompts writes after a usage error, and first in its help.
inline const std::string kPromptsUsage =
    "Usage: prompts list [--all] [--set 1|2] [--json | --by-set] [-o FILE] FILE\n"
    "       prompts show [--codepage NAME] [--notation] FILE N...\n"
    "       prompts diff --label TEXT [--prompt-file NAME] [--log NAME] [-o FILE]\n"
    "                    OLD NEW\n"
    "       prompts merge [--prefer mine|new] [--conflicts FILE] [--prompt-file NAME]\n"
    "                     --label TEXT [--log NAME] [-o FILE] BASE NEW MINE\n"
    "       prompts compare [--set 1|2] [--json] [-o FILE] OLD NEW\n"
    "       prompts build [--per-set N] [-o FILE] [TEXT]\n"
    "       prompts check [--answer y|n] [--plan] [--json] SCRIPT\n"
    "       prompts undo [--backup NAME] [--log NAME] FILE\n"
    "       prompts backups [--keep N] [--log NAME] FILE\n"
    "       prompts edit [--set 1|2] [--label TEXT] [--log NAME] [--answer y|n]\n"
    "                    FILE [N...]\n"
    "       prompts --help | --version\n";

/// The usage a usage error about `command` ends with: the command's own
/// lines of kPromptsUsage.
inline std::string PromptsUsageOf(const std::string& command) {
  const std::pair<std::string, std::string> usages[] = {
      {"list", "Usage: prompts list [--all] [--set 1|2] [--json | --by-set] [-o FILE] FILE\n"},
      {"show", "Usage: prompts show [--codepage NAME] [--notation] FILE N...\n"},
      {"diff",
       "Usage: prompts diff --label TEXT [--prompt-file NAME] [--log NAME] [-o FILE]\n"
       "                    OLD NEW\n"},
      {"merge",
       "Usage: prompts merge [--prefer mine|new] [--conflicts FILE] [--prompt-file NAME]\n"
       "                     --label TEXT [--log NAME] [-o FILE] BASE NEW MINE\n"},
      {"compare", "Usage: prompts compare [--set 1|2] [--json] [-o FILE] OLD NEW\n"},
      {"build", "Usage: prompts build [--per-set N] [-o FILE] [TEXT]\n"},
      {"check", "Usage: prompts check [--answer y|n] [--plan] [--json] SCRIPT\n"},
      {"undo", "Usage: prompts undo [--backup NAME] [--log NAME] FILE\n"},
      {"backups", "Usage: prompts backups [--keep N] [--log NAME] FILE\n"},
      {"edit",
       "Usage: prompts edit [--set 1|2] [--label TEXT] [--log NAME] [--answer y|n]\n"
       "                    FILE [N...]\n"},
  };
  for (const auto& [name, usage] : usages) {
    if (name == command) return usage;
  }
  return kPromptsUsage;
}

/// A line that a failing talmere run adds to its log: the reason for the
/// restore, what the restore did, or why it could not.
inline bool FailureLine(const std::string& line) {
  for (const char* start : {"Error Encountered: ", "Error opening ", "Error accessing file ",
                            "Error writing the folder of ", "Error renaming ", "File already exists named ",
                            "Upgrade of "}) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

/// The usage that kelvoran writes after a usage error.
inline const std::string kKelvoranUsage = "\r\nKELVORAN filename.prm\r\n\r\n";

/// The line that ends a restore that put the old prompt file back.
inline std::string Undone(const std::string& prompt) {
  return "Upgrade of " + prompt + " undone: " + prompt + " is the old prompt file again";
}

/// Whether a run of prompts diff or merge refused NEW.DAT's prompts `bad`
/// (numbered over the file) as no script line can carry them: status 1, no
/// script, each one named, and the closing line that counts them.
inline ::testing::AssertionResult RefusedUnscriptable(const RunResult& r, const std::vector<size_t>& bad) {
  if (r.status != 1) return ::testing::AssertionFailure() << "status " << r.status;
  if (!r.out.empty()) return ::testing::AssertionFailure() << "a script was written";
  for (size_t number : bad) {
    if (r.err.find("prompts: NEW.DAT: prompt " + std::to_string(number) + " (") == std::string::npos) {
      return ::testing::AssertionFailure() << "prompt " << number << " is not named: " << r.err;
    }
  }
  std::string last = "prompts: No script written: " + std::to_string(bad.size()) + (bad.size() == 1 ? " prompt" : " prompts") +
                     " of NEW.DAT cannot be written as script lines\n";
  if (r.err.size() < last.size() || r.err.compare(r.err.size() - last.size(), last.size(), last) != 0) {
    return ::testing::AssertionFailure() << "standard error does not end with " << last << r.err;
  }
  return ::testing::AssertionSuccess();
}

/// The prompt lines of a script of one block: its lines (CR LF ended)
/// between SOP and EOP; none when it has no such lines.
inline std::vector<std::string> ScriptPromptLines(const std::string& script) {
  std::vector<std::string> lines = Split(script, "\r\n"), prompts;
  auto sop = std::find(lines.begin(), lines.end(), "SOP");
  auto eop = std::find(sop, lines.end(), "EOP");
  if (sop != lines.end() && eop != lines.end()) prompts.assign(sop + 1, eop);
  return prompts;
}

/// What talmere shows first on every run.
inline const std::string kBanner =
    Lines({"", "Vornix! 4 Prompt Converter ver 1.0",
           "Upgrades prompt files as an upgrade script says", ""});

/// The overwrite question's lines up to the answer; ahead: asked before the
/// block's backup, which is still to be made.
inline std::string Question(const std::string& backup, const std::string& log, bool ahead = false) {
  return Lines({"The program is about to overwrite some existing prompts",
                "a backup named \"" + backup + (ahead ? "\" will be made first" : "\" has already been made"),
                "if you do not want the promtps to be overwritten then",
                "answer NO and the program will only add new prompts to",
                "blank prompts and log all the unchanged prompts in the ",
                "log file named \"" + log + "\".", ""}) +
         "Overwrite Existing Prompts? [Y/N]: ";
}

class ProgramTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes) { WriteFileBytes(dir_ / name, bytes); }
  std::string Get(const std::string& name) const { return ReadFileBytes(dir_ / name); }
  bool Has(const std::string& name) const { return PathExists(dir_ / name); }
  /// Holds the lock of P.DAT as a live run does, with `record` in it;
  /// returns the descriptor, to close.
  int HoldLock(const std::string& record) {
    int fd = open((dir_ / "P.DAT.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
  }
  /// Empties the folder, for the next case of a table.
  void Clear() {
    std::string cmd = "find '" + dir_.path() + "' -mindepth 1 -delete";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  /// Runs talmere in the folder; with faults, its fault-injecting build.
  /// Without, `prompts check` first predicts the run in the same folder,
  /// and the real run must do just what it said.
  RunResult Talmere(const std::vector<std::string>& args, const std::string& input = "",
                    const std::string& faults = "") {
    if (!faults.empty()) {
      return RunProgram(TALMERE_FAULT_BIN, args, dir_.path(), input, {"PROMPT_FAULTS=" + faults});
    }
    Prediction predicted = Predict(PROMPTS_BIN, dir_.path(), args, input);
    RunResult r = RunProgram(TALMERE_BIN, args, dir_.path(), input);
    EXPECT_TRUE(Predicted(predicted, dir_.path(), r)) << "prompts check of talmere " << (args.empty() ? "" : args[0]);
    return r;
  }
  RunResult Kelvoran(const std::vector<std::string>& args, const std::string& faults = "") {
    if (faults.empty()) return RunProgram(KELVORAN_BIN, args, dir_.path());
    return RunProgram(KELVORAN_FAULT_BIN, args, dir_.path(), "", {"PROMPT_FAULTS=" + faults});
  }
  RunResult Prompts(const std::vector<std::string>& args, const std::string& faults = "") {
    if (faults.empty()) return RunProgram(PROMPTS_BIN, args, dir_.path());
    return RunProgram(PROMPTS_FAULT_BIN, args, dir_.path(), "", {"PROMPT_FAULTS=" + faults});
  }

  /// Runs the fault-injecting build `program` in the folder once for each
  /// rule, each time after `lay` has laid the folder out, and hands each
  /// run with its rule to `check`. A fatal failure ends the sweep.
  void Sweep(const std::string& program, const std::vector<std::string>& args, const std::string& input,
             const std::vector<std::string>& rules, const std::function<void()>& lay,
             const std::function<void(const std::string& rule, const RunResult& r)>& check) {
    for (const std::string& rule : rules) {
      lay();
      if (HasFatalFailure()) return;
      check(rule, RunProgram(program, args, dir_.path(), input, {"PROMPT_FAULTS=" + rule}));
      if (HasFatalFailure()) return;
    }
  }

  TempDir dir_;
};

#endif  // TESTS_PROGRAM_FIXTURE_H_
