// prompts show: prompts one at a time, as the host shows them on a
// terminal, and in escape notation anywhere else.
#ifndef PROMPTS_SHOW_H_
#define PROMPTS_SHOW_H_

#include <cstdint>
#include <string_view>

#include "prompts/output.h"

/// What show is told.
struct ShowOptions {
  std::string_view file;
  std::string_view codepage = "CP437";  ///< --codepage: the host's code page
  bool notation = false;                ///< --notation: escape notation on a terminal too
  /// The prompt numbers asked for, in order, counted over the file.
  static constexpr int kMaxShown = 1000;
  uint32_t shown[kMaxShown];
  int shown_count = 0;
};

/// Shows prompts o.shown of o.file as the options say; returns the exit
/// status.
int ShowRun(Output& out, const ShowOptions& o);

#endif  // PROMPTS_SHOW_H_
