// Every file operation of a run fails in turn, once with EIO and, for
// writes, once with ENOSPC: the old prompts must survive and the run must
// tell the truth about where they are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

class FaultSweepTest : public ProgramTest {
 protected:
  FaultCounts CountCalls(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    FaultCounts c;
    RunResult r = RunCounted(program, args, dir_.path(), input, "", &c);
    EXPECT_EQ(r.status, 0) << r.out;
    return c;
  }
  // The rules of the sweep: each named-file operation with EIO, once
  // alone and once for good, and each write with ENOSPC.
  static std::vector<std::string> Plans(const FaultCounts& c) {
    return SweepRules(c, {SweepFault::kEio, SweepFault::kEioForGood, SweepFault::kFullMedium});
  }
  static bool Clean(const RunResult& r) {
    return r.status < 128 && r.err.find("Sanitizer") == std::string::npos &&
           r.err.find("runtime error") == std::string::npos;
  }
};

struct Block {
  std::string name, backup, old, upgraded;
  bool left = false;  ///< the block would change nothing: it makes no backup
};

TEST_F(FaultSweepTest, TalmereNeverLosesOrMisreportsPrompts) {
  // The second file is larger than a batch of the rebuild's copy, so that
  // the copy and the padding take several reads and writes each.
  std::vector<std::string> big;
  for (int i = 0; i < 12000; ++i) big.push_back("x" + std::to_string(i));
  // The first block is applied already but for a prompt that holds other
  // text: the question comes before it touches anything, and the answer N
  // leaves it as it is.
  std::vector<Block> blocks = {
      {"C.DAT", "C.OLD", Records({"c1", "c2", "d1", "d2"}), "", true},
      {"A.DAT", "A.OLD", Records({"a1", "", "a3", "b1", "", "b3"}), ""},
      {"B.DAT", "B.OLD", Records(big), ""},
  };
  const std::string script = Lines({"C.DAT", "v2", "2", "U.LOG", "SOP", "0001   c1", "0004   other d2", "0003   d1",
                                    "EOP", "A.DAT", "v2", "5", "U.LOG", "SOP", "0002   new a2", "0001   new a1",
                                    "0009   new b4", "EOP", "B.DAT", "v2", "7000", "U.LOG", "SOP",
                                    "0003   kept x3", "6001   new", "7001   kept y1", "9999   kept",
                                    "0004   kept x4", "EOP"});
  const std::string earlier = Lines({"earlier line one", "earlier line two"});
  auto setup = [&] {
    Clear();
    for (const Block& b : blocks) Put(b.name, b.old);
    Put("UPG.DAT", script);
    Put("U.LOG", earlier);
  };
  setup();
  FaultCounts counts = CountCalls(TALMERE_FAULT_BIN, {"UPG"}, "N\n");
  for (Block& b : blocks) {
    b.upgraded = Get(b.name);
    if (b.left) {
      ASSERT_EQ(b.upgraded, b.old);
      ASSERT_FALSE(Has(b.backup));
    } else {
      ASSERT_EQ(Get(b.backup), b.old);
    }
  }
  const std::string clean_log_bytes = Get("U.LOG");
  std::vector<std::string> clean_log = Split(clean_log_bytes, "\r\n");
  std::set<std::string> known(clean_log.begin(), clean_log.end());
  ASSERT_GT(counts.file_calls, 20);

  int tried = 0, bad = 0, uncut = 0;
  Sweep(TALMERE_FAULT_BIN, {"UPG"}, "N\n", Plans(counts), setup, [&](const std::string& plan, const RunResult& r) {
    ++tried;
    std::vector<std::string> console = Split(r.out, "\r\n");
    std::string last = console.empty() ? "" : console.back();
    std::vector<std::string> problems;
    if (!Clean(r)) problems.push_back("crash or sanitizer report: " + r.err);
    bool all_done = true;
    for (const Block& b : blocks) {
      bool done = Has(b.name) && Get(b.name) == b.upgraded &&
                  (b.left ? !Has(b.backup) : Has(b.backup) && Get(b.backup) == b.old);
      bool kept = Has(b.name) && Get(b.name) == b.old;
      // Otherwise the last console line must name the file that holds them.
      bool named = false;
      for (const std::string& candidate : {b.name, b.backup}) {
        if (last.find(candidate) != std::string::npos && Has(candidate) && Get(candidate) == b.old) named = true;
      }
      all_done = all_done && done;
      if (!done && !kept && !named) problems.push_back("old prompts of " + b.name + " lost or not named");
      // Where the old prompts are under the backup name only, the lock
      // stays and names it; elsewhere it stays only where the last line
      // says that it could not be removed, or that the backup could not be
      // put back.
      std::string lock = b.name + ".lock";
      bool only_backup = !done && !kept;
      if (only_backup && (!Has(lock) || Get(lock).find(b.backup) == std::string::npos)) {
        problems.push_back("the old prompts of " + b.name + " are in the backup, but no lock says so");
      } else if (!only_backup && Has(lock) && last.find(lock) == std::string::npos &&
                 last.find(b.backup) == std::string::npos) {
        problems.push_back("a lock of " + b.name + " stays behind");
      }
    }
    if (r.status == 0 && !all_done) problems.push_back("exit status 0 but the upgrade is not complete");
    // The log is the operator's record of what changed: a run that says it
    // is done has all of its lines there.
    if (r.status == 0 && Get("U.LOG") != clean_log_bytes) problems.push_back("exit status 0 but log lines are missing");
    if (r.status != 0 && r.status != 1) problems.push_back("exit status " + std::to_string(r.status));
    std::string log = Get("U.LOG");
    if (log.compare(0, earlier.size(), earlier) != 0) {
      problems.push_back("earlier log lines lost");
    } else {
      std::string rest = log.substr(earlier.size());
      std::vector<std::string> lines = Split(rest, "\r\n");
      bool half = !rest.empty() && rest.substr(rest.size() - 2) != "\r\n";
      // A medium that fails for good may refuse to cut a half-written line
      // back as well: then it can only be the last thing in the log.
      bool dying = plan.size() > 2 && plan.substr(plan.size() - 2) == ":p";
      if (half && dying) {
        ++uncut;
        lines.pop_back();
      } else if (half) {
        problems.push_back("half line in the log");
      }
      for (const std::string& line : lines) {
        if (!known.count(line) && !FailureLine(line)) problems.push_back("unexpected log line: " + line);
      }
    }
    if (!problems.empty()) {
      ++bad;
      ADD_FAILURE() << plan << ": " << problems[0] << "\nconsole:\n" << r.out;
    }
  });
  std::cout << "talmere fault sweep: " << tried << " injection points (" << counts.file_calls
            << " operations with EIO, the same with EIO from then on, " << counts.file_writes
            << " writes with ENOSPC), " << bad << " lost or misreported; " << uncut
            << " half log lines left last where the failed medium refused the cut as well\n";
  RecordProperty("injection_points", tried);
  EXPECT_EQ(bad, 0);
}

TEST_F(FaultSweepTest, KelvoranNeverChangesItsInputNorPassesABadCopy) {
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("prompt " + std::to_string(i));
  const std::string in = Records(texts);
  Put("P.DAT", in);
  FaultCounts counts = CountCalls(KELVORAN_FAULT_BIN, {"P.DAT"}, "");
  const std::string good = Get("P.PR#");
  ASSERT_EQ(good.size(), in.size());
  int tried = 0, bad = 0;
  auto lay = [&] {
    Clear();
    Put("P.DAT", in);
  };
  Sweep(KELVORAN_FAULT_BIN, {"P.DAT"}, "", Plans(counts), lay, [&](const std::string& plan, const RunResult& r) {
    ++tried;
    std::string problem;
    if (!Clean(r)) problem = "crash or sanitizer report: " + r.err;
    else if (Get("P.DAT") != in) problem = "input changed";
    else if (r.status == 0 && Get("P.PR#") != good) problem = "exit status 0 with a wrong copy";
    else if (r.status != 0 && (r.status != 2 || r.err.empty())) problem = "failure not reported";
    else if (Has("P.DAT.lock") && r.err.find("P.DAT.lock") == std::string::npos) problem = "the lock stays behind";
    else if (Has("P.PR#") && Get("P.PR#") != good) problem = "a partial copy under the copy's name";
    else if (ReadFolder(dir_.path()).files.size() != 1u + Has("P.PR#") + Has("P.DAT.lock") &&
             r.err.find(".P.PR#.") == std::string::npos) {
      problem = "a temporary file stays behind, unnamed";
    }
    if (!problem.empty()) {
      ++bad;
      ADD_FAILURE() << plan << ": " << problem;
    }
  });
  std::cout << "kelvoran fault sweep: " << tried << " injection points, " << bad
            << " lost or misreported\n";
  EXPECT_EQ(bad, 0);
}

}  // namespace
