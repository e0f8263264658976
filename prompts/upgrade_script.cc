#include "prompts/upgrade_script.h"

#include <cstring>

#include "common/os.h"
#include "common/script_format.h"

namespace {

void AppendScript(UpgradeScript& s, std::string_view text) {
  std::memcpy(s.lines + s.size, text.data(), text.size());
  s.size += text.size();
}

void EmitScriptLine(Output& out, std::string_view text) {
  Emit(out, text);
  Emit(out, "\r\n");
}

}  // namespace

bool KeepPromptLine(UpgradeScript& s, uint32_t number, const EncodedText& enc) {
  ScriptLine line;
  if (!MakePromptLine(number, enc, &line)) return false;
  line.End("\r\n");
  AppendScript(s, line.View());
  return true;
}

bool AddPromptLine(Output& out, UpgradeScript& s, std::string_view now_name, const LayoutPrompt& lp,
                   std::string_view text) {
  EncodedText enc;
  EncodePromptText(text, &enc);
  if (Str255 why = WhyUnscriptable(lp.number, enc); !why.empty()) {
    ++s.refused;
    Complain(out, {now_name, ": prompt ", Decimal(lp.number), " (set ", Decimal(lp.set), ", number ",
                   Decimal(lp.in_set), " in the set): ", why.View()});
    return false;
  }
  if (s.refused > 0) return false;  // no script is written: only refusals matter now
  return KeepPromptLine(s, lp.number, enc);
}

int RefuseScript(Output& out, const UpgradeScript& s, std::string_view now_name) {
  Complain(out, {"No script written: ", Decimal(s.refused), Plural(s.refused, " prompt of ", " prompts of "), now_name,
                 " cannot be written as script lines"});
  return kPromptsRefused;
}

int EmitScript(Output& out, const UpgradeScript& s, const ScriptHeader& header, uint16_t per_set,
               std::initializer_list<std::string_view> comments) {
  ForEachHeaderLine(header, per_set, [&](std::string_view line) { EmitScriptLine(out, line); });
  for (std::string_view comment : comments) EmitScriptLine(out, comment);
  EmitScriptLine(out, "SOP");
  std::string_view lines(s.lines, s.size);
  if (out.rule == TerminalRule::kNone) {
    Emit(out, lines);
  } else {
    // A line at a time, each marked where a terminal gets it escaped.
    while (!lines.empty()) {
      size_t end = lines.find("\r\n") + 2;  // every prompt line ends so
      EmitPromptLine(out, lines.substr(0, end));
      lines.remove_prefix(end);
    }
  }
  EmitScriptLine(out, "EOP");
  int status = FlushOutput(out);
  // Redirected to a file, the script is cut short there; the line that
  // says so must not be cut short too. The file -o names is left as it
  // was instead, and says so.
  if (EndedBySignal(status) && out.to_name.empty()) {
    FinishAfterSignals();
    Complain(out, {"Interrupted: the script on standard output is incomplete"});
  }
  return status;
}
