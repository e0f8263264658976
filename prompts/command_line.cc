#include "prompts/command_line.h"

#include <iterator>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/options.h"
#include "common/os.h"
#include "prompts/backups.h"
#include "prompts/build.h"
#include "prompts/check.h"
#include "prompts/compare.h"
#include "prompts/diff.h"
#include "prompts/edit.h"
#include "prompts/list.h"
#include "prompts/merge.h"
#include "prompts/output.h"
#include "prompts/script_options.h"
#include "prompts/show.h"
#include "prompts/undo.h"
#include "prompts/usage.h"

namespace {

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
  BackupsOptions backups;
  CompareOptions compare;
  EditOptions edit;
  BuildOptions build;
  /// What diff and merge settle their header lines and script names by;
  /// its `output` is -o's file, which takes what standard output would.
  HeaderGiven given;
};

// A prompt number as show and edit take it: decimal digits only, counting
// over the whole file as list numbers prompts (whether the file holds it is
// for the command to say); one far beyond any file stays so.
bool ReadPromptNumber(std::string_view arg, uint32_t* n) {
  *n = 0;
  for (char c : arg) {
    if (c < '0' || c > '9') return false;
    *n = *n > 100000000u ? 1000000000u : *n * 10 + static_cast<uint32_t>(c - '0');
  }
  return !arg.empty();
}

// Adds a prompt number to show's list; returns -1, or the status of a
// usage error.
int AddShownNumber(Output& out, ShowOptions& o, std::string_view arg) {
  uint32_t n = 0;
  if (!ReadPromptNumber(arg, &n)) return UsageError(out, {"show takes prompt numbers, not \"", arg, "\""});
  if (o.shown_count == ShowOptions::kMaxShown) return UsageError(out, {"show takes at most 1000 prompt numbers"});
  o.shown[o.shown_count++] = n;
  return -1;
}

// The commands: each takes its plain arguments (`files` of them, or, for
// 0, as it says itself), settles its options and runs. The option bits of
// kOptionRules are the commands' places in this enum.
enum class Command { kList, kShow, kDiff, kMerge, kCheck, kUndo, kBackups, kCompare, kEdit, kBuild };
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
using Files = std::vector<std::string_view>;

int ListCommand(Output& out, CommandLine& c, const Files& files) {
  if (c.list.json && c.list.by_set) return UsageError(out, {"list takes --json or --by-set, not both"});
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
  if (int status = SettleHeader(out, c.given, c.diff); status >= 0) return status;
  return DiffRun(out, c.diff);
}

int MergeCommand(Output& out, CommandLine& c, const Files& files) {
  c.merge.base_file = files[0];
  c.merge.new_file = files[1];
  c.merge.mine_file = files[2];
  if (int status = SettleMergeHeader(out, c.given, c.merge); status >= 0) return status;
  return MergeRun(out, c.merge);
}

int CompareCommand(Output& out, CommandLine& c, const Files& files) {
  c.compare.old_file = files[0];
  c.compare.new_file = files[1];
  return CompareRun(out, c.compare);
}

int BuildCommand(Output& out, CommandLine& c, const Files& files) {
  if (files.size() > 1) return UsageError(out, {"build takes one listing, TEXT, or reads standard input"});
  if (!files.empty()) c.build.text = files[0];
  return BuildRun(out, c.build);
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

int BackupsCommand(Output& out, CommandLine& c, const Files& files) {
  if (c.backups.log_given && c.backups.log_name.empty()) return UsageError(out, {"--log takes the name of a log"});
  if (c.backups.log_given && c.backups.keep == 0) {
    return UsageError(out, {"backups takes --log only with --keep, whose removals it logs"});
  }
  c.backups.file = files[0];
  return BackupsRun(out, c.backups);
}

// edit: FILE, the numbers of the prompts to list, and the header lines
// of the block it makes, checked as diff checks them.
int EditCommand(Output& out, CommandLine& c, const Files& files) {
  EditOptions& o = c.edit;
  if (files.empty()) return UsageError(out, {"edit takes a prompt file and, if you like, numbers of its prompts"});
  for (size_t k = 1; k < files.size(); ++k) {
    uint32_t n = 0;
    if (!ReadPromptNumber(files[k], &n)) {
      return UsageError(out, {"edit takes prompt numbers after the file, not \"", files[k], "\""});
    }
    o.numbers.push_back(n);
  }
  if (o.set != 0 && !o.numbers.empty()) return UsageError(out, {"edit takes --set or prompt numbers, not both"});
  o.file = files[0];
  ScriptHeader h;
  h.prompt_name = o.file;
  h.label = o.label;
  h.log_name = o.log_name;
  if (int status = CheckHeader(out, h, true); status >= 0) return status;
  return EditRun(out, o);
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
    {"compare", Command::kCompare, 2, " takes two prompt files, OLD and NEW", CompareCommand},
    {"build", Command::kBuild, 0, "", BuildCommand},
    {"check", Command::kCheck, 1, " takes one upgrade script", CheckCommand},
    {"undo", Command::kUndo, 1, " takes one prompt file", UndoCommand},
    {"backups", Command::kBackups, 1, " takes one prompt file", BackupsCommand},
    {"edit", Command::kEdit, 0, "", EditCommand},
};

// The options: each with the commands that take it (a bit per command),
// and how it fills their fields. A taker returns -1, or the status of a
// usage error for a value the option does not take.
struct OptionRule {
  std::string_view name;
  bool valued;
  unsigned commands;
  int (*take)(Output& out, CommandLine& c, std::string_view value);
  std::string_view short_name = {};  ///< the same option in short ("-o"), where it has one
};
constexpr unsigned kDiffMerge = Bit(Command::kDiff) | Bit(Command::kMerge);
constexpr unsigned kListCompare = Bit(Command::kList) | Bit(Command::kCompare);
constexpr unsigned kWriters = kListCompare | kDiffMerge | Bit(Command::kBuild);
constexpr OptionRule kOptionRules[] = {
    {"--all", false, Bit(Command::kList),
     [](Output&, CommandLine& c, std::string_view) {
       c.list.all = true;
       return -1;
     }},
    {"--json", false, kListCompare | Bit(Command::kCheck),
     [](Output&, CommandLine& c, std::string_view) {
       c.list.json = c.check.json = c.compare.json = true;
       return -1;
     }},
    {"--set", true, kListCompare | Bit(Command::kEdit),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value != "1" && value != "2") return UsageError(out, {"--set takes 1 or 2, not \"", value, "\""});
       c.list.set = c.compare.set = c.edit.set = value[0] - '0';
       return -1;
     }},
    {"--by-set", false, Bit(Command::kList),
     [](Output&, CommandLine& c, std::string_view) {
       c.list.by_set = true;
       return -1;
     }},
    {"--output", true, kWriters,
     [](Output& out, CommandLine& c, std::string_view value) {
       if (value.empty()) return UsageError(out, {"-o (--output) takes the name of the file to write"});
       c.given.output = value;
       return -1;
     },
     "-o"},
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
    {"--answer", true, Bit(Command::kCheck) | Bit(Command::kEdit),
     [](Output& out, CommandLine& c, std::string_view value) {
       if (!ReadAnswer(value, &c.check.answer_yes)) {
         return UsageError(out, {"--answer takes y, yes, n or no, not \"", value, "\""});
       }
       c.check.given_answer = value;
       c.edit.given_answer = c.check.answer_yes ? 'y' : 'n';
       return -1;
     }},
    {"--plan", false, Bit(Command::kCheck),
     [](Output&, CommandLine& c, std::string_view) {
       c.check.plan = true;
       return -1;
     }},
    {"--prompt-file", true, kDiffMerge,
     [](Output&, CommandLine& c, std::string_view value) {
       c.diff.header.prompt_name = c.merge.header.prompt_name = value;
       c.given.name_given = true;
       return -1;
     }},
    {"--label", true, kDiffMerge | Bit(Command::kEdit),
     [](Output&, CommandLine& c, std::string_view value) {
       c.diff.header.label = c.merge.header.label = c.edit.label = value;
       c.given.label_given = true;
       return -1;
     }},
    {"--log", true, kDiffMerge | Bit(Command::kUndo) | Bit(Command::kBackups) | Bit(Command::kEdit),
     [](Output&, CommandLine& c, std::string_view value) {
       c.diff.header.log_name = c.merge.header.log_name = c.undo.log_name = c.backups.log_name = value;
       c.edit.log_name = value;
       c.undo.log_given = c.backups.log_given = true;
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
       c.given.conflicts_given = true;
       return -1;
     }},
    {"--keep", true, Bit(Command::kBackups),
     [](Output& out, CommandLine& c, std::string_view value) {
       bool digits = !value.empty();
       uint32_t n = 0;
       for (char ch : value) {
         digits = digits && ch >= '0' && ch <= '9';
         if (digits) n = n > 100000u ? 1000000u : n * 10 + static_cast<uint32_t>(ch - '0');  // far beyond 20 names
       }
       if (!digits || n == 0) {
         return UsageError(out, {"--keep takes the number of backups to keep, 1 or more, not \"", value, "\""});
       }
       c.backups.keep = n;
       return -1;
     }},
    {"--per-set", true, Bit(Command::kBuild),
     [](Output& out, CommandLine& c, std::string_view value) {
       bool digits = !value.empty() && value.size() <= 5;
       uint32_t n = 0;
       for (char ch : value) {
         digits = digits && ch >= '0' && ch <= '9';
         if (digits) n = n * 10 + static_cast<uint32_t>(ch - '0');
       }
       if (!digits || n > kMaxPromptsPerSet) {
         return UsageError(out, {"--per-set takes the prompts per set, 0 to 65535, not \"", value, "\""});
       }
       c.build.per_set = n;
       c.build.per_set_given = true;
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
    options[option_count++] = Option(r.name, r.valued, r.short_name);
  }
  // The whole line is read first: --help and --version do their job
  // wherever they stand, in the command's place too.
  OptionScan scan = ReadOptions(argc, argv, command == nullptr ? 1 : 2, options, option_count);
  if (scan.info == OptionScan::Info::kHelp) return PrintHelp(out);
  if (scan.info == OptionScan::Info::kVersion) return PrintVersion(out);
  if (command == nullptr) return UsageError(out, {"unknown command \"", name, "\""});
  out.command = command->name;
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
  out.to_name = c.given.output;
  return command->run(out, c, scan.plain);
}

int PromptsMain(Os& os, int argc, char** argv) {
  // A reader that goes away (prompts list | head) is a failed write of
  // standard output, which ends the run quietly (FlushOutput), and never
  // kills it with a temporary file left. A termination signal is noted and
  // ends the run at the next read or at a call it breaks off, after the
  // clean-up.
  if (!StartProgram()) return kPromptsError;
  static Output out(os);
  StartOutput(out);
  return PromptsRun(out, argc, argv);
}
