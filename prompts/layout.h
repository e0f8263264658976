// NEW's layout and the files of the old layout that a script rebuilds into
// it: whether a script can, and the walk over NEW's prompts beside the
// old files' texts as talmere rebuilds them (each old set at the start of
// its new set, blank prompts after it). diff, merge and compare go through
// it, so that all three number and match prompts alike.
#ifndef PROMPTS_LAYOUT_H_
#define PROMPTS_LAYOUT_H_

#include <cstdint>
#include <string_view>

#include "common/prompt_file.h"
#include "prompts/input.h"
#include "prompts/output.h"

/// Whether `in` is a whole number of record pairs; else, after a message
/// per fault naming it and ending "<cannot> a file whose size is not an
/// even number of whole records", false.
bool EvenRecords(Output& out, const PromptInput& in, std::string_view cannot);

/// Whether a script can rebuild `old` into `now`'s layout: both of even
/// whole records, `old` with prompts, `now` with no fewer per set. Says
/// what does not fit, naming the files.
bool ScriptCanRebuild(Output& out, const PromptInput& old, const PromptInput& now);

/// The files a walk reads, each with the batch its records are read into:
/// NEW, the old file (diff's OLD, merge's BASE) and, for merge, MINE. It
/// is large: its owner keeps it off the stack.
struct LayoutFiles {
  explicit LayoutFiles(Os& os) : now(os), old(os), mine(os) {}
  PromptInput now;
  PromptInput old;
  PromptInput mine;  ///< read only by a walk that takes it
  PromptBatch now_batch;
  PromptBatch old_batch;
  PromptBatch mine_batch;
};

/// One prompt of NEW's layout, or of the old file's beyond it.
struct LayoutPrompt {
  uint32_t number = 0;  ///< over NEW, from 1, as a script prompt line numbers it; 0 beyond NEW's set
  uint32_t old_number = 0;  ///< over the old file, from 1; 0 beyond its set
  uint32_t set = 0;     ///< 1 or 2
  uint32_t in_set = 0;  ///< from 1
  bool in_new = true;   ///< NEW's layout has it
  bool in_old = true;   ///< the old file's layout has it
  std::string_view now;   ///< NEW's text: empty beyond its set
  std::string_view was;   ///< the old file's text as rebuilt: empty beyond its set
  std::string_view mine;  ///< MINE's text as rebuilt, when the walk takes MINE
};

/// Reads `news` records of NEW's set `set` from its prompt `j` (from 0)
/// into f.now_batch, and `olds` of f.old (and of f.mine, when with_mine)
/// into f.old_batch (f.mine_batch). Returns 0 or ReadInput's status: a
/// failed read, or a termination signal.
int ReadLayoutBatch(Output& out, LayoutFiles& f, uint32_t set, uint32_t j, uint32_t news, uint32_t olds,
                    bool with_mine);

/// Of `count` prompts from prompt j (from 0), how many a set of `size`
/// holds.
inline uint32_t PromptsWithin(uint32_t j, uint32_t count, uint32_t size) {
  return j >= size ? 0 : size - j < count ? size - j : count;
}

/// Hands every prompt of NEW (f.now), set by set, to step, with f.old's
/// text and, when with_mine, f.mine's (which has f.old's layout) as
/// talmere rebuilds them; where f.old has more prompts per set (a shrink,
/// which no script makes and only compare meets), each set's prompts
/// beyond NEW's follow, with in_new false. Returns 0 or ReadInput's status.
template <typename F>
int WalkNewLayout(Output& out, LayoutFiles& f, bool with_mine, F step) {
  uint32_t n = f.now.per_set;
  uint32_t o = f.old.per_set;
  for (uint32_t set = 1; set <= 2; ++set) {
    int status = ForEachBatch(0, n > o ? n : o, [&](uint32_t j, uint32_t count) {
      uint32_t news = PromptsWithin(j, count, n);
      uint32_t olds = PromptsWithin(j, count, o);
      if (int read = ReadLayoutBatch(out, f, set, j, news, olds, with_mine)) return read;
      LayoutPrompt lp;
      lp.set = set;
      for (uint32_t k = 0; k < count; ++k) {
        lp.in_new = k < news;
        lp.in_old = k < olds;
        lp.number = lp.in_new ? (set - 1) * n + j + k + 1 : 0;
        lp.old_number = lp.in_old ? (set - 1) * o + j + k + 1 : 0;
        lp.in_set = j + k + 1;
        lp.now = lp.in_new ? PromptText(f.now_batch.rec[k]) : std::string_view();
        lp.was = lp.in_old ? PromptText(f.old_batch.rec[k]) : std::string_view();
        lp.mine = lp.in_old && with_mine ? PromptText(f.mine_batch.rec[k]) : std::string_view();
        step(lp);
      }
      return 0;
    });
    if (status != 0) return status;
  }
  return 0;
}

#endif  // PROMPTS_LAYOUT_H_
