#include "common/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/io_result.h"
#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace {

class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override { IoResult(); }
  void TearDown() override { IoResult(); }
  std::string Name(const std::string& n) { return dir_ / n; }
  TempDir dir_;
};

TEST_F(LockFileTest, OneHolderAtATime) {
  LockFile first, second;
  LockRecord other;
  ASSERT_EQ(TakeLock(first, Name("P.DAT"), "talmere 1", &other), LockState::kTaken);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "talmere 1\r\n");
  // Another opening of the file, as another process would make.
  EXPECT_EQ(TakeLock(second, Name("P.DAT"), "kelvoran 2", &other), LockState::kBusy);
  EXPECT_EQ(other.who, "talmere 1");
  EXPECT_FALSE(second.Held());
  RecordBackup(first, Name("P.OLD"), Name("U.LOG"));
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "talmere 1\r\nP.OLD\r\n" + Name("U.LOG") + "\r\n")
      << "the backup's name in its folder, the log's in full";
  ReleaseLock(first);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(PathExists(Name("P.DAT.lock")));
  EXPECT_EQ(TakeLock(second, Name("P.DAT"), "kelvoran 2", &other), LockState::kTaken);
  ReleaseLock(second);
}

TEST_F(LockFileTest, ALockLeftByARunThatIsGone) {
  struct Case {
    const char* what;
    std::string record;
    bool backup_exists;
    LockState state;
  } cases[] = {
      {"no record at all", "", false, LockState::kTaken},
      {"a run that had not chosen a backup", "talmere 99999\r\n", false, LockState::kTaken},
      {"a run that died before it moved the file", "talmere 99999\r\nP.OLD\r\n", false, LockState::kTaken},
      {"a run that moved the file and died", "talmere 99999\r\nP.OLD\r\n", true, LockState::kUnfinished},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Name("P.DAT.lock"), c.record);
    if (c.backup_exists) WriteFileBytes(Name("P.OLD"), "old prompts");
    LockFile lock;
    LockRecord other;
    EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 7", &other), c.state) << c.what;
    if (c.state == LockState::kTaken) {
      EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "talmere 7\r\n") << c.what << ": the record is ours now";
      ReleaseLock(lock);
    } else {
      EXPECT_EQ(other.backup, Name("P.OLD")) << c.what;
      EXPECT_FALSE(lock.Held());
      EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), c.record) << c.what << ": left as it was";
    }
    EXPECT_EQ(IoResult(), 0) << c.what;
    std::remove(Name("P.DAT.lock").c_str());
    std::remove(Name("P.OLD").c_str());
  }
}

TEST_F(LockFileTest, LeaveLockKeepsTheRecordForTheNextRun) {
  LockFile lock;
  LockRecord other;
  ASSERT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other), LockState::kTaken);
  // A log named relative to the folder the run works in is kept in full.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  RecordBackup(lock, Name("P.OLD"), "U.LOG");
  ASSERT_EQ(chdir(cwd), 0);
  WriteFileBytes(Name("P.OLD"), "old prompts");
  LeaveLock(lock);
  EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 2", &other), LockState::kUnfinished);
  EXPECT_EQ(other.backup, Name("P.OLD"));
  EXPECT_EQ(other.log, Name("U.LOG"));
  EXPECT_EQ(other.who, "talmere 1");
}

TEST_F(LockFileTest, NoFolderNoLock) {
  LockFile lock;
  LockRecord other;
  EXPECT_EQ(TakeLock(lock, Name("missing/P.DAT"), "talmere 1", &other), LockState::kFailed);
  EXPECT_EQ(IoResult(), kIoNotFound);
}

// A lock name that is a link, no regular file or a file with other names is
// refused, and nothing it leads to is touched.
TEST_F(LockFileTest, ALockThatIsNoPlainFileIsNeverUsed) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    LockState state;
  } cases[] = {
      {"a symbolic link to a file", [&] { ASSERT_EQ(symlink(Name("victim").c_str(), Name("P.DAT.lock").c_str()), 0); },
       LockState::kSymlink},
      {"a dangling symbolic link",
       [&] { ASSERT_EQ(symlink(Name("nothing").c_str(), Name("P.DAT.lock").c_str()), 0); }, LockState::kSymlink},
      {"a hard link", [&] { ASSERT_EQ(link(Name("victim").c_str(), Name("P.DAT.lock").c_str()), 0); },
       LockState::kLinked},
      {"a folder", [&] { ASSERT_EQ(mkdir(Name("P.DAT.lock").c_str(), 0755), 0); }, LockState::kNotRegular},
      {"a pipe", [&] { ASSERT_EQ(mkfifo(Name("P.DAT.lock").c_str(), 0644), 0); }, LockState::kNotRegular},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Name("victim"), "precious");
    c.plant();
    LockFile lock;
    LockRecord other;
    EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other), c.state) << c.what;
    EXPECT_FALSE(lock.Held()) << c.what;
    EXPECT_EQ(IoResult(), 0) << c.what;
    EXPECT_EQ(ReadFileBytes(Name("victim")), "precious") << c.what;
    EXPECT_FALSE(PathExists(Name("nothing"))) << c.what << ": a link's target is never made";
    EXPECT_EQ(LockRefusal(lock, c.state, "P.DAT", other).View().substr(0, 10), "Lock file ") << c.what;
    std::string rm = "rm -rf '" + Name("P.DAT.lock") + "' '" + Name("victim") + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
}

// The lock file goes only while its name still stands for the file this run
// holds.
TEST_F(LockFileTest, ReleaseRemovesOnlyTheFileItHolds) {
  LockFile lock;
  LockRecord other;
  ASSERT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other), LockState::kTaken);
  ASSERT_EQ(std::rename(Name("P.DAT.lock").c_str(), Name("moved").c_str()), 0);
  WriteFileBytes(Name("P.DAT.lock"), "someone else's");
  ReleaseLock(lock);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "someone else's");
  EXPECT_FALSE(lock.Held());
}

// An open file description lock: held by the open file, seen from another
// open file in the same process, and asked about without being taken.
TEST_F(LockFileTest, TheLockCanBeAskedAboutWithoutTakingIt) {
  LockFile lock;
  LockRecord other;
  ASSERT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other), LockState::kTaken);
  int probe = open(Name("P.DAT.lock").c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  EXPECT_EQ(PosixOs().Lock(probe, LockOp::kTest), -EWOULDBLOCK);
  ReleaseLock(lock);
  EXPECT_EQ(PosixOs().Lock(probe, LockOp::kTest), 0) << "released with its file";
  EXPECT_EQ(PosixOs().Lock(probe, LockOp::kTest), 0) << "asking took nothing";
  close(probe);
}

// Two runs at once, a run killed at the question, and the runs after it.
class ConcurrentRunTest : public ProgramTest {
 protected:
  void SetUp() override {
    Put("P.DAT", kOld);
    Put("Q.DAT", kOld);
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "EOP"}));
    Put("Q.DAT.UPG", Lines({"Q.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
  }
  // talmere on UPG, waiting at the overwrite question.
  std::unique_ptr<Child> AtTheQuestion() {
    auto child = std::make_unique<Child>(TALMERE_BIN, std::vector<std::string>{"UPG"}, dir_.path(),
                                         RunOptions(), /*piped=*/true);
    EXPECT_TRUE(child->WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << child->Output();
    return child;
  }
  // A second talmere and a kelvoran on P.DAT both refuse with message.
  void ExpectBothRefuse(const std::string& message) {
    RunResult again = Talmere({"UPG"}, "Y\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, kBanner + Lines({message}));
    RunResult number = Kelvoran({"P.DAT"});
    EXPECT_EQ(number.status, 2);
    EXPECT_EQ(number.err, message + "\r\n");
    EXPECT_FALSE(Has("P.PR#"));
    EXPECT_FALSE(Has("P.OLE"));
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// A lock name planted as a link or a second name of another file: talmere
// and kelvoran refuse, and touch neither the prompt file nor what the lock
// name leads to.
TEST_F(ConcurrentRunTest, APlantedLockIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::function<int()> plant;
    std::string message;
  } cases[] = {
      {"a link to a file", [&] { return symlink("victim", (dir_ / "P.DAT.lock").c_str()); },
       "Lock file P.DAT.lock is a symbolic link, please correct and restart"},
      {"a link to nothing", [&] { return symlink("created", (dir_ / "P.DAT.lock").c_str()); },
       "Lock file P.DAT.lock is a symbolic link, please correct and restart"},
      {"a hard link", [&] { return link((dir_ / "victim").c_str(), (dir_ / "P.DAT.lock").c_str()); },
       "Lock file P.DAT.lock has more than one name (a hard link), please correct and restart"},
  };
  for (const Case& c : cases) {
    Put("victim", "precious bytes");
    ASSERT_EQ(c.plant(), 0) << c.what;
    ExpectBothRefuse(c.message);
    EXPECT_EQ(Get("P.DAT"), kOld) << c.what;
    EXPECT_FALSE(Has("P.OLD")) << c.what;
    EXPECT_EQ(Get("victim"), "precious bytes") << c.what;
    EXPECT_FALSE(Has("created")) << c.what;
    ASSERT_EQ(unlink((dir_ / "P.DAT.lock").c_str()), 0);
  }
}

TEST_F(ConcurrentRunTest, ASecondRunRefusesAtOnceAndTouchesNothing) {
  auto first = AtTheQuestion();
  std::string half = Get("P.DAT");
  std::string busy = "Prompt file P.DAT is in use by another run (talmere " + std::to_string(first->pid()) +
                     "), please try again when it has finished";
  ExpectBothRefuse(busy);
  EXPECT_EQ(Get("P.DAT"), half);
  EXPECT_EQ(Get("P.OLD"), kOld);
  // A run on another prompt file that shares the log goes on as ever.
  RunResult other = Talmere({"Q.DAT.UPG"});
  EXPECT_EQ(other.status, 0) << other.out;
  EXPECT_EQ(Get("Q.DAT"), Records({"a1", "", "new", "b1", "", ""}));
  first->Send("N\n");
  RunResult done = first->Wait();
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(Get("P.DAT"), Records({"a1", "", "", "b1", "", ""}));
  EXPECT_FALSE(Has("P.DAT.lock"));
  EXPECT_FALSE(Has("Q.DAT.lock"));
  std::string log = Get("U.LOG");
  EXPECT_NE(log.find("Converted Q.DAT to v2 prompt file"), std::string::npos) << log;
  EXPECT_NE(log.find("Converted P.DAT to v2 prompt file"), std::string::npos) << log;
}

// A link to the prompt file that talmere is upgrading would be locked
// beside the link, not beside the file: kelvoran refuses it, naming where
// it leads, and makes nothing beside either name.
TEST_F(ConcurrentRunTest, KelvoranRefusesALinkToAFileUnderUpgrade) {
  auto first = AtTheQuestion();
  ASSERT_EQ(symlink("P.DAT", (dir_ / "L.DAT").c_str()), 0);
  RunResult number = Kelvoran({"L.DAT"});
  EXPECT_EQ(number.status, 2);
  EXPECT_EQ(number.err, "Cannot number L.DAT: it is a symbolic link to P.DAT: name the file itself\r\n");
  EXPECT_FALSE(Has("L.PR#"));
  EXPECT_FALSE(Has("L.DAT.lock"));
  first->Send("N\n");
  RunResult done = first->Wait();
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(Get("P.DAT"), Records({"a1", "", "", "b1", "", ""}));
  // Named as itself, the upgraded file is numbered.
  RunResult own = Kelvoran({"P.DAT"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(Has("P.PR#"));
}

TEST_F(ConcurrentRunTest, AKilledRunIsNeverTakenForALiveOneNorForAFinishedOne) {
  auto first = AtTheQuestion();
  first->Signal(SIGKILL);
  first->Wait();
  std::string half = Get("P.DAT");
  const std::string unfinished =
      "An earlier upgrade of P.DAT did not finish: its old prompts are in P.OLD (see P.DAT.lock), "
      "please correct and restart";
  ExpectBothRefuse(unfinished);
  EXPECT_EQ(Get("P.DAT"), half);
  EXPECT_EQ(Get("P.OLD"), kOld);
  // The operator puts the old prompts back, as the manual page says; the
  // lock then names a backup that is gone, and the next run goes on.
  ASSERT_EQ(std::rename((dir_ / "P.OLD").c_str(), (dir_ / "P.DAT").c_str()), 0);
  RunResult after = Talmere({"UPG"}, "Y\n");
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(Get("P.DAT"), Records({"new", "", "", "b1", "", ""}));
  EXPECT_FALSE(Has("P.DAT.lock"));
}

}  // namespace
