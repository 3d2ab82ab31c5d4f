// Test support for the process actions: captured console text, thread suspend counts, windows
// of a process, ending of child processes, temporary folders and environment blocks.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace actionsupport {

// Runs `action` with the runtime's standard output sent to a temporary file in text mode (as a
// console or pipe is), under the "japanese" character-type locale of the program, and returns the
// text written, decoded from code page 932. Standard output and the locale are restored afterwards.
std::wstring CaptureConsoleText(const std::function<void()>& action);

// Thread ids of a process, from a fresh snapshot.
std::vector<DWORD> ThreadIds(DWORD pid);
// Suspend count of every thread of a process (each thread is suspended and resumed once to read it).
std::vector<int> SuspendCounts(DWORD pid);
// Suspend count of one thread, asked without touching it (NtQueryInformationThread); -1 when the
// thread cannot be opened or the system does not tell.
int ThreadSuspendCount(DWORD tid);
// Sets CommandLine.Length in a running 64-bit process's parameters, found independently of
// vakto's reader (offsets of the 64-bit process layout); the handle needs the rights to read and
// write the process's memory.
bool PatchCommandLineLength(HANDLE process, USHORT length);
// Top-level windows of a process, in the order EnumWindows reports them.
std::vector<HWND> WindowsOf(DWORD pid);

// Ends every running process whose parent is `parentPid` (resuming its threads first); a restart
// makes the restarting program the parent of the new process.
void EndChildProcesses(DWORD parentPid);
// The same for the children of this test program.
void EndChildProcesses();

// A folder under the temporary directory, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// The new process id of the line "pid [old] reboot success! new pid [new]"; 0 when the line is not
// exactly that for `oldPid`.
DWORD RestartedPid(const std::wstring& line, DWORD oldPid);

// Strings of a Unicode environment block (name=value), in block order.
std::vector<std::wstring> EnvironmentStrings(const wchar_t* block);
// The same without the variables Wine adds to every child (WINE*, SystemDrive, SystemRoot), sorted.
std::vector<std::wstring> PortableEnvironment(const wchar_t* block);
// A block made of the strings, each NUL-terminated, plus the final empty string.
std::wstring MakeEnvironmentBlock(const std::vector<std::wstring>& strings);

}  // namespace actionsupport
