#include "prompts/output.h"

#include <cerrno>
#include <cstring>

#include "common/io_result.h"
#include "common/os.h"

void StartPrompts(Prompts& p) {
  TextAttach(p.out, 1);
  TextAttach(p.err, 2);
  p.out_rule = p.out.terminal;
}

namespace {

void EmitBytes(Prompts& p, std::string_view text) {
  if (p.out_error != 0) return;
  if (text.size() > sizeof p.out_buf - p.out_used) {
    if (FlushOutput(p) != kPromptsOk) return;
    if (text.size() >= sizeof p.out_buf) {  // large pieces go straight out
      p.out_error = TextWrite(p.out, text);
      return;
    }
  }
  std::memcpy(p.out_buf + p.out_used, text.data(), text.size());
  p.out_used += text.size();
}

// Text for the terminal, escaped into the buffer, which is written out
// whenever it is full.
void EmitForTerminal(Prompts& p, std::string_view text, bool ends_line) {
  while (!text.empty() && p.out_error == 0) {
    text.remove_prefix(PutForTerminal(p.out_rule, text, ends_line, p.out_buf, sizeof p.out_buf, &p.out_used));
    if (!text.empty() && FlushOutput(p) != kPromptsOk) return;
  }
}

// The line end that ends a piece: CR LF, LF, or none.
std::string_view LineEndOf(std::string_view text) {
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return "\r\n";
  if (!text.empty() && text.back() == '\n') return "\n";
  return "";
}

}  // namespace

void Emit(Prompts& p, std::string_view text) {
  if (p.out_rule == TerminalRule::kNone) {
    EmitBytes(p, text);
    return;
  }
  std::string_view end = LineEndOf(text);
  EmitForTerminal(p, text.substr(0, text.size() - end.size()), !end.empty());
  EmitBytes(p, end);
}

void EmitText(Prompts& p, std::string_view text) {
  if (p.out_rule == TerminalRule::kNone) {
    EmitBytes(p, text);
    return;
  }
  EmitForTerminal(p, text, /*ends_line=*/false);
}

void EmitPromptLine(Prompts& p, std::string_view line) {
  std::string_view end = LineEndOf(line);
  if (NeedsEscape(p.out_rule, line.substr(0, line.size() - end.size()), /*ends_line=*/true)) {
    EmitBytes(p, kEscapedMark);
  }
  Emit(p, line);
}

void EmitCount(Prompts& p, uint32_t n, std::string_view one, std::string_view many) {
  Emit(p, Decimal(n));
  Emit(p, " ");
  Emit(p, Plural(n, one, many));
}

int FlushOutput(Prompts& p) {
  if (p.out_error == 0 && p.out_used > 0) {
    p.out_error = TextWrite(p.out, std::string_view(p.out_buf, p.out_used));
  }
  p.out_used = 0;
  if (p.out_error == 0) return kPromptsOk;
  // Nobody reads any more: the run ends quietly, as the default SIGPIPE
  // ended it.
  if (p.out_error == EPIPE) return kPromptsPipeClosed;
  if (p.out_reported) return kPromptsError;
  int status = FileError(p, "Error writing ", "standard output", p.out_error);
  p.out_reported = status == kPromptsError;
  return status;
}

void EmitJsonChars(Prompts& p, std::string_view bytes) {
  size_t run = 0;  // plain bytes waiting to go out together
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= 32 && b <= 126 && b != '"' && b != '\\') continue;
    Emit(p, bytes.substr(run, i - run));
    run = i + 1;
    if (b == '"' || b == '\\') {
      char esc[2] = {'\\', static_cast<char>(b)};
      Emit(p, std::string_view(esc, 2));
    } else {
      char esc[6] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 15]};
      Emit(p, std::string_view(esc, 6));
    }
  }
  Emit(p, bytes.substr(run));
}

void EmitJsonString(Prompts& p, std::string_view bytes) {
  Emit(p, "\"");
  EmitJsonChars(p, bytes);
  Emit(p, "\"");
}

void Complain(Prompts& p, std::initializer_list<std::string_view> parts) {
  // A merge conflict's line, the longest, shows three texts of up to 160
  // bytes in notation and in hex: ErrorLine takes 4 KiB.
  ErrorLine(p.err, parts, "\n");
}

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

int FileError(Prompts& p, std::string_view what, std::string_view name, uint16_t code) {
  if (code == EINTR && TerminationSignal() != 0) return SignalStatus();
  Complain(p, {what, name, ", Error: ", Decimal(code), " (", ErrorReason(code), ")"});
  return kPromptsError;
}

int SignalStatus() { return kPromptsSignal + TerminationSignal(); }

bool EndedBySignal(int status) { return TerminationSignal() != 0 && status == SignalStatus(); }

Hex::Hex(std::string_view bytes, bool spaced) {
  for (size_t i = 0; i < bytes.size() && i < PromptRecord::kCapacity; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (spaced && i > 0) buf_[size_++] = ' ';
    buf_[size_++] = kHexDigits[b >> 4];
    buf_[size_++] = kHexDigits[b & 15];
  }
}
