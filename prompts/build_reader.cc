#include "prompts/build_reader.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "common/script_format.h"
#include "common/text_file.h"
#include "prompts/listing_scan.h"

namespace {

// No line list writes is longer: a header line holds the file's name as
// it was given, a path of up to 4096 bytes.
constexpr size_t kLongestLine = 8192;

std::string Num(uint32_t n) { return std::to_string(n); }

// Room for `bytes` more bytes at the end of the texts, moving them to a
// larger buffer where they would not fit.
char* TextRoom(ListingBuild& b, size_t bytes) {
  if (b.texts_room - b.texts_used < bytes) {
    size_t room = b.texts_room < 64 * 1024 ? 64 * 1024 : 2 * b.texts_room;
    if (room < b.texts_used + bytes) room = b.texts_used + bytes;
    ReserveTexts(b, room);
  }
  return b.texts.get() + b.texts_used;
}

// Keeps the n bytes at the end of the texts, where TextRoom gave room, as
// prompt number's.
void KeepText(ListingBuild& b, uint32_t number, size_t n) {
  b.slots[number - 1] = {static_cast<uint32_t>(b.texts_used), b.line, static_cast<uint8_t>(n)};
  b.texts_used += n;
}

// Reports the line being read; faults counts lines, however many faults
// each has.
void Fault(ListingBuild& b, const std::string& why) {
  if (b.last_faulted != b.line) ++b.faults;
  b.last_faulted = b.line;
  b.report(b.line, why);
}

// The prompt lines before the header line are said once, at the first of
// them, when the header comes; without one, the end says why.
void TellWaiting(ListingBuild& b) {
  if (b.first_waiting == 0) return;
  b.report(b.first_waiting, "a prompt line before the header line, which gives the layout: put the header first, "
                            "or give --per-set N");
  b.first_waiting = 0;
}

void SetLayout(ListingBuild& b, uint32_t per_set, bool odd) {
  b.layout_known = true;
  b.per_set = per_set;
  b.records = 2 * per_set + (odd ? 1 : 0);
  size_t prompts = 2 * size_t{per_set};
  b.slot_room = BigRoom(b.os, prompts * sizeof(PromptSlot));
  b.slots = reinterpret_cast<PromptSlot*>(b.slot_room.get());
  std::uninitialized_value_construct_n(b.slots, prompts);
}

// A prompt's text, by its number over the whole file.
void Place(ListingBuild& b, uint32_t number, std::string_view text) {
  if (!b.layout_known) {
    ++b.faults;
    b.last_faulted = b.line;
    if (b.first_waiting == 0) b.first_waiting = b.line;
    return;
  }
  uint32_t prompts = 2 * b.per_set;
  if (number == 0 || number > prompts) {
    Fault(b, "prompt " + Num(number) + " is outside the layout: " + Num(b.per_set) +
                 (prompts == 0 ? " prompts per set are none" : " prompts per set are prompts 1 to " + Num(prompts)));
    return;
  }
  if (text.size() > PromptRecord::kCapacity) {
    Fault(b, "the text of prompt " + Num(number) + " is " + Num(static_cast<uint32_t>(text.size())) +
                 " bytes, more than the 160 a prompt holds");
    return;
  }
  uint32_t first = b.slots[number - 1].given_on;
  if (first != 0) {
    Fault(b, "prompt " + Num(number) + " is given twice, first on line " + Num(first));
    return;
  }
  char* room = TextRoom(b, text.size());
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  KeepText(b, number, text.size());
}

// "# prompt 3's length byte says 200, more than 160: its text is its first
// 160 bytes": the length byte the prompt gets when its text is 160 bytes.
bool ReadNote(ListingBuild& b, std::string_view s) {
  uint32_t number, length;
  if (!Eat(s, "# prompt ") || !EatNumber(s, &number) || !Eat(s, "'s length byte says ") || !EatNumber(s, &length) ||
      s != ", more than 160: its text is its first 160 bytes") {
    return false;
  }
  if (length > PromptRecord::kCapacity && length <= 255) b.long_lengths.emplace_back(number, length);
  return true;
}

// The header line, "# NAME: 9 records, 4 prompts per set, 6 hold text",
// then after "; " what lies beyond the sets. False for any other "#"
// line, which is a comment.
bool ReadHeader(ListingBuild& b, std::string_view line) {
  size_t colon = line.rfind(": ");
  if (line.substr(0, 2) != "# " || colon == std::string_view::npos) return false;
  std::string_view s = line.substr(colon + 2);
  uint32_t records, per_set;
  if (!EatNumber(s, &records) || !(Eat(s, " records, ") || Eat(s, " record, ")) || !EatNumber(s, &per_set) ||
      !(Eat(s, " prompts per set") || Eat(s, " prompt per set")) || (!s.empty() && s[0] != ',' && s[0] != ';')) {
    return false;
  }
  if (b.per_set_given) return true;  // --per-set gives the layout
  if (b.layout_known) {
    Fault(b, "a second header line; the layout is line " + Num(b.header_line) + "'s");
    return true;
  }
  b.header_line = b.line;
  TellWaiting(b);
  bool odd = false, odd_text = false;
  uint32_t tail = 0;
  for (size_t at = s.find("; "); at != std::string_view::npos; at = s.find("; ", at + 2)) {
    std::string_view part = s.substr(at + 2);
    part = part.substr(0, part.find("; "));
    uint32_t n;
    std::string_view rest = part;
    if (Eat(rest, "record ") && EatNumber(rest, &n) && n == records && Eat(rest, " lies in neither set")) {
      odd = true;
      odd_text = rest == " and holds text";
    } else if (EatNumber(part, &n) && (part == " bytes after the last whole record" ||
                                       part == " byte after the last whole record")) {
      tail = n;
    }
  }
  if (per_set > kMaxPromptsPerSet) {
    Fault(b, "the header line gives " + Num(per_set) + " prompts per set, more than the 65535 of a prompt file");
    return true;
  }
  SetLayout(b, per_set, odd && !odd_text);
  std::string without = ": --per-set " + Num(per_set) + " builds the prompts without ";
  if (records != 2 * per_set + (odd ? 1 : 0)) {
    Fault(b, "the header line's " + Num(records) + " records are not two sets of " + Num(per_set) + " prompts" +
                 (odd ? " and one record" : ""));
  } else if (odd_text) {
    Fault(b, "the header line says record " + Num(records) +
                 " lies in neither set and holds text, which the listing does not give" + without + "it");
  }
  if (tail > 0) {
    Fault(b, "the header line says " + Num(tail) + (tail == 1 ? " byte lies" : " bytes lie") +
                 " after the last whole record, which the listing does not give" + without + "them");
  }
  return true;
}

void NotAListingLine(ListingBuild& b, std::string_view line) {
  std::string_view s = line;
  uint32_t n;
  if (line[0] == '?') {
    Fault(b, "the line starts with \"?\", as list marks a line it escaped for a terminal: list into a file or a "
             "pipe, which get every byte as it is");
  } else if (EatNumber(s, &n) && Eat(s, "/") && EatNumber(s, &n)) {
    Fault(b, "a line of list --by-set, which build does not read: it reads what list --all writes without it");
  } else {
    Fault(b, "not a line of prompts list --all (a prompt line, a \"!\" line, a \"#\" line or an empty line)");
  }
}

// Places a text in escape notation, which fits a script line.
void PlaceEncoded(ListingBuild& b, uint32_t number, std::string_view text) {
  char decoded[kMaxEncoded];
  Place(b, number, std::string_view(decoded, DecodePromptTextInto(text, decoded, sizeof decoded)));
}

// A script prompt line: the number field (a number text, as talmere reads
// it), 3 blanks, the text in escape notation.
void ReadPromptLine(ListingBuild& b, std::string_view line) {
  uint16_t number;
  if (line.size() < kNumberFieldLen || !FieldNumber(line.substr(0, kNumberFieldLen), &number)) {
    NotAListingLine(b, line);
    return;
  }
  if (line.size() > Str255::kCapacity) {
    Fault(b, "the line has " + Num(static_cast<uint32_t>(line.size())) +
                 " characters, more than the 255 of a script prompt line");
    return;
  }
  std::string_view gap = line.substr(kNumberFieldLen, kTextColumn - 1 - kNumberFieldLen);
  if (gap.find_first_not_of(' ') != std::string_view::npos) {
    Fault(b, "text in columns 5 to 7, which a prompt line keeps blank: its number field is columns 1 to 4");
    return;
  }
  std::string_view text = line.size() >= kTextColumn ? line.substr(kTextColumn - 1) : std::string_view();
  if (HoldsLineEnd(text)) {
    Fault(b, "the text holds a CR or a byte 26, which no script line carries");
    return;
  }
  PlaceEncoded(b, number, text);
}

// "!10000 why no script line can carry it: " and the text in notation
// where only its number is why, else "hex " and its bytes.
void ReadMarkedLine(ListingBuild& b, std::string_view line) {
  static const std::string kNotMarked =
      "not a \"!\" line as list writes it: \"!\", the prompt's number, a blank, why no script line can carry "
      "it, \": \", and the text in escape notation or \"hex \" and its bytes";
  std::string_view s = line.substr(1);
  uint32_t number;
  if (!EatNumber(s, &number) || !Eat(s, " ")) {
    Fault(b, kNotMarked);
    return;
  }
  size_t colon = s.find(": ");
  if (colon == 0 || colon == std::string_view::npos) {
    Fault(b, kNotMarked);
    return;
  }
  std::string_view why = s.substr(0, colon);
  std::string_view text = s.substr(colon + 2);
  std::string_view number_why = NumberFaultReason(number);
  if (!number_why.empty() && why == number_why) {
    if (text.size() > kMaxEncoded || HoldsLineEnd(text)) {
      Fault(b, "the text is no escape notation a script line can carry");
      return;
    }
    PlaceEncoded(b, number, text);
    return;
  }
  if (!Eat(text, "hex ")) {
    Fault(b, kNotMarked);
    return;
  }
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 3) {
    int high = HexValue(text[i]);
    int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (high < 0 || low < 0 || (i + 2 < text.size() && text[i + 2] != ' ') || i + 3 == text.size()) {
      Fault(b, "the bytes after \"hex \" are not written as list writes them: two hex digits each, a blank "
               "between");
      return;
    }
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  Place(b, number, bytes);
}

// The two lines list writes for nearly every prompt, read in one go from
// the front of the piece, LF and all, where the piece holds all of one: a
// prompt line and a "!" line whose reason is its number's, each with a
// text in notation that builds. Their text is decoded straight into the
// texts as its line end is looked for. Returns the bytes the line took;
// 0 leaves it to the lines' readers, which say why it does not build.
size_t TakeCommonLine(ListingBuild& b, std::string_view bytes) {
  uint32_t number;
  const char* text = CommonLineText(bytes, &number);
  if (text == nullptr || number == 0 || number > 2 * b.per_set || b.slots[number - 1].given_on != 0) return 0;
  // A text that fits a script line, and its line end.
  const char* end = bytes.data() + bytes.size();
  if (end - text > static_cast<ptrdiff_t>(kMaxEncoded + 2)) end = text + kMaxEncoded + 2;
  // The decoding is never longer than the text.
  char* room = TextRoom(b, kMaxEncoded + 2);
  size_t n;
  const char* text_end = DecodeLineTextInto(text, end, room, kMaxEncoded + 2, &n);
  if (text_end == nullptr || text_end - text > static_cast<ptrdiff_t>(kMaxEncoded) ||
      n > PromptRecord::kCapacity) {
    return 0;
  }
  ++b.line;
  KeepText(b, number, n);
  return static_cast<size_t>(text_end - bytes.data()) + (*text_end == '\r' ? 2 : 1);
}

void TakeLine(ListingBuild& b, std::string_view line) {
  ++b.line;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a CR LF line end
  if (Blank(line)) return;
  if (line[0] == '#') {
    if (!ReadNote(b, line)) (void)ReadHeader(b, line);
  } else if (line[0] == '!') {
    ReadMarkedLine(b, line);
  } else {
    ReadPromptLine(b, line);
  }
}

void TakeOverlong(ListingBuild& b) {
  ++b.line;
  b.overlong = false;
  Fault(b, "the line has more than " + Num(kLongestLine) + " characters, more than any line list writes");
}

}  // namespace

void GiveLayout(ListingBuild& b, uint32_t per_set) {
  b.per_set_given = true;
  SetLayout(b, per_set, false);
}

Room BigRoom(Os* os, size_t bytes) {
  FreeRoom free;
  if (bytes >= FreeRoom::kHugePage / 2) {
    bytes = (bytes + FreeRoom::kHugePage - 1) / FreeRoom::kHugePage * FreeRoom::kHugePage;
    free.align = std::align_val_t{FreeRoom::kHugePage};
  }
  Room room(static_cast<char*>(::operator new[](bytes, free.align)), free);
  if (os != nullptr && free.align == std::align_val_t{FreeRoom::kHugePage}) os->AdviseHugePages(room.get(), bytes);
  return room;
}

void ReserveTexts(ListingBuild& b, size_t bytes) {
  if (bytes <= b.texts_room) return;
  Room texts = BigRoom(b.os, bytes);
  if (b.texts_used > 0) std::memcpy(texts.get(), b.texts.get(), b.texts_used);
  b.texts = std::move(texts);
  b.texts_room = bytes;
}

void FeedListing(ListingBuild& b, std::string_view bytes) {
  while (!bytes.empty()) {
    if (b.carry.empty() && !b.overlong && b.layout_known) {
      if (size_t taken = TakeCommonLine(b, bytes)) {
        bytes.remove_prefix(taken);
        continue;
      }
    }
    size_t lf = bytes.find('\n');
    std::string_view part = bytes.substr(0, lf);
    // A line the piece ends before its LF waits in carry for the rest.
    if (!b.overlong) {
      if (b.carry.size() + part.size() > kLongestLine) {
        b.overlong = true;
        b.carry.clear();
      } else if (lf == std::string_view::npos || !b.carry.empty()) {
        b.carry.append(part);
      }
    }
    if (lf == std::string_view::npos) return;
    bytes.remove_prefix(lf + 1);
    if (b.overlong) {
      TakeOverlong(b);
    } else if (b.carry.empty()) {
      TakeLine(b, part);
    } else {
      TakeLine(b, b.carry);
      b.carry.clear();
    }
  }
}

bool EndListing(ListingBuild& b) {
  if (b.overlong) {
    TakeOverlong(b);
  } else if (!b.carry.empty()) {
    TakeLine(b, b.carry);
    b.carry.clear();
  }
  if (!b.layout_known) {
    // A header that gave no layout has said why.
    if (b.header_line != 0) return false;
    b.report(0, "no header line gives the layout (\"# NAME: R records, N prompts per set, ...\", as list writes "
                "it): give --per-set N");
    return false;
  }
  // A note counts for a prompt whose text is 160 bytes, as list notes one;
  // for any other it is a comment.
  for (const auto& [number, length] : b.long_lengths) {
    if (number >= 1 && number <= 2 * b.per_set && b.slots[number - 1].length == PromptRecord::kCapacity) {
      b.slots[number - 1].length = length;
    }
  }
  if (b.faults != 0) return false;
  // A record is read as a whole room of text: zero after the last text.
  std::memset(TextRoom(b, PromptRecord::kCapacity), 0, PromptRecord::kCapacity);
  return true;
}
