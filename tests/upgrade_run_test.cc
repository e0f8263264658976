#include "upgrader/upgrade_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/?"}, {"/?", "more", "args"}}) {
    RunResult r = Talmere(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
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
       "(sed -i 's/$/\\r/' UPG.DAT), please correct and restart"},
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
                                    "Restoring Files..."}));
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
  std::string block = Lines({"A.DAT", "v2", "1", "U.LOG", "SOP", "EOP"});
  Put("FOUR.DAT", block + Lines({"", "", "", ""}));
  EXPECT_EQ(Talmere({"FOUR"}).status, 0);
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
       Lines({"Error reading UPG.DAT, Error: 5", "Restoring Files..."}), true},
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
      EXPECT_EQ(r.out.rfind("Usage: talmere SCRIPT\n", 0), 0u) << r.out;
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
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const Case& c : cases) {
    Clear();
    SetUp();
    Child run(TALMERE_BIN, {"UPG"}, dir_.path(), RunOptions(), /*piped=*/true);
    ASSERT_TRUE(run.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << run.Output();
    run.Signal(c.sig);
    RunResult r = run.Wait();
    std::string reason = std::string("Error Encountered: Interrupted by ") + c.name;
    EXPECT_EQ(r.status, 128 + c.sig) << c.name;
    EXPECT_TRUE(EndsWith(r.out, reason + "\r\nRestoring Files...\r\n")) << c.name;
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

}  // namespace
