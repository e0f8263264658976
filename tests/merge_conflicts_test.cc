// prompts merge's conflicts script, run as built: settled by editing its
// prompt lines and run with talmere after the merged script, it gives the
// file the choices describe; what it says of a conflict no line can carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/merge_fixture.h"
#include "tests/program_fixture.h"

namespace {

class MergeConflictsTest : public ProgramTest {
 protected:
  // Release 1 (3 prompts per set), release 2 (4 per set), and the
  // operator's file: conflicts at prompts 1, 2, 6 and 7 of release 2's
  // layout, MINE's text of prompt 7 one that no script line can carry;
  // prompts 4 and 8 come from the release.
  void PutReleases() {
    Put("BASE.DAT", TwoSets({"one", "two", "three"}, {"uno", "dos", "tres"}));
    Put("NEW.DAT", TwoSets({"ONE", "TWO", "three", "four"}, {"uno", "DOS", "TRES", "cuatro"}));
    Put("P.DAT", TwoSets({"one!", "two!", "three"}, {"uno", "dos!", "tres\x1a"}));
  }

  // Merges, saves the merged script as U.DAT and applies it with the answer
  // Y; returns the merge's run.
  RunResult MergeAndApply(const std::string& prefer) {
    RunResult r = Prompts({"merge", "--prefer", prefer, "--label", "2.0", "--conflicts", "C.TXT", "BASE.DAT",
                           "NEW.DAT", "P.DAT"});
    EXPECT_EQ(r.status, 4) << r.err;
    Put("U.DAT", r.out);
    RunResult t = Talmere({"--answer", "y", "U"});
    EXPECT_EQ(t.status, 0) << t.out;
    return r;
  }

  // The conflicts script with the prompt line of `number` replaced by
  // `line` ("" deletes it), as an editor leaves it.
  static std::string Edited(std::string script, int number, const std::string& line) {
    std::string field = PromptLine(number, "");
    size_t at = script.find("\r\n" + field, script.find("\r\nSOP\r\n")) + 2;
    size_t end = script.find("\r\n", at) + 2;
    return script.replace(at, end - at, line.empty() ? "" : line + "\r\n");
  }
};

// The operator takes NEW's text for one conflict, copying it from the
// comments, leaves another, deletes the line of a third, and adds the line
// the comments offer for a conflict MINE's text of which no line carries:
// run after the merged script, the conflicts script gives exactly those
// choices; it passes the check, and a second run changes nothing.
TEST_F(MergeConflictsTest, SettledConflictsGiveWhatWasChosen) {
  PutReleases();
  RunResult r = MergeAndApply("mine");
  EXPECT_EQ(r.err,
            "prompts: 2 from the release, 0 kept as customised, 4 conflicts\n"
            "prompts: Conflict at prompt 1 (set 1, number 1 in the set): base \"one\", new \"ONE\", mine \"one!\"\n"
            "prompts: Conflict at prompt 2 (set 1, number 2 in the set): base \"two\", new \"TWO\", mine \"two!\"\n"
            "prompts: Conflict at prompt 6 (set 2, number 2 in the set): base \"dos\", new \"DOS\", mine \"dos!\"\n"
            "prompts: Conflict at prompt 7 (set 2, number 3 in the set): base \"tres\", new \"TRES\", mine \"tres\x1a\" (the "
            "text holds byte 26, which no script line can carry; hex 74 72 65 73 1a)\n"
            "prompts: 1 conflict has no line in C.TXT, as no script line can carry it: its comments say why\n"
            "prompts: To apply the merge: talmere --answer y SCRIPT, then, with the conflicts settled, talmere --answer y "
            "C.TXT\n");
  std::string script = Get("C.TXT");
  ASSERT_EQ(script.substr(0, script.find("\r\nPrompt 1 (") + 2),
            Lines({"P.DAT", "2.0", "4", "UPGRADE.LOG",
                   "Written by prompts merge: 4 conflicts, prompts where BASE, NEW and MINE all differ",
                   "Run it after the merged script, with the answer Y (talmere --answer y), once the choices below "
                   "are made",
                   "Each prompt line after SOP gives its prompt MINE's text, as the merged script leaves it",
                   "To choose NEW's text, or any other, write it in the line from column 8, in escape notation as the "
                   "texts below are written",
                   "A line left as it is, or deleted, keeps MINE's text"}));
  EXPECT_EQ(script.substr(script.find("\r\nPrompt 1 (") + 2),
            Lines({"Prompt 1 (set 1, number 1 in the set):", "  base \"one\"", "  mine \"one!\"", "  new  \"ONE\"",
                   "Prompt 2 (set 1, number 2 in the set):", "  base \"two\"", "  mine \"two!\"", "  new  \"TWO\"",
                   "Prompt 6 (set 2, number 2 in the set):", "  base \"dos\"", "  mine \"dos!\"", "  new  \"DOS\"",
                   "Prompt 7 (set 2, number 3 in the set), with no line after SOP for MINE's text: the text holds "
                   "byte 26, which no script line can carry",
                   "  base \"tres\"", "  mine (the text holds byte 26, which no script line can carry; hex 74 72 65 73 1a)",
                   "  new  \"TRES\"", "  to choose NEW's text, add this line before EOP: 0007   TRES", "SOP",
                   "0001   one!", "0002   two!", "0006   dos!", "EOP"}));

  // Left as it is, the script changes nothing: the merged script left
  // MINE's texts.
  RunResult t = Talmere({"--answer", "y", "C.TXT"});
  EXPECT_NE(t.out.find("Prompt file P.DAT already holds the 2.0 prompts, nothing changed"), std::string::npos)
      << t.out;
  EXPECT_EQ(Names(dir_.path(), "P."), (std::vector<std::string>{"P.DAT", "P.OLD"}));

  std::vector<ConflictComment> shown = ConflictComments(script);
  ASSERT_EQ(shown.size(), 4u);
  std::string settled = Edited(script, 1, PromptLine(1, Quoted(shown[0].now)));
  settled = Edited(settled, 6, "");
  settled.insert(settled.rfind("EOP\r\n"), shown[3].hint + "\r\n");
  Put("C.TXT", settled);
  EXPECT_EQ(Prompts({"check", "--answer", "y", "C.TXT"}).status, 0);
  t = Talmere({"--answer", "y", "C.TXT"});
  EXPECT_EQ(t.status, 0) << t.out;
  std::string upgraded = Get("P.DAT");
  EXPECT_EQ(PromptTexts(upgraded), (Texts{"ONE", "two!", "three", "four", "uno", "dos!", "TRES", "cuatro"}));
  t = Talmere({"--answer", "y", "C.TXT"});
  EXPECT_NE(t.out.find("nothing changed"), std::string::npos) << t.out;
  EXPECT_EQ(Get("P.DAT"), upgraded);
}

// With --prefer new the lines hold NEW's texts, which the merged script
// gave: the operator takes MINE's text back for one conflict.
TEST_F(MergeConflictsTest, PreferNewSettledForMine) {
  PutReleases();
  MergeAndApply("new");
  std::string script = Get("C.TXT");
  EXPECT_NE(script.find(Lines({"Each prompt line after SOP gives its prompt NEW's text, as the merged script does",
                               "To choose MINE's text, or any other, write it in the line from column 8, in escape "
                               "notation as the texts below are written",
                               "A line left as it is, or deleted, keeps NEW's text"})),
            std::string::npos)
      << script;
  EXPECT_EQ(ScriptPromptLines(script),
            (std::vector<std::string>{"0001   ONE", "0002   TWO", "0006   DOS", "0007   TRES"}));
  EXPECT_EQ(script.find("with no line"), std::string::npos);
  std::vector<ConflictComment> shown = ConflictComments(script);
  ASSERT_EQ(shown.size(), 4u);
  Put("C.TXT", Edited(script, 2, PromptLine(2, Quoted(shown[1].mine))));
  RunResult t = Talmere({"--answer", "y", "C.TXT"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_EQ(PromptTexts(Get("P.DAT")), (Texts{"ONE", "two!", "three", "four", "uno", "DOS", "TRES", "cuatro"}));
}

// A conflict whose new text no line can carry is no refusal where the
// conflict keeps MINE's text: standard error shows it in escape notation
// and hex, and the conflicts script shows it in hex and gives MINE's text
// a line. A conflict MINE's text of which no line carries, or whose
// prompt no line reaches, has no line: the script says why, and so does
// the summary.
TEST_F(MergeConflictsTest, ConflictsNoLineCanCarry) {
  std::string base(161 * 10002, '\0');  // 5001 prompts per set
  std::string now = base, mine = base;
  struct Prompt {
    size_t number;
    std::string base, now, mine;
  } prompts[] = {
      {1, "old", "new\x1a", "mine"},
      {2, "old", "[[1m", std::string("\x01\x1a", 2)},
      {3, "old", "ok~", "mine"},
      {10000, "old", "far", "mine"},
  };
  for (const Prompt& t : prompts) {
    base.replace(161 * (t.number - 1), 161, Record(t.base));
    now.replace(161 * (t.number - 1), 161, Record(t.now));
    mine.replace(161 * (t.number - 1), 161, Record(t.mine));
  }
  Put("BASE.DAT", base);
  Put("NEW.DAT", now);
  Put("P.DAT", mine);
  RunResult r = Prompts({"merge", "--label", "2.0", "--conflicts", "C.TXT", "BASE.DAT", "NEW.DAT", "P.DAT"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "prompts: 0 from the release, 0 kept as customised, 4 conflicts\n"
            "prompts: Conflict at prompt 1 (set 1, number 1 in the set): base \"old\", new \"new\x1a\" (the text holds byte "
            "26, which no script line can carry; hex 6e 65 77 1a), mine \"mine\"\n"
            "prompts: Conflict at prompt 2 (set 1, number 2 in the set): base \"old\", new \"[[1m\" (the text holds \"[[\", "
            "which a script always reads as an escape; hex 5b 5b 31 6d), mine \"^A\x1a\" (the text holds byte 26, "
            "which no script line can carry; hex 01 1a)\n"
            "prompts: Conflict at prompt 3 (set 1, number 3 in the set): base \"old\", new \"ok~\" (the text ends in \"~\", "
            "which a script reads as a blank; hex 6f 6b 7e), mine \"mine\"\n"
            "prompts: Conflict at prompt 10000 (set 2, number 4999 in the set): base \"old\", new \"far\", mine \"mine\"\n"
            "prompts: 2 conflicts have no line in C.TXT, as no script line can carry them: its comments say why\n"
            "prompts: To apply the merge: talmere --answer y SCRIPT, then, with the conflicts settled, talmere --answer y "
            "C.TXT\n");
  std::string script = Get("C.TXT");
  EXPECT_EQ(script.substr(script.find("\r\nPrompt 1 (") + 2),
            Lines({"Prompt 1 (set 1, number 1 in the set):", "  base \"old\"", "  mine \"mine\"",
                   "  new  (the text holds byte 26, which no script line can carry; hex 6e 65 77 1a)",
                   "Prompt 2 (set 1, number 2 in the set), with no line after SOP for MINE's text: the text holds "
                   "byte 26, which no script line can carry",
                   "  base \"old\"", "  mine (the text holds byte 26, which no script line can carry; hex 01 1a)",
                   "  new  (the text holds \"[[\", which a script always reads as an escape; hex 5b 5b 31 6d)",
                   "Prompt 3 (set 1, number 3 in the set):", "  base \"old\"", "  mine \"mine\"",
                   "  new  (the text ends in \"~\", which a script reads as a blank; hex 6f 6b 7e)",
                   "Prompt 10000 (set 2, number 4999 in the set), with no line after SOP: no 4-character number "
                   "field reaches prompts 10000 to 64536",
                   "  base \"old\"", "  mine \"mine\"", "  new  \"far\"", "SOP", "0001   mine", "0003   mine",
                   "EOP"}));
  EXPECT_EQ(Split(r.out, "\r\n")[7], "SOP");
  EXPECT_EQ(Split(r.out, "\r\n")[8], "EOP");
}

}  // namespace
