// talmere in the world it runs in, through runs of the built program:
// help and version, closed standard descriptors, a name that does not fit,
// signals at the question and at exact points of a run, file size and
// stack limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class RealWorldRunTest : public ProgramTest {
 protected:
  void SetUp() override {
    Put("P.DAT", kOld);
    // The second line meets text: the question comes.
    Put("UPG.DAT", kScript);
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
  const std::string kScript = Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new blank", "0001   new a1", "EOP"});
};

TEST_F(RealWorldRunTest, HelpAndVersionTouchNothing) {
  Put("--help.DAT", Get("UPG.DAT"));
  Put("--version.DAT", Get("UPG.DAT"));
  for (const char* arg : {"--help", "-h", "--version"}) {
    RunResult r = Talmere({arg});
    EXPECT_EQ(r.status, 0) << arg;
    if (std::string(arg) == "--version") {
      EXPECT_EQ(r.out, "talmere " PROMPT_TOOLS_VERSION "\n");
    } else {
      EXPECT_EQ(r.out.rfind("Usage: talmere [--answer y|n] SCRIPT\n", 0), 0u) << r.out;
      EXPECT_TRUE(EndsWith(r.out, "See man talmere.\n"));
    }
    EXPECT_EQ(Get("P.DAT"), kOld) << arg;
    EXPECT_FALSE(Has("P.OLD")) << arg;
  }
}

TEST_F(RealWorldRunTest, ClosedStandardDescriptorsTakeNoFile) {
  // With no console the answer is the end of input: yes.
  RunResult plain = Talmere({"UPG"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  const std::string upgraded = Get("P.DAT"), log = Get("U.LOG");
  ASSERT_EQ(upgraded, Records({"new a1", "", "new blank", "b1", "", ""}));
  for (std::vector<int> closed : {std::vector<int>{0}, {1}, {2}, {0, 1, 2}}) {
    Clear();
    SetUp();
    RunOptions options;
    options.closed = closed;
    RunResult r = RunProgram(TALMERE_BIN, {"UPG"}, dir_.path(), options);
    std::string which = std::to_string(closed.size()) + " closed, first " + std::to_string(closed[0]);
    EXPECT_EQ(r.status, 0) << which;
    EXPECT_TRUE(SameBytes(Get("P.DAT"), upgraded)) << which;
    EXPECT_TRUE(SameBytes(Get("P.OLD"), kOld)) << which << ": no console text in the backup";
    EXPECT_EQ(Get("U.LOG"), log) << which;
    EXPECT_EQ(Get("UPG.DAT"), kScript) << which;
  }
}

TEST_F(RealWorldRunTest, ASignalAtTheQuestionPutsTheFileBack) {
  struct Case {
    int sig;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const Case& c : cases) {
    Clear();
    SetUp();
    Child run(TALMERE_BIN, {"UPG"}, dir_.path(), RunOptions(), /*piped=*/true);
    ASSERT_TRUE(run.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << run.Output();
    run.Signal(c.sig);
    RunResult r = run.Wait();
    std::string reason = std::string("Error Encountered: Interrupted by ") + c.name;
    EXPECT_EQ(r.status, 128 + c.sig) << c.name;
    EXPECT_TRUE(EndsWith(r.out, Lines({reason, "Restoring Files...", Undone("P.DAT")}))) << c.name;
    EXPECT_EQ(Get("P.DAT"), kOld) << c.name;
    EXPECT_FALSE(Has("P.OLD")) << c.name;
    EXPECT_FALSE(Has("P.DAT.lock")) << c.name;
    EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD", reason,
                                   "Upgrade of P.DAT undone: P.DAT is the old prompt file again"}))
        << c.name << ": the Ctrl-C is no answer, and the log says the block was undone";
  }
}

TEST_F(RealWorldRunTest, AScriptNameThatDoesNotFitIsNeverCut) {
  // The cut name would be another script, which must not run.
  std::string name(70, 'u');
  Put(name.substr(0, 60), Get("UPG.DAT"));
  for (const std::string& arg : {name, std::string(57, 'u')}) {
    RunResult r = Talmere({arg});
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_EQ(r.out, kBanner + Lines({"Script name " + arg + ".DAT" +
                                      " is longer than 60 characters, please correct and restart"}));
    EXPECT_EQ(Get("P.DAT"), kOld);
    EXPECT_FALSE(Has("P.OLD"));
  }
}

// Signals at exact points of a run: the fault build sends the run a signal
// just before the nth call of a kind (rule flag s), so nothing here rests
// on timing.
class SignalTest : public ProgramTest {
 protected:
  struct Outcome {
    RunResult run;
    int injected = 0;  ///< how many signals the fault build sent
  };
  Outcome Signalled(const std::string& rules, const std::string& input = "", const std::string& script = "UPG") {
    Outcome o;
    FaultCounts counts;
    o.run = RunCounted(TALMERE_FAULT_BIN, {script}, dir_.path(), input, rules, &counts);
    o.injected = counts.injected;
    return o;
  }
  // The number of the console write (from 1) that holds text, in a run
  // with the given answer.
  int ConsoleWrite(const std::string& text, const std::string& input) {
    std::string saved_p = Get("P.DAT"), trace;
    RunTraced(TALMERE_FAULT_BIN, {"UPG"}, dir_.path(), input, &trace);
    Clear();
    Put("P.DAT", saved_p);
    int n = 0;
    for (const std::string& line : Split(trace, "\n")) {
      if (line.rfind("write <stdout>", 0) != 0) continue;
      ++n;
      if (line.find(text) != std::string::npos) return n;
    }
    return -1;
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
  const std::string kBlock = Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"});
};

// A block that has logged its last line is complete: a signal from then on
// never turns it into an interrupted one. Where the script ends (up to four
// empty lines later), the run is complete; where a block follows, the run
// stops before it and says so.
TEST_F(SignalTest, ACompleteBlockIsNeverReportedAsInterrupted) {
  const std::string upgraded = Records({"a1", "", "new", "b1", "", ""});
  const std::string after_one =
      "Interrupted by SIGINT after 1 complete block of UPG.DAT: none restored, the rest not run";
  struct Case {
    const char* what;
    std::string script;
    int status;
    std::string console_tail;
    std::string log_tail;
  } cases[] = {
      {"the script ends", kBlock, 0, Lines({"Prompt file has been converted"}), Lines({"Changed 1 prompts"})},
      {"four empty lines follow", kBlock + Lines({"", "", "", ""}), 0, Lines({"Prompt file has been converted"}),
       Lines({"Changed 1 prompts"})},
      {"a block follows", kBlock + Lines({"Q.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}), 128 + SIGINT,
       Lines({"Prompt file has been converted", after_one}), Lines({"Changed 1 prompts", after_one})},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", kOld);
    Put("Q.DAT", kOld);
    Put("UPG.DAT", c.script);
    // The block's log syncs: its backup line, then its last line.
    Outcome o = Signalled("sync:U.LOG:2:2:s");
    EXPECT_EQ(o.injected, 1) << c.what;
    EXPECT_EQ(o.run.status, c.status) << c.what << "\n" << o.run.out;
    EXPECT_TRUE(EndsWith(o.run.out, c.console_tail)) << c.what;
    EXPECT_TRUE(EndsWith(Get("U.LOG"), c.log_tail)) << c.what;
    EXPECT_EQ(Get("P.DAT"), upgraded) << c.what << ": the complete block stays complete";
    EXPECT_EQ(Get("Q.DAT"), kOld) << c.what;
    EXPECT_FALSE(Has("Q.OLD")) << c.what;
    EXPECT_FALSE(Has("P.DAT.lock") || Has("Q.DAT.lock")) << c.what;
  }
}

// Where a run can read or write for long, a signal ends it at once: in an
// endless script line, in lines that never reach SOP (nothing to put back
// there), in the rebuild of a large file (put back).
TEST_F(SignalTest, LongReadsAndCopiesGiveWayToASignal) {
  ASSERT_EQ(symlink("/dev/zero", (dir_ / "Z.DAT").c_str()), 0);
  Child endless(TALMERE_BIN, {"Z"}, dir_.path());
  ASSERT_TRUE(endless.WaitForOutput("Upgrades prompt files"));
  endless.Signal(SIGTERM);
  RunResult r = endless.Wait();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(EndsWith(r.out, "Interrupted by SIGTERM\r\n")) << r.out;

  std::string no_sop = Lines({"P.DAT", "v2", "3", "U.LOG"});
  for (int i = 0; i < 50000; ++i) no_sop += "not yet\r\n";
  Put("P.DAT", kOld);
  Put("UPG.DAT", no_sop);
  Outcome skipping = Signalled("read:UPG.DAT:3:15:s");
  EXPECT_EQ(skipping.run.status, 128 + SIGTERM);
  EXPECT_TRUE(EndsWith(skipping.run.out, "Interrupted by SIGTERM\r\n")) << skipping.run.out;
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.DAT.lock"));

  std::vector<std::string> texts(40000, "old prompt");
  const std::string big = Records(texts);
  Put("P.DAT", big);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "30000", "U.LOG", "SOP", "EOP"}));
  Outcome rebuilding = Signalled("pwrite:P.DAT:1:15:s");
  EXPECT_EQ(rebuilding.run.status, 128 + SIGTERM);
  EXPECT_TRUE(EndsWith(rebuilding.run.out, Lines({"Error Encountered: Interrupted by SIGTERM", "Restoring Files...", Undone("P.DAT")})))
      << rebuilding.run.out;
  EXPECT_TRUE(SameBytes(Get("P.DAT"), big));
  EXPECT_FALSE(Has("P.OLD"));
}

// A signal that comes just before the console read of the answer ends the
// wait for it: the question never waits for an Enter that may not come.
TEST_F(SignalTest, ASignalJustBeforeTheAnswerEndsTheWait) {
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new a1", "EOP"}));
  int question = ConsoleWrite("Overwrite Existing Prompts? [Y/N]: ", "N\n");
  ASSERT_GT(question, 0);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new a1", "EOP"}));
  RunOptions options;
  options.env = {"PROMPT_FAULTS=write:<stdout>:" + std::to_string(question) + ":2:s"};
  options.timeout_s = 10;
  Child run(TALMERE_FAULT_BIN, {"UPG"}, dir_.path(), options, /*piped=*/true);
  RunResult r = run.Wait();  // no answer is ever sent
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
  EXPECT_TRUE(EndsWith(r.out, Lines({"Error Encountered: Interrupted by SIGINT", "Restoring Files...", Undone("P.DAT")}))) << r.out;
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.DAT.lock"));
}

// A second signal while the block is put back changes nothing: the restore
// ends, and the first signal gives the exit status.
TEST_F(SignalTest, ASecondSignalDuringTheRestoreChangesNothing) {
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "junk", "EOP"}));
  Outcome o = Signalled("pwrite:P.DAT:1:2:s;rename:P.OLD>P.DAT:1:15:s");
  EXPECT_EQ(o.injected, 2);
  EXPECT_EQ(o.run.status, 128 + SIGINT) << o.run.out;
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.DAT.lock"));
  EXPECT_TRUE(EndsWith(Get("U.LOG"), Lines({"Upgrade of P.DAT undone: P.DAT is the old prompt file again"})));
}

// A file size limit (ulimit -f) makes the rebuild's write fail, as a full
// medium does: the block is put back, rather than the run being killed
// with half a file under the prompt file's name.
TEST_F(SignalTest, AFileSizeLimitIsAFailedWrite) {
  std::vector<std::string> texts(200, "old prompt");
  const std::string old = Records(texts);
  Put("P.DAT", old);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "300", "U.LOG", "SOP", "EOP"}));
  RunResult r = RunProgram("/bin/sh", {"-c", "ulimit -f 16; exec '" TALMERE_BIN "' UPG"}, dir_.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(EndsWith(r.out, Lines({"Error Encountered: Error writing P.DAT, Error: 27", "Restoring Files...", Undone("P.DAT")})))
      << r.out;
  EXPECT_TRUE(SameBytes(Get("P.DAT"), old));
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.DAT.lock"));
}

// The programs' state stays off the stack: they run under a 256 KiB stack
// limit, whole upgrades and copies included.
TEST_F(SignalTest, TheProgramsFitASmallStack) {
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new a1", "EOP"}));
  struct Case {
    std::string command;
    int status;
  } cases[] = {
      {"'" TALMERE_BIN "' --version", 0},
      {"'" KELVORAN_BIN "' --version", 0},
      {"'" PROMPTS_BIN "' --version", 0},
      {"'" PROMPTS_BIN "' check UPG", 1},  // a warning: the answer decides what prompt 1 gets
      {"echo N | '" TALMERE_BIN "' UPG", 0},
      {"'" KELVORAN_BIN "' P.DAT", 0},
      {"'" PROMPTS_BIN "' list P.DAT", 0},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram("/bin/sh", {"-c", "ulimit -s 256 && " + c.command + " >/dev/null"}, dir_.path());
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
  }
  EXPECT_EQ(Get("P.DAT"), Records({"a1", "", "", "b1", "", ""}));
}

// Help and version text that cannot be written is a failed run, with each
// program's status for a file that cannot be written.
TEST_F(SignalTest, HelpAndVersionThatCannotBeWrittenFail) {
  struct Case {
    std::string program;
    int status;
  } cases[] = {{TALMERE_BIN, 1}, {KELVORAN_BIN, 2}, {PROMPTS_BIN, 2}};
  for (const Case& c : cases) {
    for (const char* arg : {"--help", "--version"}) {
      RunResult r = RunProgram("/bin/sh", {"-c", "exec '" + c.program + "' " + arg + " >/dev/full"}, dir_.path());
      EXPECT_EQ(r.status, c.status) << c.program << " " << arg;
    }
  }
}

}  // namespace
