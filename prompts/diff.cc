#include "prompts/diff.h"

#include <cstring>

#include "prompts/encode.h"
#include "prompts/output.h"

namespace {

// What the comparison found.
struct Found {
  uint32_t fills = 0;     ///< prompt lines for prompts blank in the rebuilt OLD
  uint32_t replaces = 0;  ///< prompt lines for prompts that hold text there
  uint32_t refused = 0;   ///< prompts that differ and no line can carry
};

void AppendScript(Prompts& p, std::string_view text) {
  std::memcpy(p.script + p.script_size, text.data(), text.size());
  p.script_size += text.size();
}

// One prompt of NEW whose text differs from the rebuilt OLD's: its prompt
// line goes into the script, or the reason why none can say it to
// standard error.
void Differs(Prompts& p, Found& f, uint32_t number, uint32_t set, uint32_t in_set,
             std::string_view text, bool was_blank) {
  EncodedText enc;
  EncodePromptText(text, &enc);
  char field[4];
  bool reached = NumberField(number, field);
  if (!reached || enc.fault != TextFault::kNone) {
    // Why, as prompts list says it: the number's reason, the text's, or both.
    ++f.refused;
    std::string_view number_why = NumberFaultReason(number);
    Str255 text_why = TextFaultReason(enc);
    Complain(p, {p.in.name, ": prompt ", Decimal(number), " (set ", Decimal(set), ", number ",
                 Decimal(in_set), " in the set): ", number_why,
                 !reached && !text_why.empty() ? "; " : "", text_why.View()});
    return;
  }
  if (f.refused > 0) return;  // no script is written: only refusals matter now
  ++(was_blank ? f.fills : f.replaces);
  AppendScript(p, std::string_view(field, 4));
  AppendScript(p, "   ");
  AppendScript(p, enc.View());
  AppendScript(p, "\r\n");
}

// The layouts: a script rebuilds OLD into two sets of NEW's size, so OLD
// must be a file it can rebuild and NEW one it can make.
bool LayoutsFit(Prompts& p) {
  bool fit = true;
  for (const PromptInput* in : {&p.old, &p.in}) {
    std::string_view verb = in == &p.old ? "change" : "make";
    if (in->odd) {
      Complain(p, {in->name, ": ", Decimal(in->records), " records, an odd number: a script cannot ", verb,
                   " a file whose size is not an even number of whole records"});
      fit = false;
    }
    if (in->tail > 0) {
      Complain(p, {in->name, ": ", Decimal(in->tail), in->tail == 1 ? " byte" : " bytes",
                   " after the last whole record: a script cannot ", verb,
                   " a file whose size is not an even number of whole records"});
      fit = false;
    }
  }
  if (p.old.per_set == 0) {
    Complain(p, {p.old.name, ": holds no prompts: talmere cannot upgrade it"});
    fit = false;
  } else if (p.in.per_set < p.old.per_set) {
    Complain(p, {p.in.name, ": ", Decimal(p.in.per_set), " prompts per set, fewer than the ", Decimal(p.old.per_set),
                 " of ", p.old.name, ": a script cannot shrink a set"});
    fit = false;
  }
  return fit;
}

// Compares NEW with OLD as talmere rebuilds it: each old set at the start
// of its new set, blank prompts after it.
int Compare(Prompts& p, Found& f) {
  uint32_t n = p.in.per_set;
  uint32_t o = p.old.per_set;
  for (uint32_t set = 1; set <= 2; ++set) {
    uint32_t new_first = (set - 1) * n;
    uint32_t old_first = (set - 1) * o;
    for (uint32_t j = 0; j < n; j += Prompts::kBatch) {
      uint32_t count = n - j < Prompts::kBatch ? n - j : Prompts::kBatch;
      uint32_t olds = j >= o ? 0 : o - j < count ? o - j : count;
      if (int status = ReadInput(p, p.in, new_first + j, p.batch, count)) return status;
      if (olds > 0) {
        if (int status = ReadInput(p, p.old, old_first + j, p.old_batch, olds)) return status;
      }
      for (uint32_t k = 0; k < count; ++k) {
        std::string_view was = k < olds ? PromptText(p.old_batch[k]) : std::string_view();
        std::string_view now = PromptText(p.batch[k]);
        if (was != now) Differs(p, f, new_first + j + k + 1, set, j + k + 1, now, was.empty());
      }
    }
  }
  return 0;
}

// "6 fill blank prompts, 1 replaces text".
Str255 Summary(const Found& f) {
  uint32_t lines = f.fills + f.replaces;
  return Compose({Decimal(lines), lines == 1 ? " prompt line: " : " prompt lines: ", Decimal(f.fills),
                  f.fills == 1 ? " fills a blank prompt, " : " fill blank prompts, ", Decimal(f.replaces),
                  f.replaces == 1 ? " replaces text" : " replace text"});
}

void EmitLine(Prompts& p, std::string_view text) {
  Emit(p, text);
  Emit(p, "\r\n");
}

}  // namespace

int DiffRun(Prompts& p) {
  int status = OpenInput(p, p.old, p.old_file);
  if (status == 0) status = OpenInput(p, p.in, p.new_file);
  Found f;
  if (status == 0 && !LayoutsFit(p)) status = kPromptsRefused;
  if (status == 0) status = Compare(p, f);
  CloseInput(p.old);
  CloseInput(p.in);
  if (status != 0) return status;
  if (f.refused > 0) {
    Complain(p, {"No script written: ", Decimal(f.refused), f.refused == 1 ? " prompt of " : " prompts of ",
                 p.in.name, " cannot be written as script lines"});
    return kPromptsRefused;
  }
  Str255 summary = Summary(f);
  EmitLine(p, p.prompt_name);
  EmitLine(p, p.label);
  EmitLine(p, Decimal(p.in.per_set));
  EmitLine(p, p.log_name);
  Emit(p, "Written by prompts diff: ");
  EmitLine(p, summary.View());
  EmitLine(p, "SOP");
  Emit(p, std::string_view(p.script, p.script_size));
  EmitLine(p, "EOP");
  status = FlushOutput(p);
  if (status != 0) return status;
  // The header as chosen, defaults included, so that a wrong one shows
  // before the script is run.
  Complain(p, {"Script header: prompt file \"", p.prompt_name, "\", label \"", p.label, "\", ",
               Decimal(p.in.per_set), p.in.per_set == 1 ? " prompt per set, log \"" : " prompts per set, log \"",
               p.log_name, p.log_name.empty() ? "\" (talmere's console)" : "\""});
  Complain(p, {summary.View(), f.replaces > 0 ? "; talmere asks once before it overwrites text" : ""});
  if (f.fills + f.replaces > 0) return kPromptsOk;
  if (p.in.per_set == p.old.per_set) {
    Complain(p, {p.old.name, " and ", p.in.name, " hold the same prompts: the script changes none"});
  } else {
    Complain(p, {p.in.name, " holds the prompts of ", p.old.name, " with ", Decimal(p.in.per_set),
                 " prompts per set instead of ", Decimal(p.old.per_set), ": the script only adds blank prompts"});
  }
  return kPromptsOk;
}
