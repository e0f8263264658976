// Prompt replacement: the block's prompt lines into the rebuilt file, the
// overwrite question, and the change log.
#ifndef UPGRADER_REPLACE_H_
#define UPGRADER_REPLACE_H_

#include <cstdint>

#include "common/prompt_file.h"
#include "upgrader/upgrader.h"

/// Applies the prompt lines up to "EOP"; sets ChangedCount. False when a
/// line is malformed, a record cannot be read or written, or the script
/// ends before "EOP".
bool ApplyPromptLines(Upgrader& u);
/// Writes new_text into record index, or keeps a prompt that holds text,
/// as the operator's answer says, and logs what it did. False when the
/// existing record cannot be read or the new one cannot be written.
bool PutPrompt(Upgrader& u, uint16_t index, const PromptRecord& new_text);
/// Asks whether existing prompts may be overwritten; true means yes.
bool AskOverwrite(Upgrader& u);

#endif  // UPGRADER_REPLACE_H_
