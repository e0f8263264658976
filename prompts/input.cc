#include "prompts/input.h"

#include <cerrno>
#include <string>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/lock_file.h"
#include "common/os.h"
#include "dryrun/digest.h"
#include "prompts/output.h"

namespace {

// The name of the file open on fd as the lock beside it is named: the name
// as given, or for a symbolic link the file it led to, whose lock is the
// one a run on it holds.
std::string LockedName(Os& os, std::string_view name, int fd) {
  OsName os_name(name);
  FileInfo itself;
  if (!os_name.valid || os.LinkStat(os_name.path, &itself) != 0 || itself.kind != FileKind::kSymlink) {
    return std::string(name);
  }
  std::string target = LinkTarget(os, "/proc/self/fd/" + std::to_string(fd));
  return target.empty() ? std::string(name) : target;
}

// Asks the lock of the file just opened: a run that holds it, or one that
// did not finish, may be rebuilding it. Returns -1 to go on, or the status
// after the message.
int AskLock(Output& out, PromptInput& in, InputUse use) {
  std::string file = LockedName(out.os, in.name, in.file.fd);
  LockFile lock(out.os);
  LockRecord found;
  LockState state = ProbeLock(lock, file, &found);
  if (state == LockState::kTaken) return -1;
  if (state == LockState::kBusy || use == InputUse::kCompare) {
    Complain(out, {LockRefusal(lock, state, in.name, found).View()});
    return kPromptsError;
  }
  if (state == LockState::kUnfinished) {
    in.left_backup = found.backup;
    Complain(out, {in.name, " may be half built: an earlier upgrade of it did not finish, and its old "
                   "prompts are in ", found.backup, " (see ", lock.name, "); prompts undo ", in.name,
                   " puts them back"});
  } else {
    Complain(out, {in.name, " may be half built: its lock ", lock.name, " names no backup of it"});
  }
  return -1;
}

}  // namespace

int OpenInput(Output& out, PromptInput& in, std::string_view name, InputUse use) {
  in.name = name;
  // An input is read more than once (its end, then its records), so a pipe
  // or a device cannot be one.
  if (InputFaultOf(out.os, name) == ESPIPE) {
    Complain(out, {name, " is not a regular file (a pipe or a device): prompts reads a prompt file more than once"});
    return kPromptsError;
  }
  if (uint16_t code = RecordOpen(in.file, name, Access::kRead)) return FileError(out, "Error opening ", name, code);
  if (int status = AskLock(out, in, use); status >= 0) return status;
  if (!out.to_name.empty() && WouldReplaceInput(out, "output file", out.to_name, in)) return kPromptsError;
  FileInfo info;
  if (uint16_t code = IoCodeFromErrno(out.os.FileStat(in.file.fd, &info))) {
    return FileError(out, "Error reading ", name, code);
  }
  // The layout, the odd record and the tail, all from the size.
  PromptLayout layout = LayoutOfSize(info.size);
  if (layout.records > kMaxRecords) {
    Complain(out, {name, " is no prompt file: ", Dec(layout.records),
                   " records, more than two sets of 65535 prompts"});
    return kPromptsRefused;
  }
  in.records = static_cast<uint32_t>(layout.records);
  in.per_set = static_cast<uint16_t>(layout.per_set);
  in.odd = layout.odd;
  in.tail = layout.tail;
  return kPromptsOk;
}

bool WouldReplaceInput(Output& out, std::string_view what, std::string_view name, const PromptInput& in) {
  OsName os_name(name);
  FileInfo there, info;
  if (!os_name.valid || out.os.Stat(os_name.path, &there) != 0 || there.kind == FileKind::kMissing) return false;
  if (out.os.FileStat(in.file.fd, &info) != 0 || !(info.id == there.id)) return false;
  Complain(out, {"the ", what, " ", name, " is the prompt file ", in.name, ", which it would replace"});
  return true;
}

int ReadInput(Output& out, PromptInput& in, uint32_t first, PromptRecord* buf, uint32_t count) {
  // Every command reads its prompt files a batch at a time: a termination
  // signal ends the reading at the next batch.
  if (TerminationSignal() != 0) return SignalStatus();
  uint16_t code = RecordSeek(in.file, first);
  if (code == 0) code = RecordReadMany(in.file, buf, count);
  if (code != 0) return FileError(out, "Error reading ", in.name, code);
  return kPromptsOk;
}

void CloseInput(PromptInput& in) {
  (void)RecordClose(in.file);  // a file that is not open gives a code, dropped here
}

void EmitJsonLayoutStart(Output& out, const PromptInput& in) {
  Emit(out, "{\"file\":");
  EmitJsonString(out, in.name);
  Emit(out, ",\"records\":");
  Emit(out, Decimal(in.records));
  Emit(out, ",\"prompts_per_set\":");
  Emit(out, Decimal(in.per_set));
}

int HashOpen(Output& out, std::string_view name, int fd, std::vector<char>& buf, std::string* hex) {
  Sha256 hash;
  uint64_t at = 0;
  for (;;) {
    if (TerminationSignal() != 0) return SignalStatus();
    size_t got = 0;
    if (uint16_t code = ReadAll(out.os, fd, buf.data(), buf.size(), at, &got)) {
      return FileError(out, "Error reading ", name, code);
    }
    hash.Add(std::string_view(buf.data(), got));
    at += got;
    if (got < buf.size()) break;
  }
  *hex = hash.HexDigest();
  return -1;
}

