// The terminal-safe writer: what each rule escapes and lets pass, that a
// backslash is doubled exactly where it could pass for an escape, that
// output in pieces is the same as output whole, and, for random bytes,
// that a terminal gets nothing but text and the text gives the bytes back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <random>
#include <string>

#include "common/terminal_text.h"
#include "tests/terminal_run.h"
#include "tests/test_util.h"

namespace {

std::string Put(TerminalRule rule, const std::string& text, bool ends_line, size_t cap = 1 << 16) {
  std::string out(cap, '\0');
  size_t used = 0;
  size_t took = PutForTerminal(rule, text, ends_line, &out[0], cap, &used);
  EXPECT_EQ(took, text.size()) << Shown(text);
  out.resize(used);
  return out;
}

const char* RuleName(TerminalRule rule) {
  switch (rule) {
    case TerminalRule::kNone: return "none";
    case TerminalRule::kUtf8: return "utf8";
    case TerminalRule::kEightBit: return "eight-bit";
    case TerminalRule::kAscii: return "ascii";
  }
  return "?";
}

struct Case {
  TerminalRule rule;
  std::string text;
  std::string shown;
  bool ends_line = true;
};

const std::vector<Case>& Cases() {
  const TerminalRule u = TerminalRule::kUtf8, e = TerminalRule::kEightBit, a = TerminalRule::kAscii,
                     n = TerminalRule::kNone;
  static const std::vector<Case> cases = {
      {u, "Main menu: 1) Play", "Main menu: 1) Play"},
      {u, "", ""},
      // Bytes 0 to 31 and 127, the line ends among them.
      {u, std::string("a\x00\x01z\x1f\x7f", 6), "a\\x00\\x01z\\x1f\\x7f"},
      {u, "\n\r\t\x08\x1b", "\\x0a\\x0d\\x09\\x08\\x1b"},
      {u, "\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      // Characters of 2, 3 and 4 bytes pass, and U+00A0 after the C1 range.
      {u, "caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "caf\xc3\xa9 \xe2\x95\x94 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      {u, "\xc2\x80 \xc2\x9b" "2J \xc2\x9f \xc2\xa0", "\\xc2\\x80 \\xc2\\x9b2J \\xc2\\x9f \xc2\xa0"},
      {u, "\xc2\x9d" "52;c;aGk=\xc2\x9c", "\\xc2\\x9d" "52;c;aGk=\\xc2\\x9c"},
      // The format controls, whole, and their neighbours, which pass.
      {u, "\xd8\x9c|\xe2\x80\x8e|\xe2\x80\x8f", "\\xd8\\x9c|\\xe2\\x80\\x8e|\\xe2\\x80\\x8f"},
      {u, "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x80\\xae"},
      {u, "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
      {u, "\xd8\x9b\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xd8\x9b\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // No UTF-8: each byte alone. Stray continuations, overlong forms, a
      // surrogate, beyond U+10FFFF, bytes never used, cut characters.
      {u, "\x80\xbf", "\\x80\\xbf"},
      {u, "\xc0\x80\xc1\xbf", "\\xc0\\x80\\xc1\\xbf"},
      {u, "\xe0\x80\x80\xf0\x8f\xbf\xbf", "\\xe0\\x80\\x80\\xf0\\x8f\\xbf\\xbf"},
      {u, "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {u, "\xf4\x90\x80\x80\xf5\x80", "\\xf4\\x90\\x80\\x80\\xf5\\x80"},
      {u, "\xfe\xff", "\\xfe\\xff"},
      {u, "x\xe2\x80", "x\\xe2\\x80"},
      {u, "\xe2\x80x\xc3", "\\xe2\\x80x\\xc3"},
      {u, "\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
      // A backslash alone stays itself; before an x, another backslash or
      // an escape it is doubled, and at the end too, unless a line end of
      // the program's own follows.
      {u, "C:\\DATA\\PROMPTS", "C:\\DATA\\PROMPTS"},
      {u, "sed -i 's/\\r*$/\\r/'", "sed -i 's/\\r*$/\\r/'"},
      {u, "C:\\x41", "C:\\\\x41"},
      {u, "\\\\", "\\\\\\"},
      {u, "\\\x1b", "\\\\\\x1b"},
      {u, "\\\xc2\x9b", "\\\\\\xc2\\x9b"},
      {u, "\\\xc3\xa9", "\\\xc3\xa9"},
      {u, "\\X41", "\\X41"},
      {u, "a\\", "a\\"},
      {u, "a\\", "a\\\\", false},
      // Any other locale: bytes 128 to 159 escaped, 160 to 255 passing,
      // whatever sequences they make.
      {e, "\x80\x9f\xa0\xff", "\\x80\\x9f\xa0\xff"},
      {e, "\xc2\x9b\xe2\x80\xae", "\xc2\\x9b\xe2\\x80\xae"},
      {e, "\x07 \\x \\a", "\\x07 \\\\x \\a"},
      {e, "\\\x85", "\\\\\\x85"},
      // Printable ASCII only.
      {a, "caf\xc3\xa9 \xa0", "caf\\xc3\\xa9 \\xa0"},
      {a, "~ ^[ [[ !", "~ ^[ [[ !"},
      {a, "\x7f\\\x80", "\\x7f\\\\\\x80"},
      // No terminal: every byte as it is.
      {n, "\x1b[2J\\x41\n\xc2\x9b\xff\\", "\x1b[2J\\x41\n\xc2\x9b\xff\\"},
      {n, "\\", "\\", false},
  };
  return cases;
}

TEST(TerminalTextTest, WhatEachRuleEscapes) {
  for (const Case& c : Cases()) {
    std::string at = std::string(RuleName(c.rule)) + " " + Shown(c.text) + (c.ends_line ? "" : " (no line end)");
    EXPECT_EQ(Shown(Put(c.rule, c.text, c.ends_line)), Shown(c.shown)) << at;
    EXPECT_EQ(NeedsEscape(c.rule, c.text, c.ends_line), c.shown != c.text) << at;
  }
}

// A writer that makes room whenever the text does not fit gets the same
// bytes: a piece never ends inside an escape or a character (the next one
// would start it again).
TEST(TerminalTextTest, InPiecesAsWhole) {
  for (const Case& c : Cases()) {
    for (size_t cap : {16, 17, 19}) {
      std::string text = c.text, all;
      std::string piece(cap, '\0');
      while (!text.empty()) {
        size_t used = 0;
        size_t took = PutForTerminal(c.rule, text, c.ends_line, &piece[0], cap, &used);
        ASSERT_GT(took, 0u) << Shown(text);
        all += piece.substr(0, used);
        text.erase(0, took);
      }
      EXPECT_EQ(Shown(all), Shown(c.shown)) << RuleName(c.rule) << " " << Shown(c.text) << " cap " << cap;
    }
  }
}

TEST(TerminalTextTest, FormatControls) {
  for (uint32_t cp : {0x061cu, 0x200eu, 0x200fu, 0x202au, 0x202bu, 0x202cu, 0x202du, 0x202eu, 0x2066u, 0x2067u,
                      0x2068u, 0x2069u}) {
    EXPECT_TRUE(IsFormatControl(cp)) << std::hex << cp;
  }
  for (uint32_t cp : {0x061bu, 0x061du, 0x200du, 0x2010u, 0x2029u, 0x202fu, 0x2065u, 0x206au, 0x9bu, 0x41u}) {
    EXPECT_FALSE(IsFormatControl(cp)) << std::hex << cp;
  }
}

// Random bytes, drawn mostly from those that matter: whatever they are, a
// terminal gets text only, and that text gives them back.
TEST(TerminalTextTest, RandomBytesReachNoTerminalRaw) {
  std::mt19937 rng(25);
  const std::vector<std::string> atoms = {"\\", "x", "\x1b", "\n", "\r", "\x7f", "\xc2\x9b", "\xc2\x9d", "\xc3\xa9",
                                          "\xe2\x80\xae", "\xe2\x81\xa6", "\xd8\x9c", "\xf0\x9f\x98\x80", "\xed\xa0\x80",
                                          "\xe2\x80", "\xc3", "A", " "};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t len = std::uniform_int_distribution<size_t>(0, 40)(rng);
    while (text.size() < len) {
      if (rng() % 3 == 0) {
        text += static_cast<char>(rng() % 256);
      } else {
        text += atoms[rng() % atoms.size()];
      }
    }
    bool ends_line = rng() % 2 == 0;
    for (TerminalRule rule : {TerminalRule::kUtf8, TerminalRule::kEightBit, TerminalRule::kAscii}) {
      std::string shown = Put(rule, text, ends_line);
      std::string at = std::string(RuleName(rule)) + " " + Shown(text);
      ASSERT_TRUE(SafeForTerminal(shown, rule == TerminalRule::kUtf8)) << at;
      ASSERT_EQ(shown.find_first_of("\n\r"), std::string::npos) << at;
      if (rule == TerminalRule::kAscii) {
        for (char ch : shown) ASSERT_LT(static_cast<unsigned char>(ch), 127) << at;
      }
      // A line end of the program's own may follow: read back with it.
      std::string end = ends_line ? "\n" : "";
      ASSERT_EQ(Shown(Unescaped(shown + end)), Shown(text + end)) << at << " as " << Shown(shown);
      ASSERT_EQ(NeedsEscape(rule, text, ends_line), shown != text) << at;
    }
  }
}

TEST(TerminalTextTest, TheRuleOfADescriptor) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(TerminalRuleFor(PosixOs(), pipe_fds[1]), TerminalRule::kNone);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  int null_fd = open("/dev/null", O_WRONLY);
  EXPECT_EQ(TerminalRuleFor(PosixOs(), null_fd), TerminalRule::kNone);
  close(null_fd);
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  TerminalRule rule = TerminalRuleFor(PosixOs(), slave);
  EXPECT_TRUE(rule == TerminalRule::kUtf8 || rule == TerminalRule::kEightBit) << RuleName(rule);
  close(slave);
  close(master);
}

}  // namespace
