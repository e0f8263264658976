#include "upgrader/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace {

class LogLineTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(u_); }
  // A state whose log is the folder's UPGRADE.LOG, its console on standard
  // output.
  void Start(Upgrader& u) {
    u.LogName.Set(dir_ / "UPGRADE.LOG");
    TextAttach(u.ConOut, 1);
  }
  std::string Log() { return ReadFileBytes(dir_ / "UPGRADE.LOG"); }
  TempDir dir_;
  Upgrader u_{PosixOs()};
};

TEST_F(LogLineTest, CreatesAnAbsentLogAndAppendsToIt) {
  EXPECT_EQ(LogLine(u_, "one"), Step::kOk);
  EXPECT_EQ(LogLine(u_, "two"), Step::kOk);
  EXPECT_EQ(Log(), "") << "gathered until the log is saved";
  EXPECT_EQ(SaveLog(u_), Step::kOk);
  EXPECT_EQ(Log(), "one\r\ntwo\r\n");
  EXPECT_EQ(LogLine(u_, "three", /*sync=*/true), Step::kOk);
  EXPECT_EQ(Log(), "one\r\ntwo\r\nthree\r\n") << "a line to be synced goes in at once";
  CloseLog(u_);
}

TEST_F(LogLineTest, ANewLineReplacesAnEndOfFileMark) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "old\r\n\x1a");
  EXPECT_EQ(LogLine(u_, "new"), Step::kOk);
  CloseLog(u_);
  EXPECT_EQ(Log(), "old\r\nnew\r\n");
}

// A file step that failed just before (a short read, its code in IoCode)
// neither empties the log nor loses its code to the log's line.
TEST_F(LogLineTest, AnEarlierFailureDoesNotEmptyTheLogAndStaysTheStepsCode) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  WriteFileBytes(dir_ / "SHORT", "half a record");
  RecordFile f(PosixOs());
  ASSERT_EQ(RecordOpen(f, dir_ / "SHORT"), 0);
  PromptRecord rec;
  u_.IoCode = RecordRead(f, &rec);
  ASSERT_EQ(u_.IoCode, 100);
  EXPECT_EQ(LogLine(u_, "later"), Step::kOk);
  EXPECT_EQ(SaveLog(u_), Step::kOk);
  EXPECT_EQ(Log(), "earlier\r\nlater\r\n");
  EXPECT_EQ(u_.IoCode, 100);
  CloseLog(u_);
  (void)RecordClose(f);
}

// Lines that cannot be written whole, or made durable, fail the block: the
// console says so, and no part of them stays behind.
TEST_F(LogLineTest, AFailedWriteOrSyncFailsTheBlock) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
  struct Case {
    const char* what;
    FaultRule rule;
    std::string error;
    std::string log;
  } cases[] = {
      {"no room", {Ops(OsOp::kWrite), "UPGRADE.LOG", 1, 28}, "101", "earlier\r\n"},
      {"half the lines fit", {Ops(OsOp::kWrite), "UPGRADE.LOG", 1, 28, false, true}, "101", "earlier\r\n"},
      {"I/O error", {Ops(OsOp::kWrite), "UPGRADE.LOG", 1, 5}, "5", "earlier\r\n"},
      {"the sync fails", {Ops(OsOp::kSync), "UPGRADE.LOG", 1, 5}, "5", "earlier\r\nthis line is lost\r\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_ / "UPGRADE.LOG", "earlier\r\n");
    FaultOs faults;
    faults.Add(c.rule);
    Upgrader u(faults);
    Start(u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LogLine(u, "this line is lost"), Step::kOk) << c.what << ": gathered";
    EXPECT_EQ(SaveLog(u), Step::kFailed) << c.what;
    EXPECT_EQ(LogLine(u, "later"), Step::kFailed) << c.what << ": the block's log is given up";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error writing " + (dir_ / "UPGRADE.LOG") + ", Error: " + c.error + "\r\n") << c.what;
    EXPECT_EQ(Log(), c.log) << c.what;
    EXPECT_EQ(u.IoCode, 0) << c.what << ": the failure is the log's, no file step's";
    EXPECT_FALSE(u.Log.IsOpen()) << c.what;
  }
}

TEST_F(LogLineTest, ReportErrorKeeps255Bytes) {
  std::string text(250, 'e');
  std::string expected = ("Error Encountered: " + text).substr(0, 255);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReportError(u_, text), Step::kOk);
  std::string console = testing::internal::GetCapturedStdout();
  CloseLog(u_);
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
  Upgrader u(faults);
  Start(u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReportError(u, "x"), Step::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not create " + (dir_ / "UPGRADE.LOG") + "\r\n")
      << "the report itself is not shown when its log fails";
  EXPECT_EQ(Log(), "earlier\r\n");
}

// A log that another run creates at the same moment is opened as it is;
// one that cannot be opened after that is no log.
TEST_F(LogLineTest, ACreateThatFindsTheLogMadeAppendsToIt) {
  WriteFileBytes(dir_ / "UPGRADE.LOG", "other run\r\n");
  FaultOs faults;
  faults.Add({Ops(OsOp::kOpen), "UPGRADE.LOG", 1, 2});  // no log yet, then there is one
  Upgrader u(faults);
  Start(u);
  EXPECT_EQ(LogLine(u, "mine"), Step::kOk);
  CloseLog(u);
  EXPECT_EQ(Log(), "other run\r\nmine\r\n");
  ASSERT_EQ(symlink((dir_ / "missing/U.LOG").c_str(), (dir_ / "LINK.LOG").c_str()), 0);
  u_.LogName.Set(dir_ / "LINK.LOG");
  testing::internal::CaptureStdout();
  EXPECT_EQ(LogLine(u_, "x"), Step::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not create " + (dir_ / "LINK.LOG") + "\r\n");
}

TEST_F(LogLineTest, EmptyLogNameWritesToStandardOutput) {
  u_.LogName.Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(LogLine(u_, "to the console"), Step::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console\r\n");
}

// Runs on four prompt files that share one log, started at once, again and
// again: none fails to open or create the log, and the log holds every
// run's lines whole and in their order.
TEST(SharedLogTest, RunsThatShareANewLogNeverDisturbEachOther) {
  constexpr int kRuns = 4;
  constexpr int kRounds = 100;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    for (int i = 0; i < kRuns; ++i) {
      std::string n = "P" + std::to_string(i);
      WriteFileBytes(dir / (n + ".DAT"), Records({"a1", "", "b1", ""}));
      WriteFileBytes(dir / (n + ".UPG"), Lines({n + ".DAT", "v2", "2", "SHARED.LOG", "SOP", "0002   new",
                                               "0001   kept by " + n, "EOP"}));
    }
    std::vector<std::unique_ptr<Child>> children;
    RunOptions options;
    options.input = "N\n";
    for (int i = 0; i < kRuns; ++i) {
      children.push_back(std::make_unique<Child>(TALMERE_BIN, std::vector<std::string>{"P" + std::to_string(i) + ".UPG"},
                                                 dir.path(), options));
    }
    for (auto& child : children) {
      RunResult r = child->Wait();
      if (r.status != 0) {
        ++failed;
        ADD_FAILURE() << "round " << round << ": " << r.out;
      }
    }
    // Each run's lines, in its own order, and nothing else.
    std::string log = ReadFileBytes(dir / "SHARED.LOG");
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
      size_t end = log.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "a half line: " << Shown(log.substr(at));
      lines.push_back(log.substr(at, end - at));
      at = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u * kRuns) << Shown(log);
    for (int i = 0; i < kRuns; ++i) {
      std::string n = "P" + std::to_string(i);
      std::vector<std::string> want = {"A backup was created with the name of " + n + ".OLD",
                                       "Prompts that were not changed: ", "Prompt 1    - kept by " + n,
                                       "Converted " + n + ".DAT to v2 prompt file", "Changed 2 prompts"};
      size_t from = 0;
      for (const std::string& w : want) {
        // The heading of a kept prompt is the one right before its line.
        size_t k = from;
        while (k < lines.size() && !(lines[k] == w && (w != want[1] || (k + 1 < lines.size() && lines[k + 1] == want[2])))) ++k;
        ASSERT_LT(k, lines.size()) << "round " << round << ": " << w << " missing or out of order\n" << Shown(log);
        from = k + 1;
      }
    }
  }
  EXPECT_EQ(failed, 0);
}

TEST(FatalErrorTest, ShowsTheLineAndFails) {
  Upgrader u(PosixOs());
  TextAttach(u.ConOut, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FatalError(u, ""), Step::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\n");
}

}  // namespace
