#include "prompts/upgrade_script.h"

#include <cstring>

#include "common/os.h"
#include "prompts/encode.h"
#include "prompts/output.h"

namespace {

void AppendScript(Prompts& p, std::string_view text) {
  std::memcpy(p.script + p.script_size, text.data(), text.size());
  p.script_size += text.size();
}

void EmitLine(Prompts& p, std::string_view text) {
  Emit(p, text);
  Emit(p, "\r\n");
}

}  // namespace

bool AddPromptLine(Prompts& p, const LayoutPrompt& lp, std::string_view text) {
  EncodedText enc;
  EncodePromptText(text, &enc);
  char field[4];
  bool reached = NumberField(lp.number, field);
  if (!reached || enc.fault != TextFault::kNone) {
    ++p.refused;
    Complain(p, {p.in.name, ": prompt ", Decimal(lp.number), " (set ", Decimal(lp.set), ", number ",
                 Decimal(lp.in_set), " in the set): ", WhyUnscriptable(lp.number, enc).View()});
    return false;
  }
  if (p.refused > 0) return false;  // no script is written: only refusals matter now
  AppendScript(p, std::string_view(field, 4));
  AppendScript(p, "   ");
  AppendScript(p, enc.View());
  AppendScript(p, "\r\n");
  return true;
}

int RefuseScript(Prompts& p) {
  Complain(p, {"No script written: ", Decimal(p.refused), p.refused == 1 ? " prompt of " : " prompts of ", p.in.name,
               " cannot be written as script lines"});
  return kPromptsRefused;
}

int EmitScript(Prompts& p, std::initializer_list<std::string_view> comments) {
  EmitLine(p, p.prompt_name);
  EmitLine(p, p.label);
  EmitLine(p, Decimal(p.in.per_set));
  EmitLine(p, p.log_name);
  for (std::string_view comment : comments) EmitLine(p, comment);
  EmitLine(p, "SOP");
  std::string_view lines(p.script, p.script_size);
  if (p.out_rule == TerminalRule::kNone) {
    Emit(p, lines);
  } else {
    // A line at a time, each marked where a terminal gets it escaped.
    while (!lines.empty()) {
      size_t end = lines.find("\r\n") + 2;  // every prompt line ends so
      EmitPromptLine(p, lines.substr(0, end));
      lines.remove_prefix(end);
    }
  }
  EmitLine(p, "EOP");
  int status = FlushOutput(p);
  // Redirected to a file, the script is cut short there; the line that
  // says so must not be cut short too.
  if (EndedBySignal(status)) {
    FinishAfterSignals();
    Complain(p, {"Interrupted: the script on standard output is incomplete"});
  }
  return status;
}
