// Backup, rebuild and restore of a block's prompt file.
#ifndef UPGRADER_BACKUP_H_
#define UPGRADER_BACKUP_H_

#include <string_view>

#include "upgrader/upgrader.h"

/// Takes the lock of PromptName for this block. kFailed, after the
/// message, when the prompt file is not a regular file, another run holds
/// the lock, an earlier upgrade of the file did not finish, or the lock
/// file cannot be made. A lock the caller gave (LockGiven) is used as it
/// is, after the same look at the name.
[[nodiscard]] Step LockPromptFile(Upgrader& u);
/// Sets BackupName to the first of name's 20 backup names that no entry
/// takes; false when all are taken (or the name does not fit).
bool ChooseBackupName(Upgrader& u, std::string_view name);
/// Renames the prompt file to the first free name of ForceExtension(name,
/// "OLD") with its last byte raised up to 19 times, records that name in
/// the lock, sets BackupName and makes the rename durable. kFailed, after
/// the message, when the prompt file is missing, the backup name does not
/// fit, all 20 names are taken or the rename fails
/// (nothing moved then), or when the rename cannot be made durable or the
/// backup's log line cannot be written (a restore follows).
[[nodiscard]] Step MakeBackup(Upgrader& u, std::string_view name);
/// Opens the backup (only read) as OldFile, sets OldCount, checks it
/// against NewCount and creates NewFile under new_name (never over an
/// existing file), with the backup's permissions and, where the run may,
/// its owner. kFailed after the message.
[[nodiscard]] Step OpenPromptFiles(Upgrader& u, std::string_view old_name, std::string_view new_name);
/// Writes the new layout: each old set followed by blank records up to
/// NewCount prompts; says what of the backup it leaves out. kFailed after
/// the message.
[[nodiscard]] Step RebuildPromptFile(Upgrader& u);
/// Makes the new prompt file durable: its data, then its name. kFailed
/// after the message.
[[nodiscard]] Step SyncPromptFile(Upgrader& u);
/// Records in the lock that the block is finished and makes that durable,
/// before the console says so: a lock that a power loss brings back then
/// never names the backup as holding the old prompts of a finished block.
/// kFailed after the message (a restore follows).
[[nodiscard]] Step RecordBlockFinished(Upgrader& u);
/// Closes OldFile and NewFile; their codes are dropped, IoCode is left as
/// it is.
void ClosePromptFiles(Upgrader& u);
/// Closes the script (and its reader ahead) and the prompt file looked at
/// before the block, then ClosePromptFiles.
void CloseAllFiles(Upgrader& u);
/// Closes every file and puts the backup back under PromptName, in one
/// step over the file this block made there, then makes that durable.
/// kFailed after a message that names the backup.
[[nodiscard]] Step RestoreFiles(Upgrader& u);

#endif  // UPGRADER_BACKUP_H_
