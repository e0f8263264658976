// A prompt file's own backups as the operator is shown them: the backup
// names that are there, newest first, each with its size, the time its
// bytes were last written and what marks it. undo lists them when it
// cannot choose, and prompts backups lists and prunes them.
#ifndef PROMPTS_BACKUP_LIST_H_
#define PROMPTS_BACKUP_LIST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"
#include "prompts/output.h"

/// One of a prompt file's own backup names that is there.
struct BackupEntry {
  std::string name;
  FileInfo info;        ///< the name itself (lstat)
  std::string same_as;  ///< a file that holds the same bytes, when it was asked ("" for none)
};

/// What a name itself is (lstat) into *info: -1, or the status after the
/// message when that cannot be told.
int Itself(Output& out, std::string_view name, FileInfo* info);
/// "12 records", or the bytes of a file that is no whole number of records.
std::string Size(const FileInfo& info);
/// When the bytes were last written, to the second, in local time:
/// "2026-12-01 02:30:00".
std::string WrittenAt(int64_t mtime);

/// The names among `names` (a prompt file's own backup names) that are
/// there, as entries of any kind, newest first: by the time their bytes
/// were last written, and of two written in the same second the one
/// talmere tries later first. A file with the identity `except` (the
/// prompt file itself, whose own name may be among them) is left out.
/// Returns -1, or the status after the message when a name cannot be
/// looked at.
int FindBackups(Output& out, const std::vector<std::string>& names, const FileId& except,
                std::vector<BackupEntry>* found);

/// The list's lines, indented and aligned: the name, the size (or what
/// the name is when it is no regular file), the time, and the marks:
/// "newest" (of several), "named by LOCK" for the one `lock_backup` names,
/// "same bytes as NAME".
std::vector<std::string> BackupRows(const std::vector<BackupEntry>& list, std::string_view lock_name,
                                    std::string_view lock_backup);

#endif  // PROMPTS_BACKUP_LIST_H_
