// Backup, rebuild and restore, through runs of the built talmere: the
// backup's name, the layouts of the rebuild, files that take a name the run
// needs, and single failures during a block.
#include "upgrader/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/backup_fixture.h"

namespace {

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
  EXPECT_EQ(r.out, kBanner + Lines({"Could not make backup file of P.DAT for UPG.DAT",
                                     "All 20 backup names of P.DAT are taken: prompts backups --keep N P.DAT "
                                     "removes all but the N newest"}));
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
