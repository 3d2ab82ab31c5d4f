// The walk over the found targets: each found process acted on as its command's row says, alone
// or with its tree.
#pragma once

#include "vakto/run_context.h"

// Walks the run's found targets (the first entry it can act on, or all with OptAll; without OptAll
// a vital process it refuses ends the walk), acts as the run's row says, prints the summary and
// returns the number of failures: failed thread operations of a stop or start (a process whose
// threads could not be listed counts one), processes that a kill left running, processes that a
// reboot could not restart.
int ActOnTargets(C_RunContext& run);
