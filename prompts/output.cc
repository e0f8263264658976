#include "prompts/output.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"

void StartOutput(Output& out) {
  TextAttach(out.file, 1);
  TextAttach(out.err, 2);
  out.rule = out.file.terminal;
}

namespace {

// Writes text where standard output goes: the output file, or standard
// output itself.
uint16_t WriteOut(Output& out, std::string_view text) {
  return out.to_name.empty() ? TextWrite(out.file, text) : WholeFileWrite(out.to, text);
}

void EmitBytes(Output& out, std::string_view text) {
  if (out.error != 0) return;
  if (text.size() > sizeof out.buf - out.used) {
    if (FlushOutput(out) != kPromptsOk) return;
    if (text.size() >= sizeof out.buf) {  // large pieces go straight out
      out.error = WriteOut(out, text);
      return;
    }
  }
  std::memcpy(out.buf + out.used, text.data(), text.size());
  out.used += text.size();
}

// Text for the terminal, escaped into the buffer, which is written out
// whenever it is full.
void EmitForTerminal(Output& out, std::string_view text, bool ends_line) {
  while (!text.empty() && out.error == 0) {
    text.remove_prefix(PutForTerminal(out.rule, text, ends_line, out.buf, sizeof out.buf, &out.used));
    if (!text.empty() && FlushOutput(out) != kPromptsOk) return;
  }
}

// The line end that ends a piece: CR LF, LF, or none.
std::string_view LineEndOf(std::string_view text) {
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return "\r\n";
  if (!text.empty() && text.back() == '\n') return "\n";
  return "";
}

}  // namespace

void Emit(Output& out, std::string_view text) {
  if (out.rule == TerminalRule::kNone) {
    EmitBytes(out, text);
    return;
  }
  std::string_view end = LineEndOf(text);
  EmitForTerminal(out, text.substr(0, text.size() - end.size()), !end.empty());
  EmitBytes(out, end);
}

void EmitText(Output& out, std::string_view text) {
  if (out.rule == TerminalRule::kNone) {
    EmitBytes(out, text);
    return;
  }
  EmitForTerminal(out, text, /*ends_line=*/false);
}

void EmitPromptLine(Output& out, std::string_view line) {
  std::string_view end = LineEndOf(line);
  if (NeedsEscape(out.rule, line.substr(0, line.size() - end.size()), /*ends_line=*/true)) {
    EmitBytes(out, kEscapedMark);
  }
  Emit(out, line);
}

void EmitCount(Output& out, uint32_t n, std::string_view one, std::string_view many) {
  Emit(out, Decimal(n));
  Emit(out, " ");
  Emit(out, Plural(n, one, many));
}

void EmitLine(Output& out, std::initializer_list<std::string_view> parts) {
  // Escaped as one text, so that a backslash at the end of one part is
  // judged by what the next part starts with.
  LineBuffer<4096> line(1);
  line.Add(parts).End("\n");
  Emit(out, line.View());
}

int FlushOutput(Output& out) {
  if (out.error == 0 && out.used > 0) out.error = WriteOut(out, std::string_view(out.buf, out.used));
  out.used = 0;
  if (out.error == 0) return kPromptsOk;
  bool to_file = !out.to_name.empty();
  // Nobody reads any more: the run ends quietly, as the default SIGPIPE
  // ended it.
  if (out.error == EPIPE && !to_file) return kPromptsPipeClosed;
  if (out.reported) return kPromptsError;
  int status = FileError(out, "Error writing ", to_file ? std::string_view(out.to.temp) : "standard output", out.error);
  out.reported = status == kPromptsError;
  return status;
}

int StartOutputFile(Output& out) {
  if (out.to_name.empty()) return kPromptsOk;
  // The file under the name is replaced; a link is no file to write
  // through (nor to replace: /dev/stdout is one), and a folder, a device
  // or a pipe no file that a new one may stand in for. A file with other
  // names is replaced under this one only, so nothing is lost.
  OsName name(out.to_name);
  FileInfo itself;
  if (name.valid && out.os.LinkStat(name.path, &itself) == 0 && itself.kind != FileKind::kMissing &&
      itself.kind != FileKind::kRegular) {
    std::string why = NotAPlainFile(out.os, out.to_name, itself, ": -o writes through no link; name the file itself", "");
    Complain(out, {"the output file ", out.to_name, why,
                   itself.kind == FileKind::kSymlink ? "" : ": -o makes a file that appears whole under its name"});
    return kPromptsError;
  }
  // The output file is data: its bytes go into it as they are.
  out.rule = TerminalRule::kNone;
  if (uint16_t code = WholeFileCreate(out.to, out.to_name, out.to_mode)) {
    return DropWholeFile(out, out.to, out.to_name, FileError(out, "Error creating ", out.to.temp, code), true);
  }
  return kPromptsOk;
}

int EndOutputFile(Output& out, int status, bool whole) {
  if (out.to_name.empty()) return status;
  if (!whole) return DropWholeFile(out, out.to, out.to_name, status, true);
  if (int flushed = FlushOutput(out)) return DropWholeFile(out, out.to, out.to_name, flushed, true);
  int committed = CommitWholeFile(out, out.to, out.to_name, true);
  return committed != 0 ? committed : status;
}

int CommitWholeFile(Output& out, WholeFile& f, std::string_view name, bool say_left) {
  WholeStep step;
  uint16_t code = WholeFileCommit(f, &step);
  if (code == 0) return kPromptsOk;
  // Once renamed, the file is whole under its name: only the folder's
  // sync failed.
  if (step == WholeStep::kFolder) return FileError(out, kFolderWriteFailed, name, code);
  if (step == WholeStep::kRename) {
    return DropWholeFile(out, f, name, FileError(out, Compose({"Error renaming ", f.temp, " to "}).View(), name, code),
                         say_left);
  }
  // A termination signal up to the rename stops it here (EINTR).
  return DropWholeFile(out, f, name, FileError(out, "Error writing ", f.temp, code), say_left);
}

int DropWholeFile(Output& out, WholeFile& f, std::string_view name, int status, bool say_left) {
  bool interrupted = EndedBySignal(status);
  // The removal must not stop halfway because of a second signal.
  if (interrupted) FinishAfterSignals();
  if (uint16_t code = WholeFileDrop(f)) FileError(out, "Error removing ", f.temp, code);
  if (interrupted) {
    Complain(out, {"Interrupted: ", name, " is left as it was"});
  } else if (say_left) {
    Complain(out, {name, " is left as it was"});
  }
  return status;
}

void EmitJsonChars(Output& out, std::string_view bytes) {
  size_t run = 0;  // plain bytes waiting to go out together
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= 32 && b <= 126 && b != '"' && b != '\\') continue;
    Emit(out, bytes.substr(run, i - run));
    run = i + 1;
    if (b == '"' || b == '\\') {
      char esc[2] = {'\\', static_cast<char>(b)};
      Emit(out, std::string_view(esc, 2));
    } else {
      char esc[6] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 15]};
      Emit(out, std::string_view(esc, 6));
    }
  }
  Emit(out, bytes.substr(run));
}

void EmitJsonString(Output& out, std::string_view bytes) {
  Emit(out, "\"");
  EmitJsonChars(out, bytes);
  Emit(out, "\"");
}

void EmitJsonTextAndHex(Output& out, std::string_view text, std::string_view notation, bool carried) {
  Emit(out, "\"text\":");
  if (carried) {
    EmitJsonString(out, notation);
  } else {
    Emit(out, "null");
  }
  Emit(out, ",\"hex\":\"");
  Emit(out, Hex(text, false));
  Emit(out, "\"");
}

void Complain(Output& out, std::initializer_list<std::string_view> parts) {
  // A merge conflict's line, the longest, shows three texts of up to 160
  // bytes in notation and in hex: ErrorLine takes 4 KiB. Every line says
  // whose it is.
  LineBuffer<4096> line;
  line.Add("prompts: ").Add(parts);
  ErrorLine(out.err, {line.View()}, "\n");
}

void ComplainMore(Output& out, std::initializer_list<std::string_view> parts) { ErrorLine(out.err, parts, "\n"); }

std::string_view ErrorReason(uint16_t code) {
  // The file layer's own codes first: strerror would call them network
  // errors (ENETDOWN, ENETUNREACH, ECONNABORTED).
  switch (code) {
    case kIoShortRead: return "short read: less than a whole record";
    case kIoShortWrite: return "the medium is full";
    case kIoNotOpen: return "the file is not open";
    default: break;
  }
  // glibc's own English description, which no locale translates.
  const char* desc = strerrordesc_np(code);
  return desc != nullptr ? desc : "unknown error";
}

int FileError(Output& out, std::string_view what, std::string_view name, uint16_t code) {
  if (SignalBrokeOff(code)) return SignalStatus();
  Complain(out, {what, name, ", Error: ", Decimal(code), " (", ErrorReason(code), ")"});
  return kPromptsError;
}

