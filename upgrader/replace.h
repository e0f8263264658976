// Prompt replacement: the block's prompt lines into the rebuilt file, the
// overwrite question, and the change log.
#ifndef UPGRADER_REPLACE_H_
#define UPGRADER_REPLACE_H_

#include <cstdint>

#include "common/prompt_file.h"
#include "upgrader/upgrader.h"

/// Applies the prompt lines up to "EOP"; sets ChangedCount. kFailed when a
/// line is malformed, a record cannot be read or written, a log line
/// cannot be written, or the script ends before "EOP".
[[nodiscard]] Step ApplyPromptLines(Upgrader& u);
/// Writes new_text into record index, or keeps a prompt that holds text,
/// as the operator's answer says, and logs what it did. kFailed when the
/// existing record cannot be read, the new one cannot be written, or the
/// log fails.
[[nodiscard]] Step PutPrompt(Upgrader& u, uint16_t index, const PromptRecord& new_text);
/// Asks whether existing prompts may be overwritten; true means yes.
bool AskOverwrite(Upgrader& u);

#endif  // UPGRADER_REPLACE_H_
