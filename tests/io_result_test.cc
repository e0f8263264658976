#include "common/io_result.h"

#include <gtest/gtest.h>

#include <cerrno>

// A code is the operating system's own number, and the names callers act
// on are those numbers; the file layer's own codes lie outside them.
TEST(IoResultTest, CodesAreTheSystemsNumbers) {
  struct Case {
    const char* what;
    long result;  // an Os call's: 0 or -errno
    uint16_t code;
  } cases[] = {
      {"a success", 0, 0},
      {"no such file", -ENOENT, kIoNotFound},
      {"a name that is taken", -EEXIST, kIoExists},
      {"an I/O error", -EIO, 5},
      {"a denied access", -EACCES, 13},
      {"a broken call", -EINTR, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(IoCodeFromErrno(c.result), c.code) << c.what;
  EXPECT_EQ(kIoNotFound, ENOENT);
  EXPECT_EQ(kIoExists, EEXIST);
  for (uint16_t own : {kIoShortRead, kIoShortWrite, kIoNotOpen}) {
    EXPECT_NE(own, 0) << own << " is no success";
    EXPECT_NE(own, ENOENT);
    EXPECT_NE(own, EEXIST);
  }
}
