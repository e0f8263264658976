// The commands of prompts that only read prompt files ask each file's lock
// first, never taking it: a file that talmere is rebuilding, or that a run
// which did not finish left half built, is never read as a whole one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class ReaderLockTest : public ProgramTest {
 protected:
  void SetUp() override {
    Put("P.DAT", kOld);
    Put("R.DAT", kOld);
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0001   new", "EOP"}));
  }
  // The commands that read P.DAT, each with what it does with a file a run
  // left half built: list and show warn, diff and merge refuse.
  struct Reader {
    std::vector<std::string> args;
    bool refuses_unfinished;
  };
  const std::vector<Reader> kReaders = {
      {{"list", "P.DAT"}, false},
      {{"show", "P.DAT", "1"}, false},
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "R.DAT", "P.DAT"}, true},
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "P.DAT", "R.DAT"}, true},
      {{"merge", "--label", "2", "R.DAT", "R.DAT", "P.DAT"}, true},
  };
  static std::string Joined(const std::vector<std::string>& args) {
    std::string all;
    for (const std::string& a : args) all += a + " ";
    return all;
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// While talmere holds the lock (here at its question), every reader refuses
// with the refusal talmere and kelvoran give, and writes nothing else; a
// link to the file is asked about the lock beside the file itself.
TEST_F(ReaderLockTest, AFileUnderUpgradeIsNotRead) {
  Child talmere(TALMERE_BIN, {"UPG"}, dir_.path(), RunOptions(), /*piped=*/true);
  ASSERT_TRUE(talmere.WaitForOutput("Overwrite Existing Prompts? [Y/N]: ")) << talmere.Output();
  ASSERT_EQ(symlink("P.DAT", (dir_ / "L.DAT").c_str()), 0);
  std::string busy = "prompts: Prompt file P.DAT is in use by another run (talmere " + std::to_string(talmere.pid()) +
                     "), please try again when it has finished\n";
  std::vector<Reader> readers = kReaders;
  readers.push_back({{"list", "L.DAT"}, false});
  for (const Reader& reader : readers) {
    RunResult r = Prompts(reader.args);
    EXPECT_EQ(r.status, 2) << Joined(reader.args);
    EXPECT_EQ(r.out, "") << Joined(reader.args);
    std::string expected = busy;
    if (reader.args[1] == "L.DAT") expected.replace(expected.find("P.DAT"), 5, "L.DAT");
    EXPECT_EQ(r.err, expected) << Joined(reader.args);
  }
  EXPECT_FALSE(Has("L.DAT.lock"));
  talmere.Send("N\n");
  RunResult done = talmere.Wait();
  EXPECT_EQ(done.status, 0) << done.out;
  // Once the block is done the file is whole, and read as ever.
  for (const Reader& reader : kReaders) {
    RunResult r = Prompts(reader.args);
    EXPECT_NE(r.status, 2) << Joined(reader.args) << r.err;
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << Joined(reader.args) << r.err;
  }
}

// A lock left by a run that did not finish: list and show say first that
// the file may be half built and where the old prompts are, then show it;
// diff and merge refuse it. A lock that names no backup of the file is
// no guide either. A lock that stands for nothing changes nothing.
TEST_F(ReaderLockTest, AFileARunLeftHalfBuilt) {
  const std::string lock_name = "P.DAT.lock";
  struct Case {
    const char* what;
    std::string record;
    std::string warning;  ///< of list and show; "" for none
    std::string refusal;  ///< of diff and merge; "" for none
  } cases[] = {
      {"a killed run", "talmere 99999\r\nP.OLD\r\n" + (dir_ / "U.LOG") + "\r\n",
       "prompts: P.DAT may be half built: an earlier upgrade of it did not finish, and its old prompts are in "
       "P.OLD (see P.DAT.lock); prompts undo P.DAT puts them back\n",
       "prompts: An earlier upgrade of P.DAT did not finish: its old prompts are in P.OLD (see P.DAT.lock), "
       "please correct and restart\n"},
      {"a record naming another file", "talmere 99999\r\n../SECRET\r\n/root/job.sh\r\n",
       "prompts: P.DAT may be half built: its lock P.DAT.lock names no backup of it\n",
       "prompts: Lock file P.DAT.lock names no backup of P.DAT and may be removed once no run works on the file, "
       "please correct and restart\n"},
      {"a finished block", "run talmere 99999\r\nstate finished\r\nbackup P.OLD\r\nlog \r\n", "", ""},
      {"a run that moved nothing", "talmere 99999\r\n", "", ""},
  };
  for (const Case& c : cases) {
    Put("P.OLD", kOld);
    Put(lock_name, c.record);
    for (const Reader& reader : kReaders) {
      RunResult r = Prompts(reader.args);
      const std::string& expected = reader.refuses_unfinished ? c.refusal : c.warning;
      if (expected.empty()) {
        EXPECT_EQ(r.err.find("prompts: P.DAT may be"), std::string::npos) << c.what << ": " << Joined(reader.args);
        EXPECT_NE(r.status, 2) << c.what << ": " << Joined(reader.args) << r.err;
      } else if (reader.refuses_unfinished) {
        EXPECT_EQ(r.status, 2) << c.what << ": " << Joined(reader.args);
        EXPECT_EQ(r.out, "") << c.what << ": " << Joined(reader.args);
        EXPECT_EQ(r.err, expected) << c.what << ": " << Joined(reader.args);
      } else {
        EXPECT_EQ(r.status, 0) << c.what << ": " << Joined(reader.args) << r.err;
        EXPECT_EQ(r.err, expected) << c.what << ": " << Joined(reader.args);
        EXPECT_NE(r.out, "") << c.what << ": " << Joined(reader.args);
      }
    }
    EXPECT_EQ(Get(lock_name), c.record) << c.what << ": the lock is only asked";
    EXPECT_EQ(Get("P.DAT"), kOld) << c.what;
  }
}

}  // namespace
