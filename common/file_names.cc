/*
 * Derives the names that go with a prompt file or a script, and tests whether a name stands for a
 * file. The derivations are text work alone and rest on HasExtension, whose dot position, counted
 * from 1, is also the length of the name through its dot. Only FileExists asks the system.
 */
#include "common/file_names.h"

#include "common/file_ops.h"
#include "common/os.h"

namespace {
constexpr size_t kMaxExtensionLen = 4;
}  // namespace

bool FileExists(Os& os, std::string_view name, FileId* id) {
  if (name.empty()) return false;
  OsName os_name(name);
  if (!os_name.valid) return false;
  FileInfo info;
  if (os.Stat(os_name.path, &info) != 0) return false;
  if (id) *id = info.id;
  // *id is already set here, also for a directory, which gives false.
  return info.kind == FileKind::kRegular || info.kind == FileKind::kOther;
}

bool HasExtension(std::string_view name, size_t* dot_pos) {
  size_t dot = name.rfind('.');
  if (dot_pos) *dot_pos = dot == std::string_view::npos ? 0 : dot + 1;
  if (dot == std::string_view::npos) return false;
  // A separator anywhere after the last dot makes that dot part of a
  // directory name, not an extension.
  return name.find_first_of("\\/", dot + 1) == std::string_view::npos;
}

Str255 ForceExtension(std::string_view name, std::string_view ext) {
  Str255 result;
  ext = ext.substr(0, kMaxExtensionLen);
  if (name.empty()) return result;
  size_t dot_pos;
  if (HasExtension(name, &dot_pos)) {
    // The dot itself is kept: "P.TXT" has dot_pos 2, keeps "P." and becomes "P.OLD".
    result.Set(name.substr(0, dot_pos));
  } else {
    result.Set(name);
    result.Append('.');
  }
  result.Append(ext);
  return result;
}

Str255 ScriptNameFor(std::string_view argument) {
  Str255 name(argument);
  size_t dot;
  bool has = HasExtension(name.View(), &dot);
  if (!has || dot == name.size()) name = ForceExtension(name.View(), "DAT");
  return name;
}

std::vector<std::string> BackupNames(std::string_view prompt) {
  std::vector<std::string> names;
  Str255 name = ForceExtension(prompt, "OLD");
  // A 76-byte prompt name without an extension grows to 80 bytes and gets no backup names.
  if (prompt.size() > kMaxNameLen || name.empty() || name.size() > kMaxNameLen) return names;
  std::string next(name.View());
  for (int i = 0; i < kBackupNames; ++i) {
    names.push_back(next);
    // Runs from "OLD" through "OLE" up to "OLW".
    next.back() = static_cast<char>(next.back() + 1);
  }
  return names;
}
