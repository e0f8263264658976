// prompts edit run on a real pseudo-terminal, with an editor that is a shell
// script in the scratch folder and a private temporary folder of its own.
#ifndef TESTS_EDIT_FIXTURE_H_
#define TESTS_EDIT_FIXTURE_H_

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/terminal_run.h"

class EditTest : public ProgramTest {
 protected:
  /// Runs prompts edit on the terminal with `typed` waiting there, the
  /// editor being the shell script `editor` (run with the text's name as
  /// $1, in the scratch folder), TMPDIR a folder of the test's own.
  TerminalRun Edit(const std::vector<std::string>& args, const std::string& editor, const std::string& typed = "",
                   const std::vector<std::string>& env = {}, const std::string& program = PROMPTS_BIN) {
    Put("ed.sh", editor);
    std::vector<std::string> all = {"TMPDIR=" + Tmp()};
    bool visual = false;
    for (const std::string& e : env) visual = visual || e.rfind("VISUAL=", 0) == 0;
    if (!visual) all.push_back("VISUAL=sh ./ed.sh");
    all.insert(all.end(), env.begin(), env.end());
    std::vector<std::string> line = {"edit"};
    line.insert(line.end(), args.begin(), args.end());
    return RunOnTerminal(program, line, dir_.path(), "C", typed, all);
  }
  /// The folder TMPDIR names, made when first asked for: short, so that
  /// the script's name in it fits what talmere takes.
  std::string Tmp() {
    std::string tmp = "/tmp/pe-" + std::to_string(::getpid());
    std::string cmd = "mkdir -p '" + tmp + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return tmp;
  }
  /// What is left in it.
  std::vector<std::string> LeftInTmp() { return Names(Tmp()); }
  void TearDown() override {
    std::string cmd = "rm -rf '" + Tmp() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
};

#endif  // TESTS_EDIT_FIXTURE_H_
