/*
 * Tests the arithmetic of prompt files (161-byte records in two sets), the packing of text into a
 * record, and the helpers that copy or blank records in batches. The first tests work on values
 * alone. Those of the fixture run a helper on real files and compare the bytes left there, with a
 * FaultOs rule where a read or write has to fail.
 */
#include "common/prompt_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/os.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

TEST(PromptFileTest, LayoutOfSize) {
  // The tail is what is left after whole records, and per_set is half the records rounded down: 9
  // * 161 + 5 bytes give 9 records, 4 per set and tail 5. Cut to 16 bits, the last case's per_set
  // of 65536 would be 0.
  struct Case {
    uint64_t bytes;
    uint64_t records, per_set;
    uint32_t tail;
    bool odd;
  } cases[] = {
      {0, 0, 0, 0, false},
      {160, 0, 0, 160, false},
      {161, 1, 0, 0, true},
      {2 * 161, 2, 1, 0, false},
      {9 * 161 + 5, 9, 4, 5, true},
      {500 * 161, 500, 250, 0, false},
      {131070 * 161, 131070, 65535, 0, false},
      {131072 * 161 + 1, 131072, 65536, 1, false},  // beyond 16 bits: not cut
  };
  for (const Case& c : cases) {
    PromptLayout l = LayoutOfSize(c.bytes);
    EXPECT_EQ(l.records, c.records) << c.bytes;
    EXPECT_EQ(l.per_set, c.per_set) << c.bytes;
    EXPECT_EQ(l.tail, c.tail) << c.bytes;
    EXPECT_EQ(l.odd, c.odd) << c.bytes;
  }
}

// Prompts count from 1 and records from 0, so prompt 4 of set 2 is record 1 * 4 + 3 = 7.
TEST(PromptFileTest, RecordOfAPromptInBothNumberings) {
  // A file of 9 records: 4 prompts per set, record 8 in neither set.
  EXPECT_EQ(RecordOfSetPrompt(1, 1, 4), 0u);
  EXPECT_EQ(RecordOfSetPrompt(1, 4, 4), 3u);
  EXPECT_EQ(RecordOfSetPrompt(2, 1, 4), 4u);
  EXPECT_EQ(RecordOfSetPrompt(2, 4, 4), 7u);
  EXPECT_EQ(RecordOfFilePrompt(1), 0u);
  EXPECT_EQ(RecordOfFilePrompt(5), 4u);
  EXPECT_EQ(RecordOfFilePrompt(65535), 65534u);
}

TEST(PromptFileTest, SetPromptTextCutsAt160AndZeroesTheRest) {
  PromptRecord rec;
  // Filled first, so that a byte SetPromptText fails to clear shows up below.
  std::memset(static_cast<void*>(&rec), 'q', sizeof rec);
  SetPromptText(rec, "hi");
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&rec);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(PromptText(rec), "hi");
  // Byte 0 is the length and bytes 1 and 2 hold the text, so the zeroes start at 3.
  for (size_t i = 3; i < sizeof rec; ++i) ASSERT_EQ(bytes[i], 0) << i;

  SetPromptText(rec, std::string(161, 'x'));
  EXPECT_EQ(bytes[0], 160);
  EXPECT_EQ(PromptText(rec), std::string(160, 'x'));

  SetPromptText(rec, PromptText(rec).substr(150));  // from its own bytes
  EXPECT_EQ(PromptText(rec), std::string(10, 'x'));
}

TEST(PromptFileTest, ALengthByteAbove160ReadsNoMoreThanTheRecord) {
  PromptRecord rec;
  std::memset(static_cast<void*>(&rec), 'y', sizeof rec);
  reinterpret_cast<unsigned char*>(&rec)[0] = 255;
  EXPECT_EQ(PromptText(rec), std::string(160, 'y'));
}

namespace {

// The batch helpers over real files, with a fault where a case wants one.
class PromptBatchTest : public FileLayerTest {
 protected:
  PromptBatch batch_;
};

TEST_F(PromptBatchTest, CopyMovesRecordsAndTellsWhichSideFailed) {
  // More records than a batch, with bytes behind every text.
  std::string old;
  // The filler changes from record to record, so a copy that moved only the texts would not match.
  for (int i = 0; i < 5000; ++i) old += Record("r" + std::to_string(i), static_cast<char>(i));
  // A batch that cannot be read in full is not written at all: with 4200 records and 50 bytes for
  // a count of 4300, only the first batch reaches the target.
  const size_t batch_bytes = kBatchRecords * kRecordSize;
  struct Case {
    const char* what;
    std::string bytes;  // of the source
    uint32_t count;
    FaultRule rule;
    uint16_t code;
    CopySide side;
    size_t copied;  // bytes in the target afterwards
  } cases[] = {
      {"all of it", old, 5000, {}, 0, CopySide::kNone, old.size()},
      {"part of it", old, 4500, {}, 0, CopySide::kNone, 4500 * kRecordSize},
      {"incomplete source", old.substr(0, 4200 * kRecordSize + 50), 4300, {}, 100, CopySide::kRead,
       batch_bytes},
      {"source cannot be read", old, 5000, {Ops(OsOp::kPRead), "from", 2, 5}, 5, CopySide::kRead,
       batch_bytes},
      {"target cannot be written", old, 5000, {Ops(OsOp::kPWrite), "to", 1, 5}, 5, CopySide::kWrite, 0},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_ / "from", c.bytes);
    FaultOs faults;
    faults.Add(c.rule);
    RecordFile from(faults), to(faults);
    ASSERT_EQ(RecordOpen(from, dir_ / "from"), 0) << c.what;
    // The target is left over from the case before; the last case expects 0 bytes, so creating it
    // has to empty it.
    ASSERT_EQ(RecordCreate(to, dir_ / "to"), 0) << c.what;
    uint16_t code;
    CopySide side = CopyPrompts(from, to, c.count, batch_, &code, [](PromptRecord*, uint32_t) { return true; });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(side, c.side) << c.what;
    (void)RecordClose(from);
    (void)RecordClose(to);
    std::string got = ReadFileBytes(dir_ / "to");
    EXPECT_EQ(got.size(), c.copied) << c.what;
    // Even after a failure, what did arrive has to be the exact start of the source.
    EXPECT_TRUE(SameBytes(got, c.bytes.substr(0, got.size()))) << c.what;
  }
}

TEST_F(PromptBatchTest, CopyLetsTheEditChangeEveryRecordOnce) {
  // Three records more than a batch force a second, short one.
  WriteFileBytes(dir_ / "from", Records(std::vector<std::string>(kBatchRecords + 3, "t")));
  RecordFile from(os_), to(os_);
  EXPECT_EQ(RecordOpen(from, dir_ / "from"), 0);
  EXPECT_EQ(RecordCreate(to, dir_ / "to"), 0);
  uint32_t seen = 0;
  uint16_t code;
  CopySide side = CopyPrompts(from, to, kBatchRecords + 3, batch_, &code, [&seen](PromptRecord* recs, uint32_t n) {
    // The count runs on across batches, so each record's text is its own index; a record skipped
    // or edited twice would shift the later ones.
    for (uint32_t i = 0; i < n; ++i) SetPromptText(recs[i], std::to_string(seen++));
    return true;
  });
  EXPECT_EQ(side, CopySide::kNone);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RecordClose(from), 0);
  EXPECT_EQ(RecordClose(to), 0);
  std::string got = ReadFileBytes(dir_ / "to");
  ASSERT_EQ(got.size(), (kBatchRecords + 3) * kRecordSize);
  // The first record of the second batch, where an edit that started over would show.
  EXPECT_EQ(got.substr(kBatchRecords * kRecordSize, kRecordSize), Record(std::to_string(kBatchRecords)));
  EXPECT_EQ(got.substr(0, kRecordSize), Record("0"));
}

TEST_F(PromptBatchTest, BlankRecordsAreZeroBytesAndStopAtAFullMedium) {
  // The edges of batching: no record, one, exactly a batch, and one more than a batch.
  for (uint32_t count : {0u, 1u, kBatchRecords, kBatchRecords + 1}) {
    RecordFile to(os_);
    EXPECT_EQ(RecordCreate(to, dir_ / "blank"), 0) << count;
    std::memset(static_cast<void*>(&batch_), 'x', sizeof batch_);  // left over from earlier use
    EXPECT_EQ(WriteBlankPrompts(to, count, batch_), 0) << count;
    (void)RecordClose(to);
    EXPECT_EQ(ReadFileBytes(dir_ / "blank"), std::string(count * kRecordSize, '\0')) << count;
  }
  FaultOs faults;
  FaultRule full;
  full.full = true;
  full.path = "blank";
  // Room for 6 whole records (966 bytes) and 34 bytes of the seventh, so the medium fills up
  // inside a record; the call then returns 101.
  full.limit = 1000;
  faults.Add(full);
  RecordFile to(faults);
  ASSERT_EQ(RecordCreate(to, dir_ / "blank"), 0);
  EXPECT_EQ(WriteBlankPrompts(to, kBatchRecords + 10, batch_), 101);
  (void)RecordClose(to);
  EXPECT_EQ(ReadFileBytes(dir_ / "blank").size(), 1000u);
}

}  // namespace
