// prompts undo, run as built: putting a backup back after a regretted
// upgrade and after a killed run, the choice of the backup, and what it
// refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/undo_fixture.h"

namespace {

class UndoTest : public UndoFixture {};

// What each name holds is counted in records, or in bytes where the file
// is no whole number of records.
TEST_F(UndoTest, SizesInRecordsOrBytes) {
  struct Case {
    std::string prompt, backup, sizes;
  } cases[] = {
      {Records({"x"}), "t", "(1 byte)\nP.OLD now holds what P.DAT held (1 record)"},
      {"abcde", Records({"a", "b"}), "(2 records)\nP.OLD now holds what P.DAT held (5 bytes)"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.prompt);
    Put("P.OLD", c.backup);
    RunResult r = Prompts({"undo", "P.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "P.DAT now holds what P.OLD held " + c.sizes + "; the same undo swaps them back\n");
  }
}

// An upgrade the operator regrets: the backup and the prompt file swap
// names, both survive, and the same undo swaps them back.
TEST_F(UndoTest, AnUpgradeIsUndoneAndRedone) {
  Upgraded();
  std::string log = Get("U.LOG");
  RunResult r = Prompts({"undo", "--log", "U.LOG", "P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "P.DAT now holds what P.OLD held (4 records)\n"
            "P.OLD now holds what P.DAT held (6 records); the same undo swaps them back\n");
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_EQ(Get("P.OLD"), kNew);
  EXPECT_EQ(Get("U.LOG"), log + Lines({"Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and "
                                       "P.OLD what P.DAT held"}));
  EXPECT_FALSE(Has("P.DAT.lock"));
  RunResult again = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Get("P.DAT"), kNew);
  EXPECT_EQ(Get("P.OLD"), kOld);
  EXPECT_EQ(Get("U.LOG"), log + Lines({"Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and "
                                       "P.OLD what P.DAT held"}))
      << "no --log, no line";
  EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 4u);
}

// After a killed run its lock names the backup and the log: the backup is
// put back, what the run left goes under the backup's name, the line goes
// to the run's log and the lock goes. With nothing under the prompt file's
// name, the backup simply takes it.
TEST_F(UndoTest, AKilledRunIsUndoneAsItsLockSays) {
  for (bool half_built : {true, false}) {
    Clear();
    Killed(half_built);
    Put("P.OLE", "another backup");  // the lock says which one is meant
    RunResult r = Prompts({"undo", "P.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Get("P.DAT"), kOld) << half_built;
    EXPECT_FALSE(Has("P.DAT.lock")) << half_built;
    EXPECT_EQ(Get("P.OLE"), "another backup");
    std::string line = half_built ? "Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and P.OLD "
                                    "what P.DAT held"
                                  : "Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held";
    EXPECT_TRUE(EndsWith(Get("U.LOG"), Lines({line}))) << half_built;
    if (half_built) {
      EXPECT_EQ(Get("P.OLD"), kHalf);
      EXPECT_NE(r.out.find("P.OLD now holds what P.DAT held, which the run that did not finish left there"),
                std::string::npos)
          << r.out;
    } else {
      EXPECT_FALSE(Has("P.OLD"));
      EXPECT_NE(r.out.find("P.OLD is gone: its file has its prompt file's name again"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("The lock P.DAT.lock, which talmere 99999 left when it did not finish, is removed"),
              std::string::npos)
        << r.out;
    // talmere takes the file again.
    Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "U.LOG", "SOP", "EOP"}));
    EXPECT_EQ(Talmere({"UPG"}).status, 0) << half_built;
  }
}

// Which backup: the only one, else the one --backup names among the prompt
// file's own backup names; never another file, whatever it holds.
TEST_F(UndoTest, TheBackupIsOneOfThePromptFilesOwn) {
  Put("P.DAT", kNew);
  RunResult none = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "prompts: P.DAT has no backup to put back (none of P.OLD to P.OLW is there)\n");
  Put("P.OLD", kOld);
  Put("P.OLE", Records({"older"}));
  const struct timespec written[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // P.OLE's bytes are older
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "P.OLE").c_str(), written, 0), 0);
  RunResult several = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.err.rfind("prompts: P.DAT has 2 backups: name the one to put back with --backup\n"
                              "  P.OLD  4 records  ",
                              0),
            0u)
      << several.err;
  EXPECT_NE(several.err.find("\n  P.OLE  1 record  "), std::string::npos) << several.err;
  Put("OTHER.DAT", kOld);
  Put("LINKED.DAT", kOld);
  ASSERT_EQ(symlink("OTHER.DAT", (dir_ / "P.OLF").c_str()), 0);
  ASSERT_EQ(link((dir_ / "LINKED.DAT").c_str(), (dir_ / "P.OLG").c_str()), 0);
  struct Case {
    std::string backup, err;
  } refused[] = {
      {"OTHER.DAT", "prompts: OTHER.DAT is not a backup of P.DAT (P.OLD to P.OLW, beside it)\n"},
      {"sub/P.OLD", "prompts: sub/P.OLD is not a backup of P.DAT (P.OLD to P.OLW, beside it)\n"},
      {"P.OLF", "prompts: P.OLF is a symbolic link to OTHER.DAT: name the file itself\n"},
      {"P.OLG", "prompts: P.OLG has 2 names (hard links): an undo would leave the others as they are\n"},
  };
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  Put("sub/P.OLD", kOld);
  for (const Case& c : refused) {
    RunResult r = Prompts({"undo", "--backup", c.backup, "P.DAT"});
    EXPECT_EQ(r.status, 1) << c.backup;
    EXPECT_EQ(r.err, c.err) << c.backup;
    EXPECT_EQ(Get("P.DAT"), kNew) << c.backup;
  }
  RunResult chosen = Prompts({"undo", "--backup", "./P.OLE", "P.DAT"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(Get("P.DAT"), Records({"older"}));
  EXPECT_EQ(Get("P.OLE"), kNew);
  EXPECT_EQ(Get("P.OLD"), kOld);
  EXPECT_FALSE(Has("P.DAT.lock"));
}

// What undo refuses, touching nothing and making no file (not even the
// log it was to write to): a prompt file that is a link or has a second
// name, one a live run works on, a log that is one of the files it moves, a
// file system that cannot swap two names in one step.
TEST_F(UndoTest, RefusalsTouchNothing) {
  Upgraded();
  Put("REAL.DAT", kNew);
  ASSERT_EQ(symlink("REAL.DAT", (dir_ / "LINK.DAT").c_str()), 0);
  ASSERT_EQ(link((dir_ / "P.DAT").c_str(), (dir_ / "SECOND.DAT").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string faults, err;
  } cases[] = {
      {{"undo", "--log", "NEW.LOG", "LINK.DAT"}, "",
       "prompts: LINK.DAT is a symbolic link to REAL.DAT: name the file itself\n"},
      {{"undo", "--log", "NEW.LOG", "P.DAT"}, "",
       "prompts: P.DAT has 2 names (hard links): an undo would leave the others as they are\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args, c.faults);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(Has("NEW.LOG")) << c.err;
  }
  ASSERT_EQ(unlink((dir_ / "SECOND.DAT").c_str()), 0);
  RunResult log = Prompts({"undo", "--log", "P.OLD", "P.DAT"});
  EXPECT_EQ(log.status, 1);
  EXPECT_EQ(log.err, "prompts: the log P.OLD is the prompt file, its backup or its lock: nothing was changed\n");
  RunResult cannot = Prompts({"undo", "--log", "NEW.LOG", "P.DAT"}, "exchange:P.DAT:1:22");
  EXPECT_EQ(cannot.status, 1);
  EXPECT_EQ(cannot.err, "prompts: the file system of P.DAT cannot swap two names in one step: nothing was changed; "
                        "put P.OLD back by hand\n");
  EXPECT_FALSE(Has("NEW.LOG")) << "a refused undo makes no log";
  EXPECT_EQ(Get("P.DAT"), kNew);
  EXPECT_EQ(Get("P.OLD"), kOld);
  EXPECT_FALSE(Has("P.DAT.lock"));
  // A run at the question holds the lock.
  Put("P.DAT", kOld);
  std::remove((dir_ / "P.OLD").c_str());
  Child run(TALMERE_BIN, {"UPG"}, dir_.path(), RunOptions(), /*piped=*/true);
  ASSERT_TRUE(run.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << run.Output();
  RunResult busy = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.err, "prompts: Prompt file P.DAT is in use by another run (talmere " + std::to_string(run.pid()) +
                          "), please try again when it has finished\n");
  run.Send("N\n");
  EXPECT_EQ(run.Wait().status, 0);
  EXPECT_TRUE(Has("P.OLD"));
}

// A killed run's lock stays when the undo is refused, still naming the
// backup, so that talmere and kelvoran go on refusing.
TEST_F(UndoTest, AKilledRunsLockStaysWhenTheUndoIsRefused) {
  Killed(true);
  std::string lock = Get("P.DAT.lock");
  RunResult r = Prompts({"undo", "--backup", "P.OLE", "P.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Get("P.DAT.lock"), lock);
  EXPECT_EQ(Get("P.DAT"), kHalf);
  EXPECT_EQ(Kelvoran({"P.DAT"}).status, 2);
  // Another backup is not put back first: the lock would no longer say
  // where the old prompts are.
  Put("P.OLE", kNew);
  RunResult other = Prompts({"undo", "--backup", "P.OLE", "P.DAT"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "prompts: P.OLE is not the backup P.DAT.lock names: an earlier upgrade of P.DAT did not "
                       "finish, and its old prompts are in P.OLD\n");
  EXPECT_EQ(Get("P.DAT.lock"), lock);
  EXPECT_EQ(Get("P.DAT"), kHalf);
  EXPECT_EQ(Get("P.OLE"), kNew);
}

// A lock that names no backup of the file is no guide: the backup is the
// only one there is, as with no lock, and the lock goes once it is back;
// with several, the undo asks, and the lock stays as it is.
TEST_F(UndoTest, ABrokenLockIsNoGuide) {
  Put("P.DAT", kNew);
  Put("P.OLD", kOld);
  const std::string broken = Lines({"talmere 99999", "../elsewhere/SECRET", ""});
  Put("P.DAT.lock", broken);
  Put("P.OLE", kOld);
  RunResult several = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.err.rfind("prompts: P.DAT has 2 backups: name the one to put back with --backup\n", 0), 0u)
      << several.err;
  EXPECT_EQ(Get("P.DAT.lock"), broken);
  std::remove((dir_ / "P.OLE").c_str());
  RunResult r = Prompts({"undo", "P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "P.DAT now holds what P.OLD held (4 records)\n"
                   "P.OLD now holds what P.DAT held (6 records); the same undo swaps them back\n"
                   "The lock P.DAT.lock, which names no backup of P.DAT, is removed\n");
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.DAT.lock"));
}

// Every file operation of an undo failing in turn: the two files are
// always there, under the two names, swapped or not, and a failure says
// so. Before the swap nothing changes (status 2); after it the lines say
// what each name holds and the status is 3, with the lock kept, saying
// "swapped", where the swap may not be on disk.
TEST_F(UndoTest, EveryFailedFileOperationIsReported) {
  Upgraded();
  std::vector<std::string> args = {"undo", "--log", "U.LOG", "P.DAT"};
  std::string log = Get("U.LOG");
  FaultCounts counts;
  RunResult clean = RunCounted(PROMPTS_FAULT_BIN, args, dir_.path(), "", "", &counts);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_GT(counts.file_calls, 10);
  auto lay = [&] {
    Put("P.DAT", kNew);
    Put("P.OLD", kOld);
    Put("U.LOG", log);
    std::remove((dir_ / "P.DAT.lock").c_str());
  };
  std::vector<std::string> rules = SweepRules(counts, {SweepFault::kEio});
  Sweep(PROMPTS_FAULT_BIN, args, "", rules, lay, [&](const std::string& rule, const RunResult& r) {
    bool swapped = Get("P.DAT") == kOld && Get("P.OLD") == kNew;
    bool kept = Get("P.DAT") == kNew && Get("P.OLD") == kOld;
    EXPECT_TRUE(swapped || kept) << rule;
    bool lock_named = r.err.find("P.DAT.lock") != std::string::npos;
    if (r.status == 0) {
      EXPECT_TRUE(swapped) << rule;
      EXPECT_TRUE(EndsWith(Get("U.LOG"), "P.OLD what P.DAT held\r\n")) << rule;
      EXPECT_FALSE(Has("P.DAT.lock")) << rule;
    } else if (r.status == 3) {
      EXPECT_TRUE(swapped) << rule;
      EXPECT_NE(r.out.find("P.DAT now holds what P.OLD held (4 records)\nP.OLD now holds what P.DAT held (6 records)"),
                std::string::npos)
          << rule << r.out;
      EXPECT_NE(r.err.find(", Error: 5 (Input/output error)"), std::string::npos) << rule << r.err;
      if (Has("P.DAT.lock") && !lock_named) {
        EXPECT_NE(Get("P.DAT.lock").find("state swapped"), std::string::npos) << rule;
        EXPECT_NE(r.out.find("The swap is not known to be on disk"), std::string::npos) << rule << r.out;
      }
    } else {
      EXPECT_EQ(r.status, 2) << rule;
      EXPECT_TRUE(kept) << rule;
      EXPECT_NE(r.err.find(", Error: 5 (Input/output error)"), std::string::npos) << rule << r.err;
      EXPECT_EQ(Get("U.LOG"), log) << rule;
      EXPECT_TRUE(!Has("P.DAT.lock") || lock_named) << rule << r.err;
    }
  });
}

}  // namespace
