#include "prompts/check.h"

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "common/file_ops.h"
#include "common/os.h"
#include "dryrun/check.h"
#include "upgrader/upgrade_run.h"

namespace {

// The first 20 numbers, then how many more there are.
void EmitNumberList(Output& out, const std::vector<uint16_t>& numbers) {
  for (size_t i = 0; i < numbers.size() && i < 20; ++i) {
    Emit(out, i ? ", " : "");
    Emit(out, Decimal(numbers[i]));
  }
  if (numbers.size() > 20) {
    Emit(out, ", and ");
    Emit(out, Decimal(static_cast<uint32_t>(numbers.size() - 20)));
    Emit(out, " more");
  }
}

// The lines of talmere's console, each indented. Talmere ends them with
// CR LF; off a terminal an LF alone ends a line here too, as it always
// has, and on one it is what a name or a text held, escaped in its line.
void EmitIndented(Output& out, std::string_view text) {
  std::string_view line_end = out.rule == TerminalRule::kNone ? "\n" : "\r\n";
  while (!text.empty()) {
    size_t end = text.find(line_end);
    std::string_view line = text.substr(0, end);
    if (line_end == "\n" && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    Emit(out, "  ");
    EmitText(out, line);
    Emit(out, "\n");
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + line_end.size());
  }
}

// What one block would do, for people: a line that names its files, a
// line of counts, and where the answer matters.
void ReportBlock(Output& out, const CheckOptions& o, const BlockReport& b) {
  Dec old_count(uint32_t{b.old_count});
  EmitLine(out, {"Block on line ", Decimal(b.line), ": ", b.prompt_name, ", 2 x ",
                 b.opened ? std::string_view(old_count) : std::string_view("?"), " -> 2 x ", Decimal(b.new_count),
                 " prompts", b.opened ? ", backup " : "", b.opened ? std::string_view(b.backup_name) : "", ", log ",
                 b.log_name.empty() ? std::string_view("(the console)") : std::string_view(b.log_name)});
  Emit(out, "  ");
  EmitCount(out, b.lines, "prompt line", "prompt lines");
  Emit(out, ": ");
  EmitCount(out, b.filled, "fills a blank prompt", "fill blank prompts");
  Emit(out, ", ");
  EmitCount(out, b.replaced, "replaces text", "replace text");
  Emit(out, ", ");
  EmitCount(out, b.kept, "keeps the text it meets", "keep the text they meet");
  Emit(out, ", ");
  Emit(out, Decimal(static_cast<uint32_t>(b.skipped.size())));
  Emit(out, " skipped\n");
  if (b.question_line != 0) {
    Emit(out, "  the overwrite question comes on line ");
    Emit(out, Decimal(b.question_line));
    Emit(out, o.AnswerYes() ? ", answered y" : ", answered n");
    Emit(out, " (asked once, for the whole run)\n");
  }
  if (!b.other.empty()) {
    Emit(out, o.AnswerYes() ? "  with the answer n these prompts would keep their text: "
                            : "  with the answer y these prompts would be overwritten: ");
    EmitNumberList(out, b.other);
    Emit(out, "\n");
  }
  for (const auto& s : b.skipped) {
    EmitLine(out, {"  line ", Decimal(s.first), ": prompt ", Decimal(s.second), " is not in ", b.prompt_name,
                   ", skipped"});
  }
}

void ReportForPeople(Output& out, const CheckOptions& o, const DryRun& run, int exit_status) {
  const RunNotes& notes = run.notes;
  for (const BlockReport& b : notes.blocks) ReportBlock(out, o, b);
  if (notes.warning_count() > 0) {
    Emit(out, "Warnings:\n");
    notes.ForEachWarning([&out](uint32_t line, const std::string& text) {
      EmitLine(out, {"  line ", Decimal(line), ": ", text});
    });
  }
  if (exit_status == kTalmereOk) {
    if (notes.warning_count() == 0) {
      Emit(out, "The run would complete.\n");
    } else {
      Emit(out, "The run would complete, with ");
      EmitCount(out, static_cast<uint32_t>(notes.warning_count()), "warning", "warnings");
      Emit(out, ".\n");
    }
    return;
  }
  size_t from = notes.blocks.empty() ? 0 : notes.blocks.back().console_at;
  Emit(out, "The console of the block that fails:\n");
  EmitIndented(out, std::string_view(run.view.console()).substr(from));
  Emit(out, "The run would fail, with exit status ");
  Emit(out, Dec(exit_status));
  Emit(out, ".\n");
}

// A JSON member whose value is a count: `before` ends with the member's
// name and its colon.
void EmitCountMember(Output& out, std::string_view before, uint64_t n) {
  Emit(out, before);
  Emit(out, Dec(n));
}

void ReportForPrograms(Output& out, DryRun& run, int exit_status) {
  const RunNotes& notes = run.notes;
  Emit(out, "{\"exit\": ");
  Emit(out, Dec(exit_status));
  Emit(out, ",\n \"console\": ");
  EmitJsonString(out, run.view.console());
  Emit(out, ",\n \"logs\": {");
  std::set<std::string> logs;
  for (const BlockReport& b : notes.blocks) {
    if (b.log_name.empty() || !logs.insert(b.log_name).second) continue;
    Emit(out, logs.size() == 1 ? "" : ", ");
    EmitJsonString(out, b.log_name);
    Emit(out, ": ");
    EmitJsonString(out, run.view.Appended(b.log_name));
  }
  Emit(out, "},\n \"files\": {");
  bool first = true;
  for (const OverlayOs::Change& c : run.view.Changes()) {
    Emit(out, first ? "" : ",\n   ");
    first = false;
    EmitJsonString(out, c.name);
    if (c.exists) {
      EmitCountMember(out, ": {\"size\": ", c.size);
      Emit(out, ", \"sha256\": \"");
      Emit(out, c.sha256);
      Emit(out, "\"}");
    } else {
      Emit(out, ": null");
    }
  }
  Emit(out, "},\n \"warnings\": [");
  first = true;
  notes.ForEachWarning([&out, &first](uint32_t line, const std::string& text) {
    Emit(out, first ? "" : ",\n   ");
    first = false;
    EmitCountMember(out, "{\"line\": ", line);
    Emit(out, ", \"text\": ");
    EmitJsonString(out, text);
    Emit(out, "}");
  });
  Emit(out, "],\n \"blocks\": [");
  first = true;
  for (const BlockReport& b : notes.blocks) {
    Emit(out, first ? "" : ",\n   ");
    first = false;
    EmitCountMember(out, "{\"line\": ", b.line);
    Emit(out, ", \"prompt_file\": ");
    EmitJsonString(out, b.prompt_name);
    Emit(out, ", \"log\": ");
    EmitJsonString(out, b.log_name);
    Emit(out, ", \"backup\": ");
    b.opened ? EmitJsonString(out, b.backup_name) : Emit(out, "null");
    if (b.opened) {
      EmitCountMember(out, ", \"old_count\": ", b.old_count);
    } else {
      Emit(out, ", \"old_count\": null");
    }
    EmitCountMember(out, ", \"new_count\": ", b.new_count);
    EmitCountMember(out, ", \"prompt_lines\": ", b.lines);
    EmitCountMember(out, ", \"fill\": ", b.filled);
    EmitCountMember(out, ", \"replace\": ", b.replaced);
    EmitCountMember(out, ", \"keep\": ", b.kept);
    EmitCountMember(out, ", \"skipped\": ", b.skipped.size());
    Emit(out, ", \"other_answer\": [");
    for (size_t i = 0; i < b.other.size(); ++i) {
      Emit(out, i ? ", " : "");
      Emit(out, Decimal(b.other[i]));
    }
    Emit(out, "]}");
  }
  Emit(out, "]}\n");
}

}  // namespace

int CheckRun(Output& out, const CheckOptions& o) {
  // JSON is ASCII, with escapes of its own: it goes out as it is.
  if (o.json) out.rule = TerminalRule::kNone;
  Os& disk = out.os;
  std::string script(ScriptNameFor(o.script).View());
  // A pipe or a device is never read: what the check took, talmere would
  // miss (and the read could wait for ever).
  if (InputFaultOf(disk, script) == ESPIPE) {
    Complain(out, {"prompts: the script ", script, " is not a regular file (a pipe or a device): a check would take "
                   "what talmere is to read"});
    return kPromptsError;
  }
  DryRun run(disk, script, o.given_answer);
  int exit_status = RunDry(run, o.script);
  // A signal that came during the run stopped the check, not what talmere
  // would do: there is nothing to tell.
  if (TerminationSignal() != 0) return SignalStatus();
  if (o.json) {
    ReportForPrograms(out, run, exit_status);
  } else {
    ReportForPeople(out, o, run, exit_status);
  }
  if (int status = FlushOutput(out)) return status;
  if (exit_status != kTalmereOk) return kCheckFails;
  return run.notes.warning_count() == 0 ? kPromptsOk : kCheckWarned;
}
