#include "common/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/io_result.h"
#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class LogFileTest : public FileLayerTest {
 protected:
  using FileLayerTest::Name;
  std::string Name() const { return Name("log"); }
  // Opens and mends the log as it is, adds one line and closes it again.
  void AppendOne(const std::string& line, Os& os = PosixOs()) {
    LogFile f(os);
    ASSERT_EQ(LogOpen(f, Name()), 0);
    ASSERT_EQ(LogMend(f), 0);
    ASSERT_EQ(LogAdd(f, line), 0);
    ASSERT_EQ(LogSync(f), 0);
    LogClose(f);
  }
};

// Damage at the end of a log is mended before the first line goes in: an
// end-of-file mark among the last 128 bytes, and the NUL bytes that a power
// loss leaves where lines that were never synced would have been.
TEST_F(LogFileTest, DamageAtTheEndIsMendedFirst) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"no mark", "log\r\n", "log\r\nnew\r\n"},
      {"mark is the last byte", "log\r\n\x1a", "log\r\nnew\r\n"},
      {"first mark among the last 128 counts", "a\r\n\x1a" "b\x1a", "a\r\nnew\r\n"},
      {"mark just inside the last 128", "\x1a" + std::string(127, 'x'), "new\r\n"},
      {"mark before the last 128 stays", "\x1a" + std::string(128, 'x'),
       "\x1a" + std::string(128, 'x') + "new\r\n"},
      {"empty file", "", "new\r\n"},
      {"NULs after the last line", "a\r\n" + std::string(300, '\0'), "a\r\nnew\r\n"},
      {"NULs over more than a page", "a\r\n" + std::string(10000, '\0'), "a\r\nnew\r\n"},
      {"a log of NULs only", std::string(5000, '\0'), "new\r\n"},
      {"NULs inside the log stay", std::string("a\0b\r\n", 5), std::string("a\0b\r\nnew\r\n", 10)},
      {"NULs after other bytes stay", std::string("a\r\nb\0\0", 6), std::string("a\r\nb\0\0new\r\n", 11)},
      {"a mark, then NULs", "a\r\n\x1a" + std::string(50, '\0'), "a\r\nnew\r\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Name(), c.before);
    AppendOne("new");
    EXPECT_TRUE(SameBytes(ReadFileBytes(Name()), c.after)) << c.what;
  }
}

TEST_F(LogFileTest, OpenMakesAnAbsentLogAndNothingElse) {
  LogFile f(os_);
  EXPECT_EQ(LogOpen(f, Name()), 0);
  EXPECT_TRUE(PathExists(Name()));
  EXPECT_EQ(f.info.kind, FileKind::kRegular);
  LogClose(f);
  EXPECT_EQ(LogOpen(f, dir_ / "missing/log"), 2);
  // A dangling link: the create finds the name taken, the open finds no
  // file, and the log is refused rather than tried again and again.
  ASSERT_EQ(symlink((dir_ / "missing/log").c_str(), (dir_ / "dangling").c_str()), 0);
  EXPECT_EQ(LogOpen(f, dir_ / "dangling"), 2);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(LogFileTest, ALogMadeByAnotherRunMeanwhileIsAppendedTo) {
  WriteFileBytes(Name(), "other run\r\n");
  // The first open finds no log; by the time of the create, another run has
  // made it.
  FaultOs faults;
  faults.Add({Ops(OsOp::kOpen), "log", 1, 2});
  AppendOne("mine", faults);
  EXPECT_EQ(ReadFileBytes(Name()), "other run\r\nmine\r\n");
}

// Lines are gathered and go in with one write; a write that fails takes
// its bytes back out, and only its own: lines another run appended stay.
TEST_F(LogFileTest, GatheredLinesGoInWholeOrNotAtAll) {
  WriteFileBytes(Name(), "earlier\r\n");
  FaultOs faults;
  faults.KeepTrace();
  faults.Add({kWriteOps, "log", 2, 28, false, true});  // the second write puts half, then the medium is full
  LogFile mine(faults), other(faults);
  ASSERT_EQ(LogOpen(mine, Name()), 0);
  ASSERT_EQ(LogMend(mine), 0);
  ASSERT_EQ(LogOpen(other, Name()), 0);
  ASSERT_EQ(LogMend(other), 0);
  EXPECT_EQ(LogAdd(mine, "one"), 0);
  EXPECT_EQ(LogAdd(mine, "two"), 0);
  EXPECT_EQ(ReadFileBytes(Name()), "earlier\r\n") << "gathered, not written yet";
  EXPECT_EQ(LogAdd(other, "the other run's line"), 0);
  EXPECT_EQ(LogFlush(other), 0);
  EXPECT_EQ(LogFlush(mine), kIoShortWrite);
  EXPECT_EQ(ReadFileBytes(Name()), "earlier\r\nthe other run's line\r\n");
  bool together = false;
  for (const std::string& call : faults.trace()) together |= call == "write " + Name() + ": one||two||";
  EXPECT_TRUE(together) << "both lines in one write";
  LogClose(mine);
  LogClose(other);
}

TEST_F(LogFileTest, SyncsOnlyWhatWasWritten) {
  FaultOs faults;
  LogFile f(faults);
  ASSERT_EQ(LogOpen(f, Name()), 0);
  ASSERT_EQ(LogMend(f), 0);
  faults.KeepTrace();
  EXPECT_EQ(LogSync(f), 0);
  EXPECT_EQ(LogAdd(f, "line"), 0);
  EXPECT_EQ(LogSync(f), 0);
  EXPECT_EQ(LogSync(f), 0);
  int syncs = 0;
  for (const std::string& call : faults.trace()) syncs += call.rfind("sync ", 0) == 0;
  EXPECT_EQ(syncs, 1);
  LogClose(f);
  // A sync that fails says so.
  FaultOs failing;
  failing.Add({Ops(OsOp::kSync), "log", 1, 5});
  LogFile g(failing);
  ASSERT_EQ(LogOpen(g, Name()), 0);
  EXPECT_EQ(LogAdd(g, "more"), 0);
  EXPECT_EQ(LogSync(g), 5);
  LogClose(g);
}

TEST_F(LogFileTest, TheConsoleTakesEachLineAtOnce) {
  LogFile f(os_);
  ASSERT_EQ(LogOpen(f, ""), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LogAdd(f, "to the console"), 0);
  std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shown, "to the console\r\n");
  EXPECT_EQ(LogSync(f), 0);
  LogClose(f);
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1) << "standard output stays open";
}

}  // namespace
