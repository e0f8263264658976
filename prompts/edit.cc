/*
 * Takes one prompt file from its listing through the editor to the apply, with an EditSession
 * carrying what each step notes for the next. EditRun checks and lists the file and writes the
 * text; Edit then loops over the editor and the reading of the text until no line is refused,
 * shows the changes and asks before ApplyEdit. A negative status means go on, and 0 or more ends
 * the edit with that exit status. The private folder is removed on each path once the session
 * exists.
 */
#include "prompts/edit.h"

#include <memory>
#include <unistd.h>

#include "prompts/compare.h"
#include "prompts/edit_apply.h"
#include "prompts/edit_text.h"
#include "prompts/editor.h"
#include "prompts/layout.h"

namespace {

// Shows what the changes make of FILE, as compare shows it.
void ShowChanges(Output& out, const EditSession& s, const std::vector<EditChange>& changes) {
  uint32_t n = s.in.per_set;
  for (const EditChange& c : changes) {
    LayoutPrompt lp;
    // An edit keeps the layout, so both numbers are the same. With 4 prompts per set, index 5 is
    // prompt 6: set 2, number 2.
    lp.number = lp.old_number = c.index + 1;
    lp.set = c.index < n ? 1 : 2;
    lp.in_set = c.index < n ? c.index + 1 : c.index - n + 1;
    lp.was = PromptText(s.records[c.index]);
    lp.now = c.text;
    EmitChangedPrompt(out, lp);
  }
}

// The edit from the editor on: the editor, as often as the operator asks,
// and the question. Returns the exit status.
int Edit(Output& out, EditSession& s, const EditOptions& o) {
  std::string_view name = s.in.name;
  TextFile typed(out.os);
  TextAttach(typed, STDIN_FILENO, /*waits=*/true);
  std::vector<EditChange> changes;
  for (;;) {
    int status = RunEditor(out, s);
    if (TerminationSignal() != 0) return EditInterrupted(out, name);
    if (status >= 0) return status;
    // ReadEditedText appends, and a refused round leaves the changes of its good lines behind.
    changes.clear();
    std::vector<EditRefusal> refusals;
    if (int read = ReadEditedText(out, s, &changes, &refusals)) return read;
    if (refusals.empty()) break;
    for (const EditRefusal& r : refusals) Complain(out, {"line ", Decimal(r.line), ": ", r.why});
    char choice = 0;
    // Any other key asks again; only the two choices or a signal leave this loop.
    while (choice != 'e' && choice != 'x') {
      choice = AskTerminal(out, typed, Compose({"(e)dit again, e(x)it without changing ", name, " "}).View());
      if (TerminationSignal() != 0) return EditInterrupted(out, name);
      if (choice == 0) choice = 'x';  // the input ended
    }
    if (choice == 'x') {
      Complain(out, {name, " is left as it was"});
      return kPromptsRefused;
    }
  }
  if (changes.empty()) {
    Complain(out, {"no prompt was changed: ", name, " is left as it was"});
    return kPromptsOk;
  }
  ShowChanges(out, s, changes);
  uint32_t count = static_cast<uint32_t>(changes.size());
  Str255 question = Compose({"Change ", Dec(count), Plural(count, " prompt", " prompts"), " of ", name, "? [y/N] "});
  char answer;
  if (o.given_answer != 0) {
    Emit(out, question.View());
    EmitLine(out, {std::string_view(&o.given_answer, 1), " (--answer)"});
    answer = o.given_answer;
  } else {
    answer = AskTerminal(out, typed, question.View());
    if (TerminationSignal() != 0) return EditInterrupted(out, name);
  }
  // Anything but a yes, an ended input included, leaves the file alone.
  if (answer != 'y' && answer != 'Y') {
    Complain(out, {name, " is left as it was"});
    return kPromptsRefused;
  }
  return ApplyEdit(out, s, o, changes);
}

}  // namespace

int EditRun(Output& out, const EditOptions& o) {
  if (!out.os.IsTerminal(STDIN_FILENO)) {
    Complain(out, {"edit needs a terminal on standard input, for the editor and its questions"});
    return kPromptsError;
  }
  auto s = std::make_unique<EditSession>(out.os);
  int status = NoteEditedFile(out, *s, o);
  CloseInput(s->in);
  // FILE is not held open while the editor is: the apply opens it again.
  if (status < 0) status = MakePrivateFolder(out, *s);
  if (status < 0) status = WriteEditText(out, *s, o);
  // WriteEditText ends well with 0, not -1. Both become -1 here, unless a signal has come: then
  // the editor is not started.
  if (status < 0 || status == 0) status = TerminationSignal() != 0 ? EditInterrupted(out, o.file) : -1;
  if (status < 0) status = Edit(out, *s, o);
  // What is left must be removed whatever comes now.
  FinishAfterSignals();
  RemovePrivateFolder(out, *s);
  // A failed flush replaces only a success; an earlier failure keeps its own status.
  if (int flushed = FlushOutput(out); flushed != 0 && status == kPromptsOk) status = flushed;
  return status;
}
