// Test support for the process actions: captured console text, thread suspend counts, windows
// of a process, ending of child processes, temporary folders and environment blocks.
#include "tests/support/actions_support.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "tests/support/harness.h"
#include "tests/support/stdout_capture_support.h"

namespace actionsupport {

// Forwards to the shared capture helper, which does the redirection and decoding.
std::wstring CaptureConsoleText(const std::function<void()>& action) { return testsupport::CaptureStdoutText(action); }

std::vector<DWORD> ThreadIds(DWORD pid)
{
    std::vector<DWORD> ids;
    // The snapshot lists the threads of every process (the pid argument is ignored for threads),
    // so they are filtered by owner below. If the snapshot fails, the list is empty.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 te = {};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID == pid) ids.push_back(te.th32ThreadID);
    }
    CloseHandle(snap);
    return ids;
}

std::vector<int> SuspendCounts(DWORD pid)
{
    std::vector<int> counts;
    std::vector<DWORD> ids = ThreadIds(pid);
    for (DWORD id : ids) {
        HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
        if (!t) continue;
        // SuspendThread returns the count before its own increment, and ResumeThread undoes that
        // increment. Threads that cannot be opened or suspended are left out, so the list can be
        // shorter than the id list.
        DWORD previous = SuspendThread(t);
        if (previous != static_cast<DWORD>(-1)) {
            ResumeThread(t);
            counts.push_back(static_cast<int>(previous));
        }
        CloseHandle(t);
    }
    return counts;
}

int ThreadSuspendCount(DWORD tid)
{
    typedef LONG(WINAPI * QueryFn)(HANDLE, ULONG, void*, ULONG, ULONG*);
    // The information class number for the suspend count, passed to NtQueryInformationThread.
    // Unlike SuspendCounts, this query leaves the thread's count unchanged.
    const ULONG kThreadSuspendCount = 35;
    QueryFn query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    HANDLE t = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid);
    if (!query || !t) {
        if (t) CloseHandle(t);
        return -1;
    }
    ULONG count = 0;
    const LONG status = query(t, kThreadSuspendCount, &count, sizeof count, nullptr);
    CloseHandle(t);
    // Status 0 is success. Any other status gives -1.
    return status == 0 ? static_cast<int>(count) : -1;
}

namespace {

// Carries the pid and the output list through EnumWindows' LPARAM.
struct WindowSearch {
    DWORD pid;
    std::vector<HWND>* out;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == search->pid) search->out->push_back(hwnd);
    // Returning TRUE continues the enumeration through every top-level window.
    return TRUE;
}

// Depth first: files are deleted and subfolders emptied before the folder itself is removed.
// Failures are ignored. "." and ".." are skipped so the walk never climbs to the parent or loops
// on itself.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

bool PatchCommandLineLength(HANDLE process, USHORT length)
{
    typedef LONG(NTAPI * QueryFn)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    QueryFn query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    ULONG_PTR info[6] = {};
    ULONG returned = 0;
    // Class 0 returns the basic information, whose second field is the PEB address. It fails when
    // ntdll lacks the call, when the query returns a nonzero status, or when the address is null.
    if (!query || query(process, 0, info, sizeof info, &returned) != 0 || !info[1]) return false;
    ULONG_PTR parameters = 0;
    SIZE_T done = 0;
    // The pointer at PEB + 0x20 is the parameters block, and the two-byte length is written at
    // 0x70 inside it.
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(info[1] + 0x20), &parameters, sizeof parameters, &done))
        return false;
    return WriteProcessMemory(process, reinterpret_cast<void*>(parameters + 0x70), &length, sizeof length, &done) != 0;
}

std::vector<HWND> WindowsOf(DWORD pid)
{
    std::vector<HWND> windows;
    WindowSearch search = {pid, &windows};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return windows;
}

void EndChildProcesses() { EndChildProcesses(GetCurrentProcessId()); }

void EndChildProcesses(DWORD parentPid)
{
    std::vector<DWORD> children;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe)) {
        // This test program itself is never ended, even if it is listed with that parent id.
        if (pe.th32ParentProcessID == parentPid && pe.th32ProcessID != GetCurrentProcessId())
            children.push_back(pe.th32ProcessID);
    }
    CloseHandle(snap);
    // The ids are all collected and the snapshot closed before any process is ended. Each process
    // then gets up to 5 seconds to exit.
    for (DWORD pid : children) {
        testsupport::ResumeProcessThreads(pid);
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!h) continue;
        TerminateProcess(h, 0);
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
    }
}

TempFolder::TempFolder(const std::wstring& tag)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // The serial keeps folders within one run apart, and the pid keeps concurrent runs apart. For
    // example, the second folder with tag "x" in process 1234 is <temp>vakto_x_1234_2; the temp
    // path already ends in a backslash.
    static int serial = 0;
    m_path = std::wstring(dir) + L"vakto_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
             std::to_wstring(++serial);
    // Leftovers from an earlier run that had the same pid are cleared first.
    RemoveTree(m_path);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(m_path); }

DWORD RestartedPid(const std::wstring& line, DWORD oldPid)
{
    const std::wstring head = L"pid [" + std::to_wstring(oldPid) + L"] reboot success! new pid [";
    // At least one digit plus the closing bracket must follow the head, so empty digits never
    // reach stoull. For example, with old pid 10, "pid [10] reboot success! new pid [42]" yields
    // 42.
    if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + 2 || line.back() != L']') return 0;
    const std::wstring digits = line.substr(head.size(), line.size() - head.size() - 1);
    // At most 10 digits, so stoull cannot overflow. Values above 0xFFFFFFFF then return 0.
    if (digits.find_first_not_of(L"0123456789") != std::wstring::npos || digits.size() > 10) return 0;
    unsigned long long id = std::stoull(digits);
    return id <= 0xFFFFFFFFull ? static_cast<DWORD>(id) : 0;
}

std::vector<std::wstring> EnvironmentStrings(const wchar_t* block)
{
    std::vector<std::wstring> strings;
    if (!block) return strings;
    // The walk stops at the first empty string, which is where the block ends. A null block gives
    // an empty list.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) strings.push_back(p);
    return strings;
}

std::vector<std::wstring> PortableEnvironment(const wchar_t* block)
{
    std::vector<std::wstring> kept;
    for (const std::wstring& s : EnvironmentStrings(block)) {
        // The search for '=' starts at index 1, so a name that begins with '=', as in "=C:=C:\\",
        // keeps it. A string without '=' counts as a name in full.
        std::wstring name = s.substr(0, s.find(L'=', 1));
        std::wstring upper = name;
        for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
        // The prefix is compared after uppercasing, so names such as "WineDebug" are dropped as
        // well.
        if (upper.compare(0, 4, L"WINE") == 0 || upper == L"SYSTEMDRIVE" || upper == L"SYSTEMROOT") continue;
        kept.push_back(s);
    }
    // Sorted so that comparisons do not depend on the order in the block.
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::wstring MakeEnvironmentBlock(const std::vector<std::wstring>& strings)
{
    std::wstring block;
    for (const std::wstring& s : strings) {
        block += s;
        block.push_back(L'\0');
    }
    // This adds the empty string that ends the block. An empty list gives a single NUL, and with
    // the string's own terminator it reads as an empty block.
    block.push_back(L'\0');
    return block;
}

}  // namespace actionsupport
