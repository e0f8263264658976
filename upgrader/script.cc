#include "upgrader/script.h"

#include <cerrno>
#include <initializer_list>

#include "common/os.h"
#include "upgrader/report.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Converts the rewritten text: blanks, an optional sign, then "$" and hex
// digits or decimal digits, and nothing after them.
bool ConvertNumber(std::string_view s, uint32_t* value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i < s.size() && s[i] == '$') {
    ++i;
    if (i == s.size()) return false;
    uint32_t v = 0;
    for (; i < s.size(); ++i) {
      int d = HexDigit(s[i]);
      if (d < 0 || (v & 0xF0000000u) != 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = negative ? 0u - v : v;
    return true;
  }
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// The number text rule of ParseNumber; *value gets the whole 32-bit value.
bool ParseLong(std::string_view text, int32_t* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  Str255 s;
  if (text.size() > 1 && (text.back() == 'H' || text.back() == 'h')) {
    s.Set("$");
    s.Append(text.substr(0, text.size() - 1));
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) {
    s.Set("$");
    s.Append(text.substr(2));
  } else {
    s.Set(text);
  }
  uint32_t v;
  if (!ConvertNumber(s.View(), &v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, uint16_t* value) {
  int32_t v;
  if (!ParseLong(text, &v)) return false;
  // The low 16 bits, as scripts have always been read: 70000 is 4464, -1 is
  // 65535 (and a prompt line's "-001" the last prompt of the largest file).
  *value = static_cast<uint16_t>(v);
  return true;
}

bool SplitPromptLine(Str255& line, uint16_t* number) {
  if (!ParseNumber(line.View().substr(0, kNumberFieldLen), number)) return false;
  line.Set(line.size() >= kTextColumn ? line.View().substr(kTextColumn - 1) : std::string_view());
  return true;
}

char EscapedByte(char selector, bool* named) {
  for (const EscapePair& e : kEscapePairs) {
    if (e.selector == selector) {
      if (named) *named = true;
      return e.byte;
    }
  }
  if (named) *named = false;
  return 0;
}

Str255 DecodePromptText(std::string_view text) {
  Str255 out;
  size_t copied = 0;  // bytes of text handled so far
  ForEachEscape(text, [&](size_t at, char selector) {
    out.Append(text.substr(copied, at - copied));
    out.Append(EscapedByte(selector));
    copied = at + 2;
  });
  std::string_view rest = text.substr(copied);
  // A "^" in what is left can only be the text's last byte, which pairs
  // with nothing and yields nothing.
  if (!rest.empty() && rest.back() == '^') rest.remove_suffix(1);
  out.Append(rest);
  // Trailing tildes become blanks, but never the text's first byte: a text
  // that is all tildes keeps one, as scripts have always read it.
  for (size_t k = out.size(); k > 1 && out.data[k - 1] == '~'; --k) out.data[k - 1] = ' ';
  return out;
}

Step ScriptReadFailed(Upgrader& u) {
  // A read that a termination signal broke off is the signal's doing.
  if (u.IoCode == EINTR && TerminationSignal() != 0) return CheckInterrupt(u);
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
  ++u.LineNumber;
  if (u.Watcher) u.Watcher->LineRead(kind, u.LineNumber, line.View(), u.ScriptFile.line_length);
  return Step::kOk;
}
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
  if (empty && u.BlocksDone > 0) return Step::kNoBlock;
  if (lf) {
    return FatalError(u, Compose({"The lines of ", script, " end in LF alone, but a script needs CR LF ",
                                  "line ends (sed -i 's/\\r*$/\\r/' ", script, "), please correct and restart"}));
  }
  if (u.BlocksDone == 0) return FatalError(u, Compose({script, " holds no upgrade block, please correct and restart"}));
  return FatalError(u, Compose({"The last block of ", script, " ends inside its header, please correct and restart"}));
}

// Stores a header name, which is never cut: one that does not fit is refused.
Step TakeName(Upgrader& u, const Str255& line, Str79& field) {
  if (line.size() > Str79::kCapacity) {
    return FatalError(u, Compose({"Name \"", line.View(), "\" in ", u.ScriptName.View(),
                                  " is longer than 79 characters, please correct and restart"}));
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
  if (TakeName(u, name, u.PromptName) != Step::kOk || TakeName(u, log, u.LogName) != Step::kOk) {
    return Step::kFailed;
  }
  // A count that is not a number, or does not fit in 16 bits, would make a
  // layout nobody asked for: refuse the block before anything is touched.
  int32_t count = 0;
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
