#include "common/lock_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "common/file_names.h"
#include "common/io_result.h"
#include "common/message.h"

namespace {

constexpr int kTakeTries = 5;
constexpr size_t kRecordMax = 512;

// The lock's record: "who\r\n" and, once known, "backup\r\n".
struct LockRecord {
  std::string_view who;
  std::string_view backup;
};

LockRecord ParseRecord(std::string_view text) {
  LockRecord rec;
  size_t end = text.find("\r\n");
  if (end == std::string_view::npos) return rec;
  rec.who = text.substr(0, end);
  text.remove_prefix(end + 2);
  end = text.find("\r\n");
  if (end != std::string_view::npos) rec.backup = text.substr(0, end);
  return rec;
}

// Reads the lock's record; an unreadable one is empty. *code gets the
// read's own code.
LockRecord ReadRecord(int fd, char (&text)[kRecordMax], uint16_t* code) {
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

}  // namespace

LockState TakeLock(LockFile& lock, std::string_view prompt, std::string_view who, Str255* other) {
  Os& os = CurrentOs();
  lock.name.Set(prompt);
  lock.name.Append(kLockSuffix);
  OsName path(lock.name.View(), lock.name.kCapacity);
  if (!path.valid) {
    SetIoResult(kIoNotFound);
    return LockState::kFailed;
  }
  for (int tries = 0; tries < kTakeTries; ++tries) {
    int fd = os.Open(path.path, O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
      SetIoResult(IoCodeFromErrno(fd));
      return LockState::kFailed;
    }
    lock.fd = fd;
    char text[kRecordMax];
    uint16_t code;
    int r = os.Lock(fd);
    if (r == -EWOULDBLOCK) {
      other->Set(ReadRecord(fd, text, &code).who);
      Close(lock);
      return LockState::kBusy;
    }
    FileInfo held, named;
    if (r == 0) r = os.FileStat(fd, &held);
    if (r == 0) r = os.Stat(path.path, &named);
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
    LockRecord rec = ReadRecord(fd, text, &code);
    // The backup lies in the prompt file's folder, and the record gives
    // its name there.
    Str255 backup = Compose({lock.name.View().substr(0, FolderPartLen(lock.name.View())), rec.backup});
    if (code == 0 && !rec.backup.empty() && FileExists(backup.View())) {
      *other = backup;
      Close(lock);
      return LockState::kUnfinished;
    }
    lock.who.Set(who);
    Str255 mine = Compose({who, "\r\n"});
    code = code != 0 ? code : WriteRecord(lock, mine.View());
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

void RecordBackup(LockFile& lock, std::string_view backup) {
  Str255 record = Compose({lock.who.View(), "\r\n", backup.substr(FolderPartLen(backup)), "\r\n"});
  uint16_t code = WriteRecord(lock, record.View());
  if (code == 0) code = IoCodeFromErrno(CurrentOs().Sync(lock.fd, /*metadata=*/false));
  if (code == 0) code = SyncFolder(lock.name.View());
  SetIoResult(code);
}

void ReleaseLock(LockFile& lock) {
  if (!lock.Held()) return;
  OsName path(lock.name.View(), lock.name.kCapacity);
  uint16_t code = IoCodeFromErrno(CurrentOs().Unlink(path.path));
  Close(lock);
  SetIoResult(code);
}

void LeaveLock(LockFile& lock) {
  if (lock.Held()) Close(lock);
}
