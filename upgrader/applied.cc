#include "upgrader/applied.h"

#include <cerrno>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/options.h"
#include "upgrader/backup.h"
#include "upgrader/replace.h"
#include "upgrader/report.h"
#include "upgrader/script.h"

namespace {

/// What the block's prompt lines would do to its prompt file.
enum class BlockChange {
  kUnknown,   ///< not known here: the block runs as it always has
  kChanges,   ///< a line would change a record
  kReplaces,  ///< only replacements would, and no answer is known yet
  kNothing,   ///< no line would change a record
};

/// The answer to the overwrite question as far as it is known before the
/// block: given on the command line, or given at an earlier block.
enum class Known { kNotYet, kYes, kNo };

Known KnownAnswer(const Upgrader& u) {
  if (u.LogHeaderDone) return u.OverwriteAll ? Known::kYes : Known::kNo;
  bool yes = false;
  if (!ReadAnswer(u.GivenAnswer.View(), &yes)) return Known::kNotYet;
  return yes ? Known::kYes : Known::kNo;
}

// Whether a file of `bytes` bytes is in the layout of count prompts per set.
bool InLayout(uint64_t bytes, uint16_t count) {
  PromptLayout l = LayoutOfSize(bytes);
  return count > 0 && l.tail == 0 && !l.odd && l.records == 2u * count;
}

// Opens the prompt file as Present, only read, when it is a regular file
// in the block's layout; *in_layout says whether it was. A file that is
// missing or no regular file is left to the block, which says so.
Step OpenInLayout(Upgrader& u, bool* in_layout) {
  *in_layout = false;
  std::string_view name = u.PromptName.View();
  OsName os_name(name);
  FileInfo info;
  if (!os_name.valid) return Step::kOk;
  u.IoCode = IoCodeFromErrno(u.os.LinkStat(os_name.path, &info));
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error accessing file ", name, u.IoCode));
  if (info.kind != FileKind::kRegular || !InLayout(info.size, u.NewCount)) return Step::kOk;
  u.IoCode = RecordOpen(u.Present, name, Access::kRead);
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error opening ", name, u.IoCode));
  // What is read is what is open: its size decides.
  u.IoCode = IoCodeFromErrno(u.os.FileStat(u.Present.fd, &info));
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error accessing file ", name, u.IoCode));
  *in_layout = InLayout(info.size, u.NewCount);
  u.PresentId = info.id;
  return Step::kOk;
}

// Reads the record of prompt number (within the layout) of Present.
Step ReadPresent(Upgrader& u, uint16_t number, PromptRecord* rec) {
  u.IoCode = RecordSeek(u.Present, RecordOfFilePrompt(number));
  if (u.IoCode == 0) u.IoCode = RecordRead(u.Present, rec);
  if (u.IoCode == 0) return Step::kOk;
  if (u.IoCode == EINTR && TerminationSignal() != 0) return CheckInterrupt(u);
  return FatalError(u, FileMessage("Error reading ", u.PromptName.View(), u.IoCode));
}

// Reads the block's prompt lines ahead, from where the script's reader
// stands, and sets each against Present, until one would change a record.
Step LookAhead(Upgrader& u, BlockChange* change) {
  *change = BlockChange::kUnknown;
  u.IoCode = TextReadAhead(u.ScriptAhead, u.ScriptFile);
  // A script that cannot be read twice is run as it is read.
  if (u.IoCode == IoCodeFromErrno(-ESPIPE)) return Step::kOk;
  if (u.IoCode != 0) return ScriptReadFailed(u);
  Known answer = KnownAnswer(u);
  bool replaces = false;
  for (;;) {
    if (CheckInterrupt(u) != Step::kOk) return Step::kFailed;
    bool ended;
    u.IoCode = TextEof(u.ScriptAhead, &ended);
    if (u.IoCode != 0) return ScriptReadFailed(u);
    // No EOP: the block fails as it always has.
    if (ended) return Step::kOk;
    Str255 line;
    u.IoCode = TextReadLine(u.ScriptAhead, line);
    if (u.IoCode != 0) return ScriptReadFailed(u);
    uint16_t number = 0;
    PromptRecord text, existing;
    PromptLineKind kind = TakePromptLine(line, u.NewCount, &number, &text);
    if (kind == PromptLineKind::kEop) break;
    // What the block would refuse or report, it reports.
    if (kind != PromptLineKind::kPrompt) return Step::kOk;
    if (ReadPresent(u, number, &existing) != Step::kOk) return Step::kFailed;
    PromptPut what = LineMeets(existing, text, answer == Known::kYes);
    if (what == PromptPut::kHeld || (what == PromptPut::kKept && answer == Known::kNo)) continue;
    if (what == PromptPut::kKept) {
      replaces = true;
      continue;
    }
    *change = BlockChange::kChanges;
    return Step::kOk;
  }
  *change = replaces ? BlockChange::kReplaces : BlockChange::kNothing;
  return Step::kOk;
}

// Reads the block's lines again with the script's own reader, for the
// watcher and the log, and leaves the block: each line must still change
// nothing. The console and the log say what the file holds; the lock goes.
Step LeaveBlock(Upgrader& u) {
  std::string_view name = u.PromptName.View();
  Str255 changed = Compose({"The prompt lines for ", name, " did not read the same twice (", u.ScriptName.View(),
                            " or ", name, " changed meanwhile): the block touched nothing, please correct and restart"});
  bool no = KnownAnswer(u) == Known::kNo;
  uint32_t kept = 0;
  for (;;) {
    if (CheckInterrupt(u) != Step::kOk) return Step::kFailed;
    bool ended;
    if (ScriptEnded(u, &ended) != Step::kOk) return Step::kFailed;
    if (ended) return FatalError(u, changed);
    Str255 line;
    if (ReadScriptLine(u, line, LineKind::kPrompt) != Step::kOk) return Step::kFailed;
    uint16_t number = 0;
    PromptRecord text, existing;
    PromptLineKind kind = TakePromptLine(line, u.NewCount, &number, &text);
    if (kind == PromptLineKind::kEop) break;
    if (kind != PromptLineKind::kPrompt) return FatalError(u, changed);
    if (ReadPresent(u, number, &existing) != Step::kOk) return Step::kFailed;
    PromptPut what = LineMeets(existing, text, /*yes=*/false);
    bool asked = false;
    if (what == PromptPut::kKept) {
      if (!no) return FatalError(u, changed);
      ++kept;
      if (LogKeptPrompt(u, number, text, &asked) != Step::kOk) return Step::kFailed;
    } else if (what != PromptPut::kHeld) {
      return FatalError(u, changed);
    }
    TellPrompt(u, number, what, &existing, &text, asked);
  }
  if (u.Watcher) u.Watcher->BlockLeft(u.NewCount);
  Str255 holds = Compose({"Prompt file ", name, " already holds the ", u.VersionLabel.View(), " prompts, nothing changed"});
  if (kept > 0) {
    holds.Append(Compose({" (the answer N keeps ", Dec(kept), Plural(kept, " prompt that holds", " prompts that hold"),
                          " other text)"})
                     .View());
  }
  ShowLine(u, holds);
  // The log, opened while the prompt file is, is never the prompt file.
  if (LogLine(u, holds, /*sync=*/true) != Step::kOk) return Step::kFailed;
  CloseLog(u);
  (void)RecordClose(u.Present);
  // Its prompt file is one of the run's files: never a later block's log.
  u.Upgraded.push_back({u.PresentId, u.PromptName, /*left=*/true});
  ++u.BlocksDone;
  u.LastLogName = u.LogName;
  u.IoCode = ReleaseLock(u.Lock);
  if (u.IoCode != 0) return FatalError(u, FileMessage("Error removing ", u.Lock.name, u.IoCode));
  return Step::kOk;
}

}  // namespace

Step LeaveUnchangedBlock(Upgrader& u, bool* left) {
  *left = false;
  bool in_layout;
  BlockChange change = BlockChange::kUnknown;
  Step look = OpenInLayout(u, &in_layout);
  if (look == Step::kOk && in_layout) look = LookAhead(u, &change);
  (void)TextClose(u.ScriptAhead);
  // Asked before the backup, the question names the backup to be made; with
  // no free name the block runs, and fails, as it always has.
  if (look == Step::kOk && change == BlockChange::kReplaces && ChooseBackupName(u, u.PromptName.View())) {
    look = AskAhead(u);
    change = u.OverwriteAll ? BlockChange::kChanges : BlockChange::kNothing;
  }
  if (look == Step::kOk && change == BlockChange::kNothing) {
    *left = true;
    return LeaveBlock(u);
  }
  // The prompt file's codes are dropped: it was only read.
  (void)RecordClose(u.Present);
  return look;
}
