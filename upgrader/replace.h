// Prompt replacement: the block's prompt lines into the rebuilt file, the
// overwrite question, and the change log.
#ifndef UPGRADER_REPLACE_H_
#define UPGRADER_REPLACE_H_

#include "upgrader/upgrader.h"

/// Applies the prompt lines up to "EOP"; sets ChangedCount. kFailed when a
/// line is malformed, a record cannot be read or written, a log line
/// cannot be written, or the script ends before "EOP".
[[nodiscard]] Step ApplyPromptLines(Upgrader& u);

#endif  // UPGRADER_REPLACE_H_
