// The prompts program's usage, its help and version texts, and the usage
// error every command gives.
#ifndef PROMPTS_USAGE_H_
#define PROMPTS_USAGE_H_

#include <initializer_list>
#include <string_view>

#include "prompts/output.h"

/// A usage error: the parts as a message (Complain), then the usage of
/// out.command (the whole usage before a command is known), on standard
/// error; returns 2.
int UsageError(Output& out, std::initializer_list<std::string_view> parts);
/// The usage and the help on standard output; the status of the write.
int PrintHelp(Output& out);
/// The version on standard output; the status of the write.
int PrintVersion(Output& out);

#endif  // PROMPTS_USAGE_H_
