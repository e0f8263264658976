#include "upgrader/upgrade_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

TEST(ScriptNameTest, ExtensionRule) {
  std::string name56(56, 'u');
  std::string name70(70, 'u');
  struct Case {
    std::string argument, script;
  } cases[] = {
      {"UPGRADE", "UPGRADE.DAT"},
      {"UPGRADE.", "UPGRADE.DAT"},
      {"UPGRADE.TXT", "UPGRADE.TXT"},
      {"UPGRADE.SCRIPT", "UPGRADE.SCRIPT"},
      {"..\\UPGRADE", "..\\UPGRADE.DAT"},
      {"OLD.DIR\\UPGRADE", "OLD.DIR\\UPGRADE.DAT"},
      {"old.dir/UPGRADE", "old.dir/UPGRADE.DAT"},
      {"/h", "/h.DAT"},
      {name56, name56 + ".DAT"},  // longer than 60: the run refuses it
      {name70 + ".X", name70 + ".X"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptNameFor(c.argument).View(), c.script) << c.argument;
}

// A prompt file of the given texts for set 1 and set 2.
std::string PromptFile(const std::vector<std::string>& set1, const std::vector<std::string>& set2) {
  return Records(set1) + Records(set2);
}

class UpgradeRunTest : public ProgramTest {};

TEST_F(UpgradeRunTest, UsageLine) {
  std::string usage = kBanner + Lines({"Usage talmere PRMPTFILE.DAT", ""});
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"/?"}, {"/?", "more", "args"}, {"--answer", "n", "/?"}}) {
    RunResult r = Talmere(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
  }
}

// The whole line is read before anything runs: --help, -h and --version do
// their job wherever they stand; an unknown or repeated option, or options
// without a script, are usage errors. Each would have been an upgrade of a
// script that is there, UPG.DAT or --dry-run.DAT, and touches nothing.
TEST_F(UpgradeRunTest, OptionsAreReadOffTheWholeLine) {
  const std::string prompts = PromptFile({"a", ""}, {"b", ""});
  const std::string script = Lines({"PROMPTS.DAT", "2.0", "3", "UPG.LOG", "SOP", "0001   x", "EOP"});
  const std::string help = "Usage: talmere [--answer y|n] SCRIPT\n", version = "talmere " PROMPT_TOOLS_VERSION "\n";
  auto usage_error = [](const std::string& fault) {
    return kBanner + Lines({"talmere: " + fault, "Usage talmere PRMPTFILE.DAT", ""});
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // help: its first line
  } cases[] = {
      {{"UPG", "--help"}, 0, help},
      {{"UPG", "-h"}, 0, help},
      {{"--answer", "n", "UPG", "-h"}, 0, help},
      {{"--bogus", "UPG", "--help"}, 0, help},
      {{"UPG", "--answer", "n", "--answer", "y", "-h"}, 0, help},
      {{"UPG", "--version"}, 0, version},
      {{"--version", "UPG", "--help"}, 0, version},
      {{"-h", "--version"}, 0, help},
      {{"--dry-run", "UPG"}, 1, usage_error("unknown option \"--dry-run\"")},
      {{"UPG", "--answer", "n", "--answer", "y"}, 1, usage_error("the option --answer is given twice")},
      {{"--answer=n", "UPG", "--answer=n"}, 1, usage_error("the option --answer is given twice")},
      {{"--help=1", "UPG"}, 1, usage_error("the option --help takes no value")},
      {{"--answer", "n"}, 1, usage_error("no upgrade script given")},
      {{"--answer"}, 1, usage_error("no upgrade script given")},
      {{"--"}, 1, usage_error("no upgrade script given")},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    Clear();
    Put("PROMPTS.DAT", prompts);
    Put("UPG.DAT", script);
    Put("--dry-run.DAT", script);
    RunResult r = Talmere(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    if (c.out == help) {
      EXPECT_EQ(r.out.substr(0, help.size()), help) << what << "\n" << r.out;
      EXPECT_TRUE(EndsWith(r.out, "See man talmere.\n")) << what;
    } else {
      EXPECT_EQ(r.out, c.out) << what;
    }
    EXPECT_EQ(Get("PROMPTS.DAT"), prompts) << what;
    EXPECT_FALSE(Has("PROMPTS.OLD")) << what;
    EXPECT_FALSE(Has("UPG.LOG")) << what;
  }
}

// After "--" every argument is a plain one: the script may be named like
// an option, and --answer before the "--" still counts.
TEST_F(UpgradeRunTest, DoubleDashEndsTheOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string script;
    bool yes;
  } cases[] = {
      {{"--", "--dry-run"}, "--dry-run.DAT", true},
      {{"--answer", "n", "--", "-h"}, "-h.DAT", false},
      {{"--", "--answer", "n"}, "--answer.DAT", true},  // the n is a further argument, ignored
      {{"--answer=n", "--", "--", "--help"}, "--.DAT", false},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    Clear();
    Put("PROMPTS.DAT", PromptFile({"a", ""}, {"b", ""}));
    // The blank prompt 2 is filled whatever the answer: the block runs.
    Put(c.script, Lines({"PROMPTS.DAT", "2.0", "2", "UPG.LOG", "SOP", "0001   x", "0002   y", "EOP"}));
    RunResult r = Talmere(c.args);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
    EXPECT_TRUE(EndsWith(r.out, "Prompt file has been converted\r\n")) << what << "\n" << r.out;
    EXPECT_EQ(Get("PROMPTS.DAT"), PromptFile({c.yes ? "x" : "a", "y"}, {"b", ""})) << what;
    EXPECT_TRUE(Has("PROMPTS.OLD")) << what;
  }
}

TEST_F(UpgradeRunTest, ScriptThatCannotBeOpened) {
  ASSERT_EQ(mkdir((dir_ / "DIRSCRIPT.DAT").c_str(), 0755), 0);
  struct Case {
    std::string argument, shown;
  } cases[] = {
      {"/h", "/h.DAT"}, {"-?", "-?.DAT"}, {"/?x", "/?x.DAT"}, {"MISSING", "MISSING.DAT"},
      {"DIRSCRIPT", "DIRSCRIPT.DAT"},
  };
  for (const Case& c : cases) {
    RunResult r = Talmere({c.argument});
    EXPECT_EQ(r.status, 1) << c.argument;
    EXPECT_EQ(r.out, kBanner + Lines({"Error opening " + c.shown + " please correct and restart"}));
  }
}

// The advice for LF line ends, followed as the console gives it, makes the
// script run: from LF alone, and from CR LF lines mixed with LF-only ones,
// as an editor leaves them (where a plain "add a CR" would make CR CR LF).
TEST_F(UpgradeRunTest, TheAdviceForLfLineEndsWorks) {
  std::string prompts = PromptFile({"a", ""}, {"b", ""});
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"LF alone", "PROMPTS.DAT\n2.0\n2\nUPG.LOG\nSOP\n0002   x\nEOP\n"},
      {"CR LF with LF lines added", "PROMPTS.DAT\n2.0\r\n2\r\nUPG.LOG\nSOP\r\n0002   x\nEOP\r\n"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("PROMPTS.DAT", prompts);
    Put("UPG.DAT", c.script);
    RunResult refused = Talmere({"UPG"});
    ASSERT_EQ(refused.status, 1) << c.what;
    size_t from = refused.out.find("(sed "), to = refused.out.find("), please");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << refused.out;
    std::string advice = refused.out.substr(from + 1, to - from - 1);
    RunResult sed = RunProgram("/bin/sh", {"-c", advice}, dir_.path());
    ASSERT_EQ(sed.status, 0) << advice << sed.err;
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << advice << "\n" << r.out;
    EXPECT_EQ(Get("PROMPTS.DAT"), PromptFile({"a", "x"}, {"b", ""})) << c.what;
  }
}

TEST_F(UpgradeRunTest, ScriptWithoutABlockIsReported) {
  std::string prompts = PromptFile({"a"}, {"b"});
  const std::string no_block = "UPG.DAT holds no upgrade block, please correct and restart";
  struct Case {
    const char* what;
    std::string script;
    std::string message;
  } cases[] = {
      {"empty", "", no_block},
      {"only a Ctrl-Z", "\x1a", no_block},
      {"a header and nothing else", Lines({"PROMPTS.DAT", "2.0", "3", "UPG.LOG"}), no_block},
      {"the prompt file given as the script", prompts, no_block},
      {"LF-only line ends", "PROMPTS.DAT\n2.0\n3\nUPG.LOG\nSOP\n0001   x\nEOP\n",
       "The lines of UPG.DAT end in LF alone, but a script needs CR LF line ends "
       "(sed -i 's/\\r*$/\\r/' UPG.DAT), please correct and restart"},
  };
  for (const Case& c : cases) {
    Put("PROMPTS.DAT", prompts);
    Put("UPG.DAT", c.script);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, kBanner + Lines({c.message})) << c.what;
    EXPECT_EQ(Get("PROMPTS.DAT"), prompts) << c.what;
    EXPECT_FALSE(Has("PROMPTS.OLD")) << c.what;
    EXPECT_FALSE(Has("UPG.LOG")) << c.what;
  }
}

TEST_F(UpgradeRunTest, TypicalRun) {
  // 2 x 250 prompts grown to 300 per set; 60 prompt lines fill blank records.
  std::vector<std::string> set1, set2;
  for (int i = 1; i <= 250; ++i) {
    set1.push_back("one " + std::to_string(i));
    set2.push_back("two " + std::to_string(i));
  }
  std::string old = PromptFile(set1, set2);
  Put("PROMPTS.DAT", old);
  std::vector<std::string> script = {"PROMPTS.DAT", "2.0", "300", "UPGRADE.LOG", "SOP"};
  for (int i = 0; i < 30; ++i) {
    script.push_back(PromptLine(251 + i, "new one " + std::to_string(i)));
    script.push_back(PromptLine(551 + i, "new two " + std::to_string(i)));
  }
  script.push_back("EOP");
  std::string text;
  for (const std::string& l : script) text += l + "\r\n";
  Put("UPGRADE.DAT", text);

  RunResult r = Talmere({"UPGRADE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of PROMPTS.OLD",
                                    "Converting prompt file to 2.0 prompt file....",
                                    "Prompt file has been converted"}));
  EXPECT_EQ(Get("UPGRADE.LOG"), Lines({"A backup was created with the name of PROMPTS.OLD",
                                       "Converted PROMPTS.DAT to 2.0 prompt file",
                                       "Changed 60 prompts"}));
  EXPECT_TRUE(SameBytes(Get("PROMPTS.OLD"), old));
  std::vector<std::string> new1 = set1, new2 = set2;
  for (int i = 0; i < 50; ++i) {
    new1.push_back(i < 30 ? "new one " + std::to_string(i) : "");
    new2.push_back(i < 30 ? "new two " + std::to_string(i) : "");
  }
  EXPECT_TRUE(SameBytes(Get("PROMPTS.DAT"), PromptFile(new1, new2)));
}

TEST_F(UpgradeRunTest, TwoBlocksInScriptOrder) {
  Put("A.DAT", PromptFile({"a1"}, {"a2"}));
  Put("B.DAT", PromptFile({"b1", "b2"}, {"b3", "b4"}));
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "A.LOG", "SOP", "0002   a new", "EOP",
                        "B.DAT", "v3", "3", "B.LOG", "ignored", "SOP", "EOP"}));
  RunResult r = Talmere({"UPG.DAT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of A.OLD",
                                    "Converting prompt file to v2 prompt file....",
                                    "Prompt file has been converted",
                                    "A backup was created with the name of B.OLD",
                                    "Converting prompt file to v3 prompt file....",
                                    "Prompt file has been converted"}));
  EXPECT_EQ(Get("A.DAT"), Records({"a1", "a new", "a2", ""}));
  EXPECT_EQ(Get("B.DAT"), Records({"b1", "b2", "", "b3", "b4", ""}));
  EXPECT_EQ(Get("A.LOG"), Lines({"A backup was created with the name of A.OLD",
                                 "Converted A.DAT to v2 prompt file", "Changed 1 prompts"}));
  EXPECT_EQ(Get("B.LOG"), Lines({"A backup was created with the name of B.OLD",
                                 "Converted B.DAT to v3 prompt file", "Changed 0 prompts"}));
}

TEST_F(UpgradeRunTest, FailureInTheSecondBlocksRebuild) {
  std::string a = PromptFile({"a1"}, {"a2"});
  std::string b = PromptFile({"b1"}, {"b2"});
  std::string c = PromptFile({"c1"}, {"c2"});
  Put("A.DAT", a);
  Put("B.DAT", b);
  Put("C.DAT", c);
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "U.LOG", "SOP", "EOP",
                        "B.DAT", "v2", "2", "U.LOG", "SOP", "EOP",
                        "C.DAT", "v2", "2", "U.LOG", "SOP", "EOP"}));
  // The first record written to B.DAT fails: the medium is full.
  RunResult r = Talmere({"UPG"}, "", "pwrite:B.DAT:1:28");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of A.OLD",
                                    "Converting prompt file to v2 prompt file....",
                                    "Prompt file has been converted",
                                    "A backup was created with the name of B.OLD",
                                    "Converting prompt file to v2 prompt file....",
                                    "Error Encountered: Error writing B.DAT, Error: 101",
                                    "Restoring Files...", Undone("B.DAT")}));
  EXPECT_EQ(Get("A.DAT"), Records({"a1", "", "a2", ""}));
  EXPECT_EQ(Get("A.OLD"), a);
  EXPECT_EQ(Get("B.DAT"), b);
  EXPECT_FALSE(Has("B.OLD"));
  EXPECT_EQ(Get("C.DAT"), c);
  EXPECT_FALSE(Has("C.OLD"));
  EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of A.OLD",
                                 "Converted A.DAT to v2 prompt file", "Changed 0 prompts",
                                 "A backup was created with the name of B.OLD",
                                 "Error Encountered: Error writing B.DAT, Error: 101",
                                 "Upgrade of B.DAT undone: B.DAT is the old prompt file again"}));
}

TEST_F(UpgradeRunTest, NoSopIsAnInvalidFormat) {
  std::string a = PromptFile({"a1"}, {"a2"});
  Put("A.DAT", a);
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "U.LOG", "sop", "SOP ", "EOP"}));
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Invalid format in UPG.DAT please correct and restart"}));
  EXPECT_EQ(Get("A.DAT"), a);
  EXPECT_FALSE(Has("A.OLD"));
  EXPECT_FALSE(Has("U.LOG"));
}

TEST_F(UpgradeRunTest, EmptyLinesAfterTheLastBlock) {
  Put("A.DAT", PromptFile({"a1"}, {"a2"}));
  std::string block = Lines({"A.DAT", "v2", "2", "U.LOG", "SOP", "EOP"});
  Put("FOUR.DAT", block + Lines({"", "", "", ""}));
  EXPECT_EQ(Talmere({"FOUR"}).status, 0);
  // In its old layout again, so that the block rebuilds it.
  Put("A.DAT", PromptFile({"a1"}, {"a2"}));
  Put("FIVE.DAT", block + Lines({"", "", "", "", ""}));
  RunResult r = Talmere({"FIVE"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(r.out.rfind("Prompt file has been converted")),
            Lines({"Prompt file has been converted",
                   "Invalid prompt count \"\" in FIVE.DAT please correct and restart"}));
}

TEST_F(UpgradeRunTest, CountThatIsNoNumberOrDoesNotFitRefusesTheBlock) {
  std::string a = PromptFile({"a1"}, {"a2"});
  // Past 16 bits a count would wrap to another size: 65546 to 10.
  for (const char* count : {"12ab", "65546", "-1", "0x1FFFF", "2147483647"}) {
    Clear();
    Put("A.DAT", a);
    Put("UPG.DAT", Lines({"A.DAT", "v2", count, "U.LOG", "SOP", "EOP"}));
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << count;
    EXPECT_EQ(r.out, kBanner + Lines({std::string("Invalid prompt count \"") + count +
                                      "\" in UPG.DAT please correct and restart"}));
    EXPECT_EQ(Get("A.DAT"), a) << count;
    EXPECT_FALSE(Has("A.OLD")) << count;
    EXPECT_FALSE(Has("U.LOG")) << count;
  }
}

TEST_F(UpgradeRunTest, ScriptReadFailuresAreFatal) {
  std::string a = PromptFile({"a1"}, {"a2"});
  // Enough prompt lines that the script is read in more than one piece.
  std::vector<std::string> lines = {"A.DAT", "v2", "200", "U.LOG", "SOP"};
  for (int i = 1; i <= 200; ++i) lines.push_back(PromptLine(i, "prompt text number " + std::to_string(i)));
  lines.push_back("EOP");
  std::string script;
  for (const std::string& l : lines) script += l + "\r\n";
  ASSERT_GT(script.size(), 4096u);
  struct Case {
    const char* what;
    int nth_read;
    std::string last_lines;
    bool backup_made;
  } cases[] = {
      {"reading the header", 1, Lines({"Error reading UPG.DAT, Error: 5"}), false},
      {"reading the prompt lines", 2,
       Lines({"Error reading UPG.DAT, Error: 5", "Restoring Files...", Undone("A.DAT")}), true},
  };
  for (const Case& c : cases) {
    Put("A.DAT", a);
    Put("UPG.DAT", script);
    RunResult r = Talmere({"UPG"}, "", "read:UPG.DAT:" + std::to_string(c.nth_read) + ":5");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(EndsWith(r.out, c.last_lines)) << c.what;
    EXPECT_EQ(Get("A.DAT"), a) << c.what;
    EXPECT_FALSE(Has("A.OLD")) << c.what;
    EXPECT_EQ(Has("U.LOG"), c.backup_made) << c.what;
  }
}

}  // namespace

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
    std::string file = dir_.path() + "/../trace-" + std::to_string(getpid());
    std::string saved_p = Get("P.DAT");
    RunProgram(TALMERE_FAULT_BIN, {"UPG"}, dir_.path(), input, {"PROMPT_FAULT_TRACE=" + file});
    std::istringstream trace(ReadFileBytes(file));
    std::remove(file.c_str());
    Clear();
    Put("P.DAT", saved_p);
    int n = 0;
    for (std::string line; std::getline(trace, line);) {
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
