/*
 * Judges whether a script can turn one prompt file's layout into another's, and loads the records
 * for one step of the walk. The checks note each fault and carry on, so one call can report
 * several. ReadLayoutBatch fills the batches in LayoutFiles, which WalkNewLayout then pairs up
 * prompt by prompt.
 */
#include "prompts/layout.h"

bool EvenRecords(Output& out, const PromptInput& in, std::string_view cannot) {
  bool even = true;
  if (in.odd) {
    Complain(out, {in.name, ": ", Decimal(in.records), Plural(in.records, " record", " records"), ", an odd number: ",
                   cannot, " a file whose size is not an even number of whole records"});
    even = false;
  }
  if (in.tail > 0) {
    Complain(out, {in.name, ": ", Decimal(in.tail), Plural(in.tail, " byte", " bytes"),
                   " after the last whole record: ", cannot,
                   " a file whose size is not an even number of whole records"});
    even = false;
  }
  return even;
}

bool ScriptCanRebuild(Output& out, const PromptInput& old, const PromptInput& now) {
  bool fit = EvenRecords(out, old, "a script cannot change");
  // The call stands before && so that this file's faults are reported even when the old one has
  // failed.
  fit = EvenRecords(out, now, "a script cannot make") && fit;
  // No count is below 0, so the shrink test alone would pass an empty old file.
  if (old.per_set == 0) {
    Complain(out, {old.name, ": holds no prompts: talmere cannot upgrade it"});
    fit = false;
  } else if (now.per_set < old.per_set) {
    Complain(out, {now.name, ": ", Decimal(now.per_set), Plural(now.per_set, " prompt per set", " prompts per set"),
                   ", fewer than the ", Decimal(old.per_set), " of ", old.name, ": a script cannot shrink a set"});
    fit = false;
  }
  return fit;
}

int ReadLayoutBatch(Output& out, LayoutFiles& f, uint32_t set, uint32_t j, uint32_t news, uint32_t olds,
                    bool with_mine) {
  uint16_t k = static_cast<uint16_t>(j + 1);  // prompt k of its set, from 1
  uint32_t new_first = RecordOfSetPrompt(static_cast<int>(set), k, f.now.per_set);
  uint32_t old_first = RecordOfSetPrompt(static_cast<int>(set), k, f.old.per_set);
  if (news > 0) {
    if (int status = ReadInput(out, f.now, new_first, f.now_batch.rec, news)) return status;
  }
  if (olds == 0) return 0;
  if (int status = ReadInput(out, f.old, old_first, f.old_batch.rec, olds)) return status;
  // MINE is read at the old file's record index, so both need the same per_set; merge's LayoutsFit
  // checks that first.
  if (with_mine) return ReadInput(out, f.mine, old_first, f.mine_batch.rec, olds);
  return 0;
}
