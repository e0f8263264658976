#include "prompts/edit_apply.h"

#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/lock_file.h"
#include "common/script_format.h"
#include "dryrun/digest.h"
#include "upgrader/upgrade_run.h"

namespace {

// The text could not be applied: it stays for the operator, named.
int KeptText(Output& out, EditSession& s, int status) {
  s.keep_text = true;
  Complain(out, {"the edited text is kept in ", s.text_path});
  return status;
}

// Whether FILE is still the file listed: its identity, size, time and
// bytes. Returns -1 when it is, 1 after the message when it is not, or the
// status of a failed read.
int StillAsListed(Output& out, const EditSession& s) {
  std::string_view name = s.in.name;
  int fd = OpenNamed(out.os, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -ENOENT) {
    Complain(out, {name, " was removed while you edited it: nothing was applied"});
    return kPromptsRefused;
  }
  if (fd < 0) return FileError(out, "Error opening ", name, IoCodeFromErrno(fd));
  FileInfo now;
  std::string digest;  // stays empty where FILE is no longer the file listed
  int status = -1;
  if (uint16_t code = IoCodeFromErrno(out.os.FileStat(fd, &now))) {
    status = FileError(out, "Error reading ", name, code);
  } else if (now.id == s.listed.id && now.size == s.listed.size && now.mtime == s.listed.mtime) {
    std::vector<char> buf(64 * 1024);
    status = HashOpen(out, name, fd, buf, &digest);
  }
  out.os.Close(fd);
  if (EndedBySignal(status)) return EditInterrupted(out, name);
  if (status >= 0) return status;
  if (digest != s.digest) {
    Complain(out, {name, " changed while you edited it: nothing was applied"});
    return kPromptsRefused;
  }
  return -1;
}

// The script of the apply: one block over FILE in its own layout, CR LF.
int WriteScript(Output& out, const EditSession& s, const EditOptions& o, const std::vector<EditChange>& changes) {
  WholeFile f(out.os);
  std::string text;
  Dec count(s.in.per_set);
  for (std::string_view line : {s.in.name, o.label, std::string_view(count), o.log_name, std::string_view("SOP")}) {
    text.append(line).append("\r\n");
  }
  EncodedText enc;
  for (const EditChange& c : changes) {
    ScriptLine line;
    EncodePromptText(c.text, &enc);
    // Every change was read from a prompt line: a line carries it.
    (void)MakePromptLine(c.index + 1, enc, &line);
    text.append(line.View()).append("\r\n");
  }
  text.append("EOP\r\n");
  uint16_t code = WholeFileCreate(f, s.script_path, 0600);
  if (code == 0) code = WholeFileWrite(f, text);
  if (code != 0) {
    int status = FileError(out, "Error writing ", f.temp, code);
    (void)WholeFileDrop(f);
    return status;
  }
  return CommitWholeFile(out, f, s.script_path, /*say_left=*/false) == 0 ? -1 : kPromptsError;
}

// After a run that failed: whether FILE holds the very bytes listed (*old)
// or the listed prompts with the changes made (*edited).
void LookAfterRun(Output& out, const EditSession& s, const std::vector<EditChange>& changes, bool* old,
                  bool* edited) {
  int fd = OpenNamed(out.os, s.in.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  FileInfo now;
  std::vector<PromptRecord> records(s.records.size());
  size_t bytes = records.size() * sizeof(PromptRecord), done = 0;
  if (out.os.FileStat(fd, &now) == 0 && now.size == bytes &&
      ReadAll(out.os, fd, records.data(), bytes, 0, &done) == 0 && done == bytes) {
    *old = Sha256Hex(std::string_view(reinterpret_cast<const char*>(records.data()), bytes)) == s.digest;
    std::vector<std::string_view> texts;
    for (const PromptRecord& r : s.records) texts.push_back(PromptText(r));
    for (const EditChange& c : changes) texts[c.index] = c.text;
    *edited = true;
    for (size_t r = 0; r < records.size(); ++r) *edited = *edited && PromptText(records[r]) == texts[r];
  }
  out.os.Close(fd);
}

}  // namespace

int ApplyEdit(Output& out, EditSession& s, const EditOptions& o, const std::vector<EditChange>& changes) {
  std::string_view name = s.in.name;
  // talmere's own state, with the lock edit takes into it as talmere takes
  // it: the run's block uses it, and releases it at its end.
  auto u = std::make_unique<Upgrader>(out.os);
  StartUpgrader(*u);
  LockRecord found;
  uint16_t code;
  std::string who = "prompts edit " + std::to_string(out.os.ProcessId());
  LockState state = TakeLock(u->Lock, name, who, &found, &code);
  if (state == LockState::kFailed) return KeptText(out, s, FileError(out, "Error opening ", u->Lock.name, code));
  if (state != LockState::kTaken) {
    Complain(out, {LockRefusal(u->Lock, state, name, found).View()});
    Str255 way = LockWayBack(state, name);
    if (!way.empty()) Complain(out, {way.View()});
    return KeptText(out, s, kPromptsRefused);
  }
  int status = StillAsListed(out, s);
  if (status < 0) status = WriteScript(out, s, o, changes);
  if (status < 0 && TerminationSignal() != 0) status = EditInterrupted(out, name);
  if (status >= 0) {
    if (uint16_t released = ReleaseLock(u->Lock)) FileError(out, "Error removing ", u->Lock.name, released);
    return EndedBySignal(status) ? status : KeptText(out, s, status);
  }
  if (int flushed = FlushOutput(out)) {
    (void)ReleaseLock(u->Lock);
    return flushed;
  }
  // The operator chose each text: the overwrite question is answered yes.
  u->GivenAnswer.Set("Y");
  u->LockGiven = true;
  int run = RunUpgradeScript(*u, s.script_path);
  if (run == kTalmereOk) return kPromptsOk;
  if (EndedBySignal(run)) return run;
  // The run said what failed and what it did; what FILE holds now is read
  // from FILE itself.
  bool restored = false, applied = false;
  LookAfterRun(out, s, changes, &restored, &applied);
  if (restored) {
    Complain(out, {"nothing was applied: ", name, " holds its old prompts"});
    return KeptText(out, s, kEditRestored);
  }
  if (applied) {
    Complain(out, {"the change was applied, but the run did not end well: the lines above say what is "
                   "left"});
    return kPromptsError;
  }
  Complain(out, {"the change failed, and ", name, " may not hold its old prompts: the lines above say "
                 "where they are"});
  return KeptText(out, s, kPromptsError);
}
