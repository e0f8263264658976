// prompts check where the disk is awkward: names resolved as the kernel
// resolves them, a sticky folder, pipes, devices and large files that are
// never read whole, the check's memory, and checks beside real runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/prediction.h"
#include "tests/program_fixture.h"

namespace {

class CheckTest : public ProgramTest {
 protected:
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// Names as the kernel resolves them, where talmere meets them: links and
// ".." are followed through the disk, and the check says what the run then
// does.
TEST_F(CheckTest, NamesResolveAsTheKernelResolvesThem) {
  struct Case {
    const char* what;
    std::function<void()> lay;
    std::string prompt_name, log_name;
    int exit;
    std::string console;  // part of the console
  } cases[] = {
      {"a dangling link under the backup name", [&] { ASSERT_EQ(symlink("nowhere", (dir_ / "P.OLD").c_str()), 0); },
       "P.DAT", "U.LOG", 0, "A backup was created with the name of P.OLE"},
      {"a log that is a link into a missing folder",
       [&] { ASSERT_EQ(symlink("nofolder/U.LOG", (dir_ / "L.LOG").c_str()), 0); }, "P.DAT", "L.LOG", 1,
       "Could not create L.LOG"},
      {"a log that is a link to a file in a folder",
       [&] {
         ASSERT_EQ(mkdir((dir_ / "logs").c_str(), 0755), 0);
         Put("logs/real.log", "earlier\r\n");
         ASSERT_EQ(symlink("logs/real.log", (dir_ / "L.LOG").c_str()), 0);
       },
       "P.DAT", "L.LOG", 0, "Prompt file has been converted"},
      {"a folder that does not exist, before ..", [] {}, "nosuchdir/../P.DAT", "U.LOG", 1,
       "Could not find prompt file nosuchdir/../P.DAT"},
      {".. after a folder that is a link: the link's target's parent",
       [&] {
         ASSERT_EQ(mkdir((dir_ / "elsewhere").c_str(), 0755), 0);
         ASSERT_EQ(mkdir((dir_ / "elsewhere/inner").c_str(), 0755), 0);
         Put("elsewhere/P.DAT", Records({"e1", "e2", "e3", ""}));
         ASSERT_EQ(symlink("elsewhere/inner", (dir_ / "sub").c_str()), 0);
       },
       "sub/../P.DAT", "U.LOG", 0, "A backup was created with the name of sub/../P.OLD"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", kOld);
    c.lay();
    Put("UPG.DAT", Lines({c.prompt_name, "v2", "3", c.log_name, "SOP", "0003   new", "EOP"}));
    Prediction p = Predict(PROMPTS_BIN, dir_.path(), {"UPG"}, "");
    ASSERT_TRUE(p.made) << c.what;
    EXPECT_EQ(p.exit, c.exit) << c.what << "\n" << p.console;
    EXPECT_NE(p.console.find(c.console), std::string::npos) << c.what << "\n" << p.console;
    EXPECT_TRUE(Predicted(p, dir_.path(), RunProgram(TALMERE_BIN, {"UPG"}, dir_.path()))) << c.what;
  }
  // The upgrade through the linked folder changed the file the link leads
  // to, and the report names it so.
  EXPECT_EQ(PromptTexts(Get("elsewhere/P.DAT")), std::vector<std::string>({"e1", "e2", "new", "e3", "", ""}));
  EXPECT_EQ(Get("P.DAT"), kOld);
}

// In a folder with the sticky bit, only a file's owner (or the folder's, or
// root) may rename it: another user cannot make the backup of root's
// prompt file there, and the check, run as that user, says so; without the
// sticky bit the same user can.
TEST_F(CheckTest, AStickyFolderKeepsAnotherUsersPromptFile) {
  int user = UnprivilegedUser();
  if (user < 0) GTEST_SKIP() << "needs root, to run as another user";
  for (mode_t mode : {01777, 0777}) {
    Clear();
    Put("P.DAT", kOld);  // root's, readable by all
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
    ASSERT_EQ(chmod(dir_.path().c_str(), mode), 0);
    Prediction p = Predict(PROMPTS_BIN, dir_.path(), {"UPG"}, "", user);
    RunOptions as_user;
    as_user.uid = user;
    RunResult real = RunProgram(TALMERE_BIN, {"UPG"}, dir_.path(), as_user);
    bool sticky = (mode & S_ISVTX) != 0;
    EXPECT_EQ(p.exit, sticky ? 1 : 0) << p.console;
    if (sticky) {
      EXPECT_TRUE(EndsWith(p.console, "Could not make backup file of P.DAT for UPG.DAT\r\n"));
    }
    EXPECT_TRUE(Predicted(p, dir_.path(), real)) << std::oct << mode;
  }
  ASSERT_EQ(chmod(dir_.path().c_str(), 0700), 0);
}

// Runs prompts check --json SCRIPT (or, with json false, prompts check
// SCRIPT) in dir; its peak resident memory in KiB, or -1 when it has not
// ended after 20 seconds (it is killed then).
long CheckPeakKiB(const std::string& dir, const std::string& script, bool json = true) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (json) execl(PROMPTS_BIN, "prompts", "check", "--json", script.c_str(), static_cast<char*>(nullptr));
    execl(PROMPTS_BIN, "prompts", "check", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct rusage usage;
  int status;
  for (int waited_ms = 0; waited_ms < 20000; waited_ms += 10) {
    if (wait4(pid, &status, WNOHANG, &usage) == pid) return usage.ru_maxrss;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  wait4(pid, &status, 0, &usage);
  return -1;
}

// Pipes and devices where talmere meets them, and large files: the check
// ends at once, takes little memory, and says what the run then does.
TEST_F(CheckTest, NothingIsReadWholeAndNothingWaits) {
  struct Case {
    const char* what;
    std::function<void()> lay;
    std::string log_name;
    int exit;
    std::string console;  // part of the console
  } cases[] = {
      {"a pipe as the lock", [&] { ASSERT_EQ(mkfifo((dir_ / "P.DAT.lock").c_str(), 0644), 0); }, "U.LOG", 1,
       "Lock file P.DAT.lock is not a regular file"},
      {"a pipe as the log", [&] { ASSERT_EQ(mkfifo((dir_ / "PIPE.LOG").c_str(), 0644), 0); }, "PIPE.LOG", 0,
       "Prompt file has been converted"},
      {"the zero device as the log", [&] { ASSERT_EQ(symlink("/dev/zero", (dir_ / "ZERO.LOG").c_str()), 0); },
       "ZERO.LOG", 0, "Prompt file has been converted"},
      {"a sparse stale lock of 1 GiB and a log of 256 MiB",
       [&] {
         Put("P.DAT.lock", "talmere 99999\r\n");
         ASSERT_EQ(truncate((dir_ / "P.DAT.lock").c_str(), 1LL << 30), 0);
         int fd = open((dir_ / "BIG.LOG").c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "earlier\r\n", 9, (256LL << 20) - 9), 9);
         close(fd);
       },
       "BIG.LOG", 0, "Prompt file has been converted"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("P.DAT", kOld);
    c.lay();
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", c.log_name, "SOP", "0003   new", "0001   over", "EOP"}));
    long kib = CheckPeakKiB(dir_.path(), "UPG");
    ASSERT_GE(kib, 0) << c.what << ": the check did not end";
    EXPECT_LT(kib, 96 * 1024) << c.what;
    Prediction p = Predict(PROMPTS_BIN, dir_.path(), {"UPG"}, "y\n");
    ASSERT_TRUE(p.made) << c.what;
    EXPECT_EQ(p.exit, c.exit) << c.what << "\n" << p.console;
    EXPECT_NE(p.console.find(c.console), std::string::npos) << c.what << "\n" << p.console;
    EXPECT_TRUE(Predicted(p, dir_.path(), RunProgram(TALMERE_BIN, {"UPG"}, dir_.path(), "y\n"))) << c.what;
  }
  // A script that is a pipe is not read at all: what the check took, talmere
  // would miss.
  Clear();
  ASSERT_EQ(mkfifo((dir_ / "UPG.DAT").c_str(), 0644), 0);
  RunResult r = RunProgram(PROMPTS_BIN, {"check", "UPG"}, dir_.path(), "", {}, 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "prompts: the script UPG.DAT is not a regular file (a pipe or a device): a check would take what "
                   "talmere is to read\n");
}

// A block that rebuilds a large file takes little memory, the report as
// JSON too, which hashes the files the run would write: the view keeps
// ranges of the disk's files, and the check holds no buffers it does not
// use.
TEST_F(CheckTest, ALargeBlockTakesLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory is no measure of the check's";
#endif
  std::vector<std::string> texts(2 * 60000);
  for (size_t i = 0; i < texts.size(); i += 2) texts[i] = "prompt " + std::to_string(i);
  Put("P.DAT", Records(texts));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "65535", "U.LOG", "SOP", "EOP"}));
  for (bool json : {false, true}) {
    long kib = CheckPeakKiB(dir_.path(), "UPG", json);
    ASSERT_GE(kib, 0) << "json " << json << ": the check did not end";
    EXPECT_LT(kib, 8 * 1024) << "json " << json;
  }
}

// A dry run never makes a real run fail: with a lock file left by a run
// that is gone, checks made all the time beside real runs of the same
// script never make one of them refuse.
TEST_F(CheckTest, ChecksBesideRealRunsNeverStandInTheirWay) {
  TempDir flags;
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
  std::string loop = "while [ ! -e '" + flags / "STOP" + "' ]; do '" + PROMPTS_BIN + "' check UPG; done";
  std::vector<std::unique_ptr<Child>> checks;
  for (int i = 0; i < 4; ++i) checks.push_back(std::make_unique<Child>("/bin/sh", std::vector<std::string>{"-c", loop}, dir_.path()));
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    Put("P.DAT", kOld);
    std::remove((dir_ / "P.OLD").c_str());
    Put("P.DAT.lock", "talmere 99999\r\n");
    RunResult r = RunProgram(TALMERE_BIN, {"UPG"}, dir_.path());
    if (r.out.find("in use by another run") != std::string::npos) ++refused;
    EXPECT_EQ(r.status, 0) << i << "\n" << r.out;
    if (r.status != 0) break;
  }
  WriteFileBytes(flags / "STOP", "");
  for (auto& c : checks) c->Wait();
  EXPECT_EQ(refused, 0);
}

}  // namespace
