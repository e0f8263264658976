// What prompts build reads: the lines prompts list --all writes, turned
// back into the prompt file they describe. It knows no file: it takes the
// listing's bytes in pieces of any size and hands each fault to its caller.
#ifndef PROMPTS_BUILD_READER_H_
#define PROMPTS_BUILD_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"
#include "common/prompt_file.h"

/// A line that cannot be built (line 0: the listing as a whole), and why.
using BuildFault = std::function<void(uint32_t line, std::string_view why)>;

/// Frees a room that BigRoom gave.
struct FreeRoom {
  static constexpr size_t kHugePage = size_t{2} << 20;
  std::align_val_t align{alignof(std::max_align_t)};
  void operator()(char* p) const { ::operator delete[](p, align); }
};
using Room = std::unique_ptr<char[], FreeRoom>;
/// Room for `bytes` bytes, left uninitialised. A room of half a huge page
/// or more takes whole huge pages, aligned as one, which os (where given)
/// is asked to give: a fault each where there would be 512.
Room BigRoom(Os* os, size_t bytes);

/// What the listing gives of one prompt.
struct PromptSlot {
  uint32_t text_at;   ///< where its text starts in the texts
  uint32_t given_on;  ///< the line that gave it, 0 for none
  uint8_t length;     ///< its length byte
};

/// The listing read so far and the file it describes.
struct ListingBuild {
  /// os, where given, is asked to keep the large rooms in huge pages.
  explicit ListingBuild(BuildFault fault, Os* memory = nullptr) : report(std::move(fault)), os(memory) {}
  BuildFault report;
  Os* os;
  bool layout_known = false;
  bool per_set_given = false;  ///< --per-set: the header lines are comments
  uint32_t per_set = 0;
  uint32_t header_line = 0;  ///< the line that gave the layout
  /// The records of the file: two sets, and the blank record in neither
  /// set that a header describes. The texts are kept back to back, each
  /// record's at its offset, and the records made as they are written, so
  /// that a large file of short texts is never all in memory.
  uint32_t records = 0;
  Room texts;  ///< left uninitialised: every byte up to texts_used is written
  size_t texts_used = 0;
  size_t texts_room = 0;
  Room slot_room;
  PromptSlot* slots = nullptr;  ///< each prompt's, from prompt 1, once the layout is known
  /// Length bytes above 160 that note lines give: (prompt number, byte).
  std::vector<std::pair<uint32_t, uint8_t>> long_lengths;
  uint32_t line = 0;    ///< lines read
  uint32_t faults = 0;  ///< lines that cannot be built
  uint32_t last_faulted = 0;  ///< the last of them
  uint32_t first_waiting = 0;  ///< the first prompt line before the layout, not yet reported
  std::string carry;          ///< the start of a line the last piece cut
  bool overlong = false;      ///< the line being read is too long for any listing line
};

/// Takes the layout from --per-set instead of the header line.
void GiveLayout(ListingBuild& b, uint32_t per_set);
/// Makes room for texts of the given bytes at once (where the listing's
/// size is known), so that the texts are not moved as they grow.
void ReserveTexts(ListingBuild& b, size_t bytes);
/// Reads the next piece of the listing: its lines, which end at LF (a CR
/// before it is part of the line end), each built or reported.
void FeedListing(ListingBuild& b, std::string_view bytes);
/// Reads the last line (one without an LF) and ends the listing. True when
/// it builds a file (no line was reported): then BuiltRecord makes it.
/// False also when the listing gives no layout (reported as line 0).
bool EndListing(ListingBuild& b);

#endif  // PROMPTS_BUILD_READER_H_
