// prompts compare, run as built: its entries for each kind of difference,
// the layout line, --set and --json, its exit statuses, and random pairs
// whose comparison is checked prompt by prompt and whose diff, run by
// talmere, gives a file that compare finds equal to NEW.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/json.h"
#include "tests/program_fixture.h"

namespace {

// The bytes as two lower-case hex digits each, as --json writes them.
std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// A prompt file of two sets of n prompts, each set's texts given up to n,
// blank after them.
std::string Padded(Texts set1, Texts set2, size_t n) {
  set1.resize(n);
  set2.resize(n);
  return TwoSets(set1, set2);
}

class CompareTest : public ProgramTest {
 protected:
  RunResult Compare(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"compare"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"OLD.DAT", "NEW.DAT"});
    return Prompts(args);
  }
};

// Each kind of entry, the layout line where the layouts differ (a shrink
// said to be one, what lies in neither set named), --set, and the last
// line; only texts count, not the bytes after them.
TEST_F(CompareTest, WhatEachDifferenceShows) {
  const std::string grown_old = Padded({"same", "old^", "", "Name:  "}, {"keep", "two", "blank me"}, 4);
  const std::string grown_new =
      Padded({"same", "new\r\n", "filled", "Name:  ", "added"}, {"keep", "two\x1a", "", "", ""}, 5);
  const std::string grown_entries =
      "Set 1, number 2 (prompt 2 of NEW): changed\n"
      "  old: old^^\n"
      "  new: new^M^J\n"
      "Set 1, number 3 (prompt 3 of NEW): changed\n"
      "  old is blank\n"
      "  new: filled\n"
      "Set 1, number 5 (prompt 5 of NEW): added\n"
      "  new: added\n";
  const std::string grown_set2 =
      "Set 2, number 2 (prompt 7 of NEW): changed\n"
      "  old: two\n"
      "  new! the text holds byte 26, which no script line can carry: hex 74 77 6f 1a\n"
      "Set 2, number 3 (prompt 8 of NEW): blanked\n"
      "  old: blank me\n"
      "  new is blank\n";
  const std::string grown_layout = "Layout: 2 x 4 -> 2 x 5 prompts\n";
  struct Case {
    std::string name, old_file, new_file;
    std::vector<std::string> options;
    int status;
    std::string out;
  } cases[] = {
      {"grown", grown_old, grown_new, {}, 1,
       grown_layout + grown_entries + grown_set2 + "3 changed, 1 added, 1 blanked\n"},
      {"set 1", grown_old, grown_new, {"--set", "1"}, 1,
       grown_layout + grown_entries + "Set 1: 2 changed, 1 added, 0 blanked\n"},
      {"set 2", grown_old, grown_new, {"--set=2"}, 1, grown_layout + grown_set2 + "Set 2: 1 changed, 0 added, 1 blanked\n"},
      {"shrunk", Padded({"a", "b", "c"}, {"d"}, 3), Padded({"a", "B"}, {"d"}, 2), {}, 1,
       "Layout: 2 x 3 -> 2 x 2 prompts, fewer per set: a shrink, which talmere cannot make\n"
       "Set 1, number 2 (prompt 2 of NEW): changed\n"
       "  old: b\n"
       "  new: B\n"
       "Set 1, number 3 (prompt 3 of OLD, beyond NEW's layout): removed\n"
       "  old: c\n"
       "1 changed, 0 added, 0 blanked, 1 removed\n"},
      {"only more room", TwoSets({"a"}, {"b"}), Padded({"a"}, {"b"}, 3), {}, 1,
       "Layout: 2 x 1 -> 2 x 3 prompts\n0 changed, 0 added, 0 blanked\n"},
      {"left over", TwoSets({"a"}, {"b"}) + Record("odd"), TwoSets({"a"}, {"b"}) + "xy", {}, 1,
       "Layout: 2 x 1 -> 2 x 1 prompts; OLD.DAT: record 3 lies in neither set; NEW.DAT: 2 bytes after the last "
       "whole record\n"
       "0 changed, 0 added, 0 blanked\n"},
      {"same", TwoSets({"a", ""}, {"b", ""}), TwoSets({"a", ""}, {"b", ""}), {}, 0,
       "0 changed, 0 added, 0 blanked: OLD.DAT and NEW.DAT hold the same prompts in the same layout\n"},
      {"same but for the fill", Record("a", 'z') + Record("b", '\x7f'), TwoSets({"a"}, {"b"}), {}, 0,
       "0 changed, 0 added, 0 blanked: OLD.DAT and NEW.DAT hold the same prompts in the same layout\n"},
      {"same in its set", TwoSets({"a"}, {"b"}), TwoSets({"a"}, {"c"}), {"--set", "1"}, 0,
       "Set 1: 0 changed, 0 added, 0 blanked: OLD.DAT and NEW.DAT hold the same prompts in set 1, in the same "
       "layout\n"},
      {"both empty", "", "", {}, 0,
       "0 changed, 0 added, 0 blanked: OLD.DAT and NEW.DAT hold the same prompts in the same layout\n"},
  };
  for (const Case& c : cases) {
    Clear();
    Put("OLD.DAT", c.old_file);
    Put("NEW.DAT", c.new_file);
    RunResult r = Compare(c.options);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(Get("OLD.DAT"), c.old_file) << c.name;
    EXPECT_EQ(Get("NEW.DAT"), c.new_file) << c.name;
  }
}

// --json: the two layouts, and per entry the set, the numbers, the change
// and each side's notation (null where no script line carries it) and hex,
// null where a layout lacks the prompt.
TEST_F(CompareTest, Json) {
  Put("OLD.DAT", Padded({"a", "b", "c"}, {"d", "e\x1a", ""}, 3));
  Put("NEW.DAT", Padded({"a", ""}, {"d", "E"}, 2));
  RunResult r = Compare({"--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  Json j;
  std::string error;
  ASSERT_TRUE(ParseJson(r.out, &j, &error)) << error << "\n" << r.out;
  EXPECT_EQ(j["old"]["file"].string, "OLD.DAT");
  EXPECT_EQ(j["old"]["prompts_per_set"].number, 3);
  EXPECT_EQ(j["new"]["records"].number, 4);
  EXPECT_FALSE(j["new"]["odd_record"].boolean);
  EXPECT_TRUE(j["set"].IsNull());
  EXPECT_TRUE(j["layout_differs"].boolean);
  EXPECT_TRUE(j["shrink"].boolean);
  EXPECT_FALSE(j["same"].boolean);
  EXPECT_EQ(j["changed"].number, 1);
  EXPECT_EQ(j["added"].number, 0);
  EXPECT_EQ(j["blanked"].number, 1);
  EXPECT_EQ(j["removed"].number, 1);
  const Json& p = j["prompts"];
  ASSERT_EQ(p.array.size(), 3u) << r.out;
  struct Want {
    int set, in_set;
    double number, old_number;  // 0: null
    std::string change;
  } want[] = {{1, 2, 2, 2, "blanked"}, {1, 3, 0, 3, "removed"}, {2, 2, 4, 5, "changed"}};
  for (size_t i = 0; i < 3; ++i) {
    const Json& e = p[i];
    EXPECT_EQ(e["set"].number, want[i].set) << i;
    EXPECT_EQ(e["number_in_set"].number, want[i].in_set) << i;
    EXPECT_EQ(e["number"].IsNull() ? 0 : e["number"].number, want[i].number) << i;
    EXPECT_EQ(e["old_number"].number, want[i].old_number) << i;
    EXPECT_EQ(e["change"].string, want[i].change) << i;
  }
  EXPECT_EQ(p[0]["old"]["text"].string, "b");
  EXPECT_EQ(p[0]["new"]["text"].string, "");
  EXPECT_EQ(p[0]["new"]["hex"].string, "");
  EXPECT_TRUE(p[1]["new"].IsNull());
  EXPECT_TRUE(p[2]["old"]["text"].IsNull());
  EXPECT_EQ(p[2]["old"]["hex"].string, "651a");
  EXPECT_EQ(p[2]["new"]["text"].string, "E");

  // The same files: no entry, and the status says so.
  RunResult same = Prompts({"compare", "--json", "--set", "2", "OLD.DAT", "OLD.DAT"});
  EXPECT_EQ(same.status, 0);
  ASSERT_TRUE(ParseJson(same.out, &j, &error)) << error;
  EXPECT_EQ(j["set"].number, 2);
  EXPECT_TRUE(j["same"].boolean);
  EXPECT_TRUE(j["prompts"].array.empty());
}

// An error is status 2, never the 1 that says the files differ: a file
// that cannot be opened or read, one that is no prompt file, usage.
TEST_F(CompareTest, ErrorsAreStatus2) {
  Put("OLD.DAT", TwoSets({"a"}, {"b"}));
  Put("NEW.DAT", TwoSets({"a"}, {"c"}));
  Put("HUGE.DAT", "");
  bool huge = truncate((dir_ / "HUGE.DAT").c_str(), 161LL * 3000000000LL) == 0;
  struct Case {
    std::vector<std::string> args;
    std::string faults, err;
  } cases[] = {
      {{"compare", "NOPE.DAT", "NEW.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"compare", "OLD.DAT", "NOPE.DAT"}, "", "prompts: Error opening NOPE.DAT, Error: 2 (No such file or directory)\n"},
      {{"compare", "OLD.DAT", "NEW.DAT"}, "pread:NEW.DAT:1:5", "prompts: Error reading NEW.DAT, Error: 5 (Input/output error)\n"},
      {{"compare", "OLD.DAT", "NEW.DAT"}, "write:<stdout>:1:5",
       "prompts: Error writing standard output, Error: 5 (Input/output error)\n"},
      {{"compare", "OLD.DAT", "HUGE.DAT"}, "",
       huge ? "prompts: HUGE.DAT is no prompt file: 3000000000 records, more than two sets of 65535 prompts\n" : ""},
      {{"compare", "OLD.DAT"}, "", "prompts: compare takes two prompt files, OLD and NEW\n" + PromptsUsageOf("compare")},
      {{"compare", "--set", "0", "OLD.DAT", "NEW.DAT"}, "", "prompts: --set takes 1 or 2, not \"0\"\n" + PromptsUsageOf("compare")},
      {{"compare", "--all", "OLD.DAT", "NEW.DAT"}, "",
       "prompts: unknown option \"--all\" for compare\n" + PromptsUsageOf("compare")},
  };
  for (const Case& c : cases) {
    if (c.err.empty()) continue;  // no sparse file that large here
    RunResult r = Prompts(c.args, c.faults);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    if (c.faults.empty()) {
      EXPECT_EQ(r.out, "") << c.err;
    }
  }
}

// Random pairs of layouts that grow (and some that shrink), with texts in
// every byte class: compare lists exactly the prompts whose texts differ,
// matched by set, each with both texts; and where a script can say the
// difference, diff's script run by talmere with the answer Y turns OLD into
// a file that compare finds equal to NEW.
TEST_F(CompareTest, RandomRoundTrips) {
  std::mt19937 rng(20261228);
  int upgraded = 0, shrunk = 0;
  for (int pair = 0; pair < 120; ++pair) {
    std::string at = "pair " + std::to_string(pair);
    bool dirty = pair % 4 == 3;  // byte 26 in some texts
    size_t o = std::uniform_int_distribution<size_t>(1, 9)(rng);
    size_t n = pair % 8 == 5 ? std::uniform_int_distribution<size_t>(0, o - 1)(rng)
                             : o + std::uniform_int_distribution<size_t>(0, 5)(rng);
    Texts old_sets[2], new_sets[2];
    std::string old_file;
    for (Texts& set : old_sets) {
      for (size_t j = 0; j < o; ++j) set.push_back(AwkwardText(rng, 160, dirty));
    }
    for (int s = 0; s < 2; ++s) {
      for (size_t j = 0; j < o; ++j) old_file += Record(old_sets[s][j], static_cast<char>(rng()));
    }
    // The change of each prompt that either layout has, as compare names
    // it, with its texts; every NEW text a script line can carry, or not.
    struct Entry {
      int set;
      size_t in_set;
      std::string change, was, now;
      bool operator==(const Entry& e) const {
        return set == e.set && in_set == e.in_set && change == e.change && was == e.was && now == e.now;
      }
    };
    std::vector<Entry> want;
    bool scriptable = n >= o;
    for (int s = 0; s < 2; ++s) {
      for (size_t j = 0; j < std::max(n, o); ++j) {
        std::string was = j < o ? old_sets[s][j] : "";
        std::string now = was;
        int what = std::uniform_int_distribution<int>(0, 99)(rng);
        if (what >= 50) now = what < 60 ? std::string() : AwkwardText(rng, 160, dirty);
        if (j < n) new_sets[s].push_back(now);
        if (now != was && j < n && !NotationCarries(now)) scriptable = false;
        std::string change = j >= o   ? (now.empty() ? "" : "added")
                             : j >= n ? (was.empty() ? "" : "removed")
                             : now == was ? ""
                             : now.empty() ? "blanked"
                                           : "changed";
        if (!change.empty()) want.push_back({s + 1, j + 1, change, was, j < n ? now : ""});
      }
    }
    std::string new_file = TwoSets(new_sets[0], new_sets[1]);
    Clear();
    Put("OLD.DAT", old_file);
    Put("NEW.DAT", new_file);
    RunResult r = Compare({"--json"});
    ASSERT_EQ(r.status, want.empty() && n == o ? 0 : 1) << at << r.err;
    Json j;
    std::string error;
    ASSERT_TRUE(ParseJson(r.out, &j, &error)) << at << ": " << error;
    // Texts compared as their bytes in hex, which --json always gives.
    std::vector<Entry> got;
    for (const Json& e : j["prompts"].array) {
      got.push_back({static_cast<int>(e["set"].number), static_cast<size_t>(e["number_in_set"].number),
                     e["change"].string, e["old"].IsNull() ? "" : e["old"]["hex"].string,
                     e["new"].IsNull() ? "" : e["new"]["hex"].string});
    }
    size_t counts[4] = {};  // changed, added, blanked, removed
    for (Entry& e : want) {
      e.was = HexOf(e.was);
      e.now = HexOf(e.now);
      ++counts[e.change == "changed" ? 0 : e.change == "added" ? 1 : e.change == "blanked" ? 2 : 3];
    }
    EXPECT_TRUE(got == want) << at << ": " << r.out;
    // The text form counts the same entries.
    RunResult text = Compare();
    std::string summary = std::to_string(counts[0]) + " changed, " + std::to_string(counts[1]) + " added, " +
                          std::to_string(counts[2]) + " blanked" +
                          (n < o ? ", " + std::to_string(counts[3]) + " removed" : "");
    EXPECT_EQ(text.status, r.status) << at;
    EXPECT_NE(text.out.find("\n" + summary), std::string::npos) << at << ": " << summary << "\n" << text.out;
    if (n < o) ++shrunk;
    if (!scriptable || HasFailure()) {
      if (HasFailure()) break;
      continue;
    }
    RunResult diff = Prompts({"diff", "--label", "2", "--prompt-file", "P.DAT", "OLD.DAT", "NEW.DAT"});
    ASSERT_EQ(diff.status, 0) << at << ": " << diff.err;
    Put("P.DAT", old_file);
    Put("U.DAT", diff.out);
    RunResult t = Talmere({"--answer", "y", "U"});
    ASSERT_EQ(t.status, 0) << at << ": " << t.out;
    RunResult same = Prompts({"compare", "P.DAT", "NEW.DAT"});
    EXPECT_EQ(same.status, 0) << at << ": " << same.out;
    EXPECT_EQ(same.out, "0 changed, 0 added, 0 blanked: P.DAT and NEW.DAT hold the same prompts in the same layout\n")
        << at;
    ++upgraded;
    if (HasFailure()) break;
  }
  // Each path was taken often enough to mean something.
  EXPECT_GT(upgraded, 30);
  EXPECT_GT(shrunk, 10);
}

}  // namespace
