// Runs beside each other, through the built programs: a second talmere or
// kelvoran on a file under upgrade, a lock planted as a link, a run killed
// at the question and the runs after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Two runs at once, a run killed at the question, and the runs after it.
class ConcurrentRunTest : public ProgramTest {
 protected:
  void SetUp() override {
    Put("P.DAT", kOld);
    Put("Q.DAT", kOld);
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "EOP"}));
    Put("Q.DAT.UPG", Lines({"Q.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
  }
  // talmere on UPG, waiting at the overwrite question.
  std::unique_ptr<Child> AtTheQuestion() {
    auto child = std::make_unique<Child>(TALMERE_BIN, std::vector<std::string>{"UPG"}, dir_.path(),
                                         RunOptions(), /*piped=*/true);
    EXPECT_TRUE(child->WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << child->Output();
    return child;
  }
  // A second talmere and a kelvoran on P.DAT both refuse with message.
  void ExpectBothRefuse(const std::string& message) {
    RunResult again = Talmere({"UPG"}, "Y\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, kBanner + Lines({message}));
    RunResult number = Kelvoran({"P.DAT"});
    EXPECT_EQ(number.status, 2);
    EXPECT_EQ(number.err, message + "\r\n");
    EXPECT_FALSE(Has("P.PR#"));
    EXPECT_FALSE(Has("P.OLE"));
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// A lock name planted as a link or a second name of another file: talmere
// and kelvoran refuse, and touch neither the prompt file nor what the lock
// name leads to.
TEST_F(ConcurrentRunTest, APlantedLockIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::function<int()> plant;
    std::string message;
  } cases[] = {
      {"a link to a file", [&] { return symlink("victim", (dir_ / "P.DAT.lock").c_str()); },
       "Lock file P.DAT.lock is a symbolic link, please correct and restart"},
      {"a link to nothing", [&] { return symlink("created", (dir_ / "P.DAT.lock").c_str()); },
       "Lock file P.DAT.lock is a symbolic link, please correct and restart"},
      {"a hard link", [&] { return link((dir_ / "victim").c_str(), (dir_ / "P.DAT.lock").c_str()); },
       "Lock file P.DAT.lock has more than one name (a hard link), please correct and restart"},
  };
  for (const Case& c : cases) {
    Put("victim", "precious bytes");
    ASSERT_EQ(c.plant(), 0) << c.what;
    ExpectBothRefuse(c.message);
    EXPECT_EQ(Get("P.DAT"), kOld) << c.what;
    EXPECT_FALSE(Has("P.OLD")) << c.what;
    EXPECT_EQ(Get("victim"), "precious bytes") << c.what;
    EXPECT_FALSE(Has("created")) << c.what;
    ASSERT_EQ(unlink((dir_ / "P.DAT.lock").c_str()), 0);
  }
}

TEST_F(ConcurrentRunTest, ASecondRunRefusesAtOnceAndTouchesNothing) {
  auto first = AtTheQuestion();
  std::string half = Get("P.DAT");
  std::string busy = "Prompt file P.DAT is in use by another run (talmere " + std::to_string(first->pid()) +
                     "), please try again when it has finished";
  ExpectBothRefuse(busy);
  EXPECT_EQ(Get("P.DAT"), half);
  EXPECT_EQ(Get("P.OLD"), kOld);
  // A run on another prompt file that shares the log goes on as ever.
  RunResult other = Talmere({"Q.DAT.UPG"});
  EXPECT_EQ(other.status, 0) << other.out;
  EXPECT_EQ(Get("Q.DAT"), Records({"a1", "", "new", "b1", "", ""}));
  first->Send("N\n");
  RunResult done = first->Wait();
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(Get("P.DAT"), Records({"a1", "", "", "b1", "", ""}));
  EXPECT_FALSE(Has("P.DAT.lock"));
  EXPECT_FALSE(Has("Q.DAT.lock"));
  std::string log = Get("U.LOG");
  EXPECT_NE(log.find("Converted Q.DAT to v2 prompt file"), std::string::npos) << log;
  EXPECT_NE(log.find("Converted P.DAT to v2 prompt file"), std::string::npos) << log;
}

// A link to the prompt file that talmere is upgrading would be locked
// beside the link, not beside the file: kelvoran refuses it, naming where
// it leads, and makes nothing beside either name.
TEST_F(ConcurrentRunTest, KelvoranRefusesALinkToAFileUnderUpgrade) {
  auto first = AtTheQuestion();
  ASSERT_EQ(symlink("P.DAT", (dir_ / "L.DAT").c_str()), 0);
  RunResult number = Kelvoran({"L.DAT"});
  EXPECT_EQ(number.status, 2);
  EXPECT_EQ(number.err, "Cannot number L.DAT: it is a symbolic link to P.DAT: name the file itself\r\n");
  EXPECT_FALSE(Has("L.PR#"));
  EXPECT_FALSE(Has("L.DAT.lock"));
  first->Send("N\n");
  RunResult done = first->Wait();
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(Get("P.DAT"), Records({"a1", "", "", "b1", "", ""}));
  // Named as itself, the upgraded file is numbered.
  RunResult own = Kelvoran({"P.DAT"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(Has("P.PR#"));
}

TEST_F(ConcurrentRunTest, AKilledRunIsNeverTakenForALiveOneNorForAFinishedOne) {
  auto first = AtTheQuestion();
  first->Signal(SIGKILL);
  first->Wait();
  std::string half = Get("P.DAT");
  const std::string unfinished =
      "An earlier upgrade of P.DAT did not finish: its old prompts are in P.OLD (see P.DAT.lock), "
      "please correct and restart\r\nTo put the old prompts back: prompts undo P.DAT";
  ExpectBothRefuse(unfinished);
  EXPECT_EQ(Get("P.DAT"), half);
  EXPECT_EQ(Get("P.OLD"), kOld);
  // The operator puts the old prompts back, as the manual page says; the
  // lock then names a backup that is gone, and the next run goes on.
  ASSERT_EQ(std::rename((dir_ / "P.OLD").c_str(), (dir_ / "P.DAT").c_str()), 0);
  RunResult after = Talmere({"UPG"}, "Y\n");
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(Get("P.DAT"), Records({"new", "", "", "b1", "", ""}));
  EXPECT_FALSE(Has("P.DAT.lock"));
}

}  // namespace
