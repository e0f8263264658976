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
#include "tests/fault_os.h"
#include "tests/program_fixture.h"
#include "tests/test_util.h"

namespace {

class LockFileTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& n) { return dir_ / n; }
  TempDir dir_;
  uint16_t code_ = 0;  ///< what TakeLock gives for kFailed
};

TEST_F(LockFileTest, OneHolderAtATime) {
  LockFile first(PosixOs()), second(PosixOs());
  LockRecord other;
  ASSERT_EQ(TakeLock(first, Name("P.DAT"), "talmere 1", &other, &code_), LockState::kTaken);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "run talmere 1\r\nstate running\r\n");
  // Another opening of the file, as another process would make.
  EXPECT_EQ(TakeLock(second, Name("P.DAT"), "kelvoran 2", &other, &code_), LockState::kBusy);
  EXPECT_EQ(other.who, "talmere 1");
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(RecordBackup(first, Name("P.OLD"), Name("U.LOG")), 0);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")),
            "run talmere 1\r\nstate upgrading\r\nbackup P.OLD\r\nlog " + Name("U.LOG") + "\r\n")
      << "the backup's name in its folder, the log's in full";
  EXPECT_EQ(RecordFinished(first), 0);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")),
            "run talmere 1\r\nstate finished\r\nbackup P.OLD\r\nlog " + Name("U.LOG") + "\r\n");
  EXPECT_EQ(ReleaseLock(first), 0);
  EXPECT_FALSE(PathExists(Name("P.DAT.lock")));
  EXPECT_EQ(TakeLock(second, Name("P.DAT"), "kelvoran 2", &other, &code_), LockState::kTaken);
  (void)ReleaseLock(second);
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
    LockFile lock(PosixOs());
    LockRecord other;
    EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 7", &other, &code_), c.state) << c.what;
    if (c.state == LockState::kTaken) {
      EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "run talmere 7\r\nstate running\r\n")
          << c.what << ": the record is ours now";
      EXPECT_EQ(ReleaseLock(lock), 0) << c.what;
    } else {
      EXPECT_EQ(other.backup, Name("P.OLD")) << c.what;
      EXPECT_FALSE(lock.Held());
      EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), c.record) << c.what << ": left as it was";
    }
    EXPECT_EQ(code_, 0) << c.what;
    std::remove(Name("P.DAT.lock").c_str());
    std::remove(Name("P.OLD").c_str());
  }
}

// What a record left by a run that is gone means: taken over, the old
// prompts in its backup, or a broken lock that names nothing to believe.
// The backup counts only as one of the prompt file's own names, in its
// folder, that is a regular file with one name.
TEST_F(LockFileTest, WhatALeftRecordMeans) {
  WriteFileBytes(Name("P.DAT"), "half built");
  struct stat st;
  ASSERT_EQ(stat(Name("P.DAT").c_str(), &st), 0);
  const std::string prompt_ino = std::to_string(st.st_ino);
  const std::string run = "run talmere 99999\r\n";
  const std::string upgrading = run + "state upgrading\r\nbackup P.OLD\r\nlog /var/U.LOG\r\n";
  enum Backup { kNone, kFile, kSymlink, kLinked, kFolder };
  struct Case {
    const char* what;
    std::string record;
    Backup backup;
    LockState state;
  } cases[] = {
      {"this release: nothing moved yet", run + "state running\r\n", kFile, LockState::kTaken},
      {"this release: the backup holds the old prompts", upgrading, kFile, LockState::kUnfinished},
      {"this release: a backup that is gone", upgrading, kNone, LockState::kTaken},
      {"this release: the block finished", run + "state finished\r\nbackup P.OLD\r\nlog \r\n", kFile,
       LockState::kTaken},
      {"an undo's swap that stands",
       run + "state swapped\r\nbackup P.OLD\r\nlog \r\nfile " + prompt_ino + "\r\n", kFile, LockState::kTaken},
      {"an undo's swap that a power loss undid", run + "state swapped\r\nbackup P.OLD\r\nlog \r\nfile 1\r\n", kFile,
       LockState::kUnfinished},
      {"the release before: three lines", "talmere 99999\r\nP.OLE\r\n/var/U.LOG\r\n", kFile, LockState::kUnfinished},
      {"a backup name with a folder", "talmere 99999\r\nsub/P.OLD\r\n\r\n", kFile, LockState::kBroken},
      {"a backup name out of the folder", "talmere 99999\r\n../P.OLD\r\n\r\n", kFile, LockState::kBroken},
      {"an absolute backup name", "talmere 99999\r\n" + Name("P.OLD") + "\r\n\r\n", kFile, LockState::kBroken},
      {"another file beside it", run + "state upgrading\r\nbackup OTHER.TXT\r\nlog \r\n", kFile, LockState::kBroken},
      {"an own name that is a symbolic link", upgrading, kSymlink, LockState::kBroken},
      {"an own name with a second name", upgrading, kLinked, LockState::kBroken},
      {"an own name that is a folder", upgrading, kFolder, LockState::kBroken},
      {"a record that does not read", run + "state done\r\n", kFile, LockState::kBroken},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Name("OTHER.TXT"), "other");
    switch (c.backup) {
      case kNone: break;
      case kFile: WriteFileBytes(Name("P.OLD"), "old prompts"); WriteFileBytes(Name("P.OLE"), "old"); break;
      case kSymlink: ASSERT_EQ(symlink("OTHER.TXT", Name("P.OLD").c_str()), 0); break;
      case kLinked: ASSERT_EQ(link(Name("OTHER.TXT").c_str(), Name("P.OLD").c_str()), 0); break;
      case kFolder: ASSERT_EQ(mkdir(Name("P.OLD").c_str(), 0755), 0); break;
    }
    WriteFileBytes(Name("P.DAT.lock"), c.record);
    LockFile lock(PosixOs());
    LockRecord other;
    EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 7", &other, &code_), c.state) << c.what;
    EXPECT_EQ(code_, 0) << c.what;
    if (c.state == LockState::kTaken) {
      EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "run talmere 7\r\nstate running\r\n") << c.what;
      EXPECT_EQ(ReleaseLock(lock), 0) << c.what;
    } else {
      EXPECT_FALSE(lock.Held()) << c.what;
      EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), c.record) << c.what << ": left as it was";
      if (c.state == LockState::kUnfinished) {
        EXPECT_EQ(other.backup, Name(c.record[0] == 't' ? "P.OLE" : "P.OLD")) << c.what;
      } else {
        EXPECT_EQ(LockRefusal(lock, c.state, "P.DAT", other).View(),
                  "Lock file " + Name("P.DAT.lock") +
                      " names no backup of P.DAT and may be removed once no run works on the file, please correct "
                      "and restart")
            << c.what;
      }
    }
    std::string rm = "rm -rf '" + Name("P.DAT.lock") + "' '" + Name("P.OLD") + "' '" + Name("P.OLE") + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
}

// An undo holds what it finds so as to put the backup back, and leaves the
// record as it is: a killed run's, a broken one, or an earlier undo's
// swap that stands.
TEST_F(LockFileTest, AnUndoHoldsWhatItFinds) {
  WriteFileBytes(Name("P.DAT"), "old prompts");
  WriteFileBytes(Name("P.OLD"), "half built");
  struct stat st;
  ASSERT_EQ(stat(Name("P.DAT").c_str(), &st), 0);
  const std::string run = "run prompts undo 99999\r\n";
  struct Case {
    std::string record;
    LockState state;
  } cases[] = {
      {"talmere 99999\r\nP.OLD\r\n/var/U.LOG\r\n", LockState::kUnfinished},
      {"talmere 99999\r\n../SECRET\r\n/root/job.sh\r\n", LockState::kBroken},
      {run + "state swapped\r\nbackup P.OLD\r\nlog \r\nfile " + std::to_string(st.st_ino) + "\r\n",
       LockState::kSwapped},
  };
  for (const Case& c : cases) {
    WriteFileBytes(Name("P.DAT.lock"), c.record);
    LockFile lock(PosixOs());
    LockRecord found;
    EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "prompts undo 7", &found, &code_, /*take_unfinished=*/true), c.state);
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(lock.text, c.record);
    EXPECT_EQ(found.backup.empty(), c.state == LockState::kBroken) << "a broken lock names nothing to believe";
    LeaveLock(lock);
    EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), c.record);
  }
}

// The lock file a run made goes again when its record cannot be written
// (a full medium); one that was there stays.
TEST_F(LockFileTest, ALockWithoutARecordIsNeverLeft) {
  FaultOs full;
  ASSERT_TRUE(full.Parse("full:P.DAT.lock:0"));
  LockFile lock(full);
  LockRecord found;
  EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &found, &code_), LockState::kFailed);
  EXPECT_EQ(code_, kIoShortWrite);
  EXPECT_FALSE(PathExists(Name("P.DAT.lock")));
  WriteFileBytes(Name("P.DAT.lock"), "");
  EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &found, &code_), LockState::kFailed);
  EXPECT_EQ(code_, kIoShortWrite);
  EXPECT_TRUE(PathExists(Name("P.DAT.lock"))) << "not this run's to remove";
}

TEST_F(LockFileTest, LeaveLockKeepsTheRecordForTheNextRun) {
  LockFile lock(PosixOs());
  LockRecord other;
  ASSERT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other, &code_), LockState::kTaken);
  // A log named relative to the folder the run works in is kept in full.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  ASSERT_EQ(RecordBackup(lock, Name("P.OLD"), "U.LOG"), 0);
  ASSERT_EQ(chdir(cwd), 0);
  WriteFileBytes(Name("P.OLD"), "old prompts");
  LeaveLock(lock);
  EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 2", &other, &code_), LockState::kUnfinished);
  EXPECT_EQ(other.backup, Name("P.OLD"));
  EXPECT_EQ(other.log, Name("U.LOG"));
  EXPECT_EQ(other.who, "talmere 1");
}

TEST_F(LockFileTest, NoFolderNoLock) {
  LockFile lock(PosixOs());
  LockRecord other;
  EXPECT_EQ(TakeLock(lock, Name("missing/P.DAT"), "talmere 1", &other, &code_), LockState::kFailed);
  EXPECT_EQ(code_, kIoNotFound);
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
    LockFile lock(PosixOs());
    LockRecord other;
    EXPECT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other, &code_), c.state) << c.what;
    EXPECT_FALSE(lock.Held()) << c.what;
    EXPECT_EQ(code_, 0) << c.what;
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
  LockFile lock(PosixOs());
  LockRecord other;
  ASSERT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other, &code_), LockState::kTaken);
  ASSERT_EQ(std::rename(Name("P.DAT.lock").c_str(), Name("moved").c_str()), 0);
  WriteFileBytes(Name("P.DAT.lock"), "someone else's");
  EXPECT_EQ(ReleaseLock(lock), 0);
  EXPECT_EQ(ReadFileBytes(Name("P.DAT.lock")), "someone else's");
  EXPECT_FALSE(lock.Held());
}

// An open file description lock: held by the open file, seen from another
// open file in the same process, and asked about without being taken.
TEST_F(LockFileTest, TheLockCanBeAskedAboutWithoutTakingIt) {
  LockFile lock(PosixOs());
  LockRecord other;
  ASSERT_EQ(TakeLock(lock, Name("P.DAT"), "talmere 1", &other, &code_), LockState::kTaken);
  int probe = open(Name("P.DAT.lock").c_str(), O_RDONLY);
  ASSERT_GE(probe, 0);
  EXPECT_EQ(PosixOs().Lock(probe, LockOp::kTest), -EWOULDBLOCK);
  EXPECT_EQ(ReleaseLock(lock), 0);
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
      "please correct and restart\r\nTo put the old prompts back: prompts undo P.DAT";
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
