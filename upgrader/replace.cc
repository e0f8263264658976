#include "upgrader/replace.h"

#include "common/script_format.h"
#include "upgrader/report.h"
#include "upgrader/script.h"

namespace {

/// Width of the number field of a change-log line.
constexpr size_t kLogNumberWidth = 5;

// Reads record index of NewFile into rec. NewFile is open for the whole
// block, so the seek cannot fail: the code is the read's.
uint16_t LoadPrompt(Upgrader& u, uint16_t index, PromptRecord* rec) {
  uint16_t code = RecordSeek(u.NewFile, index);
  return code != 0 ? code : RecordRead(u.NewFile, rec);
}

// Writes rec into record index of NewFile; kFailed after the report.
Step StorePrompt(Upgrader& u, uint16_t index, const PromptRecord& rec) {
  u.IoCode = RecordSeek(u.NewFile, index);
  if (u.IoCode == 0) u.IoCode = RecordWrite(u.NewFile, &rec);
  if (u.IoCode == 0) return Step::kOk;
  return ReportFailure(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
}

// Tells the watcher, if any, what became of prompt number.
void Tell(Upgrader& u, uint32_t number, PromptPut what, bool asked = false) {
  if (u.Watcher) u.Watcher->PromptApplied(static_cast<uint16_t>(number), what, asked);
}

// Whether record index holds text; read for a watcher only, after the
// answer Y, where the run itself writes without reading. A record that
// cannot be read counts as holding text, and its code is not kept.
bool HoldsTextForWatcher(Upgrader& u, uint16_t index) {
  PromptRecord existing;
  return LoadPrompt(u, index, &existing) != 0 || existing.len != 0;
}

// Asks whether existing prompts may be overwritten; true means yes.
bool AskOverwrite(Upgrader& u) {
  ShowLine(u, "The program is about to overwrite some existing prompts");
  ShowLine(u, Compose({"a backup named \"", u.BackupName.View(), "\" has already been made"}));
  // "promtps": the question's own words, which operators know, as they are.
  ShowLine(u, "if you do not want the promtps to be overwritten then");
  ShowLine(u, "answer NO and the program will only add new prompts to");
  ShowLine(u, "blank prompts and log all the unchanged prompts in the ");
  ShowLine(u, Compose({"log file named \"", u.LogName.View(), "\"."}));
  ShowLine(u, "");
  // The console's own results are dropped, as ShowLine drops them; an
  // answer that cannot be read is an empty one.
  (void)TextWrite(u.ConOut, "Overwrite Existing Prompts? [Y/N]: ");
  Str255 answer;
  if (u.GivenAnswer != 0) {
    // Given on the command line: shown as if typed, and nothing is read.
    answer.Set(std::string_view(&u.GivenAnswer, 1));
    ShowLine(u, answer);
  } else {
    // A terminal ends the answer with LF, a DOS console with CR.
    (void)TextReadLine(u.ConIn, answer, LineEnd::kCrOrLf);
  }
  return answer.empty() || (answer[0] != 'n' && answer[0] != 'N');
}

// Writes new_text into record index, or keeps a prompt that holds text, as
// the operator's answer says, and logs what it did. kFailed when the
// existing record cannot be read, the new one cannot be written, or the log
// fails.
Step PutPrompt(Upgrader& u, uint16_t index, const PromptRecord& new_text) {
  if (u.OverwriteAll) {
    PromptPut what = u.Watcher && HoldsTextForWatcher(u, index) ? PromptPut::kReplaced : PromptPut::kFilled;
    if (StorePrompt(u, index, new_text) != Step::kOk) return Step::kFailed;
    Tell(u, index + 1u, what);
    return Step::kOk;
  }

  PromptRecord existing;
  u.IoCode = LoadPrompt(u, index, &existing);
  if (u.IoCode != 0) {
    return ReportFailure(u, FileMessage("Error reading ", u.PromptName.View(), u.IoCode));
  }
  if (existing.len == 0) {
    if (StorePrompt(u, index, new_text) != Step::kOk) return Step::kFailed;
    Tell(u, index + 1u, PromptPut::kFilled);
    return Step::kOk;
  }

  bool asked = !u.LogHeaderDone;
  if (!u.LogHeaderDone) {
    // What the log holds so far goes in before the operator is asked.
    if (SaveLog(u) != Step::kOk) return Step::kFailed;
    u.LogHeaderDone = true;
    bool yes = AskOverwrite(u);
    // Ctrl-C at the question ends the answer too: it is never a yes.
    if (CheckInterrupt(u) != Step::kOk) return Step::kFailed;
    if (yes) u.OverwriteAll = true;
    if (LogLine(u, u.OverwriteAll ? "Prompts that were changed during the upgrade: "
                                  : "Prompts that were not changed: ") != Step::kOk) {
      return Step::kFailed;
    }
  }
  std::string_view marker = "- ";
  if (u.OverwriteAll) {
    if (StorePrompt(u, index, new_text) != Step::kOk) return Step::kFailed;
    marker = "> ";
  }
  Tell(u, index + 1u, u.OverwriteAll ? PromptPut::kReplaced : PromptPut::kKept, asked);
  Dec number(index + 1);
  std::string_view digits = number;
  std::string_view pad = "     ";
  pad.remove_prefix(digits.size() < kLogNumberWidth ? digits.size() : kLogNumberWidth);
  return LogLine(u, Compose({"Prompt ", digits, pad, marker, new_text.View()}));
}

}  // namespace

Step ApplyPromptLines(Upgrader& u) {
  u.ChangedCount = 0;
  for (;;) {
    if (CheckInterrupt(u) != Step::kOk) return Step::kFailed;
    bool ended;
    if (ScriptEnded(u, &ended) != Step::kOk) return Step::kFailed;
    if (ended) {
      return ReportFailure(u, Compose({u.ScriptName.View(), " ends before the EOP of the block for ",
                                       u.PromptName.View()}));
    }
    Str255 line;
    if (ReadScriptLine(u, line, LineKind::kPrompt) != Step::kOk) return Step::kFailed;
    if (line == "EOP") return Step::kOk;
    Str255 text = line;
    uint16_t number = 0;
    if (!SplitPromptLine(text, &number)) {
      return ReportFailure(u, Compose({"Error processing line: ", line.View()}));
    }
    // A number outside the rebuilt file would grow it past its two sets.
    if (number == 0 || number > 2u * u.NewCount) {
      if (ReportError(u, Compose({"Prompt ", Dec(number), " is not in ", u.PromptName.View(),
                                  ", line skipped"})) != Step::kOk) {
        return Step::kFailed;
      }
      Tell(u, number, PromptPut::kSkipped);
      continue;
    }
    SetPromptText(u.PromptBuf, DecodePromptText(text.View()).View());
    // Number 0 is skipped above, so the record's index fits in 16 bits.
    if (PutPrompt(u, static_cast<uint16_t>(RecordOfFilePrompt(number)), u.PromptBuf) != Step::kOk) {
      return Step::kFailed;
    }
    ++u.ChangedCount;
  }
}
