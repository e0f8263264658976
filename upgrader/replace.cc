#include "upgrader/replace.h"

#include <string>
#include <unistd.h>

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

// Whether the console is to show the answer after the question, and what:
// the answer taken and where it came from. A terminal has shown what was
// typed there, with its line end.
bool AnswerShown(Upgrader& u, const Str255& answer, uint16_t code, std::string* shown) {
  bool terminal = u.os.IsTerminal(STDIN_FILENO);
  std::string as_read = std::string(answer.View()) + " (read from standard input)";
  if (u.ConIn.line_ended) {
    if (terminal) return false;
    *shown = answer.empty() ? "Y (an empty line on standard input means yes)" : as_read;
    return true;
  }
  // The input ended, or failed, before a line end: the line is ended here.
  if (!answer.empty()) {
    *shown = terminal ? std::string() : as_read;
  } else if (code != 0) {
    *shown = std::string("Y (standard input cannot be read, Error: ") + std::string(Dec(code)) + ", which means yes)";
  } else {
    *shown = "Y (end of input means yes)";
  }
  return true;
}

// Asks whether existing prompts may be overwritten; true means yes. ahead:
// asked before the block's backup is made.
bool AskOverwrite(Upgrader& u, bool ahead) {
  ShowLine(u, "The program is about to overwrite some existing prompts");
  ShowLine(u, Compose({"a backup named \"", u.BackupName.View(),
                       ahead ? "\" will be made first" : "\" has already been made"}));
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
  if (!u.GivenAnswer.empty()) {
    // Given on the command line: shown as given, with where it came from,
    // and nothing is read.
    answer.Set(u.GivenAnswer.View());
    ShowLine(u, Compose({answer.View(), " (--answer)"}));
  } else {
    // A terminal ends the answer with LF, a DOS console with CR.
    uint16_t code = TextReadLine(u.ConIn, answer, LineEnd::kCrOrLf);
    if (TerminationSignal() != 0) {
      // The question's line ends before the run says it was interrupted.
      ShowLine(u, "");
      return false;
    }
    std::string shown;
    if (AnswerShown(u, answer, code, &shown)) ShowLine(u, shown);
  }
  return answer.empty() || (answer[0] != 'n' && answer[0] != 'N');
}

// Asks the question; a termination signal at it ends the answer too: it is
// never a yes.
Step Ask(Upgrader& u, bool ahead) {
  u.LogHeaderDone = true;
  bool yes = AskOverwrite(u, ahead);
  if (CheckInterrupt(u) != Step::kOk) return Step::kFailed;
  u.OverwriteAll = yes;
  u.HeadingDue = true;
  return Step::kOk;
}

// The answer for a line that meets a record holding other text: the
// question when none came yet (the log's lines go in first), and its
// heading with the line that raised it. *asked gets whether this line did.
Step TakeAnswer(Upgrader& u, bool* asked) {
  *asked = false;
  if (!u.LogHeaderDone && (SaveLog(u) != Step::kOk || Ask(u, /*ahead=*/false) != Step::kOk)) return Step::kFailed;
  if (!u.HeadingDue) return Step::kOk;
  u.HeadingDue = false;
  *asked = true;
  return LogLine(u, u.OverwriteAll ? "Prompts that were changed during the upgrade: "
                                   : "Prompts that were not changed: ");
}

// The change-log line of a prompt kept ("- ") or overwritten ("> ").
Step LogPromptLine(Upgrader& u, uint32_t number, std::string_view marker, const PromptRecord& text) {
  Dec digits_of(number);
  std::string_view digits = digits_of;
  std::string_view pad = "     ";
  pad.remove_prefix(digits.size() < kLogNumberWidth ? digits.size() : kLogNumberWidth);
  return LogLine(u, Compose({"Prompt ", digits, pad, marker, text.View()}));
}

// Writes new_text into record index, or keeps a prompt that holds other
// text, as the operator's answer says, and logs what it did; a record that
// already holds the text is left as it is, and raises no question. kFailed
// when the existing record cannot be read, the new one cannot be written,
// or the log fails.
Step PutPrompt(Upgrader& u, uint16_t index, const PromptRecord& new_text) {
  uint32_t number = index + 1u;
  if (u.OverwriteAll && !u.HeadingDue) {
    // Written without reading what it replaces; a watcher reads it, to say
    // what the line did. A record that cannot be read counts as holding
    // other text, and its code is not kept.
    PromptRecord existing;
    PromptPut what = PromptPut::kFilled;
    if (u.Watcher) {
      existing.ZeroFill();
      what = LoadPrompt(u, index, &existing) != 0 ? PromptPut::kReplaced : LineMeets(existing, new_text, true);
    }
    if (StorePrompt(u, index, new_text) != Step::kOk) return Step::kFailed;
    TellPrompt(u, number, what, &existing, &new_text);
    return Step::kOk;
  }

  PromptRecord existing;
  u.IoCode = LoadPrompt(u, index, &existing);
  if (u.IoCode != 0) {
    return ReportFailure(u, FileMessage("Error reading ", u.PromptName.View(), u.IoCode));
  }
  PromptPut what = LineMeets(existing, new_text, u.OverwriteAll);
  if (what == PromptPut::kHeld) {
    TellPrompt(u, number, what, &existing, &new_text);
    return Step::kOk;
  }
  if (what == PromptPut::kFilled) {
    if (StorePrompt(u, index, new_text) != Step::kOk) return Step::kFailed;
    TellPrompt(u, number, what, &existing, &new_text);
    return Step::kOk;
  }

  bool asked;
  if (TakeAnswer(u, &asked) != Step::kOk) return Step::kFailed;
  std::string_view marker = "- ";
  if (u.OverwriteAll) {
    if (StorePrompt(u, index, new_text) != Step::kOk) return Step::kFailed;
    marker = "> ";
  }
  TellPrompt(u, number, u.OverwriteAll ? PromptPut::kReplaced : PromptPut::kKept, &existing, &new_text, asked);
  return LogPromptLine(u, number, marker, new_text);
}

}  // namespace

PromptLineKind TakePromptLine(const Str255& line, uint16_t new_count, uint16_t* number, PromptRecord* text) {
  if (line == "EOP") return PromptLineKind::kEop;
  Str255 part = line;
  if (!SplitPromptLine(part, number)) return PromptLineKind::kMalformed;
  // A number outside the rebuilt file would grow it past its two sets.
  if (*number == 0 || *number > 2u * new_count) return PromptLineKind::kOutside;
  SetPromptText(*text, DecodePromptText(part.View()).View());
  return PromptLineKind::kPrompt;
}

PromptPut LineMeets(const PromptRecord& existing, const PromptRecord& text, bool yes) {
  if (PromptText(existing) == PromptText(text)) return PromptPut::kHeld;
  if (existing.empty()) return PromptPut::kFilled;
  return yes ? PromptPut::kReplaced : PromptPut::kKept;
}

void TellPrompt(Upgrader& u, uint32_t number, PromptPut what, const PromptRecord* before, const PromptRecord* text,
                bool asked) {
  if (!u.Watcher) return;
  PromptDone done;
  done.number = static_cast<uint16_t>(number);
  done.what = what;
  done.asked = asked;
  if (before) done.before = PromptText(*before);
  if (text) done.text = PromptText(*text);
  u.Watcher->PromptApplied(done);
}

Step AskAhead(Upgrader& u) { return Ask(u, /*ahead=*/true); }

Step LogKeptPrompt(Upgrader& u, uint32_t number, const PromptRecord& text, bool* asked) {
  *asked = false;
  // Before the question no kept prompt is logged: there is no heading yet.
  if (!u.LogHeaderDone) return Step::kOk;
  if (TakeAnswer(u, asked) != Step::kOk) return Step::kFailed;
  return LogPromptLine(u, number, "- ", text);
}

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
    uint16_t number = 0;
    PromptLineKind kind = TakePromptLine(line, u.NewCount, &number, &u.PromptBuf);
    if (kind == PromptLineKind::kEop) return Step::kOk;
    if (kind == PromptLineKind::kMalformed) {
      return ReportFailure(u, Compose({"Error processing line: ", line.View()}));
    }
    if (kind == PromptLineKind::kOutside) {
      if (ReportError(u, Compose({"Prompt ", Dec(number), " is not in ", u.PromptName.View(),
                                  ", line skipped"})) != Step::kOk) {
        return Step::kFailed;
      }
      TellPrompt(u, number, PromptPut::kSkipped, nullptr, nullptr);
      continue;
    }
    // Number 0 is outside, so the record's index fits in 16 bits.
    if (PutPrompt(u, static_cast<uint16_t>(RecordOfFilePrompt(number)), u.PromptBuf) != Step::kOk) {
      return Step::kFailed;
    }
    // "Changed" counts every line that met a record, whatever it did there.
    ++u.ChangedCount;
  }
}
