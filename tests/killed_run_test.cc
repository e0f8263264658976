// talmere killed with SIGKILL at many moments of a large upgrade: the old
// prompts always survive, under the prompt file's name or its backup name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Runs the built program as a child process, so that SIGKILL can end it at a chosen moment while
// the test goes on to inspect the folder.
class KilledRunTest : public ProgramTest {
 protected:
  // Starts talmere in the folder and kills it after delay_us (or lets it
  // finish when that comes first). Returns whether it was killed.
  bool RunAndKill(long delay_us) {
    pid_t pid = fork();
    // The child leaves through execl or _exit alone, so it can't return into the test and run the
    // rest of it a second time.
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      execl(TALMERE_BIN, TALMERE_BIN, "UPG", static_cast<char*>(nullptr));
      _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (;;) {
      // A child that ends before the delay is collected here, whatever its exit status was.
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      auto spent = std::chrono::steady_clock::now() - start;
      if (std::chrono::duration_cast<std::chrono::microseconds>(spent).count() >= delay_us) break;
      struct timespec ts = {0, 20 * 1000};
      nanosleep(&ts, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // The child may have finished between the last poll and the kill. Its wait status then shows a
    // normal exit, and the run does not count as killed.
    return WIFSIGNALED(status);
  }
};

TEST_F(KilledRunTest, OldPromptsAlwaysSurvive) {
  std::vector<std::string> texts;
  for (int i = 0; i < 2 * 5000; ++i) texts.push_back(i % 2 ? "" : "prompt " + std::to_string(i));
  const std::string old = Records(texts);
  std::string script = Lines({"P.DAT", "v2", "30000", "U.LOG", "SOP"});
  for (int n = 2; n <= 9998; n += 2) script += PromptLine(n, "new " + std::to_string(n)) + "\r\n";
  script += "EOP\r\n";
  // Each round starts from an emptied folder, so no backup or lock left by the round before can
  // affect it.
  auto setup = [&] {
    Clear();
    Put("P.DAT", old);
    Put("UPG.DAT", script);
  };
  setup();
  auto start = std::chrono::steady_clock::now();
  // An undisturbed run, with ten seconds as its limit. It gives the time over which the kills are
  // spread and the finished file to compare with.
  ASSERT_FALSE(RunAndKill(10 * 1000 * 1000));
  long run_us = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  ASSERT_TRUE(Has("P.OLD")) << "the undisturbed run completes";

  const std::string upgraded = Get("P.DAT");

  // The fixed seed repeats the same random numbers; the delays still vary with the measured time.
  std::mt19937 random(12345);
  int tried = 0, killed = 0, lost = 0, unfinished = 0;
  for (int i = 0; i < 50; ++i) {
    setup();
    // Delays go up to a fifth beyond the measured time, to reach the last steps too. For a run of
    // 100000 us they lie between 0 and 120000 us.
    long delay = static_cast<long>(random() % static_cast<unsigned long>(run_us + run_us / 5 + 1));
    ++tried;
    if (RunAndKill(delay)) ++killed;
    bool under_name = Has("P.DAT") && Get("P.DAT") == old;
    bool under_backup = Has("P.OLD") && Get("P.OLD") == old;
    if (!under_name && !under_backup) {
      ++lost;
      ADD_FAILURE() << "killed after " << delay << " us: the old prompts are gone";
      continue;
    }
    // The prompt file is whole, either still old or fully upgraded, so there is no unfinished
    // upgrade to refuse.
    if (under_name || (Has("P.DAT") && Get("P.DAT") == upgraded)) continue;
    // The file under the prompt file's name is missing or half built: the
    // next run of either tool must refuse it and touch nothing.
    ++unfinished;
    // The placeholder makes a missing file comparable: if it was missing before the two runs, it
    // must still be missing after them.
    std::string half = Has("P.DAT") ? Get("P.DAT") : "(none)";
    RunResult again = Talmere({"UPG"}, "Y\n");
    EXPECT_EQ(again.status, 1) << "after " << delay << " us";
    EXPECT_TRUE(EndsWith(again.out, Lines({"An earlier upgrade of P.DAT did not finish: its old prompts are in "
                                           "P.OLD (see P.DAT.lock), please correct and restart",
                                           "To put the old prompts back: prompts undo P.DAT"})));
    RunResult number = Kelvoran({"P.DAT"});
    EXPECT_EQ(number.status, 2);
    EXPECT_FALSE(Has("P.PR#"));
    EXPECT_EQ(Has("P.DAT") ? Get("P.DAT") : "(none)", half) << "after " << delay << " us";
    EXPECT_EQ(Get("P.OLD"), old);
    EXPECT_FALSE(Has("P.OLE")) << "no second backup of a half-built file";
  }
  std::cout << "killed runs: " << tried << " tried (" << killed << " killed mid-run, run takes about "
            << run_us << " us), " << lost << " lost prompts, " << unfinished
            << " left a half-built file that the next runs refused\n";
  EXPECT_EQ(lost, 0);
}

}  // namespace
