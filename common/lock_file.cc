#include "common/lock_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/message.h"

namespace {

constexpr int kTakeTries = 5;
/// A record holds a run, a backup name and an absolute log name.
constexpr size_t kRecordMax = 2 * PATH_MAX + 256;

// The lock's record: "who\r\n", and once known "backup\r\nlog\r\n".
LockRecord ParseRecord(std::string_view text) {
  LockRecord rec;
  std::string* field[] = {&rec.who, &rec.backup, &rec.log};
  for (std::string* f : field) {
    size_t end = text.find("\r\n");
    if (end == std::string_view::npos) break;
    f->assign(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return rec;
}

// Reads the lock's record; an unreadable one is empty. *code gets the
// read's own code.
LockRecord ReadRecord(int fd, uint16_t* code) {
  char text[kRecordMax];
  size_t got = 0;
  *code = ReadAll(fd, text, sizeof text, 0, &got);
  return ParseRecord(std::string_view(text, *code == 0 ? got : 0));
}

// Replaces the lock's record; 0 or the code.
uint16_t WriteRecord(LockFile& lock, std::string_view text) {
  size_t done;
  uint16_t code = WriteAll(lock.fd, text.data(), text.size(), 0, &done);
  if (code == 0) code = IoCodeFromErrno(CurrentOs().Truncate(lock.fd, text.size()));
  return code;
}

void Close(LockFile& lock) {
  CurrentOs().Close(lock.fd);
  lock.fd = -1;
}

// Opens the lock file for reading and writing without following a link:
// the one that exists, else a new one. An existing file is opened without
// O_CREAT, which a sticky folder refuses for another user's file where
// fs.protected_regular is set. O_NONBLOCK: a device or pipe under the name
// must not hold the run up before it is refused.
int OpenLockFile(const char* path) {
  Os& os = CurrentOs();
  for (int tries = 0; tries < kTakeTries; ++tries) {
    int fd = os.Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd != -ENOENT) return fd;
    fd = os.Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd != -EEXIST) return fd;
  }
  return -EAGAIN;
}

}  // namespace

LockState TakeLock(LockFile& lock, std::string_view prompt, std::string_view who, LockRecord* found,
                   bool take_unfinished) {
  Os& os = CurrentOs();
  lock.name.assign(prompt);
  lock.name.append(kLockSuffix);
  *found = LockRecord();
  OsName path(lock.name);
  if (!path.valid) {
    SetIoResult(IoCodeFromErrno(path.error));
    return LockState::kFailed;
  }
  for (int tries = 0; tries < kTakeTries; ++tries) {
    int fd = OpenLockFile(path.path);
    if (fd == -ELOOP) return LockState::kSymlink;
    if (fd == -EISDIR) return LockState::kNotRegular;
    if (fd < 0) {
      SetIoResult(IoCodeFromErrno(fd));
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
      *found = ReadRecord(fd, &code);
      Close(lock);
      return LockState::kBusy;
    }
    if (r == 0) r = os.LinkStat(path.path, &named);
    if (r < 0) {
      Close(lock);
      SetIoResult(IoCodeFromErrno(r));
      return LockState::kFailed;
    }
    if (named.kind == FileKind::kMissing || !(named.id == held.id)) {
      Close(lock);  // its holder removed it as we opened it: take the new one
      continue;
    }
    lock.id = held.id;
    *found = ReadRecord(fd, &code);
    // The backup lies in the prompt file's folder, and the record gives
    // its name there.
    if (code == 0 && !found->backup.empty()) {
      found->backup.insert(0, lock.name.substr(0, FolderPartLen(lock.name)));
      if (FileExists(found->backup)) {
        if (!take_unfinished) {
          Close(lock);
          return LockState::kUnfinished;
        }
        // Held, with the record left as it is until the backup is back.
        lock.who.assign(who);
        return LockState::kTaken;
      }
    }
    lock.who.assign(who);
    std::string mine = lock.who + "\r\n";
    code = code != 0 ? code : WriteRecord(lock, mine);
    if (code != 0) {
      Close(lock);
      SetIoResult(code);
      return LockState::kFailed;
    }
    return LockState::kTaken;
  }
  SetIoResult(EAGAIN);
  return LockState::kFailed;
}

Str255 LockRefusal(const LockFile& lock, LockState state, std::string_view prompt, const LockRecord& found) {
  switch (state) {
    case LockState::kBusy:
      return Compose({"Prompt file ", prompt, " is in use by another run (", found.who,
                      "), please try again when it has finished"});
    case LockState::kUnfinished:
      return Compose({"An earlier upgrade of ", prompt, " did not finish: its old prompts are in ", found.backup,
                      " (see ", lock.name, "), please correct and restart"});
    case LockState::kSymlink:
      return Compose({"Lock file ", lock.name, " is a symbolic link, please correct and restart"});
    case LockState::kNotRegular:
      return Compose({"Lock file ", lock.name, " is not a regular file, please correct and restart"});
    case LockState::kLinked:
      return Compose({"Lock file ", lock.name, " has more than one name (a hard link), please correct and restart"});
    case LockState::kTaken:
    case LockState::kFailed:
      break;
  }
  return Str255();
}

void RecordBackup(LockFile& lock, std::string_view backup, std::string_view log) {
  std::string record = lock.who + "\r\n";
  record.append(backup.substr(FolderPartLen(backup)));
  record += "\r\n";
  uint16_t code = 0;
  if (!log.empty() && log[0] != '/') {
    char cwd[PATH_MAX];
    code = IoCodeFromErrno(CurrentOs().CurrentFolder(cwd, sizeof cwd));
    if (code == 0) record.append(cwd).append("/");
  }
  record.append(log);
  record += "\r\n";
  if (code == 0) code = WriteRecord(lock, record);
  if (code == 0) code = IoCodeFromErrno(CurrentOs().Sync(lock.fd, /*metadata=*/false));
  if (code == 0) code = SyncFolder(lock.name);
  SetIoResult(code);
}

void ReleaseLock(LockFile& lock) {
  if (!lock.Held()) return;
  OsName path(lock.name);
  // No call removes a name by the file it stands for: the name is checked
  // just before the unlink, and a short window remains in which another
  // file could take the name.
  FileInfo named;
  int r = CurrentOs().LinkStat(path.path, &named);
  if (r == 0 && named.kind != FileKind::kMissing && named.id == lock.id) r = CurrentOs().Unlink(path.path);
  uint16_t code = IoCodeFromErrno(r);
  Close(lock);
  SetIoResult(code);
}

void LeaveLock(LockFile& lock) {
  if (lock.Held()) Close(lock);
}
