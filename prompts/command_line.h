// The prompts program's command line: each command's options, filled from
// one table of the options, and the dispatch to the commands.
#ifndef PROMPTS_COMMAND_LINE_H_
#define PROMPTS_COMMAND_LINE_H_

#include "prompts/output.h"

/// Reads the command line and runs its command, writing through out;
/// returns the exit status (after --help, --version, or a usage error too).
int PromptsRun(Output& out, int argc, char** argv);
/// The program: PromptsRun over the one output of the process, whose files
/// and output are reached through os.
int PromptsMain(Os& os, int argc, char** argv);

#endif  // PROMPTS_COMMAND_LINE_H_
