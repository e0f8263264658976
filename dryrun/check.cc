#include "dryrun/check.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/message.h"
#include "common/script_format.h"
#include "upgrader/upgrade_run.h"

namespace {

// Notes what the run reads and does.
class Notes : public RunWatcher {
 public:
  /// kept: the prompt lines whose texts are kept.
  Notes(OverlayOs& view, std::string script_name, RunNotes& notes, LinesKept kept)
      : view_(view),
        script_name_(std::move(script_name)),
        kept_(kept),
        blocks_(notes.blocks),
        warnings_(notes.warnings),
        prompt_warnings_(notes.prompt_warnings) {}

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
    // The file of each block by its key when the block starts, kept: the
    // run goes on only past blocks that completed, and those move no link
    // or folder, so an earlier block's name would resolve the same now.
    auto first = first_block_.emplace(view_.Key(b.prompt_name.c_str()), b.line);
    if (!first.second) {
      Warn(b.line, "this block upgrades " + b.prompt_name + " again, after the block on line " +
                       std::to_string(first.first->second) + ": each block that changes it makes its own backup");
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

  void PromptApplied(const PromptDone& done) override {
    BlockReport& b = blocks_.back();
    uint16_t number = done.number;
    ++b.lines;
    auto seen = numbers_.emplace(number, line_);
    if (!seen.second) prompt_warnings_.push_back({line_, true, number, seen.first->second});
    if (done.asked) b.question_line = line_;
    switch (done.what) {
      case PromptPut::kFilled:
        ++b.filled;
        break;
      case PromptPut::kHeld:
        ++b.held;
        break;
      case PromptPut::kReplaced:
      case PromptPut::kKept:
        // The other answer would treat every prompt that holds other text
        // otherwise.
        ++(done.what == PromptPut::kReplaced ? b.replaced : b.kept);
        b.other.push_back(number);
        break;
      case PromptPut::kSkipped:
        prompt_warnings_.push_back({line_, false, number, 2u * b.new_count});
        b.skipped.emplace_back(line_, number);
        break;
    }
    bool answered = done.what == PromptPut::kReplaced || done.what == PromptPut::kKept;
    if (kept_ == LinesKept::kAll || (kept_ == LinesKept::kAnswered && answered)) {
      b.lines_kept.push_back({line_, number, done.what, std::string(done.before), std::string(done.text)});
    }
  }

  void BlockLeft(uint16_t old_count) override {
    BlockReport& b = blocks_.back();
    b.left = true;
    b.old_count = old_count;
  }

 private:
  void Warn(uint32_t line, std::string text) { warnings_.push_back({line, std::move(text)}); }

  void WarnBlanks(uint32_t number, const char* what, std::string_view name) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) {
      Warn(number, std::string("the ") + what + " \"" + std::string(name) +
                       "\" starts or ends with a blank: it is taken as written, so it names another file");
    }
  }

  // A log that is a symbolic link, as the files stand when the block starts.
  void WarnLinkedLog(const std::string& name) {
    OsName os_name(name);
    FileInfo info;
    if (name.empty() || !os_name.valid || view_.LinkStat(os_name.path, &info) != 0 ||
        info.kind != FileKind::kSymlink) {
      return;
    }
    Warn(log_line_, "the log " + name +
                        NotAPlainFile(view_, name, info, ": talmere appends to the file it leads to, and fails where there "
                                                  "is none", ""));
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
      size_t kept = std::min<size_t>(decoded, PromptRecord::kCapacity);
      Warn(number, "the line is " + std::to_string(length) + " characters long: talmere reads its first " +
                       std::to_string(line.size()) + " and drops the rest, so the prompt gets " +
                       std::to_string(kept) + std::string(Plural(kept, " byte", " bytes")));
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
  LinesKept kept_;
  uint32_t line_ = 0;
  uint32_t first_header_line_ = 0;
  uint32_t log_line_ = 0;
  // What the dry run keeps.
  std::vector<BlockReport>& blocks_;
  std::vector<Warning>& warnings_;
  std::vector<PromptWarning>& prompt_warnings_;
  std::map<uint16_t, uint32_t> numbers_;  ///< this block's prompt numbers and their lines
  std::map<std::string, uint32_t> first_block_;  ///< by the key of its file: the line of the first block on it
};

}  // namespace

DryRun::DryRun(Os& disk_os, std::string script, std::string answer, LinesKept kept_lines, std::string input)
    : disk(disk_os), script_name(std::move(script)), given_answer(std::move(answer)), kept(kept_lines),
      view(&disk_os, given_answer.empty() ? std::move(input) : std::string()) {}

uint32_t QuestionLine(const RunNotes& notes) {
  for (const BlockReport& b : notes.blocks) {
    if (b.question_line != 0) return b.question_line;
  }
  return 0;
}

int RunDry(DryRun& run, std::string_view script_arg) {
  // The answer given is given to the run as talmere takes it, and the
  // console shows it after the question; without one, the run reads the
  // view's standard input.
  Notes notes(run.view, run.script_name, run.notes, run.kept);
  // The run's own state, as large as talmere's, made over the view: every
  // file it reaches is the view's.
  auto u = std::make_unique<Upgrader>(run.view);
  u->Watcher = &notes;
  std::string argument(script_arg), given = run.given_answer;
  char program[] = "talmere", answer_option[] = "--answer", options_end[] = "--";
  std::vector<char*> argv = {program};
  if (!given.empty()) argv.insert(argv.end(), {answer_option, &given[0]});
  // The script's name as it is, even one that looks like an option.
  argv.insert(argv.end(), {options_end, &argument[0]});
  argv.push_back(nullptr);
  StartUpgrader(*u);
  int exit_status = UpgradeRun(*u, static_cast<int>(argv.size() - 1), argv.data());
  // The blocks run one after the other, and the run stops at the first
  // that fails: those before it stand.
  for (uint32_t i = 0; i < u->BlocksDone && i < run.notes.blocks.size(); ++i) run.notes.blocks[i].done = true;
  // The run ends as talmere's does, finishing whatever a signal comes; the
  // check goes on, and a signal ends it (the caller asks).
  GiveWayToSignals();
  return exit_status;
}
