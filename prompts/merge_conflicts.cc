#include "prompts/merge_conflicts.h"

#include <cstring>

#include "common/script_format.h"

namespace {

// A comment line: three texts of up to 160 bytes in hex fit.
using Line = LineBuffer<3900>;

// Appends to the file's buffer, writing it out when full.
void AddBytes(ConflictsScript& c, std::string_view bytes) {
  if (c.error != 0) return;
  if (bytes.size() > sizeof c.buf - c.used) {
    c.error = WholeFileWrite(c.file, std::string_view(c.buf, c.used));
    c.used = 0;
    if (c.error != 0) return;
    if (bytes.size() > sizeof c.buf) {  // the prompt lines go straight out
      c.error = WholeFileWrite(c.file, bytes);
      return;
    }
  }
  std::memcpy(c.buf + c.used, bytes.data(), bytes.size());
  c.used += bytes.size();
}

void AddLine(ConflictsScript& c, std::string_view line) {
  AddBytes(c, line);
  AddBytes(c, "\r\n");
}

// A text as the comments show it: in escape notation in quotes, or, where
// no script line can carry it, why and its bytes in hex. Neither holds a
// CR, LF or byte 26, which would end the comment line or the script.
void AddShown(Line& line, std::string_view text) {
  EncodedText enc;
  EncodePromptText(text, &enc);
  if (enc.fault == TextFault::kNone) {
    line.Add({"\"", enc.View(), "\""});
  } else {
    line.Add({"(", TextFaultReason(enc).View(), "; hex ", Hex(text, true), ")"});
  }
}

void AddText(ConflictsScript& c, std::string_view label, std::string_view text) {
  Line line;
  line.Add(label);
  AddShown(line, text);
  AddLine(c, line.View());
}

}  // namespace

void StartConflictsScript(ConflictsScript& c, const ScriptHeader& header, uint16_t per_set, uint32_t conflicts) {
  ForEachHeaderLine(header, per_set, [&](std::string_view line) { AddLine(c, line); });
  if (conflicts == 0) {
    AddLine(c, "Written by prompts merge: the merge has no conflict (no prompt where BASE, NEW and MINE all "
               "differ), so this script has no prompt line");
    return;
  }
  Line first;
  first.Add({"Written by prompts merge: ", Decimal(conflicts),
             Plural(conflicts, " conflict, a prompt where", " conflicts, prompts where"), " BASE, NEW and MINE all differ"});
  AddLine(c, first.View());
  AddLine(c, "Run it after the merged script, with the answer Y (talmere --answer y), once the choices below are "
             "made");
  if (c.prefer_new) {
    AddLine(c, "Each prompt line after SOP gives its prompt NEW's text, as the merged script does");
    AddLine(c, "To choose MINE's text, or any other, write it in the line from column 8, in escape notation as the "
               "texts below are written");
    AddLine(c, "A line left as it is, or deleted, keeps NEW's text");
  } else {
    AddLine(c, "Each prompt line after SOP gives its prompt MINE's text, as the merged script leaves it");
    AddLine(c, "To choose NEW's text, or any other, write it in the line from column 8, in escape notation as the "
               "texts below are written");
    AddLine(c, "A line left as it is, or deleted, keeps MINE's text");
  }
}

void AddConflict(ConflictsScript& c, const LayoutPrompt& lp) {
  std::string_view chosen = c.prefer_new ? lp.now : lp.mine;
  EncodedText enc;
  EncodePromptText(chosen, &enc);
  bool lined = KeepPromptLine(c.lines, lp.number, enc);
  Line head;
  head.Add({"Prompt ", Decimal(lp.number), " (set ", Decimal(lp.set), ", number ", Decimal(lp.in_set), " in the set)"});
  if (lined) {
    head.Add(":");
  } else {
    ++c.unlined;
    if (std::string_view number = NumberFaultReason(lp.number); !number.empty()) {
      head.Add({", with no line after SOP: ", number});
    } else {
      head.Add({", with no line after SOP for ", c.prefer_new ? "NEW's" : "MINE's", " text: ",
                TextFaultReason(enc).View()});
    }
  }
  AddLine(c, head.View());
  AddText(c, "  base ", lp.was);
  AddText(c, "  mine ", lp.mine);
  AddText(c, "  new  ", lp.now);
  // MINE's text stays; NEW's may still be given by a line of the
  // operator's own, where one can carry it.
  EncodedText now;
  EncodePromptText(lp.now, &now);
  ScriptLine line;
  if (!lined && !c.prefer_new && MakePromptLine(lp.number, now, &line)) {
    Line hint;
    hint.Add({"  to choose NEW's text, add this line before EOP: ", line.View()});
    AddLine(c, hint.View());
  }
}

uint16_t EndConflictsScript(ConflictsScript& c) {
  AddLine(c, "SOP");
  AddBytes(c, std::string_view(c.lines.lines, c.lines.size));
  AddLine(c, "EOP");
  if (c.error == 0 && c.used > 0) c.error = WholeFileWrite(c.file, std::string_view(c.buf, c.used));
  c.used = 0;
  return c.error;
}
