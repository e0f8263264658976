// -o FILE (--output) of list, diff, merge and compare, run as built: FILE
// gets exactly what standard output would, whole, or is left as it was
// (a refusal, a failure, a signal), with no temporary file left; what FILE
// may not be.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class OutputFileTest : public ProgramTest {
 protected:
  // The names in the folder that start with a dot: temporary files.
  std::vector<std::string> Hidden() const { return Names(dir_.path(), "."); }
  void PutInputs() {
    Put("OLD.DAT", TwoSets({"a", "b"}, {"c", ""}));
    Put("NEW.DAT", TwoSets({"A", "b", "n"}, {"c", "\x1b[1m", ""}));
    Put("MINE.DAT", TwoSets({"x", "b"}, {"c", ""}));
    Put("L.TXT", "# P.DAT: 4 records, 2 prompts per set, 2 hold text\n0001   a\n0004   d^M\n");
  }
  // args with "-o NAME" after the command (the options may stand anywhere).
  static std::vector<std::string> WithOutput(std::vector<std::string> args, const std::string& option,
                                             const std::string& name) {
    args.insert(args.begin() + 1, {option, name});
    return args;
  }
};

const std::vector<std::vector<std::string>> kCommands = {
    {"list", "NEW.DAT"},
    {"list", "--by-set", "--all", "NEW.DAT"},
    {"list", "--json", "NEW.DAT"},
    {"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"},
    {"merge", "--label", "2", "OLD.DAT", "NEW.DAT", "MINE.DAT"},
    {"compare", "OLD.DAT", "NEW.DAT"},
    {"compare", "--json", "OLD.DAT", "NEW.DAT"},
    {"build", "L.TXT"},
};

// Each command: FILE holds what standard output gets without -o, byte for
// byte; standard output gets nothing, standard error and the status are
// as without -o, and FILE replaces what stood there.
TEST_F(OutputFileTest, FileGetsWhatStandardOutputWould) {
  PutInputs();
  for (const std::vector<std::string>& args : kCommands) {
    RunResult plain = Prompts(args);
    ASSERT_FALSE(plain.out.empty()) << args[0];
    for (std::string option : {"-o", "--output"}) {
      Put("OUT.TXT", "old");
      RunResult r = Prompts(WithOutput(args, option, "OUT.TXT"));
      std::string at = args[0] + " " + args[1] + " " + option;
      EXPECT_EQ(r.status, plain.status) << at << ": " << r.err;
      EXPECT_EQ(r.out, "") << at;
      // A merge's summary names the merged script by the name -o gives it.
      std::string err = plain.err;
      if (args[0] == "merge") {
        size_t at_script = err.find("talmere --answer y SCRIPT");
        ASSERT_NE(at_script, std::string::npos) << err;
        err.replace(at_script + 19, 6, "OUT.TXT");
      }
      EXPECT_EQ(r.err, err) << at;
      EXPECT_TRUE(SameBytes(Get("OUT.TXT"), plain.out)) << at;
      EXPECT_TRUE(Hidden().empty()) << at;
    }
  }
  // --output=NAME, a name not there yet, and one in another folder.
  ASSERT_EQ(std::system(("mkdir '" + dir_ / "sub" + "'").c_str()), 0);
  RunResult r = Prompts({"compare", "--output=sub/NEW.TXT", "OLD.DAT", "NEW.DAT"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Get("sub/NEW.TXT"), Prompts({"compare", "OLD.DAT", "NEW.DAT"}).out);
  EXPECT_TRUE(Names(dir_ / "sub", ".").empty());
}

// A refused diff, and one whose input cannot be read or whose output file
// cannot be made whole: FILE stays byte for byte as it was (but for a
// failed folder sync, which comes after the rename), the last line says
// so, and no temporary file is left.
TEST_F(OutputFileTest, ARefusedOrFailedRunLeavesTheFileAsItWas) {
  PutInputs();
  Put("BAD.DAT", TwoSets({"a\x1a", "b"}, {"c", ""}));
  const std::vector<std::string> diff = {"diff", "-o", "U3.DAT", "--label", "2", "--prompt-file", "P.DAT"};
  const std::string old_script = Lines({"P.DAT", "1", "2", "U.LOG", "SOP", "0001   keep me", "EOP"});
  const std::string left = "prompts: U3.DAT is left as it was\n";
  const std::string script = Prompts({"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"}).out;
  struct Case {
    std::vector<std::string> files;
    std::string faults;
    int status;
    std::string err_tail;  // a regular expression
    bool whole;            // U3.DAT holds the new script
  } cases[] = {
      {{"OLD.DAT", "BAD.DAT"}, "", 1,
       "prompts: No script written: 1 prompt of BAD\\.DAT cannot be written as script lines\n" + left, false},
      {{"BAD.DAT", "NOPE.DAT"}, "", 2, "prompts: Error opening NOPE\\.DAT, Error: 2 \\(No such file or directory\\)\n" + left,
       false},
      {{"OLD.DAT", "NEW.DAT"}, "pread:NEW.DAT:1:5", 2,
       "prompts: Error reading NEW\\.DAT, Error: 5 \\(Input/output error\\)\n" + left, false},
      {{"OLD.DAT", "NEW.DAT"}, "open:.tmp:1:13", 2,
       "prompts: Error creating \\.U3\\.DAT\\.[0-9]+\\.tmp, Error: 13 \\(Permission denied\\)\n" + left, false},
      {{"OLD.DAT", "NEW.DAT"}, "write:.tmp:1:28", 2,
       "prompts: Error writing \\.U3\\.DAT\\.[0-9]+\\.tmp, Error: 101 \\(the medium is full\\)\n" + left, false},
      {{"OLD.DAT", "NEW.DAT"}, "sync:.tmp:1:5", 2,
       "prompts: Error writing \\.U3\\.DAT\\.[0-9]+\\.tmp, Error: 5 \\(Input/output error\\)\n" + left, false},
      {{"OLD.DAT", "NEW.DAT"}, "rename:.tmp:1:16", 2,
       "prompts: Error renaming \\.U3\\.DAT\\.[0-9]+\\.tmp to U3\\.DAT, Error: 16 \\(Device or resource busy\\)\n" + left, false},
      {{"OLD.DAT", "NEW.DAT"}, "sync:.:1:5", 2, "prompts: Error writing the folder of U3\\.DAT, Error: 5 \\(Input/output error\\)\n",
       true},
  };
  for (const Case& c : cases) {
    Put("U3.DAT", old_script);
    std::vector<std::string> args = diff;
    args.insert(args.end(), c.files.begin(), c.files.end());
    RunResult r = Prompts(args, c.faults);
    std::string at = c.files[1] + " " + c.faults;
    EXPECT_EQ(r.status, c.status) << at << ": " << r.err;
    EXPECT_EQ(r.out, "") << at;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err_tail + "$"))) << at << ": " << r.err;
    EXPECT_TRUE(SameBytes(Get("U3.DAT"), c.whole ? script : old_script)) << at;
    EXPECT_TRUE(Hidden().empty()) << at << ": " << Hidden().front();
  }
}

// A termination signal at points of a run with -o: up to the rename FILE
// is left as it was, the temporary file goes and the last line says so
// (never that standard output's script is incomplete); just before the
// rename, the rename goes ahead and the run is complete.
TEST_F(OutputFileTest, AnInterruptedRunLeavesNoTemporaryFile) {
  PutInputs();
  const std::string left = "prompts: Interrupted: OUT.TXT is left as it was\n";
  struct Case {
    std::vector<std::string> args;
    std::string faults;
    int sig;
  } cases[] = {
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"}, "pread:NEW.DAT:1:15:s", SIGTERM},
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"}, "write:OUT.TXT.*.tmp:1:2:s", SIGINT},
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"},
       "write:OUT.TXT.*.tmp:1:1:s;write:OUT.TXT.*.tmp:1:4", SIGHUP},
      {{"merge", "--label", "2", "OLD.DAT", "NEW.DAT", "MINE.DAT"}, "sync:OUT.TXT.*.tmp:1:3:s", SIGQUIT},
      {{"list", "NEW.DAT"}, "pread:NEW.DAT:2:15:s", SIGTERM},
      {{"compare", "OLD.DAT", "NEW.DAT"}, "sync:OUT.TXT.*.tmp:1:15:s;sync:OUT.TXT.*.tmp:1:4", SIGTERM},
  };
  for (const Case& c : cases) {
    Put("OUT.TXT", "old");
    RunResult r = Prompts(WithOutput(c.args, "-o", "OUT.TXT"), c.faults);
    std::string at = c.args[0] + " " + c.faults;
    EXPECT_EQ(r.status, 128 + c.sig) << at << "\n" << r.err;
    EXPECT_TRUE(EndsWith(r.err, left)) << at;
    EXPECT_EQ(r.err.find("standard output"), std::string::npos) << at << ": " << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << at << ": " << r.err;
    EXPECT_EQ(r.out, "") << at;
    EXPECT_EQ(Get("OUT.TXT"), "old") << at;
    EXPECT_TRUE(Hidden().empty()) << at << ": " << Hidden().front();
  }
  Put("OUT.TXT", "old");
  RunResult done = Prompts({"compare", "-o", "OUT.TXT", "OLD.DAT", "NEW.DAT"}, "rename:OUT.TXT:1:15:s");
  EXPECT_EQ(done.status, 1) << done.err;
  EXPECT_EQ(Get("OUT.TXT"), Prompts({"compare", "OLD.DAT", "NEW.DAT"}).out);
  EXPECT_TRUE(Hidden().empty());
}

// What FILE may not be: one of the prompt files read (it would replace
// it), a symbolic link (whatever it leads to), a folder or a pipe, or,
// for merge, the conflicts file. Each is refused with nothing made or
// changed; and -o is an option only of the commands that take it.
TEST_F(OutputFileTest, WhatTheOutputFileMayNotBe) {
  PutInputs();
  Put("victim", "precious");
  ASSERT_EQ(::symlink("victim", (dir_ / "LINK").c_str()), 0);
  ASSERT_EQ(::symlink("NEW.DAT", (dir_ / "TO_NEW").c_str()), 0);
  ASSERT_EQ(std::system(("mkdir '" + dir_ / "DIR" + "' && mkfifo '" + dir_ / "FIFO" + "'").c_str()), 0);
  const std::string not_regular = ": -o makes a file that appears whole under its name\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"list", "-o", "NEW.DAT", "NEW.DAT"}, "prompts: the output file NEW.DAT is the prompt file NEW.DAT, which it would "
                                             "replace\nprompts: NEW.DAT is left as it was\n"},
      {{"compare", "-o", "./OLD.DAT", "OLD.DAT", "NEW.DAT"},
       "prompts: the output file ./OLD.DAT is the prompt file OLD.DAT, which it would replace\nprompts: ./OLD.DAT is left as it "
       "was\n"},
      {{"diff", "--label", "2", "--prompt-file", "P", "-o", "NEW.DAT", "OLD.DAT", "NEW.DAT"},
       "prompts: the output file NEW.DAT is the prompt file NEW.DAT, which it would replace\nprompts: NEW.DAT is left as it "
       "was\n"},
      {{"merge", "--label", "2", "--output", "MINE.DAT", "OLD.DAT", "NEW.DAT", "MINE.DAT"},
       "prompts: the output file MINE.DAT is the prompt file MINE.DAT, which it would replace\nprompts: MINE.DAT is left as it "
       "was\n"},
      {{"build", "--output", "L.TXT", "L.TXT"},
       "prompts: the output file L.TXT is the listing L.TXT, which it would replace\nprompts: L.TXT is left as it was\n"},
      {{"list", "-o", "LINK", "NEW.DAT"},
       "prompts: the output file LINK is a symbolic link to victim: -o writes through no link; name the file itself\n"},
      {{"compare", "-o", "TO_NEW", "OLD.DAT", "NEW.DAT"},
       "prompts: the output file TO_NEW is a symbolic link to NEW.DAT: -o writes through no link; name the file "
       "itself\n"},
      {{"list", "-o", "DIR", "NEW.DAT"}, "prompts: the output file DIR is not a regular file" + not_regular},
      {{"list", "-o", "FIFO", "NEW.DAT"}, "prompts: the output file FIFO is not a regular file" + not_regular},
      {{"merge", "--label", "2", "-o", "C.TXT", "--conflicts", "./C.TXT", "OLD.DAT", "NEW.DAT", "MINE.DAT"},
       "prompts: the output file C.TXT and the conflicts file ./C.TXT are one file: name two\n"},
      {{"list", "-o", "", "NEW.DAT"}, "prompts: -o (--output) takes the name of the file to write\n" + PromptsUsageOf("list")},
      {{"list", "NEW.DAT", "-o"}, "prompts: the option -o needs a value\n" + PromptsUsageOf("list")},
      {{"list", "-o", "A", "--output", "B", "NEW.DAT"}, "prompts: the option --output is given twice\n" + PromptsUsageOf("list")},
      {{"check", "-o", "A", "U.DAT"}, "prompts: check takes one upgrade script\n" + PromptsUsageOf("check")},
      // The merged script is for talmere, which would read MERGED as MERGED.DAT.
      {{"merge", "--label", "2", "-o", "MERGED", "OLD.DAT", "NEW.DAT", "MINE.DAT"},
       "prompts: talmere would read the merged script MERGED as MERGED.DAT: give its name with an extension\n" +
           PromptsUsageOf("merge")},
  };
  const std::string names = FileNames(dir_.path());
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args);
    std::string at = c.args[0] + " " + c.args[1] + " " + c.args[2];
    EXPECT_EQ(r.status, 2) << at;
    EXPECT_EQ(r.err, c.err) << at;
    EXPECT_EQ(r.out, "") << at;
    EXPECT_EQ(FileNames(dir_.path()), names) << at;
  }
  EXPECT_EQ(Get("victim"), "precious");
  EXPECT_EQ(Get("NEW.DAT"), TwoSets({"A", "b", "n"}, {"c", "\x1b[1m", ""}));
  struct stat st;
  ASSERT_EQ(::lstat((dir_ / "LINK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Every operation on a named file fails in turn in a diff with -o: each
// run either does what the clean run does, or ends with status 2, its
// last lines naming what failed and that FILE is left as it was, with
// FILE as it was (or whole, where only the folder's sync failed) and no
// temporary file, unless every later call failed too, its removal
// included.
TEST_F(OutputFileTest, EveryFailedFileOperationIsReported) {
  PutInputs();
  Put("U3.DAT", "old");
  std::vector<std::string> args = {"diff", "-o", "U3.DAT", "--label", "2", "--prompt-file", "P.DAT",
                                   "OLD.DAT", "NEW.DAT"};
  FaultCounts counts;
  RunResult clean = RunCounted(PROMPTS_FAULT_BIN, args, dir_.path(), "", "", &counts);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string script = Get("U3.DAT");
  ASSERT_TRUE(EndsWith(script, "EOP\r\n"));
  ASSERT_GT(counts.file_calls, 10);
  std::vector<std::string> rules = SweepRules(counts, {SweepFault::kEio, SweepFault::kEioForGood});
  Sweep(PROMPTS_FAULT_BIN, args, "", rules, [&] { Put("U3.DAT", "old"); }, [&](const std::string& rule,
                                                                                const RunResult& r) {
    std::string left = Get("U3.DAT");
    if (r.status == 0) {
      EXPECT_EQ(r.err, clean.err) << rule;
      EXPECT_EQ(left, script) << rule;
      return;
    }
    EXPECT_EQ(r.status, 2) << rule;
    EXPECT_EQ(r.out, "") << rule;
    std::vector<std::string> err = Split(r.err, "\n");
    ASSERT_FALSE(err.empty()) << rule;
    if (left == script) {
      EXPECT_EQ(err.back().rfind("prompts: Error writing the folder of U3.DAT", 0), 0u) << rule << r.err;
    } else {
      EXPECT_EQ(left, "old") << rule;
      EXPECT_EQ(err.back(), "prompts: U3.DAT is left as it was") << rule << r.err;
      ASSERT_GE(err.size(), 2u) << rule;
      EXPECT_EQ(err[err.size() - 2].rfind("prompts: Error ", 0), 0u) << rule << r.err;
    }
    if (!EndsWith(rule, ":p")) {
      EXPECT_TRUE(Hidden().empty()) << rule;
    } else {
      ASSERT_EQ(std::system(("rm -f '" + dir_.path() + "'/.U3.DAT.*.tmp").c_str()), 0);
    }
  });
}

}  // namespace
