// C_ProcessPin: opening a running process by id and reading its creation time and program name.
#include "vaktogui/process_pin.h"

#include <vector>

#include "foundation/process_identity.h"

namespace tarnel {

namespace {

// The head of a SYSTEM_PROCESS_INFORMATION record, as far as it is read here; the layout is the
// same for 32-bit and 64-bit code (pointers and their alignment move the later fields).
struct tag_CountedText {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};
struct tag_ListedProcess {
    ULONG nextEntryOffset;
    ULONG numberOfThreads;
    LARGE_INTEGER reserved[3];
    LARGE_INTEGER createTime;
    LARGE_INTEGER userTime;
    LARGE_INTEGER kernelTime;
    tag_CountedText imageName;
    LONG basePriority;
    HANDLE uniqueProcessId;
};

typedef LONG(WINAPI* QuerySystemFn)(ULONG, PVOID, ULONG, PULONG);
const ULONG kSystemProcessInformation = 5;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);

QuerySystemFn QuerySystem()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<QuerySystemFn>(
                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                 : nullptr;
}

}  // namespace

C_ProcessPin::C_ProcessPin() : m_ullCreated(0) {}

C_ProcessPin::~C_ProcessPin() {}

int C_ProcessPin::Open(const DWORD& pid)
{
    Close();
    if (pid == 0) return 0;
    m_handle.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    // An ended process stays openable while anyone holds a handle to it: it no longer runs.
    const ULONGLONG created = m_handle.IsValid() && WaitForSingleObject(m_handle.Get(), 0) == WAIT_TIMEOUT
                                  ? common::tarnel_ProcessCreationTime(m_handle.Get())
                                  : 0;
    if (created == 0) {
        Close();
        return 0;
    }
    m_ullCreated = created;
    return 1;
}

int C_ProcessPin::OpenSame(const DWORD& pid, const ULONGLONG& created)
{
    if (!Open(pid)) return 0;
    if (common::tarnel_IsSameCreationTime(created, m_ullCreated)) return 1;
    Close();
    return 0;
}

void C_ProcessPin::WaitEnd() const
{
    if (m_handle.IsValid()) WaitForSingleObject(m_handle.Get(), INFINITE);
}

int C_ProcessPin::WaitEnd(const DWORD& milliseconds) const
{
    return !m_handle.IsValid() || WaitForSingleObject(m_handle.Get(), milliseconds) != WAIT_TIMEOUT ? 1 : 0;
}

C_WString C_ProcessPin::GetFileName() const
{
    if (!m_handle.IsValid()) return C_WString();
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(m_handle.Get(), 0, path, &size)) return C_WString();
    C_WString full(path);
    int slash = full.LastIndexOf(L'\\');
    return slash < 0 ? full : full.SubString(slash + 1);
}

void C_ProcessPin::Close()
{
    m_handle.Close();
    m_ullCreated = 0;
}

ULONGLONG tarnel_ListedCreationTime(const DWORD& pid)
{
    QuerySystemFn query = QuerySystem();
    if (!query || pid == 0) return 0;
    // Query, grow to what was asked for (and a margin for processes started meanwhile), again.
    std::vector<ULONGLONG> buffer(64 * 1024 / sizeof(ULONGLONG));
    LONG status = kInfoLengthMismatch;
    for (int attempt = 0; attempt < 8 && status == kInfoLengthMismatch; ++attempt) {
        ULONG needed = 0;
        ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        status = query(kSystemProcessInformation, &buffer[0], size, &needed);
        if (status == kInfoLengthMismatch)
            buffer.resize((needed > size ? needed : size * 2) / sizeof(ULONGLONG) + 4096);
    }
    if (status < 0) return 0;
    const char* base = reinterpret_cast<const char*>(&buffer[0]);
    const size_t end = buffer.size() * sizeof(ULONGLONG);
    for (size_t offset = 0; offset + sizeof(tag_ListedProcess) <= end;) {
        const tag_ListedProcess* process = reinterpret_cast<const tag_ListedProcess*>(base + offset);
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(process->uniqueProcessId)) == pid)
            return static_cast<ULONGLONG>(process->createTime.QuadPart);
        if (process->nextEntryOffset == 0) break;
        offset += process->nextEntryOffset;
    }
    return 0;
}

int tarnel_IsSameProcessRunning(const DWORD& pid, const ULONGLONG& created)
{
    if (created == 0) return 0;
    C_ProcessPin pin;
    if (pin.Open(pid)) return common::tarnel_IsSameCreationTime(created, pin.GetCreated()) ? 1 : 0;
    // Only a process that is there and refuses to be opened is looked for in the list (reading
    // it for every id of a long journal would cost far more).
    C_Handle probe(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (probe.IsValid() || GetLastError() != ERROR_ACCESS_DENIED) return 0;
    return common::tarnel_IsSameCreationTime(created, tarnel_ListedCreationTime(pid)) ? 1 : 0;
}

}  // namespace tarnel
