// The checks of what the command line gives for the scripts diff and merge
// write: their header lines, and the names of the scripts talmere is to run.
#ifndef PROMPTS_SCRIPT_OPTIONS_H_
#define PROMPTS_SCRIPT_OPTIONS_H_

#include <string_view>

#include "prompts/diff.h"
#include "prompts/merge.h"
#include "prompts/output.h"
#include "prompts/upgrade_script.h"

/// What the command line says of the options an empty value cannot tell:
/// diff and merge default the prompt file's name, require the label, and
/// refuse an empty conflicts file name; merge's -o file is a script talmere
/// is to run.
struct HeaderGiven {
  bool name_given = false;
  bool label_given = false;
  bool conflicts_given = false;
  std::string_view output;  ///< -o's file; empty: standard output
};

/// The header lines' values: what talmere reads of each (79 characters, no
/// CR, LF or byte 26), a prompt file name given (`name_given`) or hinted at
/// (name it with --prompt-file), and a log that is not the prompt file.
/// Returns -1, or 2 after a usage error.
int CheckHeader(Output& out, const ScriptHeader& h, bool name_given);

/// A script that talmere is to run as it is named: a name with an extension
/// (talmere reads NAME as NAME.DAT) of at most 60 characters; `what` names
/// the script in the message. Returns 0, or 2 after a usage error.
int CheckScriptName(Output& out, std::string_view what, std::string_view name);

/// diff's header lines: the prompt file's name where OLD and NEW share it
/// (without folders) unless given, the label required. Returns -1, or 2
/// after a usage error.
int SettleHeader(Output& out, const HeaderGiven& c, DiffOptions& o);

/// merge's header lines: the label required, the prompt file MINE's own
/// name unless given; and the names of the scripts it writes. Returns -1,
/// or 2 after a usage error.
int SettleMergeHeader(Output& out, const HeaderGiven& c, MergeOptions& o);

#endif  // PROMPTS_SCRIPT_OPTIONS_H_
