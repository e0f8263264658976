// prompts diff, run as built, and the scripts it writes run through the
// built talmere.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Builds pairs of old and new prompt files, has prompts diff compare them, and checks the exit
// status, the script on standard output and the messages on standard error. A prompt file here is
// two sets of equal size in records of 161 bytes, numbered from 1 straight through both sets, so
// with n prompts per set, prompt k of set 2 has number n + k. Accepted scripts go on to talmere in
// three of the tests, which compare the upgraded texts with those of the new file. Refusals must
// give status 1, an exact list of reasons and no script at all.
class DiffTest : public ProgramTest {
 protected:
  // Runs the script on a copy of OLD named P.DAT with the answer given;
  // the texts of the result.
  std::vector<std::string> Upgrade(const std::string& old_file, const std::string& script,
                                   const std::string& answer) {
    // Each call lays the old file down afresh, so a run with N does not start from what the run
    // with Y made.
    Clear();
    Put("P.DAT", old_file);
    Put("U.DAT", script);
    // The script is named without its extension: U stands for U.DAT, as UPGRADE does for
    // UPGRADE.DAT in the example test.
    RunResult r = Talmere({"U"}, answer + "\n");
    // These checks are EXPECT because googletest's ASSERT macros return without a value, which
    // does not compile in a function that returns one.
    EXPECT_EQ(r.status, 0) << r.out;
    // An exit status of 0 is not taken as enough: the output must also be free of the word Error.
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    // Texts are compared, not raw bytes, since the filler after a text in its record may differ
    // without meaning anything.
    return PromptTexts(Get("P.DAT"));
  }
};

TEST_F(DiffTest, TheBundledExampleUpgrade) {
  std::string old_file = ReadFileBytes(std::string(EXAMPLES_DIR) + "/PROMPTS.DAT");
  // The texts cover the notation as well: the line ends must come out as ^M^J and the two trailing
  // blanks of "Name:  " as ~~.
  std::string new_file = TwoSets(
      {"Welcome to the new board", "Main menu\r\n", "Enter your name: ", "Goodbye", "Read new messages",
       "Name:  "},
      {"Bienvenue", "Menu principal\r\n", "Votre nom : ", "Au revoir", "Lire les messages", "Nom :  "});
  Put("OLD.DAT", old_file);
  Put("NEW.DAT", new_file);
  // --prompt-file gives the name written into the script, not a file to compare. That is why the
  // old bytes are stored as PROMPTS.DAT, and not OLD.DAT, when talmere runs.
  RunResult r = Prompts({"diff", "--prompt-file", "PROMPTS.DAT", "--label", "2.0", "OLD.DAT", "NEW.DAT"});
  EXPECT_EQ(r.status, 0);
  // Numbers follow the new layout of 6 prompts per set: "Menu principal" is the second prompt of
  // set 2, so its line is 6 + 2 = 0008. Unchanged prompts such as 3 and 4 get no line.
  EXPECT_EQ(r.out, Lines({"PROMPTS.DAT", "2.0", "6", "UPGRADE.LOG",
                          "Written by prompts diff: 7 prompt lines: 6 fill blank prompts, 1 replaces text",
                          "SOP", "0001   Welcome to the new board", "0002   Main menu^M^J",
                          "0005   Read new messages", "0006   Name:~~", "0008   Menu principal^M^J",
                          "0011   Lire les messages", "0012   Nom :~~", "EOP"}));
  EXPECT_EQ(r.err,
            "prompts: Script header: prompt file \"PROMPTS.DAT\", label \"2.0\", 6 prompts per set, log \"UPGRADE.LOG\"\n"
            "prompts: 7 prompt lines: 6 fill blank prompts, 1 replaces text; talmere asks once before it overwrites text\n");

  // talmere on it, as the script names the file.
  std::string script = r.out;
  // The same script runs once with each answer. Only prompt 1 replaces text, so N may alter the
  // outcome there alone; the six blank prompts are filled either way, and the log must end the
  // same way.
  for (std::string answer : {"Y", "N"}) {
    Clear();
    Put("PROMPTS.DAT", old_file);
    Put("UPGRADE.DAT", script);
    RunResult t = Talmere({"UPGRADE"}, answer + "\n");
    EXPECT_EQ(t.status, 0) << t.out;
    std::vector<std::string> want = PromptTexts(new_file);
    if (answer == "N") want[0] = "Welcome to the board";
    EXPECT_EQ(PromptTexts(Get("PROMPTS.DAT")), want) << answer;
    EXPECT_TRUE(EndsWith(Get("UPGRADE.LOG"), Lines({"Converted PROMPTS.DAT to 2.0 prompt file",
                                                    "Changed 7 prompts"})));
  }
}

// Many OLD/NEW pairs from a fixed seed, texts drawn from the awkward bytes:
// the script of each pair, run with Y, gives NEW's texts, and with N,
// NEW's where the rebuilt OLD was blank and OLD's elsewhere; a pair with a
// difference the notation cannot carry is refused with no script.
TEST_F(DiffTest, RandomRoundTrips) {
  // The generator's sequence is fixed by the C++ standard but that of the distributions is not, so
  // a failing pair comes back with the same standard library and may not with another.
  std::mt19937 rng(20261221);
  int accepted = 0, refused = 0;
  for (int pair = 0; pair < 200; ++pair) {
    bool dirty = pair % 4 == 3;  // byte 26 in some texts
    size_t o = std::uniform_int_distribution<size_t>(1, 12)(rng);
    // n is never below o, because a smaller set is refused with a different message, which this
    // loop does not expect.
    size_t n = o + std::uniform_int_distribution<size_t>(0, 6)(rng);
    std::vector<std::string> old_texts;
    std::string old_file;
    for (size_t i = 0; i < 2 * o; ++i) {
      old_texts.push_back(AwkwardText(rng, 160, dirty));
      // The bytes after a text carry no meaning, and are no difference.
      old_file += Record(old_texts.back(), static_cast<char>(rng()));
    }
    // The old texts as they stand once each set has room for n prompts. With o = 2 and n = 3, old
    // prompts 1 2 3 4 become 1 2 blank 3 4 blank, so old prompt 3 is compared as number 4.
    // Comparing with old_texts by index would mismatch set 2 whenever n is larger than o.
    std::vector<std::string> rebuilt = RebuiltTexts(old_texts, n);
    std::vector<std::string> new_texts = rebuilt;
    size_t fills = 0, replaces = 0;
    std::vector<size_t> bad;  // prompts (from 1) whose new text no line carries
    for (size_t i = 0; i < 2 * n; ++i) {
      // Out of 100 draws, 0 to 44 keep the text, 45 to 54 blank it and 55 to 99 draw another.
      int what = std::uniform_int_distribution<int>(0, 99)(rng);
      if (what < 45) continue;  // unchanged
      new_texts[i] = what < 55 ? std::string() : AwkwardText(rng, 160, dirty);
      // A draw can give back what was there, such as a blank for a blank prompt. This must come
      // before the two steps below: an equal text needs no line, so it is neither counted nor a
      // reason to refuse.
      if (new_texts[i] == rebuilt[i]) continue;
      if (!NotationCarries(new_texts[i])) bad.push_back(i + 1);
      // What the prompt held before decides the kind: blanking a prompt that had text counts as a
      // replacement. Texts that cannot be written are counted too, but the totals are read only
      // when there are none.
      ++(rebuilt[i].empty() ? fills : replaces);
    }
    Clear();
    Put("OLD.DAT", old_file);
    Put("NEW.DAT", Records(new_texts));
    RunResult r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
    std::string at = "pair " + std::to_string(pair);
    if (!bad.empty()) {
      ++refused;
      EXPECT_TRUE(RefusedUnscriptable(r, bad)) << at;
      continue;
    }
    ++accepted;
    ASSERT_EQ(r.status, 0) << at << ": " << r.err;
    std::string header = "prompts: Script header: prompt file \"P.DAT\", label \"2\", " + std::to_string(n) +
                         (n == 1 ? " prompt per set" : " prompts per set") + ", log \"UPGRADE.LOG\"\n";
    // This has to be an ASSERT: substr below starts at header.size() and would throw if the
    // message were shorter than that.
    ASSERT_EQ(r.err.substr(0, header.size()), header) << at;
    // The text stops before the plural, so it matches both "1 prompt line" and "7 prompt lines".
    std::string counts = "prompts: " + std::to_string(fills + replaces) + " prompt line";
    EXPECT_EQ(r.err.substr(header.size(), counts.size()), counts) << at;
    // The leading blank keeps a count of 1 from matching inside "11 replace"; the colon does the
    // same for the fills below.
    EXPECT_NE(r.err.find(" " + std::to_string(replaces) + " replace"), std::string::npos) << at << r.err;
    EXPECT_NE(r.err.find(": " + std::to_string(fills) + " fill"), std::string::npos) << at << r.err;

    std::vector<std::string> yes = Upgrade(old_file, r.out, "Y");
    EXPECT_EQ(yes, new_texts) << at;
    std::vector<std::string> no = Upgrade(old_file, r.out, "N");
    std::vector<std::string> want = new_texts;
    // With N, a prompt that held text keeps it, even where the new file blanks it; one that was
    // blank takes the new text.
    for (size_t i = 0; i < want.size(); ++i) {
      if (!rebuilt[i].empty()) want[i] = rebuilt[i];
    }
    EXPECT_EQ(no, want) << at;
    // Stops at a failing pair rather than reporting the rest. Refused pairs skip this line, so a
    // failure among them ends the loop at the next accepted pair. The totals below may then fail
    // merely because the loop was cut short.
    if (HasFailure()) break;
  }
  // Both paths were taken often enough to mean something.
  EXPECT_GT(accepted, 60);
  EXPECT_GT(refused, 30);
}

TEST_F(DiffTest, WhatNoScriptCanSay) {
  std::string after = ": a script cannot change a file whose size is not an even number of whole records\n";
  std::string makes = ": a script cannot make a file whose size is not an even number of whole records\n";
  std::string no_script = "prompts: No script written: 1 prompt of NEW.DAT cannot be written as script lines\n";
  // 10002 zeroed records are blank prompts, 5001 per set, so prompt 10000 is number 10000 - 5001 =
  // 4999 of set 2.
  std::string far_old(161 * 10002, '\0');
  std::string far_new = far_old;
  far_new.replace(161 * 9999, 161, Record("far"));      // prompt 10000
  // Two reasons apply to this prompt, and both must appear on its one line, joined by a semicolon.
  far_new.replace(161 * 10000, 161, Record("x\x1a"));  // 10001, with a text no line carries
  // err is the whole of standard error, so order and count matter: each bad prompt is listed
  // before the closing total. In "too long", 125 carets take two characters each, 250 against a
  // limit of 248. A single old record draws two complaints, being an odd number and leaving no
  // prompt per set.
  struct Case {
    std::string name, old_file, new_file, err;
  } cases[] = {
      {"byte 26", TwoSets({"a"}, {"b"}), TwoSets({"a"}, {"x\x1a"}),
       "prompts: NEW.DAT: prompt 2 (set 2, number 1 in the set): the text holds byte 26, which no script line can carry\n" +
           no_script},
      {"[[", TwoSets({"a"}, {"b"}), TwoSets({"[[1m"}, {"b"}),
       "prompts: NEW.DAT: prompt 1 (set 1, number 1 in the set): the text holds \"[[\", which a script always reads as "
       "an escape\n" + no_script},
      {"trailing ~", TwoSets({"a"}, {"b"}), TwoSets({"a~"}, {"b"}),
       "prompts: NEW.DAT: prompt 1 (set 1, number 1 in the set): the text ends in \"~\", which a script reads as a blank\n" +
           no_script},
      {"too long", TwoSets({""}, {"b"}), TwoSets({std::string(125, '^')}, {"b"}),
       "prompts: NEW.DAT: prompt 1 (set 1, number 1 in the set): the text needs 250 characters in escape notation, more "
       "than the 248 of a script line\n" + no_script},
      {"number out of reach", far_old, far_new,
       "prompts: NEW.DAT: prompt 10000 (set 2, number 4999 in the set): no 4-character number field reaches prompts 10000 "
       "to 64536\n"
       "prompts: NEW.DAT: prompt 10001 (set 2, number 5000 in the set): no 4-character number field reaches prompts 10000 "
       "to 64536; the text holds byte 26, which no script line can carry\n"
       "prompts: No script written: 2 prompts of NEW.DAT cannot be written as script lines\n"},
      {"several", TwoSets({"", ""}, {"", ""}), TwoSets({"a\x1a", "[["}, {"ok", "x~"}),
       "prompts: NEW.DAT: prompt 1 (set 1, number 1 in the set): the text holds byte 26, which no script line can carry\n"
       "prompts: NEW.DAT: prompt 2 (set 1, number 2 in the set): the text holds \"[[\", which a script always reads as an "
       "escape\n"
       "prompts: NEW.DAT: prompt 4 (set 2, number 2 in the set): the text ends in \"~\", which a script reads as a blank\n"
       "prompts: No script written: 3 prompts of NEW.DAT cannot be written as script lines\n"},
      {"shrink", TwoSets({"a", "b", "c"}, {"d", "e", "f"}), TwoSets({"a", "b"}, {"d", "e"}),
       "prompts: NEW.DAT: 2 prompts per set, fewer than the 3 of OLD.DAT: a script cannot shrink a set\n"},
      {"OLD odd", Records({"a", "b", "c"}), TwoSets({"a"}, {"b"}), "prompts: OLD.DAT: 3 records, an odd number" + after},
      {"OLD tail", TwoSets({"a"}, {"b"}) + std::string(10, '\0'), TwoSets({"a"}, {"b"}),
       "prompts: OLD.DAT: 10 bytes after the last whole record" + after},
      {"NEW odd", TwoSets({"a"}, {"b"}), Records({"a", "b", "c", "d", "e"}),
       "prompts: NEW.DAT: 5 records, an odd number" + makes},
      {"NEW tail", TwoSets({"a"}, {"b"}), TwoSets({"a"}, {"b"}) + "x", "prompts: NEW.DAT: 1 byte after the last whole record" + makes},
      {"both", Records({"a", "b", "c"}), TwoSets({"a", "b"}, {"c", "d"}) + "xy",
       "prompts: OLD.DAT: 3 records, an odd number" + after + "prompts: NEW.DAT: 2 bytes after the last whole record" + makes},
      {"OLD empty", "", TwoSets({"a"}, {"b"}), "prompts: OLD.DAT: holds no prompts: talmere cannot upgrade it\n"},
      {"OLD of one record", Records({"a"}), TwoSets({"a"}, {"b"}),
       "prompts: OLD.DAT: 1 record, an odd number" + after + "prompts: OLD.DAT: holds no prompts: talmere cannot upgrade it\n"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("OLD.DAT", c.old_file);
    Put("NEW.DAT", c.new_file);
    RunResult r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// Only differences need script lines: a text no line can carry is no
// refusal where OLD already holds it, and a prompt NEW blanks gets a line
// with an empty text.
TEST_F(DiffTest, OnlyDifferencesCount) {
  // With 3 prompts per set, "gone" is prompt 5 and the blank after it prompt 6. Blanking 5
  // overwrites text, so it is the one replacement, and filling 6 the one fill.
  Put("OLD.DAT", TwoSets({"a\x1a", "[[", "keep"}, {"x~", "gone", ""}));
  Put("NEW.DAT", TwoSets({"a\x1a", "[[", "keep"}, {"x~", "", "new"}));
  RunResult r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines({"P.DAT", "2", "3", "UPGRADE.LOG",
                          "Written by prompts diff: 2 prompt lines: 1 fills a blank prompt, 1 replaces text",
                          "SOP", "0005   ", "0006   new", "EOP"}));
  EXPECT_EQ(r.err,
            "prompts: Script header: prompt file \"P.DAT\", label \"2\", 3 prompts per set, log \"UPGRADE.LOG\"\n"
            "prompts: 2 prompt lines: 1 fills a blank prompt, 1 replaces text; talmere asks once before it overwrites text\n");
}

// Two files that hold the same prompts get a script that changes none,
// and standard error says so; so it does when NEW only has more room.
TEST_F(DiffTest, TheSamePromptsAreSaidToBeTheSame) {
  Put("SAME.DAT", TwoSets({"a"}, {"b"}));
  Put("COPY.DAT", TwoSets({"a"}, {"b"}));
  Put("ROOM.DAT", TwoSets({"a", "", ""}, {"b", "", ""}));
  // count is the new file's prompts per set, which goes into the script header and is all that
  // makes the sets grow in the ROOM.DAT case.
  struct Case {
    std::string old_name, new_name, count, last_err;
  } cases[] = {
      {"SAME.DAT", "SAME.DAT", "1", "prompts: SAME.DAT and SAME.DAT hold the same prompts: the script changes none"},
      {"SAME.DAT", "COPY.DAT", "1", "prompts: SAME.DAT and COPY.DAT hold the same prompts: the script changes none"},
      {"SAME.DAT", "ROOM.DAT", "3",
       "prompts: ROOM.DAT holds the prompts of SAME.DAT with 3 prompts per set instead of 1: the script only adds blank "
       "prompts"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", c.old_name, c.new_name});
    EXPECT_EQ(r.status, 0) << c.new_name;
    EXPECT_EQ(r.out, Lines({"P.DAT", "2", c.count, "UPGRADE.LOG",
                            "Written by prompts diff: 0 prompt lines: 0 fill blank prompts, 0 replace text", "SOP",
                            "EOP"}))
        << c.new_name;
    // With no text to overwrite, the totals line ends without the remark that talmere asks once.
    EXPECT_EQ(r.err, "prompts: Script header: prompt file \"P.DAT\", label \"2\", " + c.count +
                         (c.count == "1" ? " prompt" : " prompts") + " per set, log \"UPGRADE.LOG\"\n" +
                         "prompts: 0 prompt lines: 0 fill blank prompts, 0 replace text\n" + c.last_err + "\n")
        << c.new_name;
  }
}

// Prompts 64537 to 65535 are written as negative numbers, and talmere
// finds them there; prompt 65536 no script line reaches.
TEST_F(DiffTest, NegativeNumberFields) {
  const uint32_t n = 32768;
  // 65536 records in all, so the highest prompt number is one more than 16 bits can hold.
  std::string old_file(161u * 2 * n, '\0');
  std::string new_file = old_file;
  // The ends of both reachable ranges. A high number is written less 65536: 64537 gives -999 and
  // 65535 gives -001, while 64536 would need -1000, too wide for four characters.
  for (auto t : std::vector<std::pair<uint32_t, std::string>>{{1, "one"}, {9999, "nine"}, {64537, "low"}, {65535, "top"}}) {
    new_file.replace(161u * (t.first - 1), 161, Record(t.second));
  }
  Put("OLD.DAT", old_file);
  Put("NEW.DAT", new_file);
  RunResult r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines({"P.DAT", "2", "32768", "UPGRADE.LOG",
                          "Written by prompts diff: 4 prompt lines: 4 fill blank prompts, 0 replace text", "SOP",
                          "0001   one", "9999   nine", "-999   low", "-001   top", "EOP"}));
  std::vector<std::string> texts = Upgrade(old_file, r.out, "Y");
  // Comparing the full list also shows that the prompts without a line stayed blank.
  EXPECT_EQ(texts, PromptTexts(new_file));

  Clear();
  // The four earlier changes stay in new_file, so one prompt out of reach must hold back the lines
  // that could be written as well.
  new_file.replace(161u * 65535, 161, Record("over"));
  Put("OLD.DAT", old_file);
  Put("NEW.DAT", new_file);
  r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "prompts: NEW.DAT: prompt 65536 (set 2, number 32768 in the set): no script line reaches prompts above 65535\n"
            "prompts: No script written: 1 prompt of NEW.DAT cannot be written as script lines\n");
}

}  // namespace
