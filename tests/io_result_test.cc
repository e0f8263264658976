#include "common/io_result.h"

#include <gtest/gtest.h>

#include <vector>

// Each case is a sequence of results (0 = a success) followed by a fetch.
TEST(IoResultTest, HeldCodeRules) {
  struct Case {
    const char* what;
    std::vector<uint16_t> results;
    uint16_t fetched;
  } cases[] = {
      {"nothing happened", {}, 0},
      {"one success", {0}, 0},
      {"a failure is held", {5}, 5},
      {"a later failure replaces a held code", {5, 2}, 2},
      {"a success leaves a held code", {5, 0, 0}, 5},
      {"a failure after successes", {0, 0, 101}, 101},
  };
  for (const Case& c : cases) {
    IoResult();
    for (uint16_t r : c.results) SetIoResult(r);
    EXPECT_EQ(IoCodeHeld(), c.fetched != 0) << c.what;
    EXPECT_EQ(IoResult(), c.fetched) << c.what;
    EXPECT_EQ(IoResult(), 0) << c.what << ": fetching resets the code";
    EXPECT_FALSE(IoCodeHeld()) << c.what;
  }
}
