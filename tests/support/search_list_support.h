// Test helpers for the target search and the process list: renamed target programs, environments,
// windows and snapshots of processes. (Console capture: stdout_capture_support.h.)
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// A copy of vakto_target.exe under another file name in its own temporary folder; the folder
// and the copy are removed when the object ends (end the process first).
class RenamedTarget {
public:
    explicit RenamedTarget(const std::wstring& fileName);
    ~RenamedTarget();
    RenamedTarget(const RenamedTarget&) = delete;
    RenamedTarget& operator=(const RenamedTarget&) = delete;
    bool Ok() const { return m_ok; }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_dir;
    std::wstring m_path;
    bool m_ok = false;
};

// Environment block of this process with `extra` ("NAME=value") added, for RunOptions::environment.
std::vector<wchar_t> EnvironmentWith(const std::wstring& extra);

// Top-level windows of a process, in EnumWindows order.
std::vector<HWND> TopLevelWindowsOf(DWORD pid);

// Process ids and parents of one snapshot.
struct SnapshotEntry {
    DWORD pid;
    DWORD parentPid;
    std::wstring exeFile;
};
std::vector<SnapshotEntry> TakeSnapshot();

// Ends a process by id when the object ends (for grandchildren the test did not start itself).
class PidKiller {
public:
    explicit PidKiller(DWORD pid = 0) : m_pid(pid) {}
    ~PidKiller();
    PidKiller(const PidKiller&) = delete;
    PidKiller& operator=(const PidKiller&) = delete;
    void Set(DWORD pid) { m_pid = pid; }

private:
    DWORD m_pid;
};

}  // namespace testsupport
