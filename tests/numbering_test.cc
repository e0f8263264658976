// kelvoran: the prompt numbers within each set, and the numbered copy
// through runs of the built program.
#include "numbering/numbering.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/program_fixture.h"

namespace {

// Checks the numbering rule twice: directly through PromptNumber, and end to end by running the
// built program and reading back the .PR# copy. A file holds two sets, one behind the other: the
// first takes half of the records, rounded down, the second takes the rest and starts again at 1.
// The program tests put an input into the fixture's folder, run Kelvoran on it and compare the
// exit status, the messages and the files left behind. Status 1 stands for wrong usage, 2 for a
// file that is refused or fails.
TEST(PromptNumberTest, NumbersWithinEachSet) {
  struct Case {
    uint32_t records;
    std::vector<uint32_t> numbers;
  } cases[] = {
      {0, {}}, {1, {1}}, {2, {1, 1}}, {6, {1, 2, 3, 1, 2, 3}}, {7, {1, 2, 3, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // The count at which the second set begins. For 7 records it is 7 / 2 + 1 = 4, so record 4
    // gets number 1 and record 7 gets 7 - 4 + 1 = 4.
    uint32_t num_recs = c.records / 2 + 1;
    std::vector<uint32_t> got;
    for (uint32_t count = 1; count <= c.records; ++count) got.push_back(PromptNumber(count, num_recs));
    EXPECT_EQ(got, c.numbers) << c.records << " records";
  }
}

TEST(PromptNumberTest, LargeFilesKeepTheRule) {
  // 2 x 65535 records, which the upgrader can make.
  uint32_t num_recs = 131070 / 2 + 1;
  // Here num_recs is 65536, one more than 16 bits hold, and the calls probe both sides of that
  // boundary.
  EXPECT_EQ(PromptNumber(1, num_recs), 1u);
  EXPECT_EQ(PromptNumber(65535, num_recs), 65535u);
  EXPECT_EQ(PromptNumber(65536, num_recs), 1u);
  EXPECT_EQ(PromptNumber(131070, num_recs), 65535u);
}

class KelvoranTest : public ProgramTest {};

TEST_F(KelvoranTest, Usage) {
  Put("P.DAT", Records({"a", "b"}));
  // No argument, and one too many. P.DAT exists, so a missing copy shows that the arguments were
  // refused, not that there was nothing to number.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"P.DAT", "P.DAT"}}) {
    RunResult r = Kelvoran(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kKelvoranUsage);
    EXPECT_FALSE(Has("P.PR#"));
  }
}

TEST_F(KelvoranTest, NumberingTable) {
  struct Case {
    int records;
    std::vector<std::string> texts;
  } cases[] = {
      {0, {}},
      {1, {"#1 t1"}},
      {2, {"#1 t1", "#1 t2"}},
      {6, {"#1 t1", "#2 t2", "#3 t3", "#1 t4", "#2 t5", "#3 t6"}},
      {7, {"#1 t1", "#2 t2", "#3 t3", "#1 t4", "#2 t5", "#3 t6", "#4 t7"}},
  };
  for (const Case& c : cases) {
    // Without this, the copy left by the previous case could pass for the output of this one.
    Clear();
    std::vector<std::string> in;
    for (int i = 1; i <= c.records; ++i) in.push_back("t" + std::to_string(i));
    Put("P.DAT", Records(in));
    RunResult r = Kelvoran({"P.DAT"});
    EXPECT_EQ(r.status, 0) << c.records;
    EXPECT_EQ(r.out, "") << c.records;
    EXPECT_EQ(r.err, "") << c.records;
    EXPECT_EQ(PromptTexts(Get("P.PR#")), c.texts) << c.records;
    // A record is a length byte and 160 bytes of text, so 7 records make 1127 bytes.
    EXPECT_EQ(Get("P.PR#").size(), 161u * c.records) << c.records;
    EXPECT_EQ(Get("P.DAT"), Records(in)) << c.records;
  }
}

TEST_F(KelvoranTest, OutputNames) {
  // The dot in the folder's name must not be taken for the start of an extension: d.v2/PROMPTS has
  // none, and its copy is not d.PR#.
  ASSERT_EQ(mkdir((dir_ / "d.v2").c_str(), 0755), 0);
  struct Case {
    std::string input, output;
  } cases[] = {
      {"PROMPTS", "PROMPTS.PR#"},
      {"PROMPTS.DAT", "PROMPTS.PR#"},
      {"PROMPTS.", "PROMPTS.PR#"},
      {"d.v2/PROMPTS", "d.v2/PROMPTS.PR#"},
      {"d.v2\\PROMPTS", "d.v2\\PROMPTS.PR#"},
  };
  for (const Case& c : cases) {
    Put(c.input, Records({"x", "y"}));
    RunResult r = Kelvoran({c.input});
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(PromptTexts(Get(c.output)), (std::vector<std::string>{"#1 x", "#1 y"})) << c.input;
    // The first three inputs share one output name, so a stale copy would hide a run that wrote
    // none.
    unlink((dir_ / c.output).c_str());
  }
}

TEST_F(KelvoranTest, RecordContents) {
  std::string full(160, 'F');
  std::string behind = Record("ab", 'z');  // bytes behind the text are 'z'
  std::string damaged = Record(std::string(160, 'D'));
  damaged[0] = static_cast<char>(200);  // a length byte above 160
  // 24 records in all, 12 to a set: the three special ones and nine blank ones fill the first set,
  // the "s2" records the second.
  std::string in = Record(full) + behind + damaged + Records(std::vector<std::string>(9, "")) +
                   Records(std::vector<std::string>(12, "s2"));
  Put("P.DAT", in);
  RunResult r = Kelvoran({"P.DAT"});
  ASSERT_EQ(r.status, 0);
  std::string out = Get("P.PR#");
  ASSERT_EQ(out.size(), in.size());
  // The prefix "#1 " takes three of the 160 bytes, so the last three of a full text are cut off.
  EXPECT_EQ(out.substr(0, 161), Record("#1 " + full.substr(0, 157)));
  std::string numbered_behind = behind;
  // The new length 5 and the text "#2 ab" cover the first six bytes; from the seventh on, the
  // record must still hold its 'z' bytes.
  numbered_behind.replace(0, 6, std::string("\x05#2 ab", 6));
  EXPECT_EQ(out.substr(161, 161), numbered_behind) << "bytes behind the new text are kept";
  // A length of 200 is treated as 160, so this text is cut like the full one.
  EXPECT_EQ(out.substr(322, 161), Record("#3 " + std::string(157, 'D')));
  EXPECT_EQ(PromptTexts(out)[10], "#11 ") << "a blank prompt gets only its prefix";
  EXPECT_EQ(PromptTexts(out)[23], "#12 s2");
}

TEST_F(KelvoranTest, IncompleteTailIsLeftOut) {
  // The four stray bytes do not count as a record: the sets are split from 3, giving one prompt
  // and then two.
  std::string in = Records({"a", "b", "c"}) + "tail";
  Put("P.DAT", in);
  RunResult r = Kelvoran({"P.DAT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "The end of P.DAT is not a whole record and was left out of P.PR#\r\n");
  EXPECT_EQ(PromptTexts(Get("P.PR#")), (std::vector<std::string>{"#1 a", "#1 b", "#2 c"}));
  EXPECT_EQ(Get("P.PR#").size(), 3u * 161);
  EXPECT_EQ(Get("P.DAT"), in);
}

TEST_F(KelvoranTest, OwnNumberedCopyIsRefused) {
  std::string in = Records({"a", "b"});
  Put("P.PR#", in);
  RunResult r = Kelvoran({"P.PR#"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot number P.PR#: it would be its own numbered copy\r\n");
  EXPECT_EQ(Get("P.PR#"), in);
  // The copy's name is another name of the input.
  for (bool hard : {false, true}) {
    Clear();
    Put("P.DAT", in);
    // The link target is relative to the folder that holds the link, so plain "P.DAT" is enough
    // for symlink, while link needs both full paths.
    ASSERT_EQ(hard ? link((dir_ / "P.DAT").c_str(), (dir_ / "P.PR#").c_str()) == 0
                   : symlink("P.DAT", (dir_ / "P.PR#").c_str()) == 0,
              true);
    r = Kelvoran({"P.DAT"});
    EXPECT_EQ(r.status, 2) << (hard ? "hard link" : "symbolic link");
    EXPECT_EQ(r.err, "Cannot number P.DAT: it would be its own numbered copy\r\n");
    EXPECT_EQ(Get("P.DAT"), in);
  }
}

TEST_F(KelvoranTest, FileErrors) {
  struct Case {
    const char* what;
    // The fault injected into the run; empty means none, and makes the run name a missing input
    // instead. Except in the "full" rule, the last number is the error code that the message must
    // show.
    std::string faults;
    std::string err;
  } cases[] = {
      {"input missing", "", "Error opening MISSING.DAT, Error: 2\r\n"},
      {"input cannot be opened", "open:P.DAT:1:13", "Error opening P.DAT, Error: 13\r\n"},
      {"output cannot be created", "open:P.PR#.*.tmp:1:13", "Error creating .P.PR#.PID.tmp, Error: 13\r\n"},
      {"a record cannot be read", "pread:P.DAT:1:5", "Error reading P.DAT, Error: 5\r\n"},
      {"the medium is full", "full:P.PR#.*.tmp:200", "Error writing P.PR#, Error: 101\r\n"},
      {"a write fails", "pwrite:P.PR#.*.tmp:1:5", "Error writing P.PR#, Error: 5\r\n"},
      {"the copy cannot be made durable", "sync:P.PR#.*.tmp:1:5", "Error writing P.PR#, Error: 5\r\n"},
      {"the copy cannot take its name", "rename:P.PR#:1:13", "Error writing P.PR#, Error: 13\r\n"},
  };
  std::string in = Records({"a", "b", "c", "d"});
  for (bool earlier : {false, true}) {
    for (const Case& c : cases) {
      Clear();
      Put("P.DAT", in);
      if (earlier) Put("P.PR#", "an earlier copy");
      RunResult r = Kelvoran({c.faults.empty() ? "MISSING.DAT" : "P.DAT"}, c.faults);
      EXPECT_EQ(r.status, 2) << c.what;
      // The temporary name contains a number that differs from run to run, so it is replaced by a
      // fixed word before comparing.
      EXPECT_EQ(std::regex_replace(r.err, std::regex("\\.[0-9]+\\.tmp"), ".PID.tmp"), c.err) << c.what;
      EXPECT_EQ(Get("P.DAT"), in) << c.what;
      // The copy appears whole or not at all: an earlier copy stays as it
      // was, and no temporary file is left.
      if (earlier) {
        EXPECT_EQ(Get("P.PR#"), "an earlier copy") << c.what;
      } else {
        EXPECT_FALSE(Has("P.PR#")) << c.what;
      }
      // Just P.DAT, plus the earlier copy if there was one; a leftover temporary file would raise
      // the count.
      EXPECT_EQ(ReadFolder(dir_.path()).files.size(), earlier ? 2u : 1u) << c.what;
    }
  }
}

TEST_F(KelvoranTest, LargestUpgradedFileIsNumberedByTheSameRule) {
  // 2 x 65535 records and one more: counters wider than 16 bits.
  Put("P.DAT", "");
  // Growing the empty file fills it with zero bytes, so each record has length 0 and its copy
  // holds only the prefix.
  ASSERT_EQ(truncate((dir_ / "P.DAT").c_str(), 131071L * 161), 0);
  RunResult r = Kelvoran({"P.DAT"});
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> texts = PromptTexts(Get("P.PR#"));
  ASSERT_EQ(texts.size(), 131071u);
  EXPECT_EQ(texts[0], "#1 ");
  EXPECT_EQ(texts[65534], "#65535 ");
  EXPECT_EQ(texts[65535], "#1 ");
  EXPECT_EQ(texts[131069], "#65535 ");
  // The odd record goes to the second set: 131071 - 65536 + 1 = 65536, which a 16-bit counter
  // would wrap to 0.
  EXPECT_EQ(texts[131070], "#65536 ");
}

}  // namespace
