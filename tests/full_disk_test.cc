// An upgrade on a real, small medium that runs out of space during the
// rebuild: the block is restored and the old prompt file is byte-identical.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class FullDiskTest : public ProgramTest {};

TEST_F(FullDiskTest, RebuildThatRunsOutOfSpaceIsRestored) {
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed";
  // On a 256 KiB medium, beside the backup:
  struct Case {
    const char* what;
    int per_set;
    int new_count;
    std::string tail;
  } cases[] = {
      {"space runs out while blank records are written", 300, 1000,
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files...", Undone("P.DAT")})},
      {"space runs out while the old prompts are copied", 600, 700,
       Lines({"Error Encountered: Error writing P.DAT, Error: 101", "Restoring Files...", Undone("P.DAT")})},
  };
  for (const Case& c : cases) {
    Clear();
    std::vector<std::string> texts;
    for (int i = 0; i < 2 * c.per_set; ++i) texts.push_back("prompt " + std::to_string(i));
    const std::string old = Records(texts);
    Put("P.DAT", old);
    Put("UPG.DAT", Lines({"P.DAT", "v2", std::to_string(c.new_count), "U.LOG", "SOP", "0001   x", "EOP"}));
    ASSERT_EQ(mkdir((dir_ / "mnt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "after").c_str(), 0755), 0);
    // A private mount namespace: the medium exists only for this shell, so
    // its files are copied out before it goes.
    std::string script =
        "mount -t tmpfs -o size=256k tmpfs mnt || exit 77\n"
        "cp P.DAT UPG.DAT mnt/ && cd mnt || exit 78\n"
        "'" TALMERE_BIN "' UPG > ../console.txt 2>&1\n"
        "echo $? > ../status.txt\n"
        "cp -p * ../after/\n";
    RunResult r = RunProgram("/usr/bin/unshare", {"-m", "sh", "-c", script}, dir_.path());
    if (r.status == 77 || (r.status != 0 && r.err.find("unshare") != std::string::npos)) {
      GTEST_SKIP() << "cannot mount a private tmpfs here: " << r.err;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Get("status.txt"), "1\n") << c.what;
    std::string console = Get("console.txt");
    EXPECT_TRUE(EndsWith(console, c.tail)) << c.what;
    EXPECT_TRUE(SameBytes(Get("after/P.DAT"), old)) << c.what;
    EXPECT_FALSE(Has("after/P.OLD")) << c.what;
  }
}

// The log on a medium that is full: the block's log line cannot be written,
// so the block is put back, the console says why, and the log is as it was.
TEST_F(FullDiskTest, ALogThatRunsOutOfSpaceFailsTheBlock) {
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed";
  const std::string old = Records({"a1", "", "b1", ""});
  Put("P.DAT", old);
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "logs/U.LOG", "SOP", "0002   x", "EOP"}));
  ASSERT_EQ(mkdir((dir_ / "logs").c_str(), 0755), 0);
  // One page of room, nearly all of it taken by the earlier log.
  std::string script =
      "mount -t tmpfs -o size=4k tmpfs logs || exit 77\n"
      "head -c 4090 /dev/zero | tr '\\0' x > logs/U.LOG || exit 78\n"
      "'" TALMERE_BIN "' UPG > console.txt 2>&1\n"
      "echo $? > status.txt\n"
      "cp logs/U.LOG after.log\n";
  RunResult r = RunProgram("/usr/bin/unshare", {"-m", "sh", "-c", script}, dir_.path());
  if (r.status == 77 || (r.status != 0 && r.err.find("unshare") != std::string::npos)) {
    GTEST_SKIP() << "cannot mount a private tmpfs here: " << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("status.txt"), "1\n");
  EXPECT_EQ(Get("console.txt"), kBanner + Lines({"A backup was created with the name of P.OLD",
                                                 "Error writing logs/U.LOG, Error: 101", "Restoring Files...",
                                                 "Upgrade of P.DAT undone: P.DAT is the old prompt file again"}));
  EXPECT_TRUE(SameBytes(Get("P.DAT"), old));
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_TRUE(SameBytes(Get("after.log"), std::string(4090, 'x'))) << "no part of a line stays behind";
}

}  // namespace
