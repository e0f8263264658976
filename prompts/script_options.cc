#include "prompts/script_options.h"

#include <cstdint>

#include "common/file_names.h"
#include "common/file_ops.h"
#include "common/message.h"
#include "common/text_file.h"
#include "prompts/usage.h"

namespace {

// Checks a value that becomes a header line of the script: talmere reads
// 79 characters of it, and a line cannot carry CR, LF or byte 26. `hint`
// tells how to fix a value that was not given.
int CheckHeaderValue(Output& out, std::string_view what, std::string_view value, bool may_be_empty,
                     std::string_view hint) {
  if (value.empty() && !may_be_empty) return UsageError(out, {"the ", what, " is empty", hint});
  if (value.size() > kMaxNameLen) {
    return UsageError(out, {"the ", what, " \"", value, "\" has ", Decimal(static_cast<uint32_t>(value.size())),
                            " characters; talmere reads at most ", Decimal(uint32_t{kMaxNameLen}), hint});
  }
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == kCtrlZ) {
      return UsageError(out, {"the ", what, " holds a CR, LF or byte 26, which no script line can carry",
                              hint});
    }
  }
  return -1;
}


// A name without its folders.
std::string_view BaseName(std::string_view name) { return name.substr(FolderPartLen(name)); }

}  // namespace

// The checks of the header lines; the hint says how to give a prompt file
// name that came from a default.
int CheckHeader(Output& out, const ScriptHeader& h, bool name_given) {
  int status = CheckHeaderValue(out, "prompt file name", h.prompt_name, false,
                                name_given ? "" : " (name it with --prompt-file)");
  if (status < 0) status = CheckHeaderValue(out, "label", h.label, true, "");
  // An empty log name makes talmere log to its console.
  if (status < 0) status = CheckHeaderValue(out, "log file name", h.log_name, true, "");
  if (status < 0 && h.log_name == h.prompt_name) {
    status = UsageError(out, {"the log file would be the prompt file \"", h.prompt_name, "\""});
  }
  return status;
}

// A script merge writes is for talmere to run, which takes its name as it
// is only where it has an extension and is no longer than it reads.
// Returns 0, or 2 after a usage error.
int CheckScriptName(Output& out, std::string_view what, std::string_view name) {
  if (name.size() > kMaxScriptNameLen) {
    return UsageError(out, {"the ", what, " name \"", name, "\" has ", Decimal(static_cast<uint32_t>(name.size())),
                            " characters; talmere takes at most ", Decimal(uint32_t{kMaxScriptNameLen})});
  }
  if (Str255 read = ScriptNameFor(name); read.View() != name) {
    return UsageError(out, {"talmere would read the ", what, " ", name, " as ", read.View(),
                            ": give its name with an extension"});
  }
  return 0;
}

// The defaults of diff's header lines, and their checks. Only what the
// files tell is defaulted: the prompt file's name where OLD and NEW share
// it (r1/PROMPTS.DAT and r2/PROMPTS.DAT), never OLD's path nor a backup's
// name; the release's name no file tells. The log defaults to UPGRADE.LOG.
int SettleHeader(Output& out, const HeaderGiven& c, DiffOptions& o) {
  if (!c.name_given) {
    std::string_view old_base = BaseName(o.old_file), new_base = BaseName(o.new_file);
    if (old_base != new_base) {
      return UsageError(out, {"OLD and NEW have different names, \"", old_base, "\" and \"", new_base,
                              "\": name the prompt file the script upgrades with --prompt-file"});
    }
    o.header.prompt_name = old_base;
  }
  if (!c.label_given) return UsageError(out, {"diff needs --label, the new release's name, which no file tells"});
  return CheckHeader(out, o.header, c.name_given);
}

// merge's header lines: the label must be given, the prompt file defaults
// to MINE's own name (the script runs where MINE is), the log to
// UPGRADE.LOG; and the names of the scripts it writes.
int SettleMergeHeader(Output& out, const HeaderGiven& c, MergeOptions& o) {
  if (!c.label_given) return UsageError(out, {"merge needs --label, the label of the new release"});
  if (!c.name_given) o.header.prompt_name = BaseName(o.mine_file);
  if (c.conflicts_given) {
    if (o.conflicts_name.empty()) return UsageError(out, {"the conflicts file name is empty"});
    if (int status = CheckScriptName(out, "conflicts script", o.conflicts_name)) return status;
  }
  if (!c.output.empty()) {
    if (int status = CheckScriptName(out, "merged script", c.output)) return status;
  }
  return CheckHeader(out, o.header, c.name_given);
}
