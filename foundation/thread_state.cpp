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
    std::vector<tag_ThreadCounts> counts;
    tarnel_ReadThreadCounts(std::vector<DWORD>(1, pid), counts);
    return counts[0].nSuspended;
}

bool tarnel_ReadThreadCounts(const std::vector<DWORD>& pids, std::vector<tag_ThreadCounts>& counts)
{
    const tag_ThreadCounts unknown = {-1, 0};
    counts.assign(pids.size(), unknown);
    NtQueryInformationThreadFn query = QueryThread();
    if (!query) return false;
    C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.IsValid()) return false;
    const tag_ThreadCounts none = {0, 0};
    counts.assign(pids.size(), none);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        for (size_t i = 0; i < pids.size(); ++i) {
            if (pids[i] != entry.th32OwnerProcessID || counts[i].nSuspended < 0) continue;
            const long count = SuspendCountOf(query, entry.th32ThreadID);
            if (count == -2) continue;  // ended meanwhile
            ++counts[i].nTotal;
            if (count == -1) counts[i].nSuspended = -1;
            if (count > 0) ++counts[i].nSuspended;
        }
    }
    return true;
}

}  // namespace common
}  // namespace tarnel
