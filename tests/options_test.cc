#include "common/options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A line read by a program that takes the flag --json and the valued
// --set, also given in short as -s; the views of the scan point into args.
struct Line {
  explicit Line(std::vector<std::string> given) : args(std::move(given)) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    scan = ReadOptions(static_cast<int>(argv.size()), argv.data(), 1, options, 2);
  }
  std::vector<std::string> args;
  Option options[2] = {{"--json", false}, {"--set", true, "-s"}};
  OptionScan scan;
};

TEST(ReadOptionsTest, WhatALineHolds) {
  using Info = OptionScan::Info;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> plain;
    Info info;
    OptionFault fault;
    std::string bad;
    bool json;
    std::string set;  // "(none)": not given
  } cases[] = {
      {{}, {}, Info::kNone, OptionFault::kNone, "", false, "(none)"},
      {{"A", "--json", "B"}, {"A", "B"}, Info::kNone, OptionFault::kNone, "", true, "(none)"},
      {{"--set", "2", "A"}, {"A"}, Info::kNone, OptionFault::kNone, "", false, "2"},
      {{"--set=", "A"}, {"A"}, Info::kNone, OptionFault::kNone, "", false, ""},
      {{"--set=a=b"}, {}, Info::kNone, OptionFault::kNone, "", false, "a=b"},
      // A value is the next argument, whatever it is.
      {{"--set", "--json"}, {}, Info::kNone, OptionFault::kNone, "", false, "--json"},
      {{"--set", "--"}, {}, Info::kNone, OptionFault::kNone, "", false, "--"},
      // Single dashes are plain, but for -h; after "--" everything is.
      {{"-", "-x", "-?", "/?", "-h=1"}, {"-", "-x", "-?", "/?", "-h=1"}, Info::kNone, OptionFault::kNone, "",
       false, "(none)"},
      {{"--", "--json", "-h", "--"}, {"--json", "-h", "--"}, Info::kNone, OptionFault::kNone, "", false, "(none)"},
      // A short name the program takes is its option, and only that one.
      {{"-s", "2", "A"}, {"A"}, Info::kNone, OptionFault::kNone, "", false, "2"},
      {{"A", "-s=1"}, {"A"}, Info::kNone, OptionFault::kNone, "", false, "1"},
      {{"-s", "-x", "-j"}, {"-j"}, Info::kNone, OptionFault::kNone, "", false, "-x"},
      {{"--", "-s", "1"}, {"-s", "1"}, Info::kNone, OptionFault::kNone, "", false, "(none)"},
      {{"-s", "1", "--set", "2"}, {}, Info::kNone, OptionFault::kRepeated, "--set", false, "2"},
      {{"--set=1", "-s", "2"}, {}, Info::kNone, OptionFault::kRepeated, "-s", false, "2"},
      {{"-s"}, {}, Info::kNone, OptionFault::kNoValue, "-s", false, ""},
      // --help and --version: the first of them, wherever it stands, faults or not.
      {{"A", "-h"}, {"A"}, Info::kHelp, OptionFault::kNone, "", false, "(none)"},
      {{"--bogus", "--version", "--help"}, {}, Info::kVersion, OptionFault::kUnknown, "--bogus", false, "(none)"},
      {{"--", "--help"}, {"--help"}, Info::kNone, OptionFault::kNone, "", false, "(none)"},
      // Faults: the first is kept.
      {{"--jsn", "--json=1"}, {}, Info::kNone, OptionFault::kUnknown, "--jsn", true, "(none)"},
      {{"--json=1", "--jsn"}, {}, Info::kNone, OptionFault::kValueGiven, "--json", true, "(none)"},
      {{"--help=1"}, {}, Info::kNone, OptionFault::kValueGiven, "--help", false, "(none)"},
      {{"--json", "A", "--json"}, {"A"}, Info::kNone, OptionFault::kRepeated, "--json", true, "(none)"},
      {{"--set=1", "--set", "2"}, {}, Info::kNone, OptionFault::kRepeated, "--set", false, "2"},
      {{"A", "--set"}, {"A"}, Info::kNone, OptionFault::kNoValue, "--set", false, ""},
  };
  for (const Case& c : cases) {
    std::string what = ::testing::PrintToString(c.args);
    Line l(c.args);
    std::vector<std::string> plain(l.scan.plain.begin(), l.scan.plain.end());
    EXPECT_EQ(plain, c.plain) << what;
    EXPECT_EQ(l.scan.info, c.info) << what;
    EXPECT_EQ(l.scan.fault, c.fault) << what;
    EXPECT_EQ(std::string(l.scan.bad), c.bad) << what;
    EXPECT_EQ(l.options[0].given, c.json) << what;
    EXPECT_EQ(l.options[1].given ? std::string(l.options[1].value) : "(none)", c.set) << what;
    EXPECT_EQ(l.scan.any_option, c.args.size() > c.plain.size()) << what;
  }
}

TEST(ReadOptionsTest, FaultsInWords) {
  struct Case {
    OptionFault fault;
    std::string text;
  } cases[] = {
      {OptionFault::kNone, ""},
      {OptionFault::kUnknown, "unknown option \"--x\""},
      {OptionFault::kRepeated, "the option --x is given twice"},
      {OptionFault::kNoValue, "the option --x needs a value"},
      {OptionFault::kValueGiven, "the option --x takes no value"},
  };
  for (const Case& c : cases) {
    OptionScan scan;
    scan.fault = c.fault;
    scan.bad = "--x";
    EXPECT_EQ(OptionFaultText(scan).View(), c.text);
  }
}

// y, yes, n and no in any case, and nothing else: no blank, no prefix of
// another word, no longer word that starts like one.
TEST(ReadAnswerTest, YesOrNoInAnyCase) {
  for (const char* value : {"y", "Y", "yes", "YES", "Yes", "yEs"}) {
    bool yes = false;
    EXPECT_TRUE(ReadAnswer(value, &yes)) << value;
    EXPECT_TRUE(yes) << value;
  }
  for (const char* value : {"n", "N", "no", "NO", "No", "nO"}) {
    bool yes = true;
    EXPECT_TRUE(ReadAnswer(value, &yes)) << value;
    EXPECT_FALSE(yes) << value;
  }
  const std::string_view refused[] = {"", "ye", "yess", "nope", "non", "y ", " n", "x", "1", "YN", "yes\n",
                                      std::string_view("n\0", 2)};
  for (std::string_view value : refused) {
    bool yes = true;
    EXPECT_FALSE(ReadAnswer(value, &yes)) << value;
    EXPECT_TRUE(yes) << value << ": left as it was";
  }
}

}  // namespace
