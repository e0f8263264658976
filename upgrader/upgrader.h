// The prompt upgrader's program-wide state: one instance for the whole run.
#ifndef UPGRADER_UPGRADER_H_
#define UPGRADER_UPGRADER_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/bounded_string.h"
#include "common/lock_file.h"
#include "common/log_file.h"
#include "common/prompt_file.h"
#include "common/record_file.h"
#include "common/text_file.h"

struct Upgrader;

/// Kinds of script line, as the run reads them.
enum class LineKind {
  kPromptName, kLabel, kCount, kLogName,  ///< the four header lines
  kSkipped,                               ///< up to and including "SOP"
  kPrompt,                                ///< the prompt section, "EOP" included
};

/// What became of a prompt line.
enum class PromptPut : uint8_t {
  kFilled,    ///< its text went into a blank record
  kReplaced,  ///< its text went over a record that held other text
  kKept,      ///< the record holds other text, and the answer N keeps it
  kHeld,      ///< the record already holds the line's text: nothing to write or ask
  kSkipped,   ///< nothing written: its number is outside the rebuilt file
};

/// One prompt line as the run went through it, for a watcher.
struct PromptDone {
  uint16_t number = 0;
  PromptPut what = PromptPut::kFilled;
  bool asked = false;          ///< it raised the overwrite question
  std::string_view before;     ///< the text of the record the line met ("" for kSkipped)
  std::string_view text;       ///< the line's own text, decoded ("" for kSkipped)
};

/// Told what the run reads and does, for a dry run's report. The run works
/// the same with or without one, but for one read: after the answer Y the
/// run writes each prompt without reading the record it replaces, and with
/// a watcher it reads it, to say what the record held.
class RunWatcher {
 public:
  virtual ~RunWatcher() = default;
  /// A script line was read (numbers count from 1): what the run keeps of
  /// it, and its whole length, line end not counted, before it was cut.
  virtual void LineRead(LineKind kind, uint32_t number, std::string_view line, size_t length) = 0;
  /// A block's header was read.
  virtual void BlockStarted(std::string_view prompt_name, std::string_view log_name, uint16_t new_count) = 0;
  /// The block's backup and new prompt file are open.
  virtual void FilesOpened(std::string_view backup_name, uint16_t old_count) = 0;
  /// A prompt line was applied, or, in a block left as it was, looked at.
  virtual void PromptApplied(const PromptDone& done) = 0;
  /// The block would change nothing and was left as it was (its prompt file
  /// already holds old_count prompts per set, the block's count).
  virtual void BlockLeft(uint16_t old_count) = 0;
};

struct Upgrader {
  explicit Upgrader(Os& os_layer) : os(os_layer) {}
  /// What the run reaches files and the console through: the operating
  /// system, or a dry run's view of it.
  Os& os;
  Str60 ScriptName;       ///< the upgrade script's file name
  TextFile ScriptFile{os};  ///< the open upgrade script
  /// The block's prompt lines read ahead, before the block touches anything:
  /// the script's own reader stays where they start.
  TextFile ScriptAhead{os};
  Str79 PromptName;       ///< header line 1: the prompt file to upgrade
  Str79 VersionLabel;     ///< header line 2: label of the target release
  uint16_t NewCount = 0;  ///< header line 3: prompts per set in the new layout
  Str79 LogName;          ///< header line 4: the log file
  Str79 BackupName;       ///< where the old prompt file is kept
  /// The prompt file under its own name, read while the block looks
  /// whether its lines would change it.
  RecordFile Present{os};
  FileId PresentId;
  RecordFile OldFile{os};  ///< the backup, read
  RecordFile NewFile{os};  ///< the rebuilt prompt file, written
  uint16_t OldCount = 0;      ///< prompts per set in the old file
  uint32_t ChangedCount = 0;  ///< prompt lines applied in the current block (32 bits: never wraps)
  PromptRecord PromptBuf;     ///< one prompt record's image
  bool OverwriteAll = false;   ///< the operator allowed overwriting
  bool LogHeaderDone = false;  ///< the question was asked: once a run
  /// The question was asked before the block touched anything (its lines
  /// could only replace text): its heading goes into the log with the line
  /// that raised it, as where the question comes in the block.
  bool HeadingDue = false;
  uint16_t IoCode = 0;         ///< the result code of the file step stored last
  uint32_t LineNumber = 0;     ///< script lines read so far
  RunWatcher* Watcher = nullptr;  ///< told what the run does, when set

  /// The prompt file lies under BackupName and has not been given back yet:
  /// a failure puts it back before the run ends.
  bool BackupActive = false;
  /// This block created the file now under PromptName (the restore may
  /// put the backup in the place of only that file).
  bool NewFileMade = false;
  FileId NewFileId;
  /// The script, the block's backup and the lock: the log must be none.
  FileId ScriptId;
  FileId BackupId;
  /// The prompt file's lock, held while the block works on the file.
  LockFile Lock{os};
  /// The caller took Lock for the first block's prompt file before the run
  /// (prompts edit, which checked the file under it): that block uses it
  /// instead of taking one, and releases it as its own.
  bool LockGiven = false;
  /// The block's log, open from its first line to the end of the block.
  LogFile Log{os};
  /// The block's log was refused or could not be written to: nothing more
  /// is sent there, and what would go there goes to the console.
  bool LogFailed = false;
  /// A file that an earlier block of the run used, by name and identity.
  struct UsedFile {
    FileId id;
    Str79 name;
    bool left = false;  ///< the prompt file of a block that changed nothing
  };
  /// The prompt files and backups of earlier blocks (never a log), and
  /// their logs (never a prompt file).
  std::vector<UsedFile> Upgraded;
  std::vector<UsedFile> Logs;
  /// Blocks done so far, and the log of the last one.
  uint32_t BlocksDone = 0;
  Str79 LastLogName;
  /// The backup's size in bytes.
  uint64_t OldBytes = 0;

  /// The answer to the overwrite question given on the command line
  /// (--answer), as given (y, yes, n or no, in any case), for the console
  /// to show; empty when it is to be read.
  BoundedString<3> GivenAnswer;
  TextFile ConIn{os};   ///< console input: the operator's answer
  TextFile ConOut{os};  ///< console output
  /// The rebuild's copy and padding move records through it; kept off the
  /// stack (StartUpgrader sets it), so that the state fits a small one.
  PromptBatch* Batch = nullptr;
};

/// How a step of the run ended. Steps only return: UpgradeRun alone puts
/// a prompt file back and ends the run.
enum class Step {
  kOk,       ///< done; the run goes on
  kNoBlock,  ///< the script holds no further block (ReadHeader only)
  kFailed,   ///< failed, and the failure has been shown
};

/// Attaches the console to a fresh state.
void StartUpgrader(Upgrader& u);

/// Exit statuses of talmere; a run that a termination signal ended exits
/// with SignalStatus().
enum : int { kTalmereOk = 0, kTalmereFailed = 1 };

#endif  // UPGRADER_UPGRADER_H_
