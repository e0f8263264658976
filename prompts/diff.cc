#include "prompts/diff.h"

#include <memory>

#include "prompts/layout.h"

namespace {

// The prompt lines the comparison wrote.
struct Found {
  uint32_t fills = 0;     ///< for prompts blank in the rebuilt OLD
  uint32_t replaces = 0;  ///< for prompts that hold text there
};

// "6 fill blank prompts, 1 replaces text".
Str255 Summary(const Found& f) {
  uint32_t lines = f.fills + f.replaces;
  return Compose({Decimal(lines), Plural(lines, " prompt line: ", " prompt lines: "), Decimal(f.fills),
                  Plural(f.fills, " fills a blank prompt, ", " fill blank prompts, "), Decimal(f.replaces),
                  Plural(f.replaces, " replaces text", " replace text")});
}

// The script, or why there is none.
int Diffed(Output& out, const DiffOptions& o) {
  auto files = std::make_unique<LayoutFiles>(out.os);
  // Default-initialised: only the lines kept take memory.
  std::unique_ptr<UpgradeScript> script(new UpgradeScript);
  PromptInput& old = files->old;
  PromptInput& now = files->now;
  int status = OpenInput(out, old, o.old_file, InputUse::kCompare);
  if (status == 0) status = OpenInput(out, now, o.new_file, InputUse::kCompare);
  Found f;
  if (status == 0 && !ScriptCanRebuild(out, old, now)) status = kPromptsRefused;
  // One prompt line for each prompt of NEW whose text differs from the
  // rebuilt OLD's.
  if (status == 0) {
    status = WalkNewLayout(out, *files, /*with_mine=*/false, [&](const LayoutPrompt& lp) {
      if (lp.was != lp.now && AddPromptLine(out, *script, now.name, lp, lp.now)) {
        ++(lp.was.empty() ? f.fills : f.replaces);
      }
    });
  }
  CloseInput(old);
  CloseInput(now);
  if (status != 0) return status;
  if (script->refused > 0) return RefuseScript(out, *script, now.name);
  Str255 summary = Summary(f);
  Str255 comment = Compose({"Written by prompts diff: ", summary.View()});
  status = EmitScript(out, *script, o.header, now.per_set, {comment.View()});
  if (status != 0) return status;
  // The header as chosen, defaults included, so that a wrong one shows
  // before the script is run.
  const ScriptHeader& h = o.header;
  Complain(out, {"Script header: prompt file \"", h.prompt_name, "\", label \"", h.label, "\", ",
                 Decimal(now.per_set), Plural(now.per_set, " prompt per set, log \"", " prompts per set, log \""),
                 h.log_name, h.log_name.empty() ? "\" (talmere's console)" : "\""});
  Complain(out, {summary.View(), f.replaces > 0 ? "; talmere asks once before it overwrites text" : ""});
  if (f.fills + f.replaces > 0) return kPromptsOk;
  if (now.per_set == old.per_set) {
    Complain(out, {old.name, " and ", now.name, " hold the same prompts: the script changes none"});
  } else {
    Complain(out, {now.name, " holds the prompts of ", old.name, " with ", Decimal(now.per_set),
                   " prompts per set instead of ", Decimal(old.per_set), ": the script only adds blank prompts"});
  }
  return kPromptsOk;
}

}  // namespace

int DiffRun(Output& out, const DiffOptions& o) {
  if (int status = StartOutputFile(out)) return status;
  int status = Diffed(out, o);
  return EndOutputFile(out, status, status == kPromptsOk);
}
