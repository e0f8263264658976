// prompts list, run as built: its lines, its header, --json, its errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "common/script_format.h"
#include "tests/json.h"
#include "tests/program_fixture.h"

namespace {

std::string ExampleFile() { return ReadFileBytes(std::string(EXAMPLES_DIR) + "/PROMPTS.DAT"); }

const std::string& kUsage = kPromptsUsage;

// A file of `records` records, all blank but the given ones.
std::string SparseFile(uint32_t records, const std::vector<std::pair<uint32_t, std::string>>& texts) {
  std::string bytes(161u * records, '\0');
  for (const auto& t : texts) bytes.replace(161u * (t.first - 1), 161, Record(t.second));
  return bytes;
}

class ListTest : public ProgramTest {};

TEST_F(ListTest, TheBundledExample) {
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
  EXPECT_EQ(Get("PROMPTS.DAT"), ExampleFile());
}

// Every listed line, pasted into a script, makes talmere write that very
// text: a listing of awkward texts, run as a script over blank prompts,
// gives the file back.
TEST_F(ListTest, ListedLinesPasteIntoAScript) {
  std::vector<std::string> texts = {
      "Hello\r\n", std::string("\0\1\n\f\r\x13\x14\x1b^", 9), "   ", " ", "~ ", "~", "ab~   ", "ab~ ",
      "a[b", "x[", "\x1b[", "[\x1b", "[^", "^^^", "Name:  ", "\t\x02\x0b\x7f\x80\xff", std::string(160, '\xe9'),
      std::string(124, '\r'), "", "[ [ [", "~~ ",
  };
  std::mt19937 rng(12);
  while (texts.size() < 400) {
    std::string t = AwkwardText(rng, 160, false);
    if (NotationCarries(t)) texts.push_back(t);
  }
  std::string file = Records(texts);
  Put("SOURCE.DAT", file);
  RunResult listed = Prompts({"list", "--all", "SOURCE.DAT"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(listed.out.substr(0, 1), "#");
  std::string lines = listed.out.substr(listed.out.find('\n') + 1);
  std::string script = Lines({"P.DAT", "x", std::to_string(texts.size() / 2), "U.LOG", "SOP"});
  size_t count = 0;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = lines.substr(at, end - at);
    ASSERT_NE(line.substr(0, 1), "!") << line;
    script += line + "\r\n";
    ++count;
    at = end + 1;
  }
  EXPECT_EQ(count, texts.size());
  Put("U.DAT", script + "EOP\r\n");
  Put("P.DAT", Records(std::vector<std::string>(texts.size(), "")));
  RunResult r = Talmere({"U"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(PromptTexts(Get("P.DAT")), texts);
}

TEST_F(ListTest, HeaderAndMarkedLines) {
  std::string tail_file = Records({"a", "b"}) + std::string(50, 'q');
  std::string fill = Record("ab", 'z');
  struct Case {
    std::string name, file;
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
             std::string s;
             for (int n = 5002; n <= 9999; ++n) {
               char f[8];
               std::snprintf(f, sizeof f, "%04d", n);
               s += std::string(f) + (n == 9999 ? "   near\n" : "   \n");
             }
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
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Checks one prompt object of --json against the record it lists.
void CheckPromptObject(const Json& p, uint32_t per_set, const std::vector<std::string>& texts) {
  uint32_t number = static_cast<uint32_t>(p["number"].number);
  ASSERT_GE(number, 1u);
  ASSERT_LE(number, texts.size());
  const std::string& bytes = texts[number - 1];
  EXPECT_EQ(p["set"].number, number <= per_set ? 1 : 2) << number;
  EXPECT_EQ(p["number_in_set"].number, number <= per_set ? number : number - per_set) << number;
  std::string hex;
  for (unsigned char c : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  EXPECT_EQ(p["hex"].string, hex) << number;
  bool carries = NotationCarries(bytes);
  if (carries) {
    ASSERT_EQ(p["text"].kind, Json::Kind::kString) << number;
    std::string notation;
    ASSERT_TRUE(Latin1Bytes(p["text"].string, &notation)) << number;
    EXPECT_EQ(DecodePromptText(notation).View(), bytes) << number;
  } else {
    EXPECT_TRUE(p["text"].IsNull()) << number;
  }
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
  EXPECT_EQ(j["prompts"][2]["hex"].string, "456e74657220796f7572206e616d653a20");

  // Awkward texts, an odd record and a tail, a name that needs escapes.
  std::mt19937 rng(7);
  std::vector<std::string> awkward = {"a\x1a", "[[", "x~", std::string(125, '\x01'), "\"\\/\x7f", ""};
  while (awkward.size() < 200) awkward.push_back(AwkwardText(rng, 160, true));
  std::string name = "q\"uote\\\xe9.DAT";
  Put(name, Records(awkward) + Record("odd\x1a") + "tail");
  r = Prompts({"list", "--json", "--set", "2", name});
  ASSERT_EQ(r.status, 0) << r.err;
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
  size_t with_text = 0, unscriptable = 0, listed = 0;
  for (size_t i = 0; i < awkward.size(); ++i) {
    if (awkward[i].empty()) continue;
    ++with_text;
    if (!NotationCarries(awkward[i])) ++unscriptable;
    if (i >= 100) ++listed;
  }
  EXPECT_EQ(j["with_text"].number, with_text);
  EXPECT_EQ(j["unscriptable"].number, unscriptable);
  EXPECT_GT(unscriptable, 0u);
  ASSERT_EQ(j["prompts"].array.size(), listed);
  for (const Json& p : j["prompts"].array) {
    EXPECT_EQ(p["set"].number, 2);
    CheckPromptObject(p, 100, awkward);
  }
  EXPECT_EQ(j["prompts"][0]["number"].number, 101);  // a set-2 listing starts at prompt 101
}

TEST_F(ListTest, InputsThatCannotBeListed) {
  ASSERT_EQ(mkdir((dir_ / "D").c_str(), 0755), 0);
  Put("BIG.DAT", "");
  ASSERT_EQ(truncate((dir_ / "BIG.DAT").c_str(), 161 * 131072), 0);
  Put("MAX.DAT", "");
  ASSERT_EQ(truncate((dir_ / "MAX.DAT").c_str(), 161 * 131071), 0);
  struct Case {
    std::string file;
    int status;
    std::string err;
  } cases[] = {
      {"NOPE.DAT", 2, "Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {"D", 2, "Error opening D, Error: 21 (Is a directory)\n"},
      {"BIG.DAT", 1, "BIG.DAT is no prompt file: 131072 records, more than two sets of 65535 prompts\n"},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      RunResult r = Prompts(json ? std::vector<std::string>{"list", "--json", c.file}
                                 : std::vector<std::string>{"list", c.file});
      EXPECT_EQ(r.status, c.status) << c.file;
      EXPECT_EQ(r.err, c.err) << c.file;
      EXPECT_EQ(r.out, "") << c.file;
    }
  }
  RunResult r = Prompts({"list", "MAX.DAT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "# MAX.DAT: 131071 records, 65535 prompts per set, 0 hold text; record 131071 lies in neither set\n");
}

// Counts are never shown negative, however large a (sparse) file is.
TEST_F(ListTest, AHugeFileIsRefusedWithItsRecordsCounted) {
  Put("HUGE.DAT", "");
  if (truncate((dir_ / "HUGE.DAT").c_str(), 161LL * 3000000000LL) != 0) GTEST_SKIP() << "no sparse file that large here";
  RunResult r = Prompts({"list", "HUGE.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "HUGE.DAT is no prompt file: 3000000000 records, more than two sets of 65535 prompts\n");
}

// A name is never cut: prompts takes names of any length the system does,
// and a name longer than that is refused, never cut to one that fits.
TEST_F(ListTest, NamesAreTakenWhole) {
  std::string name(82, 'n');
  Put(name.substr(0, 79), Records({"the cut name's", ""}));
  Put(name, Records({"the whole name's", ""}));
  RunResult r = Prompts({"list", name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0001   the whole name's\n"), std::string::npos) << r.out;
  std::string too_long = std::string(300, 'n');
  r = Prompts({"list", too_long});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("Error opening " + too_long.substr(0, 100), 0), 0u);
  EXPECT_NE(r.err.find(", Error: 36"), std::string::npos) << r.err;
}

// A pipe or a device is no prompt file, and reading one could wait for
// ever: list and diff refuse it at once.
TEST_F(ListTest, APipeOrADeviceIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ / "ZERO").c_str()), 0);
  Put("P.DAT", Records({"a", "b"}));
  for (std::string input : {"PIPE", "ZERO"}) {
    std::string why = input + " is not a regular file (a pipe or a device): prompts reads a prompt file more than once\n";
    RunResult list = Prompts({"list", input});
    EXPECT_EQ(list.status, 2) << input;
    EXPECT_EQ(list.err, why);
    RunResult diff = Prompts({"diff", "--label", "2", "--prompt-file", "P.DAT", "P.DAT", input});
    EXPECT_EQ(diff.status, 2) << input;
    EXPECT_EQ(diff.err, why);
    EXPECT_EQ(diff.out, "");
  }
}

// A length byte above 160, which no tool writes, means the record's first
// 160 bytes to every tool: list notes it and lists those bytes, diff
// compares them, talmere keeps them, kelvoran numbers them.
TEST_F(ListTest, ALengthByteAbove160MeansTheFirst160Bytes) {
  auto with_length = [](const std::string& text, int len) {
    std::string rec = Record(text);
    rec[0] = static_cast<char>(len);
    return rec;
  };
  std::string a = "A" + std::string(158, 'x') + "Z", q(160, 'q'), j(160, 'j');
  std::string file = with_length(a, 200) + Record("b") + with_length(q, 255) + with_length(j, 161);
  Put("P.DAT", file + with_length("odd", 170));
  RunResult r = Prompts({"list", "P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# P.DAT: 5 records, 2 prompts per set, 4 hold text; record 5 lies in neither set and holds text; "
            "4 records with a length byte above 160, read as their first 160 bytes\n"
            "# prompt 1's length byte says 200, more than 160: its text is its first 160 bytes\n"
            "0001   " + a + "\n"
            "0002   b\n"
            "# prompt 3's length byte says 255, more than 160: its text is its first 160 bytes\n"
            "0003   " + q + "\n"
            "# prompt 4's length byte says 161, more than 160: its text is its first 160 bytes\n"
            "0004   " + j + "\n");
  EXPECT_EQ(r.err, "");

  r = Prompts({"list", "--json", "P.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json json;
  std::string error;
  ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
  EXPECT_EQ(json["length_above_160"].number, 4);
  EXPECT_EQ(json["odd_record"]["length_byte"].number, 170);
  EXPECT_EQ(json["odd_record"]["hex"].string.size(), 320u);
  ASSERT_EQ(json["prompts"].array.size(), 4u);
  const int lengths[] = {200, 1, 255, 161};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(json["prompts"][i]["length_byte"].number, lengths[i]) << i;
    EXPECT_TRUE(json["prompts"][i]["unscriptable"].IsNull()) << i;
  }
  EXPECT_EQ(json["prompts"][0]["text"].string, a);
  std::string q_hex;
  for (int i = 0; i < 160; ++i) q_hex += "71";
  EXPECT_EQ(json["prompts"][2]["hex"].string, q_hex);

  // diff: the same 160 bytes under a length byte of 160 are no difference;
  // other bytes are, and the script writes 160 of them.
  Put("OLD.DAT", file);
  Put("SAME.DAT", Records({a, "b", q, j}));
  r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "SAME.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SOP\r\nEOP\r\n"), std::string::npos) << r.out;
  std::string r160(160, 'r');
  Put("NEW.DAT", Records({a, "b"}) + with_length(r160, 230) + Record(j));
  r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SOP\r\n0003   " + r160 + "\r\nEOP\r\n"), std::string::npos) << r.out;

  // talmere, from that script: the kept records stay as they were, the
  // new text is the same 160 bytes; kelvoran numbers the first 160.
  Put("P.DAT", file);
  Put("U.DAT", r.out);
  RunResult t = Talmere({"U"}, "Y\n");
  EXPECT_EQ(t.status, 0) << t.out;
  std::string upgraded = Get("P.DAT");
  EXPECT_EQ(PromptTexts(upgraded), (std::vector<std::string>{a, "b", r160, j}));
  EXPECT_EQ(upgraded.substr(0, 161), file.substr(0, 161));
  RunResult k = Kelvoran({"P.DAT"});
  EXPECT_EQ(k.status, 0) << k.err;
  std::vector<std::string> numbered = PromptTexts(Get("P.PR#"));
  ASSERT_EQ(numbered.size(), 4u);
  EXPECT_EQ(numbered[0], ("#1 " + a).substr(0, 160));
  EXPECT_EQ(numbered[3], ("#2 " + j).substr(0, 160));
}

TEST_F(ListTest, CommandLine) {
  Put("P.DAT", Records({"a", "b"}));
  Put("-x", Records({"c", "d"}));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line; the usage follows
  } cases[] = {
      {{}, "prompts: no command given"},
      {{"lst", "P.DAT"}, "prompts: unknown command \"lst\""},
      {{"list"}, "prompts: list takes one prompt file"},
      {{"list", "P.DAT", "P.DAT"}, "prompts: list takes one prompt file"},
      {{"list", "--set", "3", "P.DAT"}, "prompts: --set takes 1 or 2, not \"3\""},
      {{"list", "--set=", "P.DAT"}, "prompts: --set takes 1 or 2, not \"\""},
      {{"list", "P.DAT", "--set"}, "prompts: the option --set needs a value"},
      {{"list", "--all=1", "P.DAT"}, "prompts: the option --all takes no value"},
      {{"list", "--bogus", "P.DAT"}, "prompts: unknown option \"--bogus\" for list"},
      {{"list", "-a", "P.DAT"}, "prompts: list takes one prompt file"},  // -a is a name
      {{"list", "--label", "x", "P.DAT"}, "prompts: unknown option \"--label\" for list"},
      {{"diff", "P.DAT"}, "prompts: diff takes two prompt files, OLD and NEW"},
      {{"diff", "--all", "P.DAT", "P.DAT"}, "prompts: unknown option \"--all\" for diff"},
      {{"list", "--help=1", "P.DAT"}, "prompts: the option --help takes no value"},
      {{"list", "--", "P.DAT", "--set", "2"}, "prompts: list takes one prompt file"},  // no options after --
      // An option once, whatever the command.
      {{"list", "--all", "P.DAT", "--all"}, "prompts: the option --all is given twice"},
      {{"list", "--set", "1", "--set=2", "P.DAT"}, "prompts: the option --set is given twice"},
      {{"show", "--notation", "P.DAT", "1", "--notation"}, "prompts: the option --notation is given twice"},
      {{"check", "--answer", "y", "UPG", "--answer", "n"}, "prompts: the option --answer is given twice"},
      {{"diff", "--label", "1", "--label", "2", "P.DAT", "P.DAT"}, "prompts: the option --label is given twice"},
      {{"merge", "--label", "2", "--prefer", "mine", "--prefer", "new", "P.DAT", "P.DAT", "P.DAT"},
       "prompts: the option --prefer is given twice"},
      {{"undo", "--log", "L", "--log=L", "P.DAT"}, "prompts: the option --log is given twice"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.err, c.err + "\n" + kUsage) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  // --help and --version wherever they stand, whatever else the line holds:
  // the first of them does its job.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"list", "--help"}, {"diff", "A", "-h"},
        {"list", "--bogus", "--help"}, {"list", "P.DAT", "P.DAT", "-h"}, {"lst", "--help"},
        {"show", "P.DAT", "x", "--help"}, {"check", "--answer", "maybe", "UPG", "-h"},
        {"diff", "--label", "1", "--label", "2", "-h"}, {"list", "-h", "--version"}}) {
    std::string what = ::testing::PrintToString(args);
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out.substr(0, kUsage.size()), kUsage) << what;
    EXPECT_TRUE(EndsWith(r.out, "See man prompts.\n")) << what;
    EXPECT_EQ(r.err, "") << what;
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"list", "--version"}, {"list", "--set", "3", "--version"},
        {"nosuch", "--version"}, {"merge", "--json", "--version", "--help"}}) {
    std::string what = ::testing::PrintToString(args);
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out, "prompts " PROMPT_TOOLS_VERSION "\n") << what;
    EXPECT_EQ(r.err, "") << what;
  }
  // Options begin with "--" (and -h), and "--" ends them: a file may be
  // named like one.
  Put("--help", Records({"e", "f"}));
  struct Listed {
    std::vector<std::string> args;
    std::string out;
  } listed[] = {
      {{"list", "--", "-x"}, "# -x: 2 records, 1 prompt per set, 2 hold text\n0001   c\n0002   d\n"},
      {{"list", "-x"}, "# -x: 2 records, 1 prompt per set, 2 hold text\n0001   c\n0002   d\n"},
      {{"list", "--", "--help"}, "# --help: 2 records, 1 prompt per set, 2 hold text\n0001   e\n0002   f\n"},
  };
  for (const Listed& l : listed) {
    std::string what = ::testing::PrintToString(l.args);
    RunResult r = Prompts(l.args);
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.out, l.out) << what;
  }
}

TEST_F(ListTest, FailedReadsAndWrites) {
  Put("P.DAT", Records({"a", "b"}));
  struct Case {
    std::string faults, err;
  } cases[] = {
      {"open:P.DAT:1:13", "Error opening P.DAT, Error: 13 (Permission denied)\n"},
      {"fstat:P.DAT:2:5", "Error reading P.DAT, Error: 5 (Input/output error)\n"},
      {"fstat:P.DAT:1:5", "Error opening P.DAT, Error: 5 (Input/output error)\n"},  // what it is
      {"pread:P.DAT:1:5", "Error reading P.DAT, Error: 5 (Input/output error)\n"},  // the first pass
      {"pread:P.DAT:2:5", "Error reading P.DAT, Error: 5 (Input/output error)\n"},  // the listing
      {"pread:P.DAT:1:5:p", "Error reading P.DAT, Error: 5 (Input/output error)\n"},
      {"write:<stdout>:1:28", "Error writing standard output, Error: 101 (the medium is full)\n"},  // a full medium
      {"write:<stdout>:1:5:p", "Error writing standard output, Error: 5 (Input/output error)\n"},
      // The file layer's own codes have words of their own, not the
      // network errors of the same numbers; a number with no description
      // still gets words.
      {"pread:P.DAT:1:100", "Error reading P.DAT, Error: 100 (short read: less than a whole record)\n"},
      {"open:P.DAT:1:103", "Error opening P.DAT, Error: 103 (the file is not open)\n"},
      {"open:P.DAT:1:200", "Error opening P.DAT, Error: 200 (unknown error)\n"},
      {"open:P.DAT:1:24", "Error opening P.DAT, Error: 24 (Too many open files)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts({"list", "P.DAT"}, c.faults);
    EXPECT_EQ(r.status, 2) << c.faults;
    EXPECT_EQ(r.err, c.err) << c.faults;
  }
  // Without a fault the same build lists the file.
  RunResult r = Prompts({"list", "P.DAT"}, "open:NONE:1:5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "# P.DAT: 2 records, 1 prompt per set, 2 hold text\n0001   a\n0002   b\n");
}

}  // namespace
