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
    Script("2", {}, c.prompt_name);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_NE(r.out.find("A backup was created with the name of " + c.backup + "\r\n"),
              std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(Get(c.backup), kOld) << c.what;
    for (const std::string& t : c.taken) EXPECT_EQ(Get(t), "taken " + t) << c.what;
  }
}

TEST_F(BackupTest, AllTwentyNamesTaken) {
  for (char c = 'D'; c <= 'W'; ++c) Put(std::string("P.OL") + c, "taken");
  Put("P.DAT", kOld);
  Script("2");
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
                                      "Error Encountered: " + c.report, "Restoring Files..."}))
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
                                     "Restoring Files..."})));
  EXPECT_EQ(Get("P.DAT").size(), 131072u * 161);
  EXPECT_FALSE(Has("P.OLD"));
}

TEST_F(BackupTest, RebuildLayouts) {
  struct Case {
    const char* what;
    std::string old;
    std::string count;
    std::string rebuilt;
  } cases[] = {
      {"equal counts copy the file byte for byte", kOld, "2", kOld},
      {"each set padded", kOld, "3", Records({"a1", "a2", "", "b1", "b2", ""})},
      {"odd last record is not copied", kOld + Record("odd"), "2", kOld},
      {"incomplete tail is not copied", kOld + "tail", "3", Records({"a1", "a2", "", "b1", "b2", ""})},
      {"bytes behind the text are copied", Record("x", 'q') + Record("y", 'r'), "1",
       Record("x", 'q') + Record("y", 'r')},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", c.old);
    Script(c.count);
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
  Put("UPG.DAT", Lines({"P.DAT", "v2", "2", "P.DAT", "SOP", "EOP"}));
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
}

TEST_F(BackupTest, LogThatIsTheBackupOrTheScriptIsRefused) {
  struct Case {
    std::string log;
  } cases[] = {{"P.OLD"}, {"./P.OLD"}, {"UPG.DAT"}, {"./UPG.DAT"}};
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", kOld);
    std::string script = Lines({"P.DAT", "v2", "2", c.log, "SOP", "0001   x", "EOP"});
    Put("UPG.DAT", script);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << c.log;
    EXPECT_EQ(r.out, kBanner + Lines({"A backup was created with the name of P.OLD",
                                      "Log file " + c.log +
                                          " is the upgrade script or the backup, please correct and restart",
                                      "Restoring Files..."}))
        << c.log;
    EXPECT_EQ(Get("P.DAT"), kOld) << c.log;
    EXPECT_FALSE(Has("P.OLD")) << c.log;
    EXPECT_EQ(Get("UPG.DAT"), script) << c.log;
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
       Lines({"Error opening P.OLD, Error: 13", "Restoring Files..."}), true},
      // The first fstat tells that the backup is no folder, the second its size.
      {"backup size cannot be taken", "fstat:P.OLD:2:5",
       Lines({"Error accessing file P.OLD, Error: 5", "Restoring Files..."}), true},
      {"new prompt file cannot be created", "open:P.DAT:1:13",
       Lines({"Error opening P.DAT, Error: 13", "Restoring Files..."}), true},
      {"backup record cannot be read", "pread:P.OLD:1:5",
       Lines({"Error Encountered: Error reading P.OLD, Error: 5", "Restoring Files..."}), true},
      // The copied set takes 322 bytes, the first blank record 161 more.
      {"medium full while copying", "full:P.DAT:100",
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files..."}), true},
      {"I/O error while copying", "pwrite:P.DAT:1:5",
       Lines({"Error Encountered: Error writing P.DAT, Error: 5", "Restoring Files..."}), true},
      {"blank record cannot be written", "full:P.DAT:400",
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files..."}), true},
      {"log cannot be created", "open:U.LOG:1:13",
       Lines({"Could not create U.LOG", "Restoring Files..."}), true},
      // The backup takes the new file's place in one step: nothing is erased.
      {"the new file could not be erased", "full:P.DAT:400;unlink:P.DAT:1:5",
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files..."}), true},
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
  Script("3", {"0003   new"});
  std::vector<std::string> t = Trace(dir_.path(), "");
  // The lock names the backup, durably, before the prompt file moves.
  size_t record = Find(t, "pwrite P.DAT.lock: talmere ", 0, "|P.OLD|");
  size_t rename = Find(t, "rename P.DAT>P.OLD", record);
  EXPECT_LT(Find(t, "sync P.DAT.lock", record), rename);
  EXPECT_LT(Find(t, "sync . +meta", record), rename);
  // The backup's name is durable before the log tells of it, and the line
  // itself right after.
  size_t backup_line = Find(t, "write U.LOG: A backup was created", rename);
  EXPECT_LT(Find(t, "sync . +meta", rename), backup_line);
  EXPECT_EQ(Find(t, "sync U.LOG", backup_line), backup_line + 1);
  // The new file's data and name are durable before "Converted".
  size_t last_write = Find(t, "pwrite P.DAT: ", 0, "new");
  size_t converted = Find(t, "write U.LOG: Converted P.DAT", last_write);
  size_t data = Find(t, "sync P.DAT", last_write);
  EXPECT_LT(data, converted);
  EXPECT_LT(Find(t, "sync . +meta", data), converted);
  size_t changed = Find(t, "write U.LOG: Changed 1 prompts", converted);
  EXPECT_EQ(Find(t, "sync U.LOG", changed), changed + 1);
  // Only those two log lines are synced.
  int log_syncs = 0;
  for (const std::string& call : t) log_syncs += call == "sync U.LOG";
  EXPECT_EQ(log_syncs, 2);
  // The lock goes last.
  Find(t, "unlink P.DAT.lock", changed);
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
  // A name for the null device, and a pipe.
  ASSERT_EQ(symlink("/dev/null", (dir_ / "NUL.DAT").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "PIPE.DAT").c_str(), 0644), 0);
  for (std::string name : {"NUL.DAT", "PIPE.DAT"}) {
    Script("3", {}, name);
    RunResult r = Talmere({"UPG"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, kBanner + Lines({"Prompt file " + name + " is not a regular file, please correct and restart"}));
    EXPECT_TRUE(Has(name)) << name;
    EXPECT_FALSE(Has(name.substr(0, name.size() - 3) + "OLD")) << name;
    EXPECT_FALSE(Has(name + ".lock")) << name;
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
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
