#include "prompts/undo_files.h"

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/prompt_file.h"

namespace {

// "P.OLD to P.OLW", the range of the prompt file's own backup names.
std::string Range(const std::vector<std::string>& names) {
  return names.empty() ? std::string() : names.front() + " to " + names.back();
}

// The backup among the prompt file's own names: --backup's, the killed
// run's, or the only one. -1 with u.backup set, or the status.
int Choose(Output& out, const UndoOptions& o, Undo& u) {
  std::string_view prompt = o.file;
  FileInfo info;
  if (!o.backup_name.empty()) {
    // By identity, so that ./PROMPTS.OLD and PROMPTS.OLD are one name; a
    // file of another name is never swapped in, whatever it holds.
    FileInfo given;
    if (int status = Itself(out, o.backup_name, &given); status >= 0) return status;
    for (const std::string& name : u.names) {
      if (int status = Itself(out, name, &info); status >= 0) return status;
      if (given.kind != FileKind::kMissing && info.kind != FileKind::kMissing && given.id == info.id) {
        u.backup = name;
        break;
      }
    }
    if (u.backup.empty()) {
      bool none = u.names.empty();
      Complain(out, {o.backup_name, " is not a backup of ", prompt, none ? "" : " (", Range(u.names),
                     none ? "" : ", beside it)"});
      return kPromptsRefused;
    }
    // The old prompts of a run that did not finish go back first: its lock
    // tells where they are until then.
    if (u.Killed() && u.backup != u.found.backup) {
      Complain(out, {o.backup_name, " is not the backup ", u.lock.name, " names: an earlier upgrade of ",
                     prompt, " did not finish, and its old prompts are in ", u.found.backup});
      return kPromptsRefused;
    }
    return -1;
  }
  if (u.Killed()) {
    u.backup = u.found.backup;
    return -1;
  }
  std::vector<BackupEntry> there;
  FileId itself = u.before.kind != FileKind::kMissing ? u.before.id : FileId();
  if (int status = FindBackups(out, u.names, itself, &there); status >= 0) return status;
  if (there.size() == 1) {
    u.backup = there.front().name;
    return -1;
  }
  if (there.empty()) {
    bool none = u.names.empty();
    Complain(out, {prompt, " has no backup to put back", none ? "" : " (none of ", Range(u.names),
                   none ? "" : " is there)"});
    return kPromptsRefused;
  }
  Complain(out, {prompt, " has ", Decimal(static_cast<uint32_t>(there.size())),
                 " backups: name the one to put back with --backup"});
  for (const std::string& row : BackupRows(there, u.lock.name, u.found.backup)) ComplainMore(out, {row});
  return kPromptsRefused;
}

// Why the log a killed run's lock names may take no line ("" when it may):
// the record is believed only from a lock of the user running the undo or
// of root that no one else may write, and the log must be a plain file
// that is none of the files the undo moves or holds. *info gets the log.
std::string RecordLogRefused(const Undo& u, FileInfo* info) {
  Os& os = u.lock.os;
  const std::string& log = u.found.log;
  FileInfo lock;
  uint32_t uid, gid, mask;
  os.Identity(&uid, &gid, &mask);
  if (os.FileStat(u.lock.fd, &lock) != 0) return u.lock.name + " cannot be looked at";
  if (lock.uid != 0 && lock.uid != uid) {
    return u.lock.name + " belongs to user " + std::to_string(lock.uid) + ", not to root or the user running the undo";
  }
  if ((lock.mode & 022) != 0) return u.lock.name + " may be written by users other than its owner";
  OsName name(log);
  if (!name.valid || os.LinkStat(name.path, info) != 0 || info->kind == FileKind::kMissing) {
    return log + " is not there";
  }
  std::string why = NotAPlainFile(os, log, *info, "", "");
  if (!why.empty()) return log + why;
  bool moved_or_held = info->id == u.lock.id || (u.before.kind != FileKind::kMissing && info->id == u.before.id);
  for (const std::string& backup : u.names) {
    FileInfo b;
    OsName b_name(backup);
    if (b_name.valid && os.LinkStat(b_name.path, &b) == 0 && b.kind != FileKind::kMissing && b.id == info->id) {
      moved_or_held = true;
    }
  }
  return moved_or_held ? log + " is the prompt file, a backup or the lock" : std::string();
}

}  // namespace

std::string NotAPromptFileToMove(Os& os, std::string_view name, const FileInfo& info) {
  if (info.kind == FileKind::kMissing) return " is not a regular file";  // a backup that is not there
  // A link would be moved instead of its file, and a file with more names
  // would keep the other names as they are.
  return NotAPlainFile(os, name, info, ": name the file itself", ": an undo would leave the others as they are");
}

int ChooseBackup(Output& out, const UndoOptions& o, Undo& u) {
  if (int status = Choose(out, o, u); status >= 0) return status;
  if (int status = Itself(out, u.backup, &u.old); status >= 0) return status;
  std::string why = NotAPromptFileToMove(out.os, u.backup, u.old);
  if (!why.empty()) {
    Complain(out, {u.backup, why});
    return kPromptsRefused;
  }
  // Talmere's backups have the prompt file's owner: a file another user
  // put under a backup name is never made the prompt file.
  uint32_t uid, gid, mask;
  out.os.Identity(&uid, &gid, &mask);
  uint32_t owner = u.before.kind != FileKind::kMissing ? u.before.uid : uid;
  if (u.old.uid != owner && u.old.uid != 0) {
    Complain(out, {u.backup, " belongs to user ", Decimal(u.old.uid), ", not to the owner of ", o.file,
                   " or root: nothing was changed"});
    return kPromptsRefused;
  }
  return -1;
}

int ChooseUndoLog(Output& out, const UndoOptions& o, Undo& u) {
  FileInfo info;
  if (o.log_given) {
    u.log_name.assign(o.log_name);
  } else if (u.Killed() && !u.found.log.empty()) {
    u.not_used = RecordLogRefused(u, &info);
    if (u.not_used.empty()) u.log_name = u.found.log;
  }
  if (u.log_name.empty()) return -1;
  const std::string& name = u.log_name;
  FileInfo there;
  OsName os_name(name);
  int r = os_name.valid ? out.os.Stat(os_name.path, &there) : os_name.error;
  if (r < 0) return FileError(out, "Error opening ", name, IoCodeFromErrno(r));
  if (there.kind == FileKind::kMissing) {
    // Made after the swap, in a folder that must be there now.
    OsName folder_name(FolderOf(name));
    FileInfo f;
    if (!folder_name.valid || out.os.Stat(folder_name.path, &f) != 0 || f.kind != FileKind::kDirectory) {
      return FileError(out, "Error opening ", name, kIoNotFound);
    }
    return -1;
  }
  if (uint16_t code = LogOpen(u.log, name)) return FileError(out, "Error opening ", name, code);
  const FileId& id = u.log.info.id;
  if (!o.log_given && !(id == info.id)) {
    // The log the lock names changed as it was opened.
    LogClose(u.log);
    u.not_used = name + " changed as it was opened";
    u.log_name.clear();
    return -1;
  }
  if (u.log.owns_fd &&
      ((u.before.kind != FileKind::kMissing && id == u.before.id) || id == u.old.id || id == u.lock.id)) {
    LogClose(u.log);
    Complain(out, {"the log ", name, " is the prompt file, its backup or its lock: nothing was changed"});
    return kPromptsRefused;
  }
  return -1;
}

uint16_t WriteUndoLine(Undo& u, std::string_view prompt, bool swap, bool durable, bool* opening) {
  *opening = !u.log.IsOpen();
  if (*opening) {
    if (uint16_t code = LogOpen(u.log, u.log_name)) return code;
  }
  *opening = false;
  std::string_view backup = u.backup;
  Str255 line = Compose({"Upgrade of ", prompt, " undone by prompts undo: ", prompt, " holds what ", backup,
                         swap ? " held, and " : " held", swap ? backup : "", swap ? " what " : "", swap ? prompt : "",
                         swap ? " held" : "", durable ? "" : ", not known to be on disk"});
  uint16_t code = LogMend(u.log);
  if (code == 0) code = LogAdd(u.log, line.View());
  if (code == 0) code = LogSync(u.log);
  return code;
}
