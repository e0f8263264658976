#include "prompts/check_report.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "prompts/check_plan.h"

namespace {

// Prompt numbers, each once, in ascending order, after the word that says
// they are numbers: "prompt 4", "prompts 1, 3 and 4"; past the first 20,
// how many more there are.
void EmitPromptNumbers(Output& out, std::vector<uint16_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  size_t shown = std::min<size_t>(numbers.size(), 20);
  Emit(out, Plural(numbers.size(), "prompt ", "prompts "));
  for (size_t i = 0; i < shown; ++i) {
    Emit(out, i == 0 ? "" : (i + 1 == numbers.size() ? " and " : ", "));
    Emit(out, Decimal(numbers[i]));
  }
  if (numbers.size() > shown) {
    Emit(out, " and ");
    Emit(out, Decimal(static_cast<uint32_t>(numbers.size() - shown)));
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

// How the run answered the question, for the block that asks it.
std::string_view AnswerTaken(const CheckOptions& o) {
  if (o.given_answer.empty()) return ", answered Y at the end of input";
  return o.answer_yes ? ", answered y" : ", answered n";
}

// What one block would do, for people: a line that names its files, a
// line of counts, and where the answer matters. answers_follow: what each
// answer does is said after the blocks.
void ReportBlock(Output& out, const CheckOptions& o, const BlockReport& b, bool answers_follow) {
  Dec old_count(uint32_t{b.old_count});
  bool counted = b.opened || b.left;
  EmitLine(out, {"Block on line ", Decimal(b.line), ": ", b.prompt_name, ", 2 x ",
                 counted ? std::string_view(old_count) : std::string_view("?"), " -> 2 x ", Decimal(b.new_count),
                 " prompts", b.opened ? ", backup " : (b.left ? ", no backup" : ""),
                 b.opened ? std::string_view(b.backup_name) : "", ", log ",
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
  if (b.held > 0) {
    EmitCount(out, b.held, "already holds its text", "already hold their text");
    Emit(out, ", ");
  }
  Emit(out, Decimal(static_cast<uint32_t>(b.skipped.size())));
  Emit(out, " skipped\n");
  if (b.left) {
    EmitLine(out, {"  the block would change nothing: ", b.prompt_name,
                   " is left as it is (no lock left, no backup, no rebuild)"});
  }
  if (b.question_line != 0) {
    Emit(out, "  the overwrite question comes on line ");
    Emit(out, Decimal(b.question_line));
    Emit(out, AnswerTaken(o));
    Emit(out, " (asked once, for the whole run)\n");
  }
  if (!b.other.empty() && !answers_follow) {
    Emit(out, o.answer_yes ? "  with the answer n, " : "  with the answer y, ");
    EmitPromptNumbers(out, b.other);
    bool one = std::all_of(b.other.begin(), b.other.end(), [&b](uint16_t n) { return n == b.other[0]; });
    Emit(out, o.answer_yes ? (one ? " would keep its text\n" : " would keep their text\n")
                           : " would be overwritten\n");
  }
  for (const auto& s : b.skipped) {
    EmitLine(out, {"  line ", Decimal(s.first), ": prompt ", Decimal(s.second), " is not in ", b.prompt_name,
                   ", skipped"});
  }
}

// The prompt lines of a run whose outcome the answer decided: the prompts
// Y overwrites, or those N keeps; each with both texts, but where the plan
// follows, which says them line by line.
void ReportAnswered(Output& out, const RunNotes& notes, PromptPut what, bool plan) {
  bool yes = what == PromptPut::kReplaced;
  // Prompts, not lines: two lines for one prompt of a block count once.
  uint32_t n = 0;
  for (const BlockReport& b : notes.blocks) {
    std::set<uint16_t> numbers;
    for (const PromptLineReport& l : b.lines_kept) {
      if (l.what == what) numbers.insert(l.number);
    }
    n += static_cast<uint32_t>(numbers.size());
  }
  Emit(out, yes ? "  with the answer y, " : "  with the answer n, ");
  EmitCount(out, n, yes ? "prompt is overwritten" : "prompt keeps its text",
            yes ? "prompts are overwritten" : "prompts keep their text");
  Emit(out, n > 0 && !plan ? ":\n" : "\n");
  if (plan) return;
  for (const BlockReport& b : notes.blocks) {
    for (const PromptLineReport& l : b.lines_kept) {
      if (l.what != what) continue;
      Emit(out, "    line ");
      Emit(out, Decimal(l.line));
      Emit(out, ", prompt ");
      Emit(out, Decimal(l.number));
      Emit(out, ": ");
      EmitQuoted(out, l.before);
      Emit(out, yes ? " becomes " : " stays, not ");
      EmitQuoted(out, l.text);
      Emit(out, "\n");
    }
  }
}

// What each answer to the question does: the run answered Y at the end of
// input, and the same run with N typed.
void ReportAnswers(Output& out, const CheckOptions& o, const CheckedRun& run, const CheckedRun& typed_n) {
  Emit(out, "What each answer to the overwrite question does (the run above takes Y, as talmere does when "
            "its input has ended):\n");
  ReportAnswered(out, run.dry->notes, PromptPut::kReplaced, o.plan);
  ReportAnswered(out, typed_n.dry->notes, PromptPut::kKept, o.plan);
  const std::vector<BlockReport>& yes_blocks = run.dry->notes.blocks;
  for (const BlockReport& b : typed_n.dry->notes.blocks) {
    bool left_with_yes = false;
    for (const BlockReport& y : yes_blocks) left_with_yes = left_with_yes || (y.line == b.line && y.left);
    if (b.left && !left_with_yes) {
      EmitLine(out, {"  with the answer n, the block on line ", Decimal(b.line), " would change nothing: ",
                     b.prompt_name, " is left as it is"});
    }
  }
  if (typed_n.exit != run.exit) {
    Emit(out, typed_n.exit == 0 ? "  with the answer n, the run would complete\n"
                                : "  with the answer n, the run would fail, with exit status ");
    if (typed_n.exit != 0) {
      Emit(out, Decimal(static_cast<uint32_t>(typed_n.exit)));
      Emit(out, "\n");
    }
  }
}

// A JSON member whose value is a count: `before` ends with the member's
// name and its colon.
void EmitCountMember(Output& out, std::string_view before, uint64_t n) {
  Emit(out, before);
  Emit(out, Dec(n));
}

// The members that say what a run would leave: its exit status, its
// console, what it appends to each log, the files it changes.
void EmitRunMembers(Output& out, const CheckedRun& run, std::string_view indent) {
  DryRun& dry = *run.dry;
  EmitCountMember(out, "\"exit\": ", static_cast<uint64_t>(run.exit));
  Emit(out, ",\n");
  Emit(out, indent);
  Emit(out, "\"console\": ");
  EmitJsonString(out, dry.view.console());
  Emit(out, ",\n");
  Emit(out, indent);
  Emit(out, "\"logs\": {");
  std::set<std::string> logs;
  for (const BlockReport& b : dry.notes.blocks) {
    if (b.log_name.empty() || !logs.insert(b.log_name).second) continue;
    Emit(out, logs.size() == 1 ? "" : ", ");
    EmitJsonString(out, b.log_name);
    Emit(out, ": ");
    EmitJsonString(out, dry.view.Appended(b.log_name));
  }
  Emit(out, "},\n");
  Emit(out, indent);
  Emit(out, "\"files\": {");
  bool first = true;
  for (const OverlayOs::Change& c : dry.view.Changes()) {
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
  Emit(out, "}");
}

// What each block of a run would do, as a JSON array; plan: with its
// prompt lines.
void EmitBlocks(Output& out, const RunNotes& notes, bool plan, std::string_view indent) {
  Emit(out, "[");
  bool first = true;
  for (const BlockReport& b : notes.blocks) {
    if (!first) {
      Emit(out, ",\n");
      Emit(out, indent);
    }
    first = false;
    EmitCountMember(out, "{\"line\": ", b.line);
    Emit(out, ", \"prompt_file\": ");
    EmitJsonString(out, b.prompt_name);
    Emit(out, ", \"log\": ");
    EmitJsonString(out, b.log_name);
    Emit(out, ", \"backup\": ");
    b.opened ? EmitJsonString(out, b.backup_name) : Emit(out, "null");
    if (b.opened || b.left) {
      EmitCountMember(out, ", \"old_count\": ", b.old_count);
    } else {
      Emit(out, ", \"old_count\": null");
    }
    EmitCountMember(out, ", \"new_count\": ", b.new_count);
    Emit(out, b.left ? ", \"unchanged\": true" : ", \"unchanged\": false");
    Emit(out, b.done ? ", \"done\": true" : ", \"done\": false");
    EmitCountMember(out, ", \"prompt_lines\": ", b.lines);
    EmitCountMember(out, ", \"fill\": ", b.filled);
    EmitCountMember(out, ", \"replace\": ", b.replaced);
    EmitCountMember(out, ", \"keep\": ", b.kept);
    EmitCountMember(out, ", \"hold\": ", b.held);
    EmitCountMember(out, ", \"skipped\": ", b.skipped.size());
    Emit(out, ", \"other_answer\": [");
    for (size_t i = 0; i < b.other.size(); ++i) {
      Emit(out, i ? ", " : "");
      Emit(out, Decimal(b.other[i]));
    }
    Emit(out, "], \"plan\": ");
    plan ? EmitPlanLines(out, b) : Emit(out, "null");
    Emit(out, "}");
  }
  Emit(out, "]");
}

// What one answer does: the run's members, its blocks, and its prompt
// lines whose outcome the answer decided.
void EmitAnswer(Output& out, const CheckedRun& run, bool plan) {
  Emit(out, "{");
  EmitRunMembers(out, run, "   ");
  Emit(out, ",\n   \"blocks\": ");
  EmitBlocks(out, run.dry->notes, plan, "    ");
  Emit(out, ",\n   \"prompts\": [");
  bool first = true;
  for (const BlockReport& b : run.dry->notes.blocks) {
    for (const PromptLineReport& l : b.lines_kept) {
      if (l.what != PromptPut::kReplaced && l.what != PromptPut::kKept) continue;
      Emit(out, first ? "" : ",\n    ");
      first = false;
      EmitCountMember(out, "{\"line\": ", l.line);
      EmitCountMember(out, ", \"prompt\": ", l.number);
      Emit(out, ", \"what\": \"");
      Emit(out, WhatWord(l.what));
      Emit(out, "\", \"old\": ");
      EmitJsonString(out, l.before);
      Emit(out, ", \"new\": ");
      EmitJsonString(out, l.text);
      Emit(out, "}");
    }
  }
  Emit(out, "]}");
}

}  // namespace

void ReportForPeople(Output& out, const CheckOptions& o, const CheckedRun& run, const CheckedRun* typed_n) {
  const RunNotes& notes = run.dry->notes;
  for (const BlockReport& b : notes.blocks) ReportBlock(out, o, b, typed_n != nullptr);
  if (typed_n) ReportAnswers(out, o, run, *typed_n);
  if (o.plan) ReportPlan(out, run, typed_n);
  if (notes.warning_count() > 0) {
    Emit(out, "Warnings:\n");
    notes.ForEachWarning([&out](uint32_t line, const std::string& text) {
      EmitLine(out, {"  line ", Decimal(line), ": ", text});
    });
  }
  if (run.exit == kTalmereOk) {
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
  EmitIndented(out, std::string_view(run.dry->view.console()).substr(from));
  Emit(out, "The run would fail, with exit status ");
  Emit(out, Dec(run.exit));
  Emit(out, ".\n");
}

void ReportForPrograms(Output& out, const CheckOptions& o, const CheckedRun& run, const CheckedRun* typed_n) {
  const RunNotes& notes = run.dry->notes;
  Emit(out, "{");
  EmitRunMembers(out, run, " ");
  Emit(out, ",\n \"warnings\": [");
  bool first = true;
  notes.ForEachWarning([&out, &first](uint32_t line, const std::string& text) {
    Emit(out, first ? "" : ",\n   ");
    first = false;
    EmitCountMember(out, "{\"line\": ", line);
    Emit(out, ", \"text\": ");
    EmitJsonString(out, text);
    Emit(out, "}");
  });
  Emit(out, "],\n \"blocks\": ");
  EmitBlocks(out, notes, o.plan, "   ");
  Emit(out, ",\n \"answers\": ");
  if (!typed_n) {
    Emit(out, "null}\n");
    return;
  }
  EmitCountMember(out, "{\"question_line\": ", QuestionLine(notes));
  Emit(out, ",\n  \"y\": ");
  EmitAnswer(out, run, o.plan);
  Emit(out, ",\n  \"n\": ");
  EmitAnswer(out, *typed_n, o.plan);
  Emit(out, "}}\n");
}
