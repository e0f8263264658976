// What the programs write to a real pseudo-terminal: whatever a prompt
// file, a script, a lock record or a name holds reaches it escaped, under
// a UTF-8 locale and under the C locale, and read back it is what they
// write to a pipe, which stays byte for byte as it always was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/program_fixture.h"
#include "tests/terminal_run.h"

namespace {

class TerminalOutputTest : public ProgramTest {
 protected:
  // The locales to run under: the machine's UTF-8 one, if any, and C.
  static std::vector<std::string> Locales() {
    std::vector<std::string> all;
    if (!Utf8Locale().empty()) all.push_back(Utf8Locale());
    all.push_back("C");
    return all;
  }
  static bool IsUtf8(const std::string& locale) { return locale != "C"; }

  // Runs program on a terminal and through pipes: the same status, a
  // terminal that gets text only, and that text read back is what the
  // pipes got (standard error first: these runs write their lines there
  // before their output, but for the last `err_after` lines of standard
  // error, which come after it).
  TerminalRun BothWays(const std::string& program, const std::vector<std::string>& args, const std::string& locale,
                       RunResult* piped, size_t err_after = 0) {
    TerminalRun t = RunOnTerminal(program, args, dir_.path(), locale);
    *piped = RunProgram(program, args, dir_.path());
    std::string at = program + " " + args[0] + " under " + locale;
    EXPECT_EQ(t.status, piped->status) << at;
    EXPECT_TRUE(SafeForTerminal(t.out, IsUtf8(locale))) << at;
    size_t split = piped->err.size();
    for (size_t k = 0; k < err_after && split > 0; ++k) split = piped->err.rfind('\n', split - 2) + 1;
    std::string both = piped->err.substr(0, split) + piped->out + piped->err.substr(split);
    EXPECT_TRUE(SameBytes(Unescaped(t.out), both)) << at << ": " << Shown(t.out);
    return t;
  }
};

// A live run's lock record names it, and talmere, kelvoran and undo say so
// in their refusals: a record holding a title change and a clear screen
// reaches the terminal escaped, and a pipe as it is.
TEST_F(TerminalOutputTest, ALockRecordReachesNoTerminalRaw) {
  Put("P.DAT", Records({"a", "b"}));
  Put("UPG.DAT", Lines({"P.DAT", "2.0", "2", "U.LOG", "SOP", "0001   x", "EOP"}));
  const std::string who = "talmere 1\x1b]0;title\x07\x1b[2J";
  int holder = HoldLock(who + "\r\n");
  struct Run {
    std::string program;
    std::vector<std::string> args;
  } runs[] = {{TALMERE_BIN, {"UPG"}}, {KELVORAN_BIN, {"P.DAT"}}, {PROMPTS_BIN, {"undo", "P.DAT"}}};
  for (const std::string& locale : Locales()) {
    for (const Run& run : runs) {
      RunResult piped;
      TerminalRun t = BothWays(run.program, run.args, locale, &piped);
      std::string at = run.program + " under " + locale;
      EXPECT_NE(t.out.find("(talmere 1\\x1b]0;title\\x07\\x1b[2J)"), std::string::npos) << at << ": " << Shown(t.out);
      EXPECT_NE((piped.err + piped.out).find("(" + who + ")"), std::string::npos) << at;
      EXPECT_NE(t.status, 0) << at;
    }
  }
  close(holder);
  EXPECT_EQ(Get("P.DAT"), Records({"a", "b"}));
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("P.PR#"));
}

// Undo of a killed run says which run left the lock, as its record names
// it: escaped on a terminal, as it is through a pipe.
TEST_F(TerminalOutputTest, UndoNamesTheRunALockRecords) {
  const std::string who = "talmere 99999\x1b[2J\xc2\x9b" "1;1H";
  for (const std::string& locale : Locales()) {
    std::string outs[2];
    for (bool terminal : {true, false}) {
      Clear();
      Put("P.OLD", Records({"a", "b"}));
      Put("P.DAT", Records({"a"}));
      Put("P.DAT.lock", Lines({who, "P.OLD", dir_ / "U.LOG"}));
      Put("U.LOG", "");
      if (terminal) {
        TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"undo", "P.DAT"}, dir_.path(), locale);
        EXPECT_EQ(t.status, 0) << Shown(t.out);
        EXPECT_TRUE(SafeForTerminal(t.out, IsUtf8(locale))) << locale;
        outs[0] = t.out;
      } else {
        RunResult r = Prompts({"undo", "P.DAT"});
        EXPECT_EQ(r.status, 0) << r.err;
        outs[1] = r.err + r.out;
      }
      EXPECT_EQ(Get("P.DAT"), Records({"a", "b"}));
    }
    std::string escaped = IsUtf8(locale) ? "talmere 99999\\x1b[2J\\xc2\\x9b1;1H" : "talmere 99999\\x1b[2J\xc2\\x9b1;1H";
    EXPECT_NE(outs[0].find(", which " + escaped + " left"), std::string::npos) << Shown(outs[0]);
    EXPECT_NE(outs[1].find(", which " + who + " left"), std::string::npos) << Shown(outs[1]);
    EXPECT_TRUE(SameBytes(Unescaped(outs[0]), outs[1])) << locale;
  }
}

// The script that diff writes to a terminal: its prompt lines are marked
// where they had to be escaped, as list's are; its CR LF line ends pass.
TEST_F(TerminalOutputTest, AScriptOnATerminal) {
  Put("OLD.DAT", Records({"a", "b"}));
  Put("NEW.DAT", Records({"Pay \b\b1234", "C:\\DATA"}));
  const std::vector<std::string> args = {"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"};
  for (const std::string& locale : Locales()) {
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, args, dir_.path(), locale);
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(SafeForTerminal(t.out, IsUtf8(locale)));
    EXPECT_NE(t.out.find("\r\nSOP\r\n?0001   Pay \\x08\\x081234\r\n0002   C:\\DATA\r\nEOP\r\n"), std::string::npos)
        << Shown(t.out);
  }
  RunResult piped = Prompts(args);
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(EndsWith(piped.out, "\r\nSOP\r\n0001   Pay \b\b1234\r\n0002   C:\\DATA\r\nEOP\r\n"));
}

// Listed prompts on a terminal: control bytes, C1 controls (a CSI, an OSC
// with its string terminator), a format control, bytes that are no UTF-8,
// and a backslash before an x are escaped and their lines marked "?"; text
// that needs none, a backslash alone among it, is listed as it is. Under
// the C locale bytes 160 to 255 pass and 128 to 159 do not. Through a pipe
// every line is as it always was.
TEST_F(TerminalOutputTest, ListedPrompts) {
  const std::vector<std::string> texts = {
      "Pay to 1234\b\b\b\b5678",       "caf\xc3\xa9 \xe2\x95\x94",  "csi \xc2\x9b" "2J",
      "osc \xc2\x9d" "52;c;aGk=\xc2\x9c", "rlo \xe2\x80\xaetxt",      "bad \xff\xc3",
      "C:\\DATA\\x41",                   "C:\\DATA",                  "\x1b[2J",
      "a\x7f",
  };
  Put("P.DAT", Records(texts));
  const std::string header = "# P.DAT: 10 records, 5 prompts per set, 10 hold text\n";
  const std::string utf8 =
      header +
      "?0001   Pay to 1234\\x08\\x08\\x08\\x085678\n"
      "0002   caf\xc3\xa9 \xe2\x95\x94\n"
      "?0003   csi \\xc2\\x9b2J\n"
      "?0004   osc \\xc2\\x9d52;c;aGk=\\xc2\\x9c\n"
      "?0005   rlo \\xe2\\x80\\xaetxt\n"
      "?0006   bad \\xff\\xc3\n"
      "?0007   C:\\DATA\\\\x41\n"
      "0008   C:\\DATA\n"
      "0009   ^[[2J\n"
      "?0010   a\\x7f\n";
  const std::string c_locale =
      header +
      "?0001   Pay to 1234\\x08\\x08\\x08\\x085678\n"
      "?0002   caf\xc3\xa9 \xe2\\x95\\x94\n"
      "?0003   csi \xc2\\x9b2J\n"
      "?0004   osc \xc2\\x9d" "52;c;aGk=\xc2\\x9c\n"
      "?0005   rlo \xe2\\x80\xaetxt\n"
      "0006   bad \xff\xc3\n"
      "?0007   C:\\DATA\\\\x41\n"
      "0008   C:\\DATA\n"
      "0009   ^[[2J\n"
      "?0010   a\\x7f\n";
  const std::string piped =
      header +
      "0001   Pay to 1234\b\b\b\b5678\n"
      "0002   caf\xc3\xa9 \xe2\x95\x94\n"
      "0003   csi \xc2\x9b" "2J\n"
      "0004   osc \xc2\x9d" "52;c;aGk=\xc2\x9c\n"
      "0005   rlo \xe2\x80\xaetxt\n"
      "0006   bad \xff\xc3\n"
      "0007   C:\\DATA\\x41\n"
      "0008   C:\\DATA\n"
      "0009   ^[[2J\n"
      "0010   a\x7f\n";
  for (const std::string& locale : Locales()) {
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"list", "P.DAT"}, dir_.path(), locale);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(Shown(t.out), Shown(IsUtf8(locale) ? utf8 : c_locale)) << locale;
  }
  RunResult r = Prompts({"list", "P.DAT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(SameBytes(r.out, piped));
  EXPECT_EQ(r.err, "");
  // JSON is ASCII with escapes of its own: a terminal gets it as a pipe.
  RunResult json = Prompts({"list", "--json", "P.DAT"});
  for (const std::string& locale : Locales()) {
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"list", "--json", "P.DAT"}, dir_.path(), locale);
    EXPECT_TRUE(SameBytes(t.out, json.out)) << locale;
  }
}

// A marked line pasted into a script is refused, so its block is put
// back; a line that is not marked is the prompt line a pipe gets, and
// pasted into a script it gives the prompt its text.
TEST_F(TerminalOutputTest, OnlyUnmarkedLinesAreScriptLines) {
  const std::vector<std::string> texts = {"Pay to 1234\b\b\b\b5678", "C:\\DATA", "caf\xc3\xa9", "\x1b[1mMenu"};
  for (const std::string& locale : Locales()) {
    Clear();
    Put("P.DAT", Records(texts));
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"list", "P.DAT"}, dir_.path(), locale);
    std::vector<std::string> lines = Split(t.out, "\n");
    ASSERT_EQ(lines.size(), 5u) << Shown(t.out);
    ASSERT_EQ(lines[1].substr(0, 1), "?") << locale;
    // The marked line: talmere refuses it and says so on the terminal,
    // where each backslash before an x is doubled; its log gets the line
    // as the script holds it.
    Put("BAD.DAT", Lines({"P.DAT", "2.0", "2", "U.LOG", "SOP", lines[1], "EOP"}));
    TerminalRun bad = RunOnTerminal(TALMERE_BIN, {"BAD"}, dir_.path(), locale);
    EXPECT_EQ(bad.status, 1) << Shown(bad.out);
    EXPECT_NE(bad.out.find("Error Encountered: Error processing line: ?0001   Pay to "
                           "1234\\\\x08\\\\x08\\\\x08\\\\x085678\r\n"),
              std::string::npos)
        << Shown(bad.out);
    EXPECT_TRUE(SafeForTerminal(bad.out, IsUtf8(locale)));
    EXPECT_NE(Get("U.LOG").find("Error Encountered: Error processing line: ?0001   Pay to 1234\\x08\\x08\\x08\\x085678\r\n"),
              std::string::npos)
        << Shown(Get("U.LOG"));
    EXPECT_EQ(Get("P.DAT"), Records(texts));
    // The lines that are not marked, each into a blank prompt of a layout
    // of 4 prompts per set: prompt i of an old set goes to i + 2 of its new
    // set.
    std::vector<std::string> script = {"P.DAT", "2.0", "4", "U.LOG", "SOP"};
    std::vector<size_t> unmarked;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& line = lines[i + 1];
      if (line[0] == '?') continue;
      unmarked.push_back(i);
      script.push_back(PromptLine(static_cast<int>(i / 2 * 4 + i % 2 + 3), "") + line.substr(7));
    }
    script.push_back("EOP");
    ASSERT_FALSE(unmarked.empty());
    Put("GOOD.DAT", Lines(script));
    RunResult good = Talmere({"GOOD"});
    ASSERT_EQ(good.status, 0) << good.out;
    std::vector<std::string> now = PromptTexts(Get("P.DAT"));
    for (size_t i : unmarked) EXPECT_EQ(Shown(now[i / 2 * 4 + i % 2 + 2]), Shown(texts[i])) << locale << " prompt " << i + 1;
  }
}

// Random prompts, whatever they hold: on a terminal text only, each line
// marked exactly where it differs from the pipe's, and read back the
// pipe's line.
TEST_F(TerminalOutputTest, RandomPromptsNeverCommandTheTerminal) {
  std::mt19937 rng(2525);
  const std::vector<std::string> atoms = {"\\",           "x",           "\b",       "\x7f",     "\xc2\x9b",
                                          "\xc2\x9d",     "\xc2\x9c",    "\xc3\xa9", "\xe2\x80\xae", "\xe2\x81\xa6",
                                          "\xed\xa0\x80", "\xe2\x80",    "\xff",     "\x1b[2J",  "A"};
  std::vector<std::string> texts;
  while (texts.size() < 300) {
    std::string t = rng() % 4 == 0 ? AwkwardText(rng, 60, false) : "";
    size_t len = std::uniform_int_distribution<size_t>(0, 30)(rng);
    while (t.size() < len) t += rng() % 3 == 0 ? std::string(1, static_cast<char>(rng() % 256)) : atoms[rng() % atoms.size()];
    texts.push_back(t.substr(0, 160));
  }
  Put("P.DAT", Records(texts));
  RunResult piped = Prompts({"list", "--all", "P.DAT"});
  ASSERT_EQ(piped.status, 0);
  std::vector<std::string> want = Split(piped.out, "\n");
  for (const std::string& locale : Locales()) {
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"list", "--all", "P.DAT"}, dir_.path(), locale);
    ASSERT_EQ(t.status, 0);
    EXPECT_TRUE(SafeForTerminal(t.out, IsUtf8(locale))) << locale;
    std::vector<std::string> got = Split(t.out, "\n");
    ASSERT_EQ(got.size(), want.size()) << locale;
    size_t marked = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      bool mark = !got[i].empty() && got[i][0] == '?';
      std::string line = mark ? got[i].substr(1) : got[i];
      EXPECT_EQ(Shown(Unescaped(line)), Shown(want[i])) << locale << " line " << i;
      // Only prompt lines are marked, and exactly those that changed.
      bool prompt_line = !want[i].empty() && want[i][0] != '#' && want[i][0] != '!';
      EXPECT_EQ(mark, prompt_line && line != want[i]) << locale << " line " << i << ": " << Shown(got[i]);
      marked += mark;
    }
    EXPECT_GT(marked, texts.size() / 2) << locale;
  }
}

// A merge conflict's line on standard error shows the three texts in
// escape notation; on a terminal the bytes that the notation keeps as
// they are come escaped too.
TEST_F(TerminalOutputTest, AConflictLine) {
  Put("BASE.DAT", Records({"a", "b"}));
  Put("NEW.DAT", Records({"new \b\bx \xc2\x9b \xe2\x80\xae", "b2"}));
  Put("MINE.DAT", Records({"mine \x1b]0;t\x07", "b"}));
  for (const std::string& locale : Locales()) {
    RunResult piped;
    // The command that applies the merge comes after the script.
    TerminalRun t =
        BothWays(PROMPTS_BIN, {"merge", "--label", "2", "BASE.DAT", "NEW.DAT", "MINE.DAT"}, locale, &piped, 1);
    EXPECT_EQ(t.status, 4);
    std::string escaped = IsUtf8(locale) ? "new \\x08\\x08x \\xc2\\x9b \\xe2\\x80\\xae"
                                         : "new \\x08\\x08x \xc2\\x9b \xe2\\x80\xae";
    EXPECT_NE(t.out.find("Conflict at prompt 1 (set 1, number 1 in the set): base \"a\", new \"" + escaped +
                         "\", mine \"mine ^[]0;t\\x07\"\n"),
              std::string::npos)
        << locale << ": " << Shown(t.out);
    EXPECT_NE(piped.err.find("Conflict at prompt 1 (set 1, number 1 in the set): base \"a\", new \"new \b\bx "
                             "\xc2\x9b \xe2\x80\xae\", mine \"mine ^[]0;t\x07\"\n"),
              std::string::npos)
        << Shown(piped.err);
  }
}

// Talmere's log on its console (an empty log name) gets the prompt texts
// it logs escaped there, as the console lines do; its status and its files
// are the same as through a pipe.
TEST_F(TerminalOutputTest, TalmereLogsToATerminal) {
  const std::string script = Lines({"P.DAT", "2.0", "2", "", "SOP", "0001   new\x1b]0;t\x07", "EOP"});
  for (const std::string& locale : Locales()) {
    Clear();
    Put("P.DAT", Records({"old", "b"}));
    Put("UPG.DAT", script);
    TerminalRun t = RunOnTerminal(TALMERE_BIN, {"--answer", "n", "UPG"}, dir_.path(), locale);
    std::string after = Get("P.DAT");
    Clear();
    Put("P.DAT", Records({"old", "b"}));
    Put("UPG.DAT", script);
    RunResult piped = Talmere({"--answer", "n", "UPG"});
    EXPECT_EQ(t.status, 0) << Shown(t.out);
    EXPECT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(after, Get("P.DAT"));
    EXPECT_NE(t.out.find("\r\nPrompt 1    - new\\x1b]0;t\\x07\r\n"), std::string::npos) << Shown(t.out);
    EXPECT_NE(piped.out.find("\r\nPrompt 1    - new\x1b]0;t\x07\r\n"), std::string::npos) << Shown(piped.out);
    EXPECT_TRUE(SafeForTerminal(t.out, IsUtf8(locale)));
    EXPECT_TRUE(SameBytes(Unescaped(t.out), piped.out));
  }
}

// A name that a script gives, with an LF in it: on a terminal the LF is
// no line end, in talmere's console and in the check's report of it.
TEST_F(TerminalOutputTest, AnLfInANameEndsNoLine) {
  Put("UPG.DAT", "P\nX.DAT\r\n2.0\r\n6\r\nU.LOG\r\nSOP\r\n0001   x\r\nEOP\r\n");
  for (const std::string& locale : Locales()) {
    RunResult piped;
    TerminalRun t = BothWays(TALMERE_BIN, {"UPG"}, locale, &piped);
    EXPECT_TRUE(EndsWith(t.out, "\r\nCould not find prompt file P\\x0aX.DAT\r\n"));
    EXPECT_TRUE(EndsWith(piped.out, "\r\nCould not find prompt file P\nX.DAT\r\n"));
    TerminalRun check = RunOnTerminal(PROMPTS_BIN, {"check", "UPG"}, dir_.path(), locale);
    EXPECT_EQ(check.status, 3);
    EXPECT_TRUE(SafeForTerminal(check.out, IsUtf8(locale)));
    EXPECT_NE(check.out.find("Block on line 1: P\\x0aX.DAT, 2 x ? -> 2 x 6 prompts, log U.LOG\n"), std::string::npos)
        << Shown(check.out);
    EXPECT_NE(check.out.find("\n  Could not find prompt file P\\x0aX.DAT\n"), std::string::npos) << Shown(check.out);
  }
  // Through a pipe the report is as it always was: the LF ends a line.
  RunResult piped = Prompts({"check", "UPG"});
  EXPECT_EQ(piped.status, 3);
  EXPECT_NE(piped.out.find("\n  Could not find prompt file P\n  X.DAT\n"), std::string::npos) << piped.out;
  // The JSON report is ASCII: a terminal gets it as a pipe does.
  RunResult json = Prompts({"check", "--json", "UPG"});
  for (const std::string& locale : Locales()) {
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"check", "--json", "UPG"}, dir_.path(), locale);
    EXPECT_TRUE(SameBytes(t.out, json.out)) << locale;
  }
}

// A backslash at the end of a name in the check's report is judged by
// what follows it on the line, as the whole line is: before ", " or the
// line end it could start no escape, and a terminal gets it as a pipe does.
TEST_F(TerminalOutputTest, ABackslashEndingANameInTheChecksReportStaysSingle) {
  Put("UPG.DAT", Lines({"P\\", "2.0", "6", "L\\", "SOP", "0001   x", "EOP"}));
  const std::string head = "Block on line 1: P\\, 2 x ? -> 2 x 6 prompts, log L\\\n";
  RunResult piped = Prompts({"check", "UPG"});
  EXPECT_EQ(piped.status, 3);
  EXPECT_EQ(piped.out.substr(0, head.size()), head);
  for (const std::string& locale : Locales()) {
    TerminalRun t = RunOnTerminal(PROMPTS_BIN, {"check", "UPG"}, dir_.path(), locale);
    EXPECT_EQ(t.status, 3);
    EXPECT_EQ(t.out.substr(0, head.size()), head) << Shown(t.out);
  }
}

}  // namespace
