// Prompt replacement: the block's prompt lines into the rebuilt file, the
// overwrite question, and the change log.
#ifndef UPGRADER_REPLACE_H_
#define UPGRADER_REPLACE_H_

#include "upgrader/upgrader.h"

/// Applies the prompt lines up to "EOP"; sets ChangedCount. kFailed, after
/// the message, when a line is malformed, a record cannot be read or
/// written, the log fails, the script ends before "EOP", or a termination
/// signal comes.
[[nodiscard]] Step ApplyPromptLines(Upgrader& u);

#endif  // UPGRADER_REPLACE_H_
