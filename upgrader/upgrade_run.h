// The upgrade run: banner, command line, and the script's blocks in order.
#ifndef UPGRADER_UPGRADE_RUN_H_
#define UPGRADER_UPGRADE_RUN_H_

#include <string_view>

#include "common/bounded_string.h"
#include "upgrader/upgrader.h"

/// The script name for a command-line argument: the argument with "DAT"
/// forced on when it has no extension. It may be longer than ScriptName
/// holds; the run refuses such a name.
Str255 ScriptNameFor(std::string_view argument);
/// The whole run over a fresh state (StartUpgrader done), to its end: every
/// file is closed again, and a prompt file that a failed block left under
/// its backup name has been put back where that could be done. Returns the
/// exit status.
int UpgradeRun(Upgrader& u, int argc, char** argv);
/// The program: UpgradeRun over a state of its own.
int TalmereMain(int argc, char** argv);

#endif  // UPGRADER_UPGRADE_RUN_H_
