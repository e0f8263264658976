#include "common/terminal_text.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>

#include "common/os.h"

namespace {

// Whether the environment's locale reads text as UTF-8. The program's own
// locale stays "C", so that nothing else it does changes with the
// environment; a locale that is not installed is "C" too.
bool LocaleIsUtf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  bool utf8 = std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
  freelocale(loc);
  return utf8;
}

// One character or byte of a text: how many bytes it has, and whether
// they pass to the terminal as they are.
struct Unit {
  size_t size;
  bool passes;
};

bool Continuation(std::string_view text, size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80;
}

// A UTF-8 character at text[i] (shortest form, no surrogate, at most
// U+10FFFF), or a single byte that is none and is escaped alone.
Unit Utf8Unit(std::string_view text, size_t i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  size_t size;
  uint32_t cp;
  // The least a second byte may be, and the most: what keeps the form
  // shortest and the value in range.
  unsigned char low = 0x80, high = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) {
    size = 2;
    cp = b & 0x1f;
  } else if (b >= 0xe0 && b <= 0xef) {
    size = 3;
    cp = b & 0x0f;
    if (b == 0xe0) low = 0xa0;
    if (b == 0xed) high = 0x9f;  // U+D800 to U+DFFF are no characters
  } else if (b >= 0xf0 && b <= 0xf4) {
    size = 4;
    cp = b & 0x07;
    if (b == 0xf0) low = 0x90;
    if (b == 0xf4) high = 0x8f;
  } else {
    return {1, false};
  }
  for (size_t k = 1; k < size; ++k) {
    if (!Continuation(text, i + k)) return {1, false};
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    if (k == 1 && (c < low || c > high)) return {1, false};
    cp = cp << 6 | (c & 0x3f);
  }
  // A C1 control or a format control is a whole character, escaped whole.
  bool c1 = cp >= 0x80 && cp <= 0x9f;
  return {size, !c1 && !IsFormatControl(cp)};
}

Unit UnitAt(TerminalRule rule, std::string_view text, size_t i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 32 || b == 127) return {1, rule == TerminalRule::kNone};
  if (b < 128) return {1, true};
  switch (rule) {
    case TerminalRule::kNone: return {1, true};
    case TerminalRule::kUtf8: return Utf8Unit(text, i);
    case TerminalRule::kEightBit: return {1, b >= 160};
    case TerminalRule::kAscii: return {1, false};
  }
  return {1, false};
}

// A backslash is doubled where what follows it could make it read as an
// escape's start: an x, another backslash (its own doubling, or an
// escape), a byte that is escaped, or the end of the text when no line
// end of the program's own follows.
bool Doubled(TerminalRule rule, std::string_view text, size_t i, bool ends_line) {
  size_t next = i + 1;
  if (next == text.size()) return !ends_line;
  char c = text[next];
  return c == 'x' || c == '\\' || !UnitAt(rule, text, next).passes;
}

}  // namespace

TerminalRule TerminalRuleFor(Os& os, int fd) {
  if (!os.IsTerminal(fd)) return TerminalRule::kNone;
  // The environment does not change while the program runs.
  static const bool utf8 = LocaleIsUtf8();
  return utf8 ? TerminalRule::kUtf8 : TerminalRule::kEightBit;
}

bool IsFormatControl(uint32_t cp) {
  return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool NeedsEscape(TerminalRule rule, std::string_view text, bool ends_line) {
  if (rule == TerminalRule::kNone) return false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '\\') {
      if (Doubled(rule, text, i, ends_line)) return true;
      ++i;
      continue;
    }
    Unit u = UnitAt(rule, text, i);
    if (!u.passes) return true;
    i += u.size;
  }
  return false;
}

std::string_view ByteAsHex(unsigned char b, char (&buf)[4]) {
  buf[0] = '\\';
  buf[1] = 'x';
  buf[2] = kHexDigits[b >> 4];
  buf[3] = kHexDigits[b & 15];
  return std::string_view(buf, 4);
}

size_t PutForTerminal(TerminalRule rule, std::string_view text, bool ends_line, char* out, size_t cap,
                      size_t* used) {
  if (rule == TerminalRule::kNone) {
    size_t n = text.size() < cap - *used ? text.size() : cap - *used;
    std::memcpy(out + *used, text.data(), n);
    *used += n;
    return n;
  }
  size_t i = 0;
  while (i < text.size()) {
    size_t room = cap - *used;
    char* at = out + *used;
    if (text[i] == '\\') {
      size_t n = Doubled(rule, text, i, ends_line) ? 2 : 1;
      if (room < n) break;
      std::memset(at, '\\', n);
      *used += n;
      ++i;
      continue;
    }
    Unit u = UnitAt(rule, text, i);
    if (u.passes) {
      if (room < u.size) break;
      std::memcpy(at, text.data() + i, u.size);
      *used += u.size;
    } else {
      if (room < 4 * u.size) break;
      for (size_t k = 0; k < u.size; ++k) {
        char hex[4];
        std::memcpy(at + 4 * k, ByteAsHex(static_cast<unsigned char>(text[i + k]), hex).data(), 4);
      }
      *used += 4 * u.size;
    }
    i += u.size;
  }
  return i;
}
