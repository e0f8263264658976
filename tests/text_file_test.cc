#include "common/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class TextFileTest : public FileLayerTest {
 protected:
  // The end test of a file that does not fail.
  static bool AtEnd(TextFile& f) {
    bool at_end = false;
    EXPECT_EQ(TextEof(f, &at_end), 0);
    return at_end;
  }

  // Reads the file as lines of the given capacity until the end test says so.
  std::vector<std::string> ReadAll(const std::string& bytes, size_t cap) {
    WriteFileBytes(dir_ / "t", bytes);
    TextFile f(os_);
    EXPECT_EQ(TextOpenRead(f, dir_ / "t"), 0);
    std::vector<std::string> lines;
    char buf[300];
    while (!AtEnd(f) && lines.size() < 100) {
      size_t n = 0;
      EXPECT_EQ(TextReadLine(f, buf, cap, &n), 0);
      lines.emplace_back(buf, n);
    }
    // A line read at the end comes back empty.
    size_t n = 1;
    EXPECT_EQ(TextReadLine(f, buf, cap, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(TextClose(f), 0);
    return lines;
  }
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
  TextFile f(os_);
  ASSERT_EQ(TextOpenRead(f, dir_ / "t"), 0);
  Str255 line;
  EXPECT_EQ(TextReadLine(f, line, LineEnd::kCrOrLf), 0);
  EXPECT_EQ(line.View(), "y");
  EXPECT_EQ(TextReadLine(f, line, LineEnd::kCrOrLf), 0);
  EXPECT_EQ(line.View(), "no");
  EXPECT_TRUE(AtEnd(f));
  (void)TextClose(f);
}

// A read that fails leaves its file failed: later reads do nothing and give
// the code again (here the next read would succeed), the end test reports
// the end, and nothing is consumed; other files read on. Opened anew, the
// file reads from its start.
TEST_F(TextFileTest, AFailedReadEndsItsFileAndNoOther) {
  WriteFileBytes(dir_ / "t", "one\r\ntwo\r\n");
  WriteFileBytes(dir_ / "u", "other\r\n");
  FaultOs faults;
  faults.Add({Ops(OsOp::kRead), "t", 1, 5});
  TextFile f(faults), g(faults);
  ASSERT_EQ(TextOpenRead(f, dir_ / "t"), 0);
  ASSERT_EQ(TextOpenRead(g, dir_ / "u"), 0);
  Str255 line("stale");
  EXPECT_EQ(TextReadLine(f, line), 5);
  EXPECT_TRUE(line.empty());
  line.Set("stale");
  EXPECT_EQ(TextReadLine(f, line), 5) << "the file's own failure, again";
  EXPECT_TRUE(line.empty()) << "a read does nothing in a file that failed";
  bool at_end = false;
  EXPECT_EQ(TextEof(f, &at_end), 5);
  EXPECT_TRUE(at_end) << "the end test reports the end of a file that failed";
  EXPECT_EQ(TextReadLine(g, line), 0) << "another file is not touched by it";
  EXPECT_EQ(line.View(), "other");
  ASSERT_EQ(TextOpenRead(f, dir_ / "t"), 0);
  EXPECT_EQ(TextReadLine(f, line), 0);
  EXPECT_EQ(line.View(), "one") << "nothing was consumed while it had failed";
  (void)TextClose(f);
  (void)TextClose(g);
}

// A write keeps nothing: the one that fails says so, and the next goes out.
TEST_F(TextFileTest, AFailedWriteIsItsOwn) {
  FaultOs faults;
  faults.Add({kWriteOps, "w", 2, 5});
  TextFile out(faults);
  ASSERT_EQ(TextCreate(out, dir_ / "w"), 0);
  EXPECT_EQ(TextWriteLine(out, "first"), 0);
  EXPECT_EQ(TextWriteLine(out, "dropped"), 5);
  EXPECT_EQ(TextWriteLine(out, "second"), 0);
  EXPECT_EQ(TextClose(out), 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "w"), "first\r\nsecond\r\n");
}

TEST_F(TextFileTest, FailedReadIsHeldAndEndsTheFile) {
  WriteFileBytes(dir_ / "t", "one\r\n");
  FaultOs faults;
  faults.Add({Ops(OsOp::kRead), "t", 1, 5});
  TextFile f(faults);
  ASSERT_EQ(TextOpenRead(f, dir_ / "t"), 0);
  bool at_end = false;
  EXPECT_EQ(TextEof(f, &at_end), 5);
  EXPECT_TRUE(at_end);
  (void)TextClose(f);
}

TEST_F(TextFileTest, OpenReadMissingFile) {
  TextFile f(os_);
  EXPECT_EQ(TextOpenRead(f, dir_ / "missing"), 2);
}

TEST_F(TextFileTest, CreateExclusiveLeavesAnExistingFileAlone) {
  WriteFileBytes(dir_ / "f", "precious");
  TextFile f(os_);
  EXPECT_EQ(TextCreate(f, dir_ / "f", /*exclusive=*/true), 17);  // EEXIST
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "precious");
  EXPECT_EQ(TextCreate(f, dir_ / "f"), 0);
  (void)TextClose(f);
  EXPECT_EQ(ReadFileBytes(dir_ / "f"), "");
}

TEST_F(TextFileTest, FullMediumIsAShortWrite) {
  TextFile f(os_);
  ASSERT_EQ(TextCreate(f, "/dev/full"), 0);
  EXPECT_EQ(TextWriteLine(f, "x"), 101);
  (void)TextClose(f);
}

TEST_F(TextFileTest, OperationsOnAClosedFileGive103) {
  TextFile f(os_);
  EXPECT_EQ(TextWriteLine(f, "x"), 103);
  bool at_end = false;
  EXPECT_EQ(TextEof(f, &at_end), 103);
  EXPECT_TRUE(at_end);
  EXPECT_EQ(TextClose(f), 103);
}

// A reader ahead reads on from the first reader's next unread byte (also
// one the first has buffered, and past its buffer) and leaves the first
// where it was; the first then reads the same lines. A pipe cannot be
// read twice.
TEST_F(TextFileTest, AReaderAheadLeavesTheFirstWhereItIs) {
  std::string bytes = "head\r\n";
  for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  WriteFileBytes(dir_ / "t", bytes);
  TextFile f(PosixOs()), ahead(PosixOs());
  ASSERT_EQ(TextOpenRead(f, dir_ / "t"), 0);
  Str255 line;
  ASSERT_EQ(TextReadLine(f, line), 0);
  ASSERT_EQ(line, "head");
  ASSERT_EQ(TextReadAhead(ahead, f), 0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(TextReadLine(ahead, line), 0);
    ASSERT_EQ(line, "line " + std::to_string(i)) << "ahead";
  }
  EXPECT_TRUE(AtEnd(ahead));
  EXPECT_EQ(TextClose(ahead), 0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(TextReadLine(f, line), 0);
    ASSERT_EQ(line, "line " + std::to_string(i)) << "again";
  }
  EXPECT_TRUE(AtEnd(f));
  EXPECT_EQ(TextClose(f), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TextAttach(f, fds[0]);
  EXPECT_EQ(TextReadAhead(ahead, f), 29);  // ESPIPE
  EXPECT_EQ(ahead.fd, -1);
  close(fds[0]);
  close(fds[1]);
}

// Whether the last line read ended at a line end, or at the end of input.
TEST_F(TextFileTest, ALineTellsWhetherALineEndEndedIt) {
  struct Case {
    std::string bytes;
    LineEnd end;
    bool ended;
  } cases[] = {
      {"n\r", LineEnd::kCr, true}, {"n\r\n", LineEnd::kCr, true}, {"n\n", LineEnd::kCrOrLf, true},
      {"\n", LineEnd::kCrOrLf, true}, {"n", LineEnd::kCrOrLf, false}, {"", LineEnd::kCrOrLf, false},
      {"n\n", LineEnd::kCr, false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_ / "t", c.bytes);
    TextFile f(PosixOs());
    ASSERT_EQ(TextOpenRead(f, dir_ / "t"), 0);
    Str255 line;
    EXPECT_EQ(TextReadLine(f, line, c.end), 0);
    EXPECT_EQ(f.line_ended, c.ended) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(TextClose(f), 0);
  }
}

}  // namespace
