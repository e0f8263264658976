// Prompt replacement and the change log, through runs of the built talmere.
#include "upgrader/replace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Holds the texts of an old prompt file of two sets of 250, stored one set after the other. Prompt
// numbers count from 1 across both sets, so prompt n is record n - 1. At 300 per set, the second
// set begins at prompt 301.
class ReplaceTest : public ProgramTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 250; ++i) {
      set1_.push_back("old " + std::to_string(i));
      // The one blank among the old prompts, number 255 before the rebuild and 305 after it, gives
      // the scripts a record they can fill without overwriting text.
      set2_.push_back(i == 5 ? "" : "old two " + std::to_string(i));
    }
  }
  std::string Old() const { return Records(set1_) + Records(set2_); }
  // The rebuilt file of 300 prompts per set with some records replaced
  // (indexes counted from 0 across the file).
  std::string Rebuilt(const std::vector<std::pair<int, std::string>>& changes) const {
    // Each set is padded with blanks to 300, so old record 250, the first of set two, moves to
    // record 300. Padding just the end of the file would leave set two under its old numbers.
    std::vector<std::string> all = set1_;
    all.resize(300);
    all.insert(all.end(), set2_.begin(), set2_.end());
    all.resize(600);
    for (const auto& c : changes) all[c.first] = c.second;
    return Records(all);
  }
  std::vector<std::string> set1_, set2_;
};

const std::string kWorkedExample =
    Lines({"PROMPTS.DAT", "2.0", "300", "UPGRADE.LOG", "SOP", "0012   Select a message area",
           "0305   Show new files", "0040   Enter a topic", "EOP"});

// After a no, a line may still fill a blank record but not replace text, so of the three lines
// just 305 reaches the file. The log still says 3, because it counts the prompt lines handled and
// not the records written.
TEST_F(ReplaceTest, WorkedExampleAnsweredNo) {
  Put("PROMPTS.DAT", Old());
  Put("UPGRADE.DAT", kWorkedExample);
  RunResult r = Talmere({"UPGRADE"}, "N\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of PROMPTS.OLD",
                                    "Converting prompt file to 2.0 prompt file...."}) +
                       Question("PROMPTS.OLD", "UPGRADE.LOG") +
                       Lines({"N (read from standard input)", "Prompt file has been converted"}));
  EXPECT_EQ(Get("UPGRADE.LOG"), Lines({"A backup was created with the name of PROMPTS.OLD",
                                       "Prompts that were not changed: ",
                                       "Prompt 12   - Select a message area",
                                       "Prompt 40   - Enter a topic",
                                       "Converted PROMPTS.DAT to 2.0 prompt file",
                                       "Changed 3 prompts"}));
  EXPECT_TRUE(SameBytes(Get("PROMPTS.DAT"), Rebuilt({{304, "Show new files"}})));
  EXPECT_TRUE(SameBytes(Get("PROMPTS.OLD"), Old()));
}

// The count of a block's prompt lines never wraps at 16 bits.
TEST_F(ReplaceTest, ManyPromptLinesAreCountedInFull) {
  Put("PROMPTS.DAT", Old());
  std::string script = Lines({"PROMPTS.DAT", "2.0", "300", "UPGRADE.LOG", "SOP"});
  // Prompt 260 lies in the padding of set one, so the first line fills a blank and the later ones
  // overwrite it under the Y. A 16-bit count would end at 70000 - 65536 = 4464.
  for (int i = 0; i < 70000; ++i) script += "0260   line " + std::to_string(i) + "\r\n";
  Put("UPGRADE.DAT", script + "EOP\r\n");
  RunResult r = Talmere({"UPGRADE"}, "Y\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(EndsWith(Get("UPGRADE.LOG"), Lines({"Converted PROMPTS.DAT to 2.0 prompt file", "Changed 70000 prompts"})));
}

TEST_F(ReplaceTest, WorkedExampleAnsweredYes) {
  Put("PROMPTS.DAT", Old());
  Put("UPGRADE.DAT", kWorkedExample);
  RunResult r = Talmere({"UPGRADE"}, "Y\r\n");
  EXPECT_EQ(r.status, 0);
  // With yes, the log lists the overwrite that raised the question but not the later one of prompt
  // 40, although that text is replaced too. Prompt 305 filled a blank and is listed under neither
  // answer.
  EXPECT_EQ(Get("UPGRADE.LOG"), Lines({"A backup was created with the name of PROMPTS.OLD",
                                       "Prompts that were changed during the upgrade: ",
                                       "Prompt 12   > Select a message area",
                                       "Converted PROMPTS.DAT to 2.0 prompt file",
                                       "Changed 3 prompts"}));
  EXPECT_TRUE(SameBytes(Get("PROMPTS.DAT"), Rebuilt({{11, "Select a message area"},
                                                     {304, "Show new files"},
                                                     {39, "Enter a topic"}})));
}

// The first character decides: n or N means no, and the rest, a leading blank and missing input
// included, means yes. Overwriting is thus the default, and the kind of line ending makes no
// difference.
TEST_F(ReplaceTest, AnswerForms) {
  struct Case {
    const char* what;
    std::string input;
    bool yes;
  } cases[] = {
      {"N with CR LF", "N\r\n", false},
      {"n with LF, as a terminal sends it", "n\n", false},
      {"no with a lone CR", "no\r", false},
      {"No at the end of input", "No", false},
      {"empty line", "\r\n", true},
      {"end of input", "", true},
      {"a blank first", " n\n", true},
      {"anything else", "x\n", true},
  };
  for (const Case& c : cases) {
    Clear();
    // With one prompt per set the rebuild moves nothing, so what prompt 1 holds afterwards depends
    // on the answer alone.
    Put("P.DAT", Records({"a", "b"}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new", "EOP"}));
    RunResult r = Talmere({"UPG"}, c.input);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(Get("P.DAT"), Records({c.yes ? "new" : "a", "b"})) << c.what;
  }
}

// The answer on the command line: taken wherever --answer stands, shown
// after the question with where it came from, and nothing is read from
// standard input (which here would say the opposite, or end at once).
TEST_F(ReplaceTest, TheAnswerOnTheCommandLine) {
  // The value may be a separate argument or joined on with =, and a further argument after the
  // script name, such as "ignored", changes nothing.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool yes;
    std::string shown;  ///< after the question
  } cases[] = {
      {{"--answer", "n", "UPG"}, "Y\n", false, "n (--answer)"},
      {{"UPG", "--answer", "n"}, "", false, "n (--answer)"},
      {{"UPG", "ignored", "--answer=N"}, "", false, "N (--answer)"},
      {{"--answer=y", "UPG"}, "n\n", true, "y (--answer)"},
      {{"UPG", "--answer", "Y"}, "N\n", true, "Y (--answer)"},
      // The words too, in any case, shown as given.
      {{"--answer", "yes", "UPG"}, "n\n", true, "yes (--answer)"},
      {{"UPG", "--answer=YeS"}, "N\n", true, "YeS (--answer)"},
      {{"--answer", "NO", "UPG"}, "y\n", false, "NO (--answer)"},
      {{"UPG", "--answer=nO"}, "", false, "nO (--answer)"},
  };
  for (const Case& c : cases) {
    std::string what = c.args[0] + " " + c.args[1];
    Clear();
    // The blank prompt 2 is filled whatever the answer: the block runs.
    Put("P.DAT", Records({"a", ""}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new", "0002   filled", "EOP"}));
    RunResult r = Talmere(c.args, c.input);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(Get("P.DAT"), Records({c.yes ? "new" : "a", "filled"})) << what;
    // The question, the shown answer and the closing message are sought as one piece of text, so
    // anything printed between them fails the case.
    EXPECT_NE(r.out.find(Question("P.OLD", "U.LOG") + c.shown + "\r\nPrompt file has been converted\r\n"),
              std::string::npos)
        << what << "\n" << r.out;
  }
  // An answer that is neither: refused before anything is touched.
  for (std::vector<std::string> args : {std::vector<std::string>{"--answer", "maybe", "UPG"}, {"--answer", "ye", "UPG"},
                                        {"--answer", "nope", "UPG"}, {"--answer", "yes ", "UPG"}, {"UPG", "--answer"}}) {
    Clear();
    Put("P.DAT", Records({"a", "b"}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new", "EOP"}));
    RunResult r = Talmere(args);
    // An --answer in last place has no value, and the message then shows empty quotes. The option
    // is stricter than the typed answer, where x counts as yes: "ye", "nope" and "yes " with its
    // trailing blank are all refused.
    std::string value = args.size() == 3 ? args[1] : "";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + Lines({"Invalid answer \"" + value +
                                      "\" for --answer: give y or n, please correct and restart"}));
    EXPECT_EQ(Get("P.DAT"), Records({"a", "b"}));
    // The missing backup shows that the refusal came before the block started work on P.DAT.
    EXPECT_FALSE(Has("P.OLD"));
  }
}

TEST_F(ReplaceTest, QuestionOncePerRunAcrossBlocks) {
  Put("A.DAT", Records({"a1", "a2", "", ""}));
  // One prompt per set here, but the script asks for two, so the rebuilt file is b1, blank, b2,
  // blank. A.DAT already has two per set and keeps its layout.
  Put("B.DAT", Records({"b1", "b2"}));
  Put("UPG.DAT", Lines({"A.DAT", "v2", "2", "A.LOG", "SOP", "0001   new a1", "0002   new a2", "0003   filled", "EOP",
                        "B.DAT", "v2", "2", "B.LOG", "SOP", "0001   new b1", "0002   new b2",
                        "0004   filled", "EOP"}));
  // This single n serves both blocks: prompts 1 and 2 of A.DAT and prompt 1 of B.DAT keep their
  // text, while blank targets are filled.
  RunResult r = Talmere({"UPG"}, "n\n");
  EXPECT_EQ(r.status, 0);
  size_t first = r.out.find("Overwrite Existing Prompts?");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(r.out.find("Overwrite Existing Prompts?", first + 1), std::string::npos);
  EXPECT_EQ(Get("A.LOG"), Lines({"A backup was created with the name of A.OLD",
                                 "Prompts that were not changed: ", "Prompt 1    - new a1",
                                 "Prompt 2    - new a2", "Converted A.DAT to v2 prompt file",
                                 "Changed 3 prompts"}));
  // The heading "Prompts that were not changed: " goes into the log of the block where the
  // question is answered, so it is in A.LOG and not here, even though a kept prompt is listed.
  EXPECT_EQ(Get("B.LOG"), Lines({"A backup was created with the name of B.OLD",
                                 "Prompt 1    - new b1", "Converted B.DAT to v2 prompt file",
                                 "Changed 3 prompts"}));
  // Prompt 2 is a padding record after the rebuild, so "new b2" goes in despite the no, and the
  // old b2 is now prompt 3.
  EXPECT_EQ(Get("B.DAT"), Records({"b1", "new b2", "b2", "filled"}));
}

TEST_F(ReplaceTest, NoQuestionWhenEveryTargetIsBlank) {
  Put("P.DAT", Records({"", "", "", ""}));
  // The line for prompt 4 has no text, so it puts a blank over a blank, which is no overwrite
  // either.
  Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "U.LOG", "SOP", "0001   x", "0004", "EOP"}));
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Overwrite"), std::string::npos);
  EXPECT_EQ(Get("P.DAT"), Records({"x", "", "", ""}));
}

// Whether a line meets text is judged by the file as built so far, not by the old one: prompt 1
// starts blank, yet the second line finds "first" there and raises the question. Both lines count,
// so the log says 2 under either answer.
TEST_F(ReplaceTest, SamePromptTwiceInABlock) {
  struct Case {
    const char* what;
    std::string answer;  // empty: the question is never reached
    // The text prompt 1 holds after the run, whichever line supplied it.
    std::string second;
    std::string log;
  } cases[] = {
      {"yes: the second text wins", "y\n", "second",
       Lines({"Prompts that were changed during the upgrade: ", "Prompt 1    > second"})},
      {"no: the second line is kept out and logged", "n\n", "first",
       Lines({"Prompts that were not changed: ", "Prompt 1    - second"})},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", Records({"", ""}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   first", "0001   second", "EOP"}));
    RunResult r = Talmere({"UPG"}, c.answer);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(Get("P.DAT"), Records({c.second, ""})) << c.what;
    EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD"}) + c.log +
                                Lines({"Converted P.DAT to v2 prompt file", "Changed 2 prompts"}))
        << c.what;
  }
}

TEST_F(ReplaceTest, LogLinesAndWrittenTexts) {
  // 32768 prompts per set, so that prompt 65535 ("-1") exists.
  std::string old = Record("x") + Record("y");
  // One record per set, padded by the rebuild to 65536 in all. The number -1 is taken as unsigned
  // 16-bit, 65535, and so falls inside a file of this size.
  Put("P.DAT", old);
  std::string long_text(200, 'L');
  Put("UPG.DAT", Lines({"P.DAT", "v2", "32768", "U.LOG", "SOP", "0001   one^M^J", "0002", "9999   four",
                        "  -1   five", "EOP"}));
  // Fill records first so that each line meets text: a second block.
  RunResult r = Talmere({"UPG"});
  // Prompts 1, 9999 and 65535 now hold text. Prompt 2 had a line without text and stays blank,
  // which the second run relies on.
  ASSERT_EQ(r.status, 0);
  // Texts other than the ones the records hold: a line that writes what its
  // record holds is no overwrite, and is not logged.
  Put("UPG.DAT", Lines({"P.DAT", "v3", "32768", "U.LOG", "SOP", "0001   " + long_text,
                        "0002   two", "9999   4th", "-1     5th", "EOP"}));
  r = Talmere({"UPG"}, "n\n");
  ASSERT_EQ(r.status, 0);
  std::string log = Get("U.LOG");
  size_t from = log.find("Prompts that were not changed: ");
  ASSERT_NE(from, std::string::npos);
  // The number is left-aligned in five columns, which 65535 fills, so its hyphen follows at once.
  // Logged text is cut at 160 characters, and prompt 2 is absent because its record was blank.
  EXPECT_EQ(log.substr(from), Lines({"Prompts that were not changed: ",
                                     "Prompt 1    - " + long_text.substr(0, 160),
                                     "Prompt 9999 - 4th", "Prompt 65535- 5th",
                                     "Converted P.DAT to v3 prompt file", "Changed 4 prompts"}));
  std::string file = Get("P.DAT");
  // An ASSERT, since substr throws when its offset lies beyond the end of the string.
  ASSERT_EQ(file.size(), 65536u * 161);
  // The ^M^J of the first script is stored as the two bytes CR and LF, and the no of the second
  // run has kept the long text out.
  EXPECT_EQ(file.substr(0, 161), Record("one\r\n"));
  EXPECT_EQ(file.substr(161, 161), Record("two")) << "a blank record is written in the no state";
}

TEST_F(ReplaceTest, LongTextIsCutTo160) {
  Put("P.DAT", Records({"", ""}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   " + std::string(240, 'T'), "EOP"}));
  ASSERT_EQ(Talmere({"UPG"}).status, 0);
  // The 80 characters beyond the limit are dropped and do not spill into the next record.
  EXPECT_EQ(Get("P.DAT"), Record(std::string(160, 'T')) + Record(""));
}

TEST_F(ReplaceTest, BlockThatFailsIsRestored) {
  struct Case {
    const char* what;
    // The Ctrl-Z literal below is written in two parts because E is a hex digit: "\x1aEOP" in one
    // piece would take the E into the escape.
    std::vector<std::string> prompt_lines;
    // Adds a proper EOP line after the prompt lines. In the malformed cases it shows that the bad
    // line alone fails the block; after the Ctrl-Z it shows that the script is taken to end at
    // that byte.
    bool eop;
    std::string last_lines;
  } cases[] = {
      {"malformed line", {"0001   x", "EOP "}, true,
       Lines({"Error Encountered: Error processing line: EOP ", "Restoring Files...", Undone("P.DAT")})},
      {"lower-case eop", {"eop"}, true,
       Lines({"Error Encountered: Error processing line: eop", "Restoring Files...", Undone("P.DAT")})},
      {"script ends before EOP", {"0002   x"}, false, Lines({"Error Encountered: UPG.DAT ends before the EOP of the block for P.DAT", "Restoring Files...", Undone("P.DAT")})},
      {"script ends right after SOP", {}, false, Lines({"Error Encountered: UPG.DAT ends before the EOP of the block for P.DAT", "Restoring Files...", Undone("P.DAT")})},
      {"last line's text is EOP", {"0002   EOP"}, false, Lines({"Error Encountered: UPG.DAT ends before the EOP of the block for P.DAT", "Restoring Files...", Undone("P.DAT")})},
      {"a Ctrl-Z among the prompt lines", {"0002   x", "\x1a" "EOP"}, true, Lines({"Error Encountered: UPG.DAT ends before the EOP of the block for P.DAT", "Restoring Files...", Undone("P.DAT")})},
  };
  for (const Case& c : cases) {
    Clear();
    std::string old = Records({"a", "b"});
    Put("P.DAT", old);
    std::string script = Lines({"P.DAT", "v2", "2", "U.LOG", "SOP"}) + Lines(c.prompt_lines);
    if (c.eop) script += "EOP\r\n";
    Put("UPG.DAT", script);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(EndsWith(r.out, c.last_lines)) << c.what;
    // The rebuild to two prompts per set makes four records out of these two, so equal bytes prove
    // that the old layout is back as well as the old texts.
    EXPECT_EQ(Get("P.DAT"), old) << c.what;
    EXPECT_FALSE(Has("P.OLD")) << c.what;
    // The log says why, and that the lines it lists before were undone.
    std::string reason = c.last_lines.substr(0, c.last_lines.find("\r\n"));
    EXPECT_TRUE(EndsWith(Get("U.LOG"), Lines({reason, "Upgrade of P.DAT undone: P.DAT is the old prompt file again"})))
        << c.what;
  }
}

TEST_F(ReplaceTest, PromptNumberOutsideTheFileIsSkipped) {
  Put("P.DAT", Records({"a", "b"}));
  // Two prompts per set make numbers 1 to 4 valid: 0 is below, 5 above, and -1 becomes 65535. A
  // bad number costs its line and not the block, so the run still ends with status 0, and skipped
  // lines are left out of the count, which is 1.
  Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "U.LOG", "SOP", "0000   zero", "0005   five",
                        "  -1   minus", "0004   four", "EOP"}));
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Get("P.DAT"), Records({"a", "", "b", "four"}));
  EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD",
                                 "Error Encountered: Prompt 0 is not in P.DAT, line skipped",
                                 "Error Encountered: Prompt 5 is not in P.DAT, line skipped",
                                 "Error Encountered: Prompt 65535 is not in P.DAT, line skipped",
                                 "Converted P.DAT to v2 prompt file", "Changed 1 prompts"}));
}

TEST_F(ReplaceTest, RecordFailuresWhilePuttingAPrompt) {
  // P.DAT is read first as the block looks whether its lines change it;
  // then the new file is read by the line for prompt 2, which finds it
  // blank; it is written once per copied set (no padding), then by that
  // line. The failure shows at the line that meets it.
  std::string old = Records({"a", "", "b", ""});
  struct Case {
    const char* what;
    // Operation, file, which of its calls fails and the OS error number, joined by colons. Error
    // 28, no space left, is reported as 101, while 5 is passed on unchanged.
    std::string faults;
    std::string report;
  } cases[] = {
      {"existing record cannot be read", "pread:P.DAT:2:5", "Error reading P.DAT, Error: 5"},
      {"new record cannot be written", "pwrite:P.DAT:3:28", "Error writing P.DAT, Error: 101"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", old);
    Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "U.LOG", "SOP", "0002   new", "0001   x", "EOP"}));
    RunResult r = Talmere({"UPG"}, "y\n", c.faults);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(EndsWith(r.out, Lines({"Error Encountered: " + c.report, "Restoring Files...", Undone("P.DAT")}))) << c.what;
    EXPECT_TRUE(SameBytes(Get("P.DAT"), old)) << c.what;
    EXPECT_FALSE(Has("P.OLD")) << c.what;
    std::string log = Get("U.LOG");
    // The wording takes 38 characters, P.OLD 5 and the CR LF 2, which makes 45. Finding this line
    // still first shows that undoing the block adds to the log and does not start it again.
    EXPECT_EQ(log.substr(0, 45), "A backup was created with the name of P.OLD\r\n") << c.what;
    EXPECT_TRUE(EndsWith(log, Lines({"Error Encountered: " + c.report,
                                     "Upgrade of P.DAT undone: P.DAT is the old prompt file again"})))
        << c.what;
  }
}

}  // namespace
