// File-name helpers shared by both tools.
#ifndef COMMON_FILE_NAMES_H_
#define COMMON_FILE_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_string.h"
#include "common/os.h"

/// The longest name a name field holds: a prompt file's, a log's, a
/// backup's (and a script's header lines, which talmere reads 79 bytes
/// of), kelvoran's input's and its copy's. A longer name is refused before
/// it reaches the file layer, never cut: a cut name could name another
/// file.
constexpr size_t kMaxNameLen = Str79::kCapacity;
/// The longest upgrade script name talmere takes, its extension included.
constexpr size_t kMaxScriptNameLen = Str60::kCapacity;

/// False for an empty name; otherwise true exactly when the name exists
/// (as os tells) and is not a directory. When id is given, it tells which
/// file that is.
bool FileExists(Os& os, std::string_view name, FileId* id = nullptr);

/// True when the name holds a dot with no directory separator ('\' or '/')
/// after the last one. *dot_pos gets that dot's position counted from 1
/// (0 when the name holds no dot).
bool HasExtension(std::string_view name, size_t* dot_pos = nullptr);

/// The name with its extension replaced by ext (cut to 4 bytes), or with
/// "." and ext added when it has none; an empty name gives an empty result.
Str255 ForceExtension(std::string_view name, std::string_view ext);

/// The script name talmere reads for a command-line argument: the argument
/// with "DAT" forced on when it has no extension (or ends in its dot). It
/// may be longer than talmere takes (kMaxScriptNameLen); talmere refuses
/// such a name.
Str255 ScriptNameFor(std::string_view argument);

/// How many backup names a prompt file has.
constexpr int kBackupNames = 20;

/// The prompt file's own backup names, in the order talmere tries them:
/// ForceExtension(prompt, "OLD"), then with its last byte raised 1 to 19
/// times, each in the prompt file's folder. None when the first does not
/// fit in a 79-byte name field.
std::vector<std::string> BackupNames(std::string_view prompt);

#endif  // COMMON_FILE_NAMES_H_
