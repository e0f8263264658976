#include "prompts/list.h"

#include <memory>

#include "common/script_format.h"
#include "prompts/input.h"

namespace {

// A length byte above 160, which no tool writes: every tool reads such a
// record as its first 160 bytes, and list notes it.
bool LengthAbove160(const PromptRecord& rec) { return rec.len > PromptRecord::kCapacity; }

// What list works on: its file, and the batch its records are read into.
// It is large: it lives off the stack.
struct Listing {
  explicit Listing(Os& os) : in(os) {}
  PromptInput in;
  PromptBatch batch;
};

// How a prompt is written: as JSON, as a line numbered by set, or as a
// script prompt line, numbered in a file of per_set prompts per set.
struct ListedAs {
  bool json;
  bool by_set;
  uint16_t per_set;
};

// What the header says, learnt by a first pass over the file.
struct Survey {
  uint32_t with_text = 0;
  uint32_t unscriptable = 0;  ///< of the prompts that hold text
  uint32_t long_length = 0;   ///< records with a length byte above 160
  PromptRecord odd;           ///< the record in neither set
};

// Reads records [first, end) of the input in batches and hands each, with
// its index, to f. Returns the exit status of a failed read, or 0.
template <typename F>
int ForEachRecord(Output& out, Listing& l, uint32_t first, uint32_t end, F f) {
  int status = 0;
  ForEachBatch(first, end, [&](uint32_t r, uint32_t n) {
    status = ReadInput(out, l.in, r, l.batch.rec, n);
    if (status != 0) return 1;
    for (uint32_t i = 0; i < n; ++i) f(r + i, l.batch.rec[i]);
    return out.error != 0 ? 1 : 0;  // nobody reads the rest
  });
  return status;
}

int SurveyFile(Output& out, Listing& l, Survey* s) {
  EncodedText enc;
  uint32_t prompts = 2u * l.in.per_set;
  int status = ForEachRecord(out, l, 0, prompts, [&](uint32_t r, const PromptRecord& rec) {
    if (rec.empty()) return;
    ++s->with_text;
    if (LengthAbove160(rec)) ++s->long_length;
    char field[kNumberFieldLen];
    if (!NumberField(r + 1, field)) {
      ++s->unscriptable;  // whatever the text
      return;
    }
    EncodePromptText(PromptText(rec), &enc);
    if (enc.fault != TextFault::kNone) ++s->unscriptable;
  });
  if (status == 0 && l.in.odd) status = ReadInput(out, l.in, prompts, &s->odd, 1);
  if (status == 0 && l.in.odd && LengthAbove160(s->odd)) ++s->long_length;
  return status;
}

// What lies beyond the prompts, and the records read as their first 160
// bytes, for the header line: "; record 9 lies in neither set", ...
void EmitLeftOver(Output& out, const PromptInput& in, const Survey& s) {
  if (in.odd) {
    Emit(out, "; record ");
    Emit(out, Decimal(in.records));
    Emit(out, s.odd.empty() ? " lies in neither set" : " lies in neither set and holds text");
  }
  if (in.tail > 0) {
    Emit(out, "; ");
    EmitCount(out, in.tail, "byte", "bytes");
    Emit(out, " after the last whole record");
  }
  if (s.long_length > 0) {
    Emit(out, "; ");
    EmitCount(out, s.long_length, "record with a length byte above 160, read as its",
              "records with a length byte above 160, read as their");
    Emit(out, " first 160 bytes");
  }
}

void EmitHeader(Output& out, const PromptInput& in, ListedAs as, const Survey& s) {
  // By set, the header gives the layout alone: no name (git hands a
  // textconv a temporary one) and no counts of texts, so that it changes
  // only where the layout does.
  if (as.by_set) {
    Emit(out, "# ");
    EmitCount(out, in.records, "record", "records");
    Emit(out, ", ");
    EmitCount(out, in.per_set, "prompt per set", "prompts per set");
    Emit(out, ", by set and number in the set");
    EmitLeftOver(out, in, s);
    Emit(out, "\n");
    return;
  }
  if (as.json) {
    EncodedText enc;
    EmitJsonLayoutStart(out, in);
    Emit(out, ",\"with_text\":");
    Emit(out, Decimal(s.with_text));
    Emit(out, ",\"unscriptable\":");
    Emit(out, Decimal(s.unscriptable));
    Emit(out, ",\"odd_record\":");
    if (in.odd) {
      Emit(out, "{\"record\":");
      Emit(out, Decimal(in.records));
      Emit(out, ",");
      EncodePromptText(PromptText(s.odd), &enc);
      EmitJsonTextAndHex(out, PromptText(s.odd), enc.View(), enc.fault == TextFault::kNone);
      Emit(out, ",\"length_byte\":");
      Emit(out, Decimal(s.odd.len));
      Emit(out, "}");
    } else {
      Emit(out, "null");
    }
    Emit(out, ",\"tail_bytes\":");
    Emit(out, Decimal(in.tail));
    Emit(out, ",\"length_above_160\":");
    Emit(out, Decimal(s.long_length));
    Emit(out, ",\"prompts\":[");
    return;
  }
  Emit(out, "# ");
  EmitText(out, in.name);
  Emit(out, ": ");
  EmitCount(out, in.records, "record", "records");
  Emit(out, ", ");
  EmitCount(out, in.per_set, "prompt per set", "prompts per set");
  Emit(out, ", ");
  EmitCount(out, s.with_text, "holds text", "hold text");
  if (s.unscriptable > 0) {
    Emit(out, ", ");
    Emit(out, Decimal(s.unscriptable));
    Emit(out, " of them no script line can carry (marked !)");
  }
  EmitLeftOver(out, in, s);
  Emit(out, "\n");
}

// One prompt by set: "1/3", 3 blanks and its text in escape notation;
// where the notation cannot carry the text, "1/3! ", why, ": hex " and its
// bytes. A length byte above 160 gets a note line before it.
void EmitBySet(Output& out, uint16_t per_set, uint32_t r, const PromptRecord& rec, const EncodedText& enc) {
  uint32_t n = per_set;
  Dec set(r < n ? 1u : 2u);
  Dec in_set(r < n ? r + 1 : r - n + 1);
  if (LengthAbove160(rec)) {
    EmitLine(out, {"# ", set, "/", in_set, "'s length byte says ", Decimal(rec.len),
                   ", more than 160: its text is its first 160 bytes"});
  }
  if (enc.fault == TextFault::kNone) {
    EmitLine(out, {set, "/", in_set, "   ", enc.View()});
  } else {
    EmitLine(out, {set, "/", in_set, "! ", TextFaultReason(enc).View(), ": hex ", Hex(PromptText(rec), true)});
  }
}

// One prompt: a script prompt line, or, when no script line can carry it,
// "!" + its number + why + ": " + its escape notation, or its bytes in hex
// when the notation cannot carry them either. A length byte above 160 gets
// a note line before it, which is no prompt line: the prompt line itself
// still means the text every tool reads.
void EmitPrompt(Output& out, ListedAs as, uint32_t r, const PromptRecord& rec, EncodedText& enc, bool& first) {
  std::string_view text = PromptText(rec);
  uint32_t number = r + 1;
  EncodePromptText(text, &enc);
  if (as.by_set) {
    EmitBySet(out, as.per_set, r, rec, enc);
    return;
  }
  ScriptLine line;
  bool ok = MakePromptLine(number, enc, &line);
  if (as.json) {
    uint32_t n = as.per_set;
    Emit(out, first ? "\n{\"number\":" : ",\n{\"number\":");
    first = false;
    Emit(out, Decimal(number));
    Emit(out, r < n ? ",\"set\":1,\"number_in_set\":" : ",\"set\":2,\"number_in_set\":");
    Emit(out, Decimal(r < n ? r + 1 : r - n + 1));
    Emit(out, ",");
    EmitJsonTextAndHex(out, text, enc.View(), enc.fault == TextFault::kNone);
    Emit(out, ",\"length_byte\":");
    Emit(out, Decimal(rec.len));
    Emit(out, ",\"unscriptable\":");
    if (ok) {
      Emit(out, "null}");
    } else {
      Emit(out, "\"");
      EmitJsonChars(out, WhyUnscriptable(number, enc).View());
      Emit(out, "\"}");
    }
    return;
  }
  if (LengthAbove160(rec)) {
    Emit(out, "# prompt ");
    Emit(out, Decimal(number));
    Emit(out, "'s length byte says ");
    Emit(out, Decimal(rec.len));
    Emit(out, ", more than 160: its text is its first 160 bytes\n");
  }
  if (ok) {
    line.End("\n");
    EmitPromptLine(out, line.View());
    return;
  }
  // No script takes the "!" line: it goes out as data, its line end apart.
  MakeUnscriptableLine(number, text, enc, &line);
  Emit(out, line.View());
  Emit(out, "\n");
}

}  // namespace

void EmitListedPrompt(Output& out, uint16_t per_set, uint32_t record, const PromptRecord& rec) {
  EncodedText enc;
  bool first = true;
  EmitPrompt(out, {false, false, per_set}, record, rec, enc, first);
}

namespace {

// The listing, written to the output.
int Listed(Output& out, const ListOptions& o) {
  // JSON is ASCII, with escapes of its own: it goes out as it is. By set,
  // every byte that is no printable ASCII is escaped wherever the lines
  // go: git shows them on a terminal, and alike on every machine.
  if (o.json) out.rule = TerminalRule::kNone;
  if (o.by_set) out.rule = TerminalRule::kAscii;
  auto l = std::make_unique<Listing>(out.os);
  int status = OpenInput(out, l->in, o.file, InputUse::kShow);
  Survey s;
  if (status == 0) status = SurveyFile(out, *l, &s);
  if (status == 0) {
    ListedAs as = {o.json, o.by_set, l->in.per_set};
    EmitHeader(out, l->in, as, s);
    uint32_t n = l->in.per_set;
    uint32_t first = o.set == 2 ? n : 0;
    uint32_t end = o.set == 1 ? n : 2 * n;
    EncodedText enc;
    bool first_prompt = true;
    status = ForEachRecord(out, *l, first, end, [&](uint32_t r, const PromptRecord& rec) {
      if (o.all || !rec.empty()) EmitPrompt(out, as, r, rec, enc, first_prompt);
    });
    if (o.json) Emit(out, "\n]}\n");
  }
  CloseInput(l->in);
  if (status != 0) return status;
  return FlushOutput(out);
}

}  // namespace

int ListRun(Output& out, const ListOptions& o) {
  if (int status = StartOutputFile(out)) return status;
  int status = Listed(out, o);
  return EndOutputFile(out, status, status == kPromptsOk);
}
