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

// Parts go in as far as they fit; the room kept for the line end takes
// the end whatever the parts did.
TEST(MessageTest, LineBufferKeepsRoomForItsEnd) {
  LineBuffer<8> line(2);
  line.Add({"ab", "", "cdef"}).Add("gh");
  EXPECT_EQ(line.View(), "abcdef");
  line.End("\r\n");
  EXPECT_EQ(line.View(), "abcdef\r\n");
  line.End("more");
  EXPECT_EQ(line.View(), "abcdef\r\n");

  LineBuffer<4> whole;
  whole.Add(std::string_view()).Add("abcde");
  EXPECT_EQ(whole.View(), "abcd");
}

TEST(MessageTest, HexOfAPromptsBytes) {
  EXPECT_EQ(std::string_view(Hex(std::string("\x00\x1a\x7f\xff", 4), true)), "00 1a 7f ff");
  EXPECT_EQ(std::string_view(Hex("Az", false)), "417a");
  EXPECT_EQ(std::string_view(Hex("", true)), "");
  // A text beyond 160 bytes, which no prompt holds, is cut at 160.
  std::string a_hex;
  for (int i = 0; i < 160; ++i) a_hex += "61";
  EXPECT_EQ(std::string_view(Hex(std::string(200, 'a'), false)), a_hex);
}
