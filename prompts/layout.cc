#include "prompts/layout.h"

#include "prompts/output.h"

bool EvenRecords(Prompts& p, const PromptInput& in, std::string_view cannot) {
  bool even = true;
  if (in.odd) {
    Complain(p, {in.name, ": ", Decimal(in.records), " records, an odd number: ", cannot,
                 " a file whose size is not an even number of whole records"});
    even = false;
  }
  if (in.tail > 0) {
    Complain(p, {in.name, ": ", Decimal(in.tail), in.tail == 1 ? " byte" : " bytes", " after the last whole record: ",
                 cannot, " a file whose size is not an even number of whole records"});
    even = false;
  }
  return even;
}

bool ScriptCanRebuild(Prompts& p, const PromptInput& old, const PromptInput& now) {
  bool fit = EvenRecords(p, old, "a script cannot change");
  fit = EvenRecords(p, now, "a script cannot make") && fit;
  if (old.per_set == 0) {
    Complain(p, {old.name, ": holds no prompts: talmere cannot upgrade it"});
    fit = false;
  } else if (now.per_set < old.per_set) {
    Complain(p, {now.name, ": ", Decimal(now.per_set), " prompts per set, fewer than the ", Decimal(old.per_set),
                 " of ", old.name, ": a script cannot shrink a set"});
    fit = false;
  }
  return fit;
}

int ReadLayoutBatch(Prompts& p, uint32_t set, uint32_t j, uint32_t count, uint32_t olds, bool with_mine) {
  uint16_t k = static_cast<uint16_t>(j + 1);  // prompt k of its set, from 1
  uint32_t new_first = RecordOfSetPrompt(static_cast<int>(set), k, p.in.per_set);
  uint32_t old_first = RecordOfSetPrompt(static_cast<int>(set), k, p.old.per_set);
  if (int status = ReadInput(p, p.in, new_first, p.batch, count)) return status;
  if (olds == 0) return 0;
  if (int status = ReadInput(p, p.old, old_first, p.old_batch, olds)) return status;
  if (with_mine) return ReadInput(p, p.mine, old_first, p.mine_batch, olds);
  return 0;
}
