#include "prompts/command_line.h"

#include <csignal>
#include <cstring>
#include <iterator>

#include "common/file_ops.h"
#include "common/options.h"
#include "common/os.h"
#include "dryrun/check.h"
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
    "check runs SCRIPT as talmere would, with the answer given (n unless told),\n"
    "      changing nothing on disk, and says what it would do.\n"
    "undo  puts the backup of FILE back: swaps FILE and its backup (the one\n"
    "      --backup names, the one a killed run's lock names, or the only one)\n"
    "      in one step, so that the same undo swaps them back.\n"
    "\n"
    "Exit status: 0 done, 1 no script can say it or an input is no prompt file,\n"
    "2 usage or a file that cannot be read; merge: 4 merged with conflicts;\n"
    "check: 0 the run would complete, 1 it would complete with warnings, 3 it\n"
    "would fail; undo: 3 swapped, but a step after the swap failed (the lines\n"
    "say what each name holds); 128 + N ended by signal N, 141 the reader of\n"
    "standard output went away. See man prompts.\n";

// A usage error: the message, then the usage, on standard error.
int UsageError(Prompts& p, std::initializer_list<std::string_view> parts) {
  char line[512] = "prompts: ";
  size_t n = std::strlen(line);
  for (std::string_view part : parts) {
    size_t k = part.size() < sizeof line - n ? part.size() : sizeof line - n;
    std::memcpy(line + n, part.data(), k);
    n += k;
  }
  Complain(p, {std::string_view(line, n)});
  // As for Complain's line, a usage that cannot be written has nowhere to
  // be told.
  (void)TextWrite(p.err, kUsage);
  return kPromptsError;
}

// Writes text to standard output at once, for --help and --version: a
// line at a time, so that each LF is a line end on a terminal too.
int Print(Prompts& p, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    while (!part.empty()) {
      size_t end = part.find('\n');
      end = end == std::string_view::npos ? part.size() : end + 1;
      Emit(p, part.substr(0, end));
      part.remove_prefix(end);
    }
  }
  return FlushOutput(p);
}

// Checks a value that becomes a header line of the script: talmere reads
// 79 characters of it, and a line cannot carry CR, LF or byte 26. `hint`
// tells how to fix a value that was not given.
int CheckHeaderValue(Prompts& p, std::string_view what, std::string_view value, bool may_be_empty,
                     std::string_view hint) {
  if (value.empty() && !may_be_empty) return UsageError(p, {"the ", what, " is empty", hint});
  if (value.size() > kMaxNameLen) {
    return UsageError(p, {"the ", what, " \"", value, "\" has ", Decimal(static_cast<uint32_t>(value.size())),
                          " characters; talmere reads at most 79", hint});
  }
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == kCtrlZ) {
      return UsageError(p, {"the ", what, " holds a CR, LF or byte 26, which no script line can carry",
                            hint});
    }
  }
  return -1;
}

// Adds a prompt number to show's list; returns -1, or the status of a
// usage error. The numbers count over the whole file, as list numbers
// prompts; whether the file holds them is for show to say.
int AddShownNumber(Prompts& p, std::string_view arg) {
  uint32_t n = 0;
  if (arg.empty()) return UsageError(p, {"show takes prompt numbers, not \"\""});
  for (char c : arg) {
    if (c < '0' || c > '9') return UsageError(p, {"show takes prompt numbers, not \"", arg, "\""});
    n = n > 100000000u ? 1000000000u : n * 10 + static_cast<uint32_t>(c - '0');  // far beyond any file
  }
  if (p.shown_count == Prompts::kMaxShown) return UsageError(p, {"show takes at most 1000 prompt numbers"});
  p.shown[p.shown_count++] = n;
  return -1;
}

// The checks of the header lines; the hint says how to give a prompt file
// name that came from a default.
int CheckHeader(Prompts& p, bool name_given) {
  int status = CheckHeaderValue(p, "prompt file name", p.prompt_name, false,
                                name_given ? "" : " (name it with --prompt-file)");
  if (status < 0) status = CheckHeaderValue(p, "label", p.label, true, "");
  // An empty log name makes talmere log to its console.
  if (status < 0) status = CheckHeaderValue(p, "log file name", p.log_name, true, "");
  if (status < 0 && p.log_name == p.prompt_name) {
    status = UsageError(p, {"the log file would be the prompt file \"", p.prompt_name, "\""});
  }
  return status;
}

// A name without its folders.
std::string_view BaseName(std::string_view name) { return name.substr(FolderPartLen(name)); }

// The defaults of diff's header lines, and their checks. Only what the
// files tell is defaulted: the prompt file's name where OLD and NEW share
// it (r1/PROMPTS.DAT and r2/PROMPTS.DAT), never OLD's path nor a backup's
// name; the release's name no file tells.
int SettleHeader(Prompts& p, bool name_given, bool label_given, bool log_given) {
  if (!name_given) {
    std::string_view old_base = BaseName(p.old_file), new_base = BaseName(p.new_file);
    if (old_base != new_base) {
      return UsageError(p, {"OLD and NEW have different names, \"", old_base, "\" and \"", new_base,
                            "\": name the prompt file the script upgrades with --prompt-file"});
    }
    p.prompt_name = old_base;
  }
  if (!label_given) return UsageError(p, {"diff needs --label, the new release's name, which no file tells"});
  if (!log_given) p.log_name = "UPGRADE.LOG";
  return CheckHeader(p, name_given);
}

// merge's header lines: the label must be given, the prompt file defaults
// to MINE's own name (the script runs where MINE is); and the conflicts
// file's name.
int SettleMergeHeader(Prompts& p, bool name_given, bool label_given, bool log_given, bool conflicts_given) {
  if (!label_given) return UsageError(p, {"merge needs --label, the label of the new release"});
  if (!name_given) p.prompt_name = BaseName(p.mine_file);
  if (!log_given) p.log_name = "UPGRADE.LOG";
  if (conflicts_given && p.conflicts_name.empty()) return UsageError(p, {"the conflicts file name is empty"});
  return CheckHeader(p, name_given);
}

// The commands, and the options each takes (a bit per command).
struct CommandRule {
  std::string_view name;
  Command command;
};
constexpr CommandRule kCommands[] = {
    {"list", Command::kList}, {"show", Command::kShow},   {"diff", Command::kDiff},
    {"merge", Command::kMerge}, {"check", Command::kCheck}, {"undo", Command::kUndo},
};
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
struct OptionRule {
  std::string_view name;
  bool valued;
  unsigned commands;
};
constexpr unsigned kDiffMerge = Bit(Command::kDiff) | Bit(Command::kMerge);
constexpr OptionRule kOptionRules[] = {
    {"--all", false, Bit(Command::kList)},
    {"--json", false, Bit(Command::kList) | Bit(Command::kCheck)},
    {"--set", true, Bit(Command::kList)},
    {"--notation", false, Bit(Command::kShow)},
    {"--codepage", true, Bit(Command::kShow)},
    {"--answer", true, Bit(Command::kCheck)},
    {"--prompt-file", true, kDiffMerge},
    {"--label", true, kDiffMerge},
    {"--log", true, kDiffMerge | Bit(Command::kUndo)},
    {"--prefer", true, Bit(Command::kMerge)},
    {"--conflicts", true, Bit(Command::kMerge)},
    {"--backup", true, Bit(Command::kUndo)},
};

// Puts a given option into the state; returns -1, or the status of a
// usage error for a value the option does not take.
int TakeOption(Prompts& p, std::string_view name, std::string_view value) {
  if (name == "--all") {
    p.all = true;
  } else if (name == "--json") {
    p.json = true;
  } else if (name == "--notation") {
    p.notation = true;
  } else if (name == "--answer") {
    if (value != "y" && value != "n" && value != "Y" && value != "N") {
      return UsageError(p, {"--answer takes y or n, not \"", value, "\""});
    }
    p.given_answer = value[0];
  } else if (name == "--codepage") {
    if (value.empty()) return UsageError(p, {"--codepage takes a code page's name, as CP437"});
    p.codepage = value;
  } else if (name == "--set") {
    if (value != "1" && value != "2") return UsageError(p, {"--set takes 1 or 2, not \"", value, "\""});
    p.set = value[0] - '0';
  } else if (name == "--prompt-file") {
    p.prompt_name = value;
  } else if (name == "--label") {
    p.label = value;
  } else if (name == "--prefer") {
    if (value != "mine" && value != "new") return UsageError(p, {"--prefer takes mine or new, not \"", value, "\""});
    p.prefer_new = value == "new";
  } else if (name == "--conflicts") {
    p.conflicts_name = value;
  } else if (name == "--backup") {
    if (value.empty()) return UsageError(p, {"--backup takes the name of a backup"});
    p.backup_name = value;
  } else {
    p.log_name = value;
  }
  return -1;
}

}  // namespace

int ReadCommandLine(Prompts& p, int argc, char** argv) {
  if (argc < 2) return UsageError(p, {"no command given"});
  std::string_view command = argv[1];
  for (const CommandRule& c : kCommands) {
    if (c.name == command) p.command = c.command;
  }
  // The command's options; an unknown command (kNone) takes none.
  Option options[std::size(kOptionRules)];
  size_t option_count = 0;
  for (const OptionRule& r : kOptionRules) {
    if ((r.commands & Bit(p.command)) != 0) options[option_count++] = Option(r.name, r.valued);
  }
  // The whole line is read first: --help and --version do their job
  // wherever they stand, in the command's place too.
  OptionScan scan = ReadOptions(argc, argv, p.command == Command::kNone ? 1 : 2, options, option_count);
  if (scan.info == OptionScan::Info::kHelp) return Print(p, {kUsage, kHelp});
  if (scan.info == OptionScan::Info::kVersion) return Print(p, {"prompts ", PROMPT_TOOLS_VERSION, "\n"});
  if (p.command == Command::kNone) return UsageError(p, {"unknown command \"", command, "\""});
  if (scan.fault != OptionFault::kNone) {
    bool unknown = scan.fault == OptionFault::kUnknown;
    return UsageError(p, {OptionFaultText(scan).View(), unknown ? " for " : "", unknown ? command : ""});
  }
  for (size_t k = 0; k < option_count; ++k) {
    if (!options[k].given) continue;
    if (int status = TakeOption(p, options[k].name, options[k].value); status >= 0) return status;
  }
  auto given = [&](std::string_view name) {
    for (size_t k = 0; k < option_count; ++k) {
      if (options[k].name == name) return options[k].given;
    }
    return false;
  };
  bool list = p.command == Command::kList;
  bool show = p.command == Command::kShow;
  bool merge = p.command == Command::kMerge;
  bool undo = p.command == Command::kUndo;
  bool check = p.command == Command::kCheck;
  bool name_given = given("--prompt-file"), label_given = given("--label"), log_given = given("--log");
  size_t count = scan.plain.size();
  if (show) {
    for (size_t k = 1; k < count; ++k) {
      if (int status = AddShownNumber(p, scan.plain[k]); status >= 0) return status;
    }
    if (count < 2) return UsageError(p, {"show takes a prompt file and the numbers of its prompts to show"});
    p.file = scan.plain[0];
    return -1;
  }
  size_t wanted = list || check || undo ? 1 : merge ? 3 : 2;
  if (count != wanted) {
    return UsageError(p, {command, list || undo ? " takes one prompt file"
                                   : check ? " takes one upgrade script"
                                   : merge ? " takes three prompt files, BASE, NEW and MINE"
                                           : " takes two prompt files, OLD and NEW"});
  }
  if (undo) {
    if (log_given && p.log_name.empty()) return UsageError(p, {"--log takes the name of a log"});
    p.log_given = log_given;
  }
  if (list || check || undo) {
    p.file = scan.plain[0];
    return -1;
  }
  p.old_file = scan.plain[0];
  p.new_file = scan.plain[1];
  if (merge) {
    p.mine_file = scan.plain[2];
    return SettleMergeHeader(p, name_given, label_given, log_given, given("--conflicts"));
  }
  return SettleHeader(p, name_given, label_given, log_given);
}

int PromptsRun(Prompts& p, int argc, char** argv) {
  int status = ReadCommandLine(p, argc, argv);
  if (status >= 0) return status;
  // JSON is ASCII, with escapes of its own: it goes out as it is.
  if (p.json) p.out_rule = TerminalRule::kNone;
  switch (p.command) {
    case Command::kList: return ListRun(p);
    case Command::kShow: return ShowRun(p);
    case Command::kMerge: return MergeRun(p);
    case Command::kUndo: return UndoRun(p);
    case Command::kDiff: return DiffRun(p);
    case Command::kCheck: return CheckRun(p);
    case Command::kNone: break;
  }
  return kPromptsError;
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
  static Prompts p(os);
  StartPrompts(p);
  return PromptsRun(p, argc, argv);
}
