/*
 * Turns a prompt file into a text for the editor, and the edited text back into a list of changes.
 * NoteEditedFile must come first: it fills the session with the records, their digest and the
 * flags of the prompts no line can carry. WriteEditText lists from these and notes the ! lines it
 * expects back, and ReadEditedText checks each line against both. The file itself is not written
 * here; the changes go to ApplyEdit, which uses the digest to see whether the file is still the
 * one listed.
 */
#include "prompts/edit_text.h"

#include <algorithm>
#include <fcntl.h>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/script_format.h"
#include "dryrun/digest.h"
#include "prompts/list.h"

static_assert(sizeof(PromptRecord) == kRecordSize, "a record in memory is its bytes on disk");

namespace {

// The most an edited text may grow to: a listing of the largest file, in
// hex throughout, is under 50 MiB.
constexpr uint64_t kMaxEditedBytes = 256u << 20;

// The head of the text, after its first line: how to edit it.
constexpr std::string_view kHead =
    "# One line for each prompt: its number field (4 characters), 3 blanks and\n"
    "# its text in escape notation (^M a CR, ^J an LF, ^[ or [[ an ESC, ^^ a\n"
    "# caret, ^@ a byte 0, a ~ at the end a blank).\n"
    "# Change a line's text to change its prompt; an empty text blanks the\n"
    "# prompt; a line removed leaves its prompt as it is. The number field says\n"
    "# which prompt: a line for another prompt of the file changes that one.\n"
    "# A line that starts with ! stands for a prompt that no script line can\n"
    "# address or carry: it cannot be changed here (prompts build writes such\n"
    "# files). Lines that start with # are not read.\n";

// Why a line is no prompt line, or "" when it is one: *number and *text
// then get its number field's value and its text part.
std::string_view PromptLineFault(std::string_view line, uint16_t* number, std::string_view* text) {
  // The length test also guards the substr below, which may start at the line's end but not past
  // it. A line of the number field alone passes with an empty text, which blanks the prompt.
  if (line.size() < kNumberFieldLen || !ParseNumber(line.substr(0, kNumberFieldLen), number)) {
    return "its first 4 characters are no prompt number";
  }
  std::string_view gap = line.substr(kNumberFieldLen, kTextColumn - 1 - kNumberFieldLen);
  if (gap.find_first_not_of(' ') != std::string_view::npos) {
    return "columns 5 to 7 must be blanks: the text starts in column 8";
  }
  *text = line.size() < kTextColumn ? std::string_view() : line.substr(kTextColumn - 1);
  return "";
}

// A line as a refusal shows it: its first 60 bytes.
std::string Quoted(std::string_view line) {
  return "\"" + std::string(line.substr(0, 60)) + (line.size() > 60 ? "...\"" : "\"");
}

// Checks one prompt line; returns "" when it is taken, else why not.
std::string TakePromptLine(const EditSession& s, uint32_t at, std::string_view line, std::vector<uint32_t>& seen_on,
                           std::vector<EditChange>* changes) {
  uint16_t number = 0;
  std::string_view text;
  // The limit is on the line as written, so each escape counts at its full length; the text it
  // decodes to has its own limit of 160 below.
  if (line.size() > Str255::kCapacity) {
    return "the line is " + std::to_string(line.size()) + " characters long: a prompt line holds at most 255";
  }
  std::string_view fault = PromptLineFault(line, &number, &text);
  if (!fault.empty()) return Quoted(line) + " is no prompt line: " + std::string(fault);
  uint32_t prompts = 2u * s.in.per_set;
  // With 4 prompts per set, 1 to 8 pass and become index 0 to 7. A 0 must stop here: less 1 it
  // would wrap to an index far beyond the records.
  if (number == 0 || number > prompts) {
    return "prompt " + std::to_string(number) + " is not in " + std::string(s.in.name) + "'s layout (1 to " +
           std::to_string(prompts) + ")";
  }
  uint32_t index = number - 1u;
  if (s.fixed[index]) {
    return "prompt " + std::to_string(number) + " is one that no script line can carry (its ! line): it cannot be "
           "changed here";
  }
  // Lines count from 1, so 0 can stand for a prompt not seen yet.
  if (seen_on[index] != 0) {
    return "prompt " + std::to_string(number) + " is given twice, first on line " + std::to_string(seen_on[index]);
  }
  // Noted before the text is checked, so a second line for the prompt is refused even when the
  // first one's text was.
  seen_on[index] = at;
  Str255 decoded = DecodePromptText(text);
  if (decoded.size() > PromptRecord::kCapacity) {
    return "prompt " + std::to_string(number) + "'s text is " + std::to_string(decoded.size()) +
           " bytes long: a prompt holds at most 160";
  }
  // The decoded text is encoded again to prove that a script line can carry it; WriteScript relies
  // on this and ignores the result of MakePromptLine.
  EncodedText enc;
  EncodePromptText(decoded.View(), &enc);
  if (enc.fault != TextFault::kNone) {
    return "no prompt line can carry prompt " + std::to_string(number) + "'s text: " +
           std::string(TextFaultReason(enc).View());
  }
  // The texts are compared decoded, so another spelling of the same bytes is no change.
  if (decoded.View() != PromptText(s.records[index])) changes->push_back({index, std::string(decoded.View())});
  return "";
}

}  // namespace

// Returns -1 to go on, else the exit status after its message. It leaves s.in open on success, for
// the caller to close.
int NoteEditedFile(Output& out, EditSession& s, const EditOptions& o) {
  std::string_view name = o.file;
  // What talmere refuses before it takes the lock: a link, which it would
  // move instead of the file, anything but a regular file, a second name.
  FileInfo itself;
  // A name that is not valid or not there passes this check and is left to OpenInput below.
  OsName os_name(name);
  if (os_name.valid && out.os.LinkStat(os_name.path, &itself) == 0 && itself.kind != FileKind::kMissing) {
    std::string why =
        NotAPlainFile(out.os, name, itself, ": name the file itself", ": the others would keep the old prompts");
    if (!why.empty()) {
      Complain(out, {"the prompt file ", name, why});
      return kPromptsError;
    }
  }
  // The block needs a free backup name: said now, not after the editor.
  std::vector<std::string> backups = BackupNames(name);
  if (backups.empty()) {
    Complain(out, {name, " has no backup names: its backup name would be longer than 79 characters"});
    return kPromptsError;
  }
  bool free = false;
  for (const std::string& backup : backups) free = free || !NameTaken(out.os, backup);
  if (!free) {
    Complain(out, {"all ", Decimal(static_cast<uint32_t>(kBackupNames)), " backup names of ", name,
                   " are taken: prompts backups --keep N ", name, " removes all but the N newest"});
    return kPromptsError;
  }
  int status = OpenInput(out, s.in, name, InputUse::kCompare);
  // A refused status would say that the edit was left without a change; a file that is no prompt
  // file is an error here.
  if (status != 0) return status == kPromptsRefused ? kPromptsError : status;
  PromptInput& in = s.in;
  if (in.per_set == 0) {
    Complain(out, {name, " has no prompts that could be found"});
    return kPromptsError;
  }
  // With this and the tail check the file is exactly 2 * per_set records. Otherwise the digest of
  // the records could not match the one StillAsListed takes over the whole file.
  if (in.odd) {
    Complain(out, {name, "'s record ", Decimal(in.records),
                   " lies in neither set: the rebuild would leave it out"});
    return kPromptsError;
  }
  if (in.tail > 0) {
    Complain(out, {name, " ends in ", Decimal(in.tail), Plural(in.tail, " byte", " bytes"),
                   " after its last whole record: the rebuild would leave them out"});
    return kPromptsError;
  }
  // WriteEditText uses these numbers as indexes without checking them again.
  for (uint32_t n : o.numbers) {
    if (n == 0 || n > 2u * in.per_set) {
      Complain(out, {name, " has no prompt ", Decimal(n), ": its prompts are 1 to ",
                     Decimal(2u * in.per_set)});
      return kPromptsError;
    }
  }
  // Noted before the records are read, so that a write during the read is held against the earlier
  // size and time when the edit is applied.
  if (uint16_t code = IoCodeFromErrno(out.os.FileStat(in.file.fd, &s.listed))) {
    return FileError(out, "Error reading ", name, code);
  }
  uint32_t prompts = 2u * in.per_set;
  s.records.assign(prompts, PromptRecord());
  if (int read = ReadInput(out, in, 0, s.records.data(), prompts)) return read;
  // The records are the file's bytes: their digest is the file's.
  s.digest =
      Sha256Hex(std::string_view(reinterpret_cast<const char*>(s.records.data()), prompts * sizeof(PromptRecord)));
  // A prompt no prompt line can address or carry is listed as a ! line.
  s.fixed.assign(prompts, false);
  EncodedText enc;
  for (uint32_t r = 0; r < prompts; ++r) {
    ScriptLine line;
    EncodePromptText(PromptText(s.records[r]), &enc);
    s.fixed[r] = !MakePromptLine(r + 1, enc, &line);
  }
  return -1;
}

int WriteEditText(Output& out, EditSession& s, const EditOptions& o) {
  uint32_t n = s.in.per_set;
  std::vector<uint32_t> listed;
  if (!o.numbers.empty()) {
    for (uint32_t number : o.numbers) listed.push_back(number - 1);
  } else {
    // With n = 4, set 1 lists indexes 0 to 3, set 2 lists 4 to 7, and no set lists 0 to 7.
    for (uint32_t r = o.set == 2 ? n : 0; r < (o.set == 1 ? n : 2 * n); ++r) listed.push_back(r);
  }
  // The output is lent to the text file, readable by its owner alone. Name, mode and rule are put
  // back below on failure too, since the changes and questions still go out through it.
  TerminalRule rule = out.rule;
  out.to_name = s.text_path;
  out.to_mode = 0600;
  int status = StartOutputFile(out);
  if (status == 0) {
    std::string set = o.set == 0 ? std::string() : ", set " + std::to_string(o.set);
    EmitLine(out, {"# prompts edit ", s.in.name, ": 2 x ", Decimal(n), Plural(n, " prompt", " prompts"), set});
    Emit(out, kHead);
    EncodedText enc;
    for (uint32_t r : listed) {
      EmitListedPrompt(out, s.in.per_set, r, s.records[r]);
      if (!s.fixed[r]) continue;
      ScriptLine line;
      EncodePromptText(PromptText(s.records[r]), &enc);
      MakeUnscriptableLine(r + 1, PromptText(s.records[r]), enc, &line);
      s.bang_lines.emplace_back(line.View());
    }
    // ReadEditedText looks these up by binary search, which needs them sorted.
    std::sort(s.bang_lines.begin(), s.bang_lines.end());
    status = FlushOutput(out);
  }
  status = EndOutputFile(out, status, status == 0);
  out.to_name = {};
  out.to_mode = 0666;
  out.rule = rule;
  return status;
}

// Returns 0 once the text was read, even with refusals, which are all gathered so that the
// operator sees them together. The changes are fit to apply only when there are none.
int ReadEditedText(Output& out, const EditSession& s, std::vector<EditChange>* changes,
                   std::vector<EditRefusal>* refusals) {
  std::string_view name = s.text_path;
  // Opened by name each time, as an editor may put a new file in the old one's place.
  int fd = OpenNamed(out.os, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FileError(out, "Error opening ", name, IoCodeFromErrno(fd));
  FileInfo info;
  uint16_t code = IoCodeFromErrno(out.os.FileStat(fd, &info));
  std::string bytes;
  // Checked before the buffer is sized by it.
  if (code == 0 && info.size > kMaxEditedBytes) {
    out.os.Close(fd);
    Complain(out, {name, " has grown to ", Dec(info.size), " bytes, more than any listing of a prompt "
                   "file"});
    return kPromptsError;
  }
  if (code == 0) {
    bytes.resize(static_cast<size_t>(info.size));
    size_t done = 0;
    code = ReadAll(out.os, fd, &bytes[0], bytes.size(), 0, &done);
    // A file that shrank since its size was taken gives fewer bytes; only those read are parsed.
    bytes.resize(done);
  }
  out.os.Close(fd);
  if (code != 0) return FileError(out, "Error reading ", name, code);
  std::vector<uint32_t> seen_on(s.records.size(), 0);
  uint32_t at = 0;
  for (std::string_view rest = bytes; !rest.empty();) {
    // A last line without a newline is taken whole and ends the loop.
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // Skipped lines count too, so a refusal names the line number the editor shows.
    ++at;
    // An editor that writes CR LF ends its lines so.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line blanks no prompt: that takes a number field. The first test also keeps line[0]
    // off an empty line.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
    std::string why;
    if (line[0] == '!') {
      // The line must come back byte for byte.
      if (!std::binary_search(s.bang_lines.begin(), s.bang_lines.end(), line)) {
        why = "a ! line stands for a prompt that cannot be changed here: leave it as it was, or remove it";
      }
    } else {
      why = TakePromptLine(s, at, line, seen_on, changes);
    }
    if (!why.empty()) refusals->push_back({at, why});
  }
  return 0;
}

// The message holds only until talmere's run starts; after that, ApplyEdit returns the run's own
// signal status instead.
int EditInterrupted(Output& out, std::string_view name) {
  Complain(out, {"interrupted by ", SignalName(TerminationSignal()), ": ", name, " is left as it was"});
  return SignalStatus();
}
