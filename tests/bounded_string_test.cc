/*
 * Checks that a fixed-capacity string cuts off what does not fit and never reports more than its
 * capacity.
 */
#include "common/bounded_string.h"

#include <gtest/gtest.h>

#include <string>

TEST(BoundedStringTest, KeepsTheFirstNBytesOfALongerText) {
  struct Case {
    std::string text;
    std::string kept;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcde", "abcde"},
      {"abcdef", "abcde"},
      {"abcdefghij", "abcde"},
  };
  for (const Case& c : cases) {
    BoundedString<5> s(c.text);
    EXPECT_EQ(s.View(), c.kept) << c.text;
    EXPECT_EQ(s.size(), c.kept.size());
  }
}

TEST(BoundedStringTest, TakesAnyByteAsItIs) {
  // The explicit length keeps the leading NUL, and the split literal stops \xff from taking "aB"
  // as more hex digits.
  std::string bytes("\0\x1a\r\n\xff" "aB", 7);
  BoundedString<10> s(bytes);
  EXPECT_EQ(s.View(), bytes);
}

TEST(BoundedStringTest, AppendStopsAtTheCapacity) {
  BoundedString<6> s("ab");
  // Five of the six bytes are used before "fgh", so only its f fits.
  s.Append("cd").Append('e').Append("fgh");
  EXPECT_EQ(s.View(), "abcdef");
  s.Append("x");
  EXPECT_EQ(s.View(), "abcdef");
}

TEST(BoundedStringTest, SetFromItsOwnTail) {
  BoundedString<10> s("0123456789");
  // Source and destination overlap here: bytes 4 to 9 move to 0 to 5.
  s.Set(s.View().substr(4));
  EXPECT_EQ(s.View(), "456789");
}

TEST(BoundedStringTest, ALengthByteAboveTheCapacityCountsAsTheCapacity) {
  Str160 rec;
  rec.len = 200;  // as read from a damaged record
  // Unclamped, a length of 200 would let readers run 40 bytes past the capacity.
  EXPECT_EQ(rec.size(), 160u);
  EXPECT_EQ(rec.View().size(), 160u);
}
