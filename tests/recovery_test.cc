// The way back after a run that did not finish, run as built: the refusal
// of talmere and kelvoran names the command that puts the old prompts
// back, and that command does; undo's list of several backups says which
// is which.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class RecoveryTest : public ProgramTest {
 protected:
  // A talmere on `prompt` killed at the question: its lock names the
  // backup, and the prompt file is half built.
  void KilledAtTheQuestion(const std::string& prompt, const std::string& log) {
    Put(prompt, kOld);
    Put("UPG.DAT", Lines({prompt, "v2", "3", log, "SOP", "0001   new", "EOP"}));
    Child run(TALMERE_BIN, {"UPG"}, dir_.path(), RunOptions(), /*piped=*/true);
    ASSERT_TRUE(run.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << run.Output();
    run.Signal(SIGKILL);
    run.Wait();
    ASSERT_TRUE(Has(prompt + ".lock"));
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// The words of a command line given on a console line after `lead`.
std::vector<std::string> CommandAfter(const std::string& line, const std::string& lead) {
  std::vector<std::string> words;
  if (line.rfind(lead, 0) != 0) return words;
  std::istringstream in(line.substr(lead.size()));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST_F(RecoveryTest, TheRefusalNamesTheWayBackAndItWorks) {
  const std::string lead = "To put the old prompts back: ";
  for (const std::string& folder : {std::string(), std::string("sub/")}) {
    Clear();
    if (!folder.empty()) {
      ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0755), 0);
    }
    const std::string prompt = folder + "P.DAT";
    KilledAtTheQuestion(prompt, folder + "U.LOG");
    const std::string refusal = "An earlier upgrade of " + prompt + " did not finish: its old prompts are in " +
                                folder + "P.OLD (see " + prompt + ".lock), please correct and restart";
    const std::string way = lead + "prompts undo " + prompt;
    RunResult again = Talmere({"UPG"});
    EXPECT_EQ(again.status, 1) << prompt;
    EXPECT_EQ(again.out, kBanner + Lines({refusal, way})) << prompt;
    RunResult number = Kelvoran({prompt});
    EXPECT_EQ(number.status, 2) << prompt;
    EXPECT_EQ(number.err, Lines({refusal, way})) << prompt;
    EXPECT_FALSE(Has(folder + "P.PR#"));
    // The command as the line gives it puts the old prompts back, and the
    // script then runs.
    std::vector<std::string> command = CommandAfter(way, lead);
    ASSERT_EQ(command.size(), 3u);
    ASSERT_EQ(command[0], "prompts");
    RunResult undo = Prompts({command.begin() + 1, command.end()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Get(prompt), kOld) << prompt;
    EXPECT_FALSE(Has(prompt + ".lock")) << prompt;
    RunResult after = Talmere({"--answer", "y", "UPG"});
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_EQ(Get(prompt), Records({"new", "", "", "b1", "", ""})) << prompt;
  }
}

// The refusals that have no way back to name say nothing more: a live run
// holds the lock, or the lock names no backup.
TEST_F(RecoveryTest, OtherRefusalsNameNoWayBack) {
  Put("P.DAT", kOld);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "EOP"}));
  Put("P.DAT.lock", Lines({"run talmere 99999", "state upgrading", "backup ../P.OLD", "log "}));
  const std::string refusal = "Lock file P.DAT.lock names no backup of P.DAT and may be removed once no run works "
                              "on the file, please correct and restart";
  RunResult again = Talmere({"UPG"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, kBanner + Lines({refusal}));
  RunResult number = Kelvoran({"P.DAT"});
  EXPECT_EQ(number.err, Lines({refusal}));
}

// undo's list of several backups: newest first, aligned, each with its
// size and the time its bytes were last written, to the second; the
// newest and the one the lock names marked.
TEST_F(RecoveryTest, UndoListsSeveralBackupsWithTheirTimes) {
  Put("P.DAT", Records({"new", "", "", "b", "", ""}));
  Put("P.OLD", kOld);
  Put("P.OLE", Records({"older", ""}));
  Put("P.OLF", kOld + "tail");
  // Left by a run that finished: it still names the backup it made.
  Put("P.DAT.lock", Lines({"run talmere 99999", "state finished", "backup P.OLD", "log "}));
  const struct {
    const char* name;
    time_t when;
  } written[] = {{"P.OLD", 1767234605}, {"P.OLE", 1767321000}, {"P.OLF", 1767148200}};
  for (const auto& w : written) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {w.when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / w.name).c_str(), times, 0), 0);
  }
  RunResult r = RunProgram(PROMPTS_BIN, {"undo", "P.DAT"}, dir_.path(), "", {"TZ=UTC"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "prompts: P.DAT has 3 backups: name the one to put back with --backup\n"
            "  P.OLE    2 records  2026-01-02 02:30:00  newest\n"
            "  P.OLD    4 records  2026-01-01 02:30:05  named by P.DAT.lock\n"
            "  P.OLF  648 bytes    2025-12-31 02:30:00\n");
  EXPECT_EQ(Get("P.OLD"), kOld);
  EXPECT_EQ(Get("P.DAT"), Records({"new", "", "", "b", "", ""}));
}

}  // namespace
