// prompts build: the prompt file that a listing describes, read from the
// lines prompts list --all writes; list's inverse.
#ifndef PROMPTS_BUILD_H_
#define PROMPTS_BUILD_H_

#include <cstdint>
#include <string_view>

#include "prompts/output.h"

/// What build is told.
struct BuildOptions {
  std::string_view text;  ///< the listing; empty: standard input
  bool per_set_given = false;
  uint32_t per_set = 0;  ///< --per-set: the layout, instead of the header line's
};

/// Reads the listing and writes the prompt file it describes to standard
/// output (never a terminal) or the file -o names, only once every line
/// has been read and built. Returns 0 built, 1 a line that cannot be built
/// (each said with its line number; nothing written), 2 usage or a file
/// that cannot be read or written, or a signal's status.
int BuildRun(Output& out, const BuildOptions& o);

#endif  // PROMPTS_BUILD_H_
