// The prompts program's command line, and the dispatch to its commands.
#ifndef PROMPTS_COMMAND_LINE_H_
#define PROMPTS_COMMAND_LINE_H_

#include "prompts/prompts.h"

/// Reads the command line into p. Returns -1 when the run goes on, else
/// the exit status (after --help, --version, or a usage error).
int ReadCommandLine(Prompts& p, int argc, char** argv);

/// The whole run over a fresh state; returns the exit status.
int PromptsRun(Prompts& p, int argc, char** argv);
/// The program: PromptsRun over the one state of the process, whose files
/// and output are reached through os.
int PromptsMain(Os& os, int argc, char** argv);

#endif  // PROMPTS_COMMAND_LINE_H_
