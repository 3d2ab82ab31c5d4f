// Console control events and the timed revert (/l): the cancel flag, the handler, the wait before
// the revert run and its message.
#pragma once

#include <windows.h>

#include "foundation/wide_string.h"

// Set to 1 by the console control handler and never cleared; the main thread polls it.
extern volatile LONG cancelRequested;

// Ctrl+C, Ctrl+Break, console close, log-off and shutdown request a cancel; every event is
// reported handled, so none of them ends the program by itself. Close, log-off and shutdown end
// the program once the handler returns, so for them it first waits (a few seconds at most) until
// a revert that RunWithRevert owes has run.
BOOL WINAPI ConsoleCtrlHandler(DWORD ctrlType);

// Marks a revert as owed for as long as it lives: the control handler waits for it.
class C_RevertOwed {
public:
    explicit C_RevertOwed(bool owed);
    virtual ~C_RevertOwed();

private:
    C_RevertOwed(const C_RevertOwed&);
    C_RevertOwed& operator=(const C_RevertOwed&);
    bool m_bOwed;
};

// Wait limit of the revert in milliseconds.
unsigned long long RevertLimitMs(long long seconds);
// "... 待機します。\n" for the delay, in hours, minutes and seconds as they apply.
tarnel::C_WString FormatRevertDelay(long long seconds);
// The whole line printed before the wait: local time, " から ", the delay.
tarnel::C_WString FormatRevertStart(const SYSTEMTIME& now, long long seconds);
// Adds the ticks between two readings of the 32-bit millisecond counter; wrap-around is harmless.
unsigned long long AddElapsed(unsigned long long elapsed, DWORD previous, DWORD now);
// Polls every 100 ms until more than limitMs have passed or *cancelFlag is set; true when the flag
// ended the wait. Sleeps at least once unless a cancel is already pending. With a `guard` (the
// process of the stop's guard), says once on the console when the guard has ended meanwhile.
bool WaitForRevert(unsigned long long limitMs, volatile LONG* cancelFlag, HANDLE guard = nullptr);
