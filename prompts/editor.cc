/*
 * Sets up a temporary folder for an edit, runs an editor as a child process on the text in it,
 * reads one-byte answers and cleans up. EditSession carries the state between the steps:
 * MakePrivateFolder fills in the paths, RunEditor needs text_path, and RemovePrivateFolder goes by
 * folder and keep_text. The first two return -1 to go on, so any other value is an exit status to
 * pass up.
 */
#include "prompts/editor.h"

#include <cerrno>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/io_result.h"
#include "common/os.h"

namespace {

// The folder's pattern under its parent, and the names in it.
constexpr std::string_view kFolderPattern = "/prompts-edit.XXXXXX";
constexpr std::string_view kTextName = "/prompts.txt";
constexpr std::string_view kScriptName = "/edit.DAT";

// The editor a variable names, run by the shell with the file as "$1".
int RunShellEditor(Output& out, const EditSession& s, std::string_view variable, const char* value) {
  // The value stays unquoted so that the shell splits its arguments, while the path travels as a
  // parameter and is never parsed: "vi -n" becomes vi -n "$1", with "sh" as $0.
  std::string command = std::string(value) + " \"$1\"";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), "sh", s.text_path.c_str(), nullptr};
  int status = 0;
  int r = out.os.RunAndWait(argv, &status);
  if (r < 0) {
    return FileError(out, Compose({"Error starting the editor ", value, " (", variable, ") for "}).View(),
                     s.text_path, IoCodeFromErrno(r));
  }
  // A shell gives 126 for a command it cannot execute and 127 for one it cannot find.
  if (status == 126 || status == 127) {
    Complain(out, {"the editor ", value, " (", variable, ") could not be run"});
    return kPromptsError;
  }
  if (status != 0) {
    Complain(out, {"the editor ", value, " (", variable, ") ended with status ", Decimal(status), ": ",
                   s.in.name, " is left as it was"});
    return kPromptsRefused;
  }
  return -1;
}

}  // namespace

int MakePrivateFolder(Output& out, EditSession& s) {
  const char* tmpdir = out.os.Variable("TMPDIR");
  // A relative or empty TMPDIR counts as unset. The pattern takes 20 characters and the script
  // name 9, so a parent of up to 31 fits in 60.
  std::string parent = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  // talmere takes a script name of at most 60 characters.
  if (parent.size() + kFolderPattern.size() + kScriptName.size() > kMaxScriptNameLen) parent = "/tmp";
  std::string folder = parent + std::string(kFolderPattern);
  // The X's are replaced in place, so the paths are built only afterwards; on failure s.folder
  // stays empty and there is nothing to remove.
  if (int r = out.os.MakeTempFolder(&folder[0])) {
    return FileError(out, "Error making a private folder in ", parent, IoCodeFromErrno(r));
  }
  s.folder = folder;
  s.text_path = folder + std::string(kTextName);
  s.script_path = folder + std::string(kScriptName);
  return -1;
}

void RemovePrivateFolder(Output& out, EditSession& s) {
  if (s.folder.empty()) return;
  // The files go first, as a folder must be empty to be removed.
  for (const std::string* name : {&s.script_path, &s.text_path}) {
    if (name == &s.text_path && s.keep_text) continue;
    // The script is made only for an apply.
    uint16_t code = EraseFile(out.os, *name);
    if (code != 0 && code != kIoNotFound) FileError(out, "Error removing ", *name, code);
  }
  if (s.keep_text) return;
  if (int r = out.os.RemoveFolder(s.folder.c_str())) {
    FileError(out, "Error removing ", s.folder, IoCodeFromErrno(r));
    return;
  }
  // Cleared only on success: a repeated call then does nothing, but after a failure it tries
  // again.
  s.folder.clear();
}

int RunEditor(Output& out, const EditSession& s) {
  // What the run wrote so far is on the terminal before the editor takes it.
  if (int flushed = FlushOutput(out)) return flushed;
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = out.os.Variable(variable);
    // The first variable that is not empty decides; if its editor fails, no other is tried.
    if (value != nullptr && value[0] != '\0') return RunShellEditor(out, s, variable, value);
  }
  for (const char* program : {"editor", "vi"}) {
    const char* argv[] = {program, s.text_path.c_str(), nullptr};
    int status = 0;
    int r = out.os.RunAndWait(argv, &status);
    // A missing program may show as an error of the start or as the child's status 127; only then
    // is the next one tried.
    if (r == -ENOENT || (r == 0 && status == 127)) continue;
    if (r < 0) {
      return FileError(out, Compose({"Error starting the editor ", program, " for "}).View(), s.text_path,
                       IoCodeFromErrno(r));
    }
    if (status != 0) {
      Complain(out, {"the editor ", program, " ended with status ", Decimal(status), ": ", s.in.name,
                     " is left as it was"});
      return kPromptsRefused;
    }
    return -1;
  }
  Complain(out, {"no editor could be run: VISUAL and EDITOR are not set, and neither editor nor vi was "
                 "found"});
  return kPromptsError;
}

char AskTerminal(Output& out, TextFile& typed, std::string_view question) {
  Emit(out, question);
  if (FlushOutput(out) != 0) return 0;
  Str255 answer;
  uint16_t code = TextReadLine(typed, answer, LineEnd::kCrOrLf);
  if (code != 0 || TerminationSignal() != 0) return 0;
  // The answer typed is echoed by the terminal; an input that ended is not.
  if (answer.empty() && !typed.line_ended) {
    Emit(out, "\n");
    return 0;
  }
  // An empty line gives '\n', which keeps it apart from the 0 of an ended input.
  return answer.empty() ? '\n' : answer[0];
}
