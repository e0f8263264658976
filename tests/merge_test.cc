// prompts merge, run as built: the scripts it writes, run through the
// built talmere with the answer Y, give the three-way result; its
// conflicts and its refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/script_format.h"
#include "tests/merge_fixture.h"
#include "tests/program_fixture.h"

namespace {

// What merging BASE, NEW and MINE must give, prompt by prompt in NEW's
// layout, BASE and MINE taken as talmere rebuilds them: NEW's text where
// MINE kept BASE's; MINE's where NEW kept BASE's or equals MINE's; where
// all three differ, a conflict, settled by --prefer.
struct ThreeWay {
  Texts result;
  std::vector<size_t> conflicts;  ///< prompts (from 1) where all three differ
  std::vector<size_t> lines;      ///< prompts whose result differs from the rebuilt MINE
  size_t release = 0, kept = 0;
};

ThreeWay Expect(const Texts& base, const Texts& now, const Texts& mine, bool prefer_new) {
  size_t n = now.size() / 2;
  Texts was = RebuiltTexts(base, n);
  Texts rebuilt = RebuiltTexts(mine, n);
  ThreeWay w;
  for (size_t i = 0; i < 2 * n; ++i) {
    std::string result;
    if (rebuilt[i] == was[i]) {
      result = now[i];
      if (now[i] != was[i]) ++w.release;
    } else if (now[i] == was[i] || now[i] == rebuilt[i]) {
      result = rebuilt[i];
      ++w.kept;
    } else {
      w.conflicts.push_back(i + 1);
      result = prefer_new ? now[i] : rebuilt[i];
    }
    if (result != rebuilt[i]) w.lines.push_back(i + 1);
    w.result.push_back(result);
  }
  return w;
}

std::string Summary(const ThreeWay& w) {
  size_t c = w.conflicts.size();
  return "prompts: " + std::to_string(w.release) + " from the release, " + std::to_string(w.kept) + " kept as customised, " +
         std::to_string(c) + (c == 1 ? " conflict" : " conflicts");
}

// The prompt numbers of "prompts: Conflict at prompt N (" lines, in order.
std::vector<size_t> ConflictNumbers(const std::vector<std::string>& lines) {
  std::vector<size_t> numbers;
  for (const std::string& line : lines) {
    if (line.rfind("prompts: Conflict at prompt ", 0) == 0) numbers.push_back(std::stoul(line.substr(28)));
  }
  return numbers;
}

// A random text: mostly the awkward bytes, one in five of any value (26
// only when dirty).
std::string RandomText(std::mt19937& rng, bool dirty) {
  if (std::uniform_int_distribution<int>(0, 4)(rng) > 0) return AwkwardText(rng, 160, dirty);
  size_t len = std::uniform_int_distribution<size_t>(1, 40)(rng);
  std::string text;
  while (text.size() < len) {
    char c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    if (c != '\x1a' || dirty) text += c;
  }
  return text;
}

// A prompt file of these texts, the bytes after each text random: they
// carry no meaning and are no difference.
std::string WithNoise(const Texts& texts, std::mt19937& rng) {
  std::string file;
  for (const std::string& t : texts) file += Record(t, static_cast<char>(rng()));
  return file;
}

class MergeTest : public ProgramTest {};

// The worked example of the manual page: release 1 is the bundled example,
// release 2 grows it to 6 prompts per set and rewords three prompts; the
// operator renamed the board in prompt 1 (which release 2 rewords too: a
// conflict), reworded prompts 4 and 7 of release 1 and blanked none.
TEST_F(MergeTest, TheWorkedExample) {
  ASSERT_EQ(std::system(("mkdir '" + dir_ / "r1" + "' '" + dir_ / "r2" + "'").c_str()), 0);
  Put("r1/PROMPTS.DAT", ReadFileBytes(std::string(EXAMPLES_DIR) + "/PROMPTS.DAT"));
  Put("r2/PROMPTS.DAT",
      TwoSets({"Welcome to the new board", "Main menu\r\n", "Your name, please: ", "Goodbye", "Read new messages",
               "Name:  "},
              {"Bienvenue", "Menu principal\r\n", "Votre nom : ", "Au revoir", "Lire les messages", "Nom :  "}));
  std::string mine = TwoSets({"Welcome to Bob's board", "", "Enter your name: ", "Bye, come back soon"},
                             {"Bienvenue", "", "Votre nom, SVP : ", "Au revoir"});
  Put("PROMPTS.DAT", mine);
  Put("CONFLICTS.TXT", "from an earlier merge\r\n");
  RunResult r = Prompts({"merge", "--label", "2.0", "--conflicts", "CONFLICTS.TXT", "r1/PROMPTS.DAT",
                         "r2/PROMPTS.DAT", "PROMPTS.DAT"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, Lines({"PROMPTS.DAT", "2.0", "6", "UPGRADE.LOG",
                          "Written by prompts merge for the answer Y: with N, talmere would keep old texts that the "
                          "release changes",
                          "7 prompt lines: 7 from the release, 0 conflicts given the release's text",
                          "Kept as customised: 2 prompts and 1 conflict", "SOP", "0002   Main menu^M^J",
                          "0003   Your name, please:~", "0005   Read new messages", "0006   Name:~~",
                          "0008   Menu principal^M^J", "0011   Lire les messages", "0012   Nom :~~", "EOP"}));
  EXPECT_EQ(r.err,
            "prompts: 7 from the release, 2 kept as customised, 1 conflict\n"
            "prompts: Conflict at prompt 1 (set 1, number 1 in the set): base \"Welcome to the board\", new \"Welcome to "
            "the new board\", mine \"Welcome to Bob's board\"\n"
            "prompts: To apply the merge: talmere --answer y SCRIPT, then, with the conflicts settled, talmere --answer y "
            "CONFLICTS.TXT\n");
  EXPECT_EQ(Get("CONFLICTS.TXT"),
            Lines({"PROMPTS.DAT", "2.0", "6", "UPGRADE.LOG",
                   "Written by prompts merge: 1 conflict, a prompt where BASE, NEW and MINE all differ",
                   "Run it after the merged script, with the answer Y (talmere --answer y), once the choices below "
                   "are made",
                   "Each prompt line after SOP gives its prompt MINE's text, as the merged script leaves it",
                   "To choose NEW's text, or any other, write it in the line from column 8, in escape notation as the "
                   "texts below are written",
                   "A line left as it is, or deleted, keeps MINE's text", "Prompt 1 (set 1, number 1 in the set):",
                   "  base \"Welcome to the board\"", "  mine \"Welcome to Bob's board\"",
                   "  new  \"Welcome to the new board\"", "SOP", "0001   Welcome to Bob's board", "EOP"}));
  Put("UPGRADE.DAT", r.out);

  RunResult check = Prompts({"check", "--answer", "y", "UPGRADE"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out,
            "Block on line 1: PROMPTS.DAT, 2 x 4 -> 2 x 6 prompts, backup PROMPTS.OLD, log UPGRADE.LOG\n"
            "  7 prompt lines: 6 fill blank prompts, 1 replaces text, 0 keep the text they meet, 0 skipped\n"
            "  the overwrite question comes on line 10, answered y (asked once, for the whole run)\n"
            "  with the answer n, prompt 3 would keep its text\n"
            "The run would complete.\n");
  RunResult t = Talmere({"--answer", "y", "UPGRADE"});
  EXPECT_EQ(t.status, 0) << t.out;
  RunResult list = Prompts({"list", "PROMPTS.DAT"});
  EXPECT_EQ(list.out,
            "# PROMPTS.DAT: 12 records, 6 prompts per set, 12 hold text\n"
            "0001   Welcome to Bob's board\n0002   Main menu^M^J\n0003   Your name, please:~\n"
            "0004   Bye, come back soon\n0005   Read new messages\n0006   Name:~~\n0007   Bienvenue\n"
            "0008   Menu principal^M^J\n0009   Votre nom, SVP :~\n0010   Au revoir\n0011   Lire les messages\n"
            "0012   Nom :~~\n");

  // The conflict settled for the release's text, as the manual page shows.
  std::string settled = Get("CONFLICTS.TXT");
  settled.replace(settled.find("0001   Welcome to Bob's board"), 29, "0001   Welcome to the new board");
  Put("CONFLICTS.TXT", settled);
  t = Talmere({"--answer", "y", "CONFLICTS.TXT"});
  EXPECT_EQ(t.status, 0) << t.out;
  Texts before = PromptTexts(ReadFileBytes(dir_ / "PROMPTS.OLE"));
  ASSERT_EQ(before.size(), 12u);
  before[0] = "Welcome to the new board";
  EXPECT_EQ(PromptTexts(Get("PROMPTS.DAT")), before);

  // With --prefer new the conflict takes the release's text.
  Put("PROMPTS.DAT", mine);
  r = Prompts({"merge", "--prefer=new", "--label=2.0", "r1/PROMPTS.DAT", "r2/PROMPTS.DAT", "PROMPTS.DAT"});
  EXPECT_EQ(r.status, 4);
  std::vector<std::string> lines = Split(r.out, "\r\n");
  ASSERT_GT(lines.size(), 9u);
  EXPECT_EQ(lines[5], "8 prompt lines: 7 from the release, 1 conflict given the release's text");
  EXPECT_EQ(lines[6], "Kept as customised: 2 prompts and 0 conflicts");
  EXPECT_EQ(lines[8], "0001   Welcome to the new board");
  EXPECT_EQ(lines[9], "0002   Main menu^M^J");
}

// Many triples from a fixed seed: customised, updated, conflicting and
// blanked prompts, texts of every byte value, layouts that grow. For both
// --prefer values the script, run by talmere on MINE with the answer Y,
// gives exactly the three-way result, and the conflicts reported, on
// standard error and in the conflicts script, are exactly the prompts
// where all three differ, with their texts. The conflicts script, settled
// at random from what its comments show and run after the merged script,
// gives what was chosen. A script that would need a line no script can
// carry is refused. Where MINE is BASE untouched the script's prompt lines
// are diff's, numbered alike.
TEST_F(MergeTest, RandomRoundTrips) {
  std::mt19937 rng(20261222);
  int accepted = 0, refused = 0, like_diff = 0;
  size_t conflicts = 0, releases = 0, kept = 0, unscriptable_conflicts = 0;
  for (int triple = 0; triple < 120; ++triple) {
    bool dirty = triple % 5 == 4;  // byte 26 in some texts
    bool untouched = triple % 8 == 0;
    size_t o = std::uniform_int_distribution<size_t>(1, 10)(rng);
    size_t n = o + std::uniform_int_distribution<size_t>(0, 5)(rng);
    Texts base, mine;
    for (size_t i = 0; i < 2 * o; ++i) base.push_back(AwkwardText(rng, 160, dirty));
    for (size_t i = 0; i < 2 * o; ++i) {
      int what = std::uniform_int_distribution<int>(0, 99)(rng);
      mine.push_back(untouched || what < 50 ? base[i] : what < 60 ? std::string() : RandomText(rng, dirty));
    }
    Texts now = RebuiltTexts(base, n);
    Texts rebuilt_mine = RebuiltTexts(mine, n);
    for (size_t i = 0; i < 2 * n; ++i) {
      int what = std::uniform_int_distribution<int>(0, 99)(rng);
      if (what < 40) continue;
      now[i] = what < 50 ? std::string() : what < 60 ? rebuilt_mine[i] : RandomText(rng, dirty);
    }
    std::string base_file = WithNoise(base, rng), new_file = WithNoise(now, rng), mine_file = WithNoise(mine, rng);
    for (bool prefer_new : {false, true}) {
      std::string at = "triple " + std::to_string(triple) + (prefer_new ? " --prefer new" : " --prefer mine");
      ThreeWay w = Expect(base, now, mine, prefer_new);
      std::vector<size_t> bad;
      for (size_t number : w.lines) {
        if (!NotationCarries(now[number - 1])) bad.push_back(number);
      }
      Clear();
      Put("BASE.DAT", base_file);
      Put("NEW.DAT", new_file);
      Put("P.DAT", mine_file);
      RunResult r = Prompts({"merge", "--prefer", prefer_new ? "new" : "mine", "--label", "2.0", "--conflicts",
                             "C.TXT", "BASE.DAT", "NEW.DAT", "P.DAT"});
      if (!bad.empty()) {
        ++refused;
        EXPECT_TRUE(RefusedUnscriptable(r, bad)) << at;
        EXPECT_EQ(FileNames(dir_.path()), "BASE.DAT NEW.DAT P.DAT ") << at;
        continue;
      }
      ++accepted;
      ASSERT_EQ(r.status, w.conflicts.empty() ? 0 : 4) << at << ": " << r.err;

      // The conflicts script: the merged script's header, each conflict's
      // three texts before SOP, and a line with the merge's choice for each
      // conflict that a line can carry.
      std::string script = Get("C.TXT");
      std::vector<std::string> lines = Split(script, "\r\n");
      ASSERT_GT(lines.size(), 4u) << at;
      std::vector<std::string> merged = Split(r.out, "\r\n");
      ASSERT_GT(merged.size(), 4u) << at;
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                std::vector<std::string>(merged.begin(), merged.begin() + 4))
          << at;
      std::vector<ConflictComment> shown = ConflictComments(script);
      std::vector<std::string> expected_lines;
      size_t unlined = 0;
      ASSERT_EQ(shown.size(), w.conflicts.size()) << at;
      for (size_t k = 0; k < shown.size(); ++k) {
        size_t i = w.conflicts[k] - 1;
        const std::string& chosen = w.result[i];
        EXPECT_EQ(shown[k].number, i + 1) << at;
        EXPECT_TRUE(ShowsText(shown[k].base, RebuiltTexts(base, n)[i])) << at << " prompt " << i + 1;
        EXPECT_TRUE(ShowsText(shown[k].mine, rebuilt_mine[i])) << at << " prompt " << i + 1;
        EXPECT_TRUE(ShowsText(shown[k].now, now[i])) << at << " prompt " << i + 1;
        bool lined = NotationCarries(chosen);
        EXPECT_EQ(shown[k].head.find(", with no line after SOP for MINE's text: ") != std::string::npos, !lined) << at;
        if (lined) {
          expected_lines.push_back(PromptLine(static_cast<int>(i + 1), Quoted(prefer_new ? shown[k].now : shown[k].mine)));
        } else {
          ++unlined;
          ++unscriptable_conflicts;
        }
        EXPECT_EQ(!shown[k].hint.empty(), !lined && NotationCarries(now[i])) << at << " prompt " << i + 1;
      }
      EXPECT_EQ(ScriptPromptLines(script), expected_lines) << at;

      // Standard error: the summary, a line per conflict, the conflicts
      // the script has no line for, and the commands that apply the two.
      std::vector<std::string> err = Split(r.err, "\n");
      ASSERT_FALSE(err.empty()) << at;
      EXPECT_EQ(err[0], Summary(w)) << at;
      EXPECT_EQ(ConflictNumbers(err), w.conflicts) << at;
      EXPECT_EQ(err.size(), 2 + w.conflicts.size() + (unlined > 0)) << at << r.err;
      EXPECT_EQ(err.back(), "prompts: To apply the merge: talmere --answer y SCRIPT" +
                                std::string(expected_lines.empty() ? "" : ", then, with the conflicts settled, "
                                                                          "talmere --answer y C.TXT"))
          << at;
      conflicts += w.conflicts.size();
      releases += w.release;
      kept += w.kept;

      if (untouched && !prefer_new) {
        RunResult d = Prompts({"diff", "--label", "2.0", "--prompt-file", "P.DAT", "BASE.DAT", "NEW.DAT"});
        ASSERT_EQ(d.status, 0) << at << d.err;
        EXPECT_EQ(r.out.substr(r.out.find("SOP\r\n")), d.out.substr(d.out.find("SOP\r\n"))) << at;
        ++like_diff;
      }

      Put("U.DAT", r.out);
      RunResult t = Talmere({"U"}, "Y\r\n");
      EXPECT_EQ(t.status, 0) << at << t.out;
      EXPECT_EQ(t.out.find("Error"), std::string::npos) << at << t.out;
      EXPECT_EQ(PromptTexts(Get("P.DAT")), w.result) << at;
      if (shown.empty()) continue;

      // The conflicts settled at random, as an operator does: a line kept,
      // given the other side's text copied from the comments, or deleted;
      // a line added where the comments offer one for NEW's text. Run with
      // the answer Y after the merged script, it gives what was chosen.
      Texts settled_texts = w.result;
      std::string settled_lines;
      for (const ConflictComment& c : shown) {
        size_t i = c.number - 1;
        int choice = std::uniform_int_distribution<int>(0, 2)(rng);
        std::string other = prefer_new ? c.mine : c.now;
        if (!c.hint.empty() && choice == 1) {
          settled_lines += c.hint + "\r\n";
          settled_texts[i] = now[i];
        }
        if (!NotationCarries(w.result[i])) continue;
        if (choice == 0) settled_lines += PromptLine(static_cast<int>(c.number), Quoted(prefer_new ? c.now : c.mine)) + "\r\n";
        if (choice == 1 && InQuotes(other)) {
          settled_lines += PromptLine(static_cast<int>(c.number), Quoted(other)) + "\r\n";
          settled_texts[i] = prefer_new ? rebuilt_mine[i] : now[i];
        }
      }
      Put("C.TXT", script.substr(0, script.find("\r\nSOP\r\n") + 7) + settled_lines + "EOP\r\n");
      t = Talmere({"--answer", "y", "C.TXT"});
      EXPECT_EQ(t.status, 0) << at << t.out;
      EXPECT_EQ(t.out.find("Error"), std::string::npos) << at << t.out;
      EXPECT_EQ(PromptTexts(Get("P.DAT")), settled_texts) << at;
      if (HasFailure()) return;
    }
  }
  // Every path was taken often enough to mean something.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 30);
  EXPECT_GT(conflicts, 150u);
  EXPECT_GT(releases, 400u);
  EXPECT_GT(kept, 200u);
  EXPECT_GT(unscriptable_conflicts, 5u);
  EXPECT_GT(like_diff, 5);
}

// Layouts that do not fit, a text that no line can carry, an input that is
// no prompt file: a message each, no script, no conflicts file.
TEST_F(MergeTest, WhatNoMergeCanSay) {
  std::string uneven = " a file whose size is not an even number of whole records\n";
  std::string ab = TwoSets({"a"}, {"b"});
  std::string far_new(161 * 10002, '\0');  // 5001 prompts per set
  far_new.replace(0, 161, Record("a"));
  far_new.replace(161 * 5001, 161, Record("b"));
  far_new.replace(161 * 9999, 161, Record("far"));  // prompt 10000
  struct Case {
    std::string name, base, now, mine;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"MINE not from BASE", TwoSets({"a", "b"}, {"c", "d"}), TwoSets({"a", "b"}, {"c", "d"}), ab, {},
       "prompts: P.DAT: 1 prompt per set, not the 2 of BASE.DAT: it did not come from that release\n"},
      {"NEW shrinks", TwoSets({"a", "b"}, {"c", "d"}), ab, TwoSets({"a", "b"}, {"c", "d"}), {},
       "prompts: NEW.DAT: 1 prompt per set, fewer than the 2 of P.DAT: a script cannot shrink a set\n"},
      {"BASE odd", Records({"a", "b", "c"}), ab, ab, {},
       "prompts: BASE.DAT: 3 records, an odd number: a merge cannot start from" + uneven},
      {"BASE tail", ab + "xy", ab, ab, {},
       "prompts: BASE.DAT: 2 bytes after the last whole record: a merge cannot start from" + uneven},
      {"NEW tail", ab, ab + "x", ab, {}, "prompts: NEW.DAT: 1 byte after the last whole record: a script cannot make" + uneven},
      {"MINE odd", ab, ab, Records({"a", "b", "c"}), {},
       "prompts: P.DAT: 3 records, an odd number: a script cannot change" + uneven},
      {"MINE empty", "", ab, "", {}, "prompts: P.DAT: holds no prompts: talmere cannot upgrade it\n"},
      {"a release text no line carries", ab, TwoSets({"a\x1a"}, {"b"}), ab, {},
       "prompts: NEW.DAT: prompt 1 (set 1, number 1 in the set): the text holds byte 26, which no script line can carry\n"
       "prompts: No script written: 1 prompt of NEW.DAT cannot be written as script lines\n"},
      {"a conflict given NEW's text", ab, TwoSets({"x~"}, {"b"}), TwoSets({"mine"}, {"b"}), {"--prefer", "new"},
       "prompts: NEW.DAT: prompt 1 (set 1, number 1 in the set): the text ends in \"~\", which a script reads as a blank\n"
       "prompts: No script written: 1 prompt of NEW.DAT cannot be written as script lines\n"},
      {"a number out of reach", ab, far_new, ab, {},
       "prompts: NEW.DAT: prompt 10000 (set 2, number 4999 in the set): no 4-character number field reaches prompts 10000 "
       "to 64536\n"
       "prompts: No script written: 1 prompt of NEW.DAT cannot be written as script lines\n"},
      {"NEW no prompt file", ab, std::string(), ab, {},
       "prompts: NEW.DAT is no prompt file: 131072 records, more than two sets of 65535 prompts\n"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("BASE.DAT", c.base);
    Put("NEW.DAT", c.now);
    Put("P.DAT", c.mine);
    if (c.name == "NEW no prompt file") {
      ASSERT_EQ(::truncate((dir_ / "NEW.DAT").c_str(), 161 * 131072), 0);
    }
    std::vector<std::string> args = {"merge", "--label", "2.0", "--conflicts", "C.TXT"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const char* file : {"BASE.DAT", "NEW.DAT", "P.DAT"}) args.push_back(file);
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(FileNames(dir_.path()), "BASE.DAT NEW.DAT P.DAT ") << c.name;
  }
}

}  // namespace
