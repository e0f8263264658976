#include "common/message.h"

std::string_view Long2Str(int32_t value, char (&buf)[12]) {
  // Work in 64 bits so that the most negative value has a magnitude.
  int64_t v = value;
  bool negative = v < 0;
  uint64_t mag = static_cast<uint64_t>(negative ? -v : v);
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (negative) *--p = '-';
  return std::string_view(p, static_cast<size_t>(end - p));
}

Str255 Compose(std::initializer_list<std::string_view> parts) {
  Str255 s;
  for (std::string_view p : parts) s.Append(p);
  return s;
}

Str255 FileMessage(std::string_view what, std::string_view name, uint16_t code) {
  return Compose({what, name, ", Error: ", Dec(code)});
}
