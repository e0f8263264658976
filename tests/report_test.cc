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
  EXPECT_EQ(LogLine(u_, "one"), Step::kOk);
  EXPECT_EQ(LogLine(u_, "two"), Step::kOk);
  EXPECT_EQ(Log(), "one\r\ntwo\r\n");
}

TEST_F(LogLineTest, ANewLineReplacesAnEndOfFileMark) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "old\r\n\x1a");
  EXPECT_EQ(LogLine(u_, "new"), Step::kOk);
  EXPECT_EQ(Log(), "old\r\nnew\r\n");
}

TEST_F(LogLineTest, AHeldCodeDoesNotEmptyTheLogAndStaysHeld) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  SetIoResult(100);
  EXPECT_EQ(LogLine(u_, "later"), Step::kOk);
  EXPECT_EQ(Log(), "earlier\r\nlater\r\n");
  EXPECT_EQ(IoResult(), 100);
}

TEST_F(LogLineTest, AFailedWriteLeavesNoHalfLine) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  struct Case {
    const char* what;
    FaultRule rule;
  } cases[] = {
      {"no room", {Ops(OsOp::kWrite), "UPGRADE.LOG", 1, 28}},
      {"half the line fits", {Ops(OsOp::kWrite), "UPGRADE.LOG", 1, 28, false, true}},
      {"I/O error", {Ops(OsOp::kWrite), "UPGRADE.LOG", 1, 5}},
  };
  for (const Case& c : cases) {
    FaultOs faults;
    faults.Add(c.rule);
    SetOs(&faults);
    EXPECT_EQ(LogLine(u_, "this line is lost"), Step::kOk) << c.what << ": the run goes on";
    SetOs(nullptr);
    EXPECT_EQ(Log(), "earlier\r\n") << c.what;
    EXPECT_EQ(IoResult(), 0) << c.what << ": the lost line leaves no code held";
  }
  EXPECT_EQ(LogLine(u_, "next"), Step::kOk);
  EXPECT_EQ(Log(), "earlier\r\nnext\r\n");
}

TEST_F(LogLineTest, ReportErrorKeeps255Bytes) {
  std::string text(250, 'e');
  std::string expected = ("Error Encountered: " + text).substr(0, 255);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReportError(u_, text), Step::kOk);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Log(), expected + "\r\n");
  EXPECT_EQ(console, expected + "\r\n");
}

TEST_F(LogLineTest, LogThatCannotBeCreatedIsFatal) {
  u_.LogName.Set(dir_ / "missing/UPGRADE.LOG");
  testing::internal::CaptureStdout();
  EXPECT_EQ(LogLine(u_, "x"), Step::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not create " + (dir_ / "missing/UPGRADE.LOG") + "\r\n");
}

TEST_F(LogLineTest, ExistingLogThatCannotBeOpenedIsNeverEmptied) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  FaultOs faults;
  faults.Add({Ops(OsOp::kOpen), "UPGRADE.LOG", 1, 13});
  SetOs(&faults);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReportError(u_, "x"), Step::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not create " + (dir_ / "UPGRADE.LOG") + "\r\n")
      << "the report itself is not shown when its log fails";
  SetOs(nullptr);
  EXPECT_EQ(Log(), "earlier\r\n");
}

TEST_F(LogLineTest, EmptyLogNameWritesToStandardOutput) {
  u_.LogName.Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(LogLine(u_, "to the console"), Step::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\r\n");
}

TEST(FatalErrorTest, ShowsTheLineAndFails) {
  Upgrader u;
  TextAttach(u.ConOut, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FatalError(u, ""), Step::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\n");
}

}  // namespace
