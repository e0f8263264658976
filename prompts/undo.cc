#include "prompts/undo.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/lock_file.h"
#include "common/log_file.h"
#include "common/os.h"
#include "prompts/output.h"

namespace {

// What a name itself is (lstat) into *info: -1, or the status after the
// message when that cannot be told.
int Itself(Prompts& p, std::string_view name, FileInfo* info) {
  *info = FileInfo();
  OsName os_name(name);
  int r = os_name.valid ? CurrentOs().LinkStat(os_name.path, info) : os_name.error;
  return r < 0 ? FileError(p, "Error reading ", name, IoCodeFromErrno(r)) : -1;
}

// Why a file is no prompt file to move ("" when it is one): a link would
// be moved instead of its file, and a file with more names would keep the
// other names as they are.
std::string NotAPlainFile(std::string_view name, const FileInfo& info) {
  if (info.kind == FileKind::kMissing) return " is not a regular file";  // a backup that is not there
  switch (PlainFileFault(info)) {
    case PlainFault::kNone: return "";
    case PlainFault::kSymlink: return " is a symbolic link to " + LinkTarget(name) + ": name the file itself";
    case PlainFault::kNotRegular: return " is not a regular file";
    case PlainFault::kLinked:
      return " has " + std::to_string(info.links) + " names (hard links): an undo would leave the others as they are";
  }
  return "";
}

// "12 records", or the bytes of a file that is no whole number of records.
std::string Size(const FileInfo& info) {
  uint64_t records = info.size / kRecordSize;
  if (info.size % kRecordSize != 0) return std::to_string(info.size) + " bytes";
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

// A backup's line in the list of several: its name, size and time.
std::string Listed(const std::string& name, const FileInfo& info) {
  char when[32] = "";
  time_t t = static_cast<time_t>(info.mtime);
  struct tm local;
  if (localtime_r(&t, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  return "  " + name + "  " + Size(info) + "  " + when;
}

// Chooses the backup to put back: the one given (which must be one of the
// prompt file's own backup names), else the one a killed run's lock names,
// else the only one there is. Returns -1 with *backup set, or the status
// after the message.
int ChooseBackup(Prompts& p, const std::vector<std::string>& names, const LockRecord& found, std::string* backup) {
  std::string_view prompt = p.file;
  FileInfo info;
  if (!p.backup_name.empty()) {
    // By identity, so that ./PROMPTS.OLD and PROMPTS.OLD are one name; a
    // file of another name is never swapped in, whatever it holds.
    FileInfo given;
    if (int status = Itself(p, p.backup_name, &given); status >= 0) return status;
    for (const std::string& name : names) {
      if (int status = Itself(p, name, &info); status >= 0) return status;
      if (given.kind != FileKind::kMissing && info.kind != FileKind::kMissing && given.id == info.id) {
        *backup = name;
        return -1;
      }
    }
    Complain(p, {"prompts: ", p.backup_name, " is not a backup of ", prompt, names.empty() ? "" : " (",
                 names.empty() ? "" : names.front(), names.empty() ? "" : " to ",
                 names.empty() ? "" : names.back(), names.empty() ? "" : ", beside it)"});
    return kPromptsRefused;
  }
  if (!found.backup.empty() && FileExists(found.backup)) {
    *backup = found.backup;
    return -1;
  }
  std::vector<std::pair<std::string, FileInfo>> there;
  for (const std::string& name : names) {
    if (int status = Itself(p, name, &info); status >= 0) return status;
    if (info.kind != FileKind::kMissing) there.emplace_back(name, info);
  }
  if (there.size() == 1) {
    *backup = there.front().first;
    return -1;
  }
  if (there.empty()) {
    Complain(p, {"prompts: ", prompt, " has no backup to put back",
                 names.empty() ? "" : " (none of ", names.empty() ? "" : names.front(), names.empty() ? "" : " to ",
                 names.empty() ? "" : names.back(), names.empty() ? "" : " is there)"});
    return kPromptsRefused;
  }
  Complain(p, {"prompts: ", prompt, " has ", Decimal(static_cast<uint32_t>(there.size())),
               " backups: name the one to put back with --backup"});
  for (const auto& b : there) Complain(p, {Listed(b.first, b.second)});
  return kPromptsRefused;
}

// Opens the log named for the undo's line, refusing the files the undo
// moves or holds; -1, or the status after the message.
int OpenUndoLog(Prompts& p, LogFile& log, std::string_view name, const FileInfo& prompt, const FileInfo& backup,
                const LockFile& lock) {
  if (uint16_t code = LogOpen(log, name)) return FileError(p, "Error opening ", name, code);
  const FileId& id = log.info.id;
  if (log.owns_fd && ((prompt.kind != FileKind::kMissing && id == prompt.id) || id == backup.id || id == lock.id)) {
    LogClose(log);
    Complain(p, {"prompts: the log ", name, " is the prompt file, its backup or its lock: nothing was changed"});
    return kPromptsRefused;
  }
  return -1;
}

}  // namespace

int UndoRun(Prompts& p) {
  std::string_view prompt = p.file;
  FileInfo before;
  if (int status = Itself(p, prompt, &before); status >= 0) return status;
  if (before.kind != FileKind::kMissing) {
    std::string why = NotAPlainFile(prompt, before);
    if (!why.empty()) {
      Complain(p, {"prompts: ", prompt, why});
      return kPromptsRefused;
    }
  }
  LockFile lock;
  LockRecord found;
  std::string who = "prompts undo " + std::to_string(CurrentOs().ProcessId());
  LockState state = TakeLock(lock, prompt, who, &found, /*take_unfinished=*/true);
  if (state == LockState::kFailed) return FileError(p, "Error opening ", lock.name, IoResult());
  if (state != LockState::kTaken) {
    Complain(p, {"prompts: ", LockRefusal(lock, state, prompt, found).View()});
    return kPromptsRefused;
  }
  // A run that was killed left its lock, naming its backup and its log.
  bool killed = !found.backup.empty() && FileExists(found.backup);
  std::string backup;
  int status = ChooseBackup(p, BackupNames(prompt), found, &backup);
  FileInfo old;
  if (status < 0) status = Itself(p, backup, &old);
  if (status < 0) {
    std::string why = NotAPlainFile(backup, old);
    if (!why.empty()) {
      Complain(p, {"prompts: ", backup, why});
      status = kPromptsRefused;
    }
  }
  LogFile log;
  std::string_view log_name = p.log_given ? p.log_name : killed ? std::string_view(found.log) : std::string_view();
  if (status < 0 && !log_name.empty()) status = OpenUndoLog(p, log, log_name, before, old, lock);

  // The swap: both files survive it, and a second undo swaps them back.
  // Where the killed run left nothing under the prompt file's name, the
  // backup takes it, and never a name that is taken.
  bool swap = before.kind != FileKind::kMissing;
  bool moved = false;
  if (status < 0) {
    OsName a(prompt), b(backup);
    int r = swap ? CurrentOs().Exchange(a.path, b.path) : CurrentOs().Rename(b.path, a.path, /*replace=*/false);
    if (swap && (r == -EINVAL || r == -ENOSYS || r == -EOPNOTSUPP)) {
      Complain(p, {"prompts: the file system of ", prompt, " cannot swap two names in one step: nothing was "
                   "changed; put ", backup, " back by hand"});
      status = kPromptsRefused;
    } else if (r < 0) {
      status = FileError(p, swap ? "Error swapping " : "Error renaming ", backup, IoCodeFromErrno(r));
    } else {
      moved = true;
      if (uint16_t code = SyncFolder(prompt)) status = FileError(p, "Error writing the folder of ", prompt, code);
    }
  }
  if (status < 0) {
    Str255 what = Compose({prompt, " now holds what ", backup, " held (", Size(old), ")"});
    Emit(p, what.View());
    Emit(p, "\n");
    if (swap) {
      EmitText(p, backup);
      Emit(p, " now holds what ");
      EmitText(p, prompt);
      Emit(p, killed ? " held, which the run that did not finish left there (" : " held (");
      Emit(p, Size(before));
      Emit(p, "); the same undo swaps them back\n");
    } else {
      EmitText(p, backup);
      Emit(p, " is gone: its file has its prompt file's name again\n");
    }
    if (killed) {
      Emit(p, "The lock ");
      EmitText(p, lock.name);
      Emit(p, ", which ");
      EmitText(p, found.who);
      Emit(p, " left when it did not finish, is removed\n");
    }
    status = FlushOutput(p);
    if (log.IsOpen()) {
      Str255 line = Compose({"Upgrade of ", prompt, " undone by prompts undo: ", prompt, " holds what ", backup,
                             swap ? " held, and " : " held", swap ? backup : "", swap ? " what " : "",
                             swap ? prompt : "", swap ? " held" : ""});
      uint16_t code = LogMend(log);
      if (code == 0) code = LogAdd(log, line.View());
      if (code == 0) code = LogSync(log);
      if (code != 0) status = FileError(p, "Error writing ", log_name, code);
    }
  }
  LogClose(log);
  // A killed run's lock stays, naming its backup, until that is back.
  if (killed && !moved) {
    LeaveLock(lock);
    return status;
  }
  ReleaseLock(lock);
  if (uint16_t code = IoResult()) status = FileError(p, "Error removing ", lock.name, code);
  return status;
}
