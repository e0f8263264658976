#include "common/script_format.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

std::string Decode(const std::string& encoding) { return std::string(DecodePromptText(encoding).View()); }

EncodedText Encode(const std::string& text) {
  EncodedText e;
  EncodePromptText(text, &e);
  return e;
}


TEST(EncodeTest, ChosenForms) {
  struct Case {
    std::string text, encoding;
  } cases[] = {
      {"", ""},
      {"Hello\r\n", "Hello^M^J"},
      {std::string("\0\1\n\f\r\x13\x14\x1b^", 9), "^@^A^J^L^M^R^T^[^^"},
      {"5^3", "5^^3"},
      {"Name:  ", "Name:~~"},      // trailing blanks as tildes
      {"   ", " ~~"},              // ... but the first byte stays a blank
      {" ", " "},
      {"~ ", "~~"},                // a first '~' is spared by the decoder
      {"ab~ ", "ab~ "},            // '~~' would read back as two blanks
      {"ab~   ", "ab~ ~~"},
      {"a~b  ", "a~b~~"},
      {"~", "~"},
      {"a~b", "a~b"},
      {"a[b", "a[b"},
      {"x[", "x["},
      {"[\x1b", "[^["},
      {"\x1b[", "^[["},
      {"[^", "[^^"},
      {"\t\x02\x0b\x1f\x7f\x80\xff", "\t\x02\x0b\x1f\x7f\x80\xff"},  // no escape: as they are
      {std::string(124, '\x01'), [] {
         std::string s;
         for (int i = 0; i < 124; ++i) s += "^A";
         return s;
       }()},                                                      // 248 characters: fits
      {std::string(200, 'a'), std::string(200, 'a')},
  };
  for (const Case& c : cases) {
    EncodedText e = Encode(c.text);
    EXPECT_EQ(e.fault, TextFault::kNone) << Shown(c.text);
    EXPECT_EQ(std::string(e.View()), c.encoding) << Shown(c.text);
    EXPECT_EQ(Decode(c.encoding), c.text) << Shown(c.text);
  }
}

TEST(EncodeTest, Refusals) {
  struct Case {
    std::string text;
    TextFault fault;
    size_t size;  // what the encoding would need, for kTooLong
    std::string reason;
  } cases[] = {
      {"a\x1a", TextFault::kByte26, 0, "the text holds byte 26, which no script line can carry"},
      {"\x1a", TextFault::kByte26, 0, ""},
      {"[[", TextFault::kDoubleBracket, 0, "the text holds \"[[\", which a script always reads as an escape"},
      {"a[[[b", TextFault::kDoubleBracket, 0, ""},
      {"a~", TextFault::kTrailingTilde, 0, "the text ends in \"~\", which a script reads as a blank"},
      {"~~", TextFault::kTrailingTilde, 0, ""},
      {"a~b~", TextFault::kTrailingTilde, 0, ""},
      {std::string(125, '\x01'), TextFault::kTooLong, 250,
       "the text needs 250 characters in escape notation, more than the 248 of a script line"},
      {std::string(160, '^'), TextFault::kTooLong, 320, ""},
      {std::string(249, 'a'), TextFault::kTooLong, 249, ""},
      // The first fault in the text is the one reported.
      {"\x1a[[", TextFault::kByte26, 0, ""},
      {"[[\x1a~", TextFault::kDoubleBracket, 0, ""},
      {std::string(150, '\r') + "\x1a", TextFault::kByte26, 0, ""},
  };
  for (const Case& c : cases) {
    EncodedText e = Encode(c.text);
    EXPECT_EQ(e.fault, c.fault) << Shown(c.text);
    EXPECT_EQ(e.View(), "") << Shown(c.text);
    if (c.fault == TextFault::kTooLong) {
      EXPECT_EQ(e.size, c.size) << Shown(c.text);
    }
    if (!c.reason.empty()) {
      EXPECT_EQ(TextFaultReason(e).View(), c.reason) << Shown(c.text);
    }
  }
  EXPECT_EQ(TextFaultReason(Encode("ok")).View(), "");
}

// Every text of up to 4 bytes drawn from the awkward ones: what the encoder
// accepts decodes back, as a script line can carry it; what it refuses has
// the fault it names.
TEST(EncodeTest, AcceptedTextsDecodeBack) {
  const std::string alphabet("\0\1\n\f\r\x13\x14\x1a\x1b^[~ a\xc8\t", 16);
  std::vector<std::string> texts = {""};
  size_t from = 0;
  for (int len = 1; len <= 4; ++len) {
    size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  size_t accepted = 0;
  for (const std::string& t : texts) {
    EncodedText e = Encode(t);
    std::string enc(e.View());
    switch (e.fault) {
      case TextFault::kNone:
        ++accepted;
        ASSERT_EQ(Decode(enc), t) << Shown(t) << " as " << Shown(enc);
        ASSERT_LE(enc.size(), kMaxEncoded);
        ASSERT_EQ(enc.find_first_of(std::string("\r\n\x1a", 3)), std::string::npos) << Shown(t);
        // A trailing blank is written as a blank only where a '~' would
        // not read back as one.
        if (!enc.empty() && enc.back() == ' ') {
          ASSERT_NE(Decode(enc.substr(0, enc.size() - 1) + "~"), t) << Shown(t);
        }
        break;
      case TextFault::kByte26: ASSERT_NE(t.find('\x1a'), std::string::npos) << Shown(t); break;
      case TextFault::kDoubleBracket: ASSERT_NE(t.find("[["), std::string::npos) << Shown(t); break;
      case TextFault::kTrailingTilde: ASSERT_TRUE(t.size() > 1 && t.back() == '~') << Shown(t); break;
      case TextFault::kTooLong: FAIL() << Shown(t);
    }
  }
  EXPECT_GT(accepted, texts.size() / 2);
}

// The other way round: every text that some script text decodes to is
// accepted. All script texts of up to 6 characters over these are tried.
TEST(EncodeTest, RefusesOnlyWhatNoScriptTextSays) {
  const std::string alphabet = "^[~ a@A";
  std::vector<std::string> encodings = {""};
  size_t from = 0;
  for (int len = 1; len <= 6; ++len) {
    size_t to = encodings.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) encodings.push_back(encodings[i] + c);
    }
    from = to;
  }
  std::set<std::string> said;
  for (const std::string& e : encodings) said.insert(Decode(e));
  for (const std::string& t : said) {
    // Each byte takes at most 2 characters, so a text of up to 3 bytes has
    // all of its encodings among those tried.
    if (t.size() > 3) continue;
    EncodedText e = Encode(t);
    ASSERT_EQ(e.fault, TextFault::kNone) << Shown(t);
    ASSERT_EQ(Decode(std::string(e.View())), t) << Shown(t);
  }
  // And what is never said is refused: "[[", a trailing '~'.
  for (const char* t : {"[[", "a~", "~~", "a[[", "[[ "}) EXPECT_EQ(said.count(t), 0u) << t;
}

TEST(NumberFieldTest, ReadBackByTheScriptReader) {
  for (uint32_t n = 0; n <= 70000; ++n) {
    char field[4];
    bool ok = NumberField(n, field);
    bool reachable = (n >= 1 && n <= 9999) || (n >= 64537 && n <= 65535);
    ASSERT_EQ(ok, reachable) << n;
    ASSERT_EQ(NumberFaultReason(n).empty(), reachable) << n;
    if (!ok) continue;
    Str255 line(std::string(field, 4) + "   x");
    uint16_t number = 0;
    ASSERT_TRUE(SplitPromptLine(line, &number)) << n;
    ASSERT_EQ(number, n) << n;
    ASSERT_EQ(line.View(), "x") << n;
  }
  char field[4];
  ASSERT_TRUE(NumberField(2, field));
  EXPECT_EQ(std::string(field, 4), "0002");
  ASSERT_TRUE(NumberField(65535, field));
  EXPECT_EQ(std::string(field, 4), "-001");
  ASSERT_TRUE(NumberField(64537, field));
  EXPECT_EQ(std::string(field, 4), "-999");
  EXPECT_EQ(NumberFaultReason(10000), "no 4-character number field reaches prompts 10000 to 64536");
  EXPECT_EQ(NumberFaultReason(65536), "no script line reaches prompts above 65535");
}

// The two lines of a prompt: its script prompt line where one can carry
// it, else the "!" line that says why not, with the text in notation where
// that can carry it, else in hex. A line that is no prompt line is never
// half built.
TEST(ScriptLineTest, APromptLineOrTheLineThatSaysWhyNot) {
  struct Case {
    uint32_t number;
    std::string text;
    bool prompt_line;
    std::string line;
  } cases[] = {
      {12, "Hello\r\n", true, "0012   Hello^M^J"},
      {1, "", true, "0001   "},
      {65535, "last", true, "-001   last"},
      {9999, "a  ", true, "9999   a~~"},
      {12, "a\x1a", false, "!12 the text holds byte 26, which no script line can carry: hex 61 1a"},
      {3, "x~", false, "!3 the text ends in \"~\", which a script reads as a blank: hex 78 7e"},
      {10000, "far^", false, "!10000 no 4-character number field reaches prompts 10000 to 64536: far^^"},
      {0, "", false, "!0 prompts are numbered from 1: "},
      {70000, "[[", false,
       "!70000 no script line reaches prompts above 65535; the text holds \"[[\", which a script always reads "
       "as an escape: hex 5b 5b"},
  };
  for (const Case& c : cases) {
    EncodedText enc = Encode(c.text);
    ScriptLine line;
    line.Add("<");
    ASSERT_EQ(MakePromptLine(c.number, enc, &line), c.prompt_line) << c.number;
    if (!c.prompt_line) {
      EXPECT_EQ(line.View(), "<") << c.number;
      MakeUnscriptableLine(c.number, c.text, enc, &line);
    }
    EXPECT_EQ(std::string(line.View()), "<" + c.line) << c.number;
  }
}

// No 4-character number text at all reaches 10000 to 64536: refusing
// those prompts refuses nothing a script could say.
TEST(NumberFieldTest, NoFourCharacterTextReachesTheGap) {
  const std::string alphabet = "0123456789abcdefABCDEF$+-xXhH ";
  std::string t(4, ' ');
  size_t parsed = 0;
  for (char a : alphabet)
    for (char b : alphabet)
      for (char c : alphabet)
        for (char d : alphabet) {
          t[0] = a, t[1] = b, t[2] = c, t[3] = d;
          uint16_t v;
          if (!ParseNumber(t, &v)) continue;
          ++parsed;
          ASSERT_TRUE(v <= 9999 || v >= 64537) << t << " gives " << v;
        }
  EXPECT_GT(parsed, 10000u);
}

}  // namespace
