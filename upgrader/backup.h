// Backup, rebuild and restore of a block's prompt file.
#ifndef UPGRADER_BACKUP_H_
#define UPGRADER_BACKUP_H_

#include <string_view>

#include "upgrader/upgrader.h"

/// Renames the prompt file to the first free name of ForceExtension(name,
/// "OLD") with its last byte raised up to 19 times, and sets BackupName.
/// kFailed, after the message, when the prompt file is missing, all 20
/// names are taken or the rename fails (nothing moved then), or when the
/// backup's log line cannot be written.
[[nodiscard]] Step MakeBackup(Upgrader& u, std::string_view name);
/// Opens the backup as OldFile, sets OldCount, checks it against NewCount
/// and creates NewFile under new_name (never over an existing file).
/// kFailed after the message.
[[nodiscard]] Step OpenPromptFiles(Upgrader& u, std::string_view old_name, std::string_view new_name);
/// Writes the new layout: each old set followed by blank records up to
/// NewCount prompts. kFailed after the message, where there is one.
[[nodiscard]] Step RebuildPromptFile(Upgrader& u);
/// Closes OldFile and NewFile; no result code stays held.
void ClosePromptFiles(Upgrader& u);
/// Closes the script, OldFile and NewFile; no result code stays held.
void CloseAllFiles(Upgrader& u);
/// Closes every file, erases the file this block made under PromptName and
/// renames the backup back. kFailed after a message that names the backup.
[[nodiscard]] Step RestoreFiles(Upgrader& u);

#endif  // UPGRADER_BACKUP_H_
