#include "common/lock_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/message.h"

namespace {

constexpr int kTakeTries = 5;
/// A record holds a run, a backup name and an absolute log name, each byte
/// of them at most 3 bytes once escaped.
constexpr size_t kRecordMax = 4 * PATH_MAX;

// Reads the lock's record, as far as a record can reach; *code gets the
// read's own code.
std::string ReadRecord(Os& os, int fd, uint16_t* code) {
  std::string text(kRecordMax, '\0');
  size_t got = 0;
  *code = ReadAll(os, fd, &text[0], text.size(), 0, &got);
  text.resize(*code == 0 ? got : 0);
  return text;
}

// Replaces the lock's record; 0 or the code.
uint16_t WriteRecord(LockFile& lock, std::string_view text) {
  size_t done;
  uint16_t code = WriteAll(lock.os, lock.fd, text.data(), text.size(), 0, &done);
  if (code == 0) code = IoCodeFromErrno(lock.os.Truncate(lock.fd, text.size()));
  if (code == 0) lock.text.assign(text);
  return code;
}

void Close(LockFile& lock) {
  lock.os.Close(lock.fd);
  lock.fd = -1;
}

// Opens the lock file for reading and writing without following a link:
// the one that exists, else a new one (*made then). An existing file is
// opened without O_CREAT, which a sticky folder refuses for another user's
// file where fs.protected_regular is set. O_NONBLOCK: a device or pipe under
// the name must not hold the run up before it is refused.
int OpenLockFile(Os& os, const char* path, bool* made) {
  for (int tries = 0; tries < kTakeTries; ++tries) {
    *made = false;
    int fd = os.Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd != -ENOENT) return fd;
    *made = true;
    fd = os.Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd != -EEXIST) return fd;
  }
  return -EAGAIN;
}

/// What a record left by a run that is gone means for the next run.
enum class Verdict { kStale, kUnfinished, kBroken, kSwapped };

// Judges a record read from the lock of `prompt`, giving its backup the
// prompt file's folder. The backup counts only as one of the prompt file's
// own backup names, a plain name in its folder; when the old prompts would
// be there, only as a regular file with one name. *code gets a look-up's
// failure.
Verdict Judge(Os& os, std::string_view prompt, LockRecord* rec, uint16_t* code) {
  *code = 0;
  if (!rec->backup.empty()) {
    if (rec->backup.find('/') != std::string::npos) return Verdict::kBroken;
    std::string named = std::string(prompt.substr(0, FolderPartLen(prompt))) + rec->backup;
    std::vector<std::string> own = BackupNames(prompt);
    if (std::find(own.begin(), own.end(), named) == own.end()) return Verdict::kBroken;
    rec->backup = named;
  }
  FileInfo info;
  switch (rec->stage) {
    case LockStage::kRunning:
    case LockStage::kFinished:
      return Verdict::kStale;
    case LockStage::kSwapped: {
      // The undo gave the prompt file's name the file it names: the names
      // as they stand are the truth. Until then the backup is as it was.
      OsName name(prompt);
      int r = name.valid ? os.LinkStat(name.path, &info) : name.error;
      if (r < 0 && r != -ENOENT) {
        *code = IoCodeFromErrno(r);
        return Verdict::kStale;
      }
      if (r == 0 && info.kind == FileKind::kRegular && info.id.ino == rec->file) return Verdict::kSwapped;
      break;
    }
    case LockStage::kUpgrading:
      break;
  }
  OsName backup(rec->backup);
  int r = backup.valid ? os.LinkStat(backup.path, &info) : backup.error;
  if (r < 0) {
    *code = IoCodeFromErrno(r);
    return Verdict::kStale;
  }
  if (info.kind == FileKind::kMissing) return Verdict::kStale;
  return PlainFileFault(info) == PlainFault::kNone ? Verdict::kUnfinished : Verdict::kBroken;
}

LockState StateOf(Verdict v) {
  switch (v) {
    case Verdict::kUnfinished: return LockState::kUnfinished;
    case Verdict::kBroken: return LockState::kBroken;
    case Verdict::kSwapped: return LockState::kSwapped;
    case Verdict::kStale: break;
  }
  return LockState::kTaken;
}

}  // namespace

LockState TakeLock(LockFile& lock, std::string_view prompt, std::string_view who, LockRecord* found,
                   uint16_t* failure, bool take_unfinished) {
  Os& os = lock.os;
  lock.name.assign(prompt);
  lock.name.append(kLockSuffix);
  *found = LockRecord();
  *failure = 0;
  OsName path(lock.name);
  if (!path.valid) {
    *failure = IoCodeFromErrno(path.error);
    return LockState::kFailed;
  }
  for (int tries = 0; tries < kTakeTries; ++tries) {
    bool made;
    int fd = OpenLockFile(os, path.path, &made);
    if (fd == -ELOOP) return LockState::kSymlink;
    if (fd == -EISDIR) return LockState::kNotRegular;
    if (fd < 0) {
      *failure = IoCodeFromErrno(fd);
      return LockState::kFailed;
    }
    lock.fd = fd;
    FileInfo held, named;
    int r = os.FileStat(fd, &held);
    PlainFault fault = r == 0 ? PlainFileFault(held) : PlainFault::kNone;
    if (fault != PlainFault::kNone) {
      Close(lock);
      return fault == PlainFault::kLinked ? LockState::kLinked : LockState::kNotRegular;
    }
    uint16_t code;
    if (r == 0) r = os.Lock(fd, LockOp::kTry);
    if (r == -EWOULDBLOCK) {
      ParseLockRecord(ReadRecord(os, fd, &code), found);
      Close(lock);
      return LockState::kBusy;
    }
    if (r == 0) r = os.LinkStat(path.path, &named);
    if (r < 0) {
      Close(lock);
      *failure = IoCodeFromErrno(r);
      return LockState::kFailed;
    }
    if (named.kind == FileKind::kMissing || !(named.id == held.id)) {
      Close(lock);  // its holder removed it as we opened it: take the new one
      continue;
    }
    lock.id = held.id;
    std::string text = ReadRecord(os, fd, &code);
    LockRecord rec;
    Verdict verdict = Verdict::kStale;
    if (code == 0) verdict = ParseLockRecord(text, &rec) ? Judge(os, prompt, &rec, &code) : Verdict::kBroken;
    if (verdict == Verdict::kBroken) rec = LockRecord();
    *found = rec;
    if (code == 0 && verdict != Verdict::kStale && (take_unfinished || verdict != Verdict::kSwapped)) {
      if (!take_unfinished) {
        Close(lock);
        return StateOf(verdict);
      }
      // Held, with the record left as it is until the backup is back.
      lock.record = rec;
      lock.text = text;
      return StateOf(verdict);
    }
    // An undo's swap that stands is taken as it stands once it is durable:
    // no later record may get to the disk before it.
    if (code == 0 && verdict == Verdict::kSwapped) code = SyncFolder(os, lock.name);
    LockRecord mine;
    mine.who.assign(who);
    if (code == 0) code = WriteRecord(lock, LockRecordText(mine));
    if (code != 0) {
      // A lock file that holds no record of this run is never left behind;
      // the failure told is the record's, not that of the removal.
      if (made) (void)ReleaseLock(lock);
      if (lock.Held()) Close(lock);
      *failure = code;
      return LockState::kFailed;
    }
    lock.record = mine;
    return LockState::kTaken;
  }
  *failure = EAGAIN;
  return LockState::kFailed;
}

LockState ProbeLock(LockFile& lock, std::string_view prompt, LockRecord* found) {
  Os& os = lock.os;
  lock.name.assign(prompt);
  lock.name.append(kLockSuffix);
  *found = LockRecord();
  OsName path(lock.name);
  int fd = path.valid ? os.Open(path.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0) : path.error;
  if (fd < 0) return LockState::kTaken;
  FileInfo held;
  LockState state = LockState::kTaken;
  if (os.FileStat(fd, &held) == 0 && PlainFileFault(held) == PlainFault::kNone) {
    uint16_t code;
    std::string text = ReadRecord(os, fd, &code);
    LockRecord rec;
    if (os.Lock(fd, LockOp::kTest) == -EWOULDBLOCK) {
      ParseLockRecord(text, found);
      state = LockState::kBusy;
    } else if (code == 0) {
      Verdict verdict = ParseLockRecord(text, &rec) ? Judge(os, prompt, &rec, &code) : Verdict::kBroken;
      if (code == 0 && (verdict == Verdict::kUnfinished || verdict == Verdict::kBroken)) {
        state = StateOf(verdict);
        if (verdict == Verdict::kUnfinished) *found = rec;
      }
    }
  }
  os.Close(fd);
  return state;
}

Str255 LockRefusal(const LockFile& lock, LockState state, std::string_view prompt, const LockRecord& found) {
  switch (state) {
    case LockState::kBusy:
      return Compose({"Prompt file ", prompt, " is in use by another run (", found.who,
                      "), please try again when it has finished"});
    case LockState::kUnfinished:
      return Compose({"An earlier upgrade of ", prompt, " did not finish: its old prompts are in ", found.backup,
                      " (see ", lock.name, "), please correct and restart"});
    case LockState::kBroken:
      return Compose({"Lock file ", lock.name, " names no backup of ", prompt,
                      " and may be removed once no run works on the file, please correct and restart"});
    case LockState::kSymlink:
      return Compose({"Lock file ", lock.name, " is a symbolic link, please correct and restart"});
    case LockState::kNotRegular:
      return Compose({"Lock file ", lock.name, " is not a regular file, please correct and restart"});
    case LockState::kLinked:
      return Compose({"Lock file ", lock.name, " has more than one name (a hard link), please correct and restart"});
    case LockState::kTaken:
    case LockState::kSwapped:
    case LockState::kFailed:
      break;
  }
  return Str255();
}

Str255 LockWayBack(LockState state, std::string_view prompt) {
  if (state != LockState::kUnfinished) return Str255();
  return Compose({"To put the old prompts back: prompts undo ", prompt});
}

uint16_t ReplaceLockRecord(LockFile& lock, std::string_view text) {
  uint16_t code = WriteRecord(lock, text);
  if (code == 0) code = IoCodeFromErrno(lock.os.Sync(lock.fd, /*metadata=*/false));
  return code;
}

uint16_t RecordBackup(LockFile& lock, std::string_view backup, std::string_view log) {
  LockRecord rec;
  rec.who = lock.record.who;
  rec.stage = LockStage::kUpgrading;
  rec.backup.assign(backup);
  uint16_t code = 0;
  if (!log.empty() && log[0] != '/') {
    char cwd[PATH_MAX];
    code = IoCodeFromErrno(lock.os.CurrentFolder(cwd, sizeof cwd));
    if (code == 0) rec.log.append(cwd).append("/");
  }
  rec.log.append(log);
  if (code == 0) code = ReplaceLockRecord(lock, LockRecordText(rec));
  // The lock's name too: the prompt file moves next.
  if (code == 0) code = SyncFolder(lock.os, lock.name);
  if (code == 0) lock.record = rec;
  return code;
}

uint16_t RecordFinished(LockFile& lock) {
  LockRecord rec = lock.record;
  rec.stage = LockStage::kFinished;
  uint16_t code = ReplaceLockRecord(lock, LockRecordText(rec));
  if (code == 0) lock.record = rec;
  return code;
}

uint16_t ReleaseLock(LockFile& lock) {
  if (!lock.Held()) return 0;
  OsName path(lock.name);
  // No call removes a name by the file it stands for: the name is checked
  // just before the unlink, and a short window remains in which another
  // file could take the name.
  FileInfo named;
  int r = lock.os.LinkStat(path.path, &named);
  if (r == 0 && named.kind != FileKind::kMissing && named.id == lock.id) r = lock.os.Unlink(path.path);
  Close(lock);
  return IoCodeFromErrno(r);
}

void LeaveLock(LockFile& lock) {
  if (lock.Held()) Close(lock);
}
