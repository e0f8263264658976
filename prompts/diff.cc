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
  int status = OpenInput(p, p.old, p.old_file);
  if (status == 0) status = OpenInput(p, p.in, p.new_file);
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
  Complain(p, {summary.View(), f.replaces > 0 ? "; talmere asks once before it overwrites text" : ""});
  return kPromptsOk;
}
