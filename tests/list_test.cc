// prompts list, run as built: its lines, its header, --json and --by-set.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/script_format.h"
#include "tests/json.h"
#include "tests/program_fixture.h"
#include "tests/terminal_run.h"

namespace {

// Reads the bundled example from the examples folder. The tests Put a copy of these bytes in their
// own folder and run prompts on that copy.
std::string ExampleFile() { return ReadFileBytes(std::string(EXAMPLES_DIR) + "/PROMPTS.DAT"); }

// A file of `records` records, all blank but the given ones.
std::string SparseFile(uint32_t records, const std::vector<std::pair<uint32_t, std::string>>& texts) {
  // A zero length byte makes a record blank, so a zeroed buffer is a file of blank prompts. Record
  // numbers count from 1: text 9999 goes in at byte 161 * 9998 = 1609678. A number must lie in 1
  // to records, since 0 would wrap to a huge offset and make replace throw.
  std::string bytes(161u * records, '\0');
  for (const auto& t : texts) bytes.replace(161u * (t.first - 1), 161, Record(t.second));
  return bytes;
}

class ListTest : public ProgramTest {};

// Options are given before and after the file name, and --set both with a separate value and with
// "=", so the cases pin the order and the spelling as well as the choice of lines.
TEST_F(ListTest, TheBundledExample) {
  // The header describes the whole file, so it is the same whatever --set and --all choose: 8
  // records make 4 per set, and blank records 2 and 6 leave 6 with text.
  const std::string header = "# PROMPTS.DAT: 8 records, 4 prompts per set, 6 hold text\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"list", "PROMPTS.DAT"},
       header + "0001   Welcome to the board\n0003   Enter your name:~\n0004   Goodbye\n"
                "0005   Bienvenue\n0007   Votre nom :~\n0008   Au revoir\n"},
      {{"list", "--set", "1", "PROMPTS.DAT"},
       header + "0001   Welcome to the board\n0003   Enter your name:~\n0004   Goodbye\n"},
      {{"list", "PROMPTS.DAT", "--all", "--set=2"},
       header + "0005   Bienvenue\n0006   \n0007   Votre nom :~\n0008   Au revoir\n"},
      {{"list", "--all", "PROMPTS.DAT"},
       header + "0001   Welcome to the board\n0002   \n0003   Enter your name:~\n0004   Goodbye\n"
                "0005   Bienvenue\n0006   \n0007   Votre nom :~\n0008   Au revoir\n"},
  };
  Put("PROMPTS.DAT", ExampleFile());
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
  }
  // Listing must leave the prompt file byte for byte as it was.
  EXPECT_EQ(Get("PROMPTS.DAT"), ExampleFile());
}

// Every listed line, pasted into a script, makes talmere write that very
// text: a listing of awkward texts, run as a script over blank prompts,
// gives the file back.
TEST_F(ListTest, ListedLinesPasteIntoAScript) {
  // The explicit length 9 keeps the text that starts with a zero byte from ending there. The 124
  // carriage returns sit at the limit: at two characters for each control byte they need 248, all
  // that a script line holds.
  std::vector<std::string> texts = {
      "Hello\r\n", std::string("\0\1\n\f\r\x13\x14\x1b^", 9), "   ", " ", "~ ", "~", "ab~   ", "ab~ ",
      "a[b", "x[", "\x1b[", "[\x1b", "[^", "^^^", "Name:  ", "\t\x02\x0b\x7f\x80\xff", std::string(160, '\xe9'),
      std::string(124, '\r'), "", "[ [ [", "~~ ",
  };
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(12);
  // Texts that the notation cannot carry are dropped, because list would mark them with "!" and
  // such a line is no script line. The total must stay even: an odd last record lies in neither
  // set and would not be listed.
  while (texts.size() < 400) {
    std::string t = AwkwardText(rng, 160, false);
    if (NotationCarries(t)) texts.push_back(t);
  }
  std::string file = Records(texts);
  Put("SOURCE.DAT", file);
  // Without --all the blank texts would have no line, and the count of lines below would fall
  // short of the texts.
  RunResult listed = Prompts({"list", "--all", "SOURCE.DAT"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(listed.out.substr(0, 1), "#");
  // The header is the first line and no part of a script, so it is cut off with its newline.
  std::string lines = listed.out.substr(listed.out.find('\n') + 1);
  // The script asks for as many prompts per set as the file has already, 400 / 2 = 200, so talmere
  // keeps each prompt at its number.
  std::string script = Lines({"P.DAT", "x", std::to_string(texts.size() / 2), "U.LOG", "SOP"});
  size_t count = 0;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = lines.substr(at, end - at);
    // A marked line here would mean that list and NotationCarries disagree about what a script can
    // hold.
    ASSERT_NE(line.substr(0, 1), "!") << line;
    // The listing ends its lines in LF, the script in CR LF.
    script += line + "\r\n";
    ++count;
    at = end + 1;
  }
  // A newline in a text that was written raw would split its line in two, and the count would come
  // out too high.
  EXPECT_EQ(count, texts.size());
  Put("U.DAT", script + "EOP\r\n");
  // The target starts with every prompt blank, so text found in it afterwards can only have come
  // from the pasted lines.
  Put("P.DAT", Records(std::vector<std::string>(texts.size(), "")));
  RunResult r = Talmere({"U"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(PromptTexts(Get("P.DAT")), texts);
}

TEST_F(ListTest, HeaderAndMarkedLines) {
  // Two whole records and 50 bytes more: the tail is reported by its size but is neither a record
  // nor listed.
  std::string tail_file = Records({"a", "b"}) + std::string(50, 'q');
  // The bytes after the text are "z" instead of zeros, so a listing that ran past the length byte
  // would show more than "ab".
  std::string fill = Record("ab", 'z');
  struct Case {
    std::string name, file;
    // Options that go between the command and the file name.
    std::vector<std::string> extra;
    std::string out;
  } cases[] = {
      {"empty", "", {}, "# P.DAT: 0 records, 0 prompts per set, 0 hold text\n"},
      {"one record", Records({"x"}), {},
       "# P.DAT: 1 record, 0 prompts per set, 0 hold text; record 1 lies in neither set and holds text\n"},
      {"odd", Records({"a", "", "b", "c", ""}), {},
       "# P.DAT: 5 records, 2 prompts per set, 3 hold text; record 5 lies in neither set\n"
       "0001   a\n0003   b\n0004   c\n"},
      {"tail", tail_file, {},
       "# P.DAT: 2 records, 1 prompt per set, 2 hold text; 50 bytes after the last whole record\n"
       "0001   a\n0002   b\n"},
      {"tail of zeros", Records({"a", "b"}) + std::string(3, '\0'), {},
       "# P.DAT: 2 records, 1 prompt per set, 2 hold text; 3 bytes after the last whole record\n"
       "0001   a\n0002   b\n"},
      {"tail of 0xff", Records({"a", "b"}) + std::string(1, '\xff'), {},
       "# P.DAT: 2 records, 1 prompt per set, 2 hold text; 1 byte after the last whole record\n"
       "0001   a\n0002   b\n"},
      {"bytes after the text", fill + fill, {},
       "# P.DAT: 2 records, 1 prompt per set, 2 hold text\n0001   ab\n0002   ab\n"},
      {"texts no line can carry",
       Records({"ok", "a\x1a", "[[x", "x~", std::string(125, '\x01'), "", "", "", "", ""}), {},
       "# P.DAT: 10 records, 5 prompts per set, 5 hold text, 4 of them no script line can carry (marked !)\n"
       "0001   ok\n"
       "!2 the text holds byte 26, which no script line can carry: hex 61 1a\n"
       "!3 the text holds \"[[\", which a script always reads as an escape: hex 5b 5b 78\n"
       "!4 the text ends in \"~\", which a script reads as a blank: hex 78 7e\n"
       "!5 the text needs 250 characters in escape notation, more than the 248 of a script line: hex 01" +
           [] {
             // The expected text already holds the first "01"; this adds the other 124 of the 125
             // bytes, each with a space before it.
             std::string s;
             for (int i = 1; i < 125; ++i) s += " 01";
             return s;
           }() +
           "\n"},
      {"numbers no field reaches",
       SparseFile(10002, {{9999, "near"}, {10000, "far^"}, {10002, "x\x1a"}}), {},
       "# P.DAT: 10002 records, 5001 prompts per set, 3 hold text, 2 of them no script line can carry (marked !)\n"
       "9999   near\n"
       "!10000 no 4-character number field reaches prompts 10000 to 64536: far^^\n"
       "!10002 no 4-character number field reaches prompts 10000 to 64536; the text holds byte 26, which no "
       "script line can carry: hex 78 1a\n"},
      {"blank prompts out of reach", SparseFile(10002, {{9999, "near"}}), {"--all", "--set", "2"},
       "# P.DAT: 10002 records, 5001 prompts per set, 1 holds text\n" +
           [] {
             // With 5001 prompts per set, set 2 starts at 5002. Its numbers up to 9999 fit the
             // four-character field and get ordinary lines, blank or not.
             std::string s;
             for (int n = 5002; n <= 9999; ++n) {
               char f[8];
               std::snprintf(f, sizeof f, "%04d", n);
               s += std::string(f) + (n == 9999 ? "   near\n" : "   \n");
             }
             // Blank prompts beyond 9999 are marked too, with nothing after the colon. The header
             // does not count them as unscriptable, since that count covers only prompts that hold
             // text.
             for (int n = 10000; n <= 10002; ++n) {
               s += "!" + std::to_string(n) + " no 4-character number field reaches prompts 10000 to 64536: \n";
             }
             return s;
           }()},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.file);
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("P.DAT");
    RunResult r = Prompts(args);
    // Marked lines, an odd record and a tail are reported in the listing itself: the status stays
    // 0 and standard error stays empty.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Checks one prompt object of --json against the record it lists.
void CheckPromptObject(const Json& p, uint32_t per_set, const std::vector<std::string>& texts) {
  uint32_t number = static_cast<uint32_t>(p["number"].number);
  // The number is checked before it is used as an index. A failed ASSERT leaves just this
  // function, so the caller goes on to the next object.
  ASSERT_GE(number, 1u);
  ASSERT_LE(number, texts.size());
  const std::string& bytes = texts[number - 1];
  // Set 2 follows set 1 in the file: with 100 per set, prompt 101 is number 1 of set 2.
  EXPECT_EQ(p["set"].number, number <= per_set ? 1 : 2) << number;
  EXPECT_EQ(p["number_in_set"].number, number <= per_set ? number : number - per_set) << number;
  std::string hex;
  // Taken as unsigned so that a byte such as 0xe9 prints as "e9"; a signed char would be widened
  // to ffffffe9 and cut to "ff".
  for (unsigned char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  EXPECT_EQ(p["hex"].string, hex) << number;
  // The text member is in script notation, one character for each byte, so it must go back through
  // Latin1Bytes and DecodePromptText to equal the record. When the notation cannot carry the bytes
  // it is null, and hex alone gives them.
  bool carries = NotationCarries(bytes);
  if (carries) {
    ASSERT_EQ(p["text"].kind, Json::Kind::kString) << number;
    std::string notation;
    ASSERT_TRUE(Latin1Bytes(p["text"].string, &notation)) << number;
    EXPECT_EQ(DecodePromptText(notation).View(), bytes) << number;
  } else {
    EXPECT_TRUE(p["text"].IsNull()) << number;
  }
  // A prompt needs both a text the notation carries and a number the field can hold; if either is
  // lacking, a reason must be given. The files checked here end at prompt 200, so for them the
  // text decides.
  bool reachable = number <= 9999 || (number >= 64537 && number <= 65535);
  if (carries && reachable) {
    EXPECT_TRUE(p["unscriptable"].IsNull()) << number;
  } else {
    EXPECT_EQ(p["unscriptable"].kind, Json::Kind::kString) << number;
    EXPECT_FALSE(p["unscriptable"].string.empty()) << number;
  }
}

TEST_F(ListTest, JsonReadsBack) {
  Put("PROMPTS.DAT", ExampleFile());
  RunResult r = Prompts({"list", "--json", "--all", "PROMPTS.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json j;
  std::string error;
  ASSERT_TRUE(ParseJson(r.out, &j, &error)) << error << "\n" << r.out;
  EXPECT_EQ(j["file"].string, "PROMPTS.DAT");
  EXPECT_EQ(j["records"].number, 8);
  EXPECT_EQ(j["prompts_per_set"].number, 4);
  EXPECT_EQ(j["with_text"].number, 6);
  EXPECT_EQ(j["unscriptable"].number, 0);
  EXPECT_TRUE(j["odd_record"].IsNull());
  EXPECT_EQ(j["tail_bytes"].number, 0);
  std::vector<std::string> texts = PromptTexts(ExampleFile());
  ASSERT_EQ(j["prompts"].array.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(j["prompts"][i]["number"].number, i + 1);
    CheckPromptObject(j["prompts"][i], 4, texts);
  }
  EXPECT_EQ(j["prompts"][2]["text"].string, "Enter your name:~");
  // The hex ends in 20, the real trailing space, where the text member shows "~".
  EXPECT_EQ(j["prompts"][2]["hex"].string, "456e74657220796f7572206e616d653a20");

  // Awkward texts, an odd record and a tail, a name that needs escapes.
  std::mt19937 rng(7);
  std::vector<std::string> awkward = {"a\x1a", "[[", "x~", std::string(125, '\x01'), "\"\\/\x7f", ""};
  while (awkward.size() < 200) awkward.push_back(AwkwardText(rng, 160, true));
  std::string name = "q\"uote\\\xe9.DAT";
  // 200 texts and one more record make 201 records, 100 per set, with record 201 in neither set;
  // "tail" leaves 4 bytes over.
  Put(name, Records(awkward) + Record("odd\x1a") + "tail");
  r = Prompts({"list", "--json", "--set", "2", name});
  ASSERT_EQ(r.status, 0) << r.err;
  // The output must be plain ASCII whatever bytes the texts and the file name hold, so the rest
  // has to be escaped.
  for (unsigned char c : r.out) ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << int(c);
  ASSERT_TRUE(ParseJson(r.out, &j, &error)) << error << "\n" << r.out;
  std::string file_name;
  ASSERT_TRUE(Latin1Bytes(j["file"].string, &file_name));
  EXPECT_EQ(file_name, name);
  EXPECT_EQ(j["records"].number, 201);
  EXPECT_EQ(j["prompts_per_set"].number, 100);
  EXPECT_EQ(j["odd_record"]["record"].number, 201);
  EXPECT_TRUE(j["odd_record"]["text"].IsNull());
  EXPECT_EQ(j["odd_record"]["hex"].string, "6f64641a");
  EXPECT_EQ(j["tail_bytes"].number, 4);
  // The totals cover both sets although --set 2 limits the prompts array, so they are counted
  // apart. The index starts at 0, so i = 100 is prompt 101. The odd record is in none of these
  // counts.
  size_t with_text = 0, unscriptable = 0, listed = 0;
  for (size_t i = 0; i < awkward.size(); ++i) {
    if (awkward[i].empty()) continue;
    ++with_text;
    if (!NotationCarries(awkward[i])) ++unscriptable;
    if (i >= 100) ++listed;
  }
  EXPECT_EQ(j["with_text"].number, with_text);
  EXPECT_EQ(j["unscriptable"].number, unscriptable);
  // Keeps the comparison above from passing with both sides at zero.
  EXPECT_GT(unscriptable, 0u);
  ASSERT_EQ(j["prompts"].array.size(), listed);
  for (const Json& p : j["prompts"].array) {
    EXPECT_EQ(p["set"].number, 2);
    CheckPromptObject(p, 100, awkward);
  }
  // This holds only while prompt 101 is not blank, since blank prompts are left out without --all;
  // another seed or other fixed texts could change that.
  EXPECT_EQ(j["prompts"][0]["number"].number, 101);  // a set-2 listing starts at prompt 101
}

// --by-set: each prompt as set/number in the set under a header that gives
// the layout and no name; a text no script line can carry in hex, as list
// writes it; every byte that is no printable ASCII escaped, alike on a
// terminal and through a pipe, so that the lines read the same wherever
// they go.
TEST_F(ListTest, BySet) {
  Put("PROMPTS.DAT", ExampleFile());
  const std::string header = "# 8 records, 4 prompts per set, by set and number in the set\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--by-set"}, header + "1/1   Welcome to the board\n1/3   Enter your name:~\n1/4   Goodbye\n"
                              "2/1   Bienvenue\n2/3   Votre nom :~\n2/4   Au revoir\n"},
      {{"--by-set", "--all", "--set", "2"}, header + "2/1   Bienvenue\n2/2   \n2/3   Votre nom :~\n2/4   Au revoir\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("PROMPTS.DAT");
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << c.args.size();
    EXPECT_EQ(r.out, c.out) << c.args.size();
    EXPECT_EQ(r.err, "");
  }

  // Five records make 2 per set, so the third is 2/1 and the fourth 2/2. The second text holds a
  // real backslash before "x41": it must come out doubled, or it would read like an escaped byte.
  Put("P.DAT", Records({"Pay \b\b1234", "caf\xc3\xa9 C:\\x41", "x\x1a"}) + WithLength(std::string(160, 'A'), 200) +
                   Record("odd") + "zz");
  const std::string awkward =
      "# 5 records, 2 prompts per set, by set and number in the set; record 5 lies in neither set and holds text; "
      "2 bytes after the last whole record; 1 record with a length byte above 160, read as its first 160 bytes\n"
      "1/1   Pay \\x08\\x081234\n"
      "1/2   caf\\xc3\\xa9 C:\\\\x41\n"
      "2/1! the text holds byte 26, which no script line can carry: hex 78 1a\n"
      "# 2/2's length byte says 200, more than 160: its text is its first 160 bytes\n"
      "2/2   " + std::string(160, 'A') + "\n";
  RunResult r = Prompts({"list", "--by-set", "P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Shown(r.out), Shown(awkward));
  // The bytes c3 a9 are one printable letter in UTF-8, yet they must stay escaped there as in the
  // C locale. The UTF-8 run is skipped when Utf8Locale gives no name.
  for (const std::string& locale : {Utf8Locale(), std::string("C")}) {
    if (locale.empty()) continue;
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"list", "--by-set", "P.DAT"}, dir_.path(), locale);
    EXPECT_EQ(t.status, 0) << locale;
    EXPECT_EQ(Shown(t.out), Shown(awkward)) << locale;
  }

  // The two output forms exclude each other, so giving both is a usage error with status 2.
  r = Prompts({"list", "--by-set", "--json", "P.DAT"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "prompts: list takes --json or --by-set, not both\n" + PromptsUsageOf("list"));
}

}  // namespace
