// Test harness: locating built programs, running them with captured output, and target processes.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Directory of the running test program; the programs under test are built next to it.
std::wstring BinDir();
std::wstring BinPath(const std::wstring& file);

// Text conversions for comparing console output (programs write the ANSI code page, 932 here).
std::wstring FromCodePage(const std::string& bytes, UINT codePage = 932);
std::string ToUtf8(const std::wstring& text);

struct RunResult {
    bool started = false;
    bool timedOut = false;
    DWORD exitCode = 0;
    std::string output;  // stdout and stderr, raw bytes, in arrival order
    std::wstring Text() const { return FromCodePage(output); }
    int Code() const { return static_cast<int>(exitCode); }
};

struct RunOptions {
    DWORD timeoutMs = 60000;
    const wchar_t* environment = nullptr;  // Unicode environment block, or null to inherit
    const wchar_t* directory = nullptr;
    std::string input;       // written to the child's standard input
    HANDLE token = nullptr;  // primary token the child runs with, or null for ours
};

// Starts `commandLine` (first token is the program) and collects its output until it ends.
RunResult RunProgram(const std::wstring& commandLine, const RunOptions& options = RunOptions());

// Runs vakto.exe from the build with the given arguments (already quoted as needed).
RunResult RunVakto(const std::wstring& arguments, const RunOptions& options = RunOptions());

// Lines of a console text, split at CR LF (or LF), without the final empty line.
std::vector<std::wstring> Lines(const std::wstring& text);

std::wstring Quote(const std::wstring& argument);

// A vakto_target.exe process owned by a test. Its destructor resumes every thread and ends it,
// so a failing test never leaves a helper suspended.
class TargetProcess {
public:
    TargetProcess() = default;
    ~TargetProcess();
    TargetProcess(const TargetProcess&) = delete;
    TargetProcess& operator=(const TargetProcess&) = delete;

    // `arguments` are vakto_target options such as L"--windows 2 --title abc".
    bool Start(const std::wstring& arguments, const RunOptions& options = RunOptions(),
               const std::wstring& program = L"vakto_target.exe");
    // Starts with an exact command line (the program path is not added).
    bool StartRaw(const std::wstring& commandLine, const RunOptions& options = RunOptions());
    bool WaitReady(DWORD timeoutMs = 20000);

    DWORD Pid() const { return m_pid; }
    HANDLE Handle() const { return m_process; }
    bool IsRunning() const;
    DWORD ExitCode() const;
    bool WaitExit(DWORD timeoutMs) const;

    // Heartbeat of all threads; it stops growing while the process is suspended.
    LONG64 Beats() const;
    LONG Threads() const;
    // The thread it keeps suspended since its creation (--parked-thread), and the child it
    // started suspended (--suspended-child); 0 when it has none.
    DWORD ParkedThread() const;
    DWORD SuspendedChild() const;
    // The child with a window of its own (--window-child TITLE); 0 when it has none.
    DWORD WindowChild() const;
    // It runs: waits for the next beat, at most `limitMs` (a starved helper may beat late, and a
    // check that it runs must not fail for that).
    bool IsBeating(DWORD limitMs = 10000) const;
    // It is frozen: no beat during `windowMs`.
    bool IsStill(DWORD windowMs = 300) const;

    void ResumeAll() const;
    void Kill();

private:
    bool OpenHeartbeat();
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    HANDLE m_mapping = nullptr;
    void* m_view = nullptr;
};

// A copy of this process's token with SeDebugPrivilege deleted, as a user without it has:
// TokenPrimary to start a process with, TokenImpersonation for a thread. Null on failure; the
// caller closes it.
HANDLE TokenWithoutDebugPrivilege(TOKEN_TYPE type);

// Resumes every thread of a process until its suspend count is 0.
void ResumeProcessThreads(DWORD pid);

}  // namespace testsupport
