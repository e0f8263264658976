// prompts check over many blocks: each block's file is told apart by what
// it is, not by its name, and a block costs as much however many came
// before it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class CheckBlocksTest : public ProgramTest {
 protected:
  // A block of the script that changes nothing but the layout.
  static std::vector<std::string> Block(const std::string& name, int count, bool line = false) {
    std::vector<std::string> b = {name, "v2", std::to_string(count), "U.LOG", "SOP"};
    if (line) b.push_back("0003   new");
    b.push_back("EOP");
    return b;
  }
  static std::string Script(const std::vector<std::vector<std::string>>& blocks) {
    std::string all;
    for (const auto& b : blocks) all += Lines(b);
    return all;
  }
  const std::string kOld = Records({"a1", "", "b1", ""});
};

// A block on a file an earlier block upgraded, by whatever name, is told
// the line of the first block on that file.
TEST_F(CheckBlocksTest, ABlockOnAnUpgradedFileNamesTheFirstBlockOnIt) {
  Put("P.DAT", kOld);
  Put("Q.DAT", kOld);
  Put("UPG.DAT", Script({Block("P.DAT", 3), Block("Q.DAT", 3), Block("./P.DAT", 4), Block("P.DAT", 5)}));
  RunResult r = Prompts({"check", "UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(EndsWith(r.out,
                       "Warnings:\n"
                       "  line 13: this block upgrades ./P.DAT again, after the block on line 1: each block that "
                       "changes it makes its own backup\n"
                       "  line 19: this block upgrades P.DAT again, after the block on line 1: each block that "
                       "changes it makes its own backup\n"
                       "The run would complete, with 2 warnings.\n"));
}

// The check's disk calls grow as its blocks do: a block looks up the file
// of no earlier block again (names in a folder, which each look-up asks
// the disk about).
TEST_F(CheckBlocksTest, AsManyDiskCallsPerBlockHoweverManyBlocks) {
  double per_block[2] = {0, 0};
  int i = 0;
  for (int blocks : {20, 200}) {
    Clear();
    ASSERT_EQ(mkdir((dir_ / "d").c_str(), 0755), 0);
    std::vector<std::vector<std::string>> script;
    for (int b = 1; b <= blocks; ++b) {
      std::string name = "d/P" + std::to_string(b) + ".DAT";
      Put(name, kOld);
      script.push_back(Block(name, 3, true));
    }
    Put("UPG.DAT", Script(script));
    FaultCounts counts;
    RunResult r = RunCounted(PROMPTS_FAULT_BIN, {"check", "UPG"}, dir_.path(), "", "", &counts);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    per_block[i++] = static_cast<double>(counts.calls) / blocks;
  }
  // The check's start is shared by its blocks: ten times the blocks make at
  // most ten times the calls.
  EXPECT_LE(per_block[1], per_block[0]) << per_block[0] << " calls a block for 20 blocks, " << per_block[1]
                                        << " for 200";
}

}  // namespace
