// vakto.exe as a running process that a test watches and ends.
#include "tests/support/console_vakto_support.h"

#include <tlhelp32.h>

#include "tests/support/harness.h"

namespace testsupport {

ConsoleVakto::~ConsoleVakto()
{
    if (m_process) {
        if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) TerminateProcess(m_process, 259);
        // Ends a child that is still running before closing its handle: the zero-timeout wait
        // tells a running process from an ended one, and the bounded wait afterwards gives the
        // termination up to five seconds to finish.
        WaitForSingleObject(m_process, 5000);
        CloseHandle(m_process);
    }
    if (m_read) CloseHandle(m_read);
}

bool ConsoleVakto::Start(const std::wstring& arguments)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&m_read, &write, &sa, 0)) return false;
    // Only the write end goes to the child, so this process keeps the one read end.
    SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // Standard input stays this program's own, and no new console is requested, so the child
    // shares this console and gets its console events.
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write;
    si.hStdError = write;
    std::wstring cmd = Quote(BinPath(L"vakto.exe")) + L" " + arguments;
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Closed whether or not creation succeeded. The child holds its own inherited copy, so once it
    // and anything that inherited the handle from it have ended, no writer is left.
    CloseHandle(write);
    if (!ok) return false;
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_pid = pi.dwProcessId;
    return true;
}

bool ConsoleVakto::Terminate()
{
    return TerminateProcess(m_process, 1) && WaitForSingleObject(m_process, 5000) == WAIT_OBJECT_0;
}

bool ConsoleVakto::WaitFor(const std::wstring& needle, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Drain();
        if (Text().find(needle) != std::wstring::npos) return true;
        // After the process has ended, one last drain picks up output written just before exit, so
        // a needle printed last is still found.
        if (WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) {
            Drain();
            return Text().find(needle) != std::wstring::npos;
        }
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
}

bool ConsoleVakto::WaitExit(DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // Draining while waiting keeps the pipe from filling up, which would block the child's writes
    // and keep it from exiting.
    while (WaitForSingleObject(m_process, 10) == WAIT_TIMEOUT) {
        Drain();
        if (GetTickCount() - start > timeoutMs) return false;
    }
    Drain();
    return true;
}

int ConsoleVakto::ExitCode() const
{
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<int>(code);
}

std::wstring ConsoleVakto::Text() const { return FromCodePage(m_bytes); }

void ConsoleVakto::Drain()
{
    char buf[4096];
    DWORD avail = 0;
    // Reads only as much as PeekNamedPipe reports, at most 4096 bytes at a time, so it never
    // blocks on an empty pipe.
    while (PeekNamedPipe(m_read, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
        DWORD n = 0;
        if (!ReadFile(m_read, buf, sizeof buf < avail ? sizeof buf : avail, &n, nullptr) || n == 0) return;
        m_bytes.append(buf, n);
    }
}

HANDLE OpenGuardOf(DWORD parent)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE guard = nullptr;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    // Stops at the first vakto.exe child of `parent` that is still running. The name is compared
    // without regard to case.
    for (BOOL ok = Process32FirstW(snap, &pe); ok && !guard; ok = Process32NextW(snap, &pe)) {
        if (pe.th32ParentProcessID != parent || _wcsicmp(pe.szExeFile, L"vakto.exe") != 0) continue;
        guard = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID);
        if (guard && WaitForSingleObject(guard, 0) == WAIT_OBJECT_0) {
            CloseHandle(guard);
            guard = nullptr;
        }
    }
    CloseHandle(snap);
    return guard;
}

}  // namespace testsupport
