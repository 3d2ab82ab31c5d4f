// Exit codes of vakto, in one table: vaktogui and scripts read them.
#pragma once

// A fixed underlying type: a run's count of failures (n >= 1, below) is an exit code as well.
enum ExitCode : int {
    ExitSuccess = 0,            // done; also the usage text, a list, a whole port map, and kill or reboot
                                // runs that left nothing running
    ExitRejected = 1,           // rejected command line, nothing found, or only vakto itself found
    ExitPortMapIncomplete = 2,  // port map: tables printed, but netstat stalled or failed, or lines of
                                // its output could not be decoded
    ExitPortMapAbsent = 3,      // port map: no tables, as netstat could not be started or printed none,
                                // or the process snapshot failed
    ExitStoppedUnreadable = 3,  // stopped: no list, as the system cannot tell suspend counts (before
                                // Windows 8.1) or the process snapshot failed
    ExitCancelled = -1,         // a cancel arrived before anything was acted on, or during a port map
    ExitSuFailed = -2           // su mode could not be had (no token, or no debug privilege)
    // n >= 1 from a stop or start run: the number of thread operations that failed (may be 1), a
    // process whose threads could not be listed counting one, and with /r a tree member that could
    // not be opened counting one; from a kill run: the number of processes left running that it
    // could not end; from a reboot run: the number of processes left running unrestarted.
};

// A count of failures as the exit code it becomes.
inline ExitCode ExitCodeOfCount(int failures) { return static_cast<ExitCode>(failures); }
