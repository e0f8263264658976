#include "numbering/numbering.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/message.h"
#include "common/io_result.h"
#include "common/lock_file.h"
#include "common/options.h"
#include "common/os.h"
#include "common/text_file.h"

namespace {
/// The copy is its owner's only until it has the input's permissions.
constexpr uint32_t kPrivateMode = 0600;
}  // namespace

uint32_t PromptNumber(uint32_t count, uint32_t num_recs) {
  return count % num_recs + (count >= num_recs ? 1 : 0);
}

namespace {

// Rewrites rec's text as "#" + number + " " + the old text, cut to 160
// bytes; the bytes after the new text keep their values.
void NumberRecord(PromptRecord& rec, uint32_t number) {
  char digits[12];
  std::string_view n = Long2Str(static_cast<int32_t>(number), digits);
  size_t prefix = n.size() + 2;  // "#", the digits, " "
  size_t room = PromptRecord::kCapacity - prefix;
  size_t kept = rec.size() < room ? rec.size() : room;
  // The old text moves behind the prefix. The new text is never shorter
  // than the old, so the bytes behind it are the input's own.
  std::memmove(rec.data + prefix, rec.data, kept);
  rec.data[0] = '#';
  std::memcpy(rec.data + 1, n.data(), n.size());
  rec.data[prefix - 1] = ' ';
  rec.len = static_cast<uint8_t>(prefix + kept);
}

// One line on standard error, escaped where that is a terminal; the file
// layer's result is dropped.
void Complain(Numbering& k, const Str255& line) {
  TextFile err(k.os);
  TextAttach(err, STDERR_FILENO);
  ErrorLine(err, {line.View()}, "\r\n");
}

int FileError(Numbering& k, std::string_view what, std::string_view name, uint16_t code) {
  // A call that a termination signal broke off is the signal's doing:
  // NumberRun says so.
  if (TerminationSignal() != 0) return SignalStatus();
  Complain(k, FileMessage(what, name, code));
  return kNumberFileError;
}

constexpr std::string_view kHelp =
    "Usage: kelvoran FILE\n"
    "Writes FILE.PR# (FILE's extension replaced), a copy of the prompt file FILE\n"
    "in which every prompt starts with \"#\", its number within its set and a blank.\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "  --           ends the options: FILE may then look like one\n"
    "Exit status: 0 done, 1 usage, 2 a file could not be used (one line on\n"
    "standard error says which), 128 + N ended by signal N.\n"
    "See man kelvoran.\n";

// Text on standard output as it is: kNumberOk, or after the message the
// status of a file that cannot be written.
int Say(Numbering& k, std::string_view text) {
  TextFile out(k.os);
  TextAttach(out, STDOUT_FILENO);
  if (uint16_t code = TextWrite(out, text)) return FileError(k, "Error writing ", "standard output", code);
  return kNumberOk;
}

// The usage lines; a line that cannot be written ends them, and the status
// says usage all the same.
void Usage(Numbering& k) {
  TextFile out(k.os);
  TextAttach(out, STDOUT_FILENO);
  for (std::string_view line : {"", "KELVORAN filename.prm", ""}) {
    if (TextWriteLine(out, line) != 0) break;
  }
}

// The copy itself, with the input's lock held, written under a temporary
// name beside the copy and put in its place whole; the exit status. A copy
// that did not take its name is removed again by the caller.
int NumberCopy(Numbering& k, const Str255& out_name) {
  if (uint16_t code = RecordOpen(k.InF, k.fn.View(), Access::kRead)) {
    return FileError(k, "Error opening ", k.fn.View(), code);
  }
  FileInfo in;
  if (uint16_t code = IoCodeFromErrno(k.os.FileStat(k.InF.fd, &in))) {
    return FileError(k, "Error reading ", k.fn.View(), code);
  }
  // 32 bits count the records of any file short of 690 GB; of a larger
  // one, the first 2^32 - 1 are numbered.
  PromptLayout layout = LayoutOfSize(std::min<uint64_t>(in.size, uint64_t{UINT32_MAX} * kRecordSize));
  uint32_t records = static_cast<uint32_t>(layout.records);
  k.NumRecs = static_cast<uint32_t>(layout.per_set) + 1;
  // A new file under a temporary name: a file or link that took that name
  // is never used, and the message names it. The copy is written through
  // it as a record file.
  if (uint16_t code = WholeFileCreate(k.Out, out_name.View(), kPrivateMode)) {
    return FileError(k, "Error creating ", k.Out.temp, code);
  }
  k.OutF.fd = k.Out.fd;
  k.OutF.pos = 0;
  if (uint16_t code = TakeOwnerAndMode(k.os, k.Out.fd, in)) {
    return FileError(k, "Error creating ", out_name.View(), code);
  }
  uint16_t code;
  CopySide failed = CopyPrompts(k.InF, k.OutF, records, *k.Text, &code, [&k](PromptRecord* recs, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      ++k.Count;
      NumberRecord(recs[i], PromptNumber(k.Count, k.NumRecs));
    }
    return TerminationSignal() == 0;
  });
  if (failed == CopySide::kRead) return FileError(k, "Error reading ", k.fn.View(), code);
  if (failed == CopySide::kWrite) return FileError(k, "Error writing ", out_name.View(), code);
  if (failed == CopySide::kStopped) return SignalStatus();
  bool at_end;
  if ((code = RecordAtEnd(k.InF, &at_end)) != 0) return FileError(k, "Error reading ", k.fn.View(), code);
  // WholeFileCommit closes the descriptor the record file writes through.
  k.OutF.fd = -1;
  WholeStep step;
  // A signal up to the rename leaves the copy's name alone; once it is
  // made, the copy is whole and only its durability can fail.
  if ((code = WholeFileCommit(k.Out, &step)) != 0) {
    return FileError(k, step == WholeStep::kFolder ? kFolderWriteFailed : "Error writing ",
                     out_name.View(), code);
  }
  // The input was only read: its close has nothing to tell.
  (void)RecordClose(k.InF);
  if (!at_end) {
    Complain(k, Compose({"The end of ", k.fn.View(), " is not a whole record and was left out of ",
                      out_name.View()}));
  }
  return kNumberOk;
}

// Takes the input's lock: kNumberOk, or the status after the message.
int LockInput(Numbering& k) {
  LockRecord found;
  Str255 who = Compose({"kelvoran ", Dec(k.os.ProcessId())});
  uint16_t code;
  LockState state = TakeLock(k.Lock, k.fn.View(), who.View(), &found, &code);
  if (state == LockState::kTaken) return kNumberOk;
  if (state != LockState::kFailed) {
    Complain(k, LockRefusal(k.Lock, state, k.fn.View(), found));
    Str255 way = LockWayBack(state, k.fn.View());
    if (!way.empty()) Complain(k, way);
    return kNumberFileError;
  }
  // No folder, so no such input either.
  if (code == kIoNotFound) return FileError(k, "Error opening ", k.fn.View(), code);
  return FileError(k, "Error opening ", k.Lock.name, code);
}

}  // namespace

int NumberRun(Numbering& k, int argc, char** argv) {
  k.Count = 0;
  static PromptBatch batch;
  k.Text = &batch;
  // The whole line is read first: --help and --version do their job
  // wherever they stand, and kelvoran takes no other option.
  OptionScan scan = ReadOptions(argc, argv, 1, nullptr, 0);
  if (scan.info == OptionScan::Info::kHelp) return Say(k, kHelp);
  if (scan.info == OptionScan::Info::kVersion) return Say(k, "kelvoran " PROMPT_TOOLS_VERSION "\n");
  if (scan.fault != OptionFault::kNone) Complain(k, Compose({"kelvoran: ", OptionFaultText(scan).View()}));
  if (scan.fault != OptionFault::kNone || scan.plain.size() != 1) {
    Usage(k);
    return kNumberUsage;
  }
  // Names are never cut: a cut one could name another file.
  std::string_view arg = scan.plain[0];
  if (arg.size() > kMaxNameLen) {
    Complain(k, Compose({"Cannot number ", arg, ": its name is longer than ", Dec(uint64_t{kMaxNameLen}),
                         " characters"}));
    return kNumberFileError;
  }
  k.fn.Set(arg);
  Str255 out_name = ForceExtension(k.fn.View(), "PR#");
  if (out_name.size() > kMaxNameLen) {
    Complain(k, Compose({"Cannot number ", k.fn.View(), ": the name of its copy ", out_name.View(),
                         " would be longer than ", Dec(uint64_t{kMaxNameLen}), " characters"}));
    return kNumberFileError;
  }
  // Creating the copy must never truncate the input: refuse when both names
  // are the same, or name the same file.
  FileId in_id, out_id;
  if (out_name.View() == k.fn.View() ||
      (FileExists(k.os, k.fn.View(), &in_id) && FileExists(k.os, out_name.View(), &out_id) && in_id == out_id)) {
    Complain(k, Compose({"Cannot number ", k.fn.View(), ": it would be its own numbered copy"}));
    return kNumberFileError;
  }
  // A link is refused, naming its target: the lock would be taken beside
  // the link, not beside the file that talmere may be upgrading under its
  // own name (and its lock). A folder, a pipe or a device is no prompt
  // file, and reading one could wait forever: refused before anything is
  // made beside it. A file with other names is only read: it is taken.
  FileInfo itself;
  OsName in_name(k.fn.View());
  if (in_name.valid && k.os.LinkStat(in_name.path, &itself) == 0 &&
      (PlainFileFault(itself) == PlainFault::kSymlink || PlainFileFault(itself) == PlainFault::kNotRegular)) {
    Complain(k, Compose({"Cannot number ", k.fn.View(), ": it",
                         NotAPlainFile(k.os, k.fn.View(), itself, ": name the file itself", "")}));
    return kNumberFileError;
  }
  if (int status = LockInput(k)) return status;
  int status = NumberCopy(k, out_name);
  // The removal, the lines and the lock that follow must not stop halfway
  // because of a second signal.
  FinishAfterSignals();
  // The input was only read (and may be closed already: 103).
  (void)RecordClose(k.InF);
  k.OutF.fd = -1;  // the whole file's own descriptor
  // A copy that did not take its name goes: the earlier copy stays as it was.
  if (uint16_t code = WholeFileDrop(k.Out)) Complain(k, FileMessage("Error removing ", k.Out.temp, code));
  if (EndedBySignal(status)) Complain(k, Compose({"Interrupted: ", out_name.View(), " is left as it was"}));
  if (uint16_t code = ReleaseLock(k.Lock)) {
    Complain(k, FileMessage("Error removing ", k.Lock.name, code));
    if (status == kNumberOk) status = kNumberFileError;
  }
  return status;
}

int KelvoranMain(Os& os, int argc, char** argv) {
  if (!StartProgram()) return kNumberFileError;
  Numbering k(os);
  return NumberRun(k, argc, argv);
}
