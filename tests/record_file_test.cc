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

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { IoResult(); }
  void TearDown() override {
    SetOs(nullptr);
    IoResult();
  }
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
      {"no room at all", {"pwrite", "p", 2, 28}, 101, kRecordSize},
      {"half a record fits", {"pwrite", "p", 2, 28, false, true}, 101, kRecordSize + 80},
      {"an I/O error", {"pwrite", "p", 2, 5}, 5, kRecordSize},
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
  faults.Add({"pread", "p", 1, 5});
  SetOs(&faults);
  RecordFile f;
  RecordOpen(f, dir_ / "p");
  char buf[kRecordSize];
  RecordRead(f, buf);
  EXPECT_EQ(IoResult(), 5);
  RecordClose(f);
}

TEST_F(RecordFileTest, AFileNameOf80BytesOpensTheFileNamedByItsFirst79) {
  std::string base = dir_.path() + "/";
  std::string name79 = base + std::string(79 - base.size(), 'p');
  WriteFileBytes(name79, Rec('a'));
  RecordFile f;
  RecordOpen(f, name79 + "X");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(RecordCount(f), 1u);
  RecordClose(f);
  EraseFile(name79 + "Y");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(PathExists(name79));
}

TEST_F(RecordFileTest, EraseAndRename) {
  EraseFile(dir_ / "missing");
  EXPECT_EQ(IoResult(), 2);
  WriteFileBytes(dir_ / "a", "old prompts");
  WriteFileBytes(dir_ / "b", "other file");
  RenameFile(dir_ / "a", dir_ / "b");
  EXPECT_EQ(IoResult(), 17) << "a taken name is never replaced";
  EXPECT_EQ(ReadFileBytes(dir_ / "a"), "old prompts");
  EXPECT_EQ(ReadFileBytes(dir_ / "b"), "other file");
  RenameFile(dir_ / "a", dir_ / "c");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(PathExists(dir_ / "a"));
  EXPECT_EQ(ReadFileBytes(dir_ / "c"), "old prompts");
  RenameFile(dir_ / "missing", dir_ / "d");
  EXPECT_EQ(IoResult(), 2);
  EraseFile(dir_ / "c");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_FALSE(PathExists(dir_ / "c"));
}

}  // namespace

namespace {

// The same random operations on a cached and on an uncached file must give
// the same results, and the same bytes once the cached file is closed.
TEST(RecordCacheTest, BehavesLikeTheUncachedFile) {
  static RecordCache<2> cache;  // few blocks, so that blocks are reused often
  TempDir dir;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    IoResult();
    std::string start = std::string((seed % 7) * kRecordSize + seed % 5 * 30, 'o');
    WriteFileBytes(dir / "plain", start);
    WriteFileBytes(dir / "cached", start);
    RecordFile plain, cached;
    RecordUseCache(cached, cache);
    if (seed % 2) {
      RecordOpen(plain, dir / "plain");
      RecordOpen(cached, dir / "cached");
    } else {
      RecordCreate(plain, dir / "plain");
      RecordCreate(cached, dir / "cached");
    }
    ASSERT_EQ(IoResult(), 0);
    srand(seed);
    const uint32_t span = 5000;  // records: about 3 blocks' worth and more
    for (int op = 0; op < 3000; ++op) {
      int kind = rand() % 10;
      char a[kRecordSize * 3], b[kRecordSize * 3];
      std::memset(a, 'z', sizeof a);
      std::memset(b, 'z', sizeof b);
      uint32_t n = 1 + rand() % 3;
      if (kind < 3) {
        uint32_t r = static_cast<uint32_t>(rand()) % span;
        RecordSeek(plain, r);
        RecordSeek(cached, r);
      } else if (kind < 6) {
        uint32_t ga = RecordReadMany(plain, a, n);
        uint16_t ca = IoResult();
        uint32_t gb = RecordReadMany(cached, b, n);
        uint16_t cb = IoResult();
        ASSERT_EQ(ca, cb) << "seed " << seed << " op " << op;
        ASSERT_EQ(ga, gb);
        ASSERT_EQ(std::string(a, sizeof a), std::string(b, sizeof b)) << "seed " << seed << " op " << op;
      } else if (kind < 9) {
        for (char& c : a) c = static_cast<char>('A' + rand() % 26);
        RecordWriteMany(plain, a, n);
        uint16_t ca = IoResult();
        RecordWriteMany(cached, a, n);
        ASSERT_EQ(ca, IoResult());
      } else {
        ASSERT_EQ(RecordCount(plain), RecordCount(cached)) << "seed " << seed << " op " << op;
        ASSERT_EQ(RecordAtEnd(plain), RecordAtEnd(cached));
        ASSERT_EQ(IoResult(), 0);
      }
      ASSERT_EQ(plain.pos, cached.pos);
    }
    RecordClose(plain);
    RecordClose(cached);
    ASSERT_EQ(IoResult(), 0);
    ASSERT_TRUE(SameBytes(ReadFileBytes(dir / "cached"), ReadFileBytes(dir / "plain"))) << seed;
  }
}

TEST(RecordCacheTest, AReadThatFailsHalfWayIsAFailure) {
  static RecordCache<2> cache;
  TempDir dir;
  IoResult();
  WriteFileBytes(dir / "p", std::string(3 * kRecordSize, 'r'));
  for (bool cached : {false, true}) {
    FaultOs faults;
    faults.Add({"pread", "p", 1, 5, false, true});
    SetOs(&faults);
    RecordFile f;
    if (cached) RecordUseCache(f, cache);
    RecordOpen(f, dir / "p");
    char buf[kRecordSize];
    RecordSeek(f, 2);
    RecordRead(f, buf);
    EXPECT_EQ(IoResult(), 5) << (cached ? "cached" : "plain") << ": never zeros in place of data";
    RecordClose(f);
    IoResult();
    SetOs(nullptr);
  }
}

TEST(RecordCacheTest, AFailedBlockWriteIsHeldForEveryLaterWrite) {
  static RecordCache<2> cache;
  TempDir dir;
  IoResult();
  FaultOs faults;
  faults.Add({"pwrite", "p", 1, 5});
  SetOs(&faults);
  RecordFile f;
  RecordUseCache(f, cache);
  RecordCreate(f, dir / "p");
  char rec[kRecordSize] = {};
  // Enough records to fill both blocks and reuse one: the first block
  // write fails while a later record is written.
  uint32_t per_block = RecordBlock::kBytes / kRecordSize + 1;
  uint16_t code = 0;
  uint32_t i = 0;
  for (; i < 3 * per_block && code == 0; ++i) {
    RecordWrite(f, rec);
    code = IoResult();
  }
  EXPECT_EQ(code, 5);
  EXPECT_GT(i, 2 * per_block - 2);
  RecordWrite(f, rec);
  EXPECT_EQ(IoResult(), 5) << "later writes fail too";
  RecordFlush(f);
  EXPECT_EQ(IoResult(), 5) << "and so does the flush";
  RecordClose(f);
  EXPECT_EQ(IoResult(), 5);
  SetOs(nullptr);
}

TEST(RecordCacheTest, CopyMovesRecordsAndTellsWhichSideFailed) {
  static RecordCache<2> from_cache, to_cache;
  TempDir dir;
  std::string old;
  for (int i = 0; i < 3000; ++i) old += Record("r" + std::to_string(i), static_cast<char>(i));
  struct Case {
    const char* what;
    std::string bytes;  // of the source
    uint32_t count;
    FaultRule rule;
    uint16_t code;
    CopySide side;
    size_t copied;      // bytes in the target after close
  } cases[] = {
      {"all of it", old, 3000, {"none", "", 1, 1}, 0, CopySide::kNone, old.size()},
      {"incomplete source", old.substr(0, 2000 * kRecordSize + 50), 2100, {"none", "", 1, 1},
       100, CopySide::kRead, 2000 * kRecordSize},
      {"source cannot be read", old, 3000, {"pread", "from", 2, 5}, 5, CopySide::kRead,
       RecordBlock::kBytes},
      {"target full", old, 3000, {"full", "to", 1, 1}, 101, CopySide::kWrite, 0},
  };
  cases[3].rule.limit = 100000;
  cases[3].copied = 100000;
  for (const Case& c : cases) {
    IoResult();
    WriteFileBytes(dir / "from", c.bytes);
    FaultOs faults;
    faults.Add(c.rule);
    SetOs(&faults);
    RecordFile from, to;
    RecordUseCache(from, from_cache);
    RecordUseCache(to, to_cache);
    RecordOpen(from, dir / "from");
    RecordCreate(to, dir / "to");
    ASSERT_EQ(IoResult(), 0) << c.what;
    CopySide side;
    RecordCopy(from, to, c.count, &side);
    uint16_t code = IoResult();
    if (code == 0) {
      RecordFlush(to);
      code = IoResult();
      if (code != 0) side = CopySide::kWrite;
    }
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(side, c.side) << c.what;
    RecordClose(from);
    RecordClose(to);
    IoResult();
    SetOs(nullptr);
    std::string got = ReadFileBytes(dir / "to");
    EXPECT_EQ(got.size(), c.copied) << c.what;
    EXPECT_TRUE(SameBytes(got, c.bytes.substr(0, got.size()))) << c.what;
  }
}

}  // namespace
