// Second writer of a trace file in lock mode: trace_writer NAME ID COUNT READY_EVENT GO_EVENT.
// Signals READY_EVENT, waits for GO_EVENT, then writes COUNT lines "writer ID line N", opening and
// closing the trace around each. Exit code: the number of lines it could not write.
#include <windows.h>

#include <cwchar>

#include "foundation/trace.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6) return 100;
    const int id = _wtoi(argv[2]);
    const int count = _wtoi(argv[3]);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
    if (!ready || !go) return 101;
    SetEvent(ready);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 102;

    tarnel::C_Trace trace;
    trace.SetTraceName(argv[1]);
    trace.OnLock(1);
    int missed = 0;
    for (int i = 0; i < count; ++i) {
        if (trace.TraceON(30) != 1) {
            ++missed;
            continue;
        }
        trace.Tracef(L"writer %d line %d", id, i);
        trace.TraceOFF();
    }
    CloseHandle(ready);
    CloseHandle(go);
    return missed;
}
