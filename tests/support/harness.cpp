// Test harness: locating built programs, running them with captured output, and target processes.
#include "tests/support/harness.h"

#include <tlhelp32.h>

#include "tests/helpers/vakto_target_shared.h"

namespace testsupport {

// Takes the running executable's path and cuts it at the last slash or backslash; with no
// separator it falls back to ".".
std::wstring BinDir()
{
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : p.substr(0, slash);
}

std::wstring BinPath(const std::wstring& file) { return BinDir() + L"\\" + file; }

// Works in two passes: the first call measures the UTF-16 length and the second fills a string of
// exactly that size. Empty input returns at once without calling the API.
std::wstring FromCodePage(const std::string& bytes, UINT codePage)
{
    if (bytes.empty()) return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
    return out;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Quote(const std::wstring& argument) { return L"\"" + argument + L"\""; }

namespace {

// Closes on scope exit and treats both null and INVALID_HANDLE_VALUE as no handle, so the callers'
// early returns release whatever was opened.
struct Handle {
    HANDLE h = nullptr;
    ~Handle()
    {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// With `pipes`, stdout and stderr share one pipe and stdin gets another. The parent's ends
// (outRead, inWrite) are made non-inheritable, and the child's ends close when their Handle guards
// go out of scope, after CreateProcess has passed them on. Without pipes, nothing is inherited.
bool CreateChild(const std::wstring& commandLine, const RunOptions& options, bool pipes, HANDLE* outRead,
                 HANDLE* inWrite, PROCESS_INFORMATION* pi)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    Handle outWrite, inRead;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (pipes) {
        if (!CreatePipe(outRead, &outWrite.h, &sa, 0)) return false;
        SetHandleInformation(*outRead, HANDLE_FLAG_INHERIT, 0);
        if (!CreatePipe(&inRead.h, inWrite, &sa, 0)) return false;
        SetHandleInformation(*inWrite, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = outWrite.h;
        si.hStdError = outWrite.h;
        si.hStdInput = inRead.h;
    }
    std::wstring cmd = commandLine;
    // CREATE_UNICODE_ENVIRONMENT matches the wide environment block in RunOptions.
    // CREATE_NO_WINDOW is used only when output is captured.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (pipes ? CREATE_NO_WINDOW : 0);
    if (options.token)
        return CreateProcessAsUserW(options.token, nullptr, &cmd[0], nullptr, nullptr, pipes ? TRUE : FALSE, flags,
                                    const_cast<wchar_t*>(options.environment), options.directory, &si, pi) != 0;
    return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, pipes ? TRUE : FALSE, flags,
                          const_cast<wchar_t*>(options.environment), options.directory, &si, pi) != 0;
}

}  // namespace

RunResult RunProgram(const std::wstring& commandLine, const RunOptions& options)
{
    RunResult result;
    Handle outRead, inWrite;
    PROCESS_INFORMATION pi = {};
    // On failure `started` stays false and every other field keeps its default.
    if (!CreateChild(commandLine, options, true, &outRead.h, &inWrite.h, &pi)) return result;
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    result.started = true;
    if (!options.input.empty()) {
        DWORD written = 0;
        WriteFile(inWrite.h, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
    }
    // Closing our write end at once gives the child end-of-file on standard input right after the
    // given bytes, or immediately when there is no input.
    CloseHandle(inWrite.h);
    inWrite.h = nullptr;
    DWORD start = GetTickCount();
    char buf[8192];
    for (;;) {
        DWORD avail = 0;
        // Peeks first so ReadFile never blocks. While data keeps arriving the loop reads again
        // without sleeping.
        if (PeekNamedPipe(outRead.h, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
            DWORD n = 0;
            if (ReadFile(outRead.h, buf, sizeof buf < avail ? sizeof buf : avail, &n, nullptr) && n > 0) {
                result.output.append(buf, n);
                continue;
            }
        }
        // The exit check runs only when no data was waiting. The final drain then collects bytes
        // written just before exit.
        if (WaitForSingleObject(process.h, 0) == WAIT_OBJECT_0) {
            // Drain what is left after the child ended.
            while (PeekNamedPipe(outRead.h, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
                DWORD n = 0;
                if (!ReadFile(outRead.h, buf, sizeof buf < avail ? sizeof buf : avail, &n, nullptr) || n == 0) break;
                result.output.append(buf, n);
            }
            break;
        }
        // On timeout the child is terminated and given up to five seconds to end. The exit code
        // read afterwards is whatever the terminated process reports.
        if (GetTickCount() - start > options.timeoutMs) {
            result.timedOut = true;
            TerminateProcess(process.h, 259);
            WaitForSingleObject(process.h, 5000);
            break;
        }
        Sleep(5);
    }
    GetExitCodeProcess(process.h, &result.exitCode);
    return result;
}

// Builds a restricted copy of our own token with SeDebugPrivilege deleted, then duplicates it as
// the requested type. The intermediate handles close on return, so only the duplicate is handed
// out.
HANDLE TokenWithoutDebugPrivilege(TOKEN_TYPE type)
{
    Handle process;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process.h)) return nullptr;
    LUID_AND_ATTRIBUTES removed = {};
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &removed.Luid)) return nullptr;
    Handle restricted;
    if (!CreateRestrictedToken(process.h, 0, 0, nullptr, 1, &removed, 0, nullptr, &restricted.h)) return nullptr;
    HANDLE token = nullptr;
    if (!DuplicateTokenEx(restricted.h, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, type, &token)) return nullptr;
    return token;
}

RunResult RunVakto(const std::wstring& arguments, const RunOptions& options)
{
    std::wstring cmd = Quote(BinPath(L"vakto.exe"));
    // With no arguments the command line is just the quoted path, with no trailing space.
    if (!arguments.empty()) cmd += L" " + arguments;
    return RunProgram(cmd, options);
}

std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Example: "a\r\nb\n" gives "a" and "b", because start reaches the end after the last LF.
    // "a\n\nb" gives "a", "" and "b". Only a CR right before the LF is dropped.
    while (start < text.size()) {
        size_t nl = text.find(L'\n', start);
        if (nl == std::wstring::npos) nl = text.size();
        size_t end = nl;
        if (end > start && text[end - 1] == L'\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

TargetProcess::~TargetProcess() { Kill(); }

bool TargetProcess::Start(const std::wstring& arguments, const RunOptions& options, const std::wstring& program)
{
    return StartRaw(Quote(BinPath(program)) + L" " + arguments, options);
}

bool TargetProcess::StartRaw(const std::wstring& commandLine, const RunOptions& options)
{
    // Any process this object already owns is killed first, so one object tracks at most one
    // process.
    Kill();
    PROCESS_INFORMATION pi = {};
    if (!CreateChild(commandLine, options, false, nullptr, nullptr, &pi)) return false;
    CloseHandle(pi.hThread);
    m_process = pi.hProcess;
    m_pid = pi.dwProcessId;
    return true;
}

// Opens read-only the shared mapping named after the pid. Once it is mapped, later calls return at
// once. It fails until the target has created the mapping.
bool TargetProcess::OpenHeartbeat()
{
    if (m_view) return true;
    wchar_t name[64];
    vakto_target::MappingName(m_pid, name, 64);
    m_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (!m_mapping) return false;
    m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(vakto_target::Heartbeat));
    return m_view != nullptr;
}

bool TargetProcess::WaitReady(DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // Keeps polling while the mapping is missing or `ready` is unset, and gives up early when the
    // process has ended.
    while (GetTickCount() - start < timeoutMs) {
        if (OpenHeartbeat() && static_cast<vakto_target::Heartbeat*>(m_view)->ready) return true;
        if (!IsRunning()) return false;
        Sleep(10);
    }
    return false;
}

bool TargetProcess::IsRunning() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }

DWORD TargetProcess::ExitCode() const
{
    DWORD code = 0;
    if (m_process) GetExitCodeProcess(m_process, &code);
    return code;
}

bool TargetProcess::WaitExit(DWORD timeoutMs) const
{
    return m_process && WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0;
}

// -1, here and in Threads, means the heartbeat has not been opened.
LONG64 TargetProcess::Beats() const { return m_view ? static_cast<vakto_target::Heartbeat*>(m_view)->total : -1; }

LONG TargetProcess::Threads() const { return m_view ? static_cast<vakto_target::Heartbeat*>(m_view)->threads : -1; }

DWORD TargetProcess::ParkedThread() const
{
    return m_view ? static_cast<DWORD>(static_cast<vakto_target::Heartbeat*>(m_view)->parkedThread) : 0;
}

DWORD TargetProcess::WindowChild() const
{
    return m_view ? static_cast<DWORD>(static_cast<vakto_target::Heartbeat*>(m_view)->windowChild) : 0;
}

DWORD TargetProcess::SuspendedChild() const
{
    return m_view ? static_cast<DWORD>(static_cast<vakto_target::Heartbeat*>(m_view)->suspendedChild) : 0;
}

bool TargetProcess::IsBeating(DWORD limitMs) const
{
    // Compares against the count at call time, polling every 5 ms. With no heartbeat open both
    // reads give -1, so the result is false once the limit has passed.
    const LONG64 before = Beats();
    const DWORD start = GetTickCount();
    for (;;) {
        if (Beats() != before) return true;
        if (GetTickCount() - start >= limitMs) return false;
        Sleep(5);
    }
}

bool TargetProcess::IsStill(DWORD windowMs) const
{
    const LONG64 before = Beats();
    // One sample after the whole window. With no heartbeat open both reads are -1, so the result
    // is true.
    Sleep(windowMs);
    return Beats() == before;
}

void TargetProcess::ResumeAll() const
{
    if (m_pid) ResumeProcessThreads(m_pid);
}

void TargetProcess::Kill()
{
    if (m_process) {
        ResumeAll();
        TerminateProcess(m_process, 0);
        WaitForSingleObject(m_process, 5000);
        CloseHandle(m_process);
    }
    if (m_view) UnmapViewOfFile(m_view);
    if (m_mapping) CloseHandle(m_mapping);
    // All fields are reset, so the same object can be started again.
    m_process = nullptr;
    m_view = nullptr;
    m_mapping = nullptr;
    m_pid = 0;
}

void ResumeProcessThreads(DWORD pid)
{
    // Takes a snapshot of every thread in the system and keeps only those owned by `pid`.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 te = {};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != pid) continue;
        HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID);
        if (!t) continue;
        // ResumeThread returns the previous count, so the loop stops once that count was 1 or 0,
        // or when the call fails, with at most 1000 calls per thread. Example: a count of 3
        // returns 3, 2 and 1, which leaves it at 0.
        for (int i = 0; i < 1000; ++i) {
            DWORD previous = ResumeThread(t);
            if (previous == static_cast<DWORD>(-1) || previous <= 1) break;
        }
        CloseHandle(t);
    }
    CloseHandle(snap);
}

}  // namespace testsupport
