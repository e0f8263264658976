// What prompts edit needs of the machine beside FILE: a private folder for
// the text and the script, the operator's editor, and the answers typed
// at the terminal.
#ifndef PROMPTS_EDITOR_H_
#define PROMPTS_EDITOR_H_

#include <string>
#include <string_view>

#include "common/text_file.h"
#include "prompts/edit_text.h"
#include "prompts/output.h"

/// Makes the private folder (mode 0700, under $TMPDIR, or /tmp where that
/// is not set or too long a name for the script) and names its files in
/// s. Returns -1 to go on, or the status after the message.
int MakePrivateFolder(Output& out, EditSession& s);
/// Removes the private folder and its files, but for the edited text when
/// s.keep_text; a failed removal is told.
void RemovePrivateFolder(Output& out, EditSession& s);
/// Opens the operator's editor on the text, as crontab -e does: $VISUAL,
/// else $EDITOR (run by /bin/sh, so that it may hold arguments), else
/// editor, else vi; the terminal is the editor's until it ends. Returns
/// -1 when the editor ended well, or the status after the message: 2 when
/// no editor could be run, 1 when it ended with a failure.
int RunEditor(Output& out, const EditSession& s);
/// Writes question and reads the answer, a line typed at the terminal:
/// its first byte, or 0 when the input ended or a termination signal came.
char AskTerminal(Output& out, TextFile& typed, std::string_view question);

#endif  // PROMPTS_EDITOR_H_
