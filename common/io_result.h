// The I/O result code: every file operation leaves one, 0 for success.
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

/// Returns the held code and resets it to 0.
uint16_t IoResult();
/// True while a failure's code is held (not yet fetched).
bool IoCodeHeld();
/// Records a failure: a non-zero code replaces a held one; 0 leaves it.
void SetIoResult(uint16_t code);
/// The code for a negative errno from the Os layer (the errno itself).
uint16_t IoCodeFromErrno(long neg_errno);

#endif  // COMMON_IO_RESULT_H_
