// vakto.exe as a running process that a test watches and ends: its output read while it runs,
// and the console guard it starts.
#pragma once
#include <windows.h>

#include <string>

namespace testsupport {

// vakto.exe on this program's console, so that a console event reaches it; its output arrives
// through a pipe while it runs. Ended by the destructor if still running.
class ConsoleVakto {
public:
    ConsoleVakto() = default;
    ~ConsoleVakto();
    ConsoleVakto(const ConsoleVakto&) = delete;
    ConsoleVakto& operator=(const ConsoleVakto&) = delete;

    bool Start(const std::wstring& arguments);
    DWORD Pid() const { return m_pid; }
    // Ends it as Task Manager would: no console event, no chance to clean up.
    bool Terminate();
    // Collects output until it contains `needle`, the process ends or the time is up.
    bool WaitFor(const std::wstring& needle, DWORD timeoutMs);
    bool WaitExit(DWORD timeoutMs);
    int ExitCode() const;
    std::wstring Text() const;

private:
    void Drain();
    HANDLE m_process = nullptr;
    HANDLE m_read = nullptr;
    DWORD m_pid = 0;
    std::string m_bytes;
};

// The running guard that vakto `parent` started (a vakto.exe whose parent it is), opened to wait
// for and read its exit code; null when there is none.
HANDLE OpenGuardOf(DWORD parent);

}  // namespace testsupport
