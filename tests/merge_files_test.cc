// prompts merge's files, run as built: the conflicts file, which appears
// whole or not at all, the command line, and files that cannot be read or
// written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class MergeTest : public ProgramTest {};

// The conflicts script appears whole whatever stood under its name: a
// file is replaced, a link is replaced by the file (what it pointed to is
// left alone), and with no conflict it is a script with no prompt line.
// The prompt file named in both scripts defaults to MINE's own name.
TEST_F(MergeTest, TheConflictsFileAppearsWhole) {
  ASSERT_EQ(std::system(("mkdir '" + dir_ / "site" + "'").c_str()), 0);
  Put("BASE.DAT", TwoSets({"a", "b"}, {"c", "d"}));
  Put("NEW.DAT", TwoSets({"A", "b"}, {"c", "D"}));
  Put("victim", "precious");
  struct Case {
    std::string name, mine, before;
    std::vector<std::string> lines;  ///< the conflicts script's prompt lines: MINE's texts
    int status;
  } cases[] = {
      {"a file", TwoSets({"x", "b"}, {"c", "d"}), "file", {"0001   x"}, 4},
      {"a link", TwoSets({"x", "b"}, {"c", "y"}), "link", {"0001   x", "0004   y"}, 4},
      {"no conflict", TwoSets({"a", "x"}, {"c", "d"}), "file", {}, 0},
      {"nothing", TwoSets({"a", "b"}, {"c", "d"}), "", {}, 0},
  };
  for (const Case& c : cases) {
    std::remove((dir_ / "C.TXT").c_str());
    if (c.before == "file") Put("C.TXT", "old conflicts\r\n");
    if (c.before == "link") {
      ASSERT_EQ(::symlink("victim", (dir_ / "C.TXT").c_str()), 0);
    }
    Put("site/PROMPTS.DAT", c.mine);
    RunResult r = Prompts({"merge", "--label", "2", "--conflicts", "C.TXT", "BASE.DAT", "NEW.DAT",
                           "site/PROMPTS.DAT"});
    EXPECT_EQ(r.status, c.status) << c.name << r.err;
    EXPECT_EQ(r.out.substr(0, 13), "PROMPTS.DAT\r\n") << c.name;
    std::string script = Get("C.TXT");
    EXPECT_EQ(script.substr(0, 32), "PROMPTS.DAT\r\n2\r\n2\r\nUPGRADE.LOG\r\n") << c.name;
    EXPECT_EQ(ScriptPromptLines(script), c.lines) << c.name;
    struct stat st;
    ASSERT_EQ(::lstat((dir_ / "C.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
    EXPECT_EQ(Get("victim"), "precious") << c.name;
    EXPECT_EQ(FileNames(dir_.path()), "BASE.DAT C.TXT NEW.DAT site/PROMPTS.DAT victim ") << c.name;
  }
  // The longest name talmere takes for a script is taken whole.
  std::string long_name = std::string(56, 'c') + ".TXT";
  RunResult r = Prompts({"merge", "--label", "2", "--conflicts", long_name, "BASE.DAT", "NEW.DAT", "site/PROMPTS.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(long_name));
}

// The summary's last command names the conflicts script so that a shell
// reads it back as it is: quoted where it holds what a shell treats
// specially, and not taken for an option. What the shell reads, talmere
// runs.
TEST_F(MergeTest, TheCommandNamesTheConflictsScriptForAShell) {
  Put("BASE.DAT", TwoSets({"a"}, {"b"}));
  Put("NEW.DAT", TwoSets({"A"}, {"b"}));
  Put("P.DAT", TwoSets({"x"}, {"b"}));
  struct Case {
    std::string name, word;
  } cases[] = {
      {"C.TXT", "C.TXT"},
      {"my conflicts.TXT", "'my conflicts.TXT'"},
      {"Bob's.TXT", "'Bob'\\''s.TXT'"},
      {"$HOME*.TXT", "'$HOME*.TXT'"},
      {"-c.TXT", "./-c.TXT"},
      {"-x y.TXT", "./'-x y.TXT'"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts({"merge", "--label", "2", "--conflicts", c.name, "BASE.DAT", "NEW.DAT", "P.DAT"});
    ASSERT_EQ(r.status, 4) << c.name << r.err;
    std::vector<std::string> err = Split(r.err, "\n");
    ASSERT_FALSE(err.empty()) << c.name;
    const std::string then = ", then, with the conflicts settled, ";
    const std::string& last = err.back();
    ASSERT_EQ(last.substr(0, last.find(then) + then.size()), "prompts: To apply the merge: talmere --answer y SCRIPT" + then)
        << c.name;
    std::string command = last.substr(last.find(then) + then.size());
    EXPECT_EQ(command, "talmere --answer y " + c.word) << c.name;
    RunResult sh = RunProgram("/bin/sh", {"-c", "talmere() { printf '%s\\n' \"$@\"; }; " + command}, dir_.path());
    ASSERT_EQ(sh.status, 0) << c.name << sh.err;
    std::vector<std::string> args = Split(sh.out, "\n");
    ASSERT_EQ(args.size(), 3u) << c.name << sh.out;
    EXPECT_EQ(args[2], c.name.substr(0, 1) == "-" ? "./" + c.name : c.name) << c.name;
    RunResult t = Talmere({args[0], args[1], args[2]});
    EXPECT_EQ(t.status, 0) << c.name << t.out;
    EXPECT_NE(t.out.find("Prompt file P.DAT already holds the 2 prompts, nothing changed"), std::string::npos)
        << c.name << t.out;
  }
}

// A conflicts file that cannot be made whole: the step that failed is
// named, no script is written, the old file stays (but for a failed folder
// sync, which comes after the rename) and no temporary file is left.
TEST_F(MergeTest, AConflictsFileThatCannotBeWritten) {
  Put("BASE.DAT", TwoSets({"a"}, {"b"}));
  Put("NEW.DAT", TwoSets({"A"}, {"b"}));
  Put("P.DAT", TwoSets({"x"}, {"b"}));
  // The file is made before the conflicts are shown.
  std::string summary = "prompts: 0 from the release, 0 kept as customised, 1 conflict\n";
  std::string shown = summary + "prompts: Conflict at prompt 1 (set 1, number 1 in the set): base \"a\", new \"A\", mine \"x\"\n";
  ASSERT_EQ(Prompts({"merge", "--label", "2", "--conflicts", "C.TXT", "BASE.DAT", "NEW.DAT", "P.DAT"}).status, 4);
  const std::string whole = Get("C.TXT");
  ASSERT_EQ(ScriptPromptLines(whole), std::vector<std::string>{"0001   x"});
  struct Case {
    std::string faults, error, left;
  } cases[] = {
      {"open:.tmp:1:13", "prompts: Error creating \\.C\\.TXT\\.[0-9]+\\.tmp, Error: 13 \\(Permission denied\\)", "old"},
      {"write:.tmp:1:28", "prompts: Error writing \\.C\\.TXT\\.[0-9]+\\.tmp, Error: 101 \\(the medium is full\\)", "old"},
      // Only standard output's reader going away ends a run quietly.
      {"write:.tmp:1:32", "prompts: Error writing \\.C\\.TXT\\.[0-9]+\\.tmp, Error: 32 \\(Broken pipe\\)", "old"},
      {"sync:.tmp:1:5", "prompts: Error writing \\.C\\.TXT\\.[0-9]+\\.tmp, Error: 5 \\(Input/output error\\)", "old"},
      {"close:.tmp:1:5", "prompts: Error writing \\.C\\.TXT\\.[0-9]+\\.tmp, Error: 5 \\(Input/output error\\)", "old"},
      {"rename:.tmp:1:16",
       "prompts: Error renaming \\.C\\.TXT\\.[0-9]+\\.tmp to C\\.TXT, Error: 16 \\(Device or resource busy\\)", "old"},
      {"sync:.:1:5", "prompts: Error writing the folder of C\\.TXT, Error: 5 \\(Input/output error\\)", whole},
  };
  for (const Case& c : cases) {
    Put("C.TXT", "old");
    RunResult r = Prompts({"merge", "--label", "2", "--conflicts", "C.TXT", "BASE.DAT", "NEW.DAT", "P.DAT"},
                          c.faults);
    EXPECT_EQ(r.status, 2) << c.faults;
    EXPECT_EQ(r.out, "") << c.faults;
    std::string before = c.faults.rfind("open", 0) == 0 ? summary : shown;
    ASSERT_EQ(r.err.substr(0, before.size()), before) << c.faults;
    EXPECT_TRUE(std::regex_match(r.err.substr(before.size()), std::regex(c.error + "\n"))) << c.faults << ": " << r.err;
    EXPECT_EQ(Get("C.TXT"), c.left) << c.faults;
    EXPECT_EQ(FileNames(dir_.path()), "BASE.DAT C.TXT NEW.DAT P.DAT ") << c.faults;
  }
}

TEST_F(MergeTest, UsageErrors) {
  std::string long_name(80, 'n');
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"B", "N", "M"}, "prompts: merge needs --label, the label of the new release"},
      {{"--label", "2", "B", "N"}, "prompts: merge takes three prompt files, BASE, NEW and MINE"},
      {{"--label", "2", "B", "N", "M", "X"}, "prompts: merge takes three prompt files, BASE, NEW and MINE"},
      {{"--label", "2", "--prefer", "old", "B", "N", "M"}, "prompts: --prefer takes mine or new, not \"old\""},
      {{"--label", "2", "--prefer"}, "prompts: the option --prefer needs a value"},
      {{"--label", "2", "--conflicts=", "B", "N", "M"}, "prompts: the conflicts file name is empty"},
      // talmere is to run it.
      {{"--label", "2", "--conflicts", std::string(57, 'c') + ".TXT", "B", "N", "M"},
       "prompts: the conflicts script name \"" + std::string(57, 'c') +
           ".TXT\" has 61 characters; talmere takes at most 60"},
      {{"--label", "2", "--conflicts", "CONFLICTS", "B", "N", "M"},
       "prompts: talmere would read the conflicts script CONFLICTS as CONFLICTS.DAT: give its name with an "
       "extension"},
      {{"--label", "2", "--conflicts", "../v2.1/C.", "B", "N", "M"},
       "prompts: talmere would read the conflicts script ../v2.1/C. as ../v2.1/C.DAT: give its name with an "
       "extension"},
      {{"--label", "2", "B", "N", "rel/" + long_name},
       "prompts: the prompt file name \"" + long_name +
           "\" has 80 characters; talmere reads at most 79 (name it with --prompt-file)"},
      {{"--label", "2\r", "B", "N", "M"},
       "prompts: the label holds a CR, LF or byte 26, which no script line can carry"},
      {{"--label", "2", "--log", "M", "B", "N", "rel/M"}, "prompts: the log file would be the prompt file \"M\""},
      {{"--label", "2", "--json", "B", "N", "M"}, "prompts: unknown option \"--json\" for merge"},
      {{"--label", "2", "--set", "1", "B", "N", "M"}, "prompts: unknown option \"--set\" for merge"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err + "\n" + PromptsUsageOf("merge"));
    EXPECT_EQ(r.out, "");
  }
}

// Files that cannot be read, standard output that cannot be written, and a
// conflicts file that would replace one of the prompt files.
TEST_F(MergeTest, FilesThatCannotBeReadOrWritten) {
  std::string base = TwoSets({"a"}, {"b"});
  Put("BASE.DAT", base);
  Put("NEW.DAT", TwoSets({"A"}, {"b"}));
  Put("P.DAT", TwoSets({"a"}, {"B"}));
  struct Case {
    std::vector<std::string> files;
    std::string faults, err;
  } cases[] = {
      {{"NOPE.DAT", "NEW.DAT", "P.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"BASE.DAT", "NOPE.DAT", "P.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"BASE.DAT", "NEW.DAT", "NOPE.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"BASE.DAT", "NEW.DAT", "P.DAT"}, "pread:P.DAT:1:5", "prompts: Error reading P.DAT, Error: 5 (Input/output error)\n"},
      {{"BASE.DAT", "NEW.DAT", "P.DAT"}, "write:<stdout>:1:5",
       "prompts: 1 from the release, 1 kept as customised, 0 conflicts\nprompts: Error writing standard output, Error: 5 (Input/output "
       "error)\n"},
      {{"--conflicts", "BASE.DAT", "BASE.DAT", "NEW.DAT", "P.DAT"}, "",
       "prompts: the conflicts file BASE.DAT is the prompt file BASE.DAT, which it would replace\n"},
      {{"--conflicts", "./P.DAT", "BASE.DAT", "NEW.DAT", "P.DAT"}, "",
       "prompts: the conflicts file ./P.DAT is the prompt file P.DAT, which it would replace\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"merge", "--label", "2"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    RunResult r = Prompts(args, c.faults);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    if (c.faults.find("stdout") == std::string::npos) {
      EXPECT_EQ(r.out, "") << c.err;
    }
  }
  EXPECT_EQ(Get("BASE.DAT"), base);
  EXPECT_EQ(FileNames(dir_.path()), "BASE.DAT NEW.DAT P.DAT ");
}

// Every operation on a named file fails in turn: each run either ends with
// status 2, its last line naming what failed, no script, the conflicts
// file as it was or whole, and no temporary file (unless every later call
// failed too, its removal included); or, where the failure cost nothing (a
// failed close of an input, a failed look at the conflicts file's name),
// does just what the clean run does.
TEST_F(MergeTest, EveryFailedFileOperationIsReported) {
  Put("BASE.DAT", TwoSets({"a", "b", ""}, {"c", "d", ""}));
  Put("NEW.DAT", TwoSets({"A", "b", "", "n"}, {"C", "D", "", ""}));
  Put("P.DAT", TwoSets({"x", "b", ""}, {"c", "y", "z"}));
  Put("C.TXT", "old");
  std::vector<std::string> args = {"merge", "--label", "2", "--conflicts", "C.TXT", "BASE.DAT", "NEW.DAT", "P.DAT"};
  FaultCounts counts;
  RunResult clean = RunCounted(PROMPTS_FAULT_BIN, args, dir_.path(), "", "", &counts);
  ASSERT_EQ(clean.status, 4) << clean.err;
  std::string merged = Get("C.TXT");
  ASSERT_EQ(ScriptPromptLines(merged), (std::vector<std::string>{"0001   x", "0006   y"}));
  ASSERT_GT(counts.file_calls, 15);
  std::vector<std::string> rules = SweepRules(counts, {SweepFault::kEio, SweepFault::kEioForGood});
  auto lay = [&] { Put("C.TXT", "old"); };
  Sweep(PROMPTS_FAULT_BIN, args, "", rules, lay, [&](const std::string& rule, const RunResult& r) {
    if (r.status == clean.status) {
      EXPECT_EQ(r.out, clean.out) << rule;
      EXPECT_EQ(r.err, clean.err) << rule;
      EXPECT_EQ(Get("C.TXT"), merged) << rule;
      return;
    }
    EXPECT_EQ(r.status, 2) << rule;
    EXPECT_EQ(r.out, "") << rule;
    std::vector<std::string> err = Split(r.err, "\n");
    ASSERT_FALSE(err.empty()) << rule;
    EXPECT_EQ(err.back().rfind("prompts: Error ", 0), 0u) << rule << r.err;
    std::string left = Get("C.TXT");
    EXPECT_TRUE(left == "old" || left == merged) << rule << left;
    std::string names = FileNames(dir_.path());
    // Where every call from the failed one on fails, the temporary file's
    // removal fails too.
    if (!EndsWith(rule, ":p")) {
      EXPECT_EQ(names, "BASE.DAT C.TXT NEW.DAT P.DAT ") << rule;
    } else {
      ASSERT_EQ(std::system(("rm -f '" + dir_.path() + "'/.C.TXT.*.tmp").c_str()), 0);
    }
  });
}

}  // namespace
