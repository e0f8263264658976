#include "common/lock_record.h"

#include <algorithm>
#include <cstring>

#include "common/file_ops.h"
#include "common/message.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

/// The states a record names, by the word it gives them.
struct StageWord {
  LockStage stage;
  std::string_view word;
};
constexpr StageWord kStageWords[] = {
    {LockStage::kRunning, "running"},
    {LockStage::kUpgrading, "upgrading"},
    {LockStage::kFinished, "finished"},
    {LockStage::kSwapped, "swapped"},
};

// The bytes a value holds as '%' and two hex digits: every one that could
// end a line or steer a terminal, and '%' itself.
bool Escaped(unsigned char c) { return c < 32 || c == 127 || c == '%'; }

int HexValue(char c) {
  const char* at = std::strchr(kHex, c);
  return c != '\0' && at ? static_cast<int>(at - kHex) : -1;
}

void AppendField(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" ");
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += "\r\n";
}

// Takes the line "key value" CR LF off the front of text, *value unescaped.
// False, for a record that does not parse, when the line is anything else:
// another key, a byte that is written escaped standing bare, or an escape
// that is not the one the writer makes.
bool TakeField(std::string_view& text, std::string_view key, std::string* value) {
  size_t end = text.find("\r\n");
  if (end == std::string_view::npos || end < key.size() + 1 || text.substr(0, key.size()) != key ||
      text[key.size()] != ' ') {
    return false;
  }
  std::string_view line = text.substr(key.size() + 1, end - key.size() - 1);
  text.remove_prefix(end + 2);
  value->clear();
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c != '%') {
      if (Escaped(c)) return false;
      *value += line[i];
      continue;
    }
    int high = i + 2 < line.size() ? HexValue(line[i + 1]) : -1;
    int low = high >= 0 ? HexValue(line[i + 2]) : -1;
    if (low < 0 || !Escaped(static_cast<unsigned char>(high * 16 + low))) return false;
    *value += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// An inode number as the writer gives it: decimal, no leading zero, not 0.
bool ParseInode(const std::string& digits, uint64_t* ino) {
  if (digits.empty() || digits.size() > 20 || digits[0] == '0') return false;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    uint64_t next = n * 10 + static_cast<uint64_t>(c - '0');
    if (next / 10 != n) return false;
    n = next;
  }
  *ino = n;
  return true;
}

// The record as this release writes it, parsed strictly.
bool ParseFields(std::string_view text, LockRecord* rec) {
  std::string stage;
  if (!TakeField(text, "run", &rec->who) || rec->who.empty() || !TakeField(text, "state", &stage)) return false;
  const StageWord* word = std::find_if(std::begin(kStageWords), std::end(kStageWords),
                                       [&](const StageWord& w) { return w.word == stage; });
  if (word == std::end(kStageWords)) return false;
  rec->stage = word->stage;
  if (rec->stage == LockStage::kRunning) return text.empty();
  if (!TakeField(text, "backup", &rec->backup) || rec->backup.empty() || !TakeField(text, "log", &rec->log)) {
    return false;
  }
  std::string file;
  if (rec->stage == LockStage::kSwapped && (!TakeField(text, "file", &file) || !ParseInode(file, &rec->file))) {
    return false;
  }
  return text.empty();
}

// The record of the release before: nothing, or up to three lines, "who",
// "backup" and "log", each ended by CR LF. Its run was never "run ...": a
// record that starts so is this release's, or none.
bool ParseLines(std::string_view text, LockRecord* rec) {
  if (text.substr(0, 4) == "run ") return false;
  std::string* field[] = {&rec->who, &rec->backup, &rec->log};
  for (std::string* f : field) {
    if (text.empty()) break;
    size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return false;
    f->assign(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  if (!text.empty()) return false;
  rec->stage = rec->backup.empty() ? LockStage::kRunning : LockStage::kUpgrading;
  return true;
}

}  // namespace

bool ParseLockRecord(std::string_view text, LockRecord* rec) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  *rec = LockRecord();
  if (ParseFields(text, rec)) return true;
  *rec = LockRecord();
  return ParseLines(text, rec);
}

std::string LockRecordText(const LockRecord& record) {
  std::string text;
  AppendField(text, "run", record.who);
  const StageWord* word = std::find_if(std::begin(kStageWords), std::end(kStageWords),
                                       [&](const StageWord& w) { return w.stage == record.stage; });
  AppendField(text, "state", word->word);
  if (record.stage == LockStage::kRunning) return text;
  std::string_view backup = record.backup;
  AppendField(text, "backup", backup.substr(FolderPartLen(backup)));
  AppendField(text, "log", record.log);
  if (record.stage == LockStage::kSwapped) AppendField(text, "file", Dec(record.file));
  return text;
}
