#include "common/message.h"

#include <gtest/gtest.h>

#include <string>

TEST(MessageTest, Long2Str) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {65535, "65535"}, {-1, "-1"},
      {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
  };
  for (const Case& c : cases) {
    char buf[12];
    EXPECT_EQ(Long2Str(c.value, buf), c.text);
  }
}

TEST(MessageTest, ComposeAndFileMessageKeep255Bytes) {
  EXPECT_EQ(Compose({"a", "", "bc", Dec(-12)}).View(), "abc-12");
  EXPECT_EQ(FileMessage("Error writing ", "P.DAT", 28).View(), "Error writing P.DAT, Error: 28");
  std::string name(250, 'n');
  EXPECT_EQ(FileMessage("Error reading ", name, 5).View(), ("Error reading " + name).substr(0, 255));
}
