// prompts backups: the backups talmere left of a prompt file, listed, and
// pruned to the newest few so that its twenty backup names never run out.
#ifndef PROMPTS_BACKUPS_H_
#define PROMPTS_BACKUPS_H_

#include <cstdint>
#include <string_view>

#include "prompts/output.h"

/// What backups is told.
struct BackupsOptions {
  std::string_view file;      ///< the prompt file
  uint32_t keep = 0;          ///< --keep: how many of the newest stay; 0 lists them
  std::string_view log_name;  ///< --log: where each removal is logged
  bool log_given = false;
};

/// Lists the backups of o.file, or with o.keep removes all but the newest
/// o.keep; returns the exit status.
int BackupsRun(Output& out, const BackupsOptions& o);

#endif  // PROMPTS_BACKUPS_H_
