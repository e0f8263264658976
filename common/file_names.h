// File-name and number-text helpers shared by both tools.
#ifndef COMMON_FILE_NAMES_H_
#define COMMON_FILE_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/os.h"

/// Every operation that takes a file name uses at most this many bytes of it.
constexpr size_t kMaxNameLen = 79;

/// A file name made ready for the operating system: its first 79 bytes,
/// NUL-terminated. A name holding a NUL byte names no file (valid is false).
struct OsName {
  char path[kMaxNameLen + 1];
  bool valid;
  explicit OsName(std::string_view name);
};

/// False for an empty name; otherwise true exactly when the name exists
/// and is not a directory. When id is given, it tells which file that is.
bool FileExists(std::string_view name, FileId* id = nullptr);

/// True when the name holds a dot with no directory separator ('\' or '/')
/// after the last one. *dot_pos gets that dot's position counted from 1
/// (0 when the name holds no dot).
bool HasExtension(std::string_view name, size_t* dot_pos = nullptr);

/// The name with its extension replaced by ext (cut to 4 bytes), or with
/// "." and ext added when it has none; an empty name gives an empty result.
BoundedString<255> ForceExtension(std::string_view name, std::string_view ext);

/// The number in decimal: no leading zeros or blanks, '-' only when negative.
/// Returns a view into buf, which needs 12 bytes.
std::string_view Long2Str(int32_t value, char (&buf)[12]);

#endif  // COMMON_FILE_NAMES_H_
