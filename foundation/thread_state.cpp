// Suspended threads read with the suspend-count query of ntdll.
#include "foundation/thread_state.h"

#include <tlhelp32.h>

#include "foundation/handle.h"

namespace tarnel {
namespace common {

namespace {

// Signature of the ntdll query: thread handle, information class, output buffer, its size, and an
// optional returned length that every call here passes as null.
typedef LONG(NTAPI* NtQueryInformationThreadFn)(HANDLE, ULONG, void*, ULONG, ULONG*);

// ThreadSuspendCount: answered since Windows 8.1; older systems refuse the class.
const ULONG kThreadSuspendCount = 35;
// ThreadIsTerminated: a ULONG, nonzero once the thread has ended.
const ULONG kThreadIsTerminated = 20;
const LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002L);
const LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003L);
const LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

NtQueryInformationThreadFn QueryThread()
{
    // Looked up once, on the first call, and kept. A null result means the query is absent, and
    // callers treat that as a system that cannot answer.
    static const NtQueryInformationThreadFn query = []() {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        FARPROC proc = ntdll ? GetProcAddress(ntdll, "NtQueryInformationThread") : nullptr;
        return reinterpret_cast<NtQueryInformationThreadFn>(reinterpret_cast<void (*)()>(proc));
    }();
    return query;
}

// The suspend count of thread `tid`; -1 when it cannot be read, -2 when the thread has ended.
long SuspendCountOf(DWORD tid)
{
    C_Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid));
    // ERROR_INVALID_PARAMETER is taken as an ended thread (-2). Any other open failure gives -1.
    if (!thread.IsValid()) return GetLastError() == ERROR_INVALID_PARAMETER ? -2 : -1;
    unsigned long count = 0;
    // A refused query and a failed one both give -1 here; the caller cannot tell them apart.
    if (tarnel_QuerySuspendCount(thread.Get(), &count) != SuspendQueryRead) return -1;
    return static_cast<long>(count);
}

}  // namespace

E_SuspendQuery tarnel_SuspendQueryOutcome(LONG status)
{
    // Any status of 0 or above counts as success, so informational and warning codes still yield a
    // count.
    if (status >= 0) return SuspendQueryRead;
    // A system that lacks the class says so for every thread alike.
    if (status == kStatusInvalidInfoClass || status == kStatusNotImplemented || status == kStatusInfoLengthMismatch)
        return SuspendQueryRefused;
    return SuspendQueryFailed;
}

E_SuspendQuery tarnel_QuerySuspendCount(HANDLE thread, unsigned long* count)
{
    NtQueryInformationThreadFn query = QueryThread();
    // Checked before the arguments, so a system without the query answers Refused even for a null
    // handle.
    if (!query) return SuspendQueryRefused;
    if (!thread || !count) return SuspendQueryFailed;
    ULONG value = 0;
    const E_SuspendQuery outcome =
        tarnel_SuspendQueryOutcome(query(thread, kThreadSuspendCount, &value, sizeof value, nullptr));
    if (outcome == SuspendQueryRead) *count = value;
    return outcome;
}

bool tarnel_ThreadHasEnded(HANDLE thread)
{
    if (!thread) return false;
    NtQueryInformationThreadFn query = QueryThread();
    ULONG terminated = 0;
    // Falls back to the exit code when the query is missing or its status is negative.
    if (query && query(thread, kThreadIsTerminated, &terminated, sizeof terminated, nullptr) >= 0)
        return terminated != 0;
    DWORD code = 0;
    return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE;
}

E_FrozenState tarnel_FrozenStateOf(int suspended, int threads)
{
    // Example: 3 suspended of 3 gives FrozenWhole and 1 of 3 gives FrozenPartly. An unknown count
    // of -1 gives FrozenNone.
    if (suspended <= 0 || threads <= 0) return FrozenNone;
    return suspended >= threads ? FrozenWhole : FrozenPartly;
}

int tarnel_SuspendedThreadCount(DWORD pid)
{
    std::vector<tag_ThreadCounts> counts;
    tarnel_ReadThreadCounts(std::vector<DWORD>(1, pid), counts);
    // counts holds exactly one entry after the call, so this index is in range; on failure it
    // reads -1.
    return counts[0].nSuspended;
}

bool tarnel_ReadThreadCounts(const std::vector<DWORD>& pids, std::vector<tag_ThreadCounts>& counts)
{
    // Filled with the unknown value first, so both early returns leave every entry at -1.
    const tag_ThreadCounts unknown = {-1, 0};
    counts.assign(pids.size(), unknown);
    if (!QueryThread()) return false;
    C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.IsValid()) return false;
    const tag_ThreadCounts none = {0, 0};
    // Entries start from zero only once a thread list exists.
    counts.assign(pids.size(), none);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        for (size_t i = 0; i < pids.size(); ++i) {
            // A process already marked unknown is skipped, so its -1 is never counted back up, and
            // its nTotal stops growing.
            if (pids[i] != entry.th32OwnerProcessID || counts[i].nSuspended < 0) continue;
            const long count = SuspendCountOf(entry.th32ThreadID);
            if (count == -2) continue;  // ended meanwhile
            ++counts[i].nTotal;
            // One thread that cannot be asked makes the whole process unknown; nTotal still
            // includes that thread.
            if (count == -1) counts[i].nSuspended = -1;
            if (count > 0) ++counts[i].nSuspended;
        }
    }
    // True even when no listed thread belongs to a requested process; such entries stay at zero
    // suspended and zero total.
    return true;
}

}  // namespace common
}  // namespace tarnel
