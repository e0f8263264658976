// prompts backups, run as built: the list of a prompt file's backups, and
// the pruning that keeps the newest few so that talmere always finds a
// free backup name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Times of the backups' bytes, one night apart: 2026-01-01 02:30:00 UTC on.
constexpr time_t kNight1 = 1767234600;
constexpr time_t kNight = 86400;

class BackupsTest : public ProgramTest {
 protected:
  // Sets when the bytes under name were last written (the name itself,
  // a link too).
  void Written(const std::string& name, time_t when) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
  // Whether an entry of any kind has the name.
  bool Taken(const std::string& name) {
    struct stat st;
    return lstat((dir_ / name).c_str(), &st) == 0;
  }
  // prompts backups with args, times in UTC.
  RunResult Backups(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"backups"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(PROMPTS_BIN, all, dir_.path(), "", {"TZ=UTC"});
  }
  // The prompt file and four backups, the oldest bytes under the latest
  // name (names come free again once pruned): P.OLF night 1, P.OLD night
  // 2, P.OLE night 3 (the bytes of P.OLD), P.OLG night 4 (the prompt
  // file's bytes).
  void FourNights() {
    Put("P.DAT", kNow);
    Put("P.OLF", kFirst);
    Put("P.OLD", kSecond);
    Put("P.OLE", kSecond);
    Put("P.OLG", kNow);
    Written("P.OLF", kNight1);
    Written("P.OLD", kNight1 + kNight);
    Written("P.OLE", kNight1 + 2 * kNight);
    Written("P.OLG", kNight1 + 3 * kNight);
  }
  const std::string kFirst = Records({"one", ""});
  const std::string kSecond = Records({"two", "", "b", ""});
  const std::string kNow = Records({"three", "", "", "b", "", ""});
};

// The list: newest first by the time the bytes were last written, whatever
// the names, aligned, with which backups hold the same bytes as the prompt
// file or as each other; what is under a backup name and is no regular
// file is listed too, since it takes the name.
TEST_F(BackupsTest, ListsTheBackupsNewestFirst) {
  FourNights();
  ASSERT_EQ(symlink("elsewhere", (dir_ / "P.OLH").c_str()), 0);
  Written("P.OLH", kNight1 - kNight);
  RunResult r = Backups({"P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "P.DAT has 5 backups, newest first:\n"
            "  P.OLG  6 records        2026-01-04 02:30:00  newest, same bytes as P.DAT\n"
            "  P.OLE  4 records        2026-01-03 02:30:00  same bytes as P.OLD\n"
            "  P.OLD  4 records        2026-01-02 02:30:00  same bytes as P.OLE\n"
            "  P.OLF  2 records        2026-01-01 02:30:00\n"
            "  P.OLH  a symbolic link  2025-12-31 02:30:00\n");
  // Only looked at: nothing made, nothing changed.
  EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 5u);
  EXPECT_EQ(Get("P.OLG"), kNow);
}

// Two backups written in the same second: the one talmere names later is
// taken for the newer. A prompt file with no backup says so, naming the
// names it has.
TEST_F(BackupsTest, TiesAndNone) {
  Put("P.DAT", kNow);
  RunResult none = Backups({"P.DAT"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "P.DAT has no backup (none of P.OLD to P.OLW is there)\n");
  Put("P.OLE", kFirst);
  Put("P.OLD", kSecond);
  Written("P.OLE", kNight1);
  Written("P.OLD", kNight1);
  RunResult tie = Backups({"P.DAT"});
  EXPECT_EQ(tie.out,
            "P.DAT has 2 backups, newest first:\n"
            "  P.OLE  2 records  2026-01-01 02:30:00  newest\n"
            "  P.OLD  4 records  2026-01-01 02:30:00\n");
}

// A prompt file named as one of its own backup names is not its own
// backup: P.OLD's backups start at P.OLE.
TEST_F(BackupsTest, APromptFileIsNeverItsOwnBackup) {
  Put("P.OLD", kNow);
  Put("P.OLE", kFirst);
  Written("P.OLE", kNight1);
  RunResult list = Backups({"P.OLD"});
  EXPECT_EQ(list.out, "P.OLD has 1 backup:\n  P.OLE  2 records  2026-01-01 02:30:00\n");
  RunResult keep = Backups({"--keep", "1", "P.OLD"});
  EXPECT_EQ(keep.status, 0) << keep.err;
  EXPECT_EQ(Get("P.OLD"), kNow);
  EXPECT_EQ(Get("P.OLE"), kFirst);
}

// --keep N removes all but the N newest, says each removal and logs it to
// --log's log; a second run removes nothing and writes no log line.
TEST_F(BackupsTest, KeepRemovesAllButTheNewest) {
  FourNights();
  Put("U.LOG", "earlier line\r\n\x1a");
  RunResult r = Backups({"--keep", "2", "--log", "U.LOG", "P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Removed P.OLD (4 records, last written 2026-01-02 02:30:00)\n"
            "Removed P.OLF (2 records, last written 2026-01-01 02:30:00)\n"
            "P.DAT keeps 2 backups: P.OLG, P.OLE; 18 of its 20 backup names are free\n");
  EXPECT_EQ(Get("U.LOG"),
            Lines({"earlier line",
                   "Backup P.OLD of P.DAT removed by prompts backups (4 records, last written 2026-01-02 02:30:00)",
                   "Backup P.OLF of P.DAT removed by prompts backups (2 records, last written 2026-01-01 02:30:00)"}));
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.OLF"));
  EXPECT_EQ(Get("P.OLG"), kNow);
  EXPECT_EQ(Get("P.OLE"), kSecond);
  EXPECT_EQ(Get("P.DAT"), kNow);
  EXPECT_FALSE(Has("P.DAT.lock"));

  std::string log = Get("U.LOG");
  RunResult again = Backups({"--keep", "2", "--log", "U.LOG", "P.DAT"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "P.DAT keeps 2 backups: P.OLG, P.OLE; 18 of its 20 backup names are free\n");
  EXPECT_EQ(Get("U.LOG"), log);
  // Without --log nothing is logged, and no log is made.
  RunResult one = Backups({"--keep", "1", "P.DAT"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_FALSE(Has("P.OLE"));
  EXPECT_EQ(Get("U.LOG"), log);
  EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 3u);
}

// Only the prompt file's own backups that are whole prompt files of one
// name, of its owner or root, are removed, and never the one its lock
// names: anything else under a backup name is said and left as it is,
// and does not count among the N kept.
TEST_F(BackupsTest, KeepRemovesOnlyWholeBackups) {
  struct Case {
    const char* what;
    std::function<void()> plant;  // puts something older than the kept backup under P.OLE
    std::string line;             // what --keep 1 says of it
    bool as_root = false;         // the case needs root
  } cases[] = {
      {"an odd size", [&] { Put("P.OLE", kSecond + "tail"); }, "Not removed: P.OLE is no whole prompt file (648 bytes)"},
      {"an empty file", [&] { Put("P.OLE", ""); }, "Not removed: P.OLE is no whole prompt file (0 records)"},
      {"a link", [&] { ASSERT_EQ(symlink("P.DAT", (dir_ / "P.OLE").c_str()), 0); },
       "Not removed: P.OLE is a symbolic link to P.DAT"},
      {"a folder", [&] { ASSERT_EQ(mkdir((dir_ / "P.OLE").c_str(), 0755), 0); },
       "Not removed: P.OLE is not a regular file"},
      {"a second name", [&] {
         Put("OTHER.DAT", kSecond);
         ASSERT_EQ(link((dir_ / "OTHER.DAT").c_str(), (dir_ / "P.OLE").c_str()), 0);
       },
       "Not removed: P.OLE has 2 names (hard links)"},
      {"another user's", [&] {
         Put("P.OLE", kSecond);
         ASSERT_EQ(lchown((dir_ / "P.OLE").c_str(), 4242, 4242), 0);
       },
       "Not removed: P.OLE belongs to user 4242, not to the owner of P.DAT or root", true},
      {"the one a finished run's lock names", [&] {
         Put("P.OLE", kSecond);
         Put("P.DAT.lock", Lines({"run talmere 99999", "state finished", "backup P.OLE", "log "}));
       },
       "Not removed: P.OLE is the backup P.DAT.lock names"},
  };
  for (const Case& c : cases) {
    if (c.as_root && geteuid() != 0) continue;  // a file of another owner needs root to make
    Clear();
    Put("P.DAT", kNow);
    Put("P.OLD", kFirst);
    Put("P.OLF", kFirst);
    c.plant();
    Written("P.OLD", kNight1 + kNight);
    Written("P.OLE", kNight1);
    Written("P.OLF", kNight1 - kNight);  // a backup that goes
    RunResult r = Backups({"--keep", "1", "P.DAT"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << c.what << ": " << r.out;
    EXPECT_NE(r.out.find("Removed P.OLF (2 records, "), std::string::npos) << c.what << ": " << r.out;
    EXPECT_TRUE(Taken("P.OLE")) << c.what;
    EXPECT_EQ(Get("P.OLD"), kFirst) << c.what;
    EXPECT_FALSE(Has("P.OLF")) << c.what;
  }
}

// What --keep refuses, touching nothing: a run holds the lock, a run that
// did not finish left it (the refusal says how to put the old prompts
// back), the prompt file is a link, the log is one of the backups.
TEST_F(BackupsTest, KeepRefusesAndTouchesNothing) {
  FourNights();
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"a run that did not finish",
       [&] { Put("P.DAT.lock", Lines({"run talmere 99999", "state upgrading", "backup P.OLF", "log "})); },
       {"--keep", "1", "P.DAT"},
       "prompts: An earlier upgrade of P.DAT did not finish: its old prompts are in P.OLF (see P.DAT.lock), please "
       "correct and restart\nprompts: To put the old prompts back: prompts undo P.DAT\n"},
      {"a lock that names no backup", [&] { Put("P.DAT.lock", Lines({"run talmere 99999", "state upgrading",
                                                                    "backup ../P.OLF", "log "})); },
       {"--keep", "1", "P.DAT"},
       "prompts: Lock file P.DAT.lock names no backup of P.DAT and may be removed once no run works on the file, "
       "please correct and restart\n"},
      {"a link as the prompt file", [&] { ASSERT_EQ(symlink("P.DAT", (dir_ / "L.DAT").c_str()), 0); },
       {"--keep", "1", "L.DAT"}, "prompts: L.DAT is a symbolic link to P.DAT: name the file itself\n"},
      {"a log that is a backup", [] {}, {"--keep", "1", "--log", "P.OLF", "P.DAT"},
       "prompts: the log P.OLF is the prompt file, one of its backups or its lock: nothing was removed\n"},
  };
  for (const Case& c : cases) {
    c.plant();
    FolderState before = ReadFolder(dir_.path());
    RunResult r = Backups(c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(ReadFolder(dir_.path()).files == before.files) << c.what;
    unlink((dir_ / "P.DAT.lock").c_str());
    unlink((dir_ / "L.DAT").c_str());
  }
  // A live run's lock: --keep refuses as talmere does, and the list as
  // the readers do (exit 2).
  int holder = HoldLock(Lines({"run talmere 4242", "state running"}));
  const std::string busy =
      "prompts: Prompt file P.DAT is in use by another run (talmere 4242), please try again when it has finished\n";
  RunResult keep = Backups({"--keep", "1", "P.DAT"});
  EXPECT_EQ(keep.status, 1);
  EXPECT_EQ(keep.err, busy);
  RunResult list = Backups({"P.DAT"});
  EXPECT_EQ(list.status, 2);
  EXPECT_EQ(list.err, busy);
  close(holder);
  EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 6u);
}

// After a run that did not finish the list still shows, after the readers'
// warning, and marks the backup that holds the old prompts.
TEST_F(BackupsTest, TheListMarksTheBackupALockNames) {
  FourNights();
  Put("P.DAT.lock", Lines({"run talmere 99999", "state upgrading", "backup P.OLF", "log "}));
  RunResult r = Backups({"P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "prompts: P.DAT may be half built: an earlier upgrade of it did not finish, and its old prompts "
                   "are in P.OLF (see P.DAT.lock); prompts undo P.DAT puts them back\n");
  EXPECT_NE(r.out.find("\n  P.OLF  2 records  2026-01-01 02:30:00  named by P.DAT.lock\n"), std::string::npos)
      << r.out;
}

// Usage errors: --keep takes a number from 1, --log comes with --keep.
TEST_F(BackupsTest, UsageErrors) {
  FourNights();
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--keep", "0", "P.DAT"}, "prompts: --keep takes the number of backups to keep, 1 or more, not \"0\"\n"},
      {{"--keep", "", "P.DAT"}, "prompts: --keep takes the number of backups to keep, 1 or more, not \"\"\n"},
      {{"--keep", "-1", "P.DAT"}, "prompts: --keep takes the number of backups to keep, 1 or more, not \"-1\"\n"},
      {{"--keep=2x", "P.DAT"}, "prompts: --keep takes the number of backups to keep, 1 or more, not \"2x\"\n"},
      {{"--log", "U.LOG", "P.DAT"}, "prompts: backups takes --log only with --keep, whose removals it logs\n"},
      {{"--keep", "1", "--log", "", "P.DAT"}, "prompts: --log takes the name of a log\n"},
      {{"P.DAT", "P.OLD"}, "prompts: backups takes one prompt file\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Backups(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, c.line + PromptsUsageOf("backups"));
  }
  RunResult missing = Backups({"NONE.DAT"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "prompts: Error opening NONE.DAT, Error: 2 (No such file or directory)\n");
  EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 5u);
}

// Twenty backups are a limit the operator can manage: when talmere finds
// every name taken it names the way out, and after it talmere runs again.
TEST_F(BackupsTest, AllNamesTakenThenPruned) {
  Put("P.DAT", kFirst);
  for (char c = 'D'; c <= 'W'; ++c) {
    std::string name = std::string("P.OL") + c;
    Put(name, kFirst);
    Written(name, kNight1 + (c - 'D') * kNight);
  }
  Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "U.LOG", "SOP", "0002   new", "EOP"}));
  RunResult full = Talmere({"--answer", "n", "UPG"});
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(EndsWith(full.out, Lines({"Could not make backup file of P.DAT for UPG.DAT",
                                        "All 20 backup names of P.DAT are taken: prompts backups --keep N P.DAT "
                                        "removes all but the N newest"})));
  RunResult pruned = Backups({"--keep", "3", "--log", "U.LOG", "P.DAT"});
  EXPECT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_TRUE(EndsWith(pruned.out, "P.DAT keeps 3 backups: P.OLW, P.OLV, P.OLU; 17 of its 20 backup names are "
                                   "free\n"));
  RunResult after = Talmere({"--answer", "n", "UPG"});
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(Get("P.OLD"), kFirst);
  EXPECT_EQ(Get("P.DAT"), Records({"one", "new", "", ""}));
}

// Every file operation of a pruning fails in turn, once with EIO and once
// with EIO from then on, and each write with ENOSPC: the prompt file and
// the backups kept are never touched, a backup is gone only where standard
// output says it was removed, the log names no removal that did not
// happen, and exit status 0 means the whole pruning is done and logged.
TEST_F(BackupsTest, AFailingPruningNeverLiesAboutWhatIsGone) {
  const std::vector<std::string> old = {"P.OLD", "P.OLF", "P.OLG"};
  const std::string earlier = Lines({"earlier line"});
  auto setup = [&] {
    Clear();
    FourNights();  // P.OLG and P.OLE are the newest
    Written("P.OLG", kNight1 - kNight);
    Put("U.LOG", earlier);
  };
  const std::vector<std::string> args = {"backups", "--keep", "1", "--log", "U.LOG", "P.DAT"};
  setup();
  FaultCounts counts;
  RunResult clean = RunCounted(PROMPTS_FAULT_BIN, args, dir_.path(), "", "", &counts);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string clean_log = Get("U.LOG");
  ASSERT_EQ(std::count(clean_log.begin(), clean_log.end(), '\n'), 4);
  std::vector<std::string> plans;
  for (long k = 1; k <= counts.file_calls; ++k) {
    plans.push_back("any:*:" + std::to_string(k) + ":5");
    plans.push_back("any:*:" + std::to_string(k) + ":5:p+");
  }
  for (long k = 1; k <= counts.file_writes; ++k) plans.push_back("writes:*:" + std::to_string(k) + ":28:p");
  int bad = 0;
  for (const std::string& plan : plans) {
    setup();
    RunResult r = Prompts(args, plan);
    std::vector<std::string> problems;
    if (r.status != 0 && r.status != 1 && r.status != 2) problems.push_back("status " + std::to_string(r.status));
    if (r.status != 0 && r.err.empty()) problems.push_back("a failure that says nothing");
    if (Get("P.DAT") != kNow || Get("P.OLE") != kSecond) problems.push_back("the prompt file or the kept backup changed");
    std::string log = Get("U.LOG");
    if (log.compare(0, earlier.size(), earlier) != 0) problems.push_back("earlier log lines lost");
    bool all_gone = true;
    for (const std::string& name : old) {
      bool said = r.out.find("Removed " + name + " (") != std::string::npos;
      bool logged = log.find("Backup " + name + " of P.DAT removed") != std::string::npos;
      bool gone = !Taken(name);
      all_gone = all_gone && gone;
      if (gone != said) problems.push_back(name + (gone ? " is gone unsaid" : " is said removed but is there"));
      if (logged && !gone) problems.push_back(name + " is logged removed but is there");
    }
    if (r.status == 0 && (!all_gone || log != clean_log)) problems.push_back("status 0, but not all removed and logged");
    if (Has("P.DAT.lock") && r.err.find("P.DAT.lock") == std::string::npos) problems.push_back("the lock stays");
    if (!problems.empty()) {
      ++bad;
      ADD_FAILURE() << plan << ": " << problems[0] << "\nout:\n" << r.out << "err:\n" << r.err;
    }
  }
  std::cout << "prompts backups --keep fault sweep: " << plans.size() << " injection points, " << bad
            << " misreported\n";
  EXPECT_EQ(bad, 0);
}

}  // namespace
