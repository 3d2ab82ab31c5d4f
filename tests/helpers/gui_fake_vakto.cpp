// Stands in for the console tool in GUI tests: appends its arguments as one line to the file named
// by GUI_FAKE_VAKTO_LOG and ends with the exit code in GUI_FAKE_VAKTO_EXIT (0 without it), or for a
// resume in GUI_FAKE_VAKTO_START_EXIT when that is set. With GUI_FAKE_VAKTO_HOLD it first waits
// (at most 30 s) until the named event, while it exists, is set, as a slow tool would keep the GUI
// waiting. With GUI_FAKE_VAKTO_LOG_END set it also logs "<arguments> ended" as it ends, so that a
// test sees whether another run began before this one was over. With GUI_FAKE_VAKTO_SUSPEND_ONE
// set, a stop suspends the last thread of its "/p" process (never the window's), as a stop that
// held only some threads.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdlib>
#include <cwchar>

namespace {

// The command line after the program token (quoted or not) and the blanks that follow it.
const wchar_t* Arguments(const wchar_t* line)
{
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

void AppendLine(const wchar_t* path, const wchar_t* text)
{
    HANDLE file =
        CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[2048];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof(line) - 2, nullptr, nullptr);
    if (n > 0) {
        line[n - 1] = '\n';
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    }
    CloseHandle(file);
}

bool Variable(const wchar_t* name, wchar_t* value) { return GetEnvironmentVariableW(name, value, 1024) - 1 < 1023; }

// Suspends the last listed thread of the process named by "/p ID" in the arguments.
void SuspendOneThread(const wchar_t* arguments)
{
    const wchar_t* p = wcsstr(arguments, L"/p ");
    if (!p) return;
    const DWORD pid = static_cast<DWORD>(wcstoul(p + 3, nullptr, 10));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD last = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid) last = entry.th32ThreadID;
    CloseHandle(snapshot);
    HANDLE thread = last ? OpenThread(THREAD_SUSPEND_RESUME, FALSE, last) : nullptr;
    if (!thread) return;
    SuspendThread(thread);
    CloseHandle(thread);
}

}  // namespace

int wmain()
{
    wchar_t value[1024];
    const wchar_t* arguments = Arguments(GetCommandLineW());
    if (Variable(L"GUI_FAKE_VAKTO_LOG", value)) AppendLine(value, arguments);
    if (Variable(L"GUI_FAKE_VAKTO_HOLD", value)) {
        // Only while the test holds the event: once it has gone, later runs end at once.
        HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, value);
        if (release) {
            WaitForSingleObject(release, 30000);
            CloseHandle(release);
        }
    }
    if (Variable(L"GUI_FAKE_VAKTO_LOG_END", value) && Variable(L"GUI_FAKE_VAKTO_LOG", value)) {
        wchar_t ended[1100];
        _snwprintf(ended, 1100, L"%ls ended", arguments);
        ended[1099] = L'\0';
        AppendLine(value, ended);
    }
    bool start = wcsstr(arguments, L"/c start") != nullptr;
    if (!start && Variable(L"GUI_FAKE_VAKTO_SUSPEND_ONE", value)) SuspendOneThread(arguments);
    if (start && Variable(L"GUI_FAKE_VAKTO_START_EXIT", value)) return _wtoi(value);
    if (Variable(L"GUI_FAKE_VAKTO_EXIT", value)) return _wtoi(value);
    return 0;
}
