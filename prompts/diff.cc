#include "prompts/diff.h"

#include "prompts/layout.h"
#include "prompts/output.h"
#include "prompts/upgrade_script.h"

namespace {

// The prompt lines the comparison wrote.
struct Found {
  uint32_t fills = 0;     ///< for prompts blank in the rebuilt OLD
  uint32_t replaces = 0;  ///< for prompts that hold text there
};

// "6 fill blank prompts, 1 replaces text".
Str255 Summary(const Found& f) {
  uint32_t lines = f.fills + f.replaces;
  return Compose({Decimal(lines), lines == 1 ? " prompt line: " : " prompt lines: ", Decimal(f.fills),
                  f.fills == 1 ? " fills a blank prompt, " : " fill blank prompts, ", Decimal(f.replaces),
                  f.replaces == 1 ? " replaces text" : " replace text"});
}

}  // namespace

int DiffRun(Prompts& p) {
  int status = OpenInput(p, p.old, p.old_file, InputUse::kCompare);
  if (status == 0) status = OpenInput(p, p.in, p.new_file, InputUse::kCompare);
  Found f;
  if (status == 0 && !ScriptCanRebuild(p, p.old, p.in)) status = kPromptsRefused;
  // One prompt line for each prompt of NEW whose text differs from the
  // rebuilt OLD's.
  if (status == 0) {
    status = WalkNewLayout(p, /*with_mine=*/false, [&](const LayoutPrompt& lp) {
      if (lp.was != lp.now && AddPromptLine(p, lp, lp.now)) ++(lp.was.empty() ? f.fills : f.replaces);
    });
  }
  CloseInput(p.old);
  CloseInput(p.in);
  if (status != 0) return status;
  if (p.refused > 0) return RefuseScript(p);
  Str255 summary = Summary(f);
  Str255 comment = Compose({"Written by prompts diff: ", summary.View()});
  status = EmitScript(p, {comment.View()});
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
