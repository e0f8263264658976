#include "prompts/command_line.h"

#include <csignal>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/options.h"
#include "common/os.h"
#include "prompts/check.h"
#include "prompts/diff.h"
#include "prompts/list.h"
#include "prompts/merge.h"
#include "prompts/output.h"
#include "prompts/show.h"
#include "prompts/undo.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: prompts list [--all] [--set 1|2] [--json] FILE\n"
    "       prompts show [--codepage NAME] [--notation] FILE N...\n"
    "       prompts diff --label TEXT [--prompt-file NAME] [--log NAME] OLD NEW\n"
    "       prompts merge [--prefer mine|new] [--conflicts FILE] [--prompt-file NAME]\n"
    "                     --label TEXT [--log NAME] BASE NEW MINE\n"
    "       prompts check [--answer y|n] [--json] SCRIPT\n"
    "       prompts undo [--backup NAME] [--log NAME] FILE\n"
    "       prompts --help | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "list  shows the prompts of FILE that hold text, one line each, written as\n"
    "      upgrade script prompt lines (number field, 3 blanks, escape notation).\n"
    "show  shows prompts N... of FILE (numbered as list numbers them) as the host\n"
    "      shows them: on a terminal, colour sequences pass and the text is mapped\n"
    "      from the code page (CP437 unless told) to the terminal's characters,\n"
    "      whatever could command the terminal in escape notation; elsewhere, or\n"
    "      with --notation, as list writes them.\n"
    "diff  writes to standard output the upgrade script that makes talmere turn\n"
    "      OLD into NEW, or says why no script can. The script upgrades the file\n"
    "      named as OLD and NEW are (without folders) unless --prompt-file says.\n"
    "merge writes the upgrade script that brings MINE, a prompt file of release\n"
    "      BASE, to release NEW and keeps its customised prompts, for talmere's\n"
    "      answer Y; where all three differ (a conflict) MINE's text stays, or\n"
    "      NEW's with --prefer new. Conflicts are listed on standard error and,\n"
    "      with --conflicts, in FILE as script prompt lines.\n"
    "check runs SCRIPT as talmere would, with the answer given (without one, as\n"
    "      with its input ended: y, and what n would do instead), changing\n"
    "      nothing on disk, and says what it would do.\n"
    "undo  puts the backup of FILE back: swaps FILE and its backup (the one\n"
    "      --backup names, the one a killed run's lock names, or the only one)\n"
    "      in one step, so that the same undo swaps them back.\n"
    "\n"
    "Exit status: 0 done, 1 no script can say it or an input is no prompt file,\n"
    "2 usage or a file that cannot be read; merge: 4 merged with conflicts;\n"
    "check: 0 the run would complete, 1 it would complete with warnings (the\n"
    "answer deciding what it does among them), 3 it would fail; undo: 3\n"
    "swapped, but a step after the swap failed (the lines say what each name\n"
    "holds); 128 + N ended by signal N, 141 the reader of standard output went\n"
    "away. See man prompts.\n";

// A usage error: the message, then the usage, on standard error.
int UsageError(Output& out, std::initializer_list<std::string_view> parts) {
  char line[512] = "prompts: ";
  size_t n = std::strlen(line);
  for (std::string_view part : parts) {
    size_t k = part.size() < sizeof line - n ? part.size() : sizeof line - n;
    std::memcpy(line + n, part.data(), k);
    n += k;
  }
  Complain(out, {std::string_view(line, n)});
  // As for Complain's line, a usage that cannot be written has nowhere to
  // be told.
  (void)TextWrite(out.err, kUsage);
  return kPromptsError;
}

// Writes text to standard output at once, for --help and --version: a
// line at a time, so that each LF is a line end on a terminal too.
int Print(Output& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    while (!part.empty()) {
      size_t end = part.find('\n');
      end = end == std::string_view::npos ? part.size() : end + 1;
      Emit(out, part.substr(0, end));
      part.remove_prefix(end);
    }
  }
  return FlushOutput(out);
}

// Every command's options as the command line gives them: the options
// fill the fields of each command that takes them, and the command reads
// its own.
struct CommandLine {
  ListOptions list;
  ShowOptions show;
  DiffOptions diff;
  MergeOptions merge;
  CheckOptions check;
  UndoOptions undo;
  // Whether options were given that an empty value cannot tell: diff and
  // merge default the prompt file's name, require the label, and refuse
  // an empty conflicts file name.
  bool name_given = false;
  bool label_given = false;
  bool conflicts_given = false;
};

// Checks a value that becomes a header line of the script: talmere reads
// 79 characters of it, and a line cannot carry CR, LF or byte 26. `hint`
// tells how to fix a value that was not given.
int CheckHeaderValue(Output& out, std::string_view what, std::string_view value, bool may_be_empty,
                     std::string_view hint) {
  if (value.empty() && !may_be_empty) return UsageError(out, {"the ", what, " is empty", hint});
  if (value.size() > kMaxNameLen) {
    return UsageError(out, {"the ", what, " \"", value, "\" has ", Decimal(static_cast<uint32_t>(value.size())),
                            " characters; talmere reads at most 79", hint});
  }
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == kCtrlZ) {
      return UsageError(out, {"the ", what, " holds a CR, LF or byte 26, which no script line can carry",
                              hint});
    }
  }
  return -1;
}

// Adds a prompt number to show's list; returns -1, or the status of a
// usage error. The numbers count over the whole file, as list numbers
// prompts; whether the file holds them is for show to say.
int AddShownNumber(Output& out, ShowOptions& o, std::string_view arg) {
  uint32_t n = 0;
  if (arg.empty()) return UsageError(out, {"show takes prompt numbers, not \"\""});
  for (char c : arg) {
    if (c < '0' || c > '9') return UsageError(out, {"show takes prompt numbers, not \"", arg, "\""});
    n = n > 100000000u ? 1000000000u : n * 10 + static_cast<uint32_t>(c - '0');  // far beyond any file
  }
  if (o.shown_count == ShowOptions::kMaxShown) return UsageError(out, {"show takes at most 1000 prompt numbers"});
  o.shown[o.shown_count++] = n;
  return -1;
}

// The checks of the header lines; the hint says how to give a prompt file
// name that came from a default.
int CheckHeader(Output& out, const ScriptHeader& h, bool name_given) {
  int status = CheckHeaderValue(out, "prompt file name", h.prompt_name, false,
                                name_given ? "" : " (name it with --prompt-file)");
  if (status < 0) status = CheckHeaderValue(out, "label", h.label, true, "");
  // An empty log name makes talmere log to its console.
  if (status < 0) status = CheckHeaderValue(out, "log file name", h.log_name, true, "");
  if (status < 0 && h.log_name == h.prompt_name) {
    status = UsageError(out, {"the log file would be the prompt file \"", h.prompt_name, "\""});
  }
  return status;
}

// A name without its folders.
std::string_view BaseName(std::string_view name) { return name.substr(FolderPartLen(name)); }

// The defaults of diff's header lines, and their checks. Only what the
// files tell is defaulted: the prompt file's name where OLD and NEW share
// it (r1/PROMPTS.DAT and r2/PROMPTS.DAT), never OLD's path nor a backup's
// name; the release's name no file tells. The log defaults to UPGRADE.LOG.
int SettleHeader(Output& out, const CommandLine& c, DiffOptions& o) {
  if (!c.name_given) {
    std::string_view old_base = BaseName(o.old_file), new_base = BaseName(o.new_file);
    if (old_base != new_base) {
      return UsageError(out, {"OLD and NEW have different names, \"", old_base, "\" and \"", new_base,
                              "\": name the prompt file the script upgrades with --prompt-file"});
    }
    o.header.prompt_name = old_base;
  }
  if (!c.label_given) return UsageError(out, {"diff needs --label, the new release's name, which no file tells"});
  return CheckHeader(out, o.header, c.name_given);
}

// merge's header lines: the label must be given, the prompt file defaults
// to MINE's own name (the script runs where MINE is), the log to
// UPGRADE.LOG; and the conflicts file's name.
int SettleMergeHeader(Output& out, const CommandLine& c, MergeOptions& o) {
  if (!c.label_given) return UsageError(out, {"merge needs --label, the label of the new release"});
  if (!c.name_given) o.header.prompt_name = BaseName(o.mine_file);
  if (c.conflicts_given && o.conflicts_name.empty()) return UsageError(out, {"the conflicts file name is empty"});
  return CheckHeader(out, o.header, c.name_given);
}

// The commands: each takes its plain arguments (`files` of them, or, for
// 0, as it says itself), settles its options and runs. The option bits of
// kOptionRules are the commands' places in this enum.
enum class Command { kList, kShow, kDiff, kMerge, kCheck, kUndo };
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
using Files = std::vector<std::string_view>;

int ListCommand(Output& out, CommandLine& c, const Files& files) {
  c.list.file = files[0];
  return ListRun(out, c.list);
}

int ShowCommand(Output& out, CommandLine& c, const Files& files) {
  for (size_t k = 1; k < files.size(); ++k) {
    if (int status = AddShownNumber(out, c.show, files[k]); status >= 0) return status;
  }
  if (files.size() < 2) return UsageError(out, {"show takes a prompt file and the numbers of its prompts to show"});
  c.show.file = files[0];
  return ShowRun(out, c.show);
}

int DiffCommand(Output& out, CommandLine& c, const Files& files) {
  c.diff.old_file = files[0];
  c.diff.new_file = files[1];
  if (int status = SettleHeader(out, c, c.diff); status >= 0) return status;
  return DiffRun(out, c.diff);
}

int MergeCommand(Output& out, CommandLine& c, const Files& files) {
  c.merge.base_file = files[0];
  c.merge.new_file = files[1];
  c.merge.mine_file = files[2];
  if (int status = SettleMergeHeader(out, c, c.merge); status >= 0) return status;
  return MergeRun(out, c.merge);
}

int CheckCommand(Output& out, CommandLine& c, const Files& files) {
  c.check.script = files[0];
  return CheckRun(out, c.check);
}

int UndoCommand(Output& out, CommandLine& c, const Files& files) {
  if (c.undo.log_given && c.undo.log_name.empty()) return UsageError(out, {"--log takes the name of a log"});
  c.undo.file = files[0];
  return UndoRun(out, c.undo);
}

struct CommandRule {
  std::string_view name;
  Command command;
  size_t files;
  std::string_view takes;  ///< the usage error when the plain arguments are not `files`
  int (*run)(Output& out, CommandLine& c, const Files& files);
};
constexpr CommandRule kCommands[] = {
    {"list", Command::kList, 1, " takes one prompt file", ListCommand},
    {"show", Command::kShow, 0, "", ShowCommand},
    {"diff", Command::kDiff, 2, " takes two prompt files, OLD and NEW", DiffCommand},
    {"merge", Command::kMerge, 3, " takes three prompt files, BASE, NEW and MINE", MergeCommand},
    {"check", Command::kCheck, 1, " takes one upgrade script", CheckCommand},
    {"undo", Command::kUndo, 1, " takes one prompt file", UndoCommand},
};

// The options: each with the commands that take it (a bit per command),
// and how it fills their fields. A taker returns -1, or the status of a
// usage error for a value the option does not take.
struct OptionRule {
  std::string_view name;
  bool valued;
  unsigned commands;
  int (*take)(Output& out, CommandLine& c, std::string_view value);
};
constexpr unsigned kDiffMerge = Bit(Command::kDiff) | Bit(Command::kMerge);
constexpr OptionRule kOptionRules[] = {
    {"--all", false, Bit(Command::kList),
     [](Output&, CommandLine& c, std::string_view) {
       c.list.all = true;
       return -1;
     }},
    {"--json", false, Bit(Command::kList) | Bit(Command::kCheck),
     [](Output&, CommandLine& c, std::string_view) {
       c.list.json = c.check.json = true;
       return -1;
     }},
    {"--set", true, Bit(Command::kList),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value != "1" && value != "2") return UsageError(out, {"--set takes 1 or 2, not \"", value, "\""});
       c.list.set = value[0] - '0';
       return -1;
     }},
    {"--notation", false, Bit(Command::kShow),
     [](Output&, CommandLine& c, std::string_view) {
       c.show.notation = true;
       return -1;
     }},
    {"--codepage", true, Bit(Command::kShow),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value.empty()) return UsageError(out, {"--codepage takes a code page's name, as CP437"});
       c.show.codepage = value;
       return -1;
     }},
    {"--answer", true, Bit(Command::kCheck),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value != "y" && value != "n" && value != "Y" && value != "N") {
         return UsageError(out, {"--answer takes y or n, not \"", value, "\""});
       }
       c.check.given_answer = value[0];
       return -1;
     }},
    {"--prompt-file", true, kDiffMerge,
     [](Output&, CommandLine& c, std::string_view value) {
       c.diff.header.prompt_name = c.merge.header.prompt_name = value;
       c.name_given = true;
       return -1;
     }},
    {"--label", true, kDiffMerge,
     [](Output&, CommandLine& c, std::string_view value) {
       c.diff.header.label = c.merge.header.label = value;
       c.label_given = true;
       return -1;
     }},
    {"--log", true, kDiffMerge | Bit(Command::kUndo),
     [](Output&, CommandLine& c, std::string_view value) {
       c.diff.header.log_name = c.merge.header.log_name = c.undo.log_name = value;
       c.undo.log_given = true;
       return -1;
     }},
    {"--prefer", true, Bit(Command::kMerge),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value != "mine" && value != "new") {
         return UsageError(out, {"--prefer takes mine or new, not \"", value, "\""});
       }
       c.merge.prefer_new = value == "new";
       return -1;
     }},
    {"--conflicts", true, Bit(Command::kMerge),
     [](Output&, CommandLine& c, std::string_view value) {
       c.merge.conflicts_name = value;
       c.conflicts_given = true;
       return -1;
     }},
    {"--backup", true, Bit(Command::kUndo),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value.empty()) return UsageError(out, {"--backup takes the name of a backup"});
       c.undo.backup_name = value;
       return -1;
     }},
};

}  // namespace

int PromptsRun(Output& out, int argc, char** argv) {
  if (argc < 2) return UsageError(out, {"no command given"});
  std::string_view name = argv[1];
  const CommandRule* command = nullptr;
  for (const CommandRule& c : kCommands) {
    if (c.name == name) command = &c;
  }
  // The command's options; an unknown command takes none.
  Option options[std::size(kOptionRules)];
  const OptionRule* rules[std::size(kOptionRules)];
  size_t option_count = 0;
  for (const OptionRule& r : kOptionRules) {
    if (command == nullptr || (r.commands & Bit(command->command)) == 0) continue;
    rules[option_count] = &r;
    options[option_count++] = Option(r.name, r.valued);
  }
  // The whole line is read first: --help and --version do their job
  // wherever they stand, in the command's place too.
  OptionScan scan = ReadOptions(argc, argv, command == nullptr ? 1 : 2, options, option_count);
  if (scan.info == OptionScan::Info::kHelp) return Print(out, {kUsage, kHelp});
  if (scan.info == OptionScan::Info::kVersion) return Print(out, {"prompts ", PROMPT_TOOLS_VERSION, "\n"});
  if (command == nullptr) return UsageError(out, {"unknown command \"", name, "\""});
  if (scan.fault != OptionFault::kNone) {
    bool unknown = scan.fault == OptionFault::kUnknown;
    return UsageError(out, {OptionFaultText(scan).View(), unknown ? " for " : "", unknown ? name : ""});
  }
  CommandLine c;
  for (size_t k = 0; k < option_count; ++k) {
    if (!options[k].given) continue;
    if (int status = rules[k]->take(out, c, options[k].value); status >= 0) return status;
  }
  if (command->files != 0 && scan.plain.size() != command->files) return UsageError(out, {name, command->takes});
  return command->run(out, c, scan.plain);
}

int PromptsMain(Os& os, int argc, char** argv) {
  // With a standard descriptor closed, an input opened later would take
  // its place.
  if (!OpenStandardDescriptors()) return kPromptsError;
  // A reader that goes away (prompts list | head) is a failed write of
  // standard output, which ends the run quietly (FlushOutput), and never
  // kills it with a temporary file left. A termination signal is noted and
  // ends the run at the next read or at a call it breaks off, after the
  // clean-up.
  std::signal(SIGPIPE, SIG_IGN);
  CatchTerminationSignals();
  static Output out(os);
  StartOutput(out);
  return PromptsRun(out, argc, argv);
}
