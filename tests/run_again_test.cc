// Running a script again: a block that would change nothing is left as it
// is, and where only the answer decides, the question comes first.
#include "upgrader/applied.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "upgrader/upgrade_run.h"

namespace {

std::string Example(const std::string& name) { return ReadFileBytes(std::string(EXAMPLES_DIR) + "/" + name); }

class RunAgainTest : public ProgramTest {};

// The README's crontab line, as cron runs it, night after night: the first
// night upgrades, every later one finds the prompts there and leaves them.
TEST_F(RunAgainTest, TheCronJobLeavesOneBackupHoweverOftenItRuns) {
  Put("PROMPTS.DAT", Example("PROMPTS.DAT"));
  Put("UPGRADE.DAT", Example("UPGRADE.DAT"));
  const std::string left =
      "Prompt file PROMPTS.DAT already holds the 2.0 prompts, nothing changed (the answer N keeps 1 prompt that "
      "holds other text)";
  std::string programs = TALMERE_BIN;
  programs.erase(programs.rfind('/'));
  std::string cron = "cd '" + dir_.path() + "' && PATH='" + programs +
                     "':$PATH talmere --answer n UPGRADE >> upgrade-console.log 2>&1";
  std::string upgraded, first_log, first_console;
  for (int night = 1; night <= 21; ++night) {
    RunResult r = RunProgram("/bin/sh", {"-c", cron}, dir_.path());
    ASSERT_EQ(r.status, 0) << "night " << night << "\n" << Get("upgrade-console.log");
    if (night == 1) {
      upgraded = Get("PROMPTS.DAT");
      first_log = Get("UPGRADE.LOG");
      first_console = Get("upgrade-console.log");
      ASSERT_NE(first_console.find("Prompt file has been converted\r\n"), std::string::npos) << first_console;
      continue;
    }
    EXPECT_TRUE(SameBytes(Get("PROMPTS.DAT"), upgraded)) << "night " << night;
    EXPECT_FALSE(Has("PROMPTS.DAT.lock")) << "night " << night;
  }
  EXPECT_TRUE(SameBytes(Get("PROMPTS.OLD"), Example("PROMPTS.DAT")));
  EXPECT_FALSE(Has("PROMPTS.OLE")) << "one backup";
  std::string console = first_console, log = first_log;
  for (int night = 2; night <= 21; ++night) {
    console += kBanner + Lines({left});
    log += Lines({left});
  }
  EXPECT_EQ(Get("upgrade-console.log"), console);
  EXPECT_EQ(Get("UPGRADE.LOG"), log);
}

// A script whose second block failed runs again, once mended, without
// touching what its first block did; a third run changes nothing.
TEST_F(RunAgainTest, AMendedScriptRunsAgainWithoutTouchingItsDoneBlocks) {
  Put("A.DAT", Records({"a1", "", "b1", ""}));
  Put("B.DAT", Records({"c1", "", "d1", ""}));
  auto script = [](const std::string& b_line) {
    return Lines({"A.DAT", "v2", "3", "U.LOG", "SOP", "0002   a2", "0006   b3", "EOP",
                  "B.DAT", "v2", "3", "U.LOG", "SOP", "0002   c2", b_line, "EOP"});
  };
  Put("UPG.DAT", script("x02   a bad line"));
  RunResult r = Talmere({"UPG"});
  ASSERT_EQ(r.status, 1) << r.out;
  const std::string a_done = Get("A.DAT"), a_backup = Get("A.OLD");
  ASSERT_EQ(PromptTexts(a_done), std::vector<std::string>({"a1", "a2", "", "b1", "", "b3"}));
  ASSERT_FALSE(Has("B.OLD"));

  Put("UPG.DAT", script("0005   d2"));
  struct stat before;
  ASSERT_EQ(stat((dir_ / "A.DAT").c_str(), &before), 0);
  r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kBanner + Lines({"Prompt file A.DAT already holds the v2 prompts, nothing changed",
                                    "A backup was created with the name of B.OLD",
                                    "Converting prompt file to v2 prompt file....",
                                    "Prompt file has been converted"}));
  struct stat after;
  ASSERT_EQ(stat((dir_ / "A.DAT").c_str(), &after), 0);
  EXPECT_TRUE(SameBytes(Get("A.DAT"), a_done));
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, never rebuilt";
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Get("A.OLD"), a_backup);
  EXPECT_FALSE(Has("A.OLE"));
  EXPECT_EQ(PromptTexts(Get("B.DAT")), std::vector<std::string>({"c1", "c2", "", "d1", "d2", ""}));

  const std::string b_done = Get("B.DAT");
  r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kBanner + Lines({"Prompt file A.DAT already holds the v2 prompts, nothing changed",
                                    "Prompt file B.DAT already holds the v2 prompts, nothing changed"}));
  EXPECT_TRUE(SameBytes(Get("B.DAT"), b_done));
  EXPECT_FALSE(Has("A.OLE"));
  EXPECT_FALSE(Has("B.OLE"));
  EXPECT_TRUE(EndsWith(Get("U.LOG"), Lines({"Prompt file A.DAT already holds the v2 prompts, nothing changed",
                                             "Prompt file B.DAT already holds the v2 prompts, nothing changed"})));
}

// A block whose lines could only replace text, with no answer known yet,
// asks before it touches anything: N leaves it as it is (the kept prompts
// logged under the answer's heading), Y makes its backup and runs it.
TEST_F(RunAgainTest, TheQuestionComesFirstWhereOnlyReplacementsWouldChange) {
  const std::string old = Records({"a1", "b1"});
  const std::string script = Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new a1", "0002   b1", "EOP"});
  const std::string left =
      "Prompt file P.DAT already holds the v2 prompts, nothing changed (the answer N keeps 1 prompt that holds other "
      "text)";
  struct Case {
    std::string input, shown;
    bool yes;
  } cases[] = {
      {"n\n", "n (read from standard input)", false},
      {"y\n", "y (read from standard input)", true},
      {"", "Y (end of input means yes)", true},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", old);
    Put("UPG.DAT", script);
    RunResult r = Talmere({"UPG"}, c.input);
    EXPECT_EQ(r.status, 0) << c.input;
    if (!c.yes) {
      EXPECT_EQ(r.out, kBanner + Question("P.OLD", "U.LOG", /*ahead=*/true) + Lines({c.shown, left}));
      EXPECT_EQ(Get("U.LOG"), Lines({"Prompts that were not changed: ", "Prompt 1    - new a1", left}));
      EXPECT_EQ(Get("P.DAT"), old);
      EXPECT_FALSE(Has("P.OLD"));
    } else {
      EXPECT_EQ(r.out, kBanner + Question("P.OLD", "U.LOG", /*ahead=*/true) +
                           Lines({c.shown, "A backup was created with the name of P.OLD",
                                  "Converting prompt file to v2 prompt file....", "Prompt file has been converted"}))
          << c.input;
      EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD",
                                     "Prompts that were changed during the upgrade: ", "Prompt 1    > new a1",
                                     "Converted P.DAT to v2 prompt file", "Changed 2 prompts"}));
      EXPECT_EQ(Get("P.DAT"), Records({"new a1", "b1"}));
      EXPECT_EQ(Get("P.OLD"), old);
    }
    EXPECT_FALSE(Has("P.DAT.lock")) << c.input;
  }
  // With no backup name free the question cannot name one: the block runs,
  // and fails, as it always has.
  Clear();
  for (char c = 'D'; c <= 'W'; ++c) Put(std::string("P.OL") + c, "taken");
  Put("P.DAT", old);
  Put("UPG.DAT", script);
  RunResult r = Talmere({"UPG"}, "n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Could not make backup file of P.DAT for UPG.DAT",
                                    "All 20 backup names of P.DAT are taken: prompts backups --keep N P.DAT removes "
                                    "all but the N newest"}));
  EXPECT_EQ(Get("P.DAT"), old);
}

// With the answer N known (given, or given at an earlier block), a block
// whose lines could only replace text is left without a question; its kept
// prompts are logged once the question has been asked in the run.
TEST_F(RunAgainTest, WithTheAnswerNKnownReplacementsChangeNothing) {
  Put("A.DAT", Records({"a1", "", "b1", ""}));
  Put("B.DAT", Records({"c1", "d1"}));
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "A.LOG", "SOP", "0001   new a1", "0002   a2", "EOP",
                        "B.DAT", "v2", "1", "B.LOG", "SOP", "0001   new c1", "0002   d1", "EOP"}));
  RunResult r = Talmere({"UPG"}, "n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string left =
      "Prompt file B.DAT already holds the v2 prompts, nothing changed (the answer N keeps 1 prompt that holds other "
      "text)";
  EXPECT_TRUE(EndsWith(r.out, Lines({"Prompt file has been converted", left})));
  EXPECT_EQ(Get("B.LOG"), Lines({"Prompt 1    - new c1", left}));
  EXPECT_EQ(Get("B.DAT"), Records({"c1", "d1"}));
  EXPECT_FALSE(Has("B.OLD"));
  // Given on the command line: no question, and none of it logged.
  r = Talmere({"--answer", "n", "UPG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, kBanner + Lines({"Prompt file A.DAT already holds the v2 prompts, nothing changed (the answer N "
                                    "keeps 1 prompt that holds other text)",
                                    left}));
  EXPECT_FALSE(Has("A.OLE"));
  EXPECT_EQ(Get("B.LOG"), Lines({"Prompt 1    - new c1", left, left}));
}

// The block is left only where nothing would be refused or reported: a
// file in another layout, a malformed line, a number outside the layout
// and a missing EOP run the block as they always have.
TEST_F(RunAgainTest, WhatABlockRefusesOrReportsComesFirst) {
  struct Case {
    const char* what;
    std::string old;
    std::vector<std::string> lines;
    bool eop;
    int status;
    std::string says;  // a console line
  } cases[] = {
      {"a malformed line", Records({"a1", "b1"}), {"0001   a1", "x12   bad"}, true, 1,
       "Error Encountered: Error processing line: x12   bad"},
      {"a number outside the layout", Records({"a1", "b1"}), {"0001   a1", "0009   x"}, true, 0,
       "Error Encountered: Prompt 9 is not in P.DAT, line skipped"},
      {"no EOP", Records({"a1", "b1"}), {"0001   a1"}, false, 1,
       "Error Encountered: UPG.DAT ends before the EOP of the block for P.DAT"},
      {"an odd record", Records({"a1", "b1", "odd"}), {"0001   a1"}, true, 0,
       "Prompt File P.OLD ends in an odd record (record 3), not in the rebuilt P.DAT: it stays in the backup"},
      {"a tail", Records({"a1", "b1"}) + "tail", {"0001   a1"}, true, 0,
       "Prompt File P.OLD ends in 4 bytes that are no whole record, not in the rebuilt P.DAT: it stays in the "
       "backup"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.old);
    std::string script = Lines({"P.DAT", "v2", "1", "U.LOG", "SOP"});
    for (const std::string& l : c.lines) script += l + "\r\n";
    Put("UPG.DAT", script + (c.eop ? "EOP\r\n" : ""));
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("A backup was created with the name of P.OLD\r\n"), std::string::npos) << c.what;
    EXPECT_NE(r.out.find(c.says + "\r\n"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("already holds"), std::string::npos) << c.what;
  }
  // An empty file in a layout of 0 prompts: refused as ever.
  Clear();
  Put("P.DAT", "");
  Put("UPG.DAT", Lines({"P.DAT", "v2", "0", "U.LOG", "SOP", "EOP"}));
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error Encountered: Prompt File P.OLD has no prompts that could be found"), std::string::npos)
      << r.out;
}

// A script that cannot be read twice, a pipe, is run as it is read.
TEST_F(RunAgainTest, AScriptThatIsAPipeIsRunAsItIsRead) {
  const std::string old = Records({"a1", "b1"});
  Put("P.DAT", old);
  Put("SCRIPT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   a1", "EOP"}));
  ASSERT_EQ(mkfifo((dir_ / "UPG.DAT").c_str(), 0644), 0);
  Child writer("/bin/sh", {"-c", "cat SCRIPT > UPG.DAT"}, dir_.path());
  RunResult r = RunProgram(TALMERE_BIN, {"UPG"}, dir_.path());
  writer.Wait();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(EndsWith(r.out, Lines({"A backup was created with the name of P.OLD",
                                     "Converting prompt file to v2 prompt file....", "Prompt file has been converted"})));
  EXPECT_EQ(Get("P.DAT"), old);
  EXPECT_EQ(Get("P.OLD"), old);
}

// The look at the prompt file reads it before anything is touched: a read
// that fails there ends the run with the file as it was.
TEST_F(RunAgainTest, AFailedLookTouchesNothing) {
  struct Case {
    const char* what;
    std::string faults;
    std::string says;
  } cases[] = {
      {"the prompt file cannot be opened", "open:P.DAT:1:13", "Error opening P.DAT, Error: 13"},
      {"a record cannot be read", "pread:P.DAT:1:5", "Error reading P.DAT, Error: 5"},
      {"the script cannot be read ahead", "pread:UPG.DAT:1:5", "Error reading UPG.DAT, Error: 5"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", Records({"a1", "b1"}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   a1", "EOP"}));
    RunResult r = Talmere({"UPG"}, "", c.faults);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, kBanner + Lines({c.says})) << c.what;
    EXPECT_EQ(Get("P.DAT"), Records({"a1", "b1"})) << c.what;
    EXPECT_FALSE(Has("P.OLD")) << c.what;
    EXPECT_FALSE(Has("P.DAT.lock")) << c.what;
    EXPECT_FALSE(Has("U.LOG")) << c.what;
  }
}

// An Os that, at the nth read by offset of the prompt file, first makes its
// first record blank: the file changes between the block's two reads.
class ChangingPromptFile : public OsWrapper {
 public:
  ChangingPromptFile(std::string path, int nth) : OsWrapper(&PosixOs()), path_(std::move(path)), nth_(nth) {}
  int Open(const char* path, int flags, mode_t mode) override {
    int fd = OsWrapper::Open(path, flags, mode);
    if (fd >= 0 && path_ == path) fd_ = fd;
    return fd;
  }
  ssize_t PRead(int fd, void* buf, size_t len, uint64_t offset) override {
    if (fd == fd_ && ++reads_ == nth_) {
      std::string bytes = ReadFileBytes(path_);
      WriteFileBytes(path_, std::string(161, '\0') + bytes.substr(161));
    }
    return OsWrapper::PRead(fd, buf, len, offset);
  }

 private:
  std::string path_;
  int nth_;
  int fd_ = -1;
  int reads_ = 0;
};

TEST(LeftBlockTest, AFileThatChangesBetweenTheTwoReadsStopsTheRun) {
  TempDir dir;
  std::string prompt = dir / "P.DAT", script = dir / "UPG.DAT";
  WriteFileBytes(prompt, Records({"a1", "b1"}));
  WriteFileBytes(script, Lines({prompt, "v2", "1", dir / "U.LOG", "SOP", "0001   a1", "EOP"}));
  ChangingPromptFile os(prompt, 2);  // the look reads record 1 once, the second read finds it blank
  Upgrader u(os);
  StartUpgrader(u);
  std::string arg = script;
  char program[] = "talmere";
  char* argv[] = {program, &arg[0], nullptr};
  testing::internal::CaptureStdout();
  int status = UpgradeRun(u, 2, argv);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(EndsWith(console, Lines({"The prompt lines for " + prompt + " did not read the same twice (" + script +
                                       " or " + prompt + " changed meanwhile): the block touched nothing, please "
                                       "correct and restart"})));
  EXPECT_FALSE(PathExists(dir / "P.OLD"));
  EXPECT_FALSE(PathExists(dir / "P.DAT.lock"));
  EXPECT_FALSE(PathExists(dir / "U.LOG"));
}

}  // namespace
