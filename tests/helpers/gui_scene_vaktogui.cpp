// Scene for the README picture: Wine's notepad (a Japanese title) with vaktogui beside it, stopped
// and listed with an id of five digits, as on a busy Windows. Prints
// "ready X Y W H" (the area worth keeping) once the screen is set, waits for a line on its input,
// then closes vaktogui (answering its question, which resumes notepad) and ends the programs.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

const DWORD kWaitMs = 20000;

struct Found {
    DWORD pid;
    const wchar_t* className;
    HWND hWnd;
};

BOOL CALLBACK FindTop(HWND hWnd, LPARAM lParam)
{
    Found* f = reinterpret_cast<Found*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(hWnd, &owner);
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, 64);
    if (owner != f->pid || !IsWindowVisible(hWnd) || (f->className && lstrcmpiW(name, f->className) != 0)) return TRUE;
    f->hWnd = hWnd;
    return FALSE;
}

HWND WaitTop(DWORD pid, const wchar_t* className)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWaitMs; Sleep(20)) {
        Found f = {pid, className, nullptr};
        EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
        if (f.hWnd) return f.hWnd;
    }
    return nullptr;
}

bool Start(const std::wstring& commandLine, PROCESS_INFORMATION* pi)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, pi)) return false;
    CloseHandle(pi->hThread);
    return true;
}

std::wstring OwnDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L"\\/"));
}

bool IsBeside(HWND gui, HWND target)
{
    RECT a, b;
    return GetWindowRect(gui, &a) && GetWindowRect(target, &b) && a.left == b.right && a.top == b.top;
}

int Fail(const char* what)
{
    std::printf("failed: %s\n", what);
    std::fflush(stdout);
    return 1;
}

// Threads of a process, from a snapshot.
int ThreadCount(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid) ++count;
    CloseHandle(snapshot);
    return count;
}

// Follows the window as a user would (activating it), then presses the stop button.
bool StopBeside(HWND main, HWND target)
{
    SetForegroundWindow(target);
    DWORD start = GetTickCount();
    while (!IsBeside(main, target) && GetTickCount() - start < kWaitMs) Sleep(20);
    if (!IsBeside(main, target)) return false;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(main, 9999), BM_CLICK, 0, 0, SMTO_NORMAL, kWaitMs, &result);
    // The console tool runs on the GUI's other thread: the buttons come back when it has ended.
    start = GetTickCount();
    while (!IsWindowEnabled(GetDlgItem(main, 9999)) && GetTickCount() - start < kWaitMs) Sleep(20);
    return true;
}

void End(PROCESS_INFORMATION& pi)
{
    if (!pi.hProcess) return;
    TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hProcess);
    pi.hProcess = nullptr;
}

}  // namespace

int wmain()
{
    // Ids on Windows mostly have four or five digits; a few thousand waiting threads take the low
    // ones here, so the programs started next get ids as long.
    const int kFillerThreads = 2600;
    PROCESS_INFORMATION filler = {}, notepad = {}, gui = {};
    if (!Start(L"\"" + OwnDir() + L"\\vakto_target.exe\" --idle-threads " + std::to_wstring(kFillerThreads) +
                   L" --lifetime 600000",
               &filler))
        return Fail("filler");
    for (DWORD start = GetTickCount();
         ThreadCount(filler.dwProcessId) < kFillerThreads && GetTickCount() - start < 60000;)
        Sleep(100);
    if (!Start(L"notepad.exe", &notepad)) return Fail("notepad");
    HWND editor = WaitTop(notepad.dwProcessId, nullptr);
    if (!editor) return Fail("notepad window");
    SetWindowPos(editor, nullptr, 40, 40, 420, 260, SWP_NOZORDER | SWP_NOACTIVATE);

    // The program directory is expected to hold vaktogui, its DLL and vakto.
    if (!Start(L"\"" + OwnDir() + L"\\vaktogui.exe\"", &gui)) return Fail("vaktogui");
    HWND main = WaitTop(gui.dwProcessId, L"vaktogui");
    if (!main) return Fail("vaktogui window");
    if (!StopBeside(main, editor)) return Fail("following notepad");
    InvalidateRect(main, nullptr, TRUE);
    Sleep(300);  // let every window finish painting before the picture is taken

    RECT a, b;
    GetWindowRect(editor, &a);
    GetWindowRect(main, &b);
    const int margin = 16;
    int left = a.left - margin, top = a.top - margin;
    int width = static_cast<int>(b.right) + margin - left, height = static_cast<int>(a.bottom) + margin - top;
    std::printf("ready %d %d %d %d\n", left, top, width, height);
    std::fflush(stdout);
    char line[16];
    std::fgets(line, sizeof line, stdin);

    PostMessageW(main, WM_CLOSE, 0, 0);
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWaitMs; Sleep(20)) {
        Found f = {gui.dwProcessId, L"#32770", nullptr};
        EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
        if (f.hWnd) {
            PostMessageW(GetDlgItem(f.hWnd, IDOK), BM_CLICK, 0, 0);
            break;
        }
    }
    if (WaitForSingleObject(gui.hProcess, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(gui.hProcess, 1);
    CloseHandle(gui.hProcess);
    End(notepad);
    End(filler);
    return 0;
}
