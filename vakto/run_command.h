// The run flow of vakto: the checks of the parsed line, the runners of the command table, and
// the first run with its timed revert.
#pragma once

#include <windows.h>

#include "vakto/exit_codes.h"
#include "vakto/run_context.h"
#include "vakto/texts.h"

// The checks of the line, then the runner the run's row names: ExitSuccess; ExitRejected for a
// rejected command line or nothing found; ExitCancelled when a cancel came before acting;
// otherwise the number of failed thread operations.
ExitCode RunCommand(C_RunContext& run);
// The checks RunCommand makes before it hands the line to the runner of `row` (the row of the
// line's command): true with the text it refuses the line with (a target's match type, the
// command, the target itself); a report needs no target.
bool RunCommandRefuses(const CommandInfo& row, const CommandOptions& options, E_Text* text);

// Carries out one run (the first or the revert) of the run's row; returns the run's exit code.
typedef ExitCode (*CommandRunner)(C_RunContext& run);

// ---- Runners of the command table (E_Runner) ----

// The process list ("list"); always 0.
ExitCode RunProcessListCommand(C_RunContext& run);
// The port map ("fport", "port").
ExitCode RunPortMapCommand(C_RunContext& run);
// After a first run's search with /l: the creation time of each found process.
void RememberFoundProcesses(C_RunContext& run);
// Before a revert run that acts on the found ids afresh (a pair other than stop and start): drops
// every found entry whose id no longer names the process the first run found (it ended, or the id
// now names another process), silently. An entry whose creation time was not read then stays.
void DropChangedTargets(C_RunContext& run);

// Commands on found processes: the search on a first run, then the actions. The line has been
// checked (match type, target) by RunCommand.
ExitCode RunTargetCommand(C_RunContext& run);

// The first run and, with /l after a successful first run, the wait and the revert run with the
// opposite command on the same targets. Returns the result of the last run.
ExitCode RunWithRevert(C_RunContext& run, CommandRunner runner);
