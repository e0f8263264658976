// File operations by name, and the loops that move all of a buffer: the
// pieces that text files, record files and the tools share.
#ifndef COMMON_FILE_OPS_H_
#define COMMON_FILE_OPS_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/os.h"

/// A file name made ready for the operating system, NUL-terminated and
/// never cut: a cut name could name another file. A name longer than the
/// system takes is refused (error -ENAMETOOLONG), and so is one holding a
/// NUL byte, which names no file (-ENOENT).
struct OsName {
  char path[PATH_MAX];
  bool valid;
  int error;  ///< 0 when valid, else -errno
  explicit OsName(std::string_view name);
};

/// How many bytes of the name are its folder: up to and including the last
/// '/', 0 for a name in the current folder.
size_t FolderPartLen(std::string_view name);
/// The folder that holds the named file, as a name: its folder part, or
/// "." for a name in the current folder ("a/b" is in "a/", "/b" in "/").
std::string_view FolderOf(std::string_view name);

/// Whether a file operation's code is a termination signal's doing: a
/// call it broke off (EINTR), which the signal's report tells of, not a
/// failure's.
bool SignalBrokeOff(uint16_t code);

/// Opens the named file through os; the descriptor, or -errno (-ENOENT for
/// a name that names no file).
int OpenNamed(Os& os, std::string_view name, int flags, mode_t mode = 0666);

/// Where a write goes: at an offset, or at the descriptor's own position.
constexpr uint64_t kAtPosition = UINT64_MAX;

/// Writes all len bytes at offset (or at the position); *done gets the
/// bytes written. Returns 0 or the result code: a write that puts nothing,
/// or meets a full medium (ENOSPC), gives 101; one that a termination
/// signal breaks off or cuts short (SignalEndsCalls) gives EINTR's 4.
[[nodiscard]] uint16_t WriteAll(Os& os, int fd, const void* buf, size_t len, uint64_t offset, size_t* done);
/// Reads up to len bytes at offset; *done gets the bytes read, fewer than
/// len only at the end of the file. Returns 0 or the code of the failure:
/// a failure after some bytes is a failure, never a short file.
[[nodiscard]] uint16_t ReadAll(Os& os, int fd, void* buf, size_t len, uint64_t offset, size_t* done);

/// Makes the names in the folder that holds the named file durable
/// (fsync(2) of the folder). Returns 0 or the code.
[[nodiscard]] uint16_t SyncFolder(Os& os, std::string_view name);

/// Whether the name is taken by a directory entry of any kind (lstat(2)):
/// a symbolic link counts, wherever it leads. False when it cannot be told.
bool NameTaken(Os& os, std::string_view name);

/// What keeps a name from being a plain file that a run may move or write
/// through: a symbolic link (the link, not its file, would move), no
/// regular file (a folder, device or pipe), or a file with other names
/// (they would keep the old bytes). kMissing names are plain: nothing there.
enum class PlainFault { kNone, kSymlink, kNotRegular, kLinked };
PlainFault PlainFileFault(const FileInfo& itself);
/// The target of the symbolic link under the name, as the link holds it;
/// "" when it cannot be read.
std::string LinkTarget(Os& os, std::string_view name);
/// What keeps the name, which is `itself` (lstat), from being a plain file,
/// said for a message that names it first: " is a symbolic link to " and
/// its target, then after_link; " is not a regular file"; " has N names
/// (hard links)", then after_names. "" for a plain file.
std::string NotAPlainFile(Os& os, std::string_view name, const FileInfo& itself, std::string_view after_link,
                          std::string_view after_names);

/// What keeps a file, as stat(2) or fstat(2) tells of it (links followed),
/// from being an input that a tool reads: 0 for a regular file (or none:
/// the open tells); EISDIR for a folder; ESPIPE for a pipe, a device or a
/// socket, which cannot be read at a position nor twice, and whose read
/// may wait for ever.
uint16_t InputFault(const FileInfo& info);
/// InputFault of the named file; 0 when it cannot be looked at (the open
/// that follows says why).
uint16_t InputFaultOf(Os& os, std::string_view name);

/// Gives the file open on fd the owner and group of `like` where this run
/// may (as root; otherwise only the group, where the user is in it, and a
/// refusal is no failure), then its permission bits. Returns 0 or the
/// code of the failed chmod.
[[nodiscard]] uint16_t TakeOwnerAndMode(Os& os, int fd, const FileInfo& like);

/// Deletes the named file. Returns 0 or the code.
[[nodiscard]] uint16_t EraseFile(Os& os, std::string_view name);
/// Gives the file a new name. Without replace a file that has the new name
/// is never replaced (code 17); with it, that file is replaced in the same
/// step. Returns 0 or the code.
[[nodiscard]] uint16_t RenameFile(Os& os, std::string_view from, std::string_view to, bool replace = false);

/// A new file that appears whole under its name: it is written under a
/// temporary name in the same folder, made durable, and renamed over the
/// name (replacing a symbolic link there, never what it leads to), so that
/// the name holds the file it held before or all of the new one, also
/// after a power loss.
struct WholeFile {
  explicit WholeFile(Os& os_layer) : os(os_layer) {}
  Os& os;
  int fd = -1;
  std::string name;  ///< the file's name
  std::string temp;  ///< the folder, '.', the file's own name, '.', the process id, ".tmp"
  bool made = false;  ///< the temporary file exists and has not taken the name
};

/// The step of a whole file that failed.
enum class WholeStep : uint8_t { kNone, kWrite, kRename, kFolder };

/// Creates the temporary file of `name` with the permission bits mode (less
/// the umask): always a new file, never one that exists under the
/// temporary name, nor what a link there points to (O_CREAT | O_EXCL |
/// O_NOFOLLOW). Returns 0 or the code.
[[nodiscard]] uint16_t WholeFileCreate(WholeFile& f, std::string_view name, uint32_t mode = 0666);
/// Appends the bytes to the temporary file. Returns 0 or the code.
[[nodiscard]] uint16_t WholeFileWrite(WholeFile& f, std::string_view bytes);
/// Makes the temporary file's bytes durable (fdatasync), closes it, renames
/// it over the name, and makes the rename durable (fsync of the folder).
/// Returns 0 or the code, with the failing step in *step. A termination
/// signal before the rename stops it there (EINTR, kWrite). After a failure
/// before the rename the temporary file is left for WholeFileDrop.
[[nodiscard]] uint16_t WholeFileCommit(WholeFile& f, WholeStep* step);
/// Closes and removes the temporary file, when there is one. Returns 0 or
/// the code of the removal.
[[nodiscard]] uint16_t WholeFileDrop(WholeFile& f);

#endif  // COMMON_FILE_OPS_H_
