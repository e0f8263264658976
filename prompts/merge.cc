#include "prompts/merge.h"

#include <cstring>

#include "common/os.h"
#include "prompts/encode.h"
#include "prompts/layout.h"
#include "prompts/output.h"
#include "prompts/upgrade_script.h"

namespace {

// What the merge makes of one prompt of NEW's layout, from the texts of
// BASE (lp.was), NEW (lp.now) and MINE (lp.mine), BASE's and MINE's as
// talmere rebuilds them.
enum class Merged {
  kSame,      ///< nobody changed it
  kRelease,   ///< MINE kept BASE's text: NEW's
  kKept,      ///< MINE changed it, and NEW did not or made it the same: MINE's
  kConflict,  ///< all three differ: MINE's, or NEW's with --prefer new
};

Merged Classify(const LayoutPrompt& lp) {
  if (lp.mine == lp.was) return lp.now == lp.was ? Merged::kSame : Merged::kRelease;
  if (lp.now == lp.was || lp.now == lp.mine) return Merged::kKept;
  return Merged::kConflict;
}

struct Counts {
  uint32_t release = 0;
  uint32_t kept = 0;
  uint32_t conflicts = 0;
};

// MINE must have come from BASE, and a script must be able to rebuild it
// into NEW's layout.
bool LayoutsFit(Prompts& p) {
  bool fit = EvenRecords(p, p.old, "a merge cannot start from");
  if (p.mine.per_set != p.old.per_set) {
    Complain(p, {p.mine.name, ": ", Decimal(p.mine.per_set), " prompts per set, not the ", Decimal(p.old.per_set),
                 " of ", p.old.name, ": it did not come from that release"});
    fit = false;
  }
  return ScriptCanRebuild(p, p.mine, p.in) && fit;
}

// The conflicts file would replace whatever its name names: never one of
// the prompt files read.
bool ConflictsFileIsAnInput(Prompts& p) {
  OsName name(p.conflicts_name);
  FileInfo there;
  if (p.os.Stat(name.path, &there) != 0 || there.kind == FileKind::kMissing) return false;
  for (const PromptInput* in : {&p.old, &p.in, &p.mine}) {
    FileInfo info;
    if (p.os.FileStat(in->file.fd, &info) == 0 && info.id == there.id) {
      Complain(p, {"prompts: the conflicts file ", p.conflicts_name, " is the prompt file ", in->name,
                   ", which it would replace"});
      return true;
    }
  }
  return false;
}

// A line being composed: conflict lines are longer than a message.
struct Line {
  char data[3900];
  size_t size = 0;
  void Add(std::string_view text) {
    size_t n = text.size() < sizeof data - size ? text.size() : sizeof data - size;
    std::memcpy(data + size, text.data(), n);
    size += n;
  }
  std::string_view View() const { return std::string_view(data, size); }
};

// One text of a conflict: its label, then the text in escape notation in
// quotes, and, when no script line can carry it, why and its bytes in hex.
void AddShown(Line& line, std::string_view label, std::string_view text) {
  EncodedText enc;
  EncodePromptText(text, &enc);
  line.Add(label);
  line.Add(" \"");
  // A prompt text (160 bytes at most) is always written out, fault or not.
  line.Add(std::string_view(enc.data, enc.size));
  line.Add("\"");
  if (enc.fault == TextFault::kNone) return;
  line.Add(" (");
  line.Add(TextFaultReason(enc).View());
  line.Add("; hex ");
  line.Add(Hex(text, true));
  line.Add(")");
}

// Appends to the conflicts file's buffer, writing it out when full.
void AddConflictBytes(Prompts& p, std::string_view bytes) {
  if (p.conflicts_error != 0) return;
  if (bytes.size() > sizeof p.conflicts_buf - p.conflicts_used) {
    p.conflicts_error = WholeFileWrite(p.conflicts, std::string_view(p.conflicts_buf, p.conflicts_used));
    p.conflicts_used = 0;
    if (p.conflicts_error != 0) return;
  }
  std::memcpy(p.conflicts_buf + p.conflicts_used, bytes.data(), bytes.size());
  p.conflicts_used += bytes.size();
}

// A conflict as NEW would have it: its script prompt line, or, when no
// line can carry it, a note that no script takes, as prompts list writes
// one: "!", the number, why, and the text in notation or hex.
void AddConflictLine(Prompts& p, const LayoutPrompt& lp) {
  EncodedText enc;
  EncodePromptText(lp.now, &enc);
  char field[4];
  Line line;
  if (NumberField(lp.number, field) && enc.fault == TextFault::kNone) {
    line.Add(std::string_view(field, 4));
    line.Add("   ");
    line.Add(enc.View());
  } else {
    line.Add("!");
    line.Add(Decimal(lp.number));
    line.Add(" ");
    line.Add(WhyUnscriptable(lp.number, enc).View());
    line.Add(": ");
    if (enc.fault == TextFault::kNone) {
      line.Add(enc.View());
    } else {
      line.Add("hex ");
      line.Add(Hex(lp.now, true));
    }
  }
  line.Add("\r\n");
  AddConflictBytes(p, line.View());
}

void ShowConflict(Prompts& p, const LayoutPrompt& lp) {
  Line line;
  line.Add("Conflict at prompt ");
  line.Add(Decimal(lp.number));
  line.Add(" (set ");
  line.Add(Decimal(lp.set));
  line.Add(", number ");
  line.Add(Decimal(lp.in_set));
  line.Add(" in the set): ");
  AddShown(line, "base", lp.was);
  AddShown(line, ", new", lp.now);
  AddShown(line, ", mine", lp.mine);
  Complain(p, {line.View()});
}

// Removes the conflicts file's temporary file, which has not taken the
// name, so that the name holds what it held; says so when a signal ended
// the run, and when the removal fails. Returns status.
int DropConflicts(Prompts& p, int status) {
  bool interrupted = EndedBySignal(status);
  // The removal must not stop halfway because of a second signal.
  if (interrupted) FinishAfterSignals();
  if (uint16_t code = WholeFileDrop(p.conflicts)) FileError(p, "Error removing ", p.conflicts.temp, code);
  if (interrupted) Complain(p, {"Interrupted: ", p.conflicts_name, " is left as it was"});
  return status;
}

// The conflicts, a line each on standard error and, with --conflicts, in
// the file, which appears whole (and empty when there is none). Returns 0,
// or 2 after a message, or the status of a termination signal.
int ReportConflicts(Prompts& p, const Counts& c) {
  bool file = !p.conflicts_name.empty();
  if (file) {
    if (uint16_t code = WholeFileCreate(p.conflicts, p.conflicts_name)) {
      return DropConflicts(p, FileError(p, "Error creating ", p.conflicts.temp, code));
    }
  }
  int status = 0;
  if (c.conflicts > 0) {
    status = WalkNewLayout(p, /*with_mine=*/true, [&](const LayoutPrompt& lp) {
      if (Classify(lp) != Merged::kConflict) return;
      ShowConflict(p, lp);
      if (file) AddConflictLine(p, lp);
    });
  }
  if (!file) return status;
  if (status == 0 && p.conflicts_error == 0 && p.conflicts_used > 0) {
    p.conflicts_error = WholeFileWrite(p.conflicts, std::string_view(p.conflicts_buf, p.conflicts_used));
  }
  if (status != 0) return DropConflicts(p, status);
  if (p.conflicts_error != 0) {
    return DropConflicts(p, FileError(p, "Error writing ", p.conflicts.temp, p.conflicts_error));
  }
  WholeStep step;
  uint16_t code = WholeFileCommit(p.conflicts, &step);
  if (code == 0) return 0;
  // Once renamed, the file is whole under its name: only the folder's
  // sync failed.
  if (step == WholeStep::kFolder) return FileError(p, "Error writing the folder of ", p.conflicts_name, code);
  if (step == WholeStep::kRename) {
    return DropConflicts(
        p, FileError(p, Compose({"Error renaming ", p.conflicts.temp, " to "}).View(), p.conflicts_name, code));
  }
  // A termination signal up to the rename stops it here (EINTR).
  return DropConflicts(p, FileError(p, "Error writing ", p.conflicts.temp, code));
}

}  // namespace

int MergeRun(Prompts& p) {
  int status = OpenInput(p, p.old, p.old_file, InputUse::kCompare);
  if (status == 0) status = OpenInput(p, p.in, p.new_file, InputUse::kCompare);
  if (status == 0) status = OpenInput(p, p.mine, p.mine_file, InputUse::kCompare);
  if (status == 0 && !p.conflicts_name.empty() && ConflictsFileIsAnInput(p)) status = kPromptsError;
  if (status == 0 && !LayoutsFit(p)) status = kPromptsRefused;
  // A prompt line wherever the merged text differs from the rebuilt MINE:
  // with the answer Y talmere writes every one of them.
  Counts c;
  if (status == 0) {
    status = WalkNewLayout(p, /*with_mine=*/true, [&](const LayoutPrompt& lp) {
      switch (Classify(lp)) {
        case Merged::kSame: break;
        case Merged::kRelease:
          ++c.release;
          AddPromptLine(p, lp, lp.now);
          break;
        case Merged::kKept: ++c.kept; break;
        case Merged::kConflict:
          ++c.conflicts;
          if (p.prefer_new) AddPromptLine(p, lp, lp.now);
          break;
      }
    });
  }
  if (status == 0 && p.refused > 0) status = RefuseScript(p);
  if (status == 0) {
    Complain(p, {Decimal(c.release), " from the release, ", Decimal(c.kept), " kept as customised, ",
                 Decimal(c.conflicts), Plural(c.conflicts, " conflict", " conflicts")});
    status = ReportConflicts(p, c);
  }
  CloseInput(p.old);
  CloseInput(p.in);
  CloseInput(p.mine);
  if (status != 0) return status;

  uint32_t given_new = p.prefer_new ? c.conflicts : 0;
  uint32_t lines = c.release + given_new;
  uint32_t kept_conflicts = c.conflicts - given_new;
  Str255 what_changes = Compose({Decimal(lines), Plural(lines, " prompt line: ", " prompt lines: "), Decimal(c.release),
                                 " from the release, ", Decimal(given_new),
                                 Plural(given_new, " conflict", " conflicts"), " given the release's text"});
  Str255 what_stays = Compose({"Kept as customised: ", Decimal(c.kept), Plural(c.kept, " prompt and ", " prompts and "),
                               Decimal(kept_conflicts), Plural(kept_conflicts, " conflict", " conflicts")});
  status = EmitScript(p, {"Written by prompts merge for the answer Y: with N, talmere would keep old texts that the "
                          "release changes",
                          what_changes.View(), what_stays.View()});
  if (status != 0) return status;
  return c.conflicts > 0 ? kMergeConflicts : kPromptsOk;
}
