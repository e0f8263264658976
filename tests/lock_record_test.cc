/*
 * Checks the lock record's text form from both sides. A table of texts goes through
 * ParseLockRecord, which must either refuse a text or give the stage, backup and log listed beside
 * it. Then a record with awkward names goes through LockRecordText and back through the parser, so
 * that writer and reader are held to the same escapes.
 */
#include "common/lock_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/test_util.h"

namespace {

// The forms a record is read in, and what each gives; anything else reads
// as no record at all.
TEST(LockRecordTest, ReadsBothFormsAndNothingElse) {
  const std::string run = "run talmere 9\r\n";
  struct Case {
    const char* what;
    std::string text;
    bool reads;
    // The defaults let a refused row end at its false; these three values are compared only for
    // rows that read.
    LockStage stage = LockStage::kRunning;
    std::string backup = std::string(), log = std::string();
  } cases[] = {
      {"nothing: a lock made before its record", "", true, LockStage::kRunning, "", ""},
      {"this release, running", run + "state running\r\n", true, LockStage::kRunning, "", ""},
      {"this release, upgrading", run + "state upgrading\r\nbackup P.OLD\r\nlog /v/U.LOG\r\n", true,
       LockStage::kUpgrading, "P.OLD", "/v/U.LOG"},
      {"escapes", run + "state finished\r\nbackup P%0A.OLD\r\nlog /x%0D%0AY/%25.LOG\r\n", true, LockStage::kFinished,
       "P\n.OLD", "/x\r\nY/%.LOG"},
      {"NUL bytes after it", run + "state running\r\n" + std::string(99, '\0'), true, LockStage::kRunning, "", ""},
      {"the release before, one line", "talmere 9\r\n", true, LockStage::kRunning, "", ""},
      {"the release before, three lines", "talmere 9\r\nP.OLD\r\n/v/U.LOG\r\n", true, LockStage::kUpgrading, "P.OLD",
       "/v/U.LOG"},
      {"a state that is none", run + "state done\r\n", false},
      {"a field missing", run + "state upgrading\r\nbackup P.OLD\r\n", false},
      {"a field too many", run + "state running\r\nbackup P.OLD\r\n", false},
      {"fields out of order", run + "state upgrading\r\nlog \r\nbackup P.OLD\r\n", false},
      {"no backup where one is due", run + "state upgrading\r\nbackup \r\nlog \r\n", false},
      {"an escape the writer does not make", run + "state upgrading\r\nbackup P.%4FLD\r\nlog \r\n", false},
      {"an escape in small letters", run + "state upgrading\r\nbackup P%0a.OLD\r\nlog \r\n", false},
      {"an escape cut short", run + "state upgrading\r\nbackup P.OLD%0\r\nlog \r\n", false},
      {"a bare control byte", run + "state upgrading\r\nbackup P.OLD\r\nlog /a\rb\r\n", false},
      {"a swap with no inode", run + "state swapped\r\nbackup P.OLD\r\nlog \r\nfile 0\r\n", false},
      {"an inode with a leading zero", run + "state swapped\r\nbackup P.OLD\r\nlog \r\nfile 07\r\n", false},
      {"an inode past 64 bits", run + "state swapped\r\nbackup P.OLD\r\nlog \r\nfile 18446744073709551616\r\n", false},
      {"four lines", "talmere 9\r\nP.OLD\r\n\r\nmore\r\n", false},
      {"an unended line", "talmere 9\r\nP.OLD", false},
      {"a run of this release's form and no more", "run talmere 9\r\n", false},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, so a field the parser leaves unset can't pass on a value from
    // the row before.
    LockRecord rec;
    EXPECT_EQ(ParseLockRecord(c.text, &rec), c.reads) << c.what;
    // After a refusal nothing is asked of the record's fields.
    if (!c.reads) continue;
    EXPECT_EQ(rec.stage, c.stage) << c.what;
    EXPECT_EQ(rec.backup, c.backup) << c.what;
    EXPECT_EQ(rec.log, c.log) << c.what;
  }
}

// No name splits a record: every byte a folder or file name may hold comes
// back as it went in, and the record keeps one line per field.
TEST(LockRecordTest, AnyNameComesBackWhole) {
  std::string every;  // but '/', which no name in a folder holds
  // Starts at 1 because NUL, like '/', can't be in a file name: 254 bytes in all.
  for (int c = 1; c < 256; ++c) every += c == '/' ? std::string() : std::string(1, static_cast<char>(c));
  LockRecord rec;
  rec.who = "prompts undo 12";
  rec.stage = LockStage::kSwapped;
  // As the string of bytes holds no '/', the last slash is the one before P, and the folder ends
  // there.
  rec.backup = "/some/folder/P\r\n" + every + ".OLD";
  // The literal %0D must come back as three characters, not as a carriage return, which holds only
  // if the writer escapes '%' itself.
  rec.log = "/x\r\nY/" + every + "%0D.LOG";
  // The largest 64-bit value; the table above refuses the number one higher.
  rec.file = 18446744073709551615u;
  std::string text = LockRecordText(rec);
  // One line end each for run, state, backup, log and file. Both names hold two bare line feeds,
  // so unescaped they would bring the count to 9.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << Shown(text);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 5) << Shown(text);
  LockRecord back;
  ASSERT_TRUE(ParseLockRecord(text, &back)) << Shown(text);
  EXPECT_EQ(back.who, rec.who);
  EXPECT_EQ(back.stage, LockStage::kSwapped);
  EXPECT_EQ(back.backup, "P\r\n" + every + ".OLD") << "in the prompt file's folder, without it";
  EXPECT_EQ(back.log, rec.log);
  EXPECT_EQ(back.file, rec.file);
}

}  // namespace
