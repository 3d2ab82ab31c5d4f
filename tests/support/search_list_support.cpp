// Test helpers for the target search and the process list: renamed target programs, environments,
// windows and snapshots of processes.
#include "tests/support/search_list_support.h"

#include <tlhelp32.h>

#include <string>

#include "tests/support/harness.h"
#include "foundation/handle.h"

namespace testsupport {

RenamedTarget::RenamedTarget(const std::wstring& fileName)
{
    wchar_t temp[MAX_PATH];
    // On any failure m_ok stays false; the destructor then removes only what exists, as m_path is
    // set only after the folder was made.
    if (!GetTempPathW(MAX_PATH, temp)) return;
    // The process id and tick count in the name keep the folders of different test processes
    // apart.
    m_dir = std::wstring(temp) + L"vakto_search_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(GetTickCount());
    if (!CreateDirectoryW(m_dir.c_str(), nullptr)) return;
    m_path = m_dir + L"\\" + fileName;
    // FALSE lets an existing file of that name be overwritten.
    m_ok = CopyFileW(BinPath(L"vakto_target.exe").c_str(), m_path.c_str(), FALSE) != 0;
}

RenamedTarget::~RenamedTarget()
{
    // Up to 50 attempts 20 ms apart, about one second in all, stopping early once the file is
    // deleted or already gone.
    if (!m_path.empty()) {
        // The process may take a moment to let go of its file after it ended.
        for (int i = 0;
             i < 50 && !DeleteFileW(m_path.c_str()) && GetFileAttributesW(m_path.c_str()) != INVALID_FILE_ATTRIBUTES;
             ++i)
            Sleep(20);
    }
    // RemoveDirectoryW removes only an empty folder, so it works only once the copy is deleted.
    if (!m_dir.empty()) RemoveDirectoryW(m_dir.c_str());
}

std::vector<wchar_t> EnvironmentWith(const std::wstring& extra)
{
    std::vector<wchar_t> block;
    const tarnel::C_EnvironmentStrings env(GetEnvironmentStringsW());
    // Each "NAME=value" string is copied together with its terminating zero.
    for (const wchar_t* s = env.Get(); *s; s += wcslen(s) + 1) block.insert(block.end(), s, s + wcslen(s) + 1);
    block.insert(block.end(), extra.begin(), extra.end());
    // One zero ends `extra`, the second ends the block; "A=1\0" plus "X=y" gives "A=1\0X=y\0\0".
    block.push_back(0);
    block.push_back(0);
    return block;
}

namespace {

struct WindowsOf {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param)
{
    WindowsOf* w = reinterpret_cast<WindowsOf*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == w->pid) w->windows.push_back(hwnd);
    // TRUE continues the enumeration, so every top-level window is examined.
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindowsOf(DWORD pid)
{
    WindowsOf w;
    w.pid = pid;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&w));
    return w.windows;
}

std::vector<SnapshotEntry> TakeSnapshot()
{
    std::vector<SnapshotEntry> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e = {};
    // Process32FirstW requires dwSize to be set before the first call.
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        out.push_back(SnapshotEntry{e.th32ProcessID, e.th32ParentProcessID, e.szExeFile});
    CloseHandle(snap);
    return out;
}

PidKiller::~PidKiller()
{
    // A pid of 0 means no process was ever set.
    if (!m_pid) return;
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, m_pid);
    if (!h) return;
    TerminateProcess(h, 0);
    // Waits up to 5 seconds for the process to end before the handle is closed.
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}

}  // namespace testsupport
