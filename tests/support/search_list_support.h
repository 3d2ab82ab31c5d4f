// Test helpers for the target search and the process list: console capture and renamed target programs.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Redirects this process's standard output (descriptor 1) into a temporary file until Finish, so
// that what the runtime's _putws and wprintf write can be compared. Text mode, as on a console.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    bool Active() const { return m_saved >= 0; }
    // Restores the output and returns the captured bytes decoded from code page 932.
    std::wstring Finish();

private:
    int m_saved = -1;
    int m_file = -1;
    std::wstring m_path;
};

// Sets the runtime's character type to "japanese" (as vakto does) and restores "C" when it ends.
class JapaneseLocale {
public:
    JapaneseLocale();
    ~JapaneseLocale();
    JapaneseLocale(const JapaneseLocale&) = delete;
    JapaneseLocale& operator=(const JapaneseLocale&) = delete;
};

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
