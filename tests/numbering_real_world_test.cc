// kelvoran in the world it runs in, through runs of the built program:
// help and version and the whole command line, names that do not fit, a
// read-only input, the copy that appears whole or not at all, and the
// inputs and limits that would stop a copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class KelvoranRealWorldTest : public ProgramTest {
 protected:
  const std::string kIn = Records({"a", "b"});
  const std::string kNumbered = Records({"#1 a", "#1 b"});
};

TEST_F(KelvoranRealWorldTest, HelpAndVersionTouchNothing) {
  Put("--help", kIn);
  Put("--version", kIn);
  for (const char* arg : {"--help", "-h", "--version"}) {
    RunResult r = Kelvoran({arg});
    EXPECT_EQ(r.status, 0) << arg;
    if (std::string(arg) == "--version") {
      EXPECT_EQ(r.out, "kelvoran " PROMPT_TOOLS_VERSION "\n");
    } else {
      EXPECT_EQ(r.out.rfind("Usage: kelvoran FILE\n", 0), 0u) << r.out;
      EXPECT_TRUE(EndsWith(r.out, "See man kelvoran.\n"));
    }
  }
  EXPECT_FALSE(Has("--help.PR#"));
  EXPECT_FALSE(Has("--version.PR#"));
}

// The whole line is read first: --help, -h and --version do their job
// wherever they stand; any other option is a usage error; after "--" and
// without "--", a name like "-x" is the input.
TEST_F(KelvoranRealWorldTest, OptionsAreReadOffTheWholeLine) {
  const std::string help = "Usage: kelvoran FILE\n", version = "kelvoran " PROMPT_TOOLS_VERSION "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // help: its first line
    std::string err;
    std::string numbered;  // the copy that must be made, if any
  } cases[] = {
      {{"P.DAT", "--help"}, 0, help, "", ""},
      {{"-h", "P.DAT"}, 0, help, "", ""},
      {{"P.DAT", "--version"}, 0, version, "", ""},
      {{"--bogus", "P.DAT", "-h"}, 0, help, "", ""},
      {{"--bogus", "P.DAT"}, 1, kKelvoranUsage, "kelvoran: unknown option \"--bogus\"\r\n", ""},
      {{"P.DAT", "--help=1"}, 1, kKelvoranUsage, "kelvoran: the option --help takes no value\r\n", ""},
      {{"--"}, 1, kKelvoranUsage, "", ""},
      {{"--", "P.DAT", "P.DAT"}, 1, kKelvoranUsage, "", ""},
      {{"--", "P.DAT"}, 0, "", "", "P.PR#"},
      {{"--", "--help"}, 0, "", "", "--help.PR#"},
      {{"--", "-h"}, 0, "", "", "-h.PR#"},
      {{"-x"}, 0, "", "", "-x.PR#"},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    Clear();
    for (const char* name : {"P.DAT", "--help", "-h", "-x"}) Put(name, kIn);
    RunResult r = Kelvoran(c.args);
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    if (c.out == help) {
      EXPECT_EQ(r.out.substr(0, help.size()), help) << what << "\n" << r.out;
      EXPECT_TRUE(EndsWith(r.out, "See man kelvoran.\n")) << what;
    } else {
      EXPECT_EQ(r.out, c.out) << what;
    }
    EXPECT_EQ(r.err, c.err) << what;
    for (const char* copy : {"P.PR#", "--help.PR#", "-h.PR#", "-x.PR#"}) {
      if (c.numbered == copy) {
        EXPECT_EQ(Get(copy), kNumbered) << what;
      } else {
        EXPECT_FALSE(Has(copy)) << what << ": " << copy;
      }
    }
  }
}

TEST_F(KelvoranRealWorldTest, NamesThatDoNotFitAreNeverCut) {
  // 80 bytes, and 77 bytes that the copy's ".PR#" takes to 81: cut, either
  // would name another file, here one that holds prompts.
  std::string longer(80, 'n'), near(77, 'n');
  Put(longer.substr(0, 79), kIn);
  Put(near, kIn);
  Put(near + ".PR", "other file");
  struct Case {
    std::string arg, err;
  } cases[] = {
      {longer, "Cannot number " + longer + ": its name is longer than 79 characters\r\n"},
      {near, "Cannot number " + near + ": the name of its copy " + near +
                 ".PR# would be longer than 79 characters\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Kelvoran({c.arg});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Get(near + ".PR"), "other file");
  EXPECT_FALSE(Has(longer.substr(0, 79) + ".PR#"));
}

TEST_F(KelvoranRealWorldTest, AReadOnlyInputIsNumbered) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  Put("P.DAT", kIn);
  ASSERT_EQ(chmod((dir_ / "P.DAT").c_str(), 0444), 0);
  RunOptions as_user;
  as_user.uid = UnprivilegedUser();
  RunResult r = RunProgram(KELVORAN_BIN, {"P.DAT"}, dir_.path(), as_user);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("P.PR#"), kNumbered);
}

// The copy appears whole under its name or not at all: a link under the
// copy's name is replaced, never written through, and an interrupted run
// leaves an earlier copy as it was.
TEST_F(KelvoranRealWorldTest, TheCopyAppearsWholeOrNotAtAll) {
  Put("P.DAT", kIn);
  Put("victim", "not a copy");
  ASSERT_EQ(symlink("victim", (dir_ / "P.PR#").c_str()), 0);
  RunResult r = Kelvoran({"P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SameBytes(Get("P.PR#"), kNumbered));
  EXPECT_EQ(Get("victim"), "not a copy");
  struct stat st;
  ASSERT_EQ(lstat((dir_ / "P.PR#").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // SIGTERM while the copy is written: a large input, so that the copy
  // takes several batches, and a signal at its first write.
  std::vector<std::string> many(20000, "prompt");
  Put("P.DAT", Records(many));
  Put("P.PR#", "an earlier copy");
  for (std::string at : {"pwrite:P.PR#.*.tmp:1:15:s", "pwrite:P.PR#.*.tmp:2:15:s", "sync:P.PR#.*.tmp:1:15:s"}) {
    RunResult stopped = Kelvoran({"P.DAT"}, at);
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << at;
    EXPECT_EQ(stopped.err, "Interrupted: P.PR# is left as it was\r\n") << at;
    EXPECT_TRUE(SameBytes(Get("P.PR#"), "an earlier copy")) << at;
    EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 3u) << at << ": no temporary file stays";
  }
}

// The copy's temporary name taken, by a file or by a link that leads
// elsewhere: neither is used, and the message names that file, not the
// copy, which has not been touched. The shell's process id is kelvoran's,
// which takes its place.
TEST_F(KelvoranRealWorldTest, ATakenTemporaryNameIsNamed) {
  for (std::string take : {": > \".P.PR#.$$.tmp\"", "ln -s victim \".P.PR#.$$.tmp\""}) {
    Clear();
    Put("P.DAT", kIn);
    Put("P.PR#", "an earlier copy");
    Put("victim", "not a copy");
    RunResult r = RunProgram("/bin/sh", {"-c", take + " && exec '" KELVORAN_BIN "' P.DAT"}, dir_.path());
    std::vector<std::string> taken = Names(dir_.path(), ".P.PR#.");
    ASSERT_EQ(taken.size(), 1u) << take;
    EXPECT_EQ(r.status, 2) << take;
    EXPECT_EQ(r.err, "Error creating " + taken[0] + ", Error: 17\r\n") << take;
    EXPECT_EQ(Get("P.PR#"), "an earlier copy") << take;
    EXPECT_EQ(Get("victim"), "not a copy") << take;
    EXPECT_EQ(Get("P.DAT"), kIn) << take;
    EXPECT_FALSE(Has("P.DAT.lock")) << take;
  }
}

// A pipe or a device is no prompt file: refused at once, with nothing made
// beside it. A file size limit fails the copy's write rather than killing
// the run, and a call a signal breaks off ends it as interrupted.
TEST_F(KelvoranRealWorldTest, InputsAndLimitsThatWouldStopACopy) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE.DAT").c_str(), 0644), 0);
  for (std::string input : {"PIPE.DAT", "/dev/zero"}) {
    RunResult r = Kelvoran({input});
    EXPECT_EQ(r.status, 2) << input;
    EXPECT_EQ(r.err, "Cannot number " + input + ": it is not a regular file\r\n");
    EXPECT_FALSE(Has(input + ".lock")) << input;
    EXPECT_FALSE(Has(input.substr(0, input.size() - 3) + "PR#")) << input;
  }
  EXPECT_FALSE(PathExists("/dev/zero.lock"));
  std::vector<std::string> many(200, "prompt");
  Put("P.DAT", Records(many));
  RunResult limited = RunProgram("/bin/sh", {"-c", "ulimit -f 16; exec '" KELVORAN_BIN "' P.DAT"}, dir_.path());
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.err, "Error writing P.PR#, Error: 27\r\n");
  EXPECT_FALSE(Has("P.PR#"));
  // SIGTERM, and the read it comes in fails with EINTR.
  RunResult stopped = Kelvoran({"P.DAT"}, "pread:P.DAT:1:15:s;pread:P.DAT:1:4");
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_EQ(stopped.err, "Interrupted: P.PR# is left as it was\r\n");
  EXPECT_EQ(ReadFolder(dir_.path()).files.size(), 1u) << "no copy, no temporary file, no lock";
}

TEST_F(KelvoranRealWorldTest, AClosedErrorStreamTakesNoFile) {
  // The copy cannot be made (a folder has its name): the error line must
  // not land in the input, which would be the first file opened.
  for (std::vector<int> closed : {std::vector<int>{2}, {0, 1, 2}}) {
    Clear();
    Put("P.DAT", kIn);
    ASSERT_EQ(mkdir((dir_ / "P.PR#").c_str(), 0755), 0);
    RunOptions options;
    options.closed = closed;
    RunResult r = RunProgram(KELVORAN_BIN, {"P.DAT"}, dir_.path(), options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Get("P.DAT"), kIn);
  }
}

}  // namespace
