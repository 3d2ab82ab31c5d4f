// Stands in for the console tool in GUI tests: appends its arguments as one line to the file named
// by GUI_FAKE_VAKTO_LOG and ends with the exit code in GUI_FAKE_VAKTO_EXIT (0 without it), or for a
// resume in GUI_FAKE_VAKTO_START_EXIT when that is set. With GUI_FAKE_VAKTO_HOLD it first waits
// (at most 30 s) until the named event, while it exists, is set, as a slow tool would keep the GUI
// waiting. With GUI_FAKE_VAKTO_LOG_END set it also logs "<arguments> ended" as it ends, so that a
// test sees whether another run began before this one was over. With GUI_FAKE_VAKTO_SUSPEND_ONE
// set, a stop suspends the last thread of its "/p" process (never the window's), as a stop that
// held only some threads. Otherwise, like the real tool, a stop that ends with 0 suspends every
// thread of the process once, and a resume that ends with 0 resumes each once (the GUI checks its
// list against what is really held). A "/c" word other than stop and start acts on nothing and
// ends with 1, as the real tool refuses an unknown command.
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

enum E_Threads { LastThread, EveryThread };

// Suspends (or resumes) the last listed thread, or every thread, of the process named by "/p ID"
// in the arguments.
void ActOnThreads(const wchar_t* arguments, E_Threads which, bool suspend)
{
    const wchar_t* p = wcsstr(arguments, L"/p ");
    if (!p) return;
    const DWORD pid = static_cast<DWORD>(wcstoul(p + 3, nullptr, 10));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD tids[1024];
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        if (which == LastThread) count = 0;
        if (count < 1024) tids[count++] = entry.th32ThreadID;
    }
    CloseHandle(snapshot);
    for (int i = 0; i < count; ++i) {
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tids[i]);
        if (!thread) continue;
        if (suspend) {
            SuspendThread(thread);
        } else {
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
}

enum E_FakeCommand { FakeStop, FakeStart, FakeUnknown };

// The word after "/c", read up to the next blank.
E_FakeCommand CommandOf(const wchar_t* arguments)
{
    const wchar_t* c = wcsstr(arguments, L"/c ");
    if (c == nullptr) return FakeUnknown;
    c += 3;
    size_t length = 0;
    while (c[length] && c[length] != L' ' && c[length] != L'\t') ++length;
    if (length == 4 && wcsncmp(c, L"stop", 4) == 0) return FakeStop;
    if (length == 5 && wcsncmp(c, L"start", 5) == 0) return FakeStart;
    return FakeUnknown;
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
    const E_FakeCommand command = CommandOf(arguments);
    if (command == FakeUnknown) return 1;
    const bool start = command == FakeStart;
    int code = 0;
    if (start && Variable(L"GUI_FAKE_VAKTO_START_EXIT", value)) {
        code = _wtoi(value);
    } else if (Variable(L"GUI_FAKE_VAKTO_EXIT", value)) {
        code = _wtoi(value);
    }
    if (!start && Variable(L"GUI_FAKE_VAKTO_SUSPEND_ONE", value)) {
        ActOnThreads(arguments, LastThread, true);
    } else if (code == 0) {
        ActOnThreads(arguments, EveryThread, !start);
    }
    return code;
}
