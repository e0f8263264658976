// The overwrite question: a line that writes what its record holds is no
// overwrite, and the answer taken is shown with where it came from.
#include "upgrader/replace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/terminal_run.h"

namespace {

class OverwriteAnswerTest : public ProgramTest {};

// A prompt line whose record already holds its text (the same length, one
// above 160 counting as 160, and the same bytes; what follows the text does
// not count) raises no question and is logged nowhere, whatever the answer
// would have been; "Changed" still counts it.
TEST_F(OverwriteAnswerTest, ALineThatWritesWhatItsRecordHoldsIsNoOverwrite) {
  std::string long_record(161, 'L');
  long_record[0] = static_cast<char>(200);
  const std::string old = Record("a1", 'q') + long_record + Records({"b1", ""});
  const std::string script = Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   a1", "0002   " + std::string(160, 'L'),
                                    "0003   new", "0004   b1", "EOP"});
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"--answer", "n", "UPG"}, ""}, {{"--answer", "y", "UPG"}, ""}, {{"UPG"}, "n\n"},
      {{"UPG"}, "y\n"},               {{"UPG"}, ""},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args) + " " + c.input;
    Clear();
    Put("P.DAT", old);
    Put("UPG.DAT", script);
    RunResult r = Talmere(c.args, c.input);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out.find("Overwrite"), std::string::npos) << what << "\n" << r.out;
    EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD", "Converted P.DAT to v2 prompt file",
                                   "Changed 4 prompts"}))
        << what;
    // The records that hold their texts are copied as they were.
    EXPECT_TRUE(SameBytes(Get("P.DAT"), Record("a1", 'q') + long_record + Record("new") + Records({"b1", "", ""})))
        << what;
  }
}

// After the answer N, a line that meets its own text is not listed among
// the prompts kept.
TEST_F(OverwriteAnswerTest, ALineThatHoldsItsTextIsNotLoggedAsKept) {
  Put("P.DAT", Records({"a1", "a2", "", ""}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new a1", "0002   a2", "0003   x", "EOP"}));
  RunResult r = Talmere({"UPG"}, "n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD", "Prompts that were not changed: ",
                                 "Prompt 1    - new a1", "Converted P.DAT to v2 prompt file", "Changed 3 prompts"}));
  EXPECT_EQ(PromptTexts(Get("P.DAT")), std::vector<std::string>({"a1", "a2", "x", "", "", ""}));
}

// After the question, the console shows the answer taken and where it came
// from, unless a terminal showed it as it was typed.
TEST_F(OverwriteAnswerTest, TheAnswerTakenIsShownWithWhereItCameFrom) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string shown;
    bool yes;
  } cases[] = {
      {{"--answer", "y", "UPG"}, "n\n", "y (--answer)", true},
      {{"UPG", "--answer=N"}, "y\n", "N (--answer)", false},
      {{"UPG"}, "N\r\n", "N (read from standard input)", false},
      {{"UPG"}, "no thanks\n", "no thanks (read from standard input)", false},
      {{"UPG"}, "yes\r", "yes (read from standard input)", true},
      {{"UPG"}, "n", "n (read from standard input)", false},
      {{"UPG"}, "\r\n", "Y (an empty line on standard input means yes)", true},
      {{"UPG"}, "", "Y (end of input means yes)", true},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.input);
    Clear();
    // A blank prompt 2 to fill: the block runs, and asks at its first line.
    Put("P.DAT", Records({"a", "", "b", ""}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "0002   filled", "EOP"}));
    RunResult r = Talmere(c.args, c.input);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_NE(r.out.find(Question("P.OLD", "U.LOG") + c.shown + "\r\nPrompt file has been converted\r\n"),
              std::string::npos)
        << what << "\n" << r.out;
    EXPECT_EQ(PromptTexts(Get("P.DAT"))[0], c.yes ? "new" : "a") << what;
  }
  // Typed at a terminal (which, raw here, echoes nothing): nothing is added.
  Clear();
  Put("P.DAT", Records({"a", "", "b", ""}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "0002   filled", "EOP"}));
  TerminalRun t = RunOnTerminal(TALMERE_BIN, {"UPG"}, dir_.path(), "C", "n\n");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("Overwrite Existing Prompts? [Y/N]: Prompt file has been converted\r\n"), std::string::npos)
      << t.out;
  EXPECT_EQ(PromptTexts(Get("P.DAT"))[0], "a");
}

// A signal that ends the run at the question ends the question's line
// before the run says so.
TEST_F(OverwriteAnswerTest, ASignalAtTheQuestionEndsItsLineFirst) {
  Put("P.DAT", Records({"a", "", "b", ""}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "EOP"}));
  Child run(TALMERE_BIN, {"UPG"}, dir_.path(), RunOptions(), /*piped=*/true);
  ASSERT_TRUE(run.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << run.Output();
  run.Signal(SIGINT);
  RunResult r = run.Wait();
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_TRUE(EndsWith(r.out, "Overwrite Existing Prompts? [Y/N]: \r\n" +
                                  Lines({"Error Encountered: Interrupted by SIGINT", "Restoring Files...",
                                         Undone("P.DAT")})));
  EXPECT_EQ(Get("P.DAT"), Records({"a", "", "b", ""}));
}

}  // namespace
