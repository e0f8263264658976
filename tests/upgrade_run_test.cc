// talmere's upgrade run, through runs of the built program: the script's name,
// the command line, the script as it is read and the blocks it runs.
#include "upgrader/upgrade_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Adds nothing of its own to ProgramTest. A typical test puts a prompt file and a script into the
// test folder, runs the program on them, then checks the exit status, the console text and the
// files left behind. Messages are compared word for word, so a changed wording in the upgrader has
// to be changed here too.
class UpgradeRunTest : public ProgramTest {};

TEST_F(UpgradeRunTest, UsageLine) {
  std::string usage = kBanner + Lines({"Usage talmere PRMPTFILE.DAT", ""});
  // Without arguments the program explains itself and ends with 0, not as a failure. "/?" does the
  // same with further arguments behind it or an option before it.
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
  const std::string prompts = TwoSets({"a", ""}, {"b", ""});
  const std::string script = Lines({"PROMPTS.DAT", "2.0", "3", "UPG.LOG", "SOP", "0001   x", "EOP"});
  const std::string help = "Usage: talmere [--answer y|n] SCRIPT\n", version = "talmere " PROMPT_TOOLS_VERSION "\n";
  auto usage_error = [](const std::string& fault) {
    return kBanner + Lines({"talmere: " + fault, "Usage talmere PRMPTFILE.DAT", ""});
  };
  // Where both --help or -h and --version are given, the first of them wins: "-h --version" prints
  // the help, "--version UPG --help" the version. Either one also beats a usage error on the same
  // line, as the cases with --bogus and the doubled --answer show.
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
    // The help is checked by its first and last lines, so the text between them can change without
    // touching this test. Version and error texts must match whole.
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
  // The first "--" ends the options and a second one is already the script's name, hence "--.DAT"
  // in the last case, where --help is a further argument. In the third case --answer names the
  // script, so its n is no answer and the prompt is replaced.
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
    Put("PROMPTS.DAT", TwoSets({"a", ""}, {"b", ""}));
    // The blank prompt 2 is filled whatever the answer: the block runs.
    Put(c.script, Lines({"PROMPTS.DAT", "2.0", "2", "UPG.LOG", "SOP", "0001   x", "0002   y", "EOP"}));
    RunResult r = Talmere(c.args);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
    EXPECT_TRUE(EndsWith(r.out, "Prompt file has been converted\r\n")) << what << "\n" << r.out;
    // With count 2 the file is already in the block's layout, so the lines are first set against
    // it. Under the answer N, "x" over "a" changes nothing, but "y" over the blank prompt 2 does.
    // The block therefore runs and leaves {"a", "y"} in set 1, with a backup made even then.
    EXPECT_EQ(Get("PROMPTS.DAT"), TwoSets({c.yes ? "x" : "a", "y"}, {"b", ""})) << what;
    EXPECT_TRUE(Has("PROMPTS.OLD")) << what;
  }
}

TEST_F(UpgradeRunTest, ScriptThatCannotBeOpened) {
  // Must succeed for the DIRSCRIPT case to mean anything: without the folder it would be one more
  // missing file and pass for the wrong reason.
  ASSERT_EQ(mkdir((dir_ / "DIRSCRIPT.DAT").c_str(), 0755), 0);
  // Only the exact argument "/?" asks for the usage line. "/?x", "/h" and "-?" are script names
  // like MISSING, and get .DAT added.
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
  std::string prompts = TwoSets({"a", ""}, {"b", ""});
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
    // The command is cut out of the message between its parentheses: from stands on the "(" and to
    // on the ")". For "(sed X), please" they are 0 and 6, and the five characters from position 1
    // give "sed X". The test thus runs what the operator would copy, not a second spelling of it.
    size_t from = refused.out.find("(sed "), to = refused.out.find("), please");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << refused.out;
    std::string advice = refused.out.substr(from + 1, to - from - 1);
    // Runs in the test folder because the advice names UPG.DAT without a path. The pattern takes
    // any run of CRs at the line's end and puts one there, so "2.0" with a CR keeps one and
    // "UPG.LOG" without gets one.
    RunResult sed = RunProgram("/bin/sh", {"-c", advice}, dir_.path());
    ASSERT_EQ(sed.status, 0) << advice << sed.err;
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << advice << "\n" << r.out;
    EXPECT_EQ(Get("PROMPTS.DAT"), TwoSets({"a", "x"}, {"b", ""})) << c.what;
  }
}

TEST_F(UpgradeRunTest, ScriptWithoutABlockIsReported) {
  std::string prompts = TwoSets({"a"}, {"b"});
  const std::string no_block = "UPG.DAT holds no upgrade block, please correct and restart";
  // In the LF case the doubled backslashes stand for the two characters \r, which the console
  // shows for sed to read; they are not a CR in the expected text.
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
  // The folder is not emptied between cases: a refused script leaves no backup and no log, so a
  // leftover from one case would fail the checks of the next as well.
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
  // In the old file "two 1" is prompt 251. After the growth to 300 per set it is prompt 301, and
  // 251 is the first blank of set 1.
  for (int i = 1; i <= 250; ++i) {
    set1.push_back("one " + std::to_string(i));
    set2.push_back("two " + std::to_string(i));
  }
  std::string old = TwoSets(set1, set2);
  Put("PROMPTS.DAT", old);
  std::vector<std::string> script = {"PROMPTS.DAT", "2.0", "300", "UPGRADE.LOG", "SOP"};
  // Numbers in the script count in the new layout: 251 to 280 lie in set 1, and 551 to 580 are
  // places 251 to 280 of set 2, since 300 + 251 = 551. The lines alternate between the sets, so
  // the records are not written in file order.
  for (int i = 0; i < 30; ++i) {
    script.push_back(PromptLine(251 + i, "new one " + std::to_string(i)));
    script.push_back(PromptLine(551 + i, "new two " + std::to_string(i)));
  }
  script.push_back("EOP");
  Put("UPGRADE.DAT", Lines(script));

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
  // Each set gains 50 records: the script fills 30 of them, and the last 20 stay blank.
  for (int i = 0; i < 50; ++i) {
    new1.push_back(i < 30 ? "new one " + std::to_string(i) : "");
    new2.push_back(i < 30 ? "new two " + std::to_string(i) : "");
  }
  EXPECT_TRUE(SameBytes(Get("PROMPTS.DAT"), TwoSets(new1, new2)));
}

TEST_F(UpgradeRunTest, TwoBlocksInScriptOrder) {
  Put("A.DAT", TwoSets({"a1"}, {"a2"}));
  Put("B.DAT", TwoSets({"b1", "b2"}, {"b3", "b4"}));
  // The line "ignored" stands between the log name and SOP and is skipped. The second block has no
  // prompt lines, yet it still has work to do, as its count 3 differs from the two prompts per set
  // in B.DAT.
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
  // The blank goes to the end of each set, not to the end of the file: b3 moves from record 3 to
  // record 4.
  EXPECT_EQ(Get("B.DAT"), Records({"b1", "b2", "", "b3", "b4", ""}));
  EXPECT_EQ(Get("A.LOG"), Lines({"A backup was created with the name of A.OLD",
                                 "Converted A.DAT to v2 prompt file", "Changed 1 prompts"}));
  EXPECT_EQ(Get("B.LOG"), Lines({"A backup was created with the name of B.OLD",
                                 "Converted B.DAT to v3 prompt file", "Changed 0 prompts"}));
}

TEST_F(UpgradeRunTest, FailureInTheSecondBlocksRebuild) {
  std::string a = TwoSets({"a1"}, {"a2"});
  std::string b = TwoSets({"b1"}, {"b2"});
  std::string c = TwoSets({"c1"}, {"c2"});
  Put("A.DAT", a);
  Put("B.DAT", b);
  Put("C.DAT", c);
  // The three files hold one prompt per set and the count is 2, so even without prompt lines a
  // block has to rebuild its file. That gives the failing write a place to happen.
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "U.LOG", "SOP", "EOP",
                        "B.DAT", "v2", "2", "U.LOG", "SOP", "EOP",
                        "C.DAT", "v2", "2", "U.LOG", "SOP", "EOP"}));
  // The first record written to B.DAT fails: the medium is full.
  RunResult r = Talmere({"UPG"}, "", "pwrite:B.DAT:1:28");
  EXPECT_EQ(r.status, 1);
  // The system's error 28 is shown as 101, while the 5 in ScriptReadFailuresAreFatal comes through
  // with its own number. The run ends at the failed block, so nothing is said about C.DAT.
  EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of A.OLD",
                                    "Converting prompt file to v2 prompt file....",
                                    "Prompt file has been converted",
                                    "A backup was created with the name of B.OLD",
                                    "Converting prompt file to v2 prompt file....",
                                    "Error Encountered: Error writing B.DAT, Error: 101",
                                    "Restoring Files...", Undone("B.DAT")}));
  // A block that finished stays finished: the failure in the next one undoes neither A.DAT nor its
  // backup.
  EXPECT_EQ(Get("A.DAT"), Records({"a1", "", "a2", ""}));
  EXPECT_EQ(Get("A.OLD"), a);
  EXPECT_EQ(Get("B.DAT"), b);
  // RestoreFiles renames the backup over the unfinished B.DAT, which it may replace because this
  // block made that file. The old prompts are back under their name and the backup name is free
  // again.
  EXPECT_FALSE(Has("B.OLD"));
  EXPECT_EQ(Get("C.DAT"), c);
  EXPECT_FALSE(Has("C.OLD"));
  // Both blocks name the same log, and the second adds its lines after those of the first. The log
  // keeps the record of the undone upgrade too.
  EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of A.OLD",
                                 "Converted A.DAT to v2 prompt file", "Changed 0 prompts",
                                 "A backup was created with the name of B.OLD",
                                 "Error Encountered: Error writing B.DAT, Error: 101",
                                 "Upgrade of B.DAT undone: B.DAT is the old prompt file again"}));
}

TEST_F(UpgradeRunTest, NoSopIsAnInvalidFormat) {
  std::string a = TwoSets({"a1"}, {"a2"});
  Put("A.DAT", a);
  // SOP must match exactly: neither lower case nor a trailing blank will do. The search then finds
  // no start of the block, and the script is refused before the backup and the log are made.
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "U.LOG", "sop", "SOP ", "EOP"}));
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Invalid format in UPG.DAT please correct and restart"}));
  EXPECT_EQ(Get("A.DAT"), a);
  EXPECT_FALSE(Has("A.OLD"));
  EXPECT_FALSE(Has("U.LOG"));
}

TEST_F(UpgradeRunTest, EmptyLinesAfterTheLastBlock) {
  Put("A.DAT", TwoSets({"a1"}, {"a2"}));
  std::string block = Lines({"A.DAT", "v2", "2", "U.LOG", "SOP", "EOP"});
  // A block's header is four lines: file, label, count and log. Four empty lines after the last
  // block are let pass, while five are taken as the start of another block, whose third line, the
  // count, is empty.
  Put("FOUR.DAT", block + Lines({"", "", "", ""}));
  EXPECT_EQ(Talmere({"FOUR"}).status, 0);
  // In its old layout again, so that the block rebuilds it.
  Put("A.DAT", TwoSets({"a1"}, {"a2"}));
  Put("FIVE.DAT", block + Lines({"", "", "", "", ""}));
  RunResult r = Talmere({"FIVE"});
  EXPECT_EQ(r.status, 1);
  // Compared from the last "converted" line on, because the text before it names the backup: A.OLD
  // is still there from the first run, so this run has to take another name.
  EXPECT_EQ(r.out.substr(r.out.rfind("Prompt file has been converted")),
            Lines({"Prompt file has been converted",
                   "Invalid prompt count \"\" in FIVE.DAT please correct and restart"}));
}

// Besides numbers that are too large, the list has "12ab", whose leading digits alone would be a
// usable count, and "-1", which would wrap to 65535. The message quotes the count as the script
// spells it.
TEST_F(UpgradeRunTest, CountThatIsNoNumberOrDoesNotFitRefusesTheBlock) {
  std::string a = TwoSets({"a1"}, {"a2"});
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
  std::string a = TwoSets({"a1"}, {"a2"});
  // Enough prompt lines that the script is read in more than one piece.
  std::vector<std::string> lines = {"A.DAT", "v2", "200", "U.LOG", "SOP"};
  for (int i = 1; i <= 200; ++i) lines.push_back(PromptLine(i, "prompt text number " + std::to_string(i)));
  lines.push_back("EOP");
  std::string script = Lines(lines);
  ASSERT_GT(script.size(), 4096u);
  // The count 200 does not fit the file's one prompt per set, so the lines are not read ahead. The
  // second read therefore falls after the backup, and its failure has to be undone; the first
  // falls before anything is touched.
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
  // The order of the cases matters: the second leaves U.LOG behind and the folder is not emptied,
  // so the header case, which expects no log, has to come first.
  for (const Case& c : cases) {
    Put("A.DAT", a);
    Put("UPG.DAT", script);
    // The last argument names the call that fails, the file, which call on it and the error
    // number: "read:UPG.DAT:2:5" makes the second read of the script fail with 5.
    RunResult r = Talmere({"UPG"}, "", "read:UPG.DAT:" + std::to_string(c.nth_read) + ":5");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(EndsWith(r.out, c.last_lines)) << c.what;
    EXPECT_EQ(Get("A.DAT"), a) << c.what;
    EXPECT_FALSE(Has("A.OLD")) << c.what;
    // The log outlives the undone block, though the backup does not: it is what tells the operator
    // of the failure afterwards.
    EXPECT_EQ(Has("U.LOG"), c.backup_made) << c.what;
  }
}

}  // namespace
