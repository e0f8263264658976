/*
 * Puts names, given as views, and whole buffers through the Os layer's calls, and turns negative
 * errno results into the codes callers act on. Names pass through OsName, whose error stands in
 * for the call's when the name is unusable. WriteAll and ReadAll repeat partial transfers. A
 * WholeFile goes through create, writes and commit in that order: its fd tells whether the
 * temporary file is open, its made whether that file still has to be removed, so WholeFileDrop can
 * follow any of these steps.
 */
#include "common/file_ops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "common/io_result.h"
#include "common/message.h"
#include "common/os.h"

OsName::OsName(std::string_view name) {
  error = 0;
  // A name of exactly PATH_MAX bytes is refused too, as the NUL needs the last place.
  if (name.size() >= sizeof path) {
    error = -ENAMETOOLONG;
    path[0] = '\0';
  } else {
    std::memcpy(path, name.data(), name.size());
    path[name.size()] = '\0';
    // Looks only at the name's own bytes, not at the NUL just added; the system would stop at an
    // inner NUL and open a shorter name.
    if (std::memchr(path, '\0', name.size()) != nullptr) error = -ENOENT;
  }
  valid = error == 0;
}

bool SignalBrokeOff(uint16_t code) { return code == EINTR && TerminationSignal() != 0; }

int OpenNamed(Os& os, std::string_view name, int flags, mode_t mode) {
  OsName os_name(name);
  if (!os_name.valid) return os_name.error;
  return os.Open(os_name.path, flags, mode);
}

uint16_t WriteAll(Os& os, int fd, const void* buf, size_t len, uint64_t offset, size_t* done) {
  const char* p = static_cast<const char*>(buf);
  *done = 0;
  while (*done < len) {
    // If 4 of 10 bytes were put, the next call starts at p + 4, asks for 6 and, with an offset
    // given, writes at offset + 4.
    ssize_t n = offset == kAtPosition ? os.Write(fd, p + *done, len - *done)
                                      : os.PWrite(fd, p + *done, len - *done, offset + *done);
    // Stopping on 0 also keeps the loop from running for ever without progress.
    if (n == 0 || n == -ENOSPC) return kIoShortWrite;
    if (n < 0) return IoCodeFromErrno(n);
    *done += static_cast<size_t>(n);
    // A signal that cut a write short (to a pipe or a terminal) ends it as
    // one it broke off: the rest could wait for ever on a reader that has
    // stopped reading.
    if (*done < len && SignalEndsCalls()) return IoCodeFromErrno(-EINTR);
  }
  return 0;
}

uint16_t ReadAll(Os& os, int fd, void* buf, size_t len, uint64_t offset, size_t* done) {
  char* p = static_cast<char*>(buf);
  *done = 0;
  while (*done < len) {
    ssize_t n = os.PRead(fd, p + *done, len - *done, offset + *done);
    if (n < 0) return IoCodeFromErrno(n);
    // The end of the file is no failure: 100 bytes asked of a 60-byte file return 0 with *done at
    // 60, so the caller has to compare.
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

size_t FolderPartLen(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string_view FolderOf(std::string_view name) {
  size_t len = FolderPartLen(name);
  return len == 0 ? std::string_view(".") : name.substr(0, len);
}

uint16_t SyncFolder(Os& os, std::string_view name) {
  OsName folder(FolderOf(name));
  if (!folder.valid) return IoCodeFromErrno(folder.error);
  int fd = os.Open(folder.path, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return IoCodeFromErrno(fd);
  // The code is taken before the close, so the folder is closed either way and only the sync's
  // result counts.
  uint16_t code = IoCodeFromErrno(os.Sync(fd, /*metadata=*/true));
  os.Close(fd);
  return code;
}

bool NameTaken(Os& os, std::string_view name) {
  OsName os_name(name);
  FileInfo info;
  // A name that cannot be looked up counts as free: a rename that must not
  // replace finds out for itself.
  if (!os_name.valid || os.LinkStat(os_name.path, &info) != 0) return false;
  return info.kind != FileKind::kMissing;
}

PlainFault PlainFileFault(const FileInfo& itself) {
  switch (itself.kind) {
    case FileKind::kMissing: return PlainFault::kNone;
    case FileKind::kSymlink: return PlainFault::kSymlink;
    case FileKind::kRegular: return itself.links > 1 ? PlainFault::kLinked : PlainFault::kNone;
    default: return PlainFault::kNotRegular;
  }
}

std::string LinkTarget(Os& os, std::string_view name) {
  OsName os_name(name);
  char target[PATH_MAX];
  ssize_t n = os_name.valid ? os.ReadLink(os_name.path, target, sizeof target) : -1;
  // readlink(2) adds no NUL, so the count alone sets the length; an invalid name or a failed call
  // gives "".
  return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string NotAPlainFile(Os& os, std::string_view name, const FileInfo& itself, std::string_view after_link,
                          std::string_view after_names) {
  switch (PlainFileFault(itself)) {
    case PlainFault::kNone: return "";
    case PlainFault::kSymlink: return " is a symbolic link to " + LinkTarget(os, name) + std::string(after_link);
    case PlainFault::kNotRegular: return " is not a regular file";
    case PlainFault::kLinked:
      return " has " + std::to_string(itself.links) + " names (hard links)" + std::string(after_names);
  }
  return "";
}

uint16_t InputFault(const FileInfo& info) {
  switch (info.kind) {
    case FileKind::kMissing:
    case FileKind::kRegular: return 0;
    case FileKind::kDirectory: return EISDIR;
    default: return ESPIPE;
  }
}

uint16_t InputFaultOf(Os& os, std::string_view name) {
  OsName os_name(name);
  FileInfo info;
  if (!os_name.valid || os.Stat(os_name.path, &info) != 0) return 0;
  return InputFault(info);
}

uint16_t TakeOwnerAndMode(Os& os, int fd, const FileInfo& like) {
  // chown(2) leaves an ID given as -1 unchanged.
  constexpr uint32_t kKeepId = static_cast<uint32_t>(-1);
  if (os.Chown(fd, like.uid, like.gid) != 0) os.Chown(fd, kKeepId, like.gid);
  // The mode comes last because a change of owner can clear the set-user-ID and set-group-ID bits.
  return IoCodeFromErrno(os.Chmod(fd, like.mode));
}

uint16_t EraseFile(Os& os, std::string_view name) {
  OsName os_name(name);
  return IoCodeFromErrno(os_name.valid ? os.Unlink(os_name.path) : os_name.error);
}

uint16_t RenameFile(Os& os, std::string_view from, std::string_view to, bool replace) {
  OsName old_name(from);
  OsName new_name(to);
  return IoCodeFromErrno(!old_name.valid   ? old_name.error
                         : !new_name.valid ? new_name.error
                                           : os.Rename(old_name.path, new_name.path, replace));
}

uint16_t WholeFileCreate(WholeFile& f, std::string_view name, uint32_t mode) {
  f.name.assign(name);
  size_t folder = FolderPartLen(name);
  char pid[12];
  f.temp.assign(name.substr(0, folder));
  // For "a/P.TXT" and process 42 this makes "a/.P.TXT.42.tmp"; staying in the same folder keeps
  // the later rename within one file system.
  f.temp.append(".").append(name.substr(folder)).append(".");
  f.temp.append(Long2Str(f.os.ProcessId(), pid)).append(".tmp");
  int fd = OpenNamed(f.os, f.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return IoCodeFromErrno(fd);
  f.fd = fd;
  // Set only once the exclusive open has succeeded, so WholeFileDrop never removes a file that
  // already had the temporary name.
  f.made = true;
  return 0;
}

uint16_t WholeFileWrite(WholeFile& f, std::string_view bytes) {
  if (f.fd < 0) return kIoNotOpen;
  size_t done;
  // Writing at the descriptor's position makes successive calls append. A failure may leave part
  // of the bytes in the temporary file.
  return WriteAll(f.os, f.fd, bytes.data(), bytes.size(), kAtPosition, &done);
}

uint16_t WholeFileCommit(WholeFile& f, WholeStep* step) {
  Os& os = f.os;
  *step = WholeStep::kWrite;
  if (f.fd < 0) return kIoNotOpen;
  // Has to come before the rename, or a power loss could leave the name on a file whose bytes
  // never reached the disk.
  uint16_t code = IoCodeFromErrno(os.Sync(f.fd, /*metadata=*/false));
  // A failed close may be a write that failed late.
  int closed = os.Close(f.fd);
  // Cleared even when the close failed: a second close in WholeFileDrop could hit another file
  // that got the same number.
  f.fd = -1;
  // A failed sync keeps its own code; the close's counts only after a good sync.
  if (code == 0) code = IoCodeFromErrno(closed);
  // Up to the rename a termination signal leaves the name as it was.
  if (code == 0 && TerminationSignal() != 0) code = EINTR;
  if (code != 0) return code;
  *step = WholeStep::kRename;
  code = RenameFile(os, f.temp, f.name, /*replace=*/true);
  if (code != 0) return code;
  // The temporary name is gone now. If the folder sync below fails, the new file still stands
  // under its name and WholeFileDrop has nothing to remove.
  f.made = false;
  *step = WholeStep::kFolder;
  code = SyncFolder(os, f.name);
  if (code == 0) *step = WholeStep::kNone;
  return code;
}

uint16_t WholeFileDrop(WholeFile& f) {
  if (f.fd >= 0) f.os.Close(f.fd);
  f.fd = -1;
  if (!f.made) return 0;
  // Cleared before the removal, so a second call returns 0 and does not try again, even if this
  // one fails.
  f.made = false;
  return EraseFile(f.os, f.temp);
}
