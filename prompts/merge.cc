#include "prompts/merge.h"

#include <memory>
#include <string>

#include "common/file_ops.h"
#include "common/os.h"
#include "common/script_format.h"
#include "prompts/layout.h"
#include "prompts/merge_conflicts.h"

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

// What a merge works on: its options, its files, the script and the
// conflicts script. It is large: it lives off the stack.
struct Merge {
  Merge(Os& os, const MergeOptions& options) : o(options), files(os), conflicts(os) {
    conflicts.prefer_new = o.prefer_new;
  }
  const MergeOptions& o;
  LayoutFiles files;
  UpgradeScript script;
  ConflictsScript conflicts;
};

// MINE must have come from BASE, and a script must be able to rebuild it
// into NEW's layout.
bool LayoutsFit(Output& out, const LayoutFiles& f) {
  bool fit = EvenRecords(out, f.old, "a merge cannot start from");
  if (f.mine.per_set != f.old.per_set) {
    Complain(out, {f.mine.name, ": ", Decimal(f.mine.per_set),
                   Plural(f.mine.per_set, " prompt per set", " prompts per set"), ", not the ", Decimal(f.old.per_set),
                   " of ", f.old.name, ": it did not come from that release"});
    fit = false;
  }
  return ScriptCanRebuild(out, f.mine, f.now) && fit;
}

// The conflicts file would replace whatever its name names: never one of
// the prompt files read.
bool ConflictsFileIsAnInput(Output& out, const Merge& m) {
  for (const PromptInput* in : {&m.files.old, &m.files.now, &m.files.mine}) {
    if (WouldReplaceInput(out, "conflicts file", m.o.conflicts_name, *in)) return true;
  }
  return false;
}

// The output file and the conflicts file under one name: the later rename
// would throw the other away. They are one where their names are the same
// name in the same folder.
bool ConflictsFileIsTheOutput(Output& out, const MergeOptions& o) {
  if (out.to_name.empty() || o.conflicts_name.empty()) return false;
  std::string_view to = out.to_name.substr(FolderPartLen(out.to_name));
  std::string_view conflicts = o.conflicts_name.substr(FolderPartLen(o.conflicts_name));
  if (to != conflicts) return false;
  // The same folder, however named; where a folder cannot be looked at,
  // the same name.
  OsName to_folder(FolderOf(out.to_name)), conflicts_folder(FolderOf(o.conflicts_name));
  FileInfo a, b;
  bool looked = to_folder.valid && conflicts_folder.valid && out.os.Stat(to_folder.path, &a) == 0 &&
                out.os.Stat(conflicts_folder.path, &b) == 0;
  bool same = looked ? a.id == b.id : out.to_name == o.conflicts_name;
  if (same) {
    Complain(out, {"the output file ", out.to_name, " and the conflicts file ", o.conflicts_name,
                   " are one file: name two"});
  }
  return same;
}

// A line being composed: conflict lines are longer than a message.
using Line = LineBuffer<3900>;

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

void ShowConflict(Output& out, const LayoutPrompt& lp) {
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
  Complain(out, {line.View()});
}

// The conflicts, a line each on standard error and, with --conflicts, in
// the conflicts script, which appears whole. Returns 0, or 2 after a
// message, or the status of a termination signal.
int ReportConflicts(Output& out, Merge& m, const Counts& c) {
  ConflictsScript& cf = m.conflicts;
  bool file = !m.o.conflicts_name.empty();
  if (file) {
    if (uint16_t code = WholeFileCreate(cf.file, m.o.conflicts_name)) {
      return DropWholeFile(out, cf.file, m.o.conflicts_name, FileError(out, "Error creating ", cf.file.temp, code),
                           false);
    }
    StartConflictsScript(cf, m.o.header, m.files.now.per_set, c.conflicts);
  }
  int status = 0;
  if (c.conflicts > 0) {
    status = WalkNewLayout(out, m.files, /*with_mine=*/true, [&](const LayoutPrompt& lp) {
      if (Classify(lp) != Merged::kConflict) return;
      ShowConflict(out, lp);
      if (file) AddConflict(cf, lp);
    });
  }
  if (!file) return status;
  if (status != 0) return DropWholeFile(out, cf.file, m.o.conflicts_name, status, false);
  if (uint16_t code = EndConflictsScript(cf)) {
    return DropWholeFile(out, cf.file, m.o.conflicts_name, FileError(out, "Error writing ", cf.file.temp, code),
                         false);
  }
  return CommitWholeFile(out, cf.file, m.o.conflicts_name, false);
}

// A name as a shell reads it back: as it is where it holds no character
// a shell treats specially, else in single quotes; "./" goes before a name
// that would be taken for an option.
std::string ShellWord(std::string_view name) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/+-,:=@%";
  std::string word = name.substr(0, 1) == "-" ? "./" : "";
  if (!name.empty() && name.find_first_not_of(kPlain) == std::string_view::npos) return word.append(name);
  word += '\'';
  for (char ch : name) word.append(ch == '\'' ? "'\\''" : std::string(1, ch));
  return word += '\'';
}

// The summary's end: the conflicts that the conflicts script has no line
// for, and the command that applies the merge: the merged script (SCRIPT
// where it went to standard output), then the conflicts script, where it
// has a line to apply.
void SayHowToApply(Output& out, const Merge& m, const Counts& c) {
  const ConflictsScript& cf = m.conflicts;
  bool file = !m.o.conflicts_name.empty();
  if (file && cf.unlined > 0) {
    Complain(out, {Decimal(cf.unlined), Plural(cf.unlined, " conflict has no line in ", " conflicts have no line in "),
                   m.o.conflicts_name, ", as no script line can carry ", Plural(cf.unlined, "it", "them"),
                   ": its comments say why"});
  }
  // Standard output has no name.
  std::string merged = out.to_name.empty() ? std::string("SCRIPT") : ShellWord(out.to_name);
  if (!file || c.conflicts == cf.unlined) {
    Complain(out, {"To apply the merge: talmere --answer y ", merged});
    return;
  }
  Complain(out, {"To apply the merge: talmere --answer y ", merged, ", then, with the conflicts settled, talmere "
                 "--answer y ", ShellWord(m.o.conflicts_name)});
}

// The merge, its script to the output.
int Merged(Output& out, const MergeOptions& o) {
  auto m = std::make_unique<Merge>(out.os, o);
  LayoutFiles& f = m->files;
  UpgradeScript& script = m->script;
  int status = OpenInput(out, f.old, o.base_file, InputUse::kCompare);
  if (status == 0) status = OpenInput(out, f.now, o.new_file, InputUse::kCompare);
  if (status == 0) status = OpenInput(out, f.mine, o.mine_file, InputUse::kCompare);
  if (status == 0 && !o.conflicts_name.empty() && ConflictsFileIsAnInput(out, *m)) status = kPromptsError;
  if (status == 0 && !LayoutsFit(out, f)) status = kPromptsRefused;
  // A prompt line wherever the merged text differs from the rebuilt MINE:
  // with the answer Y talmere writes every one of them.
  Counts c;
  if (status == 0) {
    status = WalkNewLayout(out, f, /*with_mine=*/true, [&](const LayoutPrompt& lp) {
      switch (Classify(lp)) {
        case Merged::kSame: break;
        case Merged::kRelease:
          ++c.release;
          AddPromptLine(out, script, f.now.name, lp, lp.now);
          break;
        case Merged::kKept: ++c.kept; break;
        case Merged::kConflict:
          ++c.conflicts;
          if (o.prefer_new) AddPromptLine(out, script, f.now.name, lp, lp.now);
          break;
      }
    });
  }
  if (status == 0 && script.refused > 0) status = RefuseScript(out, script, f.now.name);
  if (status == 0) {
    Complain(out, {Decimal(c.release), " from the release, ", Decimal(c.kept), " kept as customised, ",
                   Decimal(c.conflicts), Plural(c.conflicts, " conflict", " conflicts")});
    status = ReportConflicts(out, *m, c);
  }
  CloseInput(f.old);
  CloseInput(f.now);
  CloseInput(f.mine);
  if (status != 0) return status;

  uint32_t given_new = o.prefer_new ? c.conflicts : 0;
  uint32_t lines = c.release + given_new;
  uint32_t kept_conflicts = c.conflicts - given_new;
  Str255 what_changes = Compose({Decimal(lines), Plural(lines, " prompt line: ", " prompt lines: "), Decimal(c.release),
                                 " from the release, ", Decimal(given_new),
                                 Plural(given_new, " conflict", " conflicts"), " given the release's text"});
  Str255 what_stays = Compose({"Kept as customised: ", Decimal(c.kept), Plural(c.kept, " prompt and ", " prompts and "),
                               Decimal(kept_conflicts), Plural(kept_conflicts, " conflict", " conflicts")});
  status = EmitScript(out, script, o.header, f.now.per_set,
                      {"Written by prompts merge for the answer Y: with N, talmere would keep old texts that the "
                       "release changes",
                       what_changes.View(), what_stays.View()});
  if (status != 0) return status;
  SayHowToApply(out, *m, c);
  return c.conflicts > 0 ? kMergeConflicts : kPromptsOk;
}

}  // namespace

int MergeRun(Output& out, const MergeOptions& o) {
  if (ConflictsFileIsTheOutput(out, o)) return kPromptsError;
  if (int status = StartOutputFile(out)) return status;
  int status = Merged(out, o);
  return EndOutputFile(out, status, status == kPromptsOk || status == kMergeConflicts);
}
