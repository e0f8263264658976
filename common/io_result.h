// The I/O result code: every file operation returns one, 0 for success.
#ifndef COMMON_IO_RESULT_H_
#define COMMON_IO_RESULT_H_

#include <cstdint>

/// Codes of the file operations beside the operating system's own.
enum : uint16_t {
  kIoShortRead = 100,   ///< a read got less than a whole record
  kIoShortWrite = 101,  ///< a write put less than a whole record: medium full
  kIoNotOpen = 103,     ///< the file is not open
};

/// The operating system's numbers that callers act on.
enum : uint16_t {
  kIoNotFound = 2,  ///< no file of that name (ENOENT)
  kIoExists = 17,   ///< the name is taken (EEXIST)
};

/// The code for a negative errno from the Os layer (the errno itself), 0
/// for a call's 0.
uint16_t IoCodeFromErrno(long neg_errno);

#endif  // COMMON_IO_RESULT_H_
