// Prompt replacement: the block's prompt lines into the rebuilt file, the
// overwrite question, and the change log.
#ifndef UPGRADER_REPLACE_H_
#define UPGRADER_REPLACE_H_

#include <cstdint>

#include "common/prompt_file.h"
#include "upgrader/upgrader.h"

/// What a prompt line with `text` does to the record `existing` it meets:
/// nothing when the record already holds the text (the same length, one
/// above 160 counting as 160, and the same text bytes; the bytes after the
/// text do not count), a fill when it is blank, else a replacement, which
/// the answer `yes` makes or keeps out.
PromptPut LineMeets(const PromptRecord& existing, const PromptRecord& text, bool yes);

/// What a line of a block's prompt section is, as the run takes it.
enum class PromptLineKind {
  kEop,        ///< "EOP": the block's prompt lines end
  kMalformed,  ///< its first 4 bytes are no number
  kOutside,    ///< its number addresses no record of the rebuilt file
  kPrompt,     ///< a prompt line: its number and text
};
/// Takes line as a line of the prompt section of a block of new_count
/// prompts per set; *number gets the number of a line that has one, *text
/// the decoded text of a prompt line (cut to 160 bytes, zeros after it).
PromptLineKind TakePromptLine(const Str255& line, uint16_t new_count, uint16_t* number, PromptRecord* text);

/// Applies the prompt lines up to "EOP"; sets ChangedCount. kFailed, after
/// the message, when a line is malformed, a record cannot be read or
/// written, the log fails, the script ends before "EOP", or a termination
/// signal comes.
[[nodiscard]] Step ApplyPromptLines(Upgrader& u);

/// Asks the overwrite question before the block touches anything, for a
/// block whose lines can only replace text (BackupName holds the name its
/// backup would take): the answer holds for the run, and its heading goes
/// into the log with the line that raised it. kFailed after the message
/// when a termination signal ends the question.
[[nodiscard]] Step AskAhead(Upgrader& u);

/// What a line that meets a record holding other text does in a block that
/// makes no change (the answer is N): the question's heading where it is
/// due, and the line's "- " line, once the question has been asked.
/// *asked gets whether the line raised the question. kFailed after the
/// message when the log fails.
[[nodiscard]] Step LogKeptPrompt(Upgrader& u, uint32_t number, const PromptRecord& text, bool* asked);

/// Tells the watcher, if any, what became of prompt line `number`.
void TellPrompt(Upgrader& u, uint32_t number, PromptPut what, const PromptRecord* before,
                const PromptRecord* text, bool asked = false);

#endif  // UPGRADER_REPLACE_H_
