#include "dryrun/check.h"

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file_ops.h"
#include "common/os.h"
#include "dryrun/overlay_os.h"
#include "prompts/output.h"
#include "upgrader/script.h"
#include "upgrader/upgrade_run.h"

namespace {

// What one block would do.
struct BlockReport {
  uint32_t line = 0;  ///< of its first header line
  std::string prompt_name, log_name, backup_name;
  uint16_t old_count = 0, new_count = 0;
  bool opened = false;  ///< its files were opened: old_count and the backup are known
  uint32_t lines = 0, filled = 0, replaced = 0, kept = 0;
  uint32_t question_line = 0;   ///< where the question would come, 0 when not in this block
  std::vector<uint16_t> other;  ///< prompts the other answer would treat otherwise
  std::vector<std::pair<uint32_t, uint16_t>> skipped;  ///< line, prompt number
  size_t console_at = 0;        ///< length of the console when the block began
};

struct Warning {
  uint32_t line;
  std::string text;
};

// The warnings a long script may give on every line, kept small: a script
// of 65535 lines that gives the same prompts again and again has as many.
struct PromptWarning {
  uint32_t line;
  bool twice;       ///< given before on line `other`; else outside a layout of `other` prompts
  uint16_t number;
  uint32_t other;
  std::string Text() const {
    return twice ? "prompt " + std::to_string(number) + " was given before, on line " + std::to_string(other) +
                       ": the later text meets the earlier one"
                 : "prompt " + std::to_string(number) + " is not in the new layout (1 to " +
                       std::to_string(other) + "): the line is skipped";
  }
};

// Notes what the run reads and does.
class Notes : public RunWatcher {
 public:
  Notes(OverlayOs& view, std::string script_name) : view_(view), script_name_(std::move(script_name)) {}

  void LineRead(LineKind kind, uint32_t number, std::string_view line, size_t length) override {
    line_ = number;
    if (line.find('\n') != std::string_view::npos) {
      Warn(number, "the line holds an LF that does not end it: do the script's lines end in LF alone? "
                   "(sed -i 's/\\r*$/\\r/' " + script_name_ + " gives them CR LF)");
    }
    switch (kind) {
      case LineKind::kPromptName:
        first_header_line_ = number;
        WarnBlanks(number, "prompt file name", line);
        break;
      case LineKind::kLabel:
        if (length > line.size()) {
          Warn(number, "the label is " + std::to_string(length) + " characters long: talmere keeps its first " +
                           std::to_string(line.size()));
        }
        break;
      case LineKind::kLogName:
        log_line_ = number;
        WarnBlanks(number, "log name", line);
        break;
      case LineKind::kPrompt:
        if (line != "EOP") PromptLineText(number, line, length);
        break;
      default:
        break;
    }
  }

  void BlockStarted(std::string_view prompt_name, std::string_view log_name, uint16_t new_count) override {
    BlockReport b;
    b.line = first_header_line_;
    b.prompt_name = std::string(prompt_name);
    b.log_name = std::string(log_name);
    b.new_count = new_count;
    b.console_at = view_.console().size();
    std::string key = view_.Key(b.prompt_name.c_str());
    for (const BlockReport& earlier : blocks_) {
      if (view_.Key(earlier.prompt_name.c_str()) == key) {
        Warn(b.line, "this block upgrades " + b.prompt_name + " again, after the block on line " +
                         std::to_string(earlier.line) + ": each block makes its own backup");
        break;
      }
    }
    WarnLinkedLog(b.log_name);
    blocks_.push_back(b);
    numbers_.clear();
  }

  void FilesOpened(std::string_view backup_name, uint16_t old_count) override {
    BlockReport& b = blocks_.back();
    b.opened = true;
    b.old_count = old_count;
    b.backup_name = std::string(backup_name);
  }

  void PromptApplied(uint16_t number, PromptPut what, bool asked) override {
    BlockReport& b = blocks_.back();
    ++b.lines;
    auto seen = numbers_.emplace(number, line_);
    if (!seen.second) prompt_warnings_.push_back({line_, true, number, seen.first->second});
    if (asked) b.question_line = line_;
    switch (what) {
      case PromptPut::kFilled:
        ++b.filled;
        break;
      case PromptPut::kReplaced:
      case PromptPut::kKept:
        // The other answer would treat every prompt that holds text otherwise.
        ++(what == PromptPut::kReplaced ? b.replaced : b.kept);
        b.other.push_back(number);
        break;
      case PromptPut::kSkipped:
        prompt_warnings_.push_back({line_, false, number, 2u * b.new_count});
        b.skipped.emplace_back(line_, number);
        break;
    }
  }

  std::vector<BlockReport>& blocks() { return blocks_; }
  size_t warning_count() const { return warnings_.size() + prompt_warnings_.size(); }
  /// Calls f(line, text) for every warning, in script order.
  template <typename F>
  void ForEachWarning(F f) const {
    size_t i = 0, j = 0;
    while (i < warnings_.size() || j < prompt_warnings_.size()) {
      // On one line the text's warnings come first: the text is read first.
      if (j == prompt_warnings_.size() || (i < warnings_.size() && warnings_[i].line <= prompt_warnings_[j].line)) {
        f(warnings_[i].line, warnings_[i].text);
        ++i;
      } else {
        f(prompt_warnings_[j].line, prompt_warnings_[j].Text());
        ++j;
      }
    }
  }

 private:
  void Warn(uint32_t line, std::string text) { warnings_.push_back({line, std::move(text)}); }

  void WarnBlanks(uint32_t number, const char* what, std::string_view name) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) {
      Warn(number, std::string("the ") + what + " \"" + std::string(name) +
                       "\" starts or ends with a blank: it is taken as written, so it names another file");
    }
  }

  // A log that is a symbolic link, as the files stand in the view when the
  // block starts.
  void WarnLinkedLog(const std::string& name) {
    OsName os_name(name);
    FileInfo info;
    if (name.empty() || !os_name.valid || view_.LinkStat(os_name.path, &info) != 0 ||
        info.kind != FileKind::kSymlink) {
      return;
    }
    Warn(log_line_, "the log " + name +
                        NotAPlainFile(view_, name, info,
                                      ": talmere appends to the file it leads to, and fails where there is none", ""));
  }

  void PromptLineText(uint32_t number, std::string_view line, size_t length) {
    std::string_view ignored = line.substr(0, kTextColumn - 1).substr(std::min(line.size(), kNumberFieldLen));
    if (line.substr(0, kTextColumn - 1).find('\t') != std::string_view::npos) {
      Warn(number, "a tab in the number field or in columns 5 to 7: a tab is no blank there");
    }
    if (ignored.find_first_not_of(" \t") != std::string_view::npos) {
      Warn(number, "columns 5 to 7 hold \"" + std::string(ignored) +
                       "\", which the script format ignores: the text starts in column 8");
    }
    std::string_view text = line.size() < kTextColumn ? std::string_view() : line.substr(kTextColumn - 1);
    size_t decoded = DecodePromptText(text).size();
    if (length > line.size()) {
      Warn(number, "the line is " + std::to_string(length) + " characters long: talmere reads its first " +
                       std::to_string(line.size()) + " and drops the rest, so the prompt gets " +
                       std::to_string(std::min<size_t>(decoded, PromptRecord::kCapacity)) + " bytes");
    }
    bool brackets = false;
    ForEachEscape(text, [&](size_t at, char selector) {
      // "^@" is the byte 0 said on purpose, as prompts diff writes it.
      bool named;
      EscapedByte(selector, &named);
      if (text[at] == '[') {
        if (!brackets) Warn(number, "\"[[\" stands for ESC (byte 27), not for two brackets");
        brackets = true;
      } else if (!named) {
        Warn(number, std::string("\"^") + selector + "\" is no escape: talmere writes a byte 0 for it (\"^@\" says a " +
                         "byte 0" + (selector == 'I' || selector == 'i' ? "; \"^I\" is no tab)" : ")"));
      }
    });
    if (decoded > PromptRecord::kCapacity) {
      Warn(number, "the text is " + std::to_string(decoded) + " bytes long: its first 160 are kept");
    }
  }

  OverlayOs& view_;
  std::string script_name_;
  uint32_t line_ = 0;
  uint32_t first_header_line_ = 0;
  uint32_t log_line_ = 0;
  std::vector<BlockReport> blocks_;
  std::vector<Warning> warnings_;
  std::vector<PromptWarning> prompt_warnings_;
  std::map<uint16_t, uint32_t> numbers_;  ///< this block's prompt numbers and their lines
};

std::string NumberList(const std::vector<uint16_t>& numbers) {
  std::string list;
  for (size_t i = 0; i < numbers.size() && i < 20; ++i) list += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > 20) list += ", and " + std::to_string(numbers.size() - 20) + " more";
  return list;
}

// The lines of talmere's console, each indented. Talmere ends them with
// CR LF; off a terminal an LF alone ends a line here too, as it always
// has, and on one it is what a name or a text held, escaped in its line.
void EmitIndented(Prompts& p, std::string_view text) {
  std::string_view line_end = p.out_rule == TerminalRule::kNone ? "\n" : "\r\n";
  while (!text.empty()) {
    size_t end = text.find(line_end);
    std::string_view line = text.substr(0, end);
    if (line_end == "\n" && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    Emit(p, "  ");
    EmitText(p, line);
    Emit(p, "\n");
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + line_end.size());
  }
}

void ReportForPeople(Prompts& p, Notes& notes, const OverlayOs& view, int exit_status) {
  char answer = p.AnswerYes() ? 'y' : 'n';
  for (const BlockReport& b : notes.blocks()) {
    std::string head = "Block on line " + std::to_string(b.line) + ": " + b.prompt_name + ", ";
    head += b.opened ? "2 x " + std::to_string(b.old_count) : std::string("2 x ?");
    head += " -> 2 x " + std::to_string(b.new_count) + " prompts";
    if (b.opened) head += ", backup " + b.backup_name;
    head += ", log " + (b.log_name.empty() ? std::string("(the console)") : b.log_name) + "\n";
    Emit(p, head);
    Emit(p, "  ");
    EmitCount(p, b.lines, "prompt line", "prompt lines");
    std::string counts = ": " + std::to_string(b.filled) + " fill blank prompts, " + std::to_string(b.replaced) +
                         " replace text, " + std::to_string(b.kept) + " keep the text they meet, " +
                         std::to_string(b.skipped.size()) + " skipped\n";
    Emit(p, counts);
    if (b.question_line != 0) {
      Emit(p, std::string("  the overwrite question comes on line ") + std::to_string(b.question_line) +
                  ", answered " + answer + " (asked once, for the whole run)\n");
    }
    if (!b.other.empty()) {
      Emit(p, std::string("  with the answer ") + (p.AnswerYes() ? 'n' : 'y') + " these prompts would " +
                  (p.AnswerYes() ? "keep their text: " : "be overwritten: ") + NumberList(b.other) + "\n");
    }
    for (const auto& s : b.skipped) {
      Emit(p, "  line " + std::to_string(s.first) + ": prompt " + std::to_string(s.second) + " is not in " +
                  b.prompt_name + ", skipped\n");
    }
  }
  if (notes.warning_count() > 0) {
    Emit(p, "Warnings:\n");
    notes.ForEachWarning([&p](uint32_t line, const std::string& text) {
      Emit(p, "  line " + std::to_string(line) + ": " + text + "\n");
    });
  }
  if (exit_status == 0) {
    if (notes.warning_count() == 0) {
      Emit(p, "The run would complete.\n");
    } else {
      Emit(p, "The run would complete, with ");
      EmitCount(p, static_cast<uint32_t>(notes.warning_count()), "warning", "warnings");
      Emit(p, ".\n");
    }
    return;
  }
  size_t from = notes.blocks().empty() ? 0 : notes.blocks().back().console_at;
  Emit(p, "The console of the block that fails:\n");
  EmitIndented(p, std::string_view(view.console()).substr(from));
  Emit(p, "The run would fail, with exit status " + std::to_string(exit_status) + ".\n");
}

void ReportForPrograms(Prompts& p, Notes& notes, OverlayOs& view, int exit_status) {
  Emit(p, "{\"exit\": " + std::to_string(exit_status) + ",\n \"console\": ");
  EmitJsonString(p, view.console());
  Emit(p, ",\n \"logs\": {");
  std::set<std::string> logs;
  for (const BlockReport& b : notes.blocks()) {
    if (b.log_name.empty() || !logs.insert(b.log_name).second) continue;
    Emit(p, logs.size() == 1 ? "" : ", ");
    EmitJsonString(p, b.log_name);
    Emit(p, ": ");
    EmitJsonString(p, view.Appended(b.log_name));
  }
  Emit(p, "},\n \"files\": {");
  bool first = true;
  for (const OverlayOs::Change& c : view.Changes()) {
    Emit(p, first ? "" : ",\n   ");
    first = false;
    EmitJsonString(p, c.name);
    if (c.exists) {
      Emit(p, ": {\"size\": " + std::to_string(c.size) + ", \"sha256\": \"" + c.sha256 + "\"}");
    } else {
      Emit(p, ": null");
    }
  }
  Emit(p, "},\n \"warnings\": [");
  first = true;
  notes.ForEachWarning([&p, &first](uint32_t line, const std::string& text) {
    Emit(p, std::string(first ? "" : ",\n   ") + "{\"line\": " + std::to_string(line) + ", \"text\": ");
    first = false;
    EmitJsonString(p, text);
    Emit(p, "}");
  });
  Emit(p, "],\n \"blocks\": [");
  first = true;
  for (const BlockReport& b : notes.blocks()) {
    Emit(p, std::string(first ? "" : ",\n   ") + "{\"line\": " + std::to_string(b.line) + ", \"prompt_file\": ");
    first = false;
    EmitJsonString(p, b.prompt_name);
    Emit(p, ", \"log\": ");
    EmitJsonString(p, b.log_name);
    Emit(p, ", \"backup\": ");
    b.opened ? EmitJsonString(p, b.backup_name) : Emit(p, "null");
    Emit(p, ", \"old_count\": " + (b.opened ? std::to_string(b.old_count) : std::string("null")) +
                ", \"new_count\": " + std::to_string(b.new_count) + ", \"prompt_lines\": " +
                std::to_string(b.lines) + ", \"fill\": " + std::to_string(b.filled) +
                ", \"replace\": " + std::to_string(b.replaced) + ", \"keep\": " + std::to_string(b.kept) +
                ", \"skipped\": " + std::to_string(b.skipped.size()) + ", \"other_answer\": [");
    for (size_t i = 0; i < b.other.size(); ++i) Emit(p, (i ? ", " : "") + std::to_string(b.other[i]));
    Emit(p, "]}");
  }
  Emit(p, "]}\n");
}

}  // namespace

int CheckRun(Prompts& p) {
  Os& disk = p.os;
  std::string script(ScriptNameFor(p.file).View());
  // A pipe or a device is never read: what the check took, talmere would
  // miss (and the read could wait for ever).
  FileInfo info;
  OsName script_name(script);
  if (script_name.valid && disk.Stat(script_name.path, &info) == 0 && info.kind == FileKind::kOther) {
    Complain(p, {"prompts: the script ", script, " is not a regular file (a pipe or a device): a check would take "
                 "what talmere is to read"});
    return kPromptsError;
  }
  // The answer given is given to the run as talmere takes it, and the
  // console shows it after the question; without one, N is typed.
  char given[2] = {p.given_answer, '\0'};
  OverlayOs view(&disk, p.given_answer != 0 ? "" : "n\n");
  Notes notes(view, script);
  // The run's own state, as large as talmere's, over the view: nothing it
  // does reaches the disk but to read.
  auto u = std::make_unique<Upgrader>(view);
  u->Watcher = &notes;
  std::string argument(p.file);
  char program[] = "talmere", answer_option[] = "--answer", options_end[] = "--";
  std::vector<char*> argv = {program};
  if (p.given_answer != 0) argv.insert(argv.end(), {answer_option, given});
  // The script's name as it is, even one that looks like an option.
  argv.insert(argv.end(), {options_end, &argument[0]});
  argv.push_back(nullptr);
  StartUpgrader(*u);
  int exit_status = UpgradeRun(*u, static_cast<int>(argv.size() - 1), argv.data());
  // The run ends as talmere's does, finishing whatever a signal comes; the
  // check goes on, and a signal ends it. One that came during the run
  // stopped the check, not what talmere would do: there is nothing to tell.
  GiveWayToSignals();
  if (TerminationSignal() != 0) return SignalStatus();
  if (p.json) {
    ReportForPrograms(p, notes, view, exit_status);
  } else {
    ReportForPeople(p, notes, view, exit_status);
  }
  if (int status = FlushOutput(p)) return status;
  if (exit_status != 0) return kCheckFails;
  return notes.warning_count() == 0 ? kPromptsOk : kCheckWarned;
}
