// Backup, rebuild and restore as the disk sees them, through runs of the
// built talmere: the syncs before the lines that rely on them, a lock that
// comes back, the restore as one rename, what is no prompt file, a backup
// name that does not fit, and the new file's mode, owner and contents.
#include "upgrader/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/backup_fixture.h"

namespace {

// The calls a run makes, in order, through the fault-injecting build.
std::vector<std::string> Trace(const std::string& dir, const std::string& input) {
  std::string trace;
  RunResult r = RunTraced(TALMERE_FAULT_BIN, {"UPG"}, dir, input, &trace);
  EXPECT_EQ(r.status, 0) << r.out;
  return Split(trace, "\n");
}

// The index of the first call from `from` on that starts with `call` (and
// holds `with`).
size_t Find(const std::vector<std::string>& trace, const std::string& call, size_t from = 0,
            const std::string& with = "") {
  for (size_t i = from; i < trace.size(); ++i) {
    if (trace[i].rfind(call, 0) == 0 && trace[i].find(with) != std::string::npos) return i;
  }
  ADD_FAILURE() << "no call " << call << " " << with << " after call " << from;
  return trace.size();
}

TEST_F(BackupTest, SyncsComeBeforeTheLinesThatRelyOnThem) {
  Put("P.DAT", kOld);
  Script("3", {"0003   new", "0001   kept"});
  std::vector<std::string> t = Trace(dir_.path(), "N\n");
  // The lock names the backup and the log, durably, before the prompt file
  // moves.
  size_t record = Find(t, "pwrite P.DAT.lock: run talmere ", 0, "||state upgrading||backup P.OLD||log /");
  size_t rename = Find(t, "rename P.DAT>P.OLD", record);
  EXPECT_LT(Find(t, "sync P.DAT.lock", record), rename);
  EXPECT_LT(Find(t, "sync . +meta", record), rename);
  // The backup's name is durable before the log tells of it, and the line
  // itself right after.
  size_t backup_line = Find(t, "write U.LOG: A backup was created", rename);
  EXPECT_LT(Find(t, "sync . +meta", rename), backup_line);
  EXPECT_EQ(Find(t, "sync", backup_line), Find(t, "sync U.LOG", backup_line));
  // The new file's data and name are durable before "Converted".
  size_t last_write = Find(t, "pwrite P.DAT: ", 0, "new");
  size_t converted = Find(t, "write U.LOG: Converted P.DAT to v2 prompt file||Changed 2 prompts||", last_write);
  size_t data = Find(t, "sync P.DAT", last_write);
  EXPECT_LT(data, converted);
  EXPECT_LT(Find(t, "sync . +meta", data), converted);
  EXPECT_EQ(Find(t, "sync", converted), Find(t, "sync U.LOG", converted));
  // Log lines written since the log's last sync are made durable before
  // any other file is synced: a sync may make the log's new length durable
  // before its bytes, which would leave NULs in it after a power loss.
  bool unsynced = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].rfind("write U.LOG", 0) == 0) unsynced = true;
    if (t[i] == "sync U.LOG") unsynced = false;
    bool other_sync = t[i].rfind("sync ", 0) == 0 && t[i] != "sync U.LOG";
    EXPECT_FALSE(other_sync && unsynced) << "call " << i << ": " << t[i];
  }
  EXPECT_FALSE(unsynced) << "the run ends with its log lines durable";
  // The kept prompt's lines went in with one write, before the prompt file
  // was synced.
  EXPECT_LT(Find(t, "write U.LOG: Prompts that were not changed: ||Prompt 1    - kept||"), data);
  // The lock goes last.
  Find(t, "unlink P.DAT.lock", converted);
}

// Replayed as a power loss would cut it: once the console says the block
// is converted, the lock that may come back (its removal is not synced)
// says the block finished, durably, and names no backup as holding the old
// prompts. Its last write before the console line is that record, a sync
// of it follows before the line, and nothing changes it after that.
TEST_F(BackupTest, ALockThatComesBackAfterConvertedIsStale) {
  Put("P.DAT", kOld);
  Script("3", {"0003   new"});
  std::vector<std::string> t = Trace(dir_.path(), "");
  size_t converted = Find(t, "write <stdout>: Prompt file has been converted");
  size_t last_write = t.size();
  for (size_t i = 0; i < converted; ++i) {
    if (t[i].rfind("pwrite P.DAT.lock: ", 0) == 0) last_write = i;
  }
  ASSERT_LT(last_write, converted);
  EXPECT_NE(t[last_write].find("||state finished||backup P.OLD||"), std::string::npos) << t[last_write];
  size_t synced = Find(t, "sync P.DAT.lock", last_write);
  EXPECT_LT(synced, converted);
  for (size_t i = synced + 1; i < t.size(); ++i) {
    EXPECT_TRUE(t[i].rfind("pwrite P.DAT.lock", 0) != 0 && t[i].rfind("truncate P.DAT.lock", 0) != 0 &&
                t[i].rfind("write P.DAT.lock", 0) != 0)
        << "call " << i << ": " << t[i];
  }
  // What such a lock makes of the next run: it is taken over.
  Put("P.DAT.lock", "run talmere 99999\r\nstate finished\r\nbackup P.OLD\r\nlog " + (dir_ / "U.LOG") + "\r\n");
  Script("4");
  RunResult next = Talmere({"UPG"});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_TRUE(Has("P.OLE"));
  EXPECT_FALSE(Has("P.DAT.lock"));
}

TEST_F(BackupTest, TheRestoreIsOneRenameOverTheNewFile) {
  Put("P.DAT", kOld);
  Script("3", {"junk line"});
  std::string trace;
  RunResult r = RunTraced(TALMERE_FAULT_BIN, {"UPG"}, dir_.path(), "", &trace);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_EQ(trace.find("unlink P.DAT\n"), std::string::npos) << "no moment without a prompt file";
  EXPECT_NE(trace.find("rename P.OLD>P.DAT\nopen .\nsync . +meta\n"), std::string::npos) << trace;
}

TEST_F(BackupTest, WhatIsNotAPromptFileIsNeverMoved) {
  // A name for the null device, a pipe, a link to a prompt file, and a
  // prompt file with a second name.
  ASSERT_EQ(symlink("/dev/null", (dir_ / "NUL.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "PIPE.DAT").c_str(), 0644), 0);
  Put("REAL.DAT", kOld);
  ASSERT_EQ(symlink("REAL.DAT", (dir_ / "LINK.DAT").c_str()), 0);
  Put("TWO.DAT", kOld);
  ASSERT_EQ(link((dir_ / "TWO.DAT").c_str(), (dir_ / "OTHER.DAT").c_str()), 0);
  struct Case {
    std::string name, message;
  } cases[] = {
      {"NUL.DAT", "Prompt file NUL.DAT is a symbolic link to /dev/null: name the file itself, please correct and restart"},
      {"PIPE.DAT", "Prompt file PIPE.DAT is not a regular file, please correct and restart"},
      {"LINK.DAT", "Prompt file LINK.DAT is a symbolic link to REAL.DAT: name the file itself, please correct and restart"},
      {"TWO.DAT", "Prompt file TWO.DAT has 2 names (hard links): the others would keep the old prompts, please "
                  "correct and restart"},
  };
  for (const Case& c : cases) {
    const std::string& name = c.name;
    Script("3", {}, name);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, kBanner + Lines({c.message}));
    EXPECT_TRUE(Has(name)) << name;
    EXPECT_FALSE(Has(name.substr(0, name.size() - 3) + "OLD")) << name;
    EXPECT_FALSE(Has(name + ".lock")) << name;
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Get("REAL.DAT"), kOld);
  EXPECT_FALSE(Has("REAL.OLD"));
  EXPECT_EQ(Get("OTHER.DAT"), kOld);
}

TEST_F(BackupTest, ABackupNameThatDoesNotFitIsNeverCut) {
  // 78 bytes and ".OLD" make 82: a cut name could be another file.
  std::string name(78, 'p');
  Put(name, kOld);
  Script("3", {}, name);
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"The backup name of " + name +
                                    " would be longer than 79 characters, please correct and restart"}));
  EXPECT_EQ(Get(name), kOld);
  EXPECT_FALSE(Has(name + ".lock"));
}

TEST_F(BackupTest, TheNewFileKeepsTheModeAndOwnerOfTheOldOne) {
  Put("P.DAT", kOld);
  ASSERT_EQ(chmod((dir_ / "P.DAT").c_str(), 0640), 0);
  bool root = getuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir_ / "P.DAT").c_str(), 1234, 4321), 0);
  }
  Script("3");
  RunResult r = Talmere({"UPG"});
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(stat((dir_ / "P.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

TEST_F(BackupTest, AReadOnlyPromptFileUpgradesAsAReadableOneDoes) {
  // Without root's rights a read-only file cannot be opened for writing.
  int user = UnprivilegedUser();
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  Put("P.DAT", kOld);
  ASSERT_EQ(chmod((dir_ / "P.DAT").c_str(), 0444), 0);
  Script("3", {"0003   new"});
  RunOptions as_user;
  as_user.uid = user;
  RunResult r = RunProgram(TALMERE_BIN, {"UPG"}, dir_.path(), as_user);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Get("P.DAT"), Records({"a1", "a2", "new", "b1", "b2", ""}));
  EXPECT_EQ(Get("P.OLD"), kOld);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "P.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "as read-only as before";
}

TEST_F(BackupTest, WhatTheRebuildLeavesOutIsSaid) {
  struct Case {
    const char* what;
    std::string old;
    std::string line;  // on the console and in the log
  } cases[] = {
      {"an odd record", kOld + Record("odd"),
       "Prompt File P.OLD ends in an odd record (record 5), not in the rebuilt P.DAT: it stays in the backup"},
      {"an incomplete tail", kOld + "tail",
       "Prompt File P.OLD ends in 4 bytes that are no whole record, not in the rebuilt P.DAT: it stays in "
       "the backup"},
      {"a tail of one byte", kOld + "t",
       "Prompt File P.OLD ends in 1 byte that is no whole record, not in the rebuilt P.DAT: it stays in "
       "the backup"},
      {"both", kOld + Record("odd") + "ta",
       "Prompt File P.OLD ends in an odd record (record 5) and 2 bytes that are no whole record, not in the "
       "rebuilt P.DAT: it stays in the backup"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.old);
    Script("3");
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of P.OLD",
                                      "Converting prompt file to v2 prompt file....", c.line,
                                      "Prompt file has been converted"}))
        << c.what;
    EXPECT_NE(Get("U.LOG").find(c.line + "\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(Get("P.OLD"), c.old) << c.what;
  }
}

}  // namespace
