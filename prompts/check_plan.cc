#include "prompts/check_plan.h"

#include <string>
#include <vector>

#include "common/script_format.h"

namespace {

// Why a line is skipped: its number lies outside the rebuilt file.
std::string SkipReason(uint16_t new_count) {
  if (new_count == 0) return "the new layout has no prompts";
  return "not in the new layout (prompts 1 to " + std::to_string(2u * new_count) + ")";
}

// Walks two lists sorted by script line as one: each step gives each
// list's item on the lowest line left, null for a list with none there.
template <typename T, typename Each>
void ByLine(const std::vector<T>& a, const std::vector<T>& b, Each each) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    bool from_a = i < a.size() && (j == b.size() || a[i].line <= b[j].line);
    bool from_b = j < b.size() && (i == a.size() || b[j].line <= a[i].line);
    each(from_a ? &a[i++] : nullptr, from_b ? &b[j++] : nullptr);
  }
}

// What a prompt line does, for people, and the record's text before and
// after it. under_n: a line the answer N keeps says so.
void EmitOutcome(Output& out, const PromptLineReport& l, uint16_t new_count, bool under_n) {
  switch (l.what) {
    case PromptPut::kFilled:
      Emit(out, "fills a blank prompt: ");
      break;
    case PromptPut::kReplaced:
      Emit(out, "replaces its text: ");
      break;
    case PromptPut::kKept:
      Emit(out, under_n ? "keeps its text under the answer n: " : "keeps its text: ");
      break;
    case PromptPut::kHeld:
      Emit(out, "already holds the line's text: ");
      break;
    case PromptPut::kSkipped:
      Emit(out, "skipped: ");
      Emit(out, SkipReason(new_count));
      return;
  }
  EmitQuoted(out, l.before);
  // A text that stays is said once: with the text the line did not write.
  if (l.what == PromptPut::kHeld || l.what == PromptPut::kKept) {
    Emit(out, " stays");
    if (l.what == PromptPut::kHeld) return;
    Emit(out, ", not ");
    EmitQuoted(out, l.text);
    return;
  }
  Emit(out, " -> ");
  EmitQuoted(out, l.After());
}

// One line of the plan: as the run goes through it (main), and, where the
// run with N typed (other) is said, what that does where it differs. A
// line one of the two runs never reaches is null there.
void EmitPlanLine(Output& out, const PromptLineReport* main, const PromptLineReport* other, bool two_runs,
                  uint16_t new_count) {
  const PromptLineReport& l = main ? *main : *other;
  Emit(out, "    line ");
  Emit(out, Decimal(l.line));
  Emit(out, ", prompt ");
  Emit(out, Decimal(l.number));
  Emit(out, ": ");
  if (main) {
    EmitOutcome(out, *main, new_count, /*under_n=*/true);
  } else {
    Emit(out, "with the answer y, the run does not get here");
  }
  if (two_runs) {
    if (!other) {
      Emit(out, "; with the answer n, the run does not get here");
    } else if (!main || main->what != other->what || main->before != other->before) {
      Emit(out, "; with the answer n, ");
      EmitOutcome(out, *other, new_count, /*under_n=*/false);
    }
  }
  Emit(out, "\n");
}

// A block of the plan and its lines, from the run, or the run with N typed,
// or both, merged by their script lines.
void ReportPlanBlock(Output& out, const BlockReport* main, const BlockReport* other, bool two_runs) {
  const BlockReport& b = main ? *main : *other;
  EmitLine(out, {"  block on line ", Decimal(b.line), ", ", b.prompt_name, ":"});
  static const std::vector<PromptLineReport> kNone;
  const std::vector<PromptLineReport>& a = main ? main->lines_kept : kNone;
  const std::vector<PromptLineReport>& n = other ? other->lines_kept : kNone;
  if (a.empty() && n.empty()) Emit(out, "    no prompt line is reached\n");
  ByLine(a, n, [&](const PromptLineReport* from_a, const PromptLineReport* from_n) {
    EmitPlanLine(out, from_a, from_n, two_runs, b.new_count);
  });
}

// A JSON member whose value is text, or null.
void EmitTextMember(Output& out, std::string_view before, const std::string* text) {
  Emit(out, before);
  text ? EmitJsonString(out, *text) : Emit(out, "null");
}

}  // namespace

void EmitQuoted(Output& out, std::string_view text) {
  EncodedText enc;
  EncodePromptText(text, &enc);
  Emit(out, "\"");
  // A prompt text (160 bytes at most) is always written out, fault or not.
  EmitText(out, std::string_view(enc.data, enc.size));
  Emit(out, "\"");
  if (enc.fault == TextFault::kNone) return;
  Emit(out, " (");
  Emit(out, TextFaultReason(enc).View());
  Emit(out, "; hex ");
  Emit(out, Hex(text, true));
  Emit(out, ")");
}

std::string_view WhatWord(PromptPut what) {
  switch (what) {
    case PromptPut::kFilled: return "fill";
    case PromptPut::kReplaced: return "replace";
    case PromptPut::kKept: return "keep";
    case PromptPut::kHeld: return "hold";
    case PromptPut::kSkipped: return "skip";
  }
  return "";
}

void ReportPlan(Output& out, const CheckedRun& run, const CheckedRun* typed_n) {
  Emit(out, typed_n ? "The plan, line by line (the run above takes Y; what the answer n does instead is said "
                      "where it differs):\n"
                    : "The plan, line by line:\n");
  const std::vector<BlockReport>& blocks = run.dry->notes.blocks;
  static const std::vector<BlockReport> kNone;
  const std::vector<BlockReport>& n_blocks = typed_n ? typed_n->dry->notes.blocks : kNone;
  // Both runs read the same script: a block is the same block in both
  // where it starts on the same line. One run may end before the other.
  ByLine(blocks, n_blocks, [&](const BlockReport* from_y, const BlockReport* from_n) {
    ReportPlanBlock(out, from_y, from_n, typed_n != nullptr);
  });
}

void EmitPlanLines(Output& out, const BlockReport& b) {
  Emit(out, "[");
  bool first = true;
  for (const PromptLineReport& l : b.lines_kept) {
    Emit(out, first ? "\n     " : ",\n     ");
    first = false;
    Emit(out, "{\"line\": ");
    Emit(out, Decimal(l.line));
    Emit(out, ", \"prompt\": ");
    Emit(out, Decimal(l.number));
    Emit(out, ", \"what\": \"");
    Emit(out, WhatWord(l.what));
    Emit(out, "\"");
    bool skipped = l.what == PromptPut::kSkipped;
    EmitTextMember(out, ", \"before\": ", skipped ? nullptr : &l.before);
    EmitTextMember(out, ", \"after\": ", skipped ? nullptr : &l.After());
    EmitTextMember(out, ", \"text\": ", skipped ? nullptr : &l.text);
    std::string why = skipped ? SkipReason(b.new_count) : std::string();
    EmitTextMember(out, ", \"why\": ", skipped ? &why : nullptr);
    Emit(out, "}");
  }
  Emit(out, "]");
}
