#include "common/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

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

TEST_F(FileOpsTest, NamesAreNeverCutAndANulNamesNoFile) {
  std::string name(100, 'n');
  OsName os(name);
  EXPECT_EQ(std::string(os.path), name);
  EXPECT_TRUE(os.valid);
  EXPECT_FALSE(OsName(std::string("a\0b", 3)).valid);
  EXPECT_EQ(OpenNamed(std::string("a\0b", 3), 0), -ENOENT);
  // A name longer than the system takes is refused, never cut to fit.
  std::string too_long = dir_ / std::string(PATH_MAX, 'n');
  EXPECT_FALSE(OsName(too_long).valid);
  EXPECT_EQ(OpenNamed(too_long, O_RDONLY), -ENAMETOOLONG);
  RecordFile f;
  RecordOpen(f, too_long);
  EXPECT_EQ(IoResult(), ENAMETOOLONG);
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

TEST_F(FileOpsTest, AFileNameOf80BytesOpensThatFileAndNoOther) {
  std::string base = dir_.path() + "/";
  std::string name79 = base + std::string(79 - base.size(), 'p');
  WriteFileBytes(name79, Rec('a'));
  RecordFile f;
  RecordOpen(f, name79 + "X");
  EXPECT_EQ(IoResult(), 2);
  EraseFile(name79 + "Y");
  EXPECT_EQ(IoResult(), 2);
  EXPECT_TRUE(PathExists(name79));
}

// A file that is to replace another is written under a name of its own
// and takes the other's place in one step: a link there is replaced, not
// followed.
TEST_F(FileOpsTest, PutInPlaceReplacesTheNameWhole) {
  WriteFileBytes(dir_ / "target", "not to be touched");
  ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "copy").c_str()), 0);
  std::string temp = TempNameFor(dir_ / "copy");
  EXPECT_EQ(temp.rfind(dir_ / "copy.new-", 0), 0u) << temp;
  FaultOs trace;
  SetOs(&trace);
  int fd = OpenNamed(temp, O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  size_t done;
  ASSERT_EQ(WriteAll(fd, "new bytes", 9, 0, &done), 0);
  trace.KeepTrace();
  bool placed = false;
  EXPECT_EQ(PutInPlace(fd, temp, dir_ / "copy", &placed), 0);
  EXPECT_TRUE(placed);
  SetOs(nullptr);
  CurrentOs().Close(fd);
  EXPECT_EQ(ReadFileBytes(dir_ / "copy"), "new bytes");
  EXPECT_EQ(ReadFileBytes(dir_ / "target"), "not to be touched");
  EXPECT_FALSE(PathExists(temp));
  std::vector<std::string> want = {"sync " + temp, "rename " + temp + ">" + (dir_ / "copy"), "open " + dir_.path() + "/",
                                   "sync " + dir_.path() + "/ +meta"};
  std::vector<std::string> seen(trace.trace().begin(), trace.trace().end());
  ASSERT_GE(seen.size(), want.size());
  seen.resize(want.size());
  EXPECT_EQ(seen, want) << "data durable, then the rename, then the folder";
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
