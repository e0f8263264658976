/*
 * Holds the usage, help and version texts of the prompts program and writes them out. Requested
 * text goes through Print to standard output, and the status of the flush is returned. A usage
 * error goes to standard error instead: the message, then the part of the usage that CommandUsage
 * cuts out for out.command. That part is found by searching the usage text itself, so the layout
 * of the text is data the code depends on.
 */
#include "prompts/usage.h"

#include <cstring>

namespace {

// CommandUsage searches this text: after the first command, each entry must start on a new line
// with seven blanks, "prompts ", the command's name and a blank. A continuation line must not
// start with those blanks and "prompts ", or the entry above it would be cut short there.
constexpr std::string_view kUsage =
    "Usage: prompts list [--all] [--set 1|2] [--json | --by-set] [-o FILE] FILE\n"
    "       prompts show [--codepage NAME] [--notation] FILE N...\n"
    "       prompts diff --label TEXT [--prompt-file NAME] [--log NAME] [-o FILE]\n"
    "                    OLD NEW\n"
    "       prompts merge [--prefer mine|new] [--conflicts FILE] [--prompt-file NAME]\n"
    "                     --label TEXT [--log NAME] [-o FILE] BASE NEW MINE\n"
    "       prompts compare [--set 1|2] [--json] [-o FILE] OLD NEW\n"
    "       prompts build [--per-set N] [-o FILE] [TEXT]\n"
    "       prompts check [--answer y|n] [--plan] [--json] SCRIPT\n"
    "       prompts undo [--backup NAME] [--log NAME] FILE\n"
    "       prompts backups [--keep N] [--log NAME] FILE\n"
    "       prompts edit [--set 1|2] [--label TEXT] [--log NAME] [--answer y|n]\n"
    "                    FILE [N...]\n"
    "       prompts --help | --version\n";

// PrintHelp writes this right after kUsage, and the leading LF leaves a blank line between the
// two. CommandUsage does not search it, so its layout is free.
constexpr std::string_view kHelp =
    "\n"
    "list  shows the prompts of FILE that hold text, one line each, written as\n"
    "      upgrade script prompt lines (number field, 3 blanks, escape notation);\n"
    "      with --by-set as set/number in the set, the form to diff them in.\n"
    "show  shows prompts N... of FILE (numbered as list numbers them) as the host\n"
    "      shows them: on a terminal, after its number, colour sequences pass and\n"
    "      the text is mapped from the code page (CP437 unless told) to the\n"
    "      terminal's characters, whatever could command the terminal in escape\n"
    "      notation, and a blank prompt is said in words; elsewhere, or with\n"
    "      --notation, as list writes them.\n"
    "diff  writes to standard output the upgrade script that makes talmere turn\n"
    "      OLD into NEW, or says why no script can. The script upgrades the file\n"
    "      named as OLD and NEW are (without folders) unless --prompt-file says.\n"
    "merge writes the upgrade script that brings MINE, a prompt file of release\n"
    "      BASE, to release NEW and keeps its customised prompts, for talmere's\n"
    "      answer Y; where all three differ (a conflict) MINE's text stays, or\n"
    "      NEW's with --prefer new. Conflicts are listed on standard error and,\n"
    "      with --conflicts, in FILE: an upgrade script with a prompt line for\n"
    "      each, to edit and run after the merged script.\n"
    "compare shows what NEW changes in OLD: each prompt whose text differs,\n"
    "      matched by set and number in the set, with both texts, and the\n"
    "      layouts when they differ.\n"
    "build writes the prompt file that TEXT (or standard input), lines as list\n"
    "      --all writes them, describes, in the header line's layout or --per-set's;\n"
    "      exit status 1: a line that cannot be built, and nothing written.\n"
    "-o FILE (--output) writes what list, diff, merge, compare and build write to\n"
    "      FILE, which appears whole, or is left as it was when the command fails.\n"
    "check runs SCRIPT as talmere would, with the answer given (without one, as\n"
    "      with its input ended: y, and what n would do instead), changing\n"
    "      nothing on disk, and says what it would do; --plan adds each prompt\n"
    "      line, with the text its record holds before and after.\n"
    "undo  puts the backup of FILE back: swaps FILE and its backup (the one\n"
    "      --backup names, the one a killed run's lock names, or the only one)\n"
    "      in one step, so that the same undo swaps them back.\n"
    "backups lists the backups of FILE that talmere left, newest first; with\n"
    "      --keep N removes all but the N newest (never one a lock names).\n"
    "edit  opens the prompts of FILE (of set 1 or 2, or N...) as list --all lines\n"
    "      in $VISUAL or $EDITOR (else editor, else vi), checks what comes back,\n"
    "      shows what it changes as compare does and, once you answer y, makes\n"
    "      the change as one talmere block (--label, default edit; backup, lock,\n"
    "      --log or the console), so that prompts undo puts FILE back.\n"
    "\n"
    "Exit status: 0 done, 1 no script can say it or an input is no prompt file,\n"
    "2 usage or a file that cannot be read; merge: 4 merged with conflicts;\n"
    "compare: 0 the same prompts in the same layout, 1 they differ, 2 an error;\n"
    "check: 0 the run would complete, 1 it would complete with warnings (the\n"
    "answer deciding what it does among them), 3 it would fail; undo: 3\n"
    "swapped, but a step after the swap failed (the lines say what each name\n"
    "holds); undo and backups: 1 refused (a lock, a link); edit: 0 changed or\n"
    "nothing to change, 1 left unchanged (x, the answer no, FILE changed\n"
    "meanwhile), 3 the change failed and FILE holds its old prompts; 128 + N\n"
    "ended by signal N, 141 the reader of standard output went away.\n"
    "See man prompts.\n";

// Writes text to standard output at once, for --help and --version: a
// line at a time, so that each LF is a line end on a terminal too.
int Print(Output& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    while (!part.empty()) {
      size_t end = part.find('\n');
      // A part without an LF, such as "prompts " in PrintVersion, is taken whole (end is 8).
      // Without this case npos + 1 would wrap to 0 and the loop would never get past the part.
      end = end == std::string_view::npos ? part.size() : end + 1;
      Emit(out, part.substr(0, end));
      part.remove_prefix(end);
    }
  }
  return FlushOutput(out);
}

// The usage of one command: its line of kUsage, with the lines that
// continue it, after "Usage: " (which is as wide as the indent of the
// lines it stands for); the whole usage for a command it does not name.
std::string_view CommandUsage(std::string_view command, std::string_view* lead) {
  *lead = "";
  if (command.empty()) return kUsage;
  constexpr std::string_view kIndent = "\n       prompts ";
  for (size_t at = kUsage.find("prompts "); at != std::string_view::npos; at = kUsage.find(kIndent, at)) {
    // The first hit is at offset 7, just after "Usage: "; later ones are on the LF that starts
    // kIndent. Adding 16 - 8 steps over that LF and the seven blanks. The next search needs an LF
    // first, so it cannot find the same entry again.
    if (kUsage[at] == '\n') at += kIndent.size() - 8;  // at "prompts "
    std::string_view rest = kUsage.substr(at + 8);
    // The blank after the name keeps a mere beginning from matching: in "backups", "back" is
    // followed by "u". The name is compared first because that fails for a command longer than
    // rest, where the second substr could start past the end and throw.
    if (rest.substr(0, command.size()) == command && rest.substr(command.size(), 1) == " ") {
      *lead = "Usage: ";
      size_t end = kUsage.find(kIndent, at);
      // The + 1 takes in the LF that closes the entry. For the last entry end is npos, so the
      // length wraps to a huge value, which substr limits to the rest of the text.
      return kUsage.substr(at, end + 1 - at);
    }
  }
  // The lead stays empty here because the whole text has its own "Usage: ". "--version" ends up
  // here too, as only the first word after "prompts " is compared.
  return kUsage;
}

}  // namespace

// A usage error: the message, then the usage of the command it is about,
// on standard error.
int UsageError(Output& out, std::initializer_list<std::string_view> parts) {
  LineBuffer<512> line;
  line.Add(parts);
  Complain(out, {line.View()});
  // As for Complain's line, a usage that cannot be written has nowhere to
  // be told.
  std::string_view lead;
  std::string_view usage = CommandUsage(out.command, &lead);
  // The command's usage is a view into kUsage that starts at "prompts ", so the lead is written
  // separately before it.
  if (!lead.empty()) (void)TextWrite(out.err, lead);
  (void)TextWrite(out.err, usage);
  return kPromptsError;
}

int PrintHelp(Output& out) { return Print(out, {kUsage, kHelp}); }

int PrintVersion(Output& out) { return Print(out, {"prompts ", PROMPT_TOOLS_VERSION, "\n"}); }
