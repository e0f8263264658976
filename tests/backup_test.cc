// Backup, rebuild and restore, through runs of the built talmere.
#include "upgrader/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class BackupTest : public ProgramTest {
 protected:
  // A one-block script for P.DAT with the given count and prompt lines.
  void Script(const std::string& count, std::vector<std::string> prompt_lines = {},
              const std::string& prompt_name = "P.DAT") {
    std::string text = Lines({prompt_name, "v2", count, "U.LOG", "SOP"});
    for (const std::string& l : prompt_lines) text += l + "\r\n";
    Put("UPG.DAT", text + "EOP\r\n");
  }
};

const std::string kOld = Records({"a1", "a2", "b1", "b2"});

TEST_F(BackupTest, BackupNameSequence) {
  struct Case {
    const char* what;
    std::string prompt_name;
    std::vector<std::string> taken;
    std::string backup;
  } cases[] = {
      {"extension replaced", "P.DAT", {}, "P.OLD"},
      {"no extension", "P", {}, "P.OLD"},
      {"short extension", "P.D", {}, "P.OLD"},
      {"trailing dot", "P.", {}, "P.OLD"},
      {"dot in a directory", "d.v2/P", {}, "d.v2/P.OLD"},
      {"own name taken", "P.OLD", {}, "P.OLE"},
      {"two taken", "P.DAT", {"P.OLD", "P.OLE"}, "P.OLF"},
      {"nineteen taken", "P.DAT",
       {"P.OLD", "P.OLE", "P.OLF", "P.OLG", "P.OLH", "P.OLI", "P.OLJ", "P.OLK", "P.OLL", "P.OLM",
        "P.OLN", "P.OLO", "P.OLP", "P.OLQ", "P.OLR", "P.OLS", "P.OLT", "P.OLU", "P.OLV"},
       "P.OLW"},
  };
  for (const Case& c : cases) {
    Clear();
    ASSERT_EQ(mkdir((dir_ / "d.v2").c_str(), 0755), 0);
    for (const std::string& t : c.taken) Put(t, "taken " + t);
    Put(c.prompt_name, kOld);
    Script("3", {}, c.prompt_name);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_NE(r.out.find("A backup was created with the name of " + c.backup + "\r\n"),
              std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(Get(c.backup), kOld) << c.what;
    for (const std::string& t : c.taken) EXPECT_EQ(Get(t), "taken " + t) << c.what;
  }
}

// Every entry takes a backup name, whatever it is: a dangling link too,
// which the rename could not replace.
TEST_F(BackupTest, ALinkUnderABackupNameTakesIt) {
  Put("P.DAT", kOld);
  ASSERT_EQ(symlink("nowhere", (dir_ / "P.OLD").c_str()), 0);
  Script("3");
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Get("P.OLE"), kOld);
  EXPECT_NE(r.out.find("A backup was created with the name of P.OLE"), std::string::npos) << r.out;
  struct stat st;
  ASSERT_EQ(lstat((dir_ / "P.OLD").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(BackupTest, AllTwentyNamesTaken) {
  for (char c = 'D'; c <= 'W'; ++c) Put(std::string("P.OL") + c, "taken");
  Put("P.DAT", kOld);
  Script("3");
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Could not make backup file of P.DAT for UPG.DAT"}));
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.OLX"));
  EXPECT_FALSE(Has("U.LOG"));
}

TEST_F(BackupTest, PromptFileNotFound) {
  Script("2");
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Could not find prompt file P.DAT"}));
}

TEST_F(BackupTest, OldFileRefusedIsPutBack) {
  struct Case {
    const char* what;
    std::string old;
    std::string count;
    std::string report;
  } cases[] = {
      {"empty file", "", "5", "Prompt File P.OLD has no prompts that could be found"},
      {"one record", Records({"a"}), "5", "Prompt File P.OLD has no prompts that could be found"},
      {"fewer new prompts per set", kOld, "1", "Prompt files are incompatible"},
      {"a new count of 0", kOld, "0", "Prompt files are incompatible"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.old);
    Script(c.count);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of P.OLD",
                                      "Error Encountered: " + c.report, "Restoring Files...", Undone("P.DAT")}))
        << c.what;
    EXPECT_EQ(Get("P.DAT"), c.old) << c.what;
    EXPECT_FALSE(Has("P.OLD")) << c.what;
    EXPECT_EQ(Get("U.LOG"), Lines({"A backup was created with the name of P.OLD",
                                   "Error Encountered: " + c.report,
                                   "Upgrade of P.DAT undone: P.DAT is the old prompt file again"}))
        << c.what;
    EXPECT_FALSE(Has("P.DAT.lock")) << c.what;
  }
}

TEST_F(BackupTest, MoreThan65535PromptsPerSetIsRefused) {
  // 131072 records: the sets cannot be counted in 16 bits.
  Put("P.DAT", "");
  ASSERT_EQ(truncate((dir_ / "P.DAT").c_str(), 131072L * 161), 0);
  Script("100");
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(EndsWith(r.out, Lines({"Error Encountered: Prompt File P.OLD has more than 65535 prompts per set",
                                     "Restoring Files...", Undone("P.DAT")})));
  EXPECT_EQ(Get("P.DAT").size(), 131072u * 161);
  EXPECT_FALSE(Has("P.OLD"));
}

TEST_F(BackupTest, RebuildLayouts) {
  struct Case {
    const char* what;
    std::string old;
    std::string count;
    std::string rebuilt;
    std::vector<std::string> prompt_lines = {};
  } cases[] = {
      // With a line that changes a record: else the block changes nothing.
      {"equal counts copy the file byte for byte", Records({"a1", "a2", "b1", ""}), "2", kOld, {"0004   b2"}},
      {"each set padded", kOld, "3", Records({"a1", "a2", "", "b1", "b2", ""})},
      {"odd last record is not copied", kOld + Record("odd"), "2", kOld},
      {"incomplete tail is not copied", kOld + "tail", "3", Records({"a1", "a2", "", "b1", "b2", ""})},
      {"bytes behind the text are copied", Record("x", 'q') + Record("y", 'r'), "2",
       Record("x", 'q') + Record("") + Record("y", 'r') + Record("")},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.old);
    Script(c.count, c.prompt_lines);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_TRUE(SameBytes(Get("P.DAT"), c.rebuilt)) << c.what;
    EXPECT_EQ(Get("P.OLD"), c.old) << c.what;
  }
}

TEST_F(BackupTest, FileThatTakesThePromptNameIsNeverTouched) {
  // The log has the prompt file's name: it is refused before anything is
  // touched. Where that check cannot see it (the 2nd stat of P.DAT fails),
  // the log takes the name once the prompt file has been moved aside, and
  // is then never truncated; the old prompts stay in the backup.
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "P.DAT", "SOP", "EOP"}));
  RunResult r = Talmere({"UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Log file P.DAT is the prompt file P.DAT, please correct and restart"}));
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.DAT.lock"));

  r = Talmere({"UPG"}, "", "stat:P.DAT:2:5");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = {"A backup was created with the name of P.OLD",
                                    "File already exists named P.DAT cannot continue",
                                    "Error renaming P.OLD this is now the backup file, Error: 17"};
  EXPECT_EQ(r.out, kBanner + Lines({lines[0], lines[1], "Restoring Files...", lines[2]}));
  EXPECT_EQ(Get("P.OLD"), kOld);
  EXPECT_EQ(Get("P.DAT"), Lines({lines[0], lines[1], lines[2]}));
  EXPECT_NE(Get("P.DAT.lock").find("P.OLD"), std::string::npos) << "the lock tells where the prompts are";

  // A block that changes nothing writes its one line to the log, which is
  // never the prompt file it looked at, also where that check cannot see it.
  Clear();
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "P.DAT", "SOP", "EOP"}));
  r = Talmere({"UPG"}, "", "stat:P.DAT:2:5");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + Lines({"Prompt file P.DAT already holds the v2 prompts, nothing changed",
                                    "Log file P.DAT is the prompt file P.DAT, please correct and restart"}));
  EXPECT_EQ(Get("P.DAT"), kOld);
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.DAT.lock"));
}

// A log that is a file the run must not write lines into is refused before
// anything is cut or written: even an end-of-file mark in its last bytes,
// which a log would lose, stays where it is.
TEST_F(BackupTest, ALogThatIsAnotherFileOfTheRunIsRefusedUntouched) {
  // The old prompts hold a byte 26 in their last record.
  const std::string old = Records({"a1", "a2", "b1", std::string("b2\x1a") + "tail of the prompt"});
  struct Case {
    std::string log, message;
    bool before_backup;
  } cases[] = {
      {"P.OLD", "Log file P.OLD is the backup P.OLD, please correct and restart", false},
      {"./P.OLD", "Log file ./P.OLD is the backup P.OLD, please correct and restart", false},
      {"LINK.LOG", "Log file LINK.LOG is the backup P.OLD, please correct and restart", false},
      {"UPG.DAT", "Log file UPG.DAT is the upgrade script UPG.DAT, please correct and restart", false},
      {"./UPG.DAT", "Log file ./UPG.DAT is the upgrade script UPG.DAT, please correct and restart", false},
      {"P.DAT.lock", "Log file P.DAT.lock is the lock P.DAT.lock, please correct and restart", false},
      {"P.DAT", "Log file P.DAT is the prompt file P.DAT, please correct and restart", true},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", old);
    ASSERT_EQ(symlink("P.OLD", (dir_ / "LINK.LOG").c_str()), 0);
    std::string script = Lines({"P.DAT", "v2", "3", c.log, "SOP", "0001   x", "EOP"});
    Put("UPG.DAT", script);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << c.log;
    if (c.before_backup) {
      EXPECT_EQ(r.out, kBanner + Lines({c.message})) << c.log;
    } else {
      EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of P.OLD", c.message,
                                        "Restoring Files...",
                                        "Upgrade of P.DAT undone: P.DAT is the old prompt file again"}))
          << c.log;
    }
    EXPECT_TRUE(SameBytes(Get("P.DAT"), old)) << c.log;
    EXPECT_FALSE(Has("P.OLD")) << c.log;
    EXPECT_FALSE(Has("P.DAT.lock")) << c.log;
    EXPECT_EQ(Get("UPG.DAT"), script) << c.log;
  }
}

// Files of an earlier block of the run are never a later block's log, and
// an earlier block's log is never a later block's prompt file.
TEST_F(BackupTest, EarlierBlocksFilesAreNoLogAndTheirLogsNoPromptFiles) {
  const std::string restored = Lines({"Restoring Files...", "Upgrade of Q.DAT undone: Q.DAT is the old prompt file again"});
  struct Case {
    std::string second_block, message, tail;
  } cases[] = {
      {Lines({"Q.DAT", "v2", "3", "A.DAT", "SOP", "EOP"}),
       "Log file A.DAT is A.DAT, which an earlier block upgraded or backed up, please correct and restart", restored},
      {Lines({"Q.DAT", "v2", "3", "A.OLD", "SOP", "EOP"}),
       "Log file A.OLD is A.OLD, which an earlier block upgraded or backed up, please correct and restart", restored},
      {Lines({"U.LOG", "v2", "2", "V.LOG", "SOP", "EOP"}),
       "Prompt file U.LOG is the log U.LOG of an earlier block, please correct and restart", ""},
  };
  for (const Case& c : cases) {
    Clear();
    Put("A.DAT", kOld);
    Put("Q.DAT", kOld);
    Put("U.LOG", kOld);  // a log that happens to look like prompts
    Put("UPG.DAT", Lines({"A.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}) + c.second_block);
    std::string upgraded_log = kOld + Lines({"A backup was created with the name of A.OLD",
                                             "Converted A.DAT to v2 prompt file", "Changed 0 prompts"});
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(EndsWith(r.out, c.message + "\r\n" + c.tail));
    EXPECT_EQ(Get("A.DAT"), Records({"a1", "a2", "", "b1", "b2", ""}))
        << c.message << ": the earlier block's file takes no log line";
    EXPECT_EQ(Get("A.OLD"), kOld) << c.message;
    EXPECT_EQ(Get("Q.DAT"), kOld) << c.message;
    EXPECT_EQ(Get("U.LOG"), upgraded_log) << c.message;
    EXPECT_FALSE(Has("U.OLD")) << c.message << ": the log is never backed up as a prompt file";
  }
}

// A single failing file operation during the block: the prompts end under
// their own name, or under the backup name that the last line gives.
TEST_F(BackupTest, SingleFailuresDuringTheBlock) {
  struct Case {
    const char* what;
    std::string faults;
    std::string last_lines;
    bool restored;  // else the old prompts are in P.OLD
  } cases[] = {
      {"backup cannot be opened", "open:P.OLD:1:13",
       Lines({"Error opening P.OLD, Error: 13", "Restoring Files...", Undone("P.DAT")}), true},
      // The first fstat tells that the backup is no folder, the second its size.
      {"backup size cannot be taken", "fstat:P.OLD:2:5",
       Lines({"Error accessing file P.OLD, Error: 5", "Restoring Files...", Undone("P.DAT")}), true},
      {"new prompt file cannot be created", "open:P.DAT:1:13",
       Lines({"Error opening P.DAT, Error: 13", "Restoring Files...", Undone("P.DAT")}), true},
      {"backup record cannot be read", "pread:P.OLD:1:5",
       Lines({"Error Encountered: Error reading P.OLD, Error: 5", "Restoring Files...", Undone("P.DAT")}), true},
      // The copied set takes 322 bytes, the first blank record 161 more.
      {"medium full while copying", "full:P.DAT:100",
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files...", Undone("P.DAT")}), true},
      {"I/O error while copying", "pwrite:P.DAT:1:5",
       Lines({"Error Encountered: Error writing P.DAT, Error: 5", "Restoring Files...", Undone("P.DAT")}), true},
      {"blank record cannot be written", "full:P.DAT:400",
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files...", Undone("P.DAT")}), true},
      // The restore's lines then go to the console.
      {"log cannot be created", "open:U.LOG:1:13",
       Lines({"Could not create U.LOG", "Restoring Files...",
              "Upgrade of P.DAT undone: P.DAT is the old prompt file again"}), true},
      // The backup takes the new file's place in one step: nothing is erased.
      {"the new file could not be erased", "full:P.DAT:400;unlink:P.DAT:1:5",
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files...", Undone("P.DAT")}), true},
      // Folder syncs: the lock's record, the backup, the restore.
      {"restore cannot be made durable", "full:P.DAT:400;sync:.:3:5",
       Lines({"Restoring Files...", "Error writing the folder of P.DAT, Error: 5"}), true},
      {"restore cannot rename the backup", "full:P.DAT:400;rename:P.OLD>P.DAT:1:5",
       Lines({"Restoring Files...", "Error renaming P.OLD this is now the backup file, Error: 5"}),
       false},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", kOld);
    Script("3", {"0003   new"});
    RunResult r = Talmere({"UPG"}, "", c.faults);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(EndsWith(r.out, c.last_lines)) << c.what;
    if (c.restored) {
      EXPECT_EQ(Get("P.DAT"), kOld) << c.what;
      EXPECT_FALSE(Has("P.OLD")) << c.what;
    } else {
      EXPECT_EQ(Get("P.OLD"), kOld) << c.what;
    }
  }
}

}  // namespace

namespace {

// The calls a run makes, in order, through the fault-injecting build.
std::vector<std::string> Trace(const std::string& dir, const std::string& input) {
  std::string file = dir + "/../trace-" + std::to_string(getpid());
  RunResult r = RunProgram(TALMERE_FAULT_BIN, {"UPG"}, dir, input, {"PROMPT_FAULT_TRACE=" + file});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines;
  std::string all = ReadFileBytes(file), line;
  std::remove(file.c_str());
  for (char c : all) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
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
  std::string file = dir_.path() + "/../trace-" + std::to_string(getpid());
  RunResult r = RunProgram(TALMERE_FAULT_BIN, {"UPG"}, dir_.path(), "", {"PROMPT_FAULT_TRACE=" + file});
  std::string trace = ReadFileBytes(file);
  std::remove(file.c_str());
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
