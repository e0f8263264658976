#include "prompts/list.h"

#include <cstring>

#include "prompts/encode.h"
#include "prompts/output.h"

namespace {

// Why no script line can carry prompt `number` with enc's text, for a
// prompt that none can.
void EmitWhy(Prompts& p, uint32_t number, const EncodedText& enc, bool json) {
  Str255 why = WhyUnscriptable(number, enc);
  json ? EmitJsonChars(p, why.View()) : Emit(p, why.View());
}

// A length byte above 160, which no tool writes: every tool reads such a
// record as its first 160 bytes, and list notes it.
bool LengthAbove160(const PromptRecord& rec) { return rec.len > PromptRecord::kCapacity; }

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
int ForEachRecord(Prompts& p, uint32_t first, uint32_t end, F f) {
  int status = 0;
  ForEachBatch(first, end, [&](uint32_t r, uint32_t n) {
    status = ReadInput(p, p.in, r, p.batch, n);
    if (status != 0) return 1;
    for (uint32_t i = 0; i < n; ++i) f(r + i, p.batch[i]);
    return p.out_error != 0 ? 1 : 0;  // nobody reads the rest
  });
  return status;
}

int SurveyFile(Prompts& p, Survey* s) {
  EncodedText enc;
  uint32_t prompts = 2u * p.in.per_set;
  int status = ForEachRecord(p, 0, prompts, [&](uint32_t r, const PromptRecord& rec) {
    if (rec.empty()) return;
    ++s->with_text;
    if (LengthAbove160(rec)) ++s->long_length;
    char field[4];
    if (!NumberField(r + 1, field)) {
      ++s->unscriptable;  // whatever the text
      return;
    }
    EncodePromptText(PromptText(rec), &enc);
    if (enc.fault != TextFault::kNone) ++s->unscriptable;
  });
  if (status == 0 && p.in.odd) status = ReadInput(p, p.in, prompts, &s->odd, 1);
  if (status == 0 && p.in.odd && LengthAbove160(s->odd)) ++s->long_length;
  return status;
}

void EmitHeader(Prompts& p, const Survey& s) {
  const PromptInput& in = p.in;
  if (p.json) {
    EncodedText enc;
    Emit(p, "{\"file\":");
    EmitJsonString(p, in.name);
    Emit(p, ",\"records\":");
    Emit(p, Decimal(in.records));
    Emit(p, ",\"prompts_per_set\":");
    Emit(p, Decimal(in.per_set));
    Emit(p, ",\"with_text\":");
    Emit(p, Decimal(s.with_text));
    Emit(p, ",\"unscriptable\":");
    Emit(p, Decimal(s.unscriptable));
    Emit(p, ",\"odd_record\":");
    if (in.odd) {
      Emit(p, "{\"record\":");
      Emit(p, Decimal(in.records));
      Emit(p, ",\"text\":");
      EncodePromptText(PromptText(s.odd), &enc);
      if (enc.fault == TextFault::kNone) {
        EmitJsonString(p, enc.View());
      } else {
        Emit(p, "null");
      }
      Emit(p, ",\"hex\":\"");
      Emit(p, Hex(PromptText(s.odd), false));
      Emit(p, "\",\"length_byte\":");
      Emit(p, Decimal(s.odd.len));
      Emit(p, "}");
    } else {
      Emit(p, "null");
    }
    Emit(p, ",\"tail_bytes\":");
    Emit(p, Decimal(in.tail));
    Emit(p, ",\"length_above_160\":");
    Emit(p, Decimal(s.long_length));
    Emit(p, ",\"prompts\":[");
    return;
  }
  Emit(p, "# ");
  EmitText(p, in.name);
  Emit(p, ": ");
  EmitCount(p, in.records, "record", "records");
  Emit(p, ", ");
  EmitCount(p, in.per_set, "prompt per set", "prompts per set");
  Emit(p, ", ");
  EmitCount(p, s.with_text, "holds text", "hold text");
  if (s.unscriptable > 0) {
    Emit(p, ", ");
    Emit(p, Decimal(s.unscriptable));
    Emit(p, " of them no script line can carry (marked !)");
  }
  if (in.odd) {
    Emit(p, "; record ");
    Emit(p, Decimal(in.records));
    Emit(p, s.odd.empty() ? " lies in neither set" : " lies in neither set and holds text");
  }
  if (in.tail > 0) {
    Emit(p, "; ");
    EmitCount(p, in.tail, "byte", "bytes");
    Emit(p, " after the last whole record");
  }
  if (s.long_length > 0) {
    Emit(p, "; ");
    EmitCount(p, s.long_length, "record with a length byte above 160, read as its",
              "records with a length byte above 160, read as their");
    Emit(p, " first 160 bytes");
  }
  Emit(p, "\n");
}

// One prompt: a script prompt line, or, when no script line can carry it,
// "!" + its number + why + ": " + its escape notation, or its bytes in hex
// when the notation cannot carry them either. A length byte above 160 gets
// a note line before it, which is no prompt line: the prompt line itself
// still means the text every tool reads.
void EmitPrompt(Prompts& p, uint32_t r, const PromptRecord& rec, EncodedText& enc, bool& first) {
  std::string_view text = PromptText(rec);
  uint32_t number = r + 1;
  EncodePromptText(text, &enc);
  char field[4];
  bool ok = enc.fault == TextFault::kNone && NumberField(number, field);
  if (p.json) {
    uint32_t n = p.in.per_set;
    Emit(p, first ? "\n{\"number\":" : ",\n{\"number\":");
    first = false;
    Emit(p, Decimal(number));
    Emit(p, r < n ? ",\"set\":1,\"number_in_set\":" : ",\"set\":2,\"number_in_set\":");
    Emit(p, Decimal(r < n ? r + 1 : r - n + 1));
    Emit(p, ",\"text\":");
    if (enc.fault == TextFault::kNone) {
      EmitJsonString(p, enc.View());
    } else {
      Emit(p, "null");
    }
    Emit(p, ",\"hex\":\"");
    Emit(p, Hex(text, false));
    Emit(p, "\",\"length_byte\":");
    Emit(p, Decimal(rec.len));
    Emit(p, ",\"unscriptable\":");
    if (ok) {
      Emit(p, "null}");
    } else {
      Emit(p, "\"");
      EmitWhy(p, number, enc, true);
      Emit(p, "\"}");
    }
    return;
  }
  if (LengthAbove160(rec)) {
    Emit(p, "# prompt ");
    Emit(p, Decimal(number));
    Emit(p, "'s length byte says ");
    Emit(p, Decimal(rec.len));
    Emit(p, ", more than 160: its text is its first 160 bytes\n");
  }
  if (ok) {  // in one piece: most lines are these
    char line[4 + 3 + sizeof enc.data + 1];
    std::memcpy(line, field, 4);
    std::memcpy(line + 4, "   ", 3);
    std::memcpy(line + 7, enc.data, enc.size);
    line[7 + enc.size] = '\n';
    EmitPromptLine(p, std::string_view(line, 8 + enc.size));
    return;
  }
  Emit(p, "!");
  Emit(p, Decimal(number));
  Emit(p, " ");
  EmitWhy(p, number, enc, false);
  Emit(p, ": ");
  if (enc.fault == TextFault::kNone) {
    Emit(p, enc.View());
  } else {
    Emit(p, "hex ");
    Emit(p, Hex(text, true));
  }
  Emit(p, "\n");
}

}  // namespace

void EmitListedPrompt(Prompts& p, uint32_t record, const PromptRecord& rec) {
  EncodedText enc;
  bool first = true;
  EmitPrompt(p, record, rec, enc, first);
}

int ListRun(Prompts& p) {
  int status = OpenInput(p, p.in, p.file, InputUse::kShow);
  Survey s;
  if (status == 0) status = SurveyFile(p, &s);
  if (status == 0) {
    EmitHeader(p, s);
    uint32_t n = p.in.per_set;
    uint32_t first = p.set == 2 ? n : 0;
    uint32_t end = p.set == 1 ? n : 2 * n;
    EncodedText enc;
    bool first_prompt = true;
    status = ForEachRecord(p, first, end, [&](uint32_t r, const PromptRecord& rec) {
      if (p.all || !rec.empty()) EmitPrompt(p, r, rec, enc, first_prompt);
    });
    if (p.json) Emit(p, "\n]}\n");
  }
  CloseInput(p.in);
  if (status != 0) return status;
  return FlushOutput(p);
}
