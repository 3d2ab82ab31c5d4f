// The run flow of vakto: the checks of the parsed line, the runners of the command table, and
// the first run with its timed revert.
#pragma once

#include <windows.h>

#include "vakto/command_line.h"
#include "vakto/texts.h"

// 0 success; 1 for a rejected command line or nothing found; -1 when a cancel came before acting;
// otherwise the number of failed thread operations.
int RunCommand(CommandOptions* options);
// The checks RunCommand makes before it hands the line to the command's runner: true with the
// text it refuses the line with (a target's match type, the command, the target itself); a report
// needs no target.
bool RunCommandRefuses(const CommandOptions& options, E_Text* text);

// Carries out one run of the command line; returns the run's exit code.
typedef int (*CommandRunner)(CommandOptions* options);

// ---- Runners of the command table (E_Runner) ----

// The process list ("list"); always 0.
int RunProcessListCommand(CommandOptions* options);
// The port map ("fport", "port"); always 0.
int RunPortMapCommand(CommandOptions* options);
// After a first run's search with /l: the creation time of each found process.
void RememberFoundProcesses();
// Before a revert run that acts on the found ids afresh (a pair other than stop and start): drops
// every found entry whose id no longer names the process the first run found (it ended, or the id
// now names another process), silently. An entry whose creation time was not read then stays.
void DropChangedTargets();

// Commands on found processes: the search on a first run, then the actions. The line has been
// checked (match type, target) by RunCommand.
int RunTargetCommand(CommandOptions* options);

// The first run and, with /l after a successful first run, the wait and the revert run with the
// opposite command on the same targets. Returns the result of the last run.
int RunWithRevert(CommandOptions& options, CommandRunner runner, volatile LONG* cancelFlag);
