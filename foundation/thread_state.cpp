// Whether a process has suspended threads, read with the suspend-count query of ntdll.
#include "foundation/thread_state.h"

#include <tlhelp32.h>

#include "foundation/handle.h"

namespace tarnel {
namespace common {

namespace {

typedef LONG(NTAPI* NtQueryInformationThreadFn)(HANDLE, ULONG, void*, ULONG, ULONG*);

// ThreadSuspendCount: answered since Windows 8.1; older systems refuse the class.
const ULONG kThreadSuspendCount = 35;

NtQueryInformationThreadFn QueryThread()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll ? GetProcAddress(ntdll, "NtQueryInformationThread") : nullptr;
    return reinterpret_cast<NtQueryInformationThreadFn>(reinterpret_cast<void (*)()>(proc));
}

// The suspend count of thread `tid`; -1 when it cannot be read, -2 when the thread has ended.
long SuspendCountOf(NtQueryInformationThreadFn query, DWORD tid)
{
    C_Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid));
    if (!thread.IsValid()) return GetLastError() == ERROR_INVALID_PARAMETER ? -2 : -1;
    ULONG count = 0;
    if (query(thread.Get(), kThreadSuspendCount, &count, sizeof count, nullptr) < 0) return -1;
    return static_cast<long>(count);
}

}  // namespace

int tarnel_SuspendedThreadCount(DWORD pid)
{
    NtQueryInformationThreadFn query = QueryThread();
    if (!query) return -1;
    C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.IsValid()) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int suspended = 0;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        const long count = SuspendCountOf(query, entry.th32ThreadID);
        if (count == -1) return -1;
        if (count > 0) ++suspended;
    }
    return suspended;
}

}  // namespace common
}  // namespace tarnel
