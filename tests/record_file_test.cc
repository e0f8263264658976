/*
 * Drives the fixed-size record calls on files under dir_ and checks the returned code, the
 * position and the bytes on disk. Success is 0; 100 means less than a whole record was read, 101
 * no room and 103 a file that is not open, while other failures give the OS error number. A
 * RecordFile works through the OS object it is given, os_ in the ordinary cases and a FaultOs with
 * rules where a chosen read or write has to fail. Reads and writes go on from the position the
 * last one left, unless RecordSeek moves it.
 */
#include "common/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class RecordFileTest : public FileLayerTest {};

// The record count and the end test of a file that is open: they succeed.
uint32_t CountOf(RecordFile& f) {
  uint32_t records;
  EXPECT_EQ(RecordCount(f, &records), 0);
  return records;
}
bool AtEnd(RecordFile& f) {
  bool at_end;
  EXPECT_EQ(RecordAtEnd(f, &at_end), 0);
  return at_end;
}

TEST_F(RecordFileTest, SequentialReadOfAnIncompleteLastRecord) {
  WriteFileBytes(dir_ / "p", Rec('a') + Rec('b') + std::string(50, 'c'));
  RecordFile f(os_);
  ASSERT_EQ(RecordOpen(f, dir_ / "p"), 0);
  // The count is of whole records: two records and 50 bytes give 2, and the tail shows up only
  // when it is read.
  EXPECT_EQ(CountOf(f), 2u);
  char buf[kRecordSize];
  for (char c : {'a', 'b'}) {
    EXPECT_FALSE(AtEnd(f));
    EXPECT_EQ(RecordRead(f, buf), 0);
    EXPECT_EQ(std::string(buf, kRecordSize), Rec(c));
  }
  EXPECT_FALSE(AtEnd(f)) << "an incomplete record is not at end until read";
  std::memset(buf, 'z', sizeof buf);
  // A read that meets fewer bytes than a record gives 100 but still delivers them and moves the
  // position by 50, which is what puts the file at its end.
  EXPECT_EQ(RecordRead(f, buf), 100);
  EXPECT_EQ(std::string(buf, 50), std::string(50, 'c'));
  EXPECT_EQ(std::string(buf + 50, kRecordSize - 50), std::string(kRecordSize - 50, 'z'))
      << "the rest of the buffer is unchanged";
  EXPECT_TRUE(AtEnd(f));
  EXPECT_EQ(f.pos, 2 * kRecordSize + 50);
  EXPECT_EQ(RecordClose(f), 0);
}

TEST_F(RecordFileTest, EmptyFileIsAtEndAtOnce) {
  WriteFileBytes(dir_ / "p", "");
  RecordFile f(os_);
  EXPECT_EQ(RecordOpen(f, dir_ / "p"), 0);
  EXPECT_EQ(CountOf(f), 0u);
  EXPECT_TRUE(AtEnd(f));
  EXPECT_EQ(RecordClose(f), 0);
}

TEST_F(RecordFileTest, SeekPastTheEndThenReadThenWrite) {
  WriteFileBytes(dir_ / "p", Rec('a') + Rec('b'));
  RecordFile f(os_);
  ASSERT_EQ(RecordOpen(f, dir_ / "p"), 0);
  char buf[kRecordSize];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(RecordSeek(f, 2), 0) << "seeking to the end is no failure";
  EXPECT_EQ(RecordRead(f, buf), 100);
  EXPECT_EQ(std::string(buf, kRecordSize), Rec('z')) << "buffer unchanged";
  EXPECT_EQ(RecordSeek(f, 2), 0);
  std::memset(buf, 'c', sizeof buf);
  EXPECT_EQ(RecordWrite(f, buf), 0);
  EXPECT_EQ(CountOf(f), 3u);
  // Writing past the end lengthens the file: record 5 written to a file of 3 records makes 6, with
  // records 3 and 4 a gap whose bytes are not checked.
  EXPECT_EQ(RecordSeek(f, 5), 0);
  EXPECT_EQ(RecordWrite(f, buf), 0);
  EXPECT_EQ(CountOf(f), 6u);
  (void)RecordClose(f);
  std::string bytes = ReadFileBytes(dir_ / "p");
  EXPECT_EQ(bytes.substr(0, 3 * kRecordSize), Rec('a') + Rec('b') + Rec('c'));
  EXPECT_EQ(bytes.substr(5 * kRecordSize), Rec('c'));
}

TEST_F(RecordFileTest, CreateTruncatesAndExclusiveCreateRefuses) {
  WriteFileBytes(dir_ / "p", Rec('a'));
  RecordFile f(os_);
  // 17 is EEXIST. The refused create leaves the object closed, so the next create can use the same
  // one.
  EXPECT_EQ(RecordCreate(f, dir_ / "p", /*exclusive=*/true), 17);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadFileBytes(dir_ / "p"), Rec('a'));
  EXPECT_EQ(RecordCreate(f, dir_ / "p"), 0);
  EXPECT_EQ(CountOf(f), 0u);
  EXPECT_EQ(RecordClose(f), 0);
  EXPECT_EQ(RecordCreate(f, dir_ / "new", /*exclusive=*/true), 0);
  (void)RecordClose(f);
  EXPECT_TRUE(PathExists(dir_ / "new"));
}

TEST_F(RecordFileTest, OperationsOnAClosedFileGive103) {
  RecordFile f(os_);
  char buf[kRecordSize] = {};
  struct Op {
    const char* what;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    uint16_t (*run)(RecordFile&, char*);
  } ops[] = {
      {"read", [](RecordFile& r, char* b) { return RecordRead(r, b); }},
      {"write", [](RecordFile& r, char* b) { return RecordWrite(r, b); }},
      {"seek", [](RecordFile& r, char*) { return RecordSeek(r, 1); }},
      {"size",
       [](RecordFile& r, char*) {
         // Starts at 7 so that the 0 seen afterwards must come from RecordCount, which stores a
         // count even when it fails.
         uint32_t records = 7;
         uint16_t code = RecordCount(r, &records);
         EXPECT_EQ(records, 0u);
         return code;
       }},
      {"at end",
       [](RecordFile& r, char*) {
         bool at_end;
         return RecordAtEnd(r, &at_end);
       }},
      {"close", [](RecordFile& r, char*) { return RecordClose(r); }},
  };
  for (const Op& op : ops) {
    EXPECT_EQ(op.run(f, buf), 103) << op.what;
  }
}

TEST_F(RecordFileTest, OpenErrorsPassTheOsNumberOn) {
  RecordFile f(os_);
  EXPECT_EQ(RecordOpen(f, dir_ / "missing"), 2);
  // A missing parent directory is ENOENT too.
  EXPECT_EQ(RecordOpen(f, dir_ / "missing/below"), 2);
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
  EXPECT_EQ(RecordOpen(f, dir_ / "d"), 21);  // EISDIR
}

TEST_F(RecordFileTest, RealFullMediumIs101) {
  RecordFile f(os_);
  ASSERT_EQ(RecordOpen(f, "/dev/full"), 0);
  char buf[kRecordSize] = {};
  // Linux's /dev/full opens normally but fails writes with ENOSPC (28), which is reported as 101.
  EXPECT_EQ(RecordWrite(f, buf), 101);
  (void)RecordClose(f);
}

TEST_F(RecordFileTest, InjectedWriteFailures) {
  struct Case {
    const char* what;
    FaultRule rule;
    uint16_t code;
    uint64_t size;  // bytes in the file afterwards
  } cases[] = {
      {"no room at all", {Ops(OsOp::kPWrite), "p", 2, 28}, 101, kRecordSize},
      {"half a record fits", {Ops(OsOp::kPWrite), "p", 2, 28, false, true}, 101, kRecordSize + 80},
      {"an I/O error", {Ops(OsOp::kPWrite), "p", 2, 5}, 5, kRecordSize},
  };
  for (const Case& c : cases) {
    // A new FaultOs for each case counts calls afresh, so the 2 in the rule means the second write
    // of this case. Where half a record fits, the 80 bytes that were written stay in the file.
    FaultOs faults;
    faults.Add(c.rule);
    RecordFile f(faults);
    EXPECT_EQ(RecordCreate(f, dir_ / "p"), 0) << c.what;
    char buf[kRecordSize] = {};
    EXPECT_EQ(RecordWrite(f, buf), 0) << c.what;
    EXPECT_EQ(RecordWrite(f, buf), c.code) << c.what;
    (void)RecordClose(f);
    EXPECT_EQ(ReadFileBytes(dir_ / "p").size(), c.size) << c.what;
  }
}

TEST_F(RecordFileTest, InjectedReadFailureIsTheOsNumber) {
  WriteFileBytes(dir_ / "p", Rec('a'));
  FaultOs faults;
  faults.Add({Ops(OsOp::kPRead), "p", 1, 5});
  RecordFile f(faults);
  ASSERT_EQ(RecordOpen(f, dir_ / "p"), 0);
  char buf[kRecordSize];
  EXPECT_EQ(RecordRead(f, buf), 5);
  (void)RecordClose(f);
}

}  // namespace

namespace {

class RecordFailureTest : public FileLayerTest {};

TEST_F(RecordFailureTest, AReadThatFailsHalfWayIsAFailure) {
  WriteFileBytes(dir_ / "p", std::string(3 * kRecordSize, 'r'));
  FaultOs faults;
  faults.Add({Ops(OsOp::kPRead), "p", 1, 5, false, true});
  RecordFile f(faults);
  ASSERT_EQ(RecordOpen(f, dir_ / "p"), 0);
  char buf[3 * kRecordSize];
  // Part of the data arrived, yet the result is 5 and not 100, so a caller can tell a failing read
  // from the end of the file.
  EXPECT_EQ(RecordReadMany(f, buf, 3), 5) << "never a short file in place of data";
  EXPECT_LT(f.pos / kRecordSize, 3u);
  (void)RecordClose(f);
}

TEST_F(RecordFailureTest, AWriteErrorComesFromTheWriteThatMetIt) {
  FaultOs faults;
  faults.Add({Ops(OsOp::kPWrite), "p", 3, 5});
  RecordFile f(faults);
  ASSERT_EQ(RecordCreate(f, dir_ / "p"), 0);
  char rec[kRecordSize] = {};
  uint16_t codes[4];
  for (uint16_t& code : codes) code = RecordWrite(f, rec);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(codes[2], 5) << "the third write fails itself";
  EXPECT_EQ(codes[3], 0) << "and leaves nothing for later ones";
  EXPECT_EQ(RecordClose(f), 0);
  // Four writes leave three records: the failed one did not move the position, so the fourth wrote
  // at record 2, where the third was meant to go.
  EXPECT_EQ(ReadFileBytes(dir_ / "p").size(), 3 * kRecordSize);
}

}  // namespace
