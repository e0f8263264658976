// prompts build, run as built: list --all of a prompt file built again
// gives the file byte for byte (random files of every kind of byte, both
// sets, length bytes above 160, the numbers no field reaches); what lies
// beyond the sets; each line that cannot be built, with its number and
// nothing written; and what build refuses before it reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class BuildTest : public ProgramTest {
 protected:
  // F.DAT listed with --all, and that listing built again, through files
  // and through the standard descriptors: both give F.DAT's bytes.
  void ExpectRoundTrip(const std::string& file, const std::string& what) {
    Put("F.DAT", file);
    RunResult listed = Prompts({"list", "--all", "F.DAT"});
    ASSERT_EQ(listed.status, 0) << what << ": " << listed.err;
    Put("L.TXT", listed.out);
    RunResult built = Prompts({"build", "-o", "G.DAT", "L.TXT"});
    EXPECT_EQ(built.status, 0) << what << ": " << built.err;
    EXPECT_EQ(built.err, "") << what;
    EXPECT_TRUE(SameBytes(Get("G.DAT"), file)) << what;
    RunResult piped = RunProgram(PROMPTS_BIN, {"build"}, dir_.path(), listed.out);
    EXPECT_EQ(piped.status, 0) << what << ": " << piped.err;
    EXPECT_TRUE(SameBytes(piped.out, file)) << what;
  }
};

// A random text of up to 160 bytes drawn from `bytes`, or blank.
std::string RandomText(std::mt19937& rng, const std::string& bytes) {
  size_t len = rng() % 4 == 0 ? 0 : rng() % 3 == 0 ? 160 : rng() % 161;
  std::string text;
  for (size_t i = 0; i < len; ++i) text.push_back(bytes[rng() % bytes.size()]);
  return text;
}

std::string Range(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Random prompt files of each class of bytes, in both sets, some records
// with a length byte above 160 (their text is 160 bytes, as list reads
// them), and, in a small and an odd layout, the awkward texts the escape
// notation trips on.
TEST_F(BuildTest, ListingsOfRandomFilesBuildTheFilesAgain) {
  const struct {
    std::string name;
    std::string bytes;
  } classes[] = {
      {"printable ASCII", Range(32, 126)},
      {"escapes and carets", std::string("\0\x01\n\x0c\r\x13\x14\x1b^ab", 11)},
      {"byte 26, brackets and tildes", "\x1a[[~ ~a"},
      {"bytes 128 to 255", Range(128, 255)},
      {"every byte", Range(0, 255)},
  };
  std::mt19937 rng(29);
  for (const auto& c : classes) {
    for (size_t per_set : {1, 3, 40}) {
      Texts texts;
      std::string file;
      for (size_t r = 0; r < 2 * per_set; ++r) {
        std::string text = RandomText(rng, c.bytes);
        file += text.size() == 160 && rng() % 2 == 0 ? WithLength(text, 161 + static_cast<int>(rng() % 95))
                                                      : Record(text);
      }
      ExpectRoundTrip(file, c.name + ", " + std::to_string(per_set) + " per set");
    }
  }
  std::string awkward;
  for (int r = 0; r < 2 * 25; ++r) awkward += Record(AwkwardText(rng, 160, true));
  ExpectRoundTrip(awkward, "awkward texts");
  ExpectRoundTrip("", "an empty file");
  ExpectRoundTrip(TwoSets({"", ""}, {"", ""}), "blank prompts");
}

// The largest layout: prompts 10000 to 64536 and those above 65535 are "!"
// lines, which give their text in notation (the number alone is why) or
// in hex.
TEST_F(BuildTest, TheLargestLayoutBuildsAgain) {
  std::mt19937 rng(65535);
  std::string file;
  file.reserve(2 * 65535 * 161);
  for (int r = 0; r < 2 * 65535; ++r) {
    std::string text = r % 7 == 0 ? AwkwardText(rng, 160, true) : r % 3 == 0 ? "" : "prompt " + std::to_string(r);
    file += Record(text);
  }
  ExpectRoundTrip(file, "2 x 65535");
}

// What lies beyond the sets, as the header describes it: a blank record
// in neither set is built again; one that holds text, and bytes after the
// last whole record, are not in the listing, so the listing is refused,
// and --per-set builds the sets alone.
TEST_F(BuildTest, WhatLiesBeyondTheSets) {
  const std::string sets = TwoSets({"a", "b"}, {"c", ""});
  ExpectRoundTrip(sets + Record(""), "a blank odd record");
  const struct {
    std::string beyond;
    std::string err;
  } cases[] = {
      {Record("odd"), "prompts: L.TXT, line 1: the header line says record 5 lies in neither set and holds text, "
                      "which the listing does not give: --per-set 2 builds the prompts without it\n"},
      {"xyz", "prompts: L.TXT, line 1: the header line says 3 bytes lie after the last whole record, which the "
              "listing does not give: --per-set 2 builds the prompts without them\n"},
      {Record("") + "x", "prompts: L.TXT, line 1: the header line says 1 byte lies after the last whole record, which "
                         "the listing does not give: --per-set 2 builds the prompts without them\n"},
      {Record("odd") + "xy",
       "prompts: L.TXT, line 1: the header line says record 5 lies in neither set and holds text, which the listing "
       "does not give: --per-set 2 builds the prompts without it\n"
       "prompts: L.TXT, line 1: the header line says 2 bytes lie after the last whole record, which the listing "
       "does not give: --per-set 2 builds the prompts without them\n"},
  };
  for (const auto& c : cases) {
    Put("F.DAT", sets + c.beyond);
    Put("L.TXT", Prompts({"list", "--all", "F.DAT"}).out);
    Put("G.DAT", "old");
    RunResult r = Prompts({"build", "-o", "G.DAT", "L.TXT"});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "prompts: nothing written: 1 line of L.TXT cannot be built\nprompts: G.DAT is left as it was\n");
    EXPECT_EQ(Get("G.DAT"), "old");
    r = Prompts({"build", "--per-set", "2", "-o", "G.DAT", "L.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(Get("G.DAT"), sets)) << c.err;
  }
}

// A CR or a byte 26 in a text is found wherever it lies against the line
// before it and against the blocks the reader scans: the line ahead of it
// and its offset in the text vary over more than a block each.
TEST_F(BuildTest, ALineEndInATextIsFoundAtEveryOffset) {
  const std::string header = "# P.DAT: 4 records, 2 prompts per set, 1 holds text\n";
  for (char end : {'\r', '\x1a'}) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t at = 0; at <= 33; ++at) {
        std::string text = std::string(at, 'a') + end + "b";
        std::string listing = header + "0001   " + std::string(before, 'x') + "\n0002   " + text + "\n";
        RunResult r = RunProgram(PROMPTS_BIN, {"build"}, dir_.path(), listing);
        std::string where = std::to_string(before) + "/" + std::to_string(at);
        EXPECT_EQ(r.status, 1) << where;
        EXPECT_EQ(r.err, "prompts: standard input, line 3: the text holds a CR or a byte 26, which no script line "
                         "carries\nprompts: nothing written: 1 line of standard input cannot be built\n")
            << where;
      }
    }
  }
}

// Each line that cannot be built is said with its number, all of them,
// and nothing is written: standard output gets nothing, and a file -o
// names is left as it was.
TEST_F(BuildTest, EachLineThatCannotBeBuiltIsSaidAndNothingIsWritten) {
  const std::string header = "# P.DAT: 4 records, 2 prompts per set, 1 holds text\n";
  const std::string long_text = "0001   " + std::string(249, 'x') + "\n";
  std::string hex_160;  // 160 more bytes in hex
  for (int i = 0; i < 160; ++i) hex_160 += " 41";
  const struct {
    std::string listing;
    std::string err;  // the lines before the last
  } cases[] = {
      {header + "0001   a\n0005   b\n", "line 3: prompt 5 is outside the layout: 2 prompts per set are prompts 1 to 4"},
      {header + "0000   b\n", "line 2: prompt 0 is outside the layout: 2 prompts per set are prompts 1 to 4"},
      {header + "\n0002   a\n# note\n0002   b\n", "line 5: prompt 2 is given twice, first on line 3"},
      {header + "0001  xa\n", "line 2: text in columns 5 to 7, which a prompt line keeps blank: its number field is "
                              "columns 1 to 4"},
      {header + "abc\n", "line 2: not a line of prompts list --all (a prompt line, a \"!\" line, a \"#\" line or an "
                         "empty line)"},
      {header + "00\n", "line 2: not a line of prompts list --all (a prompt line, a \"!\" line, a \"#\" line or an "
                        "empty line)"},
      {header + "?0001   a\\x08\n", "line 2: the line starts with \"?\", as list marks a line it escaped for a "
                                    "terminal: list into a file or a pipe, which get every byte as it is"},
      {header + "1/2   a\n", "line 2: a line of list --by-set, which build does not read: it reads what list --all "
                            "writes without it"},
      {header + long_text, "line 2: the line has 256 characters, more than the 255 of a script prompt line"},
      {header + "0001   a\rb\n", "line 2: the text holds a CR or a byte 26, which no script line carries"},
      {header + "!1 why\n", "line 2: not a \"!\" line as list writes it: \"!\", the prompt's number, a blank, why no "
                            "script line can carry it, \": \", and the text in escape notation or \"hex \" and its "
                            "bytes"},
      {header + "!1 the text holds byte 26: abc\n",
       "line 2: not a \"!\" line as list writes it: \"!\", the prompt's number, a blank, why no script line can carry "
       "it, \": \", and the text in escape notation or \"hex \" and its bytes"},
      {header + "!1 why: hex 4\n", "line 2: the bytes after \"hex \" are not written as list writes them: two hex "
                                   "digits each, a blank between"},
      {header + "!1 why: hex 41 \n", "line 2: the bytes after \"hex \" are not written as list writes them: two hex "
                                     "digits each, a blank between"},
      {header + "!2 why: hex 41" + hex_160 + "\n",
       "line 2: the text of prompt 2 is 161 bytes, more than the 160 a prompt holds"},
      {header + std::string(9000, '#') + "\n", "line 2: the line has more than 8192 characters, more than any line "
                                               "list writes"},
      {"0001   a\n" + header, "line 1: a prompt line before the header line, which gives the layout: put the header "
                              "first, or give --per-set N"},
      {header + header, "line 2: a second header line; the layout is line 1's"},
      {"# P.DAT: 5 records, 2 prompts per set, 0 hold text\n", "line 1: the header line's 5 records are not two sets "
                                                               "of 2 prompts"},
      {"# P.DAT: 2 records, 70000 prompts per set, 0 hold text\n",
       "line 1: the header line gives 70000 prompts per set, more than the 65535 of a prompt file"},
  };
  for (const auto& c : cases) {
    Put("L.TXT", c.listing);
    RunResult r = RunProgram(PROMPTS_BIN, {"build"}, dir_.path(), c.listing);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, "prompts: standard input, " + c.err + "\nprompts: nothing written: 1 line of standard input "
                     "cannot be built\n");
    Put("G.DAT", "old");
    r = Prompts({"build", "L.TXT", "-o", "G.DAT"});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_TRUE(EndsWith(r.err, "1 line of L.TXT cannot be built\nprompts: G.DAT is left as it was\n")) << r.err;
    EXPECT_EQ(Get("G.DAT"), "old");
    EXPECT_TRUE(Names(dir_.path(), ".").empty());
  }
  // Every line is said, in order; and without a header the end says why.
  RunResult r = RunProgram(PROMPTS_BIN, {"build"}, dir_.path(), "0001   a\nx\n\n0002   b\n!9\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prompts: standard input, line 2: not a line of prompts list --all (a prompt line, a \"!\" line, a "
                   "\"#\" line or an empty line)\n"
                   "prompts: standard input, line 5: not a \"!\" line as list writes it: \"!\", the prompt's number, "
                   "a blank, why no script line can carry it, \": \", and the text in escape notation or \"hex \" "
                   "and its bytes\n"
                   "prompts: standard input: no header line gives the layout (\"# NAME: R records, N prompts per "
                   "set, ...\", as list writes it): give --per-set N\n"
                   "prompts: nothing written: 4 lines of standard input cannot be built\n");
  r = RunProgram(PROMPTS_BIN, {"build"}, dir_.path(), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prompts: standard input: no header line gives the layout (\"# NAME: R records, N prompts per "
                   "set, ...\", as list writes it): give --per-set N\nprompts: nothing written\n");
}

// The lines build reads besides list's own: --per-set instead of the
// header (which is then a comment, like every other "#" line), the number
// fields talmere reads, a CR LF line end, a last line without its LF,
// lines of blanks; a note that no longer fits its prompt's text is a
// comment too.
TEST_F(BuildTest, WhatElseItReads) {
  const std::string listing =
      "# a comment: 1 record, 1 prompt per set\n"
      "0001   one\r\n"
      "  \t\n"
      "$A     ten~\n"
      "-001   last\n"
      "# prompt 2's length byte says 200, more than 160: its text is its first 160 bytes\n"
      "0002   short\n"
      "!10000 no 4-character number field reaches prompts 10000 to 64536: ^M^J\n"
      "0004";
  Put("L.TXT", listing);
  std::vector<std::string> texts(2 * 65535);
  texts[0] = "one";
  texts[1] = "short";
  texts[9999] = "\r\n";
  texts[9] = "ten ";
  texts[65534] = "last";
  std::string expected;
  for (const std::string& t : texts) expected += Record(t);
  RunResult r = Prompts({"build", "--per-set", "65535", "-o", "G.DAT", "L.TXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SameBytes(Get("G.DAT"), expected));
  // --per-set 0 with nothing to build: an empty file.
  r = RunProgram(PROMPTS_BIN, {"build", "--per-set", "0"}, dir_.path(), "# no header\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
