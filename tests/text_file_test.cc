#include "common/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/io_result.h"
#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { IoResult(); }
  void TearDown() override {
    SetOs(nullptr);
    IoResult();
  }

  // Reads the file as lines of the given capacity until the end test says so.
  std::vector<std::string> ReadAll(const std::string& bytes, size_t cap) {
    WriteFileBytes(dir_ / "t", bytes);
    TextFile f;
    TextOpenRead(f, dir_ / "t");
    EXPECT_EQ(IoResult(), 0);
    std::vector<std::string> lines;
    char buf[300];
    while (!TextEof(f) && lines.size() < 100) {
      size_t n = TextReadLine(f, buf, cap);
      lines.emplace_back(buf, n);
    }
    // A line read at the end comes back empty.
    EXPECT_EQ(TextReadLine(f, buf, cap), 0u);
    TextClose(f);
    EXPECT_EQ(IoResult(), 0);
    return lines;
  }

  TempDir dir_;
};

TEST_F(TextFileTest, LineReading) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    size_t cap;
    V lines;
  } cases[] = {
      {"empty file", "", 255, V{}},
      {"CR ends a line", "ab\rcd\r", 255, V{"ab", "cd"}},
      {"LF after CR is part of the line end", "ab\r\ncd\r\n", 255, V{"ab", "cd"}},
      {"last line without line end", "ab\r\ncd", 255, V{"ab", "cd"}},
      {"lone LF is an ordinary byte", "a\nb\r\nc\n", 255, V{"a\nb", "c\n"}},
      {"LF CR: the LF belongs to the first line", "a\n\rb", 255, V{"a\n", "b"}},
      {"CR CR makes an empty line", "a\r\r\nb", 255, V{"a", "", "b"}},
      {"Ctrl-Z mid-line ends line and file", std::string("ab\x1a" "cd\r\nef"), 255, V{"ab"}},
      {"Ctrl-Z at line start", std::string("ab\r\n\x1a" "cd"), 255, V{"ab"}},
      {"only a Ctrl-Z", std::string("\x1a"), 255, V{}},
      {"longer than the capacity", "abcdefgh\r\nij\r\n", 3, V{"abc", "ij"}},
      {"capacity exactly", "abc\r\nd", 3, V{"abc", "d"}},
      {"NUL bytes are kept", std::string("a\0b\r\n", 5), 255, V{std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, c.cap), c.lines) << c.what;
  }
}

TEST_F(TextFileTest, LongLineAcrossTheReadBuffer) {
  std::string big(10000, 'x');
  auto lines = ReadAll(big + "\r\nnext\r\n", 255);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST_F(TextFileTest, CrOrLfEndsATypedAnswer) {
  WriteFileBytes(dir_ / "t", "y\nno\r\n");
  TextFile f;
  TextOpenRead(f, dir_ / "t");
  Str255 line;
  TextReadLine(f, line, LineEnd::kCrOrLf);
  EXPECT_EQ(line.View(), "y");
  TextReadLine(f, line, LineEnd::kCrOrLf);
  EXPECT_EQ(line.View(), "no");
  EXPECT_TRUE(TextEof(f));
  TextClose(f);
}

TEST_F(TextFileTest, HeldCodeSuppressesReadsAndWrites) {
  WriteFileBytes(dir_ / "t", "one\r\ntwo\r\n");
  TextFile f;
  TextOpenRead(f, dir_ / "t");
  ASSERT_EQ(IoResult(), 0);
  SetIoResult(5);
  Str255 line("stale");
  TextReadLine(f, line);
  EXPECT_TRUE(line.empty()) << "a read does nothing while a code is held";
  EXPECT_TRUE(TextEof(f)) << "the end test reports the end while a code is held";
  EXPECT_EQ(IoResult(), 5) << "the held code is the earlier failure's";
  EXPECT_FALSE(TextEof(f));
  TextReadLine(f, line);
  EXPECT_EQ(line.View(), "one") << "nothing was consumed while the code was held";
  TextClose(f);

  TextFile out;
  TextCreate(out, dir_ / "w");
  TextWriteLine(out, "first");
  SetIoResult(2);
  TextWriteLine(out, "dropped");
  EXPECT_EQ(IoResult(), 2);
  TextWriteLine(out, "second");
  TextClose(out);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "w"), "first\r\nsecond\r\n");
}

TEST_F(TextFileTest, FailedReadIsHeldAndEndsTheFile) {
  WriteFileBytes(dir_ / "t", "one\r\n");
  FaultOs faults;
  faults.Add({Ops(OsOp::kRead), "t", 1, 5});
  SetOs(&faults);
  TextFile f;
  TextOpenRead(f, dir_ / "t");
  ASSERT_EQ(IoResult(), 0);
  EXPECT_TRUE(TextEof(f));
  EXPECT_EQ(IoResult(), 5);
  TextClose(f);
}

TEST_F(TextFileTest, OpenReadMissingFile) {
  TextFile f;
  TextOpenRead(f, dir_ / "missing");
  EXPECT_EQ(IoResult(), 2);
}

TEST_F(TextFileTest, CreateExclusiveLeavesAnExistingFileAlone) {
  WriteFileBytes(dir_ / "f", "precious");
  TextFile f;
  TextCreate(f, dir_ / "f", /*exclusive=*/true);
  EXPECT_EQ(IoResult(), 17);  // EEXIST
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "precious");
  TextCreate(f, dir_ / "f");
  EXPECT_EQ(IoResult(), 0);
  TextClose(f);
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "");
}

TEST_F(TextFileTest, FullMediumIsAShortWrite) {
  TextFile f;
  TextCreate(f, "/dev/full");
  ASSERT_EQ(IoResult(), 0);
  TextWriteLine(f, "x");
  EXPECT_EQ(IoResult(), 101);
  TextClose(f);
}

TEST_F(TextFileTest, OperationsOnAClosedFileGive103) {
  TextFile f;
  TextWriteLine(f, "x");
  EXPECT_EQ(IoResult(), 103);
  EXPECT_TRUE(TextEof(f));
  EXPECT_EQ(IoResult(), 103);
  TextClose(f);
  EXPECT_EQ(IoResult(), 103);
}

}  // namespace
