// Console control events and the timed revert (/l).
#include "vakto/revert_wait.h"

#include "foundation/handle.h"
#include "foundation/on_demand.h"
#include "vakto/guard_watch.h"
#include "vakto/texts.h"

using tarnel::C_WString;

volatile LONG cancelRequested = 0;

namespace {

// The system ends the program as soon as the handler returns from a close, log-off or shutdown
// event, and gives it about five seconds in all: the handler waits a little less than that.
const DWORD kEndingGraceMs = 4500;

// Signalled whenever no revert is owed: reset while a run that is to be reverted is under way,
// set again once its revert has run (or turned out not to be needed).
HANDLE RevertSettled()
{
    static tarnel::C_Handle settled(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    return settled.Get();
}

}  // namespace

BOOL WINAPI ConsoleCtrlHandler(DWORD ctrlType)
{
    switch (ctrlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        cancelRequested = 1;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        cancelRequested = 1;
        // The program ends when this returns: an owed revert must have run by then, or the
        // target stays suspended for good.
        WaitForSingleObject(RevertSettled(), kEndingGraceMs);
        break;
    default:
        break;
    }
    return TRUE;
}

C_RevertOwed::C_RevertOwed(bool owed) : m_bOwed(owed)
{
    if (m_bOwed) ResetEvent(RevertSettled());
}

C_RevertOwed::~C_RevertOwed()
{
    if (m_bOwed) SetEvent(RevertSettled());
}

unsigned long long RevertLimitMs(long long seconds)
{
    return seconds <= 0 ? 0 : static_cast<unsigned long long>(seconds) * 1000;
}

C_WString FormatRevertDelay(long long seconds)
{
    // Every printed part fits an int: hours of at most INT_MAX hours, the rest below 60.
    const long long hours = seconds / 3600;
    const long long minutes = seconds / 60;
    const int rest = static_cast<int>(seconds % 60);
    if (hours >= 1) {
        if (rest != 0)
            return C_WString::Stringf(Text(TextWaitHoursMinutesSeconds), static_cast<int>(hours),
                                      static_cast<int>(minutes % 60), rest);
        return C_WString::Stringf(Text(TextWaitHoursMinutes), static_cast<int>(hours), static_cast<int>(minutes % 60));
    }
    if (minutes >= 1) {
        if (rest != 0) return C_WString::Stringf(Text(TextWaitMinutesSeconds), static_cast<int>(minutes), rest);
        return C_WString::Stringf(Text(TextWaitMinutes), static_cast<int>(minutes));
    }
    return C_WString::Stringf(Text(TextWaitSeconds), static_cast<int>(seconds));
}

C_WString FormatRevertStart(const SYSTEMTIME& now, long long seconds)
{
    return C_WString::Stringf(Text(TextRevertFrom), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                              now.wSecond) +
           FormatRevertDelay(seconds);
}

unsigned long long AddElapsed(unsigned long long elapsed, DWORD previous, DWORD now)
{
    return elapsed + static_cast<DWORD>(now - previous);
}

bool WaitForRevert(unsigned long long limitMs, volatile LONG* cancelFlag, HANDLE guard)
{
    C_GuardWatch watch;
    // Elapsed time is summed from short 32-bit differences, so the counter's wrap-around and waits
    // beyond 49.7 days are both measured exactly.
    DWORD previous = tarnel::common::tarnel_TickCount();
    unsigned long long elapsed = 0;
    for (;;) {
        if (cancelFlag != nullptr && *cancelFlag != 0) return true;
        watch.Check(guard);
        Sleep(100);
        const DWORD now = tarnel::common::tarnel_TickCount();
        elapsed = AddElapsed(elapsed, previous, now);
        previous = now;
        if (elapsed > limitMs) return false;
    }
}
