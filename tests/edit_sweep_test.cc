// prompts edit under faults and signals: every operation of an edit, its
// apply's among them, fails in turn, or a SIGTERM comes just before it; the
// old prompts must survive, the exit status and the lines must say what
// became of them, and no private file may stay unnamed. A signal while the
// editor runs ends the edit with nothing changed; SIGINT and SIGQUIT, which
// the keyboard sends to the editor too, do not end it.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/edit_fixture.h"

namespace {

const Texts kOld = {"one", "two", "", "four", "s2a", "s2b", "", "s2d"};
const Texts kNew = {"ONE", "two", "", "four", "s2a", "s2b", "seven", "s2d"};
constexpr int kRestored = 3;
const std::string kEditor = "sed -i 's/^0001   one$/0001   ONE/; s/^0007   $/0007   seven/' \"$1\"\n";

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class EditSweepTest : public EditTest {
 protected:
  void Lay() {
    Clear();
    Put("P.DAT", Records(kOld));
    Put("E.LOG", Lines({"earlier"}));
  }
  TerminalRun Faulted(const std::string& rule) {
    return Edit(kArgs, kEditor, "", {"PROMPT_FAULTS=" + rule}, PROMPTS_FAULT_BIN);
  }
  // What is wrong with a run under rule (nothing: ""). clean_log: the log
  // of the run without faults.
  std::string Problem(const std::string& rule, const TerminalRun& t, const std::string& clean_log) {
    if (t.status >= 128 && t.status != 128 + SIGTERM) return "ended by a signal: " + std::to_string(t.status);
    if (Holds(t.out, "Sanitizer") || Holds(t.out, "runtime error")) return "sanitizer report";
    bool kept = Has("P.DAT") && Get("P.DAT") == Records(kOld) && !Has("P.OLD");
    bool done = Has("P.DAT") && PromptTexts(Get("P.DAT")) == kNew && Has("P.OLD") && Get("P.OLD") == Records(kOld);
    if (!kept && !done) {
      // The old prompts are in the backup: the lock must name it, for
      // prompts undo, and the status must not say that all is well.
      if (!Has("P.OLD") || Get("P.OLD") != Records(kOld)) return "old prompts lost";
      if (!Has("P.DAT.lock") || !Holds(Get("P.DAT.lock"), "P.OLD")) return "the backup holds them, no lock says so";
      if (t.status != 2) return "half done, yet exit status " + std::to_string(t.status);
    }
    if (t.status == 0 && !done) return "exit status 0 but not applied";
    if (t.status == 0 && Get("E.LOG") != clean_log) return "exit status 0 but log lines missing";
    if ((t.status == 1 || t.status == 3 || t.status == 128 + SIGTERM) && !kept) {
      return "exit status " + std::to_string(t.status) + " but the file is not as it was";
    }
    // A run that failed after its writes may leave the new prompts under
    // the name: what edit then says must not call them the old ones.
    if (t.status == 2 && done && !Holds(t.out, "prompts: the change was applied") &&
        !Holds(t.out, "may not hold its old prompts")) {
      return "applied, yet not said so";
    }
    if (t.status != 0 && t.status != 1 && t.status != 2 && t.status != 3 && t.status != 128 + SIGTERM) {
      return "exit status " + std::to_string(t.status);
    }
    // A lock stays only where it is named, or names the backup that
    // holds the old prompts, for prompts undo.
    bool lock_for_undo = Has("P.DAT.lock") && Holds(Get("P.DAT.lock"), "P.OLD") && Has("P.OLD") &&
                         Get("P.OLD") == Records(kOld);
    if ((kept || done) && Has("P.DAT.lock") && !Holds(t.out, "P.DAT.lock") && !lock_for_undo) {
      return "a lock stays behind";
    }
    // The private folder goes, but for an edited text kept and named, or
    // what could not be removed, named.
    for (const std::string& name : LeftInTmp()) {
      std::string folder = Tmp() + "/" + name;
      bool kept_text = Holds(t.out, "prompts: the edited text is kept in " + folder + "/prompts.txt\n") &&
                       Names(folder) == std::vector<std::string>{"prompts.txt"};
      if (!kept_text && !Holds(t.out, "Error removing " + folder)) return "a private file stays unnamed: " + name;
    }
    std::string log = Get("E.LOG");
    std::string earlier = Lines({"earlier"});
    if (log.compare(0, earlier.size(), earlier) != 0) return "earlier log lines lost";
    std::string rest = log.substr(earlier.size());
    std::vector<std::string> lines = Split(rest, "\r\n");
    std::vector<std::string> clean = Split(clean_log, "\r\n");
    std::set<std::string> known(clean.begin(), clean.end());
    bool half = !rest.empty() && rest.substr(rest.size() - 2) != "\r\n";
    bool dying = rule.size() > 2 && rule.substr(rule.size() - 2) == ":p";
    if (half && !dying) return "half line in the log";
    if (half) lines.pop_back();
    for (const std::string& line : lines) {
      if (!known.count(line) && !FailureLine(line)) return "unexpected log line: " + line;
    }
    return "";
  }
  const std::vector<std::string> kArgs = {"--answer", "y", "--log", "E.LOG", "P.DAT"};
};

TEST_F(EditSweepTest, NoFaultLosesOrMisreportsTheOldPrompts) {
  Lay();
  std::string count_file = Tmp() + "/../count-" + std::to_string(::getpid());
  TerminalRun clean = Edit(kArgs, kEditor, "", {"PROMPT_FAULT_COUNT=" + count_file}, PROMPTS_FAULT_BIN);
  ASSERT_EQ(clean.status, 0) << clean.out;
  ASSERT_EQ(PromptTexts(Get("P.DAT")), kNew);
  FaultCounts counts;
  std::istringstream(ReadFileBytes(count_file)) >> counts.calls >> counts.file_calls >> counts.file_writes >>
      counts.injected;
  std::remove(count_file.c_str());
  ASSERT_GT(counts.file_calls, 30);
  const std::string clean_log = Get("E.LOG");
  int tried = 0, bad = 0;
  std::map<int, int> statuses;
  std::vector<std::string> rules =
      SweepRules(counts, {SweepFault::kEio, SweepFault::kEioForGood, SweepFault::kFullMedium, SweepFault::kSigterm});
  for (const std::string& rule : rules) {
    Lay();
    TerminalRun t = Faulted(rule);
    ++tried;
    ++statuses[t.status];
    std::string problem = Problem(rule, t, clean_log);
    if (!problem.empty()) {
      ++bad;
      ADD_FAILURE() << rule << ": " << problem << "\n" << t.out;
    }
    std::string cmd = "rm -rf '" + Tmp() + "'/*";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::cout << "prompts edit fault sweep: " << tried << " runs (" << counts.file_calls
            << " operations with EIO, the same with EIO from then on, " << counts.file_writes
            << " writes with ENOSPC, the operations with SIGTERM before them), " << bad << " lost or misreported; exit statuses:";
  for (const auto& [status, runs] : statuses) std::cout << " " << status << " x " << runs;
  std::cout << "\n";
  // The apply itself was reached and failed, and restored, under faults.
  EXPECT_GT(statuses[kRestored], 0);
  EXPECT_EQ(bad, 0);
}

// The editor's command sends the signal to prompts, its shell's parent,
// then edits the text.
TEST_F(EditSweepTest, ASignalInTheEditorsWaitEndsItWithNothingChangedButInterruptAndQuit) {
  struct Case {
    const char* signal;
    int status;
  } cases[] = {{"TERM", 128 + SIGTERM}, {"HUP", 128 + SIGHUP}, {"INT", 0}, {"QUIT", 0}};
  for (const Case& c : cases) {
    Lay();
    std::string visual = std::string("VISUAL=kill -") + c.signal + " $PPID; sleep 0.2; sh ./ed.sh";
    TerminalRun t = Edit(kArgs, kEditor, "", {visual});
    EXPECT_EQ(t.status, c.status) << c.signal << "\n" << t.out;
    EXPECT_TRUE(LeftInTmp().empty()) << c.signal;
    if (c.status == 0) {
      EXPECT_EQ(PromptTexts(Get("P.DAT")), kNew) << c.signal;
      continue;
    }
    EXPECT_TRUE(Holds(t.out, std::string("prompts: interrupted by SIG") + c.signal + ": P.DAT is left as it was\n"))
        << t.out;
    EXPECT_TRUE(SameBytes(Get("P.DAT"), Records(kOld))) << c.signal;
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"E.LOG", "P.DAT", "ed.sh"})) << c.signal;
  }
}

// A signal while the question waits for its answer ends the edit with
// nothing changed too: the editor leaves a shell behind that sends it.
TEST_F(EditSweepTest, ASignalAtTheQuestionChangesNothing) {
  Lay();
  std::string visual = "VISUAL=(sleep 0.5; kill -TERM $PPID) & sh ./ed.sh";
  TerminalRun t = Edit({"--log", "E.LOG", "P.DAT"}, kEditor, "", {visual});
  EXPECT_EQ(t.status, 128 + SIGTERM) << t.out;
  EXPECT_TRUE(Holds(t.out, "Change 2 prompts of P.DAT? [y/N] ")) << t.out;
  EXPECT_TRUE(Holds(t.out, "prompts: interrupted by SIGTERM: P.DAT is left as it was\n")) << t.out;
  EXPECT_TRUE(SameBytes(Get("P.DAT"), Records(kOld)));
  EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"E.LOG", "P.DAT", "ed.sh"}));
  EXPECT_TRUE(LeftInTmp().empty());
}

}  // namespace
