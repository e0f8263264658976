// Prompt files read by the prompts program: their layout, and their records
// in batches, each record checked to be one.
#ifndef PROMPTS_INPUT_H_
#define PROMPTS_INPUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompt_file.h"
#include "common/record_file.h"

struct Output;

/// An input prompt file and its layout.
struct PromptInput {
  explicit PromptInput(Os& os) : file(os) {}
  std::string_view name;  ///< as given on the command line
  RecordFile file;
  uint32_t records = 0;   ///< whole records
  uint16_t per_set = 0;   ///< prompts per set
  bool odd = false;       ///< the last record lies in neither set
  uint32_t tail = 0;      ///< bytes after the last whole record
  /// After a run that did not finish: the backup its lock names, which
  /// holds the old prompts ("" when no lock names one).
  std::string left_backup;
};

/// What a command does with an input that talmere may have left half built.
enum class InputUse {
  kShow,     ///< list and show: shown, after a warning that says where the old prompts are
  kCompare,  ///< diff and merge: refused, as a script made from it would be wrong
};

/// Opens the named file, asks its lock (beside the file itself, never
/// taking it) and learns its layout. Returns the exit status: 0, or after a
/// message 2 (it cannot be opened or read, a run holds its lock, for
/// kCompare a run that did not finish left it, or it is the file that -o
/// names) or 1 (it has more records than a prompt file can have).
int OpenInput(Output& out, PromptInput& in, std::string_view name, InputUse use);

/// Whether `name` (links followed) names the file that `in` has open, which
/// a new file under that name would replace: then, after the message
/// "prompts: the " + what + " NAME is the prompt file IN, which it would
/// replace", true.
bool WouldReplaceInput(Output& out, std::string_view what, std::string_view name, const PromptInput& in);

/// Reads count records from record `first` into buf. Returns 0, 2 after
/// a message (a read failed or came short), or the signal's status when a
/// termination signal has come. A length byte above 160
/// is kept as it is: the record's text is its first 160 bytes, as every
/// tool reads it (PromptText).
int ReadInput(Output& out, PromptInput& in, uint32_t first, PromptRecord* buf, uint32_t count);

/// Closes the file (if open); nothing is reported.
void CloseInput(PromptInput& in);

/// The start of a file's layout as a JSON object: "{", its name, records
/// and prompts per set, the object left open for the command's own members.
void EmitJsonLayoutStart(Output& out, const PromptInput& in);
/// The SHA-256 of the file open on fd (named name), read from its start
/// to its end a piece of buf at a time, into *hex. Returns -1, or the
/// status after the message: a failed read, or a termination signal,
/// which ends the reading at the next piece.
int HashOpen(Output& out, std::string_view name, int fd, std::vector<char>& buf, std::string* hex);

#endif  // PROMPTS_INPUT_H_
