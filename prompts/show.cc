#include "prompts/show.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iconv.h>
#include <langinfo.h>

#include "common/script_format.h"
#include "common/terminal_text.h"
#include "prompts/input.h"
#include "prompts/list.h"

namespace {

// What the terminal gets for each byte of the host's code page: the bytes
// of that character in the terminal's character set, or nothing (size 0)
// for a control byte and for a character the set cannot show.
struct Glyphs {
  uint8_t size[256] = {};
  char bytes[256][8];
};

// Maps the host's code page, as --codepage names it, to the character set
// of the locale, a byte at a time (the host's code pages are single-byte
// ones). A byte counts as showable only when it converts exactly and the
// locale reads the result back as one printable character: C1 controls
// that a code page maps bytes 128 to 159 to, say, are not. Returns 0, or 2
// after a message.
int MapCodePage(Output& out, std::string_view codepage, Glyphs* g) {
  char name[80];
  if (codepage.size() >= sizeof name) {
    Complain(out, {"iconv knows no code page \"", codepage, "\" (iconv -l lists the names it knows)"});
    return kPromptsError;
  }
  std::memcpy(name, codepage.data(), codepage.size());
  name[codepage.size()] = '\0';
  std::setlocale(LC_CTYPE, "");
  const char* charset = nl_langinfo(CODESET);
  iconv_t cd = iconv_open(charset, name);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    iconv_t probe = iconv_open("UTF-8", name);
    if (probe == reinterpret_cast<iconv_t>(-1)) {
      Complain(out, {"iconv knows no code page \"", codepage, "\" (iconv -l lists the names it knows)"});
    } else {
      iconv_close(probe);
      Complain(out, {"iconv cannot convert ", codepage, " to the terminal's character set ", charset});
    }
    return kPromptsError;
  }
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    char in = static_cast<char>(b);
    char* in_at = &in;
    size_t in_left = 1;
    char* out_at = g->bytes[b];
    size_t out_left = sizeof g->bytes[b];
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each byte
    // A non-zero count means a character that was replaced, not converted.
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) != 0 || in_left != 0) continue;
    size_t n = sizeof g->bytes[b] - out_left;
    wchar_t wc;
    std::mbstate_t state{};
    if (n == 0 || std::mbrtowc(&wc, g->bytes[b], n, &state) != n) continue;
    // A format control would reorder or hide what the line shows.
    if (!std::iswprint(static_cast<wint_t>(wc)) || IsFormatControl(static_cast<uint32_t>(wc))) continue;
    g->size[b] = static_cast<uint8_t>(n);
  }
  iconv_close(cd);
  return kPromptsOk;
}

// The length of a colour sequence at text[i], ESC [ digits and
// semicolons m, which passes to the terminal; 0 for anything else.
size_t ColourLength(std::string_view text, size_t i) {
  if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') return 0;
  for (size_t j = i + 2; j < text.size(); ++j) {
    char c = text[j];
    if (c == 'm') return j - i + 1;
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

// A byte the terminal must not get as it is: the escape pair of the
// script notation where it has one (^@ ^A ^J ^L ^M ^R ^T ^[), else \x and
// two hexadecimal digits.
void EmitEscaped(Output& out, char c) {
  EncodedText enc;
  EncodePromptText(std::string_view(&c, 1), &enc);
  if (enc.fault == TextFault::kNone && enc.size == 2) {
    Emit(out, enc.View());
    return;
  }
  char hex[4];
  Emit(out, ByteAsHex(static_cast<unsigned char>(c), hex));
}

// One prompt as the host's terminal shows it: colour sequences pass, CR LF
// breaks the line, every other byte is its character in the terminal's
// set or, when it could be a command or cannot be shown, escaped. The
// attributes are reset at the end, before the line end that ends every
// prompt (its own last CR LF, if it has one).
void EmitOnTerminal(Output& out, const Glyphs& g, std::string_view text) {
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (size_t n = ColourLength(text, i)) {
      Emit(out, text.substr(i, n));
      i += n;
    } else if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      Emit(out, "\r\n");
      i += 2;
    } else {
      if (g.size[b] > 0) {
        Emit(out, std::string_view(g.bytes[b], g.size[b]));
      } else {
        EmitEscaped(out, text[i]);
      }
      ++i;
    }
  }
  Emit(out, "\x1b[0m\r\n");
}

// A prompt on the terminal, numbered as list numbers it: its number
// field (its number where no field reaches it), three blanks and the text
// as the host shows it; a blank prompt is said in words, after one blank,
// so that no text can look like it.
void EmitNumbered(Output& out, const Glyphs& g, uint32_t number, const PromptRecord& rec) {
  char field[kNumberFieldLen];
  if (NumberField(number, field)) {
    Emit(out, std::string_view(field, sizeof field));
  } else {
    Emit(out, Decimal(number));
  }
  if (rec.empty()) {
    Emit(out, " is a blank prompt\r\n");
    return;
  }
  Emit(out, "   ");
  EmitOnTerminal(out, g, PromptText(rec));
}

// Every number asked for must be a prompt of the file. Returns 0, or 2
// after a message that gives the file's layout.
int CheckNumbers(Output& out, const ShowOptions& o, const PromptInput& in) {
  uint32_t prompts = 2u * in.per_set;
  for (int k = 0; k < o.shown_count; ++k) {
    uint32_t n = o.shown[k];
    if (n >= 1 && n <= prompts) continue;
    Dec records(static_cast<int32_t>(in.records));
    Dec per_set(in.per_set);
    std::string_view layout[] = {records, Plural(in.records, " record, ", " records, "), per_set,
                                 Plural(in.per_set, " prompt per set", " prompts per set")};
    if (prompts == 0) {
      Complain(out, {in.name, " holds no prompts (", layout[0], layout[1], layout[2], layout[3],
                     "): it has no prompt ", Decimal(n)});
    } else {
      Complain(out, {in.name, " holds prompts 1 to ", Decimal(prompts), " (", layout[0], layout[1], layout[2],
                     layout[3], "): it has no prompt ", Decimal(n)});
    }
    return kPromptsError;
  }
  return kPromptsOk;
}

}  // namespace

int ShowRun(Output& out, const ShowOptions& o) {
  Glyphs glyphs;
  PromptInput in(out.os);
  // The code page is checked wherever the output goes, so that a wrong
  // name is found before it matters.
  int status = MapCodePage(out, o.codepage, &glyphs);
  if (status == 0) status = OpenInput(out, in, o.file, InputUse::kShow);
  if (status == 0) status = CheckNumbers(out, o, in);
  // The host's view has its own rule. Escape notation as list writes it
  // leaves control bytes without an escape pair, and bytes 128 to 255, as
  // they are; a terminal gets every one of those as \xHH, so that it shows
  // the bytes exactly, whatever they would make it do.
  bool terminal = out.file.terminal != TerminalRule::kNone;
  bool as_host = terminal && !o.notation;
  out.rule = terminal && o.notation ? TerminalRule::kAscii : TerminalRule::kNone;
  for (int k = 0; status == 0 && k < o.shown_count; ++k) {
    uint32_t record = o.shown[k] - 1;
    PromptRecord rec;
    status = ReadInput(out, in, record, &rec, 1);
    if (status != 0) break;
    if (as_host) {
      EmitNumbered(out, glyphs, o.shown[k], rec);
    } else {
      EmitListedPrompt(out, in.per_set, record, rec);
    }
  }
  CloseInput(in);
  if (status != 0) return status;
  return FlushOutput(out);
}
