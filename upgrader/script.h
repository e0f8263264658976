// The upgrade script reader: the script's lines as the run reads them,
// block headers and the prompt section (the format itself is
// common/script_format's).
#ifndef UPGRADER_SCRIPT_H_
#define UPGRADER_SCRIPT_H_

#include "common/bounded_string.h"
#include "upgrader/upgrader.h"

/// The message of a failed script read (code in IoCode), or, for a read a
/// termination signal broke off, the signal's; kFailed.
[[nodiscard]] Step ScriptReadFailed(Upgrader& u);
/// *ended gets whether the script has no further line; kFailed after the
/// message of a failed read.
[[nodiscard]] Step ScriptEnded(Upgrader& u, bool* ended);
/// Reads the next script line, of the given kind, into line; kFailed
/// after the message of a failed read.
template <size_t N>
[[nodiscard]] Step ReadScriptLine(Upgrader& u, BoundedString<N>& line, LineKind kind);

/// Reads the next block header. kNoBlock when the script ends where a
/// header would begin after a block, or holds nothing but up to four empty
/// lines there. kFailed (shown) on a read error, a script that holds no
/// block or ends inside a header, a count line that is not a number from
/// 0 to 65535, or a name that does not fit in 79 bytes.
[[nodiscard]] Step ReadHeader(Upgrader& u);
/// Reads up to and including the line "SOP"; kFailed, after the message,
/// when the script ends first.
[[nodiscard]] Step SkipToPrompts(Upgrader& u);

#endif  // UPGRADER_SCRIPT_H_
