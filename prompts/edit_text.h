// The text prompts edit hands the editor and reads back: FILE's prompts as
// list --all lines under a head that says how to edit them, and the
// changes the edited lines make, or why a line cannot be taken.
#ifndef PROMPTS_EDIT_TEXT_H_
#define PROMPTS_EDIT_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/os.h"
#include "prompts/edit_options.h"
#include "prompts/input.h"
#include "prompts/output.h"

/// One edit's files and what it noted of FILE when it listed it.
struct EditSession {
  explicit EditSession(Os& os) : in(os) {}
  PromptInput in;                     ///< FILE, open while it is listed
  std::vector<PromptRecord> records;  ///< FILE's prompts when listed, 2 x per_set
  FileInfo listed;                    ///< FILE's identity, size and time when listed
  std::string digest;                 ///< the SHA-256 of its bytes then
  /// The prompts that no script line can address or carry: shown as "!"
  /// lines, and not to be changed here.
  std::vector<bool> fixed;
  std::vector<std::string> bang_lines;  ///< the "!" lines as written, sorted
  std::string folder;       ///< the private folder ("" until made)
  std::string text_path;    ///< the text the editor edits
  std::string script_path;  ///< the upgrade script of the apply
  bool keep_text = false;   ///< the edited text is kept for the operator (it could not be applied)
};

/// A prompt the edited text changes, and its new text.
struct EditChange {
  uint32_t index = 0;  ///< the record, from 0
  std::string text;
};

/// A line of the edited text that cannot be taken.
struct EditRefusal {
  uint32_t line = 0;
  std::string why;
};

/// Opens FILE and notes what it holds: refused (after the message) when
/// talmere would refuse it, a run holds or left its lock, or it has an odd
/// record or an incomplete tail, which the rebuild would leave out. Returns
/// -1 to go on, or the exit status.
int NoteEditedFile(Output& out, EditSession& s, const EditOptions& o);
/// Writes the text to edit to s.text_path (mode 0600, whole): the head,
/// list's header line and the prompts o names, as list --all writes them.
/// Returns 0, or the status after the message.
int WriteEditText(Output& out, EditSession& s, const EditOptions& o);
/// Reads the edited text back: *changes gets the prompts it changes, in
/// the order of its lines, and *refusals every line it cannot take.
/// Returns 0, or the status after the message of a failed read.
int ReadEditedText(Output& out, const EditSession& s, std::vector<EditChange>* changes,
                   std::vector<EditRefusal>* refusals);

/// After a termination signal before the apply: says that nothing was
/// changed in FILE (`name`); returns the signal's exit status.
int EditInterrupted(Output& out, std::string_view name);

#endif  // PROMPTS_EDIT_TEXT_H_
