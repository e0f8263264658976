#include "prompts/check.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/os.h"
#include "dryrun/check.h"
#include "prompts/check_report.h"
#include "upgrader/upgrade_run.h"

namespace {

// The warning of a run whose result the answer to the question decides.
Warning AnswerWarning(uint32_t line) {
  return {line, "the overwrite question comes here, and what the run changes depends on its answer "
                "(talmere --answer y or n gives it)"};
}

// Adds a warning to the notes, among the others in script order.
void AddWarning(RunNotes& notes, Warning w) {
  auto at = notes.warnings.begin();
  while (at != notes.warnings.end() && at->line <= w.line) ++at;
  notes.warnings.insert(at, std::move(w));
}

}  // namespace

int CheckRun(Output& out, const CheckOptions& o) {
  // JSON is ASCII, with escapes of its own: it goes out as it is.
  if (o.json) out.rule = TerminalRule::kNone;
  Os& disk = out.os;
  std::string script(ScriptNameFor(o.script).View());
  // A pipe or a device is never read: what the check took, talmere would
  // miss (and the read could wait for ever).
  if (InputFaultOf(disk, script) == ESPIPE) {
    Complain(out, {"the script ", script, " is not a regular file (a pipe or a device): a check would take "
                   "what talmere is to read"});
    return kPromptsError;
  }
  // Without an answer given, the run is the one whose standard input has
  // ended (cron's), which answers Y.
  bool asked_for_answers = o.given_answer.empty();
  // The plan keeps every line's texts; the listing of what each answer does
  // the texts of the lines the answer decides.
  LinesKept kept = o.plan ? LinesKept::kAll : (asked_for_answers ? LinesKept::kAnswered : LinesKept::kNone);
  CheckedRun run;
  run.dry = std::make_unique<DryRun>(disk, script, std::string(o.given_answer), kept);
  run.exit = RunDry(*run.dry, o.script);
  // A signal that came during the run stopped the check, not what talmere
  // would do: there is nothing to tell.
  if (TerminationSignal() != 0) return SignalStatus();
  // Where the question comes and no answer is given, the answer decides:
  // the run answered N is made too, for what it does otherwise.
  CheckedRun typed_n;
  uint32_t question = asked_for_answers ? QuestionLine(run.dry->notes) : 0;
  if (question != 0) {
    typed_n.dry = std::make_unique<DryRun>(disk, script, std::string(), kept, "n\n");
    typed_n.exit = RunDry(*typed_n.dry, o.script);
    if (TerminationSignal() != 0) return SignalStatus();
    AddWarning(run.dry->notes, AnswerWarning(question));
  }
  if (o.json) {
    ReportForPrograms(out, o, run, question != 0 ? &typed_n : nullptr);
  } else {
    ReportForPeople(out, o, run, question != 0 ? &typed_n : nullptr);
  }
  if (int status = FlushOutput(out)) return status;
  if (run.exit != kTalmereOk) return kCheckFails;
  return run.dry->notes.warning_count() == 0 ? kPromptsOk : kCheckWarned;
}
