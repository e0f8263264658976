#include "common/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/io_result.h"
#include "common/os.h"
#include "common/record_file.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class FileOpsTest : public FileLayerTest {
 protected:
  TempDir dir_;
};

std::string Rec(char c) { return std::string(kRecordSize, c); }

TEST_F(FileOpsTest, NamesAreCutTo79BytesAndANulNamesNoFile) {
  std::string name(100, 'n');
  OsName os(name);
  EXPECT_EQ(std::string(os.path), name.substr(0, 79));
  EXPECT_TRUE(os.valid);
  EXPECT_FALSE(OsName(std::string("a\0b", 3)).valid);
  EXPECT_EQ(OpenNamed(std::string("a\0b", 3), 0), -2);
}

TEST_F(FileOpsTest, WriteAllPutsEverythingOrSaysWhy) {
  struct Case {
    const char* what;
    FaultRule rule;
    uint16_t code;
    size_t done;
  } cases[] = {
      {"all of it", {}, 0, 1000},
      {"a full medium", {kWriteOps, "w", 1, 28, false, true}, 101, 500},
      {"an I/O error", {kWriteOps, "w", 1, 5}, 5, 0},
  };
  char bytes[1000];
  std::memset(bytes, 'w', sizeof bytes);
  for (bool at_offset : {false, true}) {
    for (const Case& c : cases) {
      FaultOs faults;
      faults.Add(c.rule);
      SetOs(&faults);
      int fd = OpenNamed(dir_ / "w", O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_GE(fd, 0);
      size_t done = 0;
      EXPECT_EQ(WriteAll(fd, bytes, sizeof bytes, at_offset ? 0 : kAtPosition, &done), c.code) << c.what;
      EXPECT_EQ(done, c.done) << c.what;
      CurrentOs().Close(fd);
      SetOs(nullptr);
      EXPECT_EQ(ReadFileBytes(dir_ / "w").size(), c.done) << c.what;
    }
  }
}

TEST_F(FileOpsTest, AFileNameOf80BytesOpensTheFileNamedByItsFirst79) {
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

TEST_F(FileOpsTest, EraseAndRename) {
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
