#include "prompts/compare.h"

#include <cstdint>
#include <memory>

#include "common/script_format.h"
#include "prompts/input.h"
#include "prompts/layout.h"

namespace {

// What OLD's and NEW's texts make of one prompt. Prompts are matched by
// set and number within the set, as talmere rebuilds a file: a layout that
// grows moves no prompt.
enum class Change : uint8_t {
  kSame,     ///< the same text, or blank where only one layout has the prompt
  kChanged,  ///< both layouts have it, and NEW's text differs and is not blank
  kAdded,    ///< only NEW's layout has it, and it holds text (a blank one is talmere's padding)
  kBlanked,  ///< both have it, OLD's holds text and NEW's is blank
  kRemoved,  ///< only OLD's layout has it (a shrink), and it holds text
};
constexpr int kChanges = 5;

Change ChangeOf(const LayoutPrompt& lp) {
  if (!lp.in_old) return lp.now.empty() ? Change::kSame : Change::kAdded;
  if (!lp.in_new) return lp.was.empty() ? Change::kSame : Change::kRemoved;
  if (lp.now == lp.was) return Change::kSame;
  return lp.now.empty() ? Change::kBlanked : Change::kChanged;
}

std::string_view ChangeName(Change c) {
  switch (c) {
    case Change::kSame: break;
    case Change::kChanged: return "changed";
    case Change::kAdded: return "added";
    case Change::kBlanked: return "blanked";
    case Change::kRemoved: return "removed";
  }
  return "same";
}

// What a comparison found, for its last line.
struct Found {
  uint32_t of[kChanges] = {};
  uint32_t Of(Change c) const { return of[static_cast<int>(c)]; }
  uint32_t Entries() const {
    return Of(Change::kChanged) + Of(Change::kAdded) + Of(Change::kBlanked) + Of(Change::kRemoved);
  }
};

bool LayoutsDiffer(const PromptInput& old, const PromptInput& now) {
  return old.per_set != now.per_set || old.odd != now.odd || old.tail != now.tail;
}

// What lies in neither set of a file, after its name: "; NAME: record 9
// lies in neither set", "; NAME: 3 bytes after the last whole record".
void EmitLeftOver(Output& out, const PromptInput& in) {
  if (in.odd) {
    Emit(out, "; ");
    EmitText(out, in.name);
    Emit(out, ": record ");
    Emit(out, Decimal(in.records));
    Emit(out, " lies in neither set");
  }
  if (in.tail > 0) {
    Emit(out, "; ");
    EmitText(out, in.name);
    Emit(out, ": ");
    EmitCount(out, in.tail, "byte", "bytes");
    Emit(out, " after the last whole record");
  }
}

// "Layout: 2 x 4 -> 2 x 6 prompts", and what keeps talmere from making
// NEW's layout out of OLD's.
void EmitLayout(Output& out, const PromptInput& old, const PromptInput& now) {
  Emit(out, "Layout: 2 x ");
  Emit(out, Decimal(old.per_set));
  Emit(out, " -> 2 x ");
  Emit(out, Decimal(now.per_set));
  Emit(out, " prompts");
  if (now.per_set < old.per_set) Emit(out, ", fewer per set: a shrink, which talmere cannot make");
  EmitLeftOver(out, old);
  EmitLeftOver(out, now);
  Emit(out, "\n");
}

// One side of an entry: "  old: " and the text in list's notation, "  old
// is blank", or for a text that the notation cannot carry "  old! ", why,
// ": hex " and its bytes, as list writes such a text.
void EmitSide(Output& out, std::string_view side, std::string_view text) {
  if (text.empty()) {
    EmitLine(out, {"  ", side, " is blank"});
    return;
  }
  EncodedText enc;
  EncodePromptText(text, &enc);
  if (enc.fault == TextFault::kNone) {
    EmitLine(out, {"  ", side, ": ", enc.View()});
  } else {
    EmitLine(out, {"  ", side, "! ", TextFaultReason(enc).View(), ": hex ", Hex(text, true)});
  }
}

// An entry: which prompt, what changed, and each side that a layout has.
void EmitEntry(Output& out, const LayoutPrompt& lp, Change c) {
  if (lp.in_new) {
    EmitLine(out, {"Set ", Decimal(lp.set), ", number ", Decimal(lp.in_set), " (prompt ", Decimal(lp.number),
                   " of NEW): ", ChangeName(c)});
  } else {
    EmitLine(out, {"Set ", Decimal(lp.set), ", number ", Decimal(lp.in_set), " (prompt ", Decimal(lp.old_number),
                   " of OLD, beyond NEW's layout): ", ChangeName(c)});
  }
  if (lp.in_old) EmitSide(out, "old", lp.was);
  if (lp.in_new) EmitSide(out, "new", lp.now);
}

// The last line: the counts, and when nothing differs, that too.
void EmitSummary(Output& out, const CompareOptions& o, const LayoutFiles& f, const Found& found, bool same) {
  if (o.set != 0) {
    Emit(out, "Set ");
    Emit(out, Decimal(static_cast<uint32_t>(o.set)));
    Emit(out, ": ");
  }
  Emit(out, Decimal(found.Of(Change::kChanged)));
  Emit(out, " changed, ");
  Emit(out, Decimal(found.Of(Change::kAdded)));
  Emit(out, " added, ");
  Emit(out, Decimal(found.Of(Change::kBlanked)));
  Emit(out, " blanked");
  if (f.now.per_set < f.old.per_set) {
    Emit(out, ", ");
    Emit(out, Decimal(found.Of(Change::kRemoved)));
    Emit(out, " removed");
  }
  if (same) {
    Emit(out, ": ");
    EmitText(out, f.old.name);
    Emit(out, " and ");
    EmitText(out, f.now.name);
    if (o.set == 0) {
      Emit(out, " hold the same prompts in the same layout");
    } else {
      Emit(out, " hold the same prompts in set ");
      Emit(out, Decimal(static_cast<uint32_t>(o.set)));
      Emit(out, ", in the same layout");
    }
  }
  Emit(out, "\n");
}

// A file's layout as JSON.
void EmitJsonFile(Output& out, const PromptInput& in) {
  EmitJsonLayoutStart(out, in);
  Emit(out, in.odd ? ",\"odd_record\":true" : ",\"odd_record\":false");
  Emit(out, ",\"tail_bytes\":");
  Emit(out, Decimal(in.tail));
  Emit(out, "}");
}

// One side of an entry as JSON: its notation (null where the notation
// cannot carry it) and its bytes in hex; null where the layout lacks it.
void EmitJsonSide(Output& out, bool in_layout, std::string_view text) {
  if (!in_layout) {
    Emit(out, "null");
    return;
  }
  EncodedText enc;
  EncodePromptText(text, &enc);
  Emit(out, "{");
  EmitJsonTextAndHex(out, text, enc.View(), enc.fault == TextFault::kNone);
  Emit(out, "}");
}

void EmitJsonEntry(Output& out, const LayoutPrompt& lp, Change c, bool first) {
  Emit(out, first ? "\n{\"set\":" : ",\n{\"set\":");
  Emit(out, Decimal(lp.set));
  Emit(out, ",\"number_in_set\":");
  Emit(out, Decimal(lp.in_set));
  Emit(out, ",\"number\":");
  Emit(out, lp.in_new ? std::string_view(Decimal(lp.number)) : "null");
  Emit(out, ",\"old_number\":");
  Emit(out, lp.in_old ? std::string_view(Decimal(lp.old_number)) : "null");
  Emit(out, ",\"change\":\"");
  Emit(out, ChangeName(c));
  Emit(out, "\",\"old\":");
  EmitJsonSide(out, lp.in_old, lp.was);
  Emit(out, ",\"new\":");
  EmitJsonSide(out, lp.in_new, lp.now);
  Emit(out, "}");
}

void EmitJsonEnd(Output& out, const Found& found, bool same) {
  Emit(out, "\n],\"changed\":");
  Emit(out, Decimal(found.Of(Change::kChanged)));
  Emit(out, ",\"added\":");
  Emit(out, Decimal(found.Of(Change::kAdded)));
  Emit(out, ",\"blanked\":");
  Emit(out, Decimal(found.Of(Change::kBlanked)));
  Emit(out, ",\"removed\":");
  Emit(out, Decimal(found.Of(Change::kRemoved)));
  Emit(out, same ? ",\"same\":true" : ",\"same\":false");
  Emit(out, "}\n");
}

// The comparison, written to the output.
int Compared(Output& out, const CompareOptions& o) {
  // JSON is ASCII, with escapes of its own: it goes out as it is.
  if (o.json) out.rule = TerminalRule::kNone;
  auto f = std::make_unique<LayoutFiles>(out.os);
  int status = OpenInput(out, f->old, o.old_file, InputUse::kShow);
  if (status == 0) status = OpenInput(out, f->now, o.new_file, InputUse::kShow);
  // 1 says that the two differ: a file that is no prompt file is an error.
  if (status == kPromptsRefused) status = kPromptsError;
  bool layouts_differ = status == 0 && LayoutsDiffer(f->old, f->now);
  Found found;
  if (status == 0) {
    if (o.json) {
      Emit(out, "{\"old\":");
      EmitJsonFile(out, f->old);
      Emit(out, ",\"new\":");
      EmitJsonFile(out, f->now);
      Emit(out, ",\"set\":");
      Emit(out, o.set == 0 ? std::string_view("null") : std::string_view(Decimal(static_cast<uint32_t>(o.set))));
      Emit(out, layouts_differ ? ",\"layout_differs\":true" : ",\"layout_differs\":false");
      Emit(out, f->now.per_set < f->old.per_set ? ",\"shrink\":true" : ",\"shrink\":false");
      Emit(out, ",\"prompts\":[");
    } else if (layouts_differ) {
      EmitLayout(out, f->old, f->now);
    }
    status = WalkNewLayout(out, *f, /*with_mine=*/false, [&](const LayoutPrompt& lp) {
      if (o.set != 0 && lp.set != static_cast<uint32_t>(o.set)) return;
      Change c = ChangeOf(lp);
      if (c == Change::kSame) return;
      bool first = found.Entries() == 0;
      ++found.of[static_cast<int>(c)];
      if (o.json) {
        EmitJsonEntry(out, lp, c, first);
      } else {
        EmitEntry(out, lp, c);
      }
    });
  }
  bool same = !layouts_differ && found.Entries() == 0;
  if (status == 0) {
    if (o.json) {
      EmitJsonEnd(out, found, same);
    } else {
      EmitSummary(out, o, *f, found, same);
    }
  }
  CloseInput(f->old);
  CloseInput(f->now);
  if (status != 0) return status;
  if (int flushed = FlushOutput(out)) return flushed;
  return same ? kPromptsOk : kCompareDiffer;
}

}  // namespace

void EmitChangedPrompt(Output& out, const LayoutPrompt& lp) { EmitEntry(out, lp, ChangeOf(lp)); }

int CompareRun(Output& out, const CompareOptions& o) {
  if (int status = StartOutputFile(out)) return status;
  int status = Compared(out, o);
  return EndOutputFile(out, status, status == kPromptsOk || status == kCompareDiffer);
}
