#include "prompts/backups.h"

#include <fcntl.h>

#include <memory>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/lock_file.h"
#include "common/log_file.h"
#include "prompts/backup_list.h"
#include "prompts/input.h"

namespace {

/// Files are hashed through a buffer of this many bytes.
constexpr size_t kChunk = 64 * 1024;

// The prompt file must be the file itself, as talmere backs it up: its
// backups lie beside it under its own name. Returns -1 with *info set, or
// the status after the message.
int LookAtPromptFile(Output& out, std::string_view file, FileInfo* info) {
  if (int status = Itself(out, file, info); status >= 0) return status;
  if (info->kind == FileKind::kMissing) return FileError(out, "Error opening ", file, kIoNotFound);
  std::string why = NotAPlainFile(out.os, file, *info, ": name the file itself",
                                  ": talmere backs up only a prompt file with one name");
  if (!why.empty()) {
    Complain(out, {file, why});
    return kPromptsRefused;
  }
  return -1;
}

// HashOpen for a backup, opened by its name as what it was found to be: a
// name that changed since is not hashed (*hex stays empty).
int HashBackup(Output& out, const BackupEntry& e, std::vector<char>& buf, std::string* hex) {
  hex->clear();
  int fd = OpenNamed(out.os, e.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return FileError(out, "Error reading ", e.name, IoCodeFromErrno(fd));
  FileInfo info;
  int status = out.os.FileStat(fd, &info) < 0 || !(info.id == e.info.id) ? -1 : HashOpen(out, e.name, fd, buf, hex);
  out.os.Close(fd);
  return status;
}

// Marks each regular backup that holds the same bytes as the prompt file
// (open on fd) or as another backup: sizes first, then the digests of the
// files whose size another shares. Returns -1, or the status.
int MarkSameBytes(Output& out, std::string_view file, int fd, const FileInfo& file_info,
                  std::vector<BackupEntry>& list) {
  std::vector<char> buf(kChunk);
  std::vector<std::string> digests(list.size());
  std::string file_digest;
  auto sized_like = [&](size_t k, uint64_t size) {
    return list[k].info.kind == FileKind::kRegular && list[k].info.size == size;
  };
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].info.kind != FileKind::kRegular) continue;
    bool shared = list[k].info.size == file_info.size;
    for (size_t j = 0; j < list.size() && !shared; ++j) shared = j != k && sized_like(j, list[k].info.size);
    if (!shared) continue;
    if (int status = HashBackup(out, list[k], buf, &digests[k]); status >= 0) return status;
    if (list[k].info.size == file_info.size && file_digest.empty()) {
      if (int status = HashOpen(out, file, fd, buf, &file_digest); status >= 0) return status;
    }
  }
  for (size_t k = 0; k < list.size(); ++k) {
    if (digests[k].empty()) continue;
    if (digests[k] == file_digest) {
      list[k].same_as.assign(file);
      continue;
    }
    for (size_t j = 0; j < list.size(); ++j) {
      if (j != k && digests[j] == digests[k]) {
        list[k].same_as = list[j].name;
        break;
      }
    }
  }
  return -1;
}

// The line for a prompt file none of whose backup names is there.
void SayNoBackup(Output& out, std::string_view file, const std::vector<std::string>& names) {
  EmitLine(out, {file, " has no backup (none of ", names.front(), " to ", names.back(), " is there)"});
}

// The names of the backups, newest first, "P.OLF, P.OLE".
std::string NameList(const std::vector<BackupEntry>& list) {
  std::string names;
  for (const BackupEntry& e : list) names += (names.empty() ? "" : ", ") + e.name;
  return names;
}

// prompts backups FILE: read as the readers read, asking the lock.
int ListBackups(Output& out, std::string_view file, const std::vector<std::string>& names) {
  auto in = std::make_unique<PromptInput>(out.os);
  if (int status = OpenInput(out, *in, file, InputUse::kShow)) return status;
  FileInfo info;
  if (uint16_t code = IoCodeFromErrno(out.os.FileStat(in->file.fd, &info))) {
    CloseInput(*in);
    return FileError(out, "Error reading ", file, code);
  }
  std::vector<BackupEntry> list;
  int status = FindBackups(out, names, info.id, &list);
  if (status < 0) status = MarkSameBytes(out, file, in->file.fd, info, list);
  CloseInput(*in);
  if (status >= 0) return status;
  if (list.empty()) {
    SayNoBackup(out, file, names);
    return FlushOutput(out);
  }
  EmitLine(out, {file, " has ", Decimal(static_cast<uint32_t>(list.size())),
                 Plural(list.size(), " backup:", " backups, newest first:")});
  std::string lock_name = std::string(file) + std::string(kLockSuffix);
  for (const std::string& row : BackupRows(list, lock_name, in->left_backup)) EmitLine(out, {row});
  return FlushOutput(out);
}

/// What a pruning works on.
struct Prune {
  explicit Prune(Os& os) : lock(os), log(os) {}
  std::string_view file;
  FileInfo file_info;
  LockFile lock;
  LockRecord found;  ///< what the lock recorded when it was there
  std::vector<BackupEntry> list;
  std::string_view log_name;  ///< "" for no log
  LogFile log;                ///< open before the first removal where it exists
  bool log_mended = false;
};

// Why what is under a backup name is no backup that may be pruned ("" when
// it is one): only a whole prompt file with one name, of the prompt file's
// owner or root, counts, and is ever removed.
std::string NoBackup(Output& out, const Prune& p, const BackupEntry& e) {
  std::string why = NotAPlainFile(out.os, e.name, e.info, "", "");
  if (!why.empty()) return e.name + why;
  if (e.info.size == 0 || e.info.size % kRecordSize != 0) {
    return e.name + " is no whole prompt file (" + Size(e.info) + ")";
  }
  if (e.info.uid != p.file_info.uid && e.info.uid != 0) {
    return e.name + " belongs to user " + std::to_string(e.info.uid) + ", not to the owner of " +
           std::string(p.file) + " or root";
  }
  return std::string();
}

// Opens --log's log where it exists, and refuses one that is the prompt
// file, its lock or one of its backups. A new log is made at the first
// removal only. Returns -1, or the status after the message.
int OpenPruneLog(Output& out, Prune& p) {
  if (p.log_name.empty()) return -1;
  FileInfo there;
  OsName name(p.log_name);
  int r = name.valid ? out.os.Stat(name.path, &there) : name.error;
  if (r < 0) return FileError(out, "Error opening ", p.log_name, IoCodeFromErrno(r));
  if (there.kind == FileKind::kMissing) return -1;
  if (uint16_t code = LogOpen(p.log, p.log_name)) return FileError(out, "Error opening ", p.log_name, code);
  if (!p.log.owns_fd) return -1;
  const FileId& id = p.log.info.id;
  bool forbidden = id == p.file_info.id || id == p.lock.id;
  for (const BackupEntry& e : p.list) forbidden = forbidden || id == e.info.id;
  if (forbidden) {
    Complain(out, {"the log ", p.log_name, " is the prompt file, one of its backups or its lock: nothing "
                   "was removed"});
    return kPromptsRefused;
  }
  return -1;
}

// The log's line for a removal, made durable. Returns 0 or the code;
// *opening says whether the open failed.
uint16_t LogRemoval(Prune& p, const BackupEntry& e, bool* opening) {
  *opening = !p.log.IsOpen();
  if (*opening) {
    if (uint16_t code = LogOpen(p.log, p.log_name)) return code;
  }
  *opening = false;
  if (!p.log_mended) {
    if (uint16_t code = LogMend(p.log)) return code;
    p.log_mended = true;
  }
  Str255 line = Compose({"Backup ", e.name, " of ", p.file, " removed by prompts backups (", Size(e.info),
                         ", last written ", WrittenAt(e.info.mtime), ")"});
  uint16_t code = LogAdd(p.log, line.View());
  if (code == 0) code = LogSync(p.log);
  return code;
}

// Removes one backup, when its name still stands for the file looked at,
// says so and logs it: one step that no signal splits. Returns -1 (*removed
// when it went), or the status after the message.
int RemoveBackup(Output& out, Prune& p, const BackupEntry& e, bool* removed) {
  *removed = false;
  HoldTerminationSignals();
  FileInfo now;
  OsName name(e.name);
  int r = name.valid ? out.os.LinkStat(name.path, &now) : name.error;
  int status = -1;
  if (r < 0) {
    status = FileError(out, "Error reading ", e.name, IoCodeFromErrno(r));
  } else if (now.kind != FileKind::kRegular || !(now.id == e.info.id) || now.links != 1) {
    EmitLine(out, {"Not removed: ", e.name, " changed as it was looked at"});
  } else if ((r = out.os.Unlink(name.path)) < 0) {
    status = FileError(out, "Error removing ", e.name, IoCodeFromErrno(r));
  } else {
    *removed = true;
    EmitLine(out, {"Removed ", e.name, " (", Size(e.info), ", last written ", WrittenAt(e.info.mtime), ")"});
    bool opening = false;
    uint16_t code = p.log_name.empty() ? 0 : LogRemoval(p, e, &opening);
    if (code != 0) status = FileError(out, opening ? "Error opening " : "Error writing ", p.log_name, code);
  }
  LetTerminationSignalsIn();
  return status;
}

// The backups past the newest `keep` removed, but the one the lock names;
// what is no backup is said and left; then the folder synced, and the
// backups kept and the names free said. Returns the status.
int RemoveOld(Output& out, Prune& p, uint32_t keep, const std::vector<std::string>& names) {
  std::vector<BackupEntry> kept;
  uint32_t counted = 0, removed_count = 0;
  int status = -1;
  for (const BackupEntry& e : p.list) {
    bool removed = false;
    std::string why = NoBackup(out, p, e);
    if (!why.empty()) {
      EmitLine(out, {"Not removed: ", why});
    } else if (counted < keep) {
      ++counted;
    } else if (e.name == p.found.backup) {
      EmitLine(out, {"Not removed: ", e.name, " is the backup ", p.lock.name, " names"});
    } else if (status < 0) {
      status = TerminationSignal() != 0 ? SignalStatus() : RemoveBackup(out, p, e, &removed);
    }
    if (removed) {
      ++removed_count;
    } else if (why.empty()) {
      kept.push_back(e);
    }
  }
  LogClose(p.log);
  if (removed_count > 0) {
    if (uint16_t code = SyncFolder(out.os, p.file)) {
      int failed = FileError(out, "Error writing the folder of ", p.file, code);
      if (status < 0) status = failed;
    }
  }
  if (status >= 0 && TerminationSignal() != 0) {
    Complain(out, {"interrupted by ", SignalName(TerminationSignal()), ": ",
                   Decimal(removed_count), Plural(removed_count, " backup", " backups"), " removed, ",
                   Decimal(static_cast<uint32_t>(kept.size())), " kept"});
  }
  uint32_t free = 0;
  for (const std::string& name : names) free += NameTaken(out.os, name) ? 0 : 1;
  Dec count(static_cast<uint32_t>(kept.size()));
  EmitLine(out, {p.file, " keeps ", kept.empty() ? std::string_view("no backup") : std::string_view(count),
                 kept.empty() ? "" : Plural(kept.size(), " backup: ", " backups: "), NameList(kept), "; ",
                 Decimal(free), " of its ", Decimal(static_cast<uint32_t>(names.size())),
                 " backup names are free"});
  int flushed = FlushOutput(out);
  return status >= 0 ? status : flushed;
}

// prompts backups --keep N FILE: under FILE's lock, taken as talmere takes
// it.
int KeepNewest(Output& out, const BackupsOptions& o, const std::vector<std::string>& names) {
  auto p = std::make_unique<Prune>(out.os);
  p->file = o.file;
  p->log_name = o.log_given ? o.log_name : std::string_view();
  if (int status = LookAtPromptFile(out, o.file, &p->file_info); status >= 0) return status;
  std::string who = "prompts backups " + std::to_string(out.os.ProcessId());
  uint16_t code;
  LockState state = TakeLock(p->lock, o.file, who, &p->found, &code);
  if (state == LockState::kFailed) return FileError(out, "Error opening ", p->lock.name, code);
  if (state != LockState::kTaken) {
    Complain(out, {LockRefusal(p->lock, state, o.file, p->found).View()});
    Str255 way = LockWayBack(state, o.file);
    if (!way.empty()) Complain(out, {way.View()});
    return kPromptsRefused;
  }
  // The prompt file as it is now, under the lock: never one of its own
  // backups, whatever name it has.
  int status = LookAtPromptFile(out, o.file, &p->file_info);
  if (status < 0) status = FindBackups(out, names, p->file_info.id, &p->list);
  if (status < 0) status = OpenPruneLog(out, *p);
  if (status < 0 && p->list.empty()) {
    SayNoBackup(out, o.file, names);
    status = FlushOutput(out);
  }
  if (status < 0) status = RemoveOld(out, *p, o.keep, names);
  LogClose(p->log);
  if (uint16_t released = ReleaseLock(p->lock)) {
    int failed = FileError(out, "Error removing ", p->lock.name, released);
    if (status == kPromptsOk) status = failed;
  }
  return status;
}

}  // namespace

int BackupsRun(Output& out, const BackupsOptions& o) {
  std::vector<std::string> names = BackupNames(o.file);
  if (names.empty()) {
    Complain(out, {o.file, " has no backup names: its backup name would be longer than 79 characters"});
    return kPromptsRefused;
  }
  if (o.keep > 0) return KeepNewest(out, o, names);
  FileInfo info;
  if (int status = LookAtPromptFile(out, o.file, &info); status >= 0) return status;
  return ListBackups(out, o.file, names);
}
