// The CPU limit (/c limit): each found process (with /r, its whole tree) runs a share of a fixed
// cycle and is frozen for the rest, until the /l time is over, a cancel, or every target has
// ended; every target is left running.
#pragma once

#include "vakto/exit_codes.h"
#include "vakto/run_context.h"

// The runner of the command table's row: the search, then the limit. Returns 0, or the number of
// processes that could not be limited (refused as vital, out of reach, or failing a freeze).
ExitCode RunCpuLimitCommand(C_RunContext& run);
