#include "common/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/os.h"
#include "common/record_file.h"
#include "tests/fault_os.h"
#include "tests/test_util.h"

namespace {

class FileOpsTest : public FileLayerTest {};

TEST_F(FileOpsTest, NamesAreNeverCutAndANulNamesNoFile) {
  std::string name(100, 'n');
  OsName os(name);
  EXPECT_EQ(std::string(os.path), name);
  EXPECT_TRUE(os.valid);
  EXPECT_FALSE(OsName(std::string("a\0b", 3)).valid);
  EXPECT_EQ(OpenNamed(os_, std::string("a\0b", 3), 0), -ENOENT);
  // A name longer than the system takes is refused, never cut to fit.
  std::string too_long = dir_ / std::string(PATH_MAX, 'n');
  EXPECT_FALSE(OsName(too_long).valid);
  EXPECT_EQ(OpenNamed(os_, too_long, O_RDONLY), -ENAMETOOLONG);
  RecordFile f(os_);
  EXPECT_EQ(RecordOpen(f, too_long), ENAMETOOLONG);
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
      int fd = OpenNamed(faults, dir_ / "w", O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_GE(fd, 0);
      size_t done = 0;
      EXPECT_EQ(WriteAll(faults, fd, bytes, sizeof bytes, at_offset ? 0 : kAtPosition, &done), c.code) << c.what;
      EXPECT_EQ(done, c.done) << c.what;
      faults.Close(fd);
      EXPECT_EQ(ReadFileBytes(dir_ / "w").size(), c.done) << c.what;
    }
  }
}

TEST_F(FileOpsTest, AFileNameOf80BytesOpensThatFileAndNoOther) {
  std::string base = dir_.path() + "/";
  std::string name79 = base + std::string(79 - base.size(), 'p');
  WriteFileBytes(name79, Rec('a'));
  RecordFile f(os_);
  EXPECT_EQ(RecordOpen(f, name79 + "X"), 2);
  EXPECT_EQ(EraseFile(os_, name79 + "Y"), 2);
  EXPECT_TRUE(PathExists(name79));
}

// A whole file replaces a symbolic link under its name, never what the
// link leads to.
TEST_F(FileOpsTest, AWholeFileReplacesALinkNotItsTarget) {
  WriteFileBytes(dir_ / "target", "not to be touched");
  ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "copy").c_str()), 0);
  WholeFile f(os_);
  ASSERT_EQ(WholeFileCreate(f, dir_ / "copy"), 0);
  ASSERT_EQ(WholeFileWrite(f, "new bytes"), 0);
  WholeStep step;
  EXPECT_EQ(WholeFileCommit(f, &step), 0);
  EXPECT_EQ(WholeFileDrop(f), 0) << "nothing left to drop";
  EXPECT_EQ(ReadFileBytes(dir_ / "copy"), "new bytes");
  EXPECT_EQ(ReadFileBytes(dir_ / "target"), "not to be touched");
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"copy", "target"}));
}

TEST_F(FileOpsTest, EraseAndRename) {
  EXPECT_EQ(EraseFile(os_, dir_ / "missing"), 2);
  WriteFileBytes(dir_ / "a", "old prompts");
  WriteFileBytes(dir_ / "b", "other file");
  EXPECT_EQ(RenameFile(os_, dir_ / "a", dir_ / "b"), 17) << "a taken name is never replaced";
  EXPECT_EQ(ReadFileBytes(dir_ / "a"), "old prompts");
  EXPECT_EQ(ReadFileBytes(dir_ / "b"), "other file");
  EXPECT_EQ(RenameFile(os_, dir_ / "a", dir_ / "c"), 0);
  EXPECT_FALSE(PathExists(dir_ / "a"));
  EXPECT_EQ(ReadFileBytes(dir_ / "c"), "old prompts");
  EXPECT_EQ(RenameFile(os_, dir_ / "missing", dir_ / "d"), 2);
  EXPECT_EQ(EraseFile(os_, dir_ / "c"), 0);
  EXPECT_FALSE(PathExists(dir_ / "c"));
}

// The name holds the old file until the new one is whole and durable: the
// bytes go to a new file under the temporary name, are synced, and the
// rename is followed by a sync of the folder.
TEST_F(FileOpsTest, AWholeFileAppearsOnlyWhenItIsWholeAndDurable) {
  std::string name = dir_ / "C.TXT";
  std::string temp = dir_ / ".C.TXT." + std::to_string(getpid()) + ".tmp";
  WriteFileBytes(name, "old");
  mode_t mask = umask(027);
  FaultOs faults;
  faults.KeepTrace();
  WholeFile f(faults);
  ASSERT_EQ(WholeFileCreate(f, name), 0);
  EXPECT_EQ(std::string(f.temp), temp);
  ASSERT_EQ(WholeFileWrite(f, "new "), 0);
  ASSERT_EQ(WholeFileWrite(f, std::string(100000, 'b')), 0);
  EXPECT_EQ(ReadFileBytes(name), "old");
  WholeStep step = WholeStep::kRename;
  EXPECT_EQ(WholeFileCommit(f, &step), 0);
  EXPECT_EQ(step, WholeStep::kNone);
  umask(mask);
  EXPECT_TRUE(SameBytes(ReadFileBytes(name), "new " + std::string(100000, 'b')));
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"C.TXT"});
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> want = {"open " + temp, "write " + temp + ": new ",
                                   "write " + temp + ": " + std::string(60, 'b'), "sync " + temp,
                                   "close " + temp, "rename " + temp + ">" + name, "open " + dir_.path() + "/",
                                   "sync " + dir_.path() + "/ +meta", "close " + dir_.path() + "/"};
  EXPECT_EQ(faults.trace(), want);
}

// Whatever stands at the temporary name (a link to a file, a link to
// nowhere, a file) is never written through nor replaced.
TEST_F(FileOpsTest, AWholeFileNeverUsesWhatStandsAtItsTemporaryName) {
  std::string name = dir_ / "C.TXT";
  std::string temp = dir_ / ".C.TXT." + std::to_string(getpid()) + ".tmp";
  WriteFileBytes(dir_ / "victim", "precious");
  for (std::string what : {"link", "dangling link", "file"}) {
    ::unlink(temp.c_str());
    if (what == "file") {
      WriteFileBytes(temp, "someone's");
    } else {
      ASSERT_EQ(::symlink((what == "link" ? dir_ / "victim" : dir_ / "nowhere").c_str(), temp.c_str()), 0);
    }
    WholeFile f(os_);
    EXPECT_EQ(WholeFileCreate(f, name), 17) << what;
    EXPECT_EQ(f.fd, -1) << what;
    EXPECT_EQ(ReadFileBytes(dir_ / "victim"), "precious") << what;
    EXPECT_FALSE(PathExists(dir_ / "nowhere")) << what;
    EXPECT_FALSE(PathExists(name)) << what;
  }
  EXPECT_EQ(ReadFileBytes(temp), "someone's");
}

// A failed step leaves the name as it was, but for a failed folder sync,
// which comes after the rename; no temporary file is left behind.
TEST_F(FileOpsTest, AWholeFileThatFailsLeavesTheOldOne) {
  std::string name = dir_ / "C.TXT";
  struct Case {
    const char* what;
    FaultRule rule;
    uint16_t code;
    WholeStep step;
    std::string left;
  } cases[] = {
      {"a full medium", {kWriteOps, ".tmp", 2, 28, false, true}, 101, WholeStep::kWrite, "old"},
      {"a failed data sync", {Ops(OsOp::kSync), ".tmp", 1, 5}, 5, WholeStep::kWrite, "old"},
      {"a failed close", {Ops(OsOp::kClose), ".tmp", 1, 5}, 5, WholeStep::kWrite, "old"},
      {"a failed rename", {Ops(OsOp::kRename), ".tmp", 1, 13}, 13, WholeStep::kRename, "old"},
      {"a failed folder sync", {Ops(OsOp::kSync), "/", 1, 5}, 5, WholeStep::kFolder, "new bytes"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(name, "old");
    FaultOs faults;
    faults.Add(c.rule);
    WholeFile f(faults);
    ASSERT_EQ(WholeFileCreate(f, name), 0) << c.what;
    uint16_t code = WholeFileWrite(f, "new ");
    if (code == 0) code = WholeFileWrite(f, "bytes");
    WholeStep step = WholeStep::kNone;
    if (code == 0) {
      code = WholeFileCommit(f, &step);
    } else {
      step = WholeStep::kWrite;
    }
    EXPECT_EQ(WholeFileDrop(f), 0) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(step, c.step) << c.what;
    EXPECT_EQ(ReadFileBytes(name), c.left) << c.what;
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"C.TXT"}) << c.what;
    EXPECT_EQ(f.fd, -1) << c.what;
  }
}

// What an input is, links followed: a regular file is read, a folder
// and a pipe or device each have their own refusal, and a name that is
// not there is for the open to tell.
TEST_F(FileOpsTest, InputFaultsOfEachKind) {
  Os& os = PosixOs();
  WriteFileBytes(dir_ / "file", "x");
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (dir_ / "to_fifo").c_str()), 0);
  ASSERT_EQ(symlink("file", (dir_ / "to_file").c_str()), 0);
  struct Case {
    std::string name;
    uint16_t fault;
  } cases[] = {
      {dir_ / "file", 0},        {dir_ / "to_file", 0},       {dir_ / "missing", 0},
      {dir_ / "folder", EISDIR}, {dir_ / "fifo", ESPIPE},     {dir_ / "to_fifo", ESPIPE},
      {"/dev/null", ESPIPE},     {std::string("a\0b", 3), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(InputFaultOf(os, c.name), c.fault) << c.name;
}

}  // namespace
