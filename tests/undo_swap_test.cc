// prompts undo's swap, run as built: the swap, its lock update and its log
// line are one step that a signal never splits, and what undo says when a
// step after the swap fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/undo_fixture.h"

namespace {

class UndoLockTest : public UndoFixture {
 protected:
  ino_t Inode(const std::string& name) {
    struct stat st;
    return stat((dir_ / name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

// A signal at any moment of an undo after a killed run: the swap, its lock
// update and its log line happen whole or not at all, and the run then
// ends with 128 + the signal. Whatever the names hold, the lock never sends
// the next run to a backup that holds the half-built file.
TEST_F(UndoLockTest, ASignalNeverSplitsTheSwapFromItsLock) {
  Killed();
  FaultCounts counts;
  RunResult clean = RunCounted(PROMPTS_FAULT_BIN, {"undo", "P.DAT"}, dir_.path(), "", "", &counts);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string line = "Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and P.OLD what "
                           "P.DAT held\r\n";
  int swapped_runs = 0;
  std::string log;
  auto lay = [&] {
    Clear();
    Killed();
    log = Get("U.LOG");
  };
  std::vector<std::string> rules = SweepRules(counts, {SweepFault::kSigterm});
  Sweep(PROMPTS_FAULT_BIN, {"undo", "P.DAT"}, "", rules, lay, [&](const std::string& rule, const RunResult& r) {
    EXPECT_EQ(r.status, 128 + SIGTERM) << rule << ": " << r.err;
    bool swapped = Get("P.DAT") == kOld && Get("P.OLD") == kHalf;
    bool kept = Get("P.DAT") == kHalf && Get("P.OLD") == kOld;
    ASSERT_TRUE(swapped || kept) << rule;
    RunResult number = Kelvoran({"P.DAT"});
    if (swapped) {
      ++swapped_runs;
      EXPECT_EQ(Get("U.LOG"), log + line) << rule;
      EXPECT_FALSE(Has("P.DAT.lock")) << rule;
      EXPECT_EQ(number.status, 0) << rule << ": " << number.err;
    } else {
      EXPECT_EQ(Get("U.LOG"), log) << rule;
      EXPECT_EQ(r.err, "prompts: interrupted by SIGTERM: nothing was changed\n") << rule;
      EXPECT_EQ(number.status, 2) << rule;
      EXPECT_NE(number.err.find("its old prompts are in P.OLD"), std::string::npos) << rule << number.err;
    }
  });
  EXPECT_GT(swapped_runs, 0) << "a signal at the swap and after it";
}

// A signal while the undo's log line waits for another run that holds the
// log: the wait is not broken off, the line goes in once the log is free,
// and only then does the undo end with 128 + the signal.
TEST_F(UndoLockTest, ASignalWaitsWhileTheLogLineWaits) {
  Killed();
  int holder = open((dir_ / "U.LOG").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &fl), 0);
  std::string log = Get("U.LOG");
  Child undo(PROMPTS_BIN, {"undo", "P.DAT"}, dir_.path());
  // The swap comes before the log line.
  for (int waited = 0; waited < 10000 && Get("P.DAT") != kOld; waited += 5) usleep(5000);
  ASSERT_EQ(Get("P.DAT"), kOld);
  usleep(100 * 1000);
  undo.Signal(SIGTERM);
  usleep(100 * 1000);
  fl.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &fl), 0);
  close(holder);
  RunResult r = undo.Wait();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get("U.LOG"), log + Lines({"Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and "
                                       "P.OLD what P.DAT held"}));
  EXPECT_FALSE(Has("P.DAT.lock"));
}

// A step after the swap fails: the folder cannot be synced (an fsync
// error, no descriptor left for it). Undo says what each name holds, logs
// it, keeps the lock saying "swapped" and exits with 3. The next undo then
// makes the swap durable instead of swapping back; kelvoran (as talmere)
// takes the names as they stand, once they are durable. Where a power loss
// undid the swap, the lock names the backup that holds the old prompts
// again, and the next undo swaps again.
TEST_F(UndoLockTest, AFailureAfterTheSwapIsToldAndTheLockSaysSwapped) {
  struct Case {
    const char* what;
    std::string faults;
    std::string error;
  } cases[] = {
      {"an fsync error", "sync:.:1:5", "prompts: Error writing the folder of P.DAT, Error: 5 (Input/output error)\n"},
      {"no descriptor left", "open:.:1:24", "prompts: Error writing the folder of P.DAT, Error: 24 (Too many open files)\n"},
  };
  enum Next { kUndo, kNumbering, kPowerLost };
  for (const Case& c : cases) {
    for (Next next : {kUndo, kNumbering, kPowerLost}) {
      Clear();
      Killed();
      std::string log = Get("U.LOG");
      RunResult r = Prompts({"undo", "P.DAT"}, c.faults);
      EXPECT_EQ(r.status, 3) << c.what;
      EXPECT_EQ(r.err, c.error) << c.what;
      EXPECT_EQ(r.out, "P.DAT now holds what P.OLD held (4 records)\n"
                       "P.OLD now holds what P.DAT held, which the run that did not finish left there (2 records)\n"
                       "The swap is not known to be on disk: P.DAT.lock is kept and says so, and prompts undo P.DAT "
                       "again finishes it\n")
          << c.what;
      EXPECT_EQ(Get("U.LOG"), log + Lines({"Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, "
                                           "and P.OLD what P.DAT held, not known to be on disk"}))
          << c.what;
      ASSERT_EQ(Get("P.DAT"), kOld) << c.what;
      ASSERT_EQ(Get("P.OLD"), kHalf) << c.what;
      EXPECT_NE(Get("P.DAT.lock").find("state swapped"), std::string::npos) << c.what;
      if (next == kUndo) {
        RunResult again = Prompts({"undo", "P.DAT"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out.rfind("P.DAT holds what P.OLD held: prompts undo ", 0), 0u) << again.out;
        EXPECT_NE(again.out.find(" put it back, and that is on disk now\nThe lock P.DAT.lock, which prompts undo "),
                  std::string::npos)
            << again.out;
        EXPECT_EQ(Get("P.DAT"), kOld) << c.what << ": not swapped back";
        EXPECT_EQ(Get("P.OLD"), kHalf) << c.what;
      } else if (next == kNumbering) {
        RunResult number = Kelvoran({"P.DAT"});
        EXPECT_EQ(number.status, 0) << c.what << ": " << number.err;
        EXPECT_TRUE(Has("P.PR#")) << c.what;
        // talmere too upgrades what the name holds, and its backup is a new one.
        Put("P.DAT.lock", "run prompts undo 99999\r\nstate swapped\r\nbackup P.OLD\r\nlog \r\nfile " +
                              std::to_string(Inode("P.DAT")) + "\r\n");
        Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}));
        RunResult upgrade = Talmere({"UPG"});
        EXPECT_EQ(upgrade.status, 0) << upgrade.out;
        EXPECT_EQ(Get("P.OLE"), kOld) << c.what;
        EXPECT_EQ(Get("P.OLD"), kHalf) << c.what;
      } else {
        // The swap did not reach the disk: the names hold what they held.
        ASSERT_EQ(std::rename((dir_ / "P.DAT").c_str(), (dir_ / "HOLD").c_str()), 0);
        ASSERT_EQ(std::rename((dir_ / "P.OLD").c_str(), (dir_ / "P.DAT").c_str()), 0);
        ASSERT_EQ(std::rename((dir_ / "HOLD").c_str(), (dir_ / "P.OLD").c_str()), 0);
        RunResult number = Kelvoran({"P.DAT"});
        EXPECT_EQ(number.status, 2) << c.what;
        EXPECT_NE(number.err.find("its old prompts are in P.OLD"), std::string::npos) << number.err;
        RunResult again = Prompts({"undo", "P.DAT"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(Get("P.DAT"), kOld) << c.what;
        EXPECT_NE(again.out.find("which the run that did not finish left there"), std::string::npos) << again.out;
      }
      EXPECT_FALSE(Has("P.DAT.lock")) << c.what;
    }
  }
}

}  // namespace
