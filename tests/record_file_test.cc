#include "common/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/io_result.h"
#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class RecordFileTest : public FileLayerTest {
 protected:
  TempDir dir_;
};

std::string Rec(char c) { return std::string(kRecordSize, c); }

TEST_F(RecordFileTest, SequentialReadOfAnIncompleteLastRecord) {
  WriteFileBytes(dir_ / "p", Rec('a') + Rec('b') + std::string(50, 'c'));
  RecordFile f;
  RecordOpen(f, dir_ / "p");
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(RecordCount(f), 2u);
  EXPECT_EQ(IoResult(), 0);
  char buf[kRecordSize];
  for (char c : {'a', 'b'}) {
    EXPECT_FALSE(RecordAtEnd(f));
    RecordRead(f, buf);
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(std::string(buf, kRecordSize), Rec(c));
  }
  EXPECT_FALSE(RecordAtEnd(f)) << "an incomplete record is not at end until read";
  std::memset(buf, 'z', sizeof buf);
  RecordRead(f, buf);
  EXPECT_EQ(IoResult(), 100);
  EXPECT_EQ(std::string(buf, 50), std::string(50, 'c'));
  EXPECT_EQ(std::string(buf + 50, kRecordSize - 50), std::string(kRecordSize - 50, 'z'))
      << "the rest of the buffer is unchanged";
  EXPECT_TRUE(RecordAtEnd(f));
  EXPECT_EQ(f.pos, 2 * kRecordSize + 50);
  RecordClose(f);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(RecordFileTest, EmptyFileIsAtEndAtOnce) {
  WriteFileBytes(dir_ / "p", "");
  RecordFile f;
  RecordOpen(f, dir_ / "p");
  EXPECT_EQ(RecordCount(f), 0u);
  EXPECT_TRUE(RecordAtEnd(f));
  EXPECT_EQ(IoResult(), 0);
  RecordClose(f);
}

TEST_F(RecordFileTest, SeekPastTheEndThenReadThenWrite) {
  WriteFileBytes(dir_ / "p", Rec('a') + Rec('b'));
  RecordFile f;
  RecordOpen(f, dir_ / "p");
  char buf[kRecordSize];
  std::memset(buf, 'z', sizeof buf);
  RecordSeek(f, 2);
  EXPECT_EQ(IoResult(), 0) << "seeking to the end is no failure";
  RecordRead(f, buf);
  EXPECT_EQ(IoResult(), 100);
  EXPECT_EQ(std::string(buf, kRecordSize), Rec('z')) << "buffer unchanged";
  RecordSeek(f, 2);
  std::memset(buf, 'c', sizeof buf);
  RecordWrite(f, buf);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(RecordCount(f), 3u);
  RecordSeek(f, 5);
  RecordWrite(f, buf);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(RecordCount(f), 6u);
  RecordClose(f);
  std::string bytes = ReadFileBytes(dir_ / "p");
  EXPECT_EQ(bytes.substr(0, 3 * kRecordSize), Rec('a') + Rec('b') + Rec('c'));
  EXPECT_EQ(bytes.substr(5 * kRecordSize), Rec('c'));
}

TEST_F(RecordFileTest, CreateTruncatesAndExclusiveCreateRefuses) {
  WriteFileBytes(dir_ / "p", Rec('a'));
  RecordFile f;
  RecordCreate(f, dir_ / "p", /*exclusive=*/true);
  EXPECT_EQ(IoResult(), 17);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(ReadFileBytes(dir_ / "p"), Rec('a'));
  RecordCreate(f, dir_ / "p");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(RecordCount(f), 0u);
  RecordClose(f);
  RecordCreate(f, dir_ / "new", /*exclusive=*/true);
  EXPECT_EQ(IoResult(), 0);
  RecordClose(f);
  EXPECT_TRUE(PathExists(dir_ / "new"));
}

TEST_F(RecordFileTest, OperationsOnAClosedFileGive103) {
  RecordFile f;
  char buf[kRecordSize] = {};
  struct Op {
    const char* what;
    void (*run)(RecordFile&, char*);
  } ops[] = {
      {"read", [](RecordFile& r, char* b) { RecordRead(r, b); }},
      {"write", [](RecordFile& r, char* b) { RecordWrite(r, b); }},
      {"seek", [](RecordFile& r, char*) { RecordSeek(r, 1); }},
      {"size", [](RecordFile& r, char*) { EXPECT_EQ(RecordCount(r), 0u); }},
      {"at end", [](RecordFile& r, char*) { RecordAtEnd(r); }},
      {"close", [](RecordFile& r, char*) { RecordClose(r); }},
  };
  for (const Op& op : ops) {
    op.run(f, buf);
    EXPECT_EQ(IoResult(), 103) << op.what;
  }
}

TEST_F(RecordFileTest, OpenErrorsPassTheOsNumberOn) {
  RecordFile f;
  RecordOpen(f, dir_ / "missing");
  EXPECT_EQ(IoResult(), 2);
  RecordOpen(f, dir_ / "missing/below");
  EXPECT_EQ(IoResult(), 2);
  ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
  RecordOpen(f, dir_ / "d");
  EXPECT_EQ(IoResult(), 21);  // EISDIR
}

TEST_F(RecordFileTest, RealFullMediumIs101) {
  RecordFile f;
  RecordOpen(f, "/dev/full");
  ASSERT_EQ(IoResult(), 0);
  char buf[kRecordSize] = {};
  RecordWrite(f, buf);
  EXPECT_EQ(IoResult(), 101);
  RecordClose(f);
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
    FaultOs faults;
    faults.Add(c.rule);
    SetOs(&faults);
    RecordFile f;
    RecordCreate(f, dir_ / "p");
    char buf[kRecordSize] = {};
    RecordWrite(f, buf);
    EXPECT_EQ(IoResult(), 0) << c.what;
    RecordWrite(f, buf);
    EXPECT_EQ(IoResult(), c.code) << c.what;
    RecordClose(f);
    SetOs(nullptr);
    EXPECT_EQ(ReadFileBytes(dir_ / "p").size(), c.size) << c.what;
  }
}

TEST_F(RecordFileTest, InjectedReadFailureIsTheOsNumber) {
  WriteFileBytes(dir_ / "p", Rec('a'));
  FaultOs faults;
  faults.Add({Ops(OsOp::kPRead), "p", 1, 5});
  SetOs(&faults);
  RecordFile f;
  RecordOpen(f, dir_ / "p");
  char buf[kRecordSize];
  RecordRead(f, buf);
  EXPECT_EQ(IoResult(), 5);
  RecordClose(f);
}

}  // namespace

namespace {

TEST(RecordFailureTest, AReadThatFailsHalfWayIsAFailure) {
  TempDir dir;
  IoResult();
  WriteFileBytes(dir / "p", std::string(3 * kRecordSize, 'r'));
  FaultOs faults;
  faults.Add({Ops(OsOp::kPRead), "p", 1, 5, false, true});
  SetOs(&faults);
  RecordFile f;
  RecordOpen(f, dir / "p");
  char buf[3 * kRecordSize];
  EXPECT_LT(RecordReadMany(f, buf, 3), 3u);
  EXPECT_EQ(IoResult(), 5) << "never a short file in place of data";
  RecordClose(f);
  IoResult();
  SetOs(nullptr);
}

TEST(RecordFailureTest, AWriteErrorComesFromTheWriteThatMetIt) {
  TempDir dir;
  IoResult();
  FaultOs faults;
  faults.Add({Ops(OsOp::kPWrite), "p", 3, 5});
  SetOs(&faults);
  RecordFile f;
  RecordCreate(f, dir / "p");
  char rec[kRecordSize] = {};
  uint16_t codes[4];
  for (uint16_t& code : codes) {
    RecordWrite(f, rec);
    code = IoResult();
  }
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(codes[2], 5) << "the third write fails itself";
  EXPECT_EQ(codes[3], 0) << "and leaves nothing for later ones";
  RecordClose(f);
  EXPECT_EQ(IoResult(), 0);
  SetOs(nullptr);
  EXPECT_EQ(ReadFileBytes(dir / "p").size(), 3 * kRecordSize);
}

}  // namespace
