// prompts check --plan: each prompt line of each block, in script order,
// with what it does to the record it meets and that record's text before
// and after, for people and as JSON; and the prompt numbers that the other
// answer treats otherwise, each once, in ascending order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/json.h"
#include "tests/prediction.h"
#include "tests/program_fixture.h"

namespace {

class CheckPlanTest : public ProgramTest {
 protected:
  // A release of a 2 x 2 file to 2 x 3, whose lines do each thing a line
  // can: the rebuilt file holds a, b, "", c, "", "" as prompts 1 to 6.
  void PutRelease() {
    Put("P.DAT", Records({"a", "b", "c", ""}));
    Put("UPG.DAT", Lines({"P.DAT", "v2", "3", "U.LOG", "SOP",
                          "0004   new c",    // 6: replaces, or N keeps
                          "0002   b",        // 7: already holds it
                          "0003   filled",   // 8: fills a blank prompt
                          "0001   new a^M",  // 9: replaces, or N keeps
                          "0003   again",    // 10: meets what line 8 left
                          "0009   outside",  // 11: not in the new layout
                          "0004   new c2",   // 12: meets what line 6 left
                          "EOP"}));
  }

  Json CheckJson(const std::vector<std::string>& args) {
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    Json json;
    std::string error;
    EXPECT_TRUE(ParseJson(r.out, &json, &error)) << error << r.out << r.err;
    return json;
  }
};

const char kAnsweredY[] =
    "Block on line 1: P.DAT, 2 x 2 -> 2 x 3 prompts, backup P.OLD, log U.LOG\n"
    "  7 prompt lines: 1 fills a blank prompt, 4 replace text, 0 keep the text they meet, 1 already holds its text, "
    "1 skipped\n"
    "  the overwrite question comes on line 6, answered y (asked once, for the whole run)\n"
    "  with the answer n, prompts 1, 3 and 4 would keep their text\n"
    "  line 11: prompt 9 is not in P.DAT, skipped\n"
    "The plan, line by line:\n"
    "  block on line 1, P.DAT:\n"
    "    line 6, prompt 4: replaces its text: \"c\" -> \"new c\"\n"
    "    line 7, prompt 2: already holds the line's text: \"b\" stays\n"
    "    line 8, prompt 3: fills a blank prompt: \"\" -> \"filled\"\n"
    "    line 9, prompt 1: replaces its text: \"a\" -> \"new a^M\"\n"
    "    line 10, prompt 3: replaces its text: \"filled\" -> \"again\"\n"
    "    line 11, prompt 9: skipped: not in the new layout (prompts 1 to 6)\n"
    "    line 12, prompt 4: replaces its text: \"new c\" -> \"new c2\"\n"
    "Warnings:\n"
    "  line 10: prompt 3 was given before, on line 8: the later text meets the earlier one\n"
    "  line 11: prompt 9 is not in the new layout (1 to 6): the line is skipped\n"
    "  line 12: prompt 4 was given before, on line 6: the later text meets the earlier one\n"
    "The run would complete, with 3 warnings.\n";

const char kAnsweredN[] =
    "Block on line 1: P.DAT, 2 x 2 -> 2 x 3 prompts, backup P.OLD, log U.LOG\n"
    "  7 prompt lines: 1 fills a blank prompt, 0 replace text, 4 keep the text they meet, 1 already holds its text, "
    "1 skipped\n"
    "  the overwrite question comes on line 6, answered n (asked once, for the whole run)\n"
    "  with the answer y, prompts 1, 3 and 4 would be overwritten\n"
    "  line 11: prompt 9 is not in P.DAT, skipped\n"
    "The plan, line by line:\n"
    "  block on line 1, P.DAT:\n"
    "    line 6, prompt 4: keeps its text under the answer n: \"c\" stays, not \"new c\"\n"
    "    line 7, prompt 2: already holds the line's text: \"b\" stays\n"
    "    line 8, prompt 3: fills a blank prompt: \"\" -> \"filled\"\n"
    "    line 9, prompt 1: keeps its text under the answer n: \"a\" stays, not \"new a^M\"\n"
    "    line 10, prompt 3: keeps its text under the answer n: \"filled\" stays, not \"again\"\n"
    "    line 11, prompt 9: skipped: not in the new layout (prompts 1 to 6)\n"
    "    line 12, prompt 4: keeps its text under the answer n: \"c\" stays, not \"new c2\"\n"
    "Warnings:\n"
    "  line 10: prompt 3 was given before, on line 8: the later text meets the earlier one\n"
    "  line 11: prompt 9 is not in the new layout (1 to 6): the line is skipped\n"
    "  line 12: prompt 4 was given before, on line 6: the later text meets the earlier one\n"
    "The run would complete, with 3 warnings.\n";

// Without an answer: the run whose input has ended (Y), and, on the lines
// where it differs, what N typed at the question does instead.
const char kBothAnswers[] =
    "Block on line 1: P.DAT, 2 x 2 -> 2 x 3 prompts, backup P.OLD, log U.LOG\n"
    "  7 prompt lines: 1 fills a blank prompt, 4 replace text, 0 keep the text they meet, 1 already holds its text, "
    "1 skipped\n"
    "  the overwrite question comes on line 6, answered Y at the end of input (asked once, for the whole run)\n"
    "  line 11: prompt 9 is not in P.DAT, skipped\n"
    "What each answer to the overwrite question does (the run above takes Y, as talmere does when its input has "
    "ended):\n"
    "  with the answer y, 3 prompts are overwritten\n"
    "  with the answer n, 3 prompts keep their text\n"
    "The plan, line by line (the run above takes Y; what the answer n does instead is said where it differs):\n"
    "  block on line 1, P.DAT:\n"
    "    line 6, prompt 4: replaces its text: \"c\" -> \"new c\"; with the answer n, keeps its text: \"c\" stays, not "
    "\"new c\"\n"
    "    line 7, prompt 2: already holds the line's text: \"b\" stays\n"
    "    line 8, prompt 3: fills a blank prompt: \"\" -> \"filled\"\n"
    "    line 9, prompt 1: replaces its text: \"a\" -> \"new a^M\"; with the answer n, keeps its text: \"a\" stays, "
    "not \"new a^M\"\n"
    "    line 10, prompt 3: replaces its text: \"filled\" -> \"again\"; with the answer n, keeps its text: \"filled\" "
    "stays, not \"again\"\n"
    "    line 11, prompt 9: skipped: not in the new layout (prompts 1 to 6)\n"
    "    line 12, prompt 4: replaces its text: \"new c\" -> \"new c2\"; with the answer n, keeps its text: \"c\" "
    "stays, not \"new c2\"\n"
    "Warnings:\n"
    "  line 6: the overwrite question comes here, and what the run changes depends on its answer (talmere --answer "
    "y or n gives it)\n"
    "  line 10: prompt 3 was given before, on line 8: the later text meets the earlier one\n"
    "  line 11: prompt 9 is not in the new layout (1 to 6): the line is skipped\n"
    "  line 12: prompt 4 was given before, on line 6: the later text meets the earlier one\n"
    "The run would complete, with 4 warnings.\n";

// The plan for people with each answer, and with none; then talmere runs
// the release with that answer, held line by line to the plan by the
// fixture, and leaves the texts the plan's last lines say.
TEST_F(CheckPlanTest, EachLineSaysWhatItDoesWithBothTexts) {
  const Texts overwritten = {"new a\r", "b", "again", "new c2", "", ""};
  const Texts kept = {"a", "b", "filled", "c", "", ""};
  struct Case {
    std::vector<std::string> answer;  ///< the check's and talmere's
    std::string input;                ///< talmere's standard input
    const char* report;
    const Texts& left;
  } cases[] = {
      {{"--answer=Yes"}, "n\n", kAnsweredY, overwritten},
      {{"--answer", "n"}, "", kAnsweredN, kept},
      {{}, "", kBothAnswers, overwritten},
      {{}, "n\n", kBothAnswers, kept},
  };
  for (const Case& c : cases) {
    std::string what = (c.answer.empty() ? "no answer" : c.answer.back()) + ", input " + Shown(c.input);
    Clear();
    PutRelease();
    std::vector<std::string> args = {"check", "--plan"};
    args.insert(args.end(), c.answer.begin(), c.answer.end());
    args.push_back("UPG");
    RunResult r = Prompts(args);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, c.report) << what;
    std::vector<std::string> run = c.answer;
    run.push_back("UPG");
    EXPECT_EQ(Talmere(run, c.input).status, 0) << what;
    EXPECT_EQ(Get("P.DAT"), Records(c.left)) << what;
  }
}

// One line of a plan as JSON; nullptr for a member that is null.
struct Row {
  int line, prompt;
  const char* what;
  const char* before;
  const char* after;
  const char* text;
  const char* why;
};

::testing::AssertionResult PlanIs(const Json& plan, const std::vector<Row>& rows) {
  if (plan.kind != Json::Kind::kArray || plan.array.size() != rows.size()) {
    return ::testing::AssertionFailure() << "a plan of " << plan.array.size() << " lines, not " << rows.size();
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& l = plan[i];
    const Row& row = rows[i];
    std::string at = "line " + std::to_string(row.line) + ": ";
    if (l["line"].number != row.line || l["prompt"].number != row.prompt || l["what"].string != row.what) {
      return ::testing::AssertionFailure() << at << "line " << l["line"].number << ", prompt " << l["prompt"].number
                                           << ", " << l["what"].string;
    }
    const std::pair<const char*, const char*> texts[] = {
        {"before", row.before}, {"after", row.after}, {"text", row.text}, {"why", row.why}};
    for (const auto& t : texts) {
      const Json& v = l[t.first];
      bool same = t.second ? v.kind == Json::Kind::kString && v.string == t.second : v.IsNull();
      if (!same) return ::testing::AssertionFailure() << at << t.first << " is \"" << Shown(v.string) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

const std::vector<Row> kRowsY = {
    {6, 4, "replace", "c", "new c", "new c", nullptr},
    {7, 2, "hold", "b", "b", "b", nullptr},
    {8, 3, "fill", "", "filled", "filled", nullptr},
    {9, 1, "replace", "a", "new a\r", "new a\r", nullptr},
    {10, 3, "replace", "filled", "again", "again", nullptr},
    {11, 9, "skip", nullptr, nullptr, nullptr, "not in the new layout (prompts 1 to 6)"},
    {12, 4, "replace", "new c", "new c2", "new c2", nullptr},
};
const std::vector<Row> kRowsN = {
    {6, 4, "keep", "c", "c", "new c", nullptr},
    {7, 2, "hold", "b", "b", "b", nullptr},
    {8, 3, "fill", "", "filled", "filled", nullptr},
    {9, 1, "keep", "a", "a", "new a\r", nullptr},
    {10, 3, "keep", "filled", "filled", "again", nullptr},
    {11, 9, "skip", nullptr, nullptr, nullptr, "not in the new layout (prompts 1 to 6)"},
    {12, 4, "keep", "c", "c", "new c2", nullptr},
};

// With --json each block has its plan, one object a line; without an
// answer, each answer's run has its own blocks and plans. Without --plan
// no block has one.
TEST_F(CheckPlanTest, JsonHasEachBlocksLines) {
  PutRelease();
  Json y = CheckJson({"check", "--json", "--plan", "--answer=YES", "UPG"});
  EXPECT_TRUE(PlanIs(y["blocks"][0]["plan"], kRowsY));
  EXPECT_TRUE(y["blocks"][0]["done"].boolean);
  Json n = CheckJson({"check", "--json", "--plan", "--answer=no", "UPG"});
  EXPECT_TRUE(PlanIs(n["blocks"][0]["plan"], kRowsN));
  Json both = CheckJson({"check", "--json", "--plan", "UPG"});
  EXPECT_TRUE(PlanIs(both["blocks"][0]["plan"], kRowsY)) << "the run predicted is the one answered Y";
  EXPECT_TRUE(PlanIs(both["answers"]["y"]["blocks"][0]["plan"], kRowsY));
  EXPECT_TRUE(PlanIs(both["answers"]["n"]["blocks"][0]["plan"], kRowsN));
  Json none = CheckJson({"check", "--json", "--answer=y", "UPG"});
  EXPECT_TRUE(none["blocks"][0]["plan"].IsNull());
  EXPECT_EQ(none["blocks"][0]["replace"].number, 4);
}

// The prompts that the other answer treats otherwise: each once, however
// many lines name it, in ascending order, after "prompt" or "prompts";
// past twenty, how many more.
TEST_F(CheckPlanTest, PromptNumbersOnceEachInAscendingOrder) {
  std::vector<std::string> many;
  for (int k = 22; k >= 1; --k) many.push_back(std::to_string(k));
  struct Case {
    const char* what;
    std::vector<std::string> numbers;  ///< of the script's lines, in order
    std::string listed;
  } cases[] = {
      {"one prompt, given twice", {"2", "2"}, "prompt 2"},
      {"two", {"3", "1"}, "prompts 1 and 3"},
      {"out of order, one twice", {"4", "1", "3", "4"}, "prompts 1, 3 and 4"},
      {"more than twenty", many,
       "prompts 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 2 more"},
  };
  for (const Case& c : cases) {
    Clear();
    Texts old_texts;
    for (int k = 1; k <= 22; ++k) old_texts.push_back("old " + std::to_string(k));
    Put("P.DAT", Records(old_texts));
    std::vector<std::string> script = {"P.DAT", "v2", "11", "U.LOG", "SOP"};
    for (const std::string& n : c.numbers) script.push_back(std::string(4 - n.size(), '0') + n + "   new " + n);
    script.push_back("EOP");
    Put("UPG.DAT", Lines(script));
    bool one = c.listed.find(',') == std::string::npos && c.listed.find(" and ") == std::string::npos;
    for (const char* answer : {"y", "n"}) {
      RunResult r = Prompts({"check", std::string("--answer=") + answer, "UPG"});
      std::string line = answer[0] == 'y'
                             ? "  with the answer n, " + c.listed + (one ? " would keep its text\n" : " would keep their text\n")
                             : "  with the answer y, " + c.listed + " would be overwritten\n";
      EXPECT_NE(r.out.find("\n" + line), std::string::npos) << c.what << ", answered " << answer << "\n" << r.out;
    }
  }
}

}  // namespace
