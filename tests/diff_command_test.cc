// prompts diff's command line and its files, run as built: the header's
// lines and the values no script line can carry, and files that cannot be
// read or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Runs the built prompts program with diff in the fixture's folder and compares exit status,
// standard output and standard error with exact text. The first three tests are tables: a case's
// arguments go after a common start, and one loop runs and checks them. Two of them settle the
// command line, where a refusal adds the usage text; the third gives files that are absent or fail
// under a fault rule. The last test derives its faults from a clean run, which it makes first, and
// also takes list through them.
class DiffTest : public ProgramTest {};

// The header's lines: the prompt file's name defaults to the name OLD and
// NEW share without their folders, and is required where they differ;
// the label is always required; what was chosen is repeated on standard
// error.
TEST_F(DiffTest, HeaderLines) {
  // The single quotes keep a folder path with spaces in one shell word. Two folders are needed so
  // that OLD and NEW can have the same name and still be different files.
  ASSERT_EQ(std::system(("mkdir '" + dir_ / "r1" + "' '" + dir_ / "r2" + "'").c_str()), 0);
  // Each pair the header cases use differs only in the one prompt of set 2, "b" against "c". With
  // 1 prompt per set that is number 1 + 1 = 2, so each case must give the same single line, "0002
  // c", counted as replacing text because "b" is not blank.
  Put("r1/PROMPTS.DAT", TwoSets({"a"}, {"b"}));
  Put("r2/PROMPTS.DAT", TwoSets({"a"}, {"c"}));
  Put("PROMPTS.OLD", TwoSets({"a"}, {"b"}));
  Put("PROMPTS.DAT", TwoSets({"a"}, {"c"}));
  struct Case {
    // Options may stand before, between or after the files, and take their value as the next word
    // or after "=". "--label=" gives an empty label, which is accepted; a label left out is
    // refused further down.
    std::vector<std::string> args;
    // The script's first four lines in order: prompt file, label, prompts per set, log.
    std::vector<std::string> header;
    // What standard error adds after the quoted log name; filled in only where --log is empty.
    std::string log_shown;
  } cases[] = {
      {{"--label", "2.0", "r1/PROMPTS.DAT", "r2/PROMPTS.DAT"}, {"PROMPTS.DAT", "2.0", "1", "UPGRADE.LOG"}, ""},
      {{"--label", "2.0", "r1/PROMPTS.DAT", "PROMPTS.DAT"}, {"PROMPTS.DAT", "2.0", "1", "UPGRADE.LOG"}, ""},
      {{"--prompt-file", "PROMPTS.DAT", "--label", "2.0", "PROMPTS.OLD", "PROMPTS.DAT"},
       {"PROMPTS.DAT", "2.0", "1", "UPGRADE.LOG"}, ""},
      {{"--prompt-file=C:\\BBS\\PROMPTS.DAT", "--label", "Release 2", "--log", "", "PROMPTS.OLD", "PROMPTS.DAT"},
       {"C:\\BBS\\PROMPTS.DAT", "Release 2", "1", ""}, " (talmere's console)"},
      {{"PROMPTS.OLD", "--label=", "--log=X.LOG", "--prompt-file", "P", "r2/PROMPTS.DAT"}, {"P", "", "1", "X.LOG"}, ""},
      {{"--prompt-file", std::string(79, 'p'), "--label", std::string(79, 'l'), "--log", std::string(79, 'g'),
        "r1/PROMPTS.DAT", "r2/PROMPTS.DAT"},
       {std::string(79, 'p'), std::string(79, 'l'), "1", std::string(79, 'g')}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Lines(c.header) +
                         Lines({"Written by prompts diff: 1 prompt line: 0 fill blank prompts, 1 replaces text",
                                "SOP", "0002   c", "EOP"}));
    // The layout is spelled out here as "1 prompt per set" and not taken from header[2], so a case
    // with another layout needs this text changed too.
    EXPECT_EQ(r.err, "prompts: Script header: prompt file \"" + c.header[0] + "\", label \"" + c.header[1] +
                         "\", 1 prompt per set, log \"" + c.header[3] + "\"" + c.log_shown +
                         "\nprompts: 1 prompt line: 0 fill blank prompts, 1 replaces text; talmere asks once before it "
                         "overwrites text\n");
  }

  // Without the options that no file can stand in for: a usage error, and
  // no file is read.
  const std::string differ =
      "prompts: OLD and NEW have different names, \"PROMPTS.OLD\" and \"PROMPTS.DAT\": name the prompt file "
      "the script upgrades with --prompt-file";
  const std::string no_label = "prompts: diff needs --label, the new release's name, which no file tells";
  // The names are compared with case, so prompts.dat and PROMPTS.DAT differ. Folders NOPE1 and
  // NOPE2 do not exist, yet the missing label is what gets reported: the command line is judged
  // before a file is opened.
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--label", "2.0", "PROMPTS.OLD", "PROMPTS.DAT"}, differ},
      {{"--label", "2.0", "r1/PROMPTS.OLD", "r2/PROMPTS.DAT"},
       "prompts: OLD and NEW have different names, \"PROMPTS.OLD\" and \"PROMPTS.DAT\": name the prompt file "
       "the script upgrades with --prompt-file"},
      {{"--label", "2.0", "r1/prompts.dat", "r2/PROMPTS.DAT"},
       "prompts: OLD and NEW have different names, \"prompts.dat\" and \"PROMPTS.DAT\": name the prompt file "
       "the script upgrades with --prompt-file"},
      {{"r1/PROMPTS.DAT", "r2/PROMPTS.DAT"}, no_label},
      {{"--prompt-file", "PROMPTS.DAT", "PROMPTS.OLD", "PROMPTS.DAT"}, no_label},
      {{"--log", "X.LOG", "NOPE1/P.DAT", "NOPE2/P.DAT"}, no_label},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 2) << c.err;
    // A usage error is the message, a line end, then diff's usage text; err holds the message
    // alone.
    EXPECT_EQ(r.err, c.err + "\n" + PromptsUsageOf("diff"));
    EXPECT_EQ(r.out, "");
  }
}

// The limit is 79 characters: the header test passes values of 79, and 80 is refused here. A and B
// are never created, so these checks must come before the files are opened. A prompt file name
// taken from OLD and NEW gets the hint to use --prompt-file, one given by option does not, and
// either kind is compared with the log name.
TEST_F(DiffTest, HeaderValuesAScriptLineCannotCarry) {
  std::string long_name(80, 'n');
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--prompt-file", "", "A", "B"}, "prompts: the prompt file name is empty"},
      {{"--prompt-file", long_name, "A", "B"},
       "prompts: the prompt file name \"" + long_name + "\" has 80 characters; talmere reads at most 79"},
      {{"r1/" + long_name, "r2/" + long_name}, "prompts: the prompt file name \"" + long_name +
                                                  "\" has 80 characters; talmere reads at most 79 (name it with "
                                                  "--prompt-file)"},
      {{"r1/", "r2/"}, "prompts: the prompt file name is empty (name it with --prompt-file)"},
      {{"--prompt-file", "A\rB", "A", "B"},
       "prompts: the prompt file name holds a CR, LF or byte 26, which no script line can carry"},
      {{"--prompt-file", "P", "--label", "2.0\n", "A", "B"},
       "prompts: the label holds a CR, LF or byte 26, which no script line can carry"},
      {{"--prompt-file", "P", "--label", "\x1a", "A", "B"},
       "prompts: the label holds a CR, LF or byte 26, which no script line can carry"},
      {{"--prompt-file", "P", "--label", long_name, "A", "B"},
       "prompts: the label \"" + long_name + "\" has 80 characters; talmere reads at most 79"},
      {{"--prompt-file", "P", "--log", long_name, "A", "B"},
       "prompts: the log file name \"" + long_name + "\" has 80 characters; talmere reads at most 79"},
      {{"--prompt-file", "P", "--log", "L\r\n", "A", "B"},
       "prompts: the log file name holds a CR, LF or byte 26, which no script line can carry"},
      {{"--log", "A", "x/A", "y/A"}, "prompts: the log file would be the prompt file \"A\""},
      {{"--prompt-file", "P", "--log=P", "A", "B"}, "prompts: the log file would be the prompt file \"P\""},
      {{"--label"}, "prompts: the option --label needs a value"},
  };
  for (const Case& c : cases) {
    // The label each case needs, unless it gives its own.
    std::vector<std::string> args = {"diff"};
    // Without a label the run could stop at the missing label instead of the fault under test. The
    // search finds only the separate word --label, so a case written as --label=VALUE would be
    // given a second label.
    if (std::find(c.args.begin(), c.args.end(), "--label") == c.args.end()) args.insert(args.end(), {"--label", "2"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err + "\n" + PromptsUsageOf("diff"));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(DiffTest, FilesThatCannotBeReadOrWritten) {
  Put("OLD.DAT", TwoSets({"a"}, {"b"}));
  Put("NEW.DAT", TwoSets({"a"}, {"c"}));
  struct Case {
    std::vector<std::string> args;
    // err is the whole of standard error, without usage text. The 5 in a rule is the error number
    // that the message must repeat, as in "Error: 5 (Input/output error)".
    std::string faults, err;
  } cases[] = {
      {{"NOPE.DAT", "NEW.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"OLD.DAT", "NOPE.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"OLD.DAT", "NEW.DAT"}, "fstat:NEW.DAT:2:5", "prompts: Error reading NEW.DAT, Error: 5 (Input/output error)\n"},
      // The reads of the tails come first (two a file), then the records.
      {{"OLD.DAT", "NEW.DAT"}, "pread:NEW.DAT:1:5", "prompts: Error reading NEW.DAT, Error: 5 (Input/output error)\n"},
      {{"OLD.DAT", "NEW.DAT"}, "pread:OLD.DAT:2:5:p", "prompts: Error reading OLD.DAT, Error: 5 (Input/output error)\n"},
      {{"OLD.DAT", "NEW.DAT"}, "write:<stdout>:1:5", "prompts: Error writing standard output, Error: 5 (Input/output error)\n"},
  };
  for (const Case& c : cases) {
    // OLD.DAT and NEW.DAT have different names, so both options are needed to get past the command
    // line to the files.
    std::vector<std::string> args = {"diff", "--prompt-file", "P.DAT", "--label", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Prompts(args, c.faults);
    EXPECT_EQ(r.status, 2) << c.faults << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.faults << c.args[0];
    // A fault in writing the script itself is exempt; a failure to open or read must come before
    // any of the script is written.
    if (c.faults.find("stdout") == std::string::npos) {
      EXPECT_EQ(r.out, "") << c.faults;
    }
  }
}

// Every operation on a named file fails in turn: each run ends with status
// 2 and one line naming the file, and diff writes no script.
TEST_F(DiffTest, EveryFailedFileOperationIsReported) {
  // NEW grows from 2 to 3 prompts per set and brings the texts n and m, so a clean diff has a
  // script to write and its absence after a fault means something.
  Put("OLD.DAT", TwoSets({"a", ""}, {"b", ""}));
  Put("NEW.DAT", TwoSets({"a", "n", "m"}, {"b", "", ""}));
  // The element types are written out because a range-for cannot deduce them from nested braces.
  for (std::vector<std::string> args : {std::vector<std::string>{"diff", "--label", "2", "--prompt-file", "P.DAT",
                                                                 "OLD.DAT", "NEW.DAT"},
                                        std::vector<std::string>{"list", "--all", "NEW.DAT"}}) {
    FaultCounts counts;
    // The run without faults gives both the counts the rules are made from and the output that a
    // run ending with status 0 must match.
    RunResult clean = RunCounted(PROMPTS_FAULT_BIN, args, dir_.path(), "", "", &counts);
    ASSERT_EQ(clean.status, 0) << clean.err;
    // With hardly any calls counted, the sweep would have next to nothing to fail and would pass
    // without testing.
    ASSERT_GT(counts.file_calls, 5) << args[0];
    std::vector<std::string> rules = SweepRules(counts, {SweepFault::kEio, SweepFault::kEioForGood});
    Sweep(PROMPTS_FAULT_BIN, args, "", rules, [] {}, [&](const std::string& rule, const RunResult& r) {
      std::string at = args[0] + " " + rule;
      if (r.status == 0) {
        // Only a failed close goes unreported: nothing was lost.
        EXPECT_EQ(r.out, clean.out) << at;
        // Leaves the check of this rule only, not the test.
        return;
      }
      EXPECT_EQ(r.status, 2) << at;
      // rfind from position 0 can match only at the start, so this asks whether the message begins
      // with either text.
      EXPECT_TRUE(r.err.rfind("prompts: Error opening ", 0) == 0 || r.err.rfind("prompts: Error reading ", 0) == 0) << at << r.err;
      // Exactly one line end: no second message and no usage text.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << at << r.err;
      // list is not held to empty output when it fails; only diff must hold back everything.
      if (args[0] == "diff") {
        EXPECT_EQ(r.out, "") << at;
      }
    });
  }
}

}  // namespace
