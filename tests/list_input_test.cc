// prompts list's inputs and command line, run as built: files that are no
// prompt file, names taken whole, pipes and devices, length bytes above
// 160 as every tool reads them, the command line, and failed reads and
// writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/json.h"
#include "tests/program_fixture.h"

namespace {

class ListTest : public ProgramTest {};

TEST_F(ListTest, InputsThatCannotBeListed) {
  ASSERT_EQ(mkdir((dir_ / "D").c_str(), 0755), 0);
  Put("BIG.DAT", "");
  ASSERT_EQ(truncate((dir_ / "BIG.DAT").c_str(), 161 * 131072), 0);
  Put("MAX.DAT", "");
  ASSERT_EQ(truncate((dir_ / "MAX.DAT").c_str(), 161 * 131071), 0);
  struct Case {
    std::string file;
    int status;
    std::string err;
  } cases[] = {
      {"NOPE.DAT", 2, "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {"D", 2, "prompts: Error opening D, Error: 21 (Is a directory)\n"},
      {"BIG.DAT", 1, "prompts: BIG.DAT is no prompt file: 131072 records, more than two sets of 65535 prompts\n"},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      RunResult r = Prompts(json ? std::vector<std::string>{"list", "--json", c.file}
                                 : std::vector<std::string>{"list", c.file});
      EXPECT_EQ(r.status, c.status) << c.file;
      EXPECT_EQ(r.err, c.err) << c.file;
      EXPECT_EQ(r.out, "") << c.file;
    }
  }
  RunResult r = Prompts({"list", "MAX.DAT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "# MAX.DAT: 131071 records, 65535 prompts per set, 0 hold text; record 131071 lies in neither set\n");
}

// Counts are never shown negative, however large a (sparse) file is.
TEST_F(ListTest, AHugeFileIsRefusedWithItsRecordsCounted) {
  Put("HUGE.DAT", "");
  if (truncate((dir_ / "HUGE.DAT").c_str(), 161LL * 3000000000LL) != 0) GTEST_SKIP() << "no sparse file that large here";
  RunResult r = Prompts({"list", "HUGE.DAT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "prompts: HUGE.DAT is no prompt file: 3000000000 records, more than two sets of 65535 prompts\n");
}

// A name is never cut: prompts takes names of any length the system does,
// and a name longer than that is refused, never cut to one that fits.
TEST_F(ListTest, NamesAreTakenWhole) {
  std::string name(82, 'n');
  Put(name.substr(0, 79), Records({"the cut name's", ""}));
  Put(name, Records({"the whole name's", ""}));
  RunResult r = Prompts({"list", name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0001   the whole name's\n"), std::string::npos) << r.out;
  std::string too_long = std::string(300, 'n');
  r = Prompts({"list", too_long});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("prompts: Error opening " + too_long.substr(0, 100), 0), 0u);
  EXPECT_NE(r.err.find(", Error: 36"), std::string::npos) << r.err;
}

// A pipe or a device is no prompt file, and reading one could wait for
// ever: list and diff refuse it at once.
TEST_F(ListTest, APipeOrADeviceIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ / "ZERO").c_str()), 0);
  Put("P.DAT", Records({"a", "b"}));
  for (std::string input : {"PIPE", "ZERO"}) {
    std::string why = "prompts: " + input + " is not a regular file (a pipe or a device): prompts reads a prompt file more than once\n";
    RunResult list = Prompts({"list", input});
    EXPECT_EQ(list.status, 2) << input;
    EXPECT_EQ(list.err, why);
    RunResult diff = Prompts({"diff", "--label", "2", "--prompt-file", "P.DAT", "P.DAT", input});
    EXPECT_EQ(diff.status, 2) << input;
    EXPECT_EQ(diff.err, why);
    EXPECT_EQ(diff.out, "");
  }
}

// A length byte above 160, which no tool writes, means the record's first
// 160 bytes to every tool: list notes it and lists those bytes, diff
// compares them, talmere keeps them, kelvoran numbers them.
TEST_F(ListTest, ALengthByteAbove160MeansTheFirst160Bytes) {
  std::string a = "A" + std::string(158, 'x') + "Z", q(160, 'q'), j(160, 'j');
  std::string file = WithLength(a, 200) + Record("b") + WithLength(q, 255) + WithLength(j, 161);
  Put("P.DAT", file + WithLength("odd", 170));
  RunResult r = Prompts({"list", "P.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "# P.DAT: 5 records, 2 prompts per set, 4 hold text; record 5 lies in neither set and holds text; "
            "4 records with a length byte above 160, read as their first 160 bytes\n"
            "# prompt 1's length byte says 200, more than 160: its text is its first 160 bytes\n"
            "0001   " + a + "\n"
            "0002   b\n"
            "# prompt 3's length byte says 255, more than 160: its text is its first 160 bytes\n"
            "0003   " + q + "\n"
            "# prompt 4's length byte says 161, more than 160: its text is its first 160 bytes\n"
            "0004   " + j + "\n");
  EXPECT_EQ(r.err, "");

  r = Prompts({"list", "--json", "P.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json json;
  std::string error;
  ASSERT_TRUE(ParseJson(r.out, &json, &error)) << error << "\n" << r.out;
  EXPECT_EQ(json["length_above_160"].number, 4);
  EXPECT_EQ(json["odd_record"]["length_byte"].number, 170);
  EXPECT_EQ(json["odd_record"]["hex"].string.size(), 320u);
  ASSERT_EQ(json["prompts"].array.size(), 4u);
  const int lengths[] = {200, 1, 255, 161};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(json["prompts"][i]["length_byte"].number, lengths[i]) << i;
    EXPECT_TRUE(json["prompts"][i]["unscriptable"].IsNull()) << i;
  }
  EXPECT_EQ(json["prompts"][0]["text"].string, a);
  std::string q_hex;
  for (int i = 0; i < 160; ++i) q_hex += "71";
  EXPECT_EQ(json["prompts"][2]["hex"].string, q_hex);

  // diff: the same 160 bytes under a length byte of 160 are no difference;
  // other bytes are, and the script writes 160 of them.
  Put("OLD.DAT", file);
  Put("SAME.DAT", Records({a, "b", q, j}));
  r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "SAME.DAT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SOP\r\nEOP\r\n"), std::string::npos) << r.out;
  std::string r160(160, 'r');
  Put("NEW.DAT", Records({a, "b"}) + WithLength(r160, 230) + Record(j));
  r = Prompts({"diff", "--prompt-file", "P.DAT", "--label", "2", "OLD.DAT", "NEW.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SOP\r\n0003   " + r160 + "\r\nEOP\r\n"), std::string::npos) << r.out;

  // talmere, from that script: the kept records stay as they were, the
  // new text is the same 160 bytes; kelvoran numbers the first 160.
  Put("P.DAT", file);
  Put("U.DAT", r.out);
  RunResult t = Talmere({"U"}, "Y\n");
  EXPECT_EQ(t.status, 0) << t.out;
  std::string upgraded = Get("P.DAT");
  EXPECT_EQ(PromptTexts(upgraded), (std::vector<std::string>{a, "b", r160, j}));
  EXPECT_EQ(upgraded.substr(0, 161), file.substr(0, 161));
  RunResult k = Kelvoran({"P.DAT"});
  EXPECT_EQ(k.status, 0) << k.err;
  std::vector<std::string> numbered = PromptTexts(Get("P.PR#"));
  ASSERT_EQ(numbered.size(), 4u);
  EXPECT_EQ(numbered[0], ("#1 " + a).substr(0, 160));
  EXPECT_EQ(numbered[3], ("#2 " + j).substr(0, 160));
}

TEST_F(ListTest, CommandLine) {
  Put("P.DAT", Records({"a", "b"}));
  Put("-x", Records({"c", "d"}));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line; the command's usage follows
  } cases[] = {
      {{}, "prompts: no command given"},
      {{"lst", "P.DAT"}, "prompts: unknown command \"lst\""},
      {{"list"}, "prompts: list takes one prompt file"},
      {{"list", "P.DAT", "P.DAT"}, "prompts: list takes one prompt file"},
      {{"list", "--set", "3", "P.DAT"}, "prompts: --set takes 1 or 2, not \"3\""},
      {{"list", "--set=", "P.DAT"}, "prompts: --set takes 1 or 2, not \"\""},
      {{"list", "P.DAT", "--set"}, "prompts: the option --set needs a value"},
      {{"list", "--all=1", "P.DAT"}, "prompts: the option --all takes no value"},
      {{"list", "--bogus", "P.DAT"}, "prompts: unknown option \"--bogus\" for list"},
      {{"list", "-a", "P.DAT"}, "prompts: list takes one prompt file"},  // -a is a name
      {{"list", "--label", "x", "P.DAT"}, "prompts: unknown option \"--label\" for list"},
      {{"diff", "P.DAT"}, "prompts: diff takes two prompt files, OLD and NEW"},
      {{"diff", "--all", "P.DAT", "P.DAT"}, "prompts: unknown option \"--all\" for diff"},
      {{"list", "--help=1", "P.DAT"}, "prompts: the option --help takes no value"},
      {{"list", "--", "P.DAT", "--set", "2"}, "prompts: list takes one prompt file"},  // no options after --
      // An option once, whatever the command.
      {{"list", "--all", "P.DAT", "--all"}, "prompts: the option --all is given twice"},
      {{"list", "--set", "1", "--set=2", "P.DAT"}, "prompts: the option --set is given twice"},
      {{"show", "--notation", "P.DAT", "1", "--notation"}, "prompts: the option --notation is given twice"},
      {{"check", "--answer", "y", "UPG", "--answer", "n"}, "prompts: the option --answer is given twice"},
      {{"check", "--answer", "maybe", "UPG"}, "prompts: --answer takes y, yes, n or no, not \"maybe\""},
      {{"check", "--answer=yess", "UPG"}, "prompts: --answer takes y, yes, n or no, not \"yess\""},
      {{"check", "--answer=", "UPG"}, "prompts: --answer takes y, yes, n or no, not \"\""},
      {{"diff", "--label", "1", "--label", "2", "P.DAT", "P.DAT"}, "prompts: the option --label is given twice"},
      {{"merge", "--label", "2", "--prefer", "mine", "--prefer", "new", "P.DAT", "P.DAT", "P.DAT"},
       "prompts: the option --prefer is given twice"},
      {{"undo", "--log", "L", "--log=L", "P.DAT"}, "prompts: the option --log is given twice"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.status, 2) << shown;
    // The usage of the command the error is about; the whole usage where
    // the line names none.
    std::string usage = c.args.empty() ? kPromptsUsage : PromptsUsageOf(c.args[0]);
    EXPECT_EQ(r.err, c.err + "\n" + usage) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
  // --help and --version wherever they stand, whatever else the line holds:
  // the first of them does its job.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"list", "--help"}, {"diff", "A", "-h"},
        {"list", "--bogus", "--help"}, {"list", "P.DAT", "P.DAT", "-h"}, {"lst", "--help"},
        {"show", "P.DAT", "x", "--help"}, {"check", "--answer", "maybe", "UPG", "-h"},
        {"diff", "--label", "1", "--label", "2", "-h"}, {"list", "-h", "--version"}}) {
    std::string what = ::testing::PrintToString(args);
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out.substr(0, kPromptsUsage.size()), kPromptsUsage) << what;
    EXPECT_TRUE(EndsWith(r.out, "See man prompts.\n")) << what;
    EXPECT_EQ(r.err, "") << what;
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"list", "--version"}, {"list", "--set", "3", "--version"},
        {"nosuch", "--version"}, {"merge", "--json", "--version", "--help"}}) {
    std::string what = ::testing::PrintToString(args);
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out, "prompts " PROMPT_TOOLS_VERSION "\n") << what;
    EXPECT_EQ(r.err, "") << what;
  }
  // Options begin with "--" (and -h), and "--" ends them: a file may be
  // named like one.
  Put("--help", Records({"e", "f"}));
  struct Listed {
    std::vector<std::string> args;
    std::string out;
  } listed[] = {
      {{"list", "--", "-x"}, "# -x: 2 records, 1 prompt per set, 2 hold text\n0001   c\n0002   d\n"},
      {{"list", "-x"}, "# -x: 2 records, 1 prompt per set, 2 hold text\n0001   c\n0002   d\n"},
      {{"list", "--", "--help"}, "# --help: 2 records, 1 prompt per set, 2 hold text\n0001   e\n0002   f\n"},
  };
  for (const Listed& l : listed) {
    std::string what = ::testing::PrintToString(l.args);
    RunResult r = Prompts(l.args);
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.out, l.out) << what;
  }
}

TEST_F(ListTest, FailedReadsAndWrites) {
  Put("P.DAT", Records({"a", "b"}));
  struct Case {
    std::string faults, err;
  } cases[] = {
      {"open:P.DAT:1:13", "prompts: Error opening P.DAT, Error: 13 (Permission denied)\n"},
      {"fstat:P.DAT:2:5", "prompts: Error reading P.DAT, Error: 5 (Input/output error)\n"},
      {"fstat:P.DAT:1:5", "prompts: Error opening P.DAT, Error: 5 (Input/output error)\n"},  // what it is
      {"pread:P.DAT:1:5", "prompts: Error reading P.DAT, Error: 5 (Input/output error)\n"},  // the first pass
      {"pread:P.DAT:2:5", "prompts: Error reading P.DAT, Error: 5 (Input/output error)\n"},  // the listing
      {"pread:P.DAT:1:5:p", "prompts: Error reading P.DAT, Error: 5 (Input/output error)\n"},
      {"write:<stdout>:1:28", "prompts: Error writing standard output, Error: 101 (the medium is full)\n"},  // a full medium
      {"write:<stdout>:1:5:p", "prompts: Error writing standard output, Error: 5 (Input/output error)\n"},
      // The file layer's own codes have words of their own, not the
      // network errors of the same numbers; a number with no description
      // still gets words.
      {"pread:P.DAT:1:100", "prompts: Error reading P.DAT, Error: 100 (short read: less than a whole record)\n"},
      {"open:P.DAT:1:103", "prompts: Error opening P.DAT, Error: 103 (the file is not open)\n"},
      {"open:P.DAT:1:200", "prompts: Error opening P.DAT, Error: 200 (unknown error)\n"},
      {"open:P.DAT:1:24", "prompts: Error opening P.DAT, Error: 24 (Too many open files)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Prompts({"list", "P.DAT"}, c.faults);
    EXPECT_EQ(r.status, 2) << c.faults;
    EXPECT_EQ(r.err, c.err) << c.faults;
  }
  // Without a fault the same build lists the file.
  RunResult r = Prompts({"list", "P.DAT"}, "open:NONE:1:5");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "# P.DAT: 2 records, 1 prompt per set, 2 hold text\n0001   a\n0002   b\n");
}

// Every line prompts writes to standard error names the program first,
// whatever the command and whatever it says: a refusal, a failed file, a
// layout that does not fit, a summary, a conflict. Only a usage (its
// "Usage: prompts" line and the lines that continue it) and the indented
// rows of a list a message introduces go without.
TEST_F(ListTest, EveryMessageNamesTheProgram) {
  Put("P.DAT", TwoSets({"a", "b"}, {"c", "d"}));
  Put("ODD.DAT", Records({"a", "b", "c"}));
  Put("BASE.DAT", TwoSets({"a"}, {"b"}));
  Put("NEW.DAT", TwoSets({"A", "x"}, {"B", "y"}));
  Put("MINE.DAT", TwoSets({"m"}, {"b"}));
  Put("BAD.DAT", TwoSets({"a"}, {"b\x1a"}));
  Put("UPG.DAT", Lines({"P.DAT", "2", "2", "U.LOG", "SOP", "0001   z", "EOP"}));
  Put("Q.DAT", TwoSets({"a"}, {"b"}));
  Put("Q.OLD", TwoSets({"a"}, {"b"}));
  Put("Q.OLE", TwoSets({"a"}, {"b"}));
  ASSERT_EQ(mkfifo((dir_ / "PIPE.DAT").c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> runs = {
      {"list", "NOPE.DAT"},
      {"list", "."},
      {"list", "--set", "3", "P.DAT"},
      {"show", "P.DAT", "9"},
      {"show", "--codepage", "NOSUCH", "P.DAT", "1"},
      {"diff", "--label", "2", "--prompt-file", "P.DAT", "P.DAT", "NEW.DAT"},
      {"diff", "--label", "2", "--prompt-file", "P.DAT", "NEW.DAT", "BASE.DAT"},
      {"diff", "--label", "2", "--prompt-file", "P.DAT", "BASE.DAT", "BAD.DAT"},
      {"diff", "--label", "2", "--prompt-file", "P.DAT", "ODD.DAT", "P.DAT"},
      {"merge", "--label", "2", "--conflicts", "C.TXT", "BASE.DAT", "NEW.DAT", "MINE.DAT"},
      {"merge", "--label", "2", "BASE.DAT", "NEW.DAT", "P.DAT"},
      {"merge", "--label", "2", "BASE.DAT", "P.DAT"},
      {"compare", "NOPE.DAT", "P.DAT"},
      {"compare", "PIPE.DAT", "P.DAT"},
      {"compare", "NEW.DAT"},
      {"list", "-o", "P.DAT", "P.DAT"},
      {"diff", "--label", "2", "--prompt-file", "P.DAT", "-o", "OUT.DAT", "BASE.DAT", "BAD.DAT"},
      {"check", "PIPE.DAT"},
      {"check", "--plan", "--answer", "maybe", "UPG.DAT"},
      {"undo", "NOPE.DAT"},
      {"undo", "Q.DAT"},
      {"undo", "P.DAT"},
      {"backups", "NOPE.DAT"},
      {"backups", "--keep", "0", "P.DAT"},
      {"nosuch"},
  };
  for (const std::vector<std::string>& args : runs) {
    std::string what = ::testing::PrintToString(args);
    RunResult r = Prompts(args);
    ASSERT_FALSE(r.err.empty()) << what;
    bool usage = false;
    for (const std::string& line : Split(r.err, "\n")) {
      usage = usage || line.rfind("Usage: prompts ", 0) == 0;
      if (usage || line.rfind("prompts: ", 0) == 0) continue;
      EXPECT_EQ(line.rfind("  ", 0), 0u) << what << ": " << line;
    }
  }
}

}  // namespace
