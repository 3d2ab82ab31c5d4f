// The notice that a console guard has ended early.
#include "vakto/guard_watch.h"

#include <cstdio>

#include "vakto/texts.h"

bool C_GuardWatch::Check(HANDLE guard)
{
    if (m_bTold) return true;
    if (guard == nullptr || WaitForSingleObject(guard, 0) != WAIT_OBJECT_0) return false;
    m_bTold = true;
    SayTextf(TextGuardEnded, static_cast<unsigned>(GetProcessId(guard)));
    // Seen at once even when the output is redirected: the wait may last hours.
    fflush(MessageStream());
    return true;
}
