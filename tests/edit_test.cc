// prompts edit on a real terminal: the text the editor gets, each line it
// refuses with its line number, edit again, the change shown and asked
// for, the apply through talmere's run (backup, log), and prompts undo
// putting the file back; and every way that leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/edit_fixture.h"

namespace {

// Set 2's second prompt holds a byte 26: no script line carries it.
const Texts kSet1 = {"hello", "world", "", "three"};
const Texts kSet2 = {"s2a", "x\x1ay", "", "s2d"};

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(EditTest, RefusesEachBadLineWithItsNumberThenAppliesWhatIsMendedAndUndoPutsItBack) {
  const std::string old = TwoSets(kSet1, kSet2);
  Put("P.DAT", old);
  Put("E.LOG", Lines({"earlier"}));
  // The first pass rewrites lines, spoils some and adds bad ones; the
  // second mends them. The listing's lines: 1 to 10 the head, 11 to 18
  // prompts 1 to 8 (16 the ! line of prompt 6).
  const std::string editor =
      "n=$(cat pass 2>/dev/null || echo 0); n=$((n+1)); echo $n > pass\n"
      "if [ $n = 1 ]; then\n"
      "  echo \"$1\" > where; stat -c '%a' \"$1\" \"$(dirname \"$1\")\" > modes; cp \"$1\" listed\n"
      "  sed -i 's/^0001   hello$/0001   Hello^Mthere/; s/^0002   world$/0002/; s/^0007   $/0007   seven~/' \"$1\"\n"
      "  sed -i 's/^0003   $/0003   a\\x1ab/; s/^0004   three$/0004   '$(printf '%170s' | tr ' ' x)'/' \"$1\"\n"
      "  sed -i 's/^\\(!.*\\)$/\\1 edited/' \"$1\"\n"
      "  printf '# bad lines follow\\ngarbage\\n0004xx text\\n0099   far\\n0008   again\\n0006   fixed\\n' >> \"$1\"\n"
      "else\n"
      "  sed -i '/^# bad lines follow$/,$d; s/ edited$//; s/^0003   a.b$/0003/; s/^0004   x*$/0004   three again/' "
      "\"$1\"\n"
      "fi\n";
  TerminalRun t = Edit({"--log", "E.LOG", "P.DAT"}, editor, "e\ny\n");
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(Get("pass"), "2\n");
  // The text is private, in a private folder under TMPDIR.
  EXPECT_EQ(Get("modes"), "600\n700\n");
  EXPECT_EQ(Get("where").rfind(Tmp() + "/prompts-edit.", 0), 0u) << Get("where");
  std::vector<std::string> listed = Split(Get("listed"), "\n");
  ASSERT_EQ(listed.size(), 18u) << Get("listed");
  EXPECT_EQ(listed[0], "# prompts edit P.DAT: 2 x 4 prompts");
  EXPECT_EQ(listed[10], "0001   hello");
  EXPECT_EQ(listed[12], "0003   ");
  EXPECT_EQ(listed[15].rfind("!6 ", 0), 0u) << listed[15];
  // Each bad line, with its number, in the order of the lines.
  const std::vector<std::string> refused = {
      "prompts: line 13: no prompt line can carry prompt 3's text: ",
      "prompts: line 14: prompt 4's text is 170 bytes long: a prompt holds at most 160\n",
      "prompts: line 16: a ! line stands for a prompt that cannot be changed here: leave it as it was, or remove it\n",
      "prompts: line 20: \"garbage\" is no prompt line: its first 4 characters are no prompt number\n",
      "prompts: line 21: \"0004xx text\" is no prompt line: columns 5 to 7 must be blanks: the text starts in "
      "column 8\n",
      "prompts: line 22: prompt 99 is not in P.DAT's layout (1 to 8)\n",
      "prompts: line 23: prompt 8 is given twice, first on line 18\n",
      "prompts: line 24: prompt 6 is one that no script line can carry (its ! line): it cannot be changed here\n",
      "(e)dit again, e(x)it without changing P.DAT ",
  };
  size_t at = 0;
  for (const std::string& line : refused) {
    size_t found = t.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << t.out;
    at = found + line.size();
  }
  // The change as compare shows it, then the question, once.
  const std::string shown =
      "Set 1, number 1 (prompt 1 of NEW): changed\n  old: hello\n  new: Hello^Mthere\n"
      "Set 1, number 2 (prompt 2 of NEW): blanked\n  old: world\n  new is blank\n"
      "Set 1, number 4 (prompt 4 of NEW): changed\n  old: three\n  new: three again\n"
      "Set 2, number 3 (prompt 7 of NEW): changed\n  old is blank\n  new: seven~\n"
      "Change 4 prompts of P.DAT? [y/N] ";
  EXPECT_TRUE(Holds(t.out.substr(at), shown)) << t.out;
  EXPECT_TRUE(Holds(t.out, "Prompt file has been converted")) << t.out;
  // Applied as one block of talmere's run: the backup, the texts, the log.
  EXPECT_TRUE(SameBytes(Get("P.OLD"), old));
  EXPECT_EQ(PromptTexts(Get("P.DAT")), (Texts{"Hello\rthere", "", "", "three again", "s2a", "x\x1ay", "seven ", "s2d"}));
  // With the answer Y, the run logs the prompt that raised the question
  // under its heading, and counts the lines.
  std::vector<std::string> log = Split(Get("E.LOG"), "\r\n");
  const std::vector<std::string> logged = {"earlier", "A backup was created with the name of P.OLD",
                                           "Prompts that were changed during the upgrade: ",
                                           "Prompt 1    > Hello\rthere", "Converted P.DAT to edit prompt file",
                                           "Changed 4 prompts"};
  EXPECT_EQ(log, logged) << Get("E.LOG");
  EXPECT_FALSE(Has("P.DAT.lock"));
  EXPECT_TRUE(LeftInTmp().empty());
  // The way back is the one every upgrade has.
  RunResult undo = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_TRUE(SameBytes(Get("P.DAT"), old));
}

// Every way out before the apply leaves FILE, its folder and TMPDIR as
// they were.
TEST_F(EditTest, WhatEndsBeforeTheApplyChangesNothing) {
  const std::string change = "sed -i 's/^0001   hello$/0001   bye/' \"$1\"\n";
  struct Case {
    const char* what;
    std::string editor, typed;
    std::vector<std::string> options, env;
    int status;
    std::string said;
  } cases[] = {
      {"the answer no", change, "n\n", {}, {}, 1, "Change 1 prompt of P.DAT? [y/N] prompts: P.DAT is left as it was\n"},
      {"an empty answer", change, "\n", {}, {}, 1, "prompts: P.DAT is left as it was\n"},
      {"--answer n", change, "", {"--answer", "n"}, {}, 1, "Change 1 prompt of P.DAT? [y/N] n (--answer)\n"},
      {"exit at the refusal", "echo junk >> \"$1\"\n", "x\n", {}, {}, 1,
       "(e)dit again, e(x)it without changing P.DAT prompts: P.DAT is left as it was\n"},
      {"--answer y is no answer to edit again", "echo junk >> \"$1\"\n", "x\n", {"--answer", "y"}, {}, 1,
       "(e)dit again, e(x)it without changing P.DAT prompts: P.DAT is left as it was\n"},
      {"nothing changed", "true\n", "", {}, {}, 0, "prompts: no prompt was changed: P.DAT is left as it was\n"},
      {"lines removed", "sed -i '/^000/d' \"$1\"\n", "", {}, {}, 0, "prompts: no prompt was changed"},
      {"the editor fails", change + "exit 3\n", "", {}, {}, 1,
       "prompts: the editor sh ./ed.sh (VISUAL) ended with status 3: P.DAT is left as it was\n"},
      {"no such editor", "", "", {}, {"VISUAL=./no-such-editor"}, 2,
       "prompts: the editor ./no-such-editor (VISUAL) could not be run\n"},
      {"EDITOR when VISUAL is empty", "", "", {}, {"VISUAL=", "EDITOR=./no-such-editor"}, 2,
       "prompts: the editor ./no-such-editor (EDITOR) could not be run\n"},
  };
  const std::string old = TwoSets(kSet1, kSet2);
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", old);
    std::vector<std::string> args = c.options;
    args.push_back("P.DAT");
    TerminalRun t = Edit(args, c.editor, c.typed, c.env);
    EXPECT_EQ(t.status, c.status) << c.what << "\n" << t.out;
    EXPECT_TRUE(Holds(t.out, c.said)) << c.what << "\n" << t.out;
    EXPECT_TRUE(SameBytes(Get("P.DAT"), old)) << c.what;
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"P.DAT", "ed.sh"})) << c.what;
    EXPECT_TRUE(LeftInTmp().empty()) << c.what;
  }
}

TEST_F(EditTest, AnswerYesAppliesAndTheNumbersOrTheSetChooseTheLines) {
  struct Case {
    std::vector<std::string> options, numbers;
    std::vector<std::string> lines;  ///< the prompt lines the editor is given
  } cases[] = {
      {{}, {}, {"0001   hello", "0002   world", "0003   ", "0004   three", "0005   s2a", "!", "0007   ", "0008   s2d"}},
      {{"--set", "2"}, {}, {"0005   s2a", "!", "0007   ", "0008   s2d"}},
      {{"--set", "1"}, {}, {"0001   hello", "0002   world", "0003   ", "0004   three"}},
      {{}, {"8", "2"}, {"0008   s2d", "0002   world"}},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", TwoSets(kSet1, kSet2));
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), {"--answer", "y", "--label", "r7"});
    args.push_back("P.DAT");
    args.insert(args.end(), c.numbers.begin(), c.numbers.end());
    // A line for a prompt that was not listed changes it too.
    TerminalRun t = Edit(args, "grep -v '^#' \"$1\" > given; sed -i '/^0003/d' \"$1\"; echo '0003   filled' >> \"$1\"\n");
    EXPECT_EQ(t.status, 0) << t.out;
    std::vector<std::string> given = Split(Get("given"), "\n");
    for (std::string& line : given) {
      if (line[0] == '!') line = "!";
    }
    EXPECT_EQ(given, c.lines);
    EXPECT_TRUE(Holds(t.out, "Change 1 prompt of P.DAT? [y/N] y (--answer)\n")) << t.out;
    EXPECT_TRUE(Holds(t.out, "Converting prompt file to r7 prompt file....")) << t.out;
    EXPECT_EQ(PromptTexts(Get("P.DAT"))[2], "filled");
    EXPECT_TRUE(Has("P.OLD"));
  }
}

TEST_F(EditTest, FileChangedWhileEditingIsRefusedAndTheTextKept) {
  const std::string old = TwoSets(kSet1, kSet2);
  Put("P.DAT", old);
  // Another hand changes a byte of P.DAT, keeping its size and time.
  const std::string editor =
      "sed -i 's/^0001   hello$/0001   mine/' \"$1\"; cp \"$1\" edited\n"
      "cp -p P.DAT ref; printf Z | dd of=P.DAT bs=1 seek=2 conv=notrunc 2>/dev/null; touch -r ref P.DAT; rm ref\n";
  TerminalRun t = Edit({"--answer", "y", "P.DAT"}, editor);
  EXPECT_EQ(t.status, 1) << t.out;
  EXPECT_TRUE(Holds(t.out, "prompts: P.DAT changed while you edited it: nothing was applied\n")) << t.out;
  std::string kept_line = "prompts: the edited text is kept in ";
  size_t at = t.out.find(kept_line);
  ASSERT_NE(at, std::string::npos) << t.out;
  std::string kept = t.out.substr(at + kept_line.size());
  kept = kept.substr(0, kept.find('\n'));
  EXPECT_EQ(kept.rfind(Tmp() + "/prompts-edit.", 0), 0u) << kept;
  EXPECT_EQ(ReadFileBytes(kept), Get("edited"));
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.DAT.lock"));
  std::string changed = old;
  changed[2] = 'Z';
  EXPECT_TRUE(SameBytes(Get("P.DAT"), changed));
}

// A lock that a killed run left while the editor was open refuses the
// apply as it refuses talmere, and the text is kept.
TEST_F(EditTest, ALockLeftMeanwhileRefusesTheApply) {
  const std::string old = TwoSets(kSet1, kSet2);
  Put("P.DAT", old);
  const std::string editor =
      "sed -i 's/^0001   hello$/0001   mine/' \"$1\"\n"
      "cp P.DAT P.OLD; printf 'run talmere 99999\\r\\nstate upgrading\\r\\nbackup P.OLD\\r\\nlog \\r\\n' > P.DAT.lock\n";
  TerminalRun t = Edit({"--answer", "y", "P.DAT"}, editor);
  EXPECT_EQ(t.status, 1) << t.out;
  EXPECT_TRUE(Holds(t.out, "prompts undo P.DAT")) << t.out;
  EXPECT_TRUE(Holds(t.out, "prompts: the edited text is kept in " + Tmp() + "/prompts-edit.")) << t.out;
  EXPECT_TRUE(SameBytes(Get("P.DAT"), old));
  EXPECT_EQ(LeftInTmp().size(), 1u);
}

// What talmere refuses of a prompt file, and what the rebuild would leave
// out, is refused before the editor opens.
TEST_F(EditTest, RefusesAFileTheRunCouldNotRebuildWhole) {
  // 77 characters: its backup name, with .OLD, would have 81.
  const std::string kLongName(77, 'n');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"an odd record", Records({"a", "b", "c"}), {"P.DAT"}, "prompts: P.DAT's record 3 lies in neither set"},
      {"a tail", Records({"a", "b"}) + "xyz", {"P.DAT"},
       "prompts: P.DAT ends in 3 bytes after its last whole record: the rebuild would leave them out"},
      {"no prompts", "", {"P.DAT"}, "prompts: P.DAT has no prompts that could be found"},
      {"a number beyond", Records({"a", "b"}), {"P.DAT", "3"}, "prompts: P.DAT has no prompt 3: its prompts are 1 to 2"},
      {"a link", "", {"L.DAT"}, "prompts: the prompt file L.DAT"},
      {"numbers and --set", Records({"a", "b"}), {"--set", "1", "P.DAT", "1"},
       "prompts: edit takes --set or prompt numbers, not both"},
      {"no number", Records({"a", "b"}), {"P.DAT", "x1"}, "prompts: edit takes prompt numbers after the file"},
      {"a log that is FILE", Records({"a", "b"}), {"--log", "P.DAT", "P.DAT"}, "prompts: the log file would be"},
      {"no backup name", Records({"a", "b"}), {kLongName},
       "prompts: " + kLongName + " has no backup names: its backup name would be longer than 79 characters"},
      {"no backup name free", Records({"a", "b"}), {"B.DAT"},
       "prompts: all 20 backup names of B.DAT are taken: prompts backups --keep N B.DAT removes all but the N newest"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.bytes);
    ASSERT_EQ(::symlink("P.DAT", (dir_ / "L.DAT").c_str()), 0);
    if (c.args.back() == "B.DAT") {
      Put("B.DAT", c.bytes);
      for (char last = 'D'; last <= 'W'; ++last) Put(std::string("B.OL") + last, "");
    }
    if (c.args.back() == kLongName) Put(kLongName, c.bytes);
    TerminalRun t = Edit(c.args, "echo opened > opened\n");
    EXPECT_EQ(t.status, 2) << c.what << "\n" << t.out;
    EXPECT_TRUE(Holds(t.out, c.said)) << c.what << "\n" << t.out;
    EXPECT_FALSE(Has("opened")) << c.what;
    EXPECT_EQ(Get("P.DAT"), c.bytes) << c.what;
    EXPECT_TRUE(LeftInTmp().empty()) << c.what;
  }
  // Standard input that is no terminal: no editor, no question.
  Clear();
  Put("P.DAT", Records({"a", "b"}));
  RunResult r = Prompts({"edit", "P.DAT"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "prompts: edit needs a terminal on standard input, for the editor and its questions\n");
}

}  // namespace
