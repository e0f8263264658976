// prompts show, run as built: off a terminal as list writes the prompts,
// and on a real pseudo-terminal as the host shows them, under a UTF-8
// locale and under the C locale, never sending the terminal a command.
#include <gtest/gtest.h>

#include <cctype>
#include <iconv.h>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/terminal_run.h"

namespace {

// Runs prompts in cwd on a pseudo-terminal under LC_ALL=locale.
TerminalRun OnTerminal(const std::string& cwd, const std::vector<std::string>& args, const std::string& locale) {
  return RunOnTerminal(PROMPTS_BIN, args, cwd, locale);
}

const std::string kReset = "\x1b[0m";

// The terminal's line for a blank prompt, after its number.
const std::string kBlank = " is a blank prompt\r\n";

// What a terminal shows of prompt n: its number as list writes it, then,
// but for a blank prompt, three blanks and the text as shown.
std::string Numbered(size_t n, const std::string& text, const std::string& shown) {
  return PromptLine(static_cast<int>(n), "").substr(0, 4) + (text.empty() ? "" : "   ") + shown;
}

// Texts and how a terminal shows them under CP437, the same under every
// locale (ASCII, control bytes, escape sequences).
struct Shown1 {
  std::string text, shown;
};
const std::vector<Shown1>& AnyLocaleCases() {
  static const std::vector<Shown1> cases = {
      {"Hello \x1b[1;31mred\x1b[0m done", "Hello \x1b[1;31mred\x1b[0m done" + kReset + "\r\n"},
      {"\x1b[m\x1b[;1m\x1b[44;37;1mX", "\x1b[m\x1b[;1m\x1b[44;37;1mX" + kReset + "\r\n"},
      {"Main menu\r\n", "Main menu" + kReset + "\r\n"},
      {"\r\n", kReset + "\r\n"},
      {"\r\n\r\n", "\r\n" + kReset + "\r\n"},
      {"x\r\n\r\ny", "x\r\n\r\ny" + kReset + "\r\n"},
      {"", kBlank},
      // Other escape sequences: a clear screen, a window title with its
      // BEL, a hidden cursor, a sequence cut short, an ESC at the end.
      {"\x1b[2J\x1b]0;title\x07", "^[[2J^[]0;title\\x07" + kReset + "\r\n"},
      {"x\x1b[?25l", "x^[[?25l" + kReset + "\r\n"},
      {"y\x1b[1;3", "y^[[1;3" + kReset + "\r\n"},
      {"z\x1b", "z^[" + kReset + "\r\n"},
      {"\x1b\x1b[1m", "^[\x1b[1m" + kReset + "\r\n"},
      // A lone CR or LF is no line break; other control bytes are escaped,
      // as the script's pairs where it has them.
      {"a\rb\nc\r", "a^Mb^Jc^M" + kReset + "\r\n"},
      {"\n\r", "^J^M" + kReset + "\r\n"},
      {std::string("\x00\x01\x0c\x13\x14\x1a\t\x08\x7f", 9), "^@^A^L^R^T\\x1a\\x09\\x08\\x7f" + kReset + "\r\n"},
      {"^A [[ \\x41 ~", "^A [[ \\x41 ~" + kReset + "\r\n"},
  };
  return cases;
}

class ShowTest : public ProgramTest {
 protected:
  // Puts the texts into P.DAT, two sets of half of them each (an odd count
  // gets a blank prompt more), and shows them all on a terminal.
  TerminalRun ShowAll(const std::vector<std::string>& texts, const std::string& locale,
                      const std::vector<std::string>& options = {}) {
    std::vector<std::string> all = texts;
    if (all.size() % 2 == 1) all.push_back("");
    Put("P.DAT", Records(all));
    std::vector<std::string> args = {"show"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("P.DAT");
    for (size_t i = 1; i <= texts.size(); ++i) args.push_back(std::to_string(i));
    return OnTerminal(dir_.path(), args, locale);
  }
};

TEST_F(ShowTest, OnATerminalUnderAUtf8Locale) {
  std::string utf8 = Utf8Locale();
  if (utf8.empty()) GTEST_SKIP() << "no UTF-8 locale on this machine";
  std::vector<Shown1> cases = AnyLocaleCases();
  // CP437 to UTF-8: letters, box drawing, the cent sign that 0x9B is in
  // CP437 (in ISO 8859-1 it would be the C1 control CSI).
  cases.push_back({"caf\x82 \xc9\xcd\xbb \x9b \xe1", "caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc2\xa2 \xc3\x9f" +
                                                      kReset + "\r\n"});
  cases.push_back({"\x1b[1m\xb0\xb1\xb2\x1b[0m\r\n", "\x1b[1m\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\x1b[0m" + kReset + "\r\n"});
  std::vector<std::string> texts;
  std::string want;
  for (const Shown1& c : cases) {
    texts.push_back(c.text);
    want += Numbered(texts.size(), c.text, c.shown);
  }
  TerminalRun r = ShowAll(texts, utf8);
  EXPECT_EQ(r.status, 0) << Shown(r.out);
  EXPECT_TRUE(SameBytes(r.out, want));
  // One at a time, so that a difference names its case.
  for (size_t i = 0; i < cases.size() && HasFailure(); ++i) {
    TerminalRun one = OnTerminal(dir_.path(), {"show", "P.DAT", std::to_string(i + 1)}, utf8);
    EXPECT_EQ(Shown(one.out), Shown(Numbered(i + 1, cases[i].text, cases[i].shown)))
        << "case " << i << ": " << Shown(cases[i].text);
  }
}

TEST_F(ShowTest, OnATerminalUnderTheCLocale) {
  std::vector<Shown1> cases = AnyLocaleCases();
  // ASCII cannot show bytes 128 to 255 of CP437.
  cases.push_back({"caf\x82 \xc9\xcd\xbb \x9b \xff", "caf\\x82 \\xc9\\xcd\\xbb \\x9b \\xff" + kReset + "\r\n"});
  std::vector<std::string> texts;
  std::string want;
  for (const Shown1& c : cases) {
    texts.push_back(c.text);
    want += Numbered(texts.size(), c.text, c.shown);
  }
  TerminalRun r = ShowAll(texts, "C");
  EXPECT_EQ(r.status, 0) << Shown(r.out);
  EXPECT_TRUE(SameBytes(r.out, want)) << Shown(r.out);
}

// On a terminal each prompt comes after its number as list writes it (its
// number field, or the number itself where no field reaches it), in the
// order asked; a blank prompt, whatever bytes follow its length byte, is
// said in words that no text shown after the three blanks can look like.
// Off a terminal the lines are list's, as they were.
TEST_F(ShowTest, NumberedOnATerminal) {
  std::string file(161 * 65538, '\0');  // 32769 prompts per set
  struct Prompt {
    size_t number;
    std::string record, shown;
  } prompts[] = {
      {1, Record("Hello"), "0001   Hello" + kReset + "\r\n"},
      {2, Record("", 'x'), "0002 is a blank prompt\r\n"},
      {3, Record(" is a blank prompt"), "0003    is a blank prompt" + kReset + "\r\n"},
      {4, Record("two\r\nlines\r\n"), "0004   two\r\nlines" + kReset + "\r\n"},
      {10000, Record("far"), "10000   far" + kReset + "\r\n"},
      {64537, Record("wrapped"), "-999   wrapped" + kReset + "\r\n"},
      {65538, Record(""), "65538 is a blank prompt\r\n"},
  };
  for (const Prompt& p : prompts) file.replace(161 * (p.number - 1), 161, p.record);
  Put("P.DAT", file);
  std::vector<size_t> order = {3, 1, 2, 10000, 65538, 64537, 4, 1};
  std::vector<std::string> args = {"show", "P.DAT"};
  std::string want;
  for (size_t n : order) {
    args.push_back(std::to_string(n));
    for (const Prompt& p : prompts) {
      if (p.number == n) want += p.shown;
    }
  }
  for (const std::string& locale : {Utf8Locale(), std::string("C")}) {
    if (locale.empty()) continue;
    TerminalRun t = OnTerminal(dir_.path(), args, locale);
    EXPECT_EQ(t.status, 0) << locale;
    EXPECT_EQ(Shown(t.out), Shown(want)) << locale;
  }
  RunResult r = Prompts(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0003    is a blank prompt\n0001   Hello\n0002   \n"
            "!10000 no 4-character number field reaches prompts 10000 to 64536: far\n"
            "!65538 no script line reaches prompts above 65535: \n-999   wrapped\n"
            "0004   two^M^Jlines^M^J\n0001   Hello\n");
}

TEST_F(ShowTest, TheCodePageChosen) {
  std::string utf8 = Utf8Locale();
  if (utf8.empty()) GTEST_SKIP() << "no UTF-8 locale on this machine";
  const std::string text = "\xd5\xe9\x9b";
  struct Case {
    std::vector<std::string> options;
    std::string shown;
  } cases[] = {
      {{}, "\xe2\x95\x92\xce\x98\xc2\xa2"},                        // CP437: box corner, theta, cent
      {{"--codepage", "CP437"}, "\xe2\x95\x92\xce\x98\xc2\xa2"},
      {{"--codepage=CP850"}, "\xc4\xb1\xc3\x9a\xc3\xb8"},          // dotless i, U acute, o slash
      {{"--codepage", "ISO-8859-1"}, "\xc3\x95\xc3\xa9\\x9b"},      // 0x9B is the C1 control CSI there
  };
  for (const Case& c : cases) {
    TerminalRun r = ShowAll({text}, utf8, c.options);
    EXPECT_EQ(r.status, 0) << Shown(r.out);
    EXPECT_EQ(Shown(r.out), Shown("0001   " + c.shown + kReset + "\r\n"))
        << (c.options.empty() ? "" : c.options.back());
  }
}

// A code page may map bytes to the Unicode format controls that reorder
// or hide what a line shows (CP4899 has seven of them); those bytes are
// escaped, and the letters around them pass.
TEST_F(ShowTest, NoFormatControlFromACodePage) {
  std::string utf8 = Utf8Locale();
  if (utf8.empty()) GTEST_SKIP() << "no UTF-8 locale on this machine";
  iconv_t cd = iconv_open("UTF-8", "CP4899");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv knows no CP4899 here";
  iconv_close(cd);
  // 0xDC is U+202E (right-to-left override), 0xFD U+200E, 0xFE U+200F, 0xDB
  // U+202D, 0xDD U+202C, 0xFB U+202A, 0xFC U+202B; 0xC1 and 0xC2 are A and B.
  TerminalRun r = ShowAll({"\xc1\xdc\xc2\xfd\xfe\xdb\xdd\xfb\xfc"}, utf8, {"--codepage", "CP4899"});
  EXPECT_EQ(r.status, 0) << Shown(r.out);
  EXPECT_EQ(Shown(r.out), Shown("0001   A\\xdcB\\xfd\\xfe\\xdb\\xdd\\xfb\\xfc" + kReset + "\r\n"));
}

// Whatever a prompt file holds, the terminal gets no command: an ESC only
// starts a colour sequence, a CR only ends a line with its LF, no other
// byte below 32, no DEL, and, under UTF-8, valid UTF-8 with no C1 control;
// under the C locale, ASCII only.
TEST_F(ShowTest, NoPromptFileCommandsTheTerminal) {
  std::mt19937 rng(437);
  std::vector<std::string> texts;
  const std::string kinds = "\x1b[;0123456789m\r\n";
  const std::string params = "0123456789;";
  while (texts.size() < 400) {
    std::string t;
    size_t n = std::uniform_int_distribution<size_t>(0, 160)(rng);
    while (t.size() < n) {
      int pick = std::uniform_int_distribution<int>(0, 9)(rng);
      if (pick == 0) {  // a sequence that is, or nearly is, a colour sequence
        t += "\x1b[";
        for (int k = static_cast<int>(rng() % 5); k > 0; --k) t += params[rng() % params.size()];
        t += rng() % 3 != 0 ? 'm' : static_cast<char>(rng() % 256);
      } else {
        t += pick < 4 ? kinds[rng() % kinds.size()] : static_cast<char>(rng() % 256);
      }
    }
    texts.push_back(t.substr(0, 160));
  }
  for (const std::string& locale : {Utf8Locale(), std::string("C")}) {
    if (locale.empty()) continue;
    for (std::string code_page : {"CP437", "ISO-8859-1", "CP1252"}) {
      TerminalRun r = ShowAll(texts, locale, {"--codepage", code_page});
      ASSERT_EQ(r.status, 0) << Shown(r.out.substr(0, 200));
      std::string at = locale + " " + code_page;
      const std::string& out = r.out;
      size_t colours = 0;
      for (size_t i = 0; i < out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(out[i]);
        if (b == 0x1b) {
          size_t j = i + 1;
          ASSERT_TRUE(j < out.size() && out[j] == '[') << at << ": " << Shown(out.substr(i, 20));
          ++j;
          while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
          ASSERT_TRUE(j < out.size() && out[j] == 'm') << at << ": " << Shown(out.substr(i, 20));
          ++colours;
          i = j;
        } else if (b == '\r') {
          ASSERT_TRUE(i + 1 < out.size() && out[i + 1] == '\n') << at << ": " << Shown(out.substr(i, 20));
          ++i;
        } else if (b < 32 || b == 127) {
          FAIL() << at << ": byte " << int(b) << " at " << i << ": " << Shown(out.substr(i < 10 ? 0 : i - 10, 20));
        } else if (b >= 0x80) {
          ASSERT_NE(locale, "C") << at << ": byte " << int(b) << " under the C locale";
          // One UTF-8 character: its length, its code point.
          int len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
          ASSERT_GE(len, 2) << at << ": a stray continuation byte at " << i;
          ASSERT_LE(i + len, out.size());
          uint32_t cp = b & (0x7f >> len);
          for (int k = 1; k < len; ++k) {
            unsigned char c = static_cast<unsigned char>(out[i + k]);
            ASSERT_EQ(c & 0xc0, 0x80) << at << ": a cut character at " << i;
            cp = cp << 6 | (c & 0x3f);
          }
          ASSERT_FALSE(cp >= 0x80 && cp <= 0x9f) << at << ": C1 control U+" << std::hex << cp;
          i += len - 1;
        }
      }
      // Every prompt ends with the reset, and many colour sequences of
      // the random texts passed.
      EXPECT_GT(colours, 2 * texts.size()) << at;
    }
  }
}

// Off a terminal, and with --notation on one, each prompt is written as
// list writes it: a note line where its length byte is above 160, then its
// script prompt line or its "!" line; on a terminal, every byte but LF and
// printable ASCII then goes out as \xHH, a backslash that could start such
// an escape as \\, and a prompt line so changed starts with "?".
TEST_F(ShowTest, InEscapeNotation) {
  std::vector<std::string> recs = {
      Record("Hello\x1b[1m\r\n"), Record(""), Record("x\x1a"), WithLength(std::string(160, 'w'), 200),
      Record("caf\x82\x07\x9b"), Record("Name:  "), Record("C:\\x41\\DATA\\"), Record("c"),
  };
  std::string file;
  for (const std::string& r : recs) file += r;
  Put("P.DAT", file);
  RunResult listed = Prompts({"list", "--all", "P.DAT"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Each prompt's part of the listing, its note line with it.
  std::map<int, std::string> part;
  std::string lines = listed.out.substr(listed.out.find('\n') + 1);
  int number = 1;
  std::string pending;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    std::string line = lines.substr(at, end + 1 - at);
    at = end + 1;
    pending += line;
    if (line.rfind("# ", 0) == 0) continue;
    part[number++] = pending;
    pending.clear();
  }
  ASSERT_EQ(part.size(), 8u);
  EXPECT_EQ(part[4], "# prompt 4's length byte says 200, more than 160: its text is its first 160 bytes\n0004   " +
                         std::string(160, 'w') + "\n");
  std::vector<int> numbers = {5, 1, 2, 3, 4, 5, 6};
  std::vector<std::string> args = {"show", "P.DAT"};
  std::string want;
  for (int n : numbers) {
    args.push_back(std::to_string(n));
    want += part[n];
  }
  for (bool notation : {false, true}) {
    std::vector<std::string> a = args;
    if (notation) a.insert(a.begin() + 1, "--notation");
    RunResult r = Prompts(a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(r.out, want)) << notation;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(part[5], "0005   caf\x82\x07\x9b\n");
  std::string utf8 = Utf8Locale();
  for (const std::string& locale : {utf8, std::string("C")}) {
    if (locale.empty()) continue;
    TerminalRun t = OnTerminal(dir_.path(), {"show", "--notation", "P.DAT", "5", "3", "1", "7"}, locale);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(Shown(t.out), Shown("?0005   caf\\x82\\x07\\x9b\n"
                                  "!3 the text holds byte 26, which no script line can carry: hex 78 1a\n"
                                  "0001   Hello^[[1m^M^J\n"
                                  "?0007   C:\\\\x41\\DATA\\\n"))
        << locale;
  }
}

TEST_F(ShowTest, WhatIsRefused) {
  Put("P.DAT", Records({"a", "b", "c", "d", "e", "f", "g", "h"}));
  Put("ONE.DAT", Records({"a"}));
  Put("ODD.DAT", Records({"a", "b", "c"}));
  const std::string usage = PromptsUsageOf("show");
  std::vector<std::string> many = {"show", "P.DAT"};
  for (int i = 0; i < 1001; ++i) many.push_back("1");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"show", "P.DAT", "9"}, 2, "prompts: P.DAT holds prompts 1 to 8 (8 records, 4 prompts per set): it has no prompt 9\n"},
      {{"show", "P.DAT", "1", "0"}, 2, "prompts: P.DAT holds prompts 1 to 8 (8 records, 4 prompts per set): it has no prompt 0\n"},
      {{"show", "P.DAT", "99999999999"}, 2,
       "prompts: P.DAT holds prompts 1 to 8 (8 records, 4 prompts per set): it has no prompt 1000000000\n"},
      {{"show", "ODD.DAT", "3"}, 2, "prompts: ODD.DAT holds prompts 1 to 2 (3 records, 1 prompt per set): it has no prompt 3\n"},
      {{"show", "ONE.DAT", "1"}, 2, "prompts: ONE.DAT holds no prompts (1 record, 0 prompts per set): it has no prompt 1\n"},
      {{"show", "NOPE.DAT", "1"}, 2, "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"show", "--codepage", "NOSUCH", "P.DAT", "1"}, 2,
       "prompts: iconv knows no code page \"NOSUCH\" (iconv -l lists the names it knows)\n"},
      {{"show", "P.DAT"}, 2, "prompts: show takes a prompt file and the numbers of its prompts to show\n" + usage},
      {{"show"}, 2, "prompts: show takes a prompt file and the numbers of its prompts to show\n" + usage},
      {{"show", "P.DAT", "1", "x"}, 2, "prompts: show takes prompt numbers, not \"x\"\n" + usage},
      {{"show", "P.DAT", "+1"}, 2, "prompts: show takes prompt numbers, not \"+1\"\n" + usage},
      {{"show", "P.DAT", ""}, 2, "prompts: show takes prompt numbers, not \"\"\n" + usage},
      {{"show", "P.DAT", "-1"}, 2, "prompts: show takes prompt numbers, not \"-1\"\n" + usage},
      {{"show", "--codepage=", "P.DAT", "1"}, 2, "prompts: --codepage takes a code page's name, as CP437\n" + usage},
      {{"show", "--notation=1", "P.DAT", "1"}, 2, "prompts: the option --notation takes no value\n" + usage},
      {{"show", "--all", "P.DAT", "1"}, 2, "prompts: unknown option \"--all\" for show\n" + usage},
      {many, 2, "prompts: show takes at most 1000 prompt numbers\n" + usage},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  // The largest number and the smallest; options after the numbers.
  RunResult r = Prompts({"show", "P.DAT", "8", "1", "--notation"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0008   h\n0001   a\n");
  // A read that fails is reported with its reason, and nothing is shown.
  r = Prompts({"show", "P.DAT", "1", "2"}, "pread:P.DAT:2:5");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "prompts: Error reading P.DAT, Error: 5 (Input/output error)\n");
  EXPECT_EQ(r.out, "");
  // On a terminal too, a refusal goes to standard error alone.
  TerminalRun t = OnTerminal(dir_.path(), {"show", "P.DAT", "12"}, "C");
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.out, "prompts: P.DAT holds prompts 1 to 8 (8 records, 4 prompts per set): it has no prompt 12\n");
}

}  // namespace
