// Thread ids of one process: the native per-process walk, with the system thread snapshot as
// the fallback.
#include "vakto/thread_list.h"

#include <tlhelp32.h>

#include "foundation/handle.h"

namespace {

typedef LONG(WINAPI* NtGetNextThreadFn)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                        ULONG flags, HANDLE* next);

const LONG kStatusSuccess = 0;
const LONG kStatusNoMoreEntries = static_cast<LONG>(0x8000001AL);

// An entry of ntdll, looked up once by each caller; null where the system lacks it.
template <typename Fn>
Fn NtdllEntry(const char* name)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name))) : nullptr;
}

NtGetNextThreadFn NextThreadCall()
{
    static const NtGetNextThreadFn call = NtdllEntry<NtGetNextThreadFn>("NtGetNextThread");
    return call;
}

}  // namespace

bool SnapshotProcessThreads(DWORD pid, std::vector<DWORD>& threads)
{
    threads.clear();
    tarnel::C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.IsValid()) return false;
    THREADENTRY32 entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == pid) threads.push_back(entry.th32ThreadID);
    }
    return true;
}

bool WalkProcessThreads(DWORD pid, std::vector<DWORD>& threads)
{
    threads.clear();
    NtGetNextThreadFn next = NextThreadCall();
    if (!next) return false;
    tarnel::C_Handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!process.IsValid()) return false;
    tarnel::C_Handle thread;
    for (;;) {
        HANDLE following = nullptr;
        const LONG status = next(process.Get(), thread.Get(), THREAD_QUERY_LIMITED_INFORMATION, 0, 0, &following);
        if (status == kStatusNoMoreEntries) return true;
        // A thread the walk may not open would be missing from the list: let the snapshot, which
        // lists every thread, decide instead.
        if (status != kStatusSuccess || !following) break;
        thread.Reset(following);
        const DWORD tid = GetThreadId(thread.Get());
        if (tid == 0) break;
        threads.push_back(tid);
    }
    threads.clear();
    return false;
}

ThreadListSource ListProcessThreads(DWORD pid, std::vector<DWORD>& threads)
{
    if (WalkProcessThreads(pid, threads)) return ThreadListNative;
    return SnapshotProcessThreads(pid, threads) ? ThreadListSnapshot : ThreadListFailed;
}

// Acting on threads needs them opened for suspend and resume as well.
const ACCESS_MASK kActAccess = THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION;

C_ProcessThreads::C_ProcessThreads() : m_threadAccess(kActAccess) {}

C_ProcessThreads::~C_ProcessThreads() { Clear(); }

void C_ProcessThreads::Clear()
{
    m_handles.clear();
    m_ids.clear();
    m_process.Close();
}

DWORD C_ProcessThreads::Id(size_t index)
{
    if (m_ids[index] == 0 && m_handles[index].IsValid()) m_ids[index] = GetThreadId(m_handles[index].Get());
    return m_ids[index];
}

long C_ProcessThreads::SuspendCount(size_t index) const
{
    unsigned long count = 0;
    if (QuerySuspendCount(index, &count) != tarnel::common::SuspendQueryRead) return -1;
    return static_cast<long>(count);
}

tarnel::common::E_SuspendQuery C_ProcessThreads::QuerySuspendCount(size_t index, unsigned long* count) const
{
    // A thread from the snapshot has no handle to ask through.
    if (!m_handles[index].IsValid()) return tarnel::common::SuspendQueryFailed;
    return tarnel::common::tarnel_QuerySuspendCount(m_handles[index].Get(), count);
}

bool C_ProcessThreads::HasEnded(size_t index) const
{
    return m_handles[index].IsValid() && tarnel::common::tarnel_ThreadHasEnded(m_handles[index].Get());
}

bool C_ProcessThreads::WalkOn()
{
    NtGetNextThreadFn next = NextThreadCall();
    if (!next || !m_process.IsValid()) return false;
    HANDLE previous = m_handles.empty() ? nullptr : m_handles.back().Get();
    for (;;) {
        HANDLE following = nullptr;
        const LONG status = next(m_process.Get(), previous, m_threadAccess, 0, 0, &following);
        if (status == kStatusNoMoreEntries) return true;
        // A thread the walk may not open would be missing: the snapshot, which lists every
        // thread, decides instead.
        if (status != kStatusSuccess || !following) return false;
        m_handles.push_back(tarnel::C_Handle(following));
        m_ids.push_back(0);
        previous = following;
    }
}

bool C_ProcessThreads::Walk(DWORD pid, ACCESS_MASK threadAccess)
{
    m_threadAccess = threadAccess;
    if (!NextThreadCall()) return false;
    m_process.Reset(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    return m_process.IsValid() && WalkOn();
}

bool C_ProcessThreads::Extend()
{
    // An empty list has no place to go on from: walking from the start would meet every thread
    // again, and a process without threads has ended anyway.
    if (!m_process.IsValid() || m_handles.empty()) return m_process.IsValid();
    return WalkOn();
}

ThreadListSource C_ProcessThreads::Take(DWORD pid)
{
    Clear();
    if (Walk(pid, kActAccess)) return ThreadListNative;
    Clear();
    std::vector<DWORD> ids;
    if (!SnapshotProcessThreads(pid, ids)) return ThreadListFailed;
    m_ids = ids;
    // Snapshot threads have no handle: an empty owner each.
    m_handles.resize(ids.size());
    return ThreadListSnapshot;
}

bool C_ProcessThreads::TakeForQuery(DWORD pid)
{
    Clear();
    if (Walk(pid, THREAD_QUERY_LIMITED_INFORMATION)) return true;
    Clear();
    return false;
}
