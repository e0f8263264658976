#include "common/message.h"

#include "common/terminal_text.h"

namespace {

// Writes the number in decimal, with a '-' when negative, so that it ends
// at end; returns where it starts.
char* Digits(uint64_t mag, bool negative, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (negative) *--p = '-';
  return p;
}

// The magnitude of a signed value, worked out in 64 bits so that the most
// negative value has one.
uint64_t Magnitude(int32_t value) {
  int64_t v = value;
  return static_cast<uint64_t>(v < 0 ? -v : v);
}

}  // namespace

std::string_view Long2Str(int32_t value, char (&buf)[12]) {
  char* end = buf + sizeof buf;
  char* p = Digits(Magnitude(value), value < 0, end);
  return std::string_view(p, static_cast<size_t>(end - p));
}

Dec::Dec(int32_t n) {
  char* end = buf_ + sizeof buf_;
  char* p = Digits(Magnitude(n), n < 0, end);
  text_ = std::string_view(p, static_cast<size_t>(end - p));
}

Dec::Dec(uint32_t n) : Dec(uint64_t{n}) {}

Dec::Dec(uint64_t n) {
  char* end = buf_ + sizeof buf_;
  char* p = Digits(n, false, end);
  text_ = std::string_view(p, static_cast<size_t>(end - p));
}

Hex::Hex(std::string_view bytes, bool spaced) {
  for (size_t i = 0; i < bytes.size() && i < Str160::kCapacity; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (spaced && i > 0) buf_[size_++] = ' ';
    buf_[size_++] = kHexDigits[b >> 4];
    buf_[size_++] = kHexDigits[b & 15];
  }
}

Str255 Compose(std::initializer_list<std::string_view> parts) {
  Str255 s;
  for (std::string_view p : parts) s.Append(p);
  return s;
}

Str255 FileMessage(std::string_view what, std::string_view name, uint16_t code) {
  return Compose({what, name, ", Error: ", Dec(code)});
}
