/*
 * Reads the upgrade script front to back, from a block's header to the start of its prompt lines.
 * ReadHeader takes the four header lines and fills the block's names, label and count in the
 * Upgrader; SkipToPrompts then reads on through "SOP", so it has to run second. Both work through
 * ScriptEnded and ReadScriptLine, which share the position in ScriptFile and leave their code in
 * IoCode, where ScriptReadFailed picks it up.
 */
#include "upgrader/script.h"

#include <initializer_list>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/os.h"
#include "common/script_format.h"
#include "upgrader/report.h"

Step ScriptReadFailed(Upgrader& u) {
  // A read that a termination signal broke off is the signal's doing.
  if (SignalBrokeOff(u.IoCode)) return CheckInterrupt(u);
  return FatalError(u, FileMessage("Error reading ", u.ScriptName.View(), u.IoCode));
}

Step ScriptEnded(Upgrader& u, bool* ended) {
  u.IoCode = TextEof(u.ScriptFile, ended);
  return u.IoCode != 0 ? ScriptReadFailed(u) : Step::kOk;
}

template <size_t N>
Step ReadScriptLine(Upgrader& u, BoundedString<N>& line, LineKind kind) {
  u.IoCode = TextReadLine(u.ScriptFile, line);
  if (u.IoCode != 0) return ScriptReadFailed(u);
  // Raised only after a good read, so the watcher gets the number of the line just read.
  ++u.LineNumber;
  if (u.Watcher) u.Watcher->LineRead(kind, u.LineNumber, line.View(), u.ScriptFile.line_length);
  return Step::kOk;
}
// The template's body is in this source file, so other sources can link only against these two
// string sizes.
template Step ReadScriptLine(Upgrader&, Str79&, LineKind);
template Step ReadScriptLine(Upgrader&, Str255&, LineKind);

namespace {

// Why the script ended where a block header should stand, or kNoBlock
// where that is its normal end.
Step HeaderCutShort(Upgrader& u, std::initializer_list<std::string_view> fields) {
  bool empty = true, lf = false;
  for (std::string_view f : fields) {
    empty = empty && f.empty();
    lf = lf || f.find('\n') != std::string_view::npos;
  }
  std::string_view script = u.ScriptName.View();
  // Blank lines after a complete block are no error: the fields are then all empty, as is the list
  // given when the script ends at once.
  if (empty && u.BlocksDone > 0) return Step::kNoBlock;
  // Tested before BlocksDone, or a script whose LF lines ran together into one field would be
  // reported as holding no block.
  if (lf) {
    return FatalError(u, Compose({"The lines of ", script, " end in LF alone, but a script needs CR LF ",
                                  "line ends (sed -i 's/\\r*$/\\r/' ", script, "), please correct and restart"}));
  }
  if (u.BlocksDone == 0) return FatalError(u, Compose({script, " holds no upgrade block, please correct and restart"}));
  return FatalError(u, Compose({"The last block of ", script, " ends inside its header, please correct and restart"}));
}

// Stores a header name, which is never cut: one that does not fit is refused.
Step TakeName(Upgrader& u, const Str255& line, Str79& field) {
  if (line.size() > kMaxNameLen) {
    return FatalError(u, Compose({"Name \"", line.View(), "\" in ", u.ScriptName.View(), " is longer than ",
                                  Dec(uint64_t{kMaxNameLen}), " characters, please correct and restart"}));
  }
  field.Set(line.View());
  return Step::kOk;
}

}  // namespace

Step ReadHeader(Upgrader& u) {
  bool ended;
  if (ScriptEnded(u, &ended) != Step::kOk) return Step::kFailed;
  if (ended) return HeaderCutShort(u, {});
  Str255 name, count_line, log;
  if (ReadScriptLine(u, name, LineKind::kPromptName) != Step::kOk ||
      ReadScriptLine(u, u.VersionLabel, LineKind::kLabel) != Step::kOk ||
      ReadScriptLine(u, count_line, LineKind::kCount) != Step::kOk ||
      ReadScriptLine(u, log, LineKind::kLogName) != Step::kOk ||
      ScriptEnded(u, &ended) != Step::kOk) {
    return Step::kFailed;
  }
  if (ended) return HeaderCutShort(u, {name.View(), u.VersionLabel.View(), count_line.View(), log.View()});
  // The names wait until the header is known to be whole, so text joined by LF gets the line-end
  // message, not the one about length.
  if (TakeName(u, name, u.PromptName) != Step::kOk || TakeName(u, log, u.LogName) != Step::kOk) {
    return Step::kFailed;
  }
  // A count that is not a number, or does not fit in 16 bits, would make a
  // layout nobody asked for: refuse the block before anything is touched.
  int32_t count = 0;
  // The sign is tested before the cast, which would turn -1 into 4294967295; a count of 0 passes.
  if (!ParseLong(count_line.View(), &count) || count < 0 || static_cast<uint32_t>(count) > kMaxPromptsPerSet) {
    return FatalError(u, Compose({"Invalid prompt count \"", count_line.View(), "\" in ",
                                  u.ScriptName.View(), " please correct and restart"}));
  }
  u.NewCount = static_cast<uint16_t>(count);
  if (u.Watcher) u.Watcher->BlockStarted(u.PromptName.View(), u.LogName.View(), u.NewCount);
  return Step::kOk;
}

Step SkipToPrompts(Upgrader& u) {
  Str255 line;
  // The line starts empty, so at least one is read; the match is exact, and "SOP" itself is
  // consumed.
  while (line != "SOP") {
    if (CheckInterrupt(u) != Step::kOk) return Step::kFailed;
    bool ended;
    if (ScriptEnded(u, &ended) != Step::kOk) return Step::kFailed;
    if (ended) {
      return FatalError(u, Compose({"Invalid format in ", u.ScriptName.View(),
                                    " please correct and restart"}));
    }
    if (ReadScriptLine(u, line, LineKind::kSkipped) != Step::kOk) return Step::kFailed;
  }
  return Step::kOk;
}
