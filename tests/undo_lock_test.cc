// prompts undo and the lock, run as built: what undo, talmere and kelvoran
// believe of a lock that another user planted, a lock file that got no
// record, a name that holds line ends,
// the swap, its lock update and its log line as one step that a signal
// never splits, and what undo says when a step after the swap fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class UndoLockTest : public ProgramTest {
 protected:
  // The folder as a killed talmere leaves it: its lock names the backup
  // and the log; under the prompt file's name, what it had built.
  void Killed() {
    Put("P.OLD", kOld);
    Put("P.DAT", kHalf);
    Put("U.LOG", Lines({"A backup was created with the name of P.OLD"}));
    Put("P.DAT.lock", Lines({"talmere 99999", "P.OLD", dir_ / "U.LOG"}));
  }
  // Runs a shell command in the folder as the user.
  void AsUser(int user, const std::string& command, const std::string& input = "") {
    RunOptions as_user;
    as_user.uid = user;
    as_user.input = input;
    RunResult r = RunProgram("/bin/sh", {"-c", command}, dir_.path(), as_user);
    ASSERT_EQ(r.status, 0) << command << ": " << r.err;
  }
  uid_t Owner(const std::string& name) {
    struct stat st;
    return stat((dir_ / name).c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }
  ino_t Inode(const std::string& name) {
    struct stat st;
    return stat((dir_ / name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
  const std::string kHalf = Records({"a1", ""});
  const std::string kBroken =
      "Lock file P.DAT.lock names no backup of P.DAT and may be removed once no run works on the file, please "
      "correct and restart";
};

// A user who may only write the folder pub (sticky, as /tmp is) plants a
// lock that names root's secret in the folder beside it as the backup and
// root's script as the log: talmere and kelvoran refuse it as broken and
// touch nothing, and root's undo takes nothing it names.
TEST_F(UndoLockTest, APlantedLockNamesNothingOutsideThePromptFile) {
  int user = UnprivilegedUser();
  if (user < 0) GTEST_SKIP() << "needs root, to plant a lock as another user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "pub").c_str(), 01777), 0);
  ASSERT_EQ(chmod((dir_ / "pub").c_str(), 01777), 0);
  ASSERT_EQ(mkdir((dir_ / "priv").c_str(), 0700), 0);
  Put("priv/SECRET.TXT", "root's secret");
  const std::string script = "#!/bin/sh\necho nightly job\n";
  Put("priv/job.sh", script);
  Put("pub/P.DAT", kOld);
  Put("UPG.DAT", Lines({"pub/P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
  const std::string job = dir_ / "priv/job.sh";
  const std::string broken = "Lock file pub/P.DAT.lock names no backup of pub/P.DAT and may be removed once no run "
                             "works on the file, please correct and restart";
  const std::string none = "prompts: pub/P.DAT has no backup to put back (none of pub/P.OLD to pub/P.OLW is there)\n";
  struct Case {
    const char* what;
    std::string record;
    std::string undo_err;
  } cases[] = {
      {"the backup out of the folder, in the form of the release before",
       Lines({"talmere 99999", "../priv/SECRET.TXT", job}), none},
      {"the backup as an absolute name, in this release's form",
       "run talmere 99999\r\nstate upgrading\r\nbackup " + (dir_ / "priv/SECRET.TXT") + "\r\nlog " + job + "\r\n",
       none},
      {"an own backup name that is a link to the secret", Lines({"talmere 99999", "P.OLD", job}),
       "prompts: pub/P.OLD is a symbolic link to ../priv/SECRET.TXT: name the file itself\n"},
  };
  for (const Case& c : cases) {
    AsUser(user, "cat > pub/P.DAT.lock", c.record);
    if (c.undo_err != none) AsUser(user, "ln -s ../priv/SECRET.TXT pub/P.OLD");
    ASSERT_EQ(Owner("pub/P.DAT.lock"), static_cast<uid_t>(user));
    RunResult upgrade = Talmere({"UPG"});
    EXPECT_EQ(upgrade.status, 1) << c.what;
    EXPECT_EQ(upgrade.out, kBanner + Lines({broken})) << c.what;
    RunResult number = Kelvoran({"pub/P.DAT"});
    EXPECT_EQ(number.status, 2) << c.what;
    EXPECT_EQ(number.err, broken + "\r\n") << c.what;
    RunResult undo = Prompts({"undo", "pub/P.DAT"});
    EXPECT_EQ(undo.status, 1) << c.what;
    EXPECT_EQ(undo.err, c.undo_err) << c.what;
    EXPECT_EQ(Get("pub/P.DAT"), kOld) << c.what;
    EXPECT_EQ(Get("priv/SECRET.TXT"), "root's secret") << c.what;
    EXPECT_EQ(Get("priv/job.sh"), script) << c.what;
    EXPECT_EQ(Get("pub/P.DAT.lock"), c.record) << c.what << ": a broken lock stays as it is";
    EXPECT_FALSE(Has("pub/P.PR#") || Has("U.LOG")) << c.what;
    std::remove((dir_ / "pub/P.DAT.lock").c_str());
    std::remove((dir_ / "pub/P.OLD").c_str());
  }
  // With no lock at all: a file the user put under a backup name is never
  // made root's prompt file.
  AsUser(user, "cat > pub/P.OLE", Records({"planted"}));
  const std::vector<std::string> given[] = {{"undo", "pub/P.DAT"}, {"undo", "--backup", "pub/P.OLE", "pub/P.DAT"}};
  for (const std::vector<std::string>& args : given) {
    RunResult undo = Prompts(args);
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "prompts: pub/P.OLE belongs to user " + std::to_string(user) +
                            ", not to the owner of pub/P.DAT or root: nothing was changed\n");
    EXPECT_EQ(Get("pub/P.DAT"), kOld);
  }
}

// A full medium as the lock is made: the lock file, which would hold no
// record, goes again, whichever program made it, and nothing else changes.
TEST_F(UndoLockTest, ALockFileWithoutItsRecordIsRemoved) {
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {TALMERE_FAULT_BIN, {"UPG"}, 1},
      {KELVORAN_FAULT_BIN, {"P.DAT"}, 2},
      {PROMPTS_FAULT_BIN, {"undo", "P.DAT"}, 2},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram(c.program, c.args, dir_.path(), "", {"PROMPT_FAULTS=full:P.DAT.lock:0"});
    EXPECT_EQ(r.status, c.status) << c.program;
    EXPECT_NE((r.out + r.err).find("Error opening P.DAT.lock, Error: 101"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(Has("P.DAT.lock")) << c.program;
    EXPECT_EQ(Get("P.DAT"), kOld) << c.program;
    EXPECT_FALSE(Has("P.OLD") || Has("P.PR#") || Has("U.LOG")) << c.program;
  }
}

// A killed run's lock names its log; undo appends its line there only when
// the lock is root's or the undo's user's, writable by no one else, and the
// log a plain file that is none of the files the undo moves or holds. Else
// the line goes to --log's log, or nowhere, and undo says why.
TEST_F(UndoLockTest, TheLogALockNamesIsUsedOnlyWhenItCanBeBelieved) {
  bool root = getuid() == 0;
  const std::string line =
      "Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and P.OLD what P.DAT held\r\n";
  const std::string log = dir_ / "U.LOG";
  struct Case {
    const char* what;
    std::function<void()> lay;
    std::string why;  // "" where the line goes to the log undo is to use
    std::vector<std::string> options = std::vector<std::string>();
    std::string named = std::string();  // the log the lock names, when not U.LOG
    bool needs_root = false;
  } cases[] = {
      {"root's lock and a plain log", [] {}, ""},
      {"a lock another user made", [&] { ASSERT_EQ(chown((dir_ / "P.DAT.lock").c_str(), 4321, 4321), 0); },
       "P.DAT.lock belongs to user 4321, not to root or the user running the undo", {}, "", true},
      {"a lock others may write", [&] { ASSERT_EQ(chmod((dir_ / "P.DAT.lock").c_str(), 0666), 0); },
       "P.DAT.lock may be written by users other than its owner"},
      {"a log that is a link",
       [&] {
         Put("job.sh", "echo job\n");
         ASSERT_EQ(std::remove(log.c_str()), 0);
         ASSERT_EQ(symlink("job.sh", log.c_str()), 0);
       },
       log + " is a symbolic link to job.sh"},
      {"a log with a second name", [&] { ASSERT_EQ(link(log.c_str(), (dir_ / "SECOND.LOG").c_str()), 0); },
       log + " has 2 names (hard links)"},
      {"a log that is a backup",
       [&] {
         Put("P.OLE", "an older backup");
         Put("P.DAT.lock", Lines({"talmere 99999", "P.OLD", dir_ / "P.OLE"}));
       },
       (dir_ / "P.OLE") + " is the prompt file, a backup or the lock", {}, dir_ / "P.OLE"},
      {"a log that is the lock", [&] { Put("P.DAT.lock", Lines({"talmere 99999", "P.OLD", dir_ / "P.DAT.lock"})); },
       (dir_ / "P.DAT.lock") + " is the prompt file, a backup or the lock", {}, dir_ / "P.DAT.lock"},
      {"a log that is not there", [&] { ASSERT_EQ(std::remove(log.c_str()), 0); }, log + " is not there"},
      {"--log given", [] {}, "", {"--log", "OTHER.LOG"}},
      {"--log given, and a lock another user made",
       [&] { ASSERT_EQ(chown((dir_ / "P.DAT.lock").c_str(), 4321, 4321), 0); }, "", {"--log", "OTHER.LOG"}, "", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    Clear();
    Killed();
    c.lay();
    FolderState before = ReadFolder(dir_.path());
    std::string before_log = Has("U.LOG") ? Get("U.LOG") : "(none)";
    std::vector<std::string> args = {"undo"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("P.DAT");
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(Get("P.DAT"), kOld) << c.what;
    EXPECT_EQ(Get("P.OLD"), kHalf) << c.what;
    EXPECT_FALSE(Has("P.DAT.lock")) << c.what;
    if (!c.options.empty()) {
      EXPECT_EQ(Get("OTHER.LOG"), line) << c.what;
      EXPECT_EQ(Get("U.LOG"), before_log) << c.what;
    } else if (c.why.empty()) {
      EXPECT_EQ(Get("U.LOG"), before_log + line) << c.what;
    } else {
      std::string named = c.named.empty() ? log : c.named;
      EXPECT_NE(r.out.find("The log " + named + " that P.DAT.lock names is not used: " + c.why + "\n"),
                std::string::npos)
          << c.what << "\n" << r.out;
      // No file but the two swapped took anything.
      FolderState after = ReadFolder(dir_.path());
      for (const auto& f : before.files) {
        if (f.first == "P.DAT" || f.first == "P.OLD" || f.first == "P.DAT.lock") continue;
        EXPECT_TRUE(after.files.count(f.first) && after.files[f.first] == f.second) << c.what << ": " << f.first;
      }
    }
    if (c.why.empty()) {
      EXPECT_EQ(r.out.find("is not used"), std::string::npos) << c.what;
    }
  }
}

// A folder whose name holds CR LF: the lock a killed run left there still
// names its backup and its log, and nothing outside the run's own files is
// written (the record of the release before read such a name as two
// fields, and undo appended to the file named by the first part).
TEST_F(UndoLockTest, ANameWithLineEndsSplitsNoRecord) {
  const std::string folder = "x\r\nY";
  ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0755), 0);
  const std::string in = dir_ / folder;
  WriteFileBytes(in + "/P.DAT", kOld);
  WriteFileBytes(in + "/UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "EOP"}));
  {
    Child run(TALMERE_BIN, {"UPG"}, in, RunOptions(), /*piped=*/true);
    ASSERT_TRUE(run.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << run.Output();
    run.Signal(SIGKILL);
    run.Wait();
  }
  ASSERT_EQ(ReadFileBytes(in + "/P.OLD"), kOld);
  RunResult number = RunProgram(KELVORAN_BIN, {"P.DAT"}, in);
  EXPECT_EQ(number.status, 2);
  EXPECT_EQ(number.err, "An earlier upgrade of P.DAT did not finish: its old prompts are in P.OLD (see P.DAT.lock), "
                        "please correct and restart\r\n");
  std::string log = ReadFileBytes(in + "/U.LOG");
  RunResult undo = RunProgram(PROMPTS_BIN, {"undo", "P.DAT"}, in);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(ReadFileBytes(in + "/P.DAT"), kOld);
  EXPECT_FALSE(PathExists(in + "/P.DAT.lock"));
  EXPECT_EQ(ReadFileBytes(in + "/U.LOG"),
            log + Lines({"Upgrade of P.DAT undone by prompts undo: P.DAT holds what P.OLD held, and P.OLD what "
                         "P.DAT held"}));
  FolderState around = ReadFolder(dir_.path());
  for (const auto& f : around.files) {
    EXPECT_EQ(f.first.rfind(folder + "/", 0), 0u) << Shown(f.first) << " was written outside the run's folder";
  }
}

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
  for (long k = 1; k <= counts.file_calls; ++k) {
    Clear();
    Killed();
    std::string log = Get("U.LOG");
    std::string rule = "any:*:" + std::to_string(k) + ":" + std::to_string(SIGTERM) + ":s";
    RunResult r = Prompts({"undo", "P.DAT"}, rule);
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
  }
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
      {"an fsync error", "sync:.:1:5", "Error writing the folder of P.DAT, Error: 5 (Input/output error)\n"},
      {"no descriptor left", "open:.:1:24", "Error writing the folder of P.DAT, Error: 24 (Too many open files)\n"},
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
