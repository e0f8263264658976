#include "upgrader/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/io_result.h"
#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace {

class LogLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IoResult();
    u_.LogName.Set(dir_ / "UPGRADE.LOG");
    TextAttach(u_.ConOut, 1);
  }
  void TearDown() override {
    SetOs(nullptr);
    IoResult();
  }
  std::string Log() { return ReadFileBytes(dir_ / "UPGRADE.LOG"); }
  TempDir dir_;
  Upgrader u_;
};

TEST_F(LogLineTest, CreatesAnAbsentLogAndAppendsToIt) {
  LogLine(u_, "one");
  LogLine(u_, "two");
  EXPECT_EQ(Log(), "one\r\ntwo\r\n");
}

TEST_F(LogLineTest, ANewLineReplacesAnEndOfFileMark) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "old\r\n\x1a");
  LogLine(u_, "new");
  EXPECT_EQ(Log(), "old\r\nnew\r\n");
}

TEST_F(LogLineTest, AHeldCodeDoesNotEmptyTheLogAndStaysHeld) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  SetIoResult(100);
  LogLine(u_, "later");
  EXPECT_EQ(Log(), "earlier\r\nlater\r\n");
  EXPECT_EQ(IoResult(), 100);
}

TEST_F(LogLineTest, AFailedWriteLeavesNoHalfLine) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  struct Case {
    const char* what;
    FaultRule rule;
  } cases[] = {
      {"no room", {"write", "UPGRADE.LOG", 1, 28}},
      {"half the line fits", {"write", "UPGRADE.LOG", 1, 28, false, true}},
      {"I/O error", {"write", "UPGRADE.LOG", 1, 5}},
  };
  for (const Case& c : cases) {
    FaultOs faults;
    faults.Add(c.rule);
    SetOs(&faults);
    LogLine(u_, "this line is lost");
    SetOs(nullptr);
    EXPECT_EQ(Log(), "earlier\r\n") << c.what;
    EXPECT_EQ(IoResult(), 0) << c.what << ": the lost line leaves no code held";
  }
  LogLine(u_, "next");
  EXPECT_EQ(Log(), "earlier\r\nnext\r\n");
}

TEST_F(LogLineTest, ReportErrorKeeps255Bytes) {
  std::string text(250, 'e');
  std::string expected = ("Error Encountered: " + text).substr(0, 255);
  testing::internal::CaptureStdout();
  ReportError(u_, text);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Log(), expected + "\r\n");
  EXPECT_EQ(console, expected + "\r\n");
}

TEST_F(LogLineTest, LogThatCannotBeCreatedIsFatal) {
  u_.LogName.Set(dir_ / "missing/UPGRADE.LOG");
  EXPECT_EXIT(LogLine(u_, "x"), ::testing::ExitedWithCode(1), "");
}

TEST_F(LogLineTest, ExistingLogThatCannotBeOpenedIsNeverEmptied) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  FaultOs faults;
  faults.Add({"open", "UPGRADE.LOG", 1, 13});
  SetOs(&faults);
  EXPECT_EXIT(LogLine(u_, "x"), ::testing::ExitedWithCode(1), "");
  SetOs(nullptr);
  EXPECT_EQ(Log(), "earlier\r\n");
}

TEST_F(LogLineTest, EmptyLogNameWritesToStandardOutput) {
  u_.LogName.Clear();
  testing::internal::CaptureStdout();
  LogLine(u_, "to the console");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\r\n");
}

TEST(FatalErrorTest, ShowsTheLineAndExitsWithOne) {
  static Upgrader u;
  TextAttach(u.ConOut, 1);
  EXPECT_EXIT(FatalError(u, ""), ::testing::ExitedWithCode(1), "");
}

}  // namespace
