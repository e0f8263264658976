/*
 * Checks the script layer from the bottom up: numbers, single prompt lines, the decoding of prompt
 * text, and then the reader that walks a script file. The first groups call plain functions with
 * tables of input and expected result. The reader tests share one Upgrader through a fixture: Open
 * writes a script to a temporary folder and attaches it, and ReadHeader, SkipToPrompts and
 * ReadScriptLine then each take up the script where the call before left it, so they must run in
 * that order. Messages go to standard output, which the tests capture and compare byte for byte.
 */
#include "upgrader/script.h"

#include <gtest/gtest.h>

#include <string>

#include "common/script_format.h"
#include "tests/test_util.h"

namespace {

// A value is cut to its low sixteen bits, not refused: 70000 gives 70000 - 65536 = 4464, and -$1F
// gives 65536 - 31 = 65505. What is refused is a value too wide for 32 bits: decimal stops at
// 2147483647 and -2147483648, while hex may use all 32 bits, so $FFFFFFFF passes and $100000000
// does not. Blanks may stand on either side, tabs may not. The form with a closing H takes blanks
// only behind it, and a minus goes with $ but not with 0x.
TEST(ScriptTest, ParseNumber) {
  struct Case {
    std::string text;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"12", true, 12}, {"0012", true, 12}, {"  12", true, 12}, {"12  ", true, 12},
      {" 12 ", true, 12}, {"+012", true, 12},
      {"$1F", true, 31}, {"1FH", true, 31}, {"1fh", true, 31}, {"0x1F", true, 31},
      {"0X1f", true, 31}, {" $1F", true, 31}, {"1FH  ", true, 31},
      {"-3", true, 65533}, {"-$1F", true, 65505}, {"$FFFFFFFF", true, 65535},
      {"-$FFFFFFFF", true, 1}, {"$00000000FFFF", true, 65535},
      {"65536", true, 0}, {"70000", true, 4464}, {"-1", true, 65535},
      {"2147483647", true, 65535}, {"-2147483648", true, 0},
      {" 250 ", true, 250}, {"0FAH", true, 250}, {"FAH", true, 250}, {"0xFA", true, 250},
      {"$FA", true, 250}, {"0", true, 0}, {"-0", true, 0},
      {"12ab", false, 0}, {"1 2", false, 0}, {"1.5", false, 0}, {"", false, 0},
      {"   ", false, 0}, {" 1FH", false, 0}, {"H", false, 0}, {"0x", false, 0},
      {"$", false, 0}, {"+", false, 0}, {"-", false, 0}, {"-0x1F", false, 0},
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"$100000000", false, 0},
      {"\t12", false, 0}, {"12\t", false, 0}, {"+-1", false, 0}, {"$G", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // A start value that no row expects, so a call that reports success without storing a number
    // fails the comparison below.
    uint16_t v = 4242;
    EXPECT_EQ(ParseNumber(c.text, &v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
  }
}

// The number is read from the first four bytes and the text starts at the eighth; the three bytes
// between are dropped unread. So "123456789" gives 1234 and "89", and "1234567" gives 1234 and an
// empty text. The four bytes follow the rules of ParseNumber, which is why "00CH" is 12. SOP and
// EOP hold no number and come back as malformed.
TEST(ScriptTest, SplitPromptLine) {
  struct Case {
    std::string line;
    bool ok;
    uint16_t number;
    std::string text;
  } cases[] = {
      {"0012   Hello", true, 12, "Hello"},
      {" 12 xxxHello", true, 12, "Hello"},
      {"00CH   x", true, 12, "x"},
      {"0x0C   x", true, 12, "x"},
      {"$00C   x", true, 12, "x"},
      {"12", true, 12, ""},
      {"12345", true, 1234, ""},
      {"123456789", true, 1234, "89"},
      {"1234567", true, 1234, ""},
      {"12345678", true, 1234, "8"},
      {"12ab   x", false, 0, ""},
      {"", false, 0, ""},
      {"    ", false, 0, ""},
      {"SOP", false, 0, ""},
      {"EOP ", false, 0, ""},
      {"eop", false, 0, ""},
  };
  for (const Case& c : cases) {
    Str255 line(c.line);
    // The line is both input and output: on success the call leaves only the prompt text in it.
    // The number is compared on success alone, so nothing is promised about it for a malformed
    // line.
    uint16_t number = 0;
    EXPECT_EQ(SplitPromptLine(line, &number), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(number, c.number) << c.line;
      EXPECT_EQ(line.View(), c.text) << c.line;
    } else {
      EXPECT_EQ(line.View(), c.line) << "a malformed line is left untouched";
    }
  }
}

// "^" and the byte after it become one byte, and a letter without a code of its own, lower case
// included, gives a zero byte. "[[" becomes an escape, so "[[[" is an escape and a plain "[".
// Tildes at the end of the text become blanks, except one that is the very first byte: "~~~" gives
// "~" and two blanks. That step looks at the decoded text, so in "ab~^" the last "^" vanishes
// first and the tilde before it then counts as the end.
TEST(ScriptTest, DecodePromptText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hello^M^J", "Hello\r\n"},
      {"[[[1mBold[[[0m", "\x1b[1mBold\x1b[0m"},
      {"^A^J^L^M^R^T^[^^", "\x01\x0a\x0c\x0d\x13\x14\x1b^"},
      {"5^^3", "5^3"},
      {"^^^", "^"},
      {"a^xb", std::string("a\0b", 3)},
      {"^a", std::string("\0", 1)},
      {"abc^", "abc"},
      {"a[b", "a[b"},
      {"x[", "x["},
      {"[[[", "\x1b["},
      {"Name:~~", "Name:  "},
      {"~~~", "~  "},
      {"~", "~"},
      {"a~b", "a~b"},
      {"ab~^", "ab "},
      {"", ""},
      {"^[[[", "\x1b\x1b"},
      // Texts of eight bytes and more, read a word at a time: a pair at a
      // word's end, across two words, in the last bytes, and a last "^".
      {"abcdefg^M", "abcdefg\r"},
      {"abcdefgh^Mijklmnop", "abcdefgh\rijklmnop"},
      {"abcdef[[[x", "abcdef\x1b[x"},
      {"0123456789abc^^", "0123456789abc^"},
      {"0123456789abcd^", "0123456789abcd"},
      {"0123456789[", "0123456789["},
      {"Press a key:~~~~~~", "Press a key:      "},
      {"~~~~~~~~~~", "~         "},
      // Sixteen bytes and more, read sixteen at a time: a pair across two
      // blocks, one at a block's start, an unpaired "[" inside one, a last
      // "^" after whole blocks, a pair in the last bytes after a block.
      {"0123456789abcde^Mfghij", "0123456789abcde\rfghij"},
      {"0123456789abcdef^Mghijklmnopqrstu^J", "0123456789abcdef\rghijklmnopqrstu\n"},
      {"01234[6789abcdef0123456789", "01234[6789abcdef0123456789"},
      {"0123456789abcdef0123456789abcdef^", "0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef01234[[[m", "0123456789abcdef01234\x1b[m"},
      {"0123456789abcdefghijklmnop~~~~~~~~~~~~~~~~~~~~", "0123456789abcdefghijklmnop                    "},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePromptText(c.in).View(), c.out) << c.in;
}

// A pair, an unpaired "[", and a "[" before a byte that a word-wide compare
// can mistake for one, at every offset of texts up to three blocks long:
// the long texts, read sixteen and eight bytes at a time, decode as the
// same bytes do one by one in a text of their own.
TEST(ScriptTest, DecodeFindsEachPairAtEveryOffset) {
  // "Z" is 0x5A and "[" is 0x5B, so they differ in the lowest bit alone. A zero-byte test on a
  // whole word that works by subtraction can carry a borrow from a matching "[" into the "Z"
  // behind it and report a second match; "[Z" would then decode as a pair.
  const char* tokens[] = {"[[[", "[[x", "[Z", "[a", "^M", "^^", "^[", "Z[a"};
  for (const char* token : tokens) {
    std::string t = token;
    // The token by itself is at most three bytes long, too short for the wide reads, so its
    // decoding serves as the reference for the long texts. It is copied into a string because the
    // decoder's result lasts only to the end of this statement.
    std::string alone(DecodePromptText(t).View());
    for (size_t size = t.size(); size <= 48; ++size) {
      for (size_t at = 0; at + t.size() <= size; ++at) {
        // The filler letters belong to no pair and are no tildes, so they must come through
        // unchanged and the expected text is simply filler, decoded token, filler.
        std::string in = std::string(at, 'a') + t + std::string(size - at - t.size(), 'b');
        std::string want = std::string(at, 'a') + alone + std::string(size - at - t.size(), 'b');
        ASSERT_EQ(DecodePromptText(in).View(), want) << in;
      }
    }
  }
  // Last in the text, a "[" is itself and a "^" yields nothing.
  for (size_t size = 1; size <= 48; ++size) {
    std::string plain(size - 1, 'a');
    ASSERT_EQ(DecodePromptText(plain + "[").View(), plain + "[") << size;
    ASSERT_EQ(DecodePromptText(plain + "^").View(), plain) << size;
  }
}

// With less room than the decoding takes, the decoder gives its first
// bytes and writes nothing past the room, however it reads the text.
TEST(ScriptTest, DecodeIntoStopsAtTheRoom) {
  // Three pairs shrink the 59 bytes to 56, and each has to be cut off correctly: with room for 17
  // bytes the result ends in the carriage return, with 16 just before it.
  const std::string in = "0123456789abcdef^Mghij[[[klmnopqrstuvwxyz^^ABCDEFGHIJKLMNOP";
  const std::string whole = "0123456789abcdef\rghij\x1b[klmnopqrstuvwxyz^ABCDEFGHIJKLMNOP";
  for (size_t room = 0; room <= whole.size(); ++room) {
    // The 32 extra bytes are a guard zone, as wide as two of the sixteen-byte blocks. A block
    // stored whole near the end of the room would overwrite some of the "#" marks.
    std::string out(room + 32, '#');
    size_t n = DecodePromptTextInto(in, out.data(), room);
    // This also pins the returned count: a count below the room would make the left side shorter
    // than the expected one.
    EXPECT_EQ(out.substr(0, n), whole.substr(0, room)) << room;
    EXPECT_EQ(out.substr(room), std::string(32, '#')) << room;
  }
}

// The longest text a Str255 holds, made of tildes alone: the first one stays and the last becomes
// a blank, with the length still 255.
TEST(ScriptTest, DecodeNeverGrowsTheText) {
  std::string in(255, '~');
  Str255 out = DecodePromptText(in);
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out[0], '~');
  EXPECT_EQ(out[254], ' ');
}

// The reader over a script held in a file.
class ScriptReaderTest : public ::testing::Test {
 protected:
  // ScriptName is the bare "s" while the file is opened by its full path, so the expected messages
  // can name "s" whatever the temporary folder is called. A test that opens several scripts has to
  // close each one before the next call, since all use the same ScriptFile.
  void Open(const std::string& bytes) {
    TextAttach(u_.ConOut, 1);
    WriteFileBytes(dir_ / "s", bytes);
    u_.ScriptName.Set("s");
    ASSERT_EQ(TextOpenRead(u_.ScriptFile, dir_ / "s"), 0);
  }
  // Runs after tests that have already closed the script in their loop too, so the result of this
  // close is not checked.
  void TearDown() override { (void)TextClose(u_.ScriptFile); }
  TempDir dir_;
  Upgrader u_{PosixOs()};
};

TEST_F(ScriptReaderTest, ReadHeaderFillsTheFourFields) {
  Open("PROMPTS.DAT\r\n2.0\r\n 250 \r\nUPGRADE.LOG\r\nSOP\r\n");
  ASSERT_EQ(ReadHeader(u_), Step::kOk);
  EXPECT_EQ(u_.PromptName.View(), "PROMPTS.DAT");
  EXPECT_EQ(u_.VersionLabel.View(), "2.0");
  EXPECT_EQ(u_.NewCount, 250);
  EXPECT_EQ(u_.LogName.View(), "UPGRADE.LOG");
  EXPECT_EQ(SkipToPrompts(u_), Step::kOk);
  // Reading SOP used up the last line, so the end is seen at once, without a further read.
  bool ended = false;
  EXPECT_EQ(ScriptEnded(u_, &ended), Step::kOk);
  EXPECT_TRUE(ended);
}

// A name that is too long stops the run, because a cut name would stand for another file. The
// version label is only shown text, so 90 bytes are cut to 79 and the header is still accepted.
TEST_F(ScriptReaderTest, HeaderNamesAreNeverCut) {
  const std::string n79(79, 'p'), n80(80, 'p');
  struct Case {
    const char* what;
    std::string header;
    Step step;
    std::string console;
    std::string label;
  } cases[] = {
      {"names of 79 bytes fit", n79 + "\r\n2\r\n1\r\n" + n79 + "\r\n", Step::kOk, "", "2"},
      {"a label is cut as ever", "P\r\n" + std::string(90, 'v') + "\r\n1\r\nL\r\n", Step::kOk, "",
       std::string(79, 'v')},
      {"a prompt file name of 80 bytes", n80 + "\r\n2\r\n1\r\nL\r\n", Step::kFailed,
       "Name \"" + n80 + "\" in s is longer than 79 characters, please correct and restart\r\n", ""},
      {"a log name of 80 bytes", "P\r\n2\r\n1\r\n" + n80 + "\r\n", Step::kFailed,
       "Name \"" + n80 + "\" in s is longer than 79 characters, please correct and restart\r\n", ""},
  };
  for (const Case& c : cases) {
    Open(c.header + "SOP\r\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadHeader(u_), c.step) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.what;
    if (c.step == Step::kOk) {
      EXPECT_EQ(u_.VersionLabel.View(), c.label) << c.what;
    }
    (void)TextClose(u_.ScriptFile);
  }
}

// The result depends on the blocks already done. Before the first block any such end is a failure;
// after one, nothing more or only empty lines is the normal end, kNoBlock without a message, while
// a header that has begun is a failure. A complete header with nothing behind it already fails
// here and does not get as far as SkipToPrompts. A Ctrl-Z ends the script wherever it stands, so
// the lines after it do not complete a header.
TEST_F(ScriptReaderTest, ScriptsThatEndWhereAHeaderShouldBe) {
  const std::string no_block = "s holds no upgrade block, please correct and restart\r\n";
  const std::string cut = "The last block of s ends inside its header, please correct and restart\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t blocks_done;
    Step step;
    std::string console;
  } cases[] = {
      {"empty script", "", 0, Step::kFailed, no_block},
      {"only a Ctrl-Z", "\x1a", 0, Step::kFailed, no_block},
      {"a header and nothing else", "P\r\n2\r\n3\r\nL\r\n", 0, Step::kFailed, no_block},
      {"a prompt file as the script", std::string("\x03" "abc\0\0\x05" "de\x1a", 10), 0, Step::kFailed, no_block},
      {"LF-only line ends read as one line", "P\n2\n3\nL\nSOP\nEOP\n", 0, Step::kFailed,
       "The lines of s end in LF alone, but a script needs CR LF line ends (sed -i 's/\\r*$/\\r/' s), "
       "please correct and restart\r\n"},
      {"the end after a block", "", 1, Step::kNoBlock, ""},
      {"a Ctrl-Z after a block", "\x1a", 1, Step::kNoBlock, ""},
      {"four empty lines after a block", "\r\n\r\n\r\n\r\n", 1, Step::kNoBlock, ""},
      {"a last header and nothing else", "P\r\n2\r\n3\r\nL\r\n", 1, Step::kFailed, cut},
      {"a last header cut short", "P\r\n2\r\n", 1, Step::kFailed, cut},
      {"a Ctrl-Z inside the last header", "P\r\n2\x1a\r\n3\r\nL\r\nSOP\r\n", 1, Step::kFailed, cut},
  };
  for (const Case& c : cases) {
    Open(c.bytes);
    // Set by hand, since no block is run here and ReadHeader uses this count to tell a script
    // without blocks from one that is finished.
    u_.BlocksDone = c.blocks_done;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadHeader(u_), c.step) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.what;
    (void)TextClose(u_.ScriptFile);
  }
}

// ParseNumber alone would take several of these and wrap them: 65546 would become 10 and -1 would
// become 65535. The header must refuse them, or the block would run with a layout of the wrong
// size.
TEST_F(ScriptReaderTest, CountsOutsideSixteenBitsAreRefused) {
  struct Case {
    const char* count;
    bool ok;
    uint16_t value;
  } cases[] = {
      {"0", true, 0},        {"65535", true, 65535}, {"$FFFF", true, 65535}, {" 250 ", true, 250},
      {"65536", false, 0},   {"65546", false, 0},    {"-1", false, 0},       {"0x1FFFF", false, 0},
      {"2147483647", false, 0}, {"$FFFFFFFF", false, 0}, {"12ab", false, 0},
  };
  for (const Case& c : cases) {
    Open(std::string("P\r\n2\r\n") + c.count + "\r\nL\r\nSOP\r\n");
    testing::internal::CaptureStdout();
    Step step = ReadHeader(u_);
    std::string console = testing::internal::GetCapturedStdout();
    if (c.ok) {
      EXPECT_EQ(step, Step::kOk) << c.count;
      EXPECT_EQ(u_.NewCount, c.value) << c.count;
    } else {
      EXPECT_EQ(step, Step::kFailed) << c.count;
      EXPECT_EQ(console, std::string("Invalid prompt count \"") + c.count + "\" in s please correct and restart\r\n");
    }
    (void)TextClose(u_.ScriptFile);
  }
}

// Case and blanks count, so "sop", " SOP" and "SOP " are passed over like any other line. Each
// text after the header begins with a line of its own, because a header with nothing behind it
// would already fail in ReadHeader.
TEST_F(ScriptReaderTest, SkipToPromptsFindsOnlyAnExactSop) {
  struct Case {
    const char* what;
    std::string rest;  // after the header
    bool found;
    std::string next;  // the line after "SOP"
  } cases[] = {
      {"SOP right away", "SOP\r\nnext\r\n", true, "next"},
      {"ignored lines first", "sop\r\n SOP\r\nSOP \r\nEOP\r\nSOP\r\nnext\r\n", true, "next"},
      {"SOP as the last line without line end", "junk\r\nSOP", true, ""},
      {"no SOP at all", "junk\r\nmore\r\n", false, ""},
      {"SOP after a Ctrl-Z is never read", "x\r\n\x1aSOP\r\n", false, ""},
  };
  for (const Case& c : cases) {
    Open("P\r\n2\r\n3\r\nL\r\n" + c.rest);
    ASSERT_EQ(ReadHeader(u_), Step::kOk) << c.what;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SkipToPrompts(u_), c.found ? Step::kOk : Step::kFailed) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.found ? "" : "Invalid format in s please correct and restart\r\n") << c.what;
    Str255 line;
    // Shows where the search stopped: right behind SOP, or at the end of the script. Reading at
    // the end is no failure; it gives kOk and an empty line.
    EXPECT_EQ(ReadScriptLine(u_, line, LineKind::kPrompt), Step::kOk);
    EXPECT_EQ(line.View(), c.next) << c.what;
    (void)TextClose(u_.ScriptFile);
  }
}

}  // namespace
