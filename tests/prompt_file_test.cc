#include "common/prompt_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(PromptFileTest, PromptsPerSet) {
  struct Case {
    uint32_t records;
    uint16_t per_set;
  } cases[] = {
      {0, 0}, {1, 0}, {2, 1}, {9, 4}, {500, 250}, {131070, 65535}, {131072, 0}, {131074, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(PromptsPerSet(c.records), c.per_set) << c.records;
}

TEST(PromptFileTest, RecordOfAPromptInBothNumberings) {
  // A file of 9 records: 4 prompts per set, record 8 in neither set.
  EXPECT_EQ(RecordOfSetPrompt(1, 1, 4), 0u);
  EXPECT_EQ(RecordOfSetPrompt(1, 4, 4), 3u);
  EXPECT_EQ(RecordOfSetPrompt(2, 1, 4), 4u);
  EXPECT_EQ(RecordOfSetPrompt(2, 4, 4), 7u);
  EXPECT_EQ(RecordOfFilePrompt(1), 0u);
  EXPECT_EQ(RecordOfFilePrompt(5), 4u);
  EXPECT_EQ(RecordOfFilePrompt(65535), 65534u);
}

TEST(PromptFileTest, SetPromptTextCutsAt160AndZeroesTheRest) {
  PromptRecord rec;
  std::memset(static_cast<void*>(&rec), 'q', sizeof rec);
  SetPromptText(rec, "hi");
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&rec);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(PromptText(rec), "hi");
  for (size_t i = 3; i < sizeof rec; ++i) ASSERT_EQ(bytes[i], 0) << i;

  SetPromptText(rec, std::string(161, 'x'));
  EXPECT_EQ(bytes[0], 160);
  EXPECT_EQ(PromptText(rec), std::string(160, 'x'));

  SetPromptText(rec, PromptText(rec).substr(150));  // from its own bytes
  EXPECT_EQ(PromptText(rec), std::string(10, 'x'));
}

TEST(PromptFileTest, ALengthByteAbove160ReadsNoMoreThanTheRecord) {
  PromptRecord rec;
  std::memset(static_cast<void*>(&rec), 'y', sizeof rec);
  reinterpret_cast<unsigned char*>(&rec)[0] = 255;
  EXPECT_EQ(PromptText(rec), std::string(160, 'y'));
}
