// Exit codes of vakto, in one table: vaktogui and scripts read them.
#pragma once

enum ExitCode {
    ExitSuccess = 0,     // done; also the usage text, list, port map, and kill or reboot runs
    ExitRejected = 1,    // rejected command line, nothing found, or only vakto itself found
    ExitCancelled = -1,  // a cancel arrived before anything was acted on
    ExitSuFailed = -2    // su mode could not be had (no token, or no debug privilege)
    // n >= 1 from a stop or start run: the number of thread operations that failed (may be 1)
};
