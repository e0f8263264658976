#include "prompts/backup_list.h"

#include <algorithm>
#include <ctime>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/prompt_file.h"

namespace {

// What stands in the size column: the size of a regular file (and its
// names, when it has more than one), else what the name is.
std::string SizeColumn(const FileInfo& info) {
  switch (info.kind) {
    case FileKind::kSymlink: return "a symbolic link";
    case FileKind::kDirectory: return "a folder";
    case FileKind::kOther:
    case FileKind::kMissing: return "not a regular file";
    case FileKind::kRegular: break;
  }
  if (info.links > 1) return Size(info) + ", " + std::to_string(info.links) + " names";
  return Size(info);
}

// Pads text with blanks to width.
std::string Padded(const std::string& text, size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

}  // namespace

int Itself(Output& out, std::string_view name, FileInfo* info) {
  *info = FileInfo();
  OsName os_name(name);
  int r = os_name.valid ? out.os.LinkStat(os_name.path, info) : os_name.error;
  return r < 0 ? FileError(out, "Error reading ", name, IoCodeFromErrno(r)) : -1;
}

std::string Size(const FileInfo& info) {
  PromptLayout layout = LayoutOfSize(info.size);
  if (layout.tail != 0) return std::to_string(info.size) + std::string(Plural(info.size, " byte", " bytes"));
  return std::to_string(layout.records) + std::string(Plural(layout.records, " record", " records"));
}

std::string WrittenAt(int64_t mtime) {
  char when[32] = "";
  time_t t = static_cast<time_t>(mtime);
  struct tm local;
  if (localtime_r(&t, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return when;
}

int FindBackups(Output& out, const std::vector<std::string>& names, const FileId& except,
                std::vector<BackupEntry>* found) {
  found->clear();
  for (size_t k = 0; k < names.size(); ++k) {
    BackupEntry e;
    e.name = names[k];
    if (int status = Itself(out, e.name, &e.info); status >= 0) return status;
    if (e.info.kind == FileKind::kMissing || e.info.id == except) continue;
    found->push_back(e);
  }
  // The names come in talmere's order: a stable sort keeps the later of
  // two written in the same second first once the order is reversed.
  std::reverse(found->begin(), found->end());
  std::stable_sort(found->begin(), found->end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.info.mtime > b.info.mtime; });
  return -1;
}

std::vector<std::string> BackupRows(const std::vector<BackupEntry>& list, std::string_view lock_name,
                                    std::string_view lock_backup) {
  // The sizes' numbers stand right-aligned, the words after them and
  // what stands instead of a size left-aligned.
  size_t name_width = 0, digits = 0, size_width = 0;
  std::vector<std::string> sizes;
  for (const BackupEntry& e : list) {
    name_width = std::max(name_width, e.name.size());
    sizes.push_back(SizeColumn(e.info));
    digits = std::max(digits, sizes.back().find_first_not_of("0123456789"));
  }
  for (std::string& size : sizes) {
    size_t n = size.find_first_not_of("0123456789");
    if (n > 0 && n < digits) size.insert(0, digits - n, ' ');
    size_width = std::max(size_width, size.size());
  }
  std::vector<std::string> rows;
  for (size_t k = 0; k < list.size(); ++k) {
    const BackupEntry& e = list[k];
    std::string marks;
    auto mark = [&marks](const std::string& m) { marks += (marks.empty() ? "  " : ", ") + m; };
    if (k == 0 && list.size() > 1) mark("newest");
    if (!lock_backup.empty() && e.name == lock_backup) mark("named by " + std::string(lock_name));
    if (!e.same_as.empty()) mark("same bytes as " + e.same_as);
    rows.push_back("  " + Padded(e.name, name_width) + "  " + Padded(sizes[k], size_width) + "  " +
                   WrittenAt(e.info.mtime) + marks);
  }
  return rows;
}
