#include "upgrader/replace.h"

#include "common/io_result.h"
#include "upgrader/report.h"
#include "upgrader/script.h"

namespace {

// Writes the record at index; false (after a report) when the write fails.
bool WriteAt(Upgrader& u, uint16_t index, const PromptRecord& rec) {
  RecordSeek(u.NewFile, index);
  WritePrompt(u.NewFile, rec);
  u.IoCode = IoResult();
  if (u.IoCode == 0) return true;
  ReportError(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
  return false;
}

}  // namespace

bool ApplyPromptLines(Upgrader& u) {
  u.ChangedCount = 0;
  while (!ScriptEnded(u)) {
    Str255 line;
    ReadScriptLine(u, line);
    if (line == "EOP") {
      // The block counts as done only when every record reached the file.
      RecordFlush(u.NewFile);
      u.IoCode = IoResult();
      if (u.IoCode == 0) return true;
      ReportError(u, FileMessage("Error writing ", u.PromptName.View(), u.IoCode));
      return false;
    }
    Str255 text = line;
    uint16_t number = 0;
    if (!SplitPromptLine(text, &number)) {
      ReportError(u, Compose({"Error processing line: ", line.View()}));
      return false;
    }
    // A number outside the rebuilt file would grow it past its two sets.
    if (number == 0 || number > 2u * u.NewCount) {
      ReportError(u, Compose({"Prompt ", Dec(number), " is not in ", u.PromptName.View(),
                              ", line skipped"}));
      continue;
    }
    u.PromptBuf.ZeroFill();
    u.PromptBuf.Set(DecodePromptText(text.View()).View());
    if (!PutPrompt(u, static_cast<uint16_t>(number - 1), u.PromptBuf)) return false;
    ++u.ChangedCount;
  }
  return false;
}

bool PutPrompt(Upgrader& u, uint16_t index, const PromptRecord& new_text) {
  RecordSeek(u.NewFile, index);
  u.IoCode = IoResult();
  if (u.IoCode != 0) {
    ReportError(u, FileMessage("Error seeking ", u.PromptName.View(), u.IoCode));
    return true;  // the line is skipped; the block goes on
  }
  if (u.OverwriteAll) return WriteAt(u, index, new_text);

  PromptRecord existing;
  ReadPrompt(u.NewFile, existing);
  u.IoCode = IoResult();
  if (u.IoCode != 0) {
    ReportError(u, FileMessage("Error reading ", u.PromptName.View(), u.IoCode));
    return false;
  }
  if (existing.len == 0) return WriteAt(u, index, new_text);

  if (!u.LogHeaderDone) {
    u.LogHeaderDone = true;
    if (AskOverwrite(u)) {
      u.OverwriteAll = true;
      LogLine(u, "Prompts that were changed during the upgrade: ");
    } else {
      LogLine(u, "Prompts that were not changed: ");
    }
  }
  std::string_view marker = "- ";
  if (u.OverwriteAll) {
    if (!WriteAt(u, index, new_text)) return false;
    marker = "> ";
  }
  Dec number(index + 1);
  std::string_view digits = number;
  std::string_view pad = "     ";
  pad.remove_prefix(digits.size() < pad.size() ? digits.size() : pad.size());
  LogLine(u, Compose({"Prompt ", digits, pad, marker, new_text.View()}));
  return true;
}

bool AskOverwrite(Upgrader& u) {
  ShowLine(u, "The program is about to overwrite some existing prompts");
  ShowLine(u, Compose({"a backup named \"", u.BackupName.View(), "\" has already been made"}));
  ShowLine(u, "if you do not want the promtps to be overwritten then");
  ShowLine(u, "answer NO and the program will only add new prompts to");
  ShowLine(u, "blank prompts and log all the unchanged prompts in the ");
  ShowLine(u, Compose({"log file named \"", u.LogName.View(), "\"."}));
  ShowLine(u, "");
  uint16_t pending = IoResult();
  TextWrite(u.ConOut, "Overwrite Existing Prompts? [Y/N]: ");
  IoResult();
  // A terminal ends the answer with LF, a DOS console with CR.
  Str255 answer;
  TextReadLine(u.ConIn, answer, LineEnd::kCrOrLf);
  IoResult();
  SetIoResult(pending);
  return answer.empty() || (answer[0] != 'n' && answer[0] != 'N');
}
