/*
 * Checks the functions that derive one file name from another and those that ask what stands under
 * a name. The first tests run tables of names against expected results and touch no file. The
 * later ones make files, folders and links in the test folder and query them through the fixture's
 * Os.
 */
#include "common/file_names.h"
#include "common/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/test_util.h"

namespace {

// A dot counts only after the last slash or backslash, so OLD.DIR\UPGRADE still gets .DAT, while a
// bare trailing dot is completed rather than doubled.
TEST(ScriptNameTest, ExtensionRule) {
  std::string name56(56, 'u');
  std::string name70(70, 'u');
  struct Case {
    std::string argument, script;
  } cases[] = {
      {"UPGRADE", "UPGRADE.DAT"},
      {"UPGRADE.", "UPGRADE.DAT"},
      {"UPGRADE.TXT", "UPGRADE.TXT"},
      {"UPGRADE.SCRIPT", "UPGRADE.SCRIPT"},
      {"..\\UPGRADE", "..\\UPGRADE.DAT"},
      {"OLD.DIR\\UPGRADE", "OLD.DIR\\UPGRADE.DAT"},
      {"old.dir/UPGRADE", "old.dir/UPGRADE.DAT"},
      {"/h", "/h.DAT"},
      {name56, name56 + ".DAT"},  // longer than 60: the run refuses it
      {name70 + ".X", name70 + ".X"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptNameFor(c.argument).View(), c.script) << c.argument;
}

class FileNamesTest : public FileLayerTest {};

TEST_F(FileNamesTest, HasExtension) {
  struct Case {
    std::string name;
    bool has;
    // One past the index of the last dot in the whole name, 0 without one. It is set even when
    // that dot belongs to a folder: C:\V2.1\A gives 6 and has no extension.
    size_t dot;
  } cases[] = {
      {"A.DAT", true, 2},
      {"A.", true, 2},
      {"A", false, 0},
      {"", false, 0},
      {"C:\\V2.1\\A", false, 6},
      {"dir.v2/PROMPTS", false, 4},
      {"dir.v2/PROMPTS.DAT", true, 15},
      {"a.b.c", true, 4},
      {".profile", true, 1},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a call that leaves dot unset fails the comparison.
    size_t dot = 99;
    EXPECT_EQ(HasExtension(c.name, &dot), c.has) << c.name;
    EXPECT_EQ(dot, c.dot) << c.name;
  }
}

// An extension is cut to four characters (LONGER gives LONG), and an empty name stays empty.
TEST_F(FileNamesTest, ForceExtension) {
  struct Case {
    std::string name, ext, result;
  } cases[] = {
      {"A.DAT", "OLD", "A.OLD"},
      {"A.D", "OLD", "A.OLD"},
      {"A.", "OLD", "A.OLD"},
      {"A", "OLD", "A.OLD"},
      {"C:\\V2.1\\A", "OLD", "C:\\V2.1\\A.OLD"},
      {"dir.v2/A", "OLD", "dir.v2/A.OLD"},
      {"dir.v2/A.B", "OLD", "dir.v2/A.OLD"},
      {"", "OLD", ""},
      {"A.DAT", "LONGER", "A.LONG"},
      {"PROMPTS", "PR#", "PROMPTS.PR#"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForceExtension(c.name, c.ext).View(), c.result) << c.name;
  }
}

TEST_F(FileNamesTest, ForceExtensionKeeps255Bytes) {
  // 254 bytes leave room for the dot alone, so all of OLD is dropped.
  std::string name(254, 'x');
  EXPECT_EQ(ForceExtension(name, "OLD").View(), name + ".");
}

TEST_F(FileNamesTest, FileExists) {
  WriteFileBytes(dir_ / "file", "x");
  ASSERT_EQ(mkdir((dir_ / "sub.d").c_str(), 0755), 0);
  EXPECT_TRUE(FileExists(os_, dir_ / "file"));
  EXPECT_FALSE(FileExists(os_, dir_ / "missing"));
  EXPECT_FALSE(FileExists(os_, dir_ / "sub.d"));
  EXPECT_FALSE(FileExists(os_, dir_ / "file/below"));
  EXPECT_FALSE(FileExists(os_, ""));
  // The explicit length keeps the bytes after the NUL. As "file" exists, a lookup that stopped at
  // the NUL would wrongly find it.
  EXPECT_FALSE(FileExists(os_, std::string("file\0x", 6)));
}

TEST_F(FileNamesTest, NamesAreNeverCut) {
  std::string base = dir_.path() + "/";
  // Keeps the unsigned 79 - base.size() below from wrapping round.
  ASSERT_LT(base.size(), 70u);
  std::string name79 = base + std::string(79 - base.size(), 'n');
  WriteFileBytes(name79, "x");
  // Must run before the 80-byte file is written, while only its 79-byte prefix exists.
  EXPECT_FALSE(FileExists(os_, name79 + "Z")) << "an 80-byte name is not the 79-byte one";
  WriteFileBytes(name79 + "Z", "y");
  EXPECT_TRUE(FileExists(os_, name79 + "Z"));
}

TEST_F(FileNamesTest, EveryEntryTakesItsName) {
  WriteFileBytes(dir_ / "file", "x");
  ASSERT_EQ(symlink((dir_ / "nothing").c_str(), (dir_ / "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0755), 0);
  for (const char* name : {"file", "dangling", "folder"}) EXPECT_TRUE(NameTaken(os_, dir_ / name)) << name;
  EXPECT_FALSE(NameTaken(os_, dir_ / "free"));
  EXPECT_FALSE(FileExists(os_, dir_ / "dangling")) << "a dangling link names no file, yet takes its name";
}

}  // namespace
