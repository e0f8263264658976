// A block that would change nothing does nothing: before anything is
// touched, its prompt lines are read ahead and set against the prompt file.
#ifndef UPGRADER_APPLIED_H_
#define UPGRADER_APPLIED_H_

#include "upgrader/upgrader.h"

/// With the lock of PromptName held and the script's reader at the block's
/// first prompt line: reads the block's prompt lines ahead and sets them
/// against the prompt file. When the file is in the block's layout (its
/// prompts per set the block's count, no odd record, no tail) and no line
/// would change a record (each record already holds its line's text, or
/// would be replaced while the answer is N), the block is left: its lines
/// are read on to its EOP, the console and the log say so, the lock goes,
/// and *left is set. When the only changes would be replacements and no
/// answer is known yet, the question is asked first: N leaves the block,
/// Y lets it run. A script that cannot be read twice (a pipe), a file in
/// another layout or a line that is malformed, outside the layout or not
/// followed by an EOP let the block run as it always has, which reports
/// them. kFailed after the message when the script or the prompt file
/// cannot be read, a signal comes, or the log fails.
[[nodiscard]] Step LeaveUnchangedBlock(Upgrader& u, bool* left);

#endif  // UPGRADER_APPLIED_H_
