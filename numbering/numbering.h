// The numbering tool: a copy of a prompt file with every prompt prefixed by
// "#", its number within its set and a blank.
#ifndef NUMBERING_NUMBERING_H_
#define NUMBERING_NUMBERING_H_

#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"
#include "common/file_ops.h"
#include "common/lock_file.h"
#include "common/prompt_file.h"
#include "common/record_file.h"

/// The numbering tool's program-wide state.
struct Numbering {
  explicit Numbering(Os& os_layer) : os(os_layer) {}
  Os& os;               ///< what the run reaches files and the console through
  Str255 fn;            ///< the input prompt file's name
  RecordFile InF{os};   ///< the input
  RecordFile OutF{os};  ///< the numbered copy
  LockFile Lock{os};    ///< the input's lock, held while it is read
  /// Input records, a batch at a time, rewritten in place as the output's;
  /// kept off the stack (NumberRun sets it), so that the state fits a small one.
  PromptBatch* Text = nullptr;
  uint32_t Count = 0;    ///< records read so far
  uint32_t NumRecs = 0;  ///< prompts per set plus one
  WholeFile Out{os};  ///< the copy as a whole file: OutF writes through its descriptor
};

/// Exit statuses of the numbering tool; a run that a termination signal
/// ended exits with SignalStatus().
enum : int { kNumberOk = 0, kNumberUsage = 1, kNumberFileError = 2 };

/// The number of record count (from 1) in a file whose sets hold
/// num_recs - 1 prompts: its number within its set, and num_recs for the
/// odd last record.
uint32_t PromptNumber(uint32_t count, uint32_t num_recs);
/// The whole run over a fresh state; returns the exit status.
int NumberRun(Numbering& k, int argc, char** argv);
/// The program: NumberRun over a state of its own, whose files and
/// console are reached through os.
int KelvoranMain(Os& os, int argc, char** argv);

#endif  // NUMBERING_NUMBERING_H_
