/*
 * Checks the JSON reader on valid texts of every kind, on escapes and on malformed texts, and
 * checks the conversion from UTF-8 to single bytes. Results are read through the same lookups
 * other tests use, so these are covered as well.
 */
#include "tests/json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTest, ReadsEveryKind) {
  Json j;
  std::string error;
  ASSERT_TRUE(ParseJson(
      " {\"a\": [1, -2.5e1, 0], \"b\": {\"c\": true, \"d\": false, \"e\": null},\n \"s\": \"x\\\"\\\\\\/\\b\\f\\n\\r\\t\"} ",
      &j, &error))
      << error;
  EXPECT_EQ(j.kind, Json::Kind::kObject);
  ASSERT_EQ(j["a"].array.size(), 3u);
  EXPECT_EQ(j["a"][0].number, 1);
  EXPECT_EQ(j["a"][1].number, -25);
  EXPECT_EQ(j["a"][2].kind, Json::Kind::kNumber);
  EXPECT_TRUE(j["b"]["c"].boolean);
  EXPECT_EQ(j["b"]["d"].kind, Json::Kind::kBool);
  EXPECT_FALSE(j["b"]["d"].boolean);
  EXPECT_TRUE(j["b"]["e"].IsNull());
  // Find tells a member that is null from one that is absent; the index operator gives a null
  // value for both.
  EXPECT_NE(j["b"].Find("e"), nullptr);
  EXPECT_EQ(j["b"].Find("f"), nullptr);
  EXPECT_TRUE(j["missing"].IsNull());
  EXPECT_EQ(j["s"].string, "x\"\\/\b\f\n\r\t");
  EXPECT_EQ(j.members[0].first, "a");  // members keep their order
  EXPECT_EQ(j.members[2].first, "s");
}

TEST(JsonTest, UnicodeEscapesBecomeUtf8) {
  struct Case {
    std::string json, utf8;
  } cases[] = {
      {"\"\\u0041\\u00e9\\u00FF\"", "A\xC3\xA9\xC3\xBF"},
      {"\"\\u20ac\"", "\xE2\x82\xAC"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\"\\u0000\"", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    Json j;
    std::string error;
    ASSERT_TRUE(ParseJson(c.json, &j, &error)) << c.json << ": " << error;
    EXPECT_EQ(j.string, c.utf8) << c.json;
  }
}

TEST(JsonTest, RefusesWhatIsNotJson) {
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "{a:1}", "\"open", "\"\\x\"",
                           "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "01", "1.",
                           "-", "1e", "tru", "nul", "1 2", "[1] x", "\"a\nb\""}) {
    Json j;
    std::string error;
    EXPECT_FALSE(ParseJson(text, &j, &error)) << text;
    // Document adds the position to every message, so this holds whichever rule refused the text.
    EXPECT_NE(error.find(" at byte "), std::string::npos) << text;
  }
}

TEST(JsonTest, Latin1Bytes) {
  std::string bytes;
  // Both lead bytes are covered: C2 80 becomes 80, and C3 BF becomes FF.
  EXPECT_TRUE(Latin1Bytes("a\xC2\x80\xC3\xBF", &bytes));
  EXPECT_EQ(bytes, "a\x80\xFF");
  EXPECT_FALSE(Latin1Bytes("\xE2\x82\xAC", &bytes));  // U+20AC is no byte
  EXPECT_FALSE(Latin1Bytes("\xC3", &bytes));          // cut short
}

}  // namespace
