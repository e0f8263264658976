// prompts ended early, run as built: a termination signal and a reader of
// standard output that goes away end every command, with nothing half
// made left behind: the conflicts file as it was, no temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// n texts "what 1", "what 2", ... each padded to `width` bytes.
Texts Numbered(const std::string& what, size_t n, size_t width = 0) {
  Texts texts;
  for (size_t i = 1; i <= n; ++i) {
    std::string t = what + " " + std::to_string(i);
    if (t.size() < width) t.append(width - t.size(), '.');
    texts.push_back(t);
  }
  return texts;
}

// All a descriptor gives until its end.
std::string Drain(int fd) {
  std::string all;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  return all;
}

class InterruptTest : public ProgramTest {
 protected:
  // The names in the folder that start with a dot: temporary files, links
  // included.
  std::vector<std::string> Hidden() const { return Names(dir_.path(), "."); }
  // BASE, NEW and MINE of n prompts per set that differ everywhere: every
  // prompt is a conflict.
  void PutConflicting(size_t n) {
    Put("BASE.DAT", Records(Numbered("base", 2 * n)));
    Put("NEW.DAT", Records(Numbered("new", 2 * n)));
    Put("MINE.DAT", Records(Numbered("mine", 2 * n)));
  }
  // A run of prompts through the shell, its standard output piped to
  // `reader`, which goes away early; prompts' standard error goes to ERR
  // (or into the pipe too, with err_too) and its status to STATUS.
  RunResult Piped(const std::string& args, const std::string& reader, bool err_too = false) {
    std::string run = "{ '" PROMPTS_BIN "' " + args + "; echo $? > STATUS; } " + (err_too ? "2>&1" : "2>ERR") +
                      " | " + reader;
    RunResult r = RunProgram("/bin/sh", {"-c", run}, dir_.path());
    r.status = std::stoi(Get("STATUS"));
    r.err = err_too ? "" : Get("ERR");
    std::remove((dir_ / "STATUS").c_str());
    std::remove((dir_ / "ERR").c_str());
    return r;
  }

  const std::vector<std::string> kMerge = {"merge", "--label", "2", "--conflicts", "C.TXT",
                                           "BASE.DAT", "NEW.DAT", "MINE.DAT"};
};

// A reader that goes away (prompts list | head) ends every command that
// writes to standard output quietly: no message, and the status a
// pipeline saw when the default SIGPIPE ended it, 128 + 13. Each writes
// far more than a pipe holds.
TEST_F(InterruptTest, AReaderThatGoesAwayEndsTheRunQuietly) {
  Put("BIG.DAT", Records(Numbered("prompt", 2 * 20000)));
  Put("WIDE.DAT", Records(Numbered("wide", 2 * 1000, 150)));
  Put("OLD.DAT", Records(Numbered("old", 2 * 4000, 60)));
  Put("NEW.DAT", Records(Numbered("new", 2 * 4000, 60)));
  Put("P.DAT", Records({"a", "", "b", ""}));
  std::string script = Lines({"P.DAT", "v2", "3", "U.LOG", "SOP"});
  for (int i = 0; i < 3000; ++i) script += "0001xyznew text\r\n";  // a warning or two each
  Put("UPG.DAT", script + "EOP\r\n");
  std::string show;
  for (int i = 1; i <= 1000; ++i) show += " " + std::to_string(i);
  struct Case {
    std::string args, err;
  } cases[] = {
      {"list BIG.DAT", ""},
      {"list --json --all BIG.DAT", ""},
      {"show WIDE.DAT" + show, ""},
      {"diff --label 2 --prompt-file P.DAT OLD.DAT NEW.DAT", ""},
      {"merge --label 2 OLD.DAT NEW.DAT OLD.DAT", "prompts: 8000 from the release, 0 kept as customised, 0 conflicts\n"},
      {"check UPG", ""},
      {"check --json UPG", ""},
  };
  for (const Case& c : cases) {
    RunResult r = Piped(c.args, "head -c 1 > /dev/null");
    EXPECT_EQ(r.status, 128 + SIGPIPE) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  EXPECT_EQ(Get("P.DAT"), Records({"a", "", "b", ""}));
  EXPECT_TRUE(Hidden().empty());
}

// prompts merge ... 2>&1 | head -1: the conflict lines meet a pipe that
// nobody reads while the conflicts file is being written. The file is
// written whole all the same (it is what the run makes beside the
// script), the script then meets the closed pipe, and no temporary file
// is left.
TEST_F(InterruptTest, AMergeWhoseReaderGoesAwayLeavesNoTemporaryFile) {
  PutConflicting(20000);
  RunResult clean = Prompts(kMerge);
  ASSERT_EQ(clean.status, 4) << clean.err.substr(0, 200);
  const std::string conflicts = Get("C.TXT");
  Put("C.TXT", "old");
  std::string args;
  for (const std::string& a : kMerge) args += a + " ";
  RunResult r = Piped(args, "head -1 > FIRST", /*err_too=*/true);
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(Get("FIRST"), "prompts: 0 from the release, 0 kept as customised, 40000 conflicts\n");
  EXPECT_TRUE(Hidden().empty()) << Hidden().front();
  EXPECT_TRUE(SameBytes(Get("C.TXT"), conflicts));
}

// A termination signal at exact points of a merge (the fault build sends
// it just before the nth call): up to the rename the conflicts file is
// left as it was, its temporary file goes, and a line says so, also when
// the call that the signal comes in fails with EINTR. Once the file has
// its name, it stays: a signal that breaks off the script's writing says
// the script is incomplete.
TEST_F(InterruptTest, ASignalLeavesTheConflictsFileAsItWas) {
  Put("BASE.DAT", Records({"a", "b", "c", "d"}));
  Put("NEW.DAT", Records({"A", "b", "C", "d"}));
  Put("MINE.DAT", Records({"x", "b", "y", "d"}));
  ASSERT_EQ(Prompts(kMerge).status, 4);
  const std::string conflicts = Get("C.TXT");
  ASSERT_NE(conflicts.find(Lines({"SOP", "0001   x", "0003   y", "EOP"})), std::string::npos) << conflicts;
  const std::string left = "prompts: Interrupted: C.TXT is left as it was\n";
  const std::string cut = "prompts: Interrupted: the script on standard output is incomplete\n";
  struct Case {
    std::string faults;
    int sig;
    std::string err_tail, conflicts;
  } cases[] = {
      // NEW.DAT is read for each set, twice: for the script, then for
      // the conflicts file.
      {"pread:NEW.DAT:3:2:s", SIGINT, left, "old"},
      {"write:C.TXT.*.tmp:1:15:s", SIGTERM, left, "old"},
      {"write:C.TXT.*.tmp:1:1:s;write:C.TXT.*.tmp:1:4", SIGHUP, left, "old"},
      {"sync:C.TXT.*.tmp:1:3:s", SIGQUIT, left, "old"},
      {"sync:C.TXT.*.tmp:1:15:s;sync:C.TXT.*.tmp:1:4", SIGTERM, left, "old"},
      {"write:<stdout>:1:15:s;write:<stdout>:1:4", SIGTERM, cut, conflicts},
  };
  for (const Case& c : cases) {
    Put("C.TXT", "old");
    RunResult r = Prompts(kMerge, c.faults);
    EXPECT_EQ(r.status, 128 + c.sig) << c.faults << "\n" << r.err;
    EXPECT_TRUE(EndsWith(r.err, c.err_tail)) << c.faults;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << c.faults << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.faults;
    EXPECT_EQ(Get("C.TXT"), c.conflicts) << c.faults;
    EXPECT_TRUE(Hidden().empty()) << c.faults << ": " << Hidden().front();
  }
  // A signal just before the rename: the rename goes ahead, and the merge
  // is complete.
  Put("C.TXT", "old");
  RunResult done = Prompts(kMerge, "rename:C.TXT:1:15:s");
  EXPECT_EQ(done.status, 4) << done.err;
  EXPECT_TRUE(EndsWith(done.out, "SOP\r\nEOP\r\n"));
  EXPECT_EQ(Get("C.TXT"), conflicts);
  EXPECT_TRUE(Hidden().empty());
}

// SIGTERM from outside while the merge waits on a full pipe for its
// conflict lines, with the conflicts file half written: the run ends as
// soon as the reader takes the lines already on their way, and the
// earlier conflicts file stays.
TEST_F(InterruptTest, ASignalWhileTheConflictsAreShown) {
  PutConflicting(20000);
  Put("C.TXT", "old");
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  RunOptions options;
  options.err_fd = err[1];
  Child run(PROMPTS_BIN, kMerge, dir_.path(), options);
  close(err[1]);
  ASSERT_TRUE(WaitForBlockedWrite(run.pid(), 2));
  ASSERT_EQ(Hidden().size(), 1u) << "the temporary file is being written";
  run.Signal(SIGTERM);
  std::string shown = Drain(err[0]);
  close(err[0]);
  RunResult r = run.Wait();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(EndsWith(shown, "\nprompts: Interrupted: C.TXT is left as it was\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Get("C.TXT"), "old");
  EXPECT_TRUE(Hidden().empty()) << Hidden().front();
}

// A termination signal ends every command at its next read of a prompt
// file or in the call it breaks off, with the signal's status and, where
// nothing of its own was being written, no message: never a file error
// for an interrupted call.
TEST_F(InterruptTest, ASignalEndsEveryCommand) {
  Put("P.DAT", Records({"a", "", "b", ""}));
  Put("Q.DAT", Records({"a", "x", "", "b", "y", ""}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP", "0003   new", "EOP"}));
  const std::string cut = "prompts: Interrupted: the script on standard output is incomplete\n";
  struct Case {
    std::vector<std::string> args;
    std::string faults;
    int sig;
    std::string err;
  } cases[] = {
      // list reads the file twice: to count, then to list.
      {{"list", "P.DAT"}, "pread:P.DAT:1:15:s", SIGTERM, ""},
      {{"list", "P.DAT"}, "pread:P.DAT:2:2:s;pread:P.DAT:2:4", SIGINT, ""},
      {{"list", "P.DAT"}, "write:<stdout>:1:1:s;write:<stdout>:1:4", SIGHUP, ""},
      {{"show", "P.DAT", "1", "3"}, "pread:P.DAT:1:3:s", SIGQUIT, ""},
      {{"show", "P.DAT", "1", "3"}, "pread:P.DAT:1:15:s;pread:P.DAT:1:4", SIGTERM, ""},
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "P.DAT", "Q.DAT"}, "pread:Q.DAT:1:15:s", SIGTERM, ""},
      {{"diff", "--label", "2", "--prompt-file", "P.DAT", "P.DAT", "Q.DAT"}, "write:<stdout>:1:2:s;write:<stdout>:1:4", SIGINT, cut},
      {{"merge", "--label", "2", "P.DAT", "Q.DAT", "P.DAT"}, "pread:Q.DAT:2:15:s", SIGTERM, ""},
      {{"check", "UPG"}, "pread:P.DAT:1:15:s", SIGTERM, ""},
      {{"check", "--json", "UPG"}, "pread:P.DAT:1:2:s;pread:P.DAT:1:4", SIGINT, ""},
      {{"check", "UPG"}, "write:<stdout>:1:15:s;write:<stdout>:1:4", SIGTERM, ""},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args, c.faults);
    std::string what = c.args[0] + " " + c.faults;
    EXPECT_EQ(r.status, 128 + c.sig) << what << "\n" << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_EQ(Get("P.DAT"), Records({"a", "", "b", ""}));
  EXPECT_FALSE(Has("U.LOG"));
  EXPECT_TRUE(Hidden().empty());
}

// SIGTERM from outside while a check waits on a full pipe for its report,
// which nobody reads: the check ends there, rather than when the reader
// goes on. The upgrade run inside it, which finishes whatever a signal
// comes, has ended by then.
TEST_F(InterruptTest, ACheckWaitingOnItsReaderGivesWayToASignal) {
  Put("P.DAT", Records({"a", "", "b", ""}));
  std::string script = Lines({"P.DAT", "v2", "3", "U.LOG", "SOP"});
  for (int i = 0; i < 3000; ++i) script += "0001xyznew text\r\n";
  Put("UPG.DAT", script + "EOP\r\n");
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  RunOptions options;
  options.out_fd = out[1];
  options.timeout_s = 10;  // then it is killed: 128 + SIGKILL
  Child run(PROMPTS_BIN, {"check", "UPG"}, dir_.path(), options);
  close(out[1]);
  ASSERT_TRUE(WaitForBlockedWrite(run.pid(), 1));
  run.Signal(SIGTERM);
  RunResult r = run.Wait();
  close(out[0]);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get("P.DAT"), Records({"a", "", "b", ""}));
}

}  // namespace
