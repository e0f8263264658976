// prompts build, run as built, where it cannot go on: what it refuses
// before it reads (a terminal on either side, a listing it cannot open, -o
// naming the listing, usage), a read that fails or a signal, standard
// output cut short, and every file operation of build -o failing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/terminal_run.h"

namespace {

class BuildRunTest : public ProgramTest {};

// Refused before anything is read, with status 2: a terminal as standard
// output (a prompt file is binary) or as standard input, a listing that
// cannot be opened, -o naming the listing, values --per-set does not take,
// two listings.
TEST_F(BuildRunTest, RefusalsBeforeItReads) {
  Put("L.TXT", "# P.DAT: 2 records, 1 prompt per set, 0 hold text\n");
  TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"build", "L.TXT"}, dir_.path(), "C");
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.out, "prompts: standard output is a terminal, and build writes a prompt file, which is binary: "
                   "redirect it (> FILE) or give -o FILE\n");
  t = RunOnTerminal(PROMPTS_BIN, {"build", "-o", "G.DAT"}, dir_.path(), "C");
  EXPECT_EQ(t.status, 2);
  EXPECT_EQ(t.out, "prompts: standard input is a terminal: give the listing as TEXT, or through a pipe or a "
                   "redirection\nprompts: G.DAT is left as it was\n");
  EXPECT_FALSE(Has("G.DAT"));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"build", "NONE.TXT"}, "prompts: Error opening NONE.TXT, Error: 2 (No such file or directory)\n"},
      {{"build", "-o", "G.DAT", "NONE.TXT"},
       "prompts: Error opening NONE.TXT, Error: 2 (No such file or directory)\nprompts: G.DAT is left as it was\n"},
      {{"build", "-o", "./L.TXT", "L.TXT"}, "prompts: the output file ./L.TXT is the listing L.TXT, which it would "
                                            "replace\nprompts: ./L.TXT is left as it was\n"},
      {{"build", "--per-set", "65536", "L.TXT"},
       "prompts: --per-set takes the prompts per set, 0 to 65535, not \"65536\"\n" + PromptsUsageOf("build")},
      {{"build", "--per-set", "-1", "L.TXT"},
       "prompts: --per-set takes the prompts per set, 0 to 65535, not \"-1\"\n" + PromptsUsageOf("build")},
      {{"build", "--per-set", "", "L.TXT"},
       "prompts: --per-set takes the prompts per set, 0 to 65535, not \"\"\n" + PromptsUsageOf("build")},
      {{"build", "L.TXT", "M.TXT"}, "prompts: build takes one listing, TEXT, or reads standard input\n" + PromptsUsageOf("build")},
  };
  for (const auto& c : cases) {
    RunResult r = Prompts(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Get("L.TXT"), "# P.DAT: 2 records, 1 prompt per set, 0 hold text\n");
}

// A failed read of the listing, and a termination signal at a read: the
// file -o names is left as it was, with no temporary file.
TEST_F(BuildRunTest, AFailedOrInterruptedReadWritesNothing) {
  Put("L.TXT", "# P.DAT: 2 records, 1 prompt per set, 0 hold text\n0001   a\n");
  const struct {
    std::string faults;
    int status;
    std::string err;
  } cases[] = {
      {"read:L.TXT:1:5", 2, "prompts: Error reading L.TXT, Error: 5 (Input/output error)\nprompts: G.DAT is left as it was\n"},
      {"read:L.TXT:2:15:s", 128 + 15, "prompts: Interrupted: G.DAT is left as it was\n"},
      {"read:L.TXT:1:2:s", 128 + 2, "prompts: Interrupted: G.DAT is left as it was\n"},
  };
  for (const auto& c : cases) {
    Put("G.DAT", "old");
    RunResult r = Prompts({"build", "-o", "G.DAT", "L.TXT"}, c.faults);
    EXPECT_EQ(r.status, c.status) << c.faults << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.faults;
    EXPECT_EQ(Get("G.DAT"), "old") << c.faults;
    EXPECT_TRUE(Names(dir_.path(), ".").empty()) << c.faults;
  }
}

// A signal that breaks off the writing of standard output (a pipe that
// nobody reads): the run ends with the signal's status and says that the
// prompt file there is incomplete.
TEST_F(BuildRunTest, ASignalThatCutsStandardOutputShortSaysSo) {
  std::string file;
  for (int r = 0; r < 2 * 1000; ++r) file += Record("prompt " + std::to_string(r));
  Put("F.DAT", file);
  Put("L.TXT", Prompts({"list", "--all", "F.DAT"}).out);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  RunOptions options;
  options.out_fd = out[1];
  Child run(PROMPTS_BIN, {"build", "L.TXT"}, dir_.path(), options);
  close(out[1]);
  ASSERT_TRUE(WaitForBlockedWrite(run.pid(), 1));
  run.Signal(SIGTERM);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(out[0]);
  RunResult r = run.Wait();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "prompts: Interrupted: the prompt file on standard output is incomplete\n");
  EXPECT_LT(got.size(), file.size());
  EXPECT_EQ(got, file.substr(0, got.size()));
}

// Every operation on a named file fails in turn in a build with -o: each
// run either builds what the clean run builds, or ends with status 2, its
// last lines naming what failed and that the file is left as it was, with
// the file as it was (or whole, where only the folder's sync failed) and
// no temporary file, unless every later call failed too, its removal
// included.
TEST_F(BuildRunTest, EveryFailedFileOperationIsReported) {
  Put("F.DAT", TwoSets({"a", "b^"}, {"\x1a", ""}));
  Put("L.TXT", Prompts({"list", "--all", "F.DAT"}).out);
  Put("G.DAT", "old");
  const std::vector<std::string> args = {"build", "-o", "G.DAT", "L.TXT"};
  FaultCounts counts;
  RunResult clean = RunCounted(PROMPTS_FAULT_BIN, args, dir_.path(), "", "", &counts);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(Get("G.DAT"), Get("F.DAT"));
  ASSERT_GT(counts.file_calls, 5);
  std::vector<std::string> rules = SweepRules(counts, {SweepFault::kEio, SweepFault::kEioForGood});
  Sweep(PROMPTS_FAULT_BIN, args, "", rules, [&] { Put("G.DAT", "old"); }, [&](const std::string& rule,
                                                                               const RunResult& r) {
    std::string left = Get("G.DAT");
    if (r.status == 0) {
      EXPECT_EQ(r.err, "") << rule;
      EXPECT_EQ(left, Get("F.DAT")) << rule;
      return;
    }
    EXPECT_EQ(r.status, 2) << rule << r.err;
    EXPECT_EQ(r.out, "") << rule;
    std::vector<std::string> err = Split(r.err, "\n");
    ASSERT_FALSE(err.empty()) << rule;
    if (left == Get("F.DAT")) {
      EXPECT_EQ(err.back().rfind("prompts: Error writing the folder of G.DAT", 0), 0u) << rule << r.err;
    } else {
      EXPECT_EQ(left, "old") << rule;
      EXPECT_EQ(err.back(), "prompts: G.DAT is left as it was") << rule << r.err;
      ASSERT_GE(err.size(), 2u) << rule;
      EXPECT_EQ(err[err.size() - 2].rfind("prompts: Error ", 0), 0u) << rule << r.err;
    }
    if (!EndsWith(rule, ":p")) {
      EXPECT_TRUE(Names(dir_.path(), ".").empty()) << rule;
    } else {
      ASSERT_EQ(std::system(("rm -f '" + dir_.path() + "'/.G.DAT.*.tmp").c_str()), 0);
    }
  });
}

}  // namespace
