#include "prompts/output.h"

#include <cerrno>
#include <cstring>

#include "common/io_result.h"
#include "common/os.h"

void StartPrompts(Prompts& p) {
  TextAttach(p.out, 1);
  TextAttach(p.err, 2);
}

namespace {

void EmitBytes(Prompts& p, std::string_view text) {
  if (p.out_error != 0) return;
  if (text.size() > sizeof p.out_buf - p.out_used) {
    if (FlushOutput(p) != kPromptsOk) return;
    if (text.size() >= sizeof p.out_buf) {  // large pieces go straight out
      TextWrite(p.out, text);
      p.out_error = IoResult();
      return;
    }
  }
  std::memcpy(p.out_buf + p.out_used, text.data(), text.size());
  p.out_used += text.size();
}

}  // namespace

void Emit(Prompts& p, std::string_view text) {
  if (!p.out_ascii_only) {
    EmitBytes(p, text);
    return;
  }
  size_t run = 0;  // plain bytes waiting to go out together
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b >= 32 && b <= 126) || b == '\n') continue;
    EmitBytes(p, text.substr(run, i - run));
    run = i + 1;
    char hex[4];
    EmitBytes(p, ByteAsHex(b, hex));
  }
  EmitBytes(p, text.substr(run));
}

std::string_view ByteAsHex(unsigned char b, char (&buf)[4]) {
  buf[0] = '\\';
  buf[1] = 'x';
  buf[2] = kHexDigits[b >> 4];
  buf[3] = kHexDigits[b & 15];
  return std::string_view(buf, 4);
}

void EmitCount(Prompts& p, uint32_t n, std::string_view one, std::string_view many) {
  Emit(p, Decimal(n));
  Emit(p, " ");
  Emit(p, Plural(n, one, many));
}

int FlushOutput(Prompts& p) {
  if (p.out_error == 0 && p.out_used > 0) {
    TextWrite(p.out, std::string_view(p.out_buf, p.out_used));
    p.out_error = IoResult();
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

void Complain(Prompts&, std::initializer_list<std::string_view> parts) {
  // A merge conflict's line, the longest, shows three texts of up to 160
  // bytes in notation and in hex: ErrorLine takes 4 KiB.
  ErrorLine(parts, "\n");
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
