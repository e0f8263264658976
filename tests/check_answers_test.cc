// prompts check of a block that would change nothing, and of a run whose
// result the answer to the overwrite question decides: what each answer
// does, predicted as talmere then does it.
#include "prompts/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/json.h"
#include "tests/prediction.h"
#include "tests/program_fixture.h"

namespace {

class CheckAnswersTest : public ProgramTest {
 protected:
  Json CheckJson(const std::vector<std::string>& args, int* status) {
    RunResult r = Prompts(args);
    *status = r.status;
    Json json;
    std::string error;
    EXPECT_TRUE(ParseJson(r.out, &json, &error)) << error << r.out << r.err;
    return json;
  }
};

// Each script is checked and run for real with each input in the same
// folder: the check must say exactly what each run then does, the N typed
// at the question too.
TEST_F(CheckAnswersTest, PredictsTheLeftBlockAndEachAnswer) {
  std::vector<std::string> taken;
  for (char c = 'D'; c <= 'W'; ++c) taken.push_back(std::string("P.OL") + c);
  struct Case {
    const char* what;
    std::string old;
    std::vector<std::string> script;
    std::vector<std::string> extra_files = {};
  } cases[] = {
      {"every line holds its text", Records({"a1", "b1"}),
       {"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   a1", "0002   b1", "EOP"}},
      {"only a replacement would change it", Records({"a1", "b1"}),
       {"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new a1", "0002   b1", "EOP"}},
      {"a fill and a replacement", Records({"a1", "", "b1", ""}),
       {"P.DAT", "v2", "2", "U.LOG", "SOP", "0002   a2", "0001   new a1", "EOP"}},
      {"a left block, then one that runs, then one the answer N leaves", Records({"a1", "b1"}),
       {"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   a1", "EOP", "Q.DAT", "v2", "2", "Q.LOG", "SOP", "0001   new q1",
        "0002   q2", "EOP", "R.DAT", "v2", "1", "R.LOG", "SOP", "0001   new r1", "EOP"}},
      {"only a replacement, and no backup name free", Records({"a1", "b1"}),
       {"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new a1", "EOP"}, taken},
  };
  struct Run {
    std::vector<std::string> args;
    std::string input;
  } runs[] = {
      {{"UPG"}, ""},     {{"UPG"}, "y\n"}, {{"UPG"}, "n\n"}, {{"UPG"}, "No\r\n"}, {{"UPG"}, "\r\n"},
      {{"--answer", "n", "UPG"}, ""},       {{"--answer", "y", "UPG"}, ""},
  };
  for (const Case& c : cases) {
    for (const Run& run : runs) {
      std::string what = std::string(c.what) + ", " + ::testing::PrintToString(run.args) + " " +
                         ::testing::PrintToString(run.input);
      Clear();
      Put("P.DAT", c.old);
      Put("Q.DAT", Records({"q1", "", "", ""}));
      Put("R.DAT", Records({"r1", "r2"}));
      for (const std::string& f : c.extra_files) Put(f, "taken");
      std::string script;
      for (const std::string& l : c.script) script += l + "\r\n";
      Put("UPG.DAT", script);
      Prediction p = Predict(PROMPTS_BIN, dir_.path(), run.args, run.input);
      ASSERT_TRUE(p.made) << what;
      RunResult real = RunProgram(TALMERE_BIN, run.args, dir_.path(), run.input);
      EXPECT_TRUE(Predicted(p, dir_.path(), real)) << what;
    }
  }
}

// The report of a block that would change nothing, for people and as JSON.
TEST_F(CheckAnswersTest, ReportsABlockThatWouldChangeNothing) {
  Put("P.DAT", Records({"a1", "b1"}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   a1", "0002   new b1", "EOP"}));
  RunResult r = Prompts({"check", "--answer", "n", "UPG"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Block on line 1: P.DAT, 2 x 1 -> 2 x 1 prompts, no backup, log U.LOG\n"
            "  2 prompt lines: 0 fill blank prompts, 0 replace text, 1 keeps the text it meets, 1 already holds its "
            "text, 0 skipped\n"
            "  the block would change nothing: P.DAT is left as it is (no lock left, no backup, no rebuild)\n"
            "  with the answer y, prompt 2 would be overwritten\n"
            "The run would complete.\n");
  int status = -1;
  Json json = CheckJson({"check", "--json", "--answer=n", "UPG"}, &status);
  EXPECT_EQ(status, 0);
  const Json& b = json["blocks"][0];
  EXPECT_TRUE(b["backup"].IsNull());
  EXPECT_EQ(b["old_count"].number, 1);
  EXPECT_TRUE(b["unchanged"].boolean);
  EXPECT_EQ(b["hold"].number, 1);
  EXPECT_EQ(b["keep"].number, 1);
  ASSERT_EQ(json["files"].members.size(), 1u) << "the log alone";
  EXPECT_EQ(json["files"].members[0].first, "U.LOG");
  EXPECT_TRUE(json["answers"].IsNull()) << "an answer given decides nothing";
  std::string log;
  ASSERT_TRUE(Latin1Bytes(json["logs"]["U.LOG"].string, &log));
  EXPECT_EQ(log, Lines({"Prompt file P.DAT already holds the v2 prompts, nothing changed (the answer N keeps 1 "
                        "prompt that holds other text)"}));
}

// Without --answer, where the question comes: the run whose input has
// ended (Y), what the answer N does instead, each prompt with both texts,
// and the warning that the answer decides.
TEST_F(CheckAnswersTest, SaysWhatEachAnswerDoes) {
  Put("P.DAT", Records({"a1", std::string("b\x1a", 2)}));
  Put("UPG.DAT", Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new a1", "0002   b^M", "EOP"}));
  RunResult r = Prompts({"check", "UPG"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Block on line 1: P.DAT, 2 x 1 -> 2 x 1 prompts, backup P.OLD, log U.LOG\n"
            "  2 prompt lines: 0 fill blank prompts, 2 replace text, 0 keep the text they meet, 0 skipped\n"
            "  the overwrite question comes on line 6, answered Y at the end of input (asked once, for the whole "
            "run)\n"
            "What each answer to the overwrite question does (the run above takes Y, as talmere does when its input "
            "has ended):\n"
            "  with the answer y, 2 prompts are overwritten:\n"
            "    line 6, prompt 1: \"a1\" becomes \"new a1\"\n"
            "    line 7, prompt 2: \"b\x1a\" (the text holds byte 26, which no script line can carry; hex 62 1a) becomes "
            "\"b^M\"\n"
            "  with the answer n, 2 prompts keep their text:\n"
            "    line 6, prompt 1: \"a1\" stays, not \"new a1\"\n"
            "    line 7, prompt 2: \"b\x1a\" (the text holds byte 26, which no script line can carry; hex 62 1a) stays, not "
            "\"b^M\"\n"
            "  with the answer n, the block on line 1 would change nothing: P.DAT is left as it is\n"
            "Warnings:\n"
            "  line 6: the overwrite question comes here, and what the run changes depends on its answer (talmere "
            "--answer y or n gives it)\n"
            "The run would complete, with 1 warning.\n");
  int status = -1;
  Json json = CheckJson({"check", "--json", "UPG"}, &status);
  EXPECT_EQ(status, 1);
  const Json& answers = json["answers"];
  ASSERT_FALSE(answers.IsNull());
  EXPECT_EQ(answers["question_line"].number, 6);
  EXPECT_EQ(answers["y"]["exit"].number, 0);
  EXPECT_EQ(answers["y"]["console"].string, json["console"].string) << "the run predicted is the one answered Y";
  ASSERT_EQ(answers["y"]["prompts"].array.size(), 2u);
  const Json& over = answers["y"]["prompts"][0];
  EXPECT_EQ(over["line"].number, 6);
  EXPECT_EQ(over["prompt"].number, 1);
  EXPECT_EQ(over["what"].string, "replace");
  EXPECT_EQ(over["old"].string, "a1");
  EXPECT_EQ(over["new"].string, "new a1");
  ASSERT_EQ(answers["n"]["prompts"].array.size(), 2u);
  EXPECT_EQ(answers["n"]["prompts"][1]["what"].string, "keep");
  EXPECT_EQ(answers["n"]["prompts"][1]["new"].string, "b\r");
  ASSERT_EQ(answers["n"]["files"].members.size(), 1u) << "with N the block touches nothing but its log";
  EXPECT_EQ(answers["n"]["files"].members[0].first, "U.LOG");
  EXPECT_EQ(json["warnings"].array.size(), 1u);
  // Given, the answer decides nothing: no warning, and no listing.
  r = Prompts({"check", "--answer", "y", "UPG"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("What each answer"), std::string::npos) << r.out;
  // Nothing changed on disk by any of it.
  EXPECT_EQ(Get("P.DAT"), Records({"a1", std::string("b\x1a", 2)}));
  EXPECT_FALSE(Has("P.OLD"));
  EXPECT_FALSE(Has("U.LOG"));
}

// The two answers can end the run otherwise: with Y the first block makes
// the backup P.OLD, which the second block names as its log, and the run
// fails; with N the first block is left, and the run completes. The check
// says so, and predicts both.
TEST_F(CheckAnswersTest, EachAnswerMayEndTheRunOtherwise) {
  const std::string script = Lines({"P.DAT", "v2", "1", "U.LOG", "SOP", "0001   new a1", "EOP",
                                    "Q.DAT", "v2", "3", "P.OLD", "SOP", "EOP"});
  for (const std::string& input : {std::string(""), std::string("n\n")}) {
    Clear();
    Put("P.DAT", Records({"a1", "b1"}));
    Put("Q.DAT", Records({"q1", "q2"}));
    Put("UPG.DAT", script);
    RunResult r = Prompts({"check", "UPG"});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("  with the answer n, the block on line 1 would change nothing: P.DAT is left as it is\n"
                         "  with the answer n, the run would complete\n"),
              std::string::npos)
        << r.out;
    Prediction p = Predict(PROMPTS_BIN, dir_.path(), {"UPG"}, input);
    ASSERT_TRUE(p.made);
    EXPECT_EQ(p.exit, input.empty() ? 1 : 0);
    EXPECT_TRUE(Predicted(p, dir_.path(), RunProgram(TALMERE_BIN, {"UPG"}, dir_.path(), input))) << input;
  }
}

}  // namespace
