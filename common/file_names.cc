#include "common/file_names.h"

#include <cstring>

#include "common/os.h"

OsName::OsName(std::string_view name) {
  size_t n = name.size() < kMaxNameLen ? name.size() : kMaxNameLen;
  std::memcpy(path, name.data(), n);
  path[n] = '\0';
  valid = std::memchr(path, '\0', n) == nullptr;
}

bool FileExists(std::string_view name, FileId* id) {
  if (name.empty()) return false;
  OsName os_name(name);
  if (!os_name.valid) return false;
  NameKind kind;
  return CurrentOs().Stat(os_name.path, &kind, id) == 0 && kind == NameKind::kFile;
}

bool HasExtension(std::string_view name, size_t* dot_pos) {
  size_t dot = name.rfind('.');
  if (dot_pos) *dot_pos = dot == std::string_view::npos ? 0 : dot + 1;
  if (dot == std::string_view::npos) return false;
  // A separator anywhere after the last dot makes that dot part of a
  // directory name, not an extension.
  return name.find_first_of("\\/", dot + 1) == std::string_view::npos;
}

BoundedString<255> ForceExtension(std::string_view name, std::string_view ext) {
  BoundedString<255> result;
  ext = ext.substr(0, 4);
  if (name.empty()) return result;
  size_t dot_pos;
  if (HasExtension(name, &dot_pos)) {
    result.Set(name.substr(0, dot_pos));
  } else {
    result.Set(name);
    result.Append('.');
  }
  result.Append(ext);
  return result;
}

std::string_view Long2Str(int32_t value, char (&buf)[12]) {
  // Work in 64 bits so that the most negative value has a magnitude.
  int64_t v = value;
  bool negative = v < 0;
  uint64_t mag = static_cast<uint64_t>(negative ? -v : v);
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (negative) *--p = '-';
  return std::string_view(p, static_cast<size_t>(end - p));
}
