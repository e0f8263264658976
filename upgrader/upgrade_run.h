// The upgrade run: banner, command line, and the script's blocks in order.
#ifndef UPGRADER_UPGRADE_RUN_H_
#define UPGRADER_UPGRADE_RUN_H_

#include <string_view>

#include "common/bounded_string.h"
#include "upgrader/upgrader.h"

/// talmere's command line, read whole before anything runs.
struct UpgradeArgs {
  enum class Ask {
    kRun,         ///< upgrade as the script says
    kHelp,        ///< --help or -h
    kVersion,     ///< --version
    kUsage,       ///< no argument, or "/?" first: the usage line
    kUsageError,  ///< the usage line after `fault`
  } ask = Ask::kRun;
  Str255 fault;              ///< kUsageError: what is wrong, in one line
  std::string_view script;   ///< kRun: the first plain argument; later ones are ignored
  bool answer_given = false;  ///< --answer stood on the line
  std::string_view answer;   ///< its value as given (empty as the last argument)
};
/// Reads it: the options, and which of the ways above the run takes. The
/// answer's value is for the run to check.
UpgradeArgs ReadUpgradeArgs(int argc, char** argv);
/// The whole run over a fresh state (StartUpgrader done), to its end: every
/// file is closed again, and a prompt file that a failed block left under
/// its backup name has been put back where that could be done. Returns the
/// exit status.
int UpgradeRun(Upgrader& u, int argc, char** argv);
/// The run's blocks, after its command line: the script named `script`
/// (its extension given), with the state's answer (GivenAnswer) and, where
/// the caller gave one, its lock; to the run's end, as UpgradeRun. Returns
/// the exit status.
int RunUpgradeScript(Upgrader& u, std::string_view script);
/// The program: UpgradeRun over a state of its own, whose files and
/// console are reached through os.
int TalmereMain(Os& os, int argc, char** argv);

#endif  // UPGRADER_UPGRADE_RUN_H_
