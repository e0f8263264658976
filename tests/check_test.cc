// prompts check: a dry run through talmere's own code, touching nothing.
#include "prompts/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/json.h"
#include "tests/prediction.h"
#include "tests/program_fixture.h"

namespace {

// Runs prompts check on small upgrade scripts and holds it to four things: it forecasts the real
// talmere run, changes nothing on disk, warns of likely mistakes, and prints the right report and
// exit status. A test lays a prompt file and a script, mostly P.DAT and UPG.DAT, in the fixture's
// folder and then starts the programs there. Where talmere runs too, the check goes first, because
// the real run changes the files that the forecast starts from. The check's own status is 0 for a
// clean script, 1 for warnings, 2 for wrong arguments and 3 for a run that would fail.
std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

class CheckTest : public ProgramTest {
 protected:
  // The warnings of a check of UPG.DAT, as line and text; answered, so
  // that the warning of a run whose answer decides stays out.
  std::vector<std::pair<int, std::string>> Warnings(int* exit_status = nullptr) {
    RunResult r = Prompts({"check", "--json", "--answer=y", "UPG"});
    Json json;
    std::string error;
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(ParseJson(r.out, &json, &error)) << error << r.out << r.err;
    // A caller that needs the list alone passes no pointer, so the status is stored on request.
    if (exit_status) *exit_status = r.status;
    std::vector<std::pair<int, std::string>> warnings;
    for (const Json& w : json["warnings"].array) {
      warnings.emplace_back(static_cast<int>(w["line"].number), w["text"].string);
    }
    return warnings;
  }
  // A 2 x 2 file. Raised to a count of 3 it becomes 2 x 3 and its second row moves up by one: a1,
  // blank, blank, b1, blank, blank as prompts 1 to 6. So in the scripts below a line for prompt 3
  // fills a blank, while one for prompt 1 or 4 meets text and brings up the overwrite question.
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// Each case is checked, then run for real in the same folder: the check
// must say exactly what the run then does.
TEST_F(CheckTest, PredictsWhatTalmereDoes) {
  // The twenty names P.OLD to P.OLW. With each of them already on disk no backup name is left, and
  // the case that uses them must end with status 1.
  std::vector<std::string> taken;
  for (char c = 'D'; c <= 'W'; ++c) taken.push_back(std::string("P.OL") + c);
  struct Case {
    const char* what;
    std::vector<std::string> script;
    // Goes to talmere's standard input. An empty string is input that has ended, which talmere
    // takes as the answer Y.
    std::string input;
    // The status talmere is to end with, not the check's own: a run that fails is 1 here, though
    // the check reports such a run with its own status 3.
    int exit;
    std::vector<std::string> extra_files;  // made with some bytes before the run
    // The defaults let most cases leave out the last members; the initializers are positional, so
    // a new member belongs at the end.
    std::vector<std::string> args = {"UPG"};  // talmere's
    std::string script_file = "UPG.DAT";
  } cases[] = {
      {"a block that fills and replaces, answered y",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   over", "EOP"}, "y\n", 0, {}},
      {"the same, answered n", {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   kept", "EOP"}, "n\n", 0, {}},
      {"no SOP", {"P.DAT", "v2", "3", "U.LOG", "0001   x", "EOP"}, "", 1, {}},
      {"a malformed line", {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   fine", "x12   bad", "EOP"}, "", 1, {}},
      {"a count smaller than the old one", {"P.DAT", "v2", "1", "U.LOG", "SOP", "EOP"}, "", 1, {}},
      {"two blocks on one file",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   one", "EOP", "P.DAT", "v3", "4", "U.LOG", "SOP",
        "0004   two", "EOP"},
       "", 0, {}},
      {"the backup names run out", {"P.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}, "", 1, taken},
      {"a second block fails after the first is done",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "EOP", "Q.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}, "", 1, {}},
      {"a prompt outside the layout, and no EOP", {"P.DAT", "v2", "3", "U.LOG", "SOP", "0009   x"}, "", 1, {}},
      {"a log that already holds lines and an end-of-file mark",
       {"P.DAT", "v2", "2", "OLD.LOG", "SOP", "0001   x", "EOP"}, "n\n", 0, {"OLD.LOG"}},
      {"the console as the log", {"P.DAT", "v2", "2", "", "SOP", "0002   x", "EOP"}, "", 0, {}},
      {"the answer y on the command line, shown after the question",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   over", "EOP"}, "", 0, {}, {"--answer", "y", "UPG"}},
      {"the answer N on the command line, after the script",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   kept", "EOP"}, "y\n", 0, {}, {"UPG", "--answer=N"}},
      {"the console as the log, answered on the command line",
       {"P.DAT", "v2", "2", "", "SOP", "0001   x", "EOP"}, "", 0, {}, {"--answer=n", "UPG"}},
      {"a log that a later block names as its prompt file",
       {"P.DAT", "v2", "3", "Q.DAT", "SOP", "EOP", "Q.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}, "", 1, {}},
      {"a script named like an option, after --",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   over", "EOP"}, "", 0, {},
       {"--answer", "y", "--", "-h"}, "-h.DAT"},
      {"a script named like a long option, after --",
       {"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   kept", "EOP"}, "n\n", 0, {}, {"--", "--json"},
       "--json.DAT"},
  };
  for (const Case& c : cases) {
    // A backup left by the case before would take the name P.OLD and push this case's backup to
    // P.OLE.
    Clear();
    Put("P.DAT", kOld);
    // The bytes end in the end-of-file mark 0x1A for the case whose log already holds lines. For
    // the backup names it is enough that the files exist.
    for (const std::string& f : c.extra_files) Put(f, "earlier line\r\n\x1a");
    Put(c.script_file, Lines(c.script));
    // Must come before the real run, which upgrades P.DAT and takes a backup name: a forecast made
    // afterwards would start from another folder.
    Prediction p = Predict(PROMPTS_BIN, dir_.path(), c.args, c.input);
    // Without a forecast there is nothing to compare. ASSERT leaves the whole test, so the cases
    // after this one do not run either.
    ASSERT_TRUE(p.made) << c.what;
    EXPECT_EQ(p.exit, c.exit) << c.what;
    // Same arguments, input and folder as the forecast had, so a difference can only come from the
    // two programs.
    RunResult real = RunProgram(TALMERE_BIN, c.args, dir_.path(), c.input);
    EXPECT_TRUE(Predicted(p, dir_.path(), real)) << c.what;
  }
}

TEST_F(CheckTest, PredictsARunThatMeetsAnUnfinishedUpgrade) {
  // The state of an upgrade that stopped midway: P.DAT is half built, and the old prompts are in
  // P.OLD.
  Put("P.DAT", Records({"half", "built"}));
  Put("P.OLD", kOld);
  // The second line names the backup, which marks a run that had already moved the prompt file. A
  // lock with the first line alone, as in the next test, does not stop an upgrade.
  Put("P.DAT.lock", "talmere 99999\r\nP.OLD\r\n");
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}));
  Prediction p = Predict(PROMPTS_BIN, dir_.path(), {"UPG"}, "");
  EXPECT_EQ(p.exit, 1);
  // Status 1 alone would also fit other failures, so the message pins down the reason.
  EXPECT_NE(p.console.find("An earlier upgrade of P.DAT did not finish"), std::string::npos) << p.console;
  // The real run is an argument, so it has ended before Predicted starts to compare.
  EXPECT_TRUE(Predicted(p, dir_.path(), RunProgram(TALMERE_BIN, {"UPG"}, dir_.path())));
}

TEST_F(CheckTest, LeavesEveryFileAsItWas) {
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  Put("A.DAT", kOld);
  // Takes the first backup name, so the first block has to go on to A.OLE and the third to A.OLF.
  Put("A.OLD", "an earlier backup");
  Put("sub/B.DAT", Records({"b1", "b2", "b3", "b4"}));
  Put("A.LOG", "earlier\r\n\x1a");
  Put("A.DAT.lock", "talmere 99999\r\n");  // left by a run that moved nothing
  Put("UPG.DAT", Lines({"A.DAT", "v2", "3", "A.LOG", "SOP", "0003   new", "0001   over", "EOP",
                        "sub/B.DAT", "v2", "4", "sub/B.LOG", "SOP", "0008   x", "EOP",
                        "A.DAT", "v3", "4", "A.LOG", "SOP", "0004   again", "EOP"}));
  // The folder's own times too: a name made and removed would change them.
  struct stat dir_before, dir_after;
  // Taken after the last file is laid, since each new name changes the folder's time.
  ASSERT_EQ(stat(dir_.path().c_str(), &dir_before), 0);
  FolderState before = ReadFolder(dir_.path());
  // Both answers, because they take different paths through the first block: one overwrites prompt
  // 1, the other keeps it.
  for (const char* answer : {"y", "n"}) {
    RunResult r = Prompts({"check", std::string("--answer=") + answer, "UPG"});
    EXPECT_EQ(r.status, 1) << r.out;  // a warning: the third block's file was the first's
    EXPECT_NE(r.out.find("backup A.OLE"), std::string::npos) << r.out;
    // A.OLE is never on disk here. The third block can pass over it only if the check remembers
    // what the earlier blocks would have made.
    EXPECT_NE(r.out.find("backup A.OLF"), std::string::npos) << "the third block sees the first's backup";
  }
  FolderState after = ReadFolder(dir_.path());
  ASSERT_EQ(stat(dir_.path().c_str(), &dir_after), 0);
  // Equal counts, together with the look-up of each earlier name below, prove that no file was
  // added or removed.
  ASSERT_EQ(after.files.size(), before.files.size());
  for (const auto& f : before.files) {
    // Has to stand before the uses of operator[], which would quietly add an empty entry for a
    // missing name.
    ASSERT_TRUE(after.files.count(f.first)) << f.first;
    EXPECT_TRUE(after.files[f.first] == f.second) << f.first;
    // A file written back with the same bytes would still get a new time.
    EXPECT_EQ(after.files[f.first].mtime_ns, f.second.mtime_ns) << f.first;
  }
  EXPECT_EQ(dir_after.st_mtim.tv_sec, dir_before.st_mtim.tv_sec);
  // The nanoseconds matter: a name made and removed within the same second would leave tv_sec as
  // it was.
  EXPECT_EQ(dir_after.st_mtim.tv_nsec, dir_before.st_mtim.tv_nsec);
}

TEST_F(CheckTest, WarnsOfWhatRunsButIsProbablyAMistake) {
  struct Case {
    const char* what;
    std::vector<std::string> block;  // after the header; the block's "EOP" follows
    std::string script_end;          // bytes after the block, if any
    std::string log;
    int line;
    std::string text;  // part of the warning
    std::string label = "v2";
    std::string log_link = "";  // when given, the log is a symbolic link to it
  } cases[] = {
      {"a line that ends in LF alone", {"0001   x\n0002   y"}, "", "U.LOG", 6, "LF alone"},
      {"text in columns 5 to 7", {"0003abcx"}, "", "U.LOG", 6, "columns 5 to 7 hold \"abc\""},
      {"a tab in columns 5 to 7", {"0003\t  x"}, "", "U.LOG", 6, "a tab"},
      {"an escape that is none", {"0003   a^Ib"}, "", "U.LOG", 6, "\"^I\" is no escape"},
      {"two brackets", {"0003   [[1m"}, "", "U.LOG", 6, "\"[[\" stands for ESC"},
      {"a text cut to 160", {"0003   " + std::string(170, 'x')}, "", "U.LOG", 6, "170 bytes long"},
      {"prompt 0", {"0000   x"}, "", "U.LOG", 6, "prompt 0 is not in the new layout"},
      {"a prompt beyond the layout", {"0007   x"}, "", "U.LOG", 6, "prompt 7 is not in the new layout"},
      {"the same prompt twice", {"0003   x", "0003   y"}, "", "U.LOG", 7, "prompt 3 was given before, on line 6"},
      {"a log name with a blank", {}, "", " U.LOG", 4, "starts or ends with a blank"},
      {"a second block on the same file", {}, "P.DAT\r\nv3\r\n4\r\nU.LOG\r\nSOP\r\nEOP\r\n", "U.LOG", 7,
       "upgrades P.DAT again"},
      {"a line longer than a script line carries", {"0003   " + Repeat("^M", 150)}, "", "U.LOG", 6,
       "the line is 307 characters long: talmere reads its first 255 and drops the rest, so the prompt gets 124 "
       "bytes"},
      {"a label longer than 79", {}, "", "U.LOG", 2, "the label is 90 characters long: talmere keeps its first 79",
       std::string(90, 'L'), ""},
      {"a log that is a symbolic link", {}, "", "L.LOG", 4,
       "the log L.LOG is a symbolic link to logs/U.LOG: talmere appends to the file it leads to", "v2", "logs/U.LOG"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", kOld);
    // The folder and the target come before the link. The link is relative, so it resolves from
    // the folder that holds it, the one the check runs in.
    if (!c.log_link.empty()) {
      ASSERT_EQ(mkdir((dir_ / "logs").c_str(), 0755), 0);
      Put(c.log_link, "earlier\r\n");
      ASSERT_EQ(symlink(c.log_link.c_str(), (dir_ / c.log).c_str()), 0);
    }
    std::vector<std::string> lines = {"P.DAT", c.label, "3", c.log, "SOP"};
    lines.insert(lines.end(), c.block.begin(), c.block.end());
    lines.push_back("EOP");
    // Added as raw bytes after the final EOP line, so script_end carries its own line ends.
    Put("UPG.DAT", Lines(lines) + c.script_end);
    int status = -1;
    std::vector<std::pair<int, std::string>> warnings = Warnings(&status);
    EXPECT_EQ(status, 1) << c.what;
    // Exactly one warning, so each script may contain just the one mistake. The 170 x's make a
    // line of 177 characters, too long for a prompt but within the 255 a line carries; 150 times
    // ^M passes the line's limit but would be only 150 bytes of text. ASSERT also guards the index
    // 0 below.
    ASSERT_EQ(warnings.size(), 1u) << c.what << (warnings.size() > 1 ? ": " + warnings[1].second : "");
    EXPECT_EQ(warnings[0].first, c.line) << c.what;
    EXPECT_NE(warnings[0].second.find(c.text), std::string::npos) << c.what << ": " << warnings[0].second;
  }
  // A script with none of them: none, and the status says so.
  Clear();
  Put("P.DAT", kOld);
  // Stays just inside the limits: known escapes, a single bracket, the last prompt number 6, and a
  // line of 7 + 2 * 124 = 255 characters, the most that is read.
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   a^M^Jb~", "0006   [x ^[[1m ^^ ^@",
                        "0004   " + Repeat("^M", 124), "EOP"}));
  // A value the check does not return, so a status that was never set cannot pass for 0.
  int status = -1;
  EXPECT_TRUE(Warnings(&status).empty());
  EXPECT_EQ(status, 0);
}

TEST_F(CheckTest, ReportForPeopleAndExitStatuses) {
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   over", "0009   out", "EOP"}));
  // Without --answer: the run whose input has ended, which answers Y, and
  // what each answer does, with the texts; the answer decides: a warning.
  RunResult r = Prompts({"check", "UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Block on line 1: P.DAT, 2 x 2 -> 2 x 3 prompts, backup P.OLD, log U.LOG\n"
            "  3 prompt lines: 1 fills a blank prompt, 1 replaces text, 0 keep the text they meet, 1 skipped\n"
            "  the overwrite question comes on line 7, answered Y at the end of input (asked once, for the whole "
            "run)\n"
            "  line 8: prompt 9 is not in P.DAT, skipped\n"
            "What each answer to the overwrite question does (the run above takes Y, as talmere does when its "
            "input has ended):\n"
            "  with the answer y, 1 prompt is overwritten:\n"
            "    line 7, prompt 1: \"a1\" becomes \"over\"\n"
            "  with the answer n, 1 prompt keeps its text:\n"
            "    line 7, prompt 1: \"a1\" stays, not \"over\"\n"
            "Warnings:\n"
            "  line 7: the overwrite question comes here, and what the run changes depends on its answer "
            "(talmere --answer y or n gives it)\n"
            "  line 8: prompt 9 is not in the new layout (1 to 6): the line is skipped\n"
            "The run would complete, with 2 warnings.\n");
  // With the answer given, prompt 1 moves from the replaced to the kept, and the warning that the
  // answer decides goes away, which leaves one.
  r = Prompts({"check", "--answer", "n", "UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Block on line 1: P.DAT, 2 x 2 -> 2 x 3 prompts, backup P.OLD, log U.LOG\n"
            "  3 prompt lines: 1 fills a blank prompt, 0 replace text, 1 keeps the text it meets, 1 skipped\n"
            "  the overwrite question comes on line 7, answered n (asked once, for the whole run)\n"
            "  with the answer y, prompt 1 would be overwritten\n"
            "  line 8: prompt 9 is not in P.DAT, skipped\n"
            "Warnings:\n"
            "  line 8: prompt 9 is not in the new layout (1 to 6): the line is skipped\n"
            "The run would complete, with 1 warning.\n");
  // After the answer Y talmere writes without reading what it replaces; the
  // check still tells a blank prompt from one that holds text.
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "0001   over", "0004   b1 again",
                        "0005   five", "EOP"}));
  // Status 0 although two prompts are overwritten: with the answer given, replacing text is no
  // warning. Prompts 3 and 5 are blank, 1 and 4 hold a1 and b1.
  r = Prompts({"check", "--answer", "y", "UPG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Block on line 1: P.DAT, 2 x 2 -> 2 x 3 prompts, backup P.OLD, log U.LOG\n"
            "  4 prompt lines: 2 fill blank prompts, 2 replace text, 0 keep the text they meet, 0 skipped\n"
            "  the overwrite question comes on line 7, answered y (asked once, for the whole run)\n"
            "  with the answer n, prompts 1 and 4 would keep their text\n"
            "The run would complete.\n");
  // A run that would fail shows the console of its failing block.
  Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "EOP"}));
  r = Prompts({"check", "--answer", "y", "UPG"});
  // The check's own status is 3, while the last line of the report gives talmere's, which is 1.
  // The run fails because a count of 1 is below the file's 2.
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(EndsWith(r.out, "The console of the block that fails:\n"
                              "  A backup was created with the name of P.OLD\n"
                              "  Error Encountered: Prompt files are incompatible\n"
                              "  Restoring Files...\n"
                              "  Upgrade of P.DAT undone: P.DAT is the old prompt file again\n"
                              "The run would fail, with exit status 1.\n"))
      << r.out;
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}));
  // No prompt line means no overwrite question, so the script is clean even without --answer.
  EXPECT_EQ(Prompts({"check", "UPG"}).status, 0);
  EXPECT_EQ(Prompts({"check", "UPG", "more"}).status, 2);
  EXPECT_EQ(Prompts({"check", "--answer=maybe", "UPG"}).status, 2);
  // P.DAT has been laid once, before the first check, so this covers every check in the test, the
  // failing one included.
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.OLD"));
}

// A script that prompts diff wrote checks clean: a byte 0 written as "^@" is
// meant.
TEST_F(CheckTest, AScriptThatDiffWroteChecksClean) {
  Put("OLD.DAT", kOld);
  // The lengths are given because a string built from a plain literal would end at its first byte
  // 0. Against OLD.DAT raised to 2 x 3, prompts 2 and 6 differ, and each holds a byte 0.
  Put("NEW.DAT", Records({"a1", std::string("x\0y", 3), "", "b1", "", std::string(1, '\0')}));
  // The script has to name P.DAT, the file it will upgrade, and not OLD.DAT, which is only
  // compared.
  RunResult diff = Prompts({"diff", "--label", "v2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"});
  ASSERT_EQ(diff.status, 0) << diff.err;
  // Makes sure the escape is really in the script; without it a clean check would prove nothing
  // about byte 0.
  ASSERT_NE(diff.out.find("^@"), std::string::npos) << diff.out;
  Put("P.DAT", kOld);
  // Written as it came from diff, without Lines, so the check reads the very bytes diff produced,
  // line ends included.
  Put("UPG.DAT", diff.out);
  int status = -1;
  EXPECT_TRUE(Warnings(&status).empty());
  EXPECT_EQ(status, 0);
}

}  // namespace
