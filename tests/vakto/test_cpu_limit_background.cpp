// A limit that follows the desktop (/c limit /o cpu=N,background or minimized) on real windows:
// the watch in this process, then vakto.exe holding helper processes only while the user does not
// see them, a tree whose window is a child's, the guard when vakto is killed, and user32 loaded
// for these items alone. These tests move the foreground: they hold the desktop lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/actions_support.h"
#include "tests/support/console_vakto_support.h"
#include "tests/support/harness.h"
#include "vakto/foreground_watch.h"
#include "vakto/revert_guard.h"

using namespace testsupport;
using namespace actionsupport;

namespace {

typedef std::vector<std::wstring> TextLines;

const DWORD kWaitMs = 20000;

std::wstring Id(DWORD pid) { return std::to_wstring(pid); }
std::wstring StartLine(DWORD pid) { return L"sucess! pid [" + Id(pid) + L"] limit ok"; }
std::wstring EndLine(DWORD pid) { return L"sucess! pid [" + Id(pid) + L"] limit end ok"; }

void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// A window of this program: "another window" to bring in front of the targets.
class OwnWindow {
public:
    OwnWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VaktoBackgroundProbe";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"background probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300,
                                   200, 120, nullptr, nullptr, wc.hInstance, nullptr);
        Pump();
    }
    ~OwnWindow()
    {
        if (m_window) DestroyWindow(m_window);
        Pump();
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    HWND Get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// Brings `window` to the front, again until it is there: after another program's end Wine may
// hand the foreground back to an earlier window just after the call.
bool BringToFront(HWND window)
{
    const DWORD start = GetTickCount();
    do {
        SetForegroundWindow(window);
        for (int i = 0; i < 10; ++i) {
            Pump();
            if (GetForegroundWindow() == window) return true;
            Sleep(20);
        }
    } while (GetTickCount() - start < kWaitMs);
    return false;
}

// The helper's own windows, without the hidden ones the system makes for a process (IME).
std::vector<HWND> TargetWindowsOf(DWORD pid)
{
    std::vector<HWND> windows;
    for (HWND window : WindowsOf(pid)) {
        wchar_t className[64] = {0};
        GetClassNameW(window, className, 64);
        if (wcscmp(className, L"vakto_target_wnd") == 0) windows.push_back(window);
    }
    return windows;
}

// The first `count` windows of helper `pid` (bounded poll: a new process shows them a little
// later); fewer when they did not come.
std::vector<HWND> WindowsOfHelper(DWORD pid, size_t count = 1)
{
    std::vector<HWND> windows;
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWaitMs; Sleep(20)) {
        windows = TargetWindowsOf(pid);
        if (windows.size() >= count) break;
    }
    return windows;
}

HWND WindowOf(DWORD pid)
{
    const std::vector<HWND> windows = WindowsOfHelper(pid);
    return windows.empty() ? nullptr : windows[0];
}

int HighestSuspendCount(DWORD pid)
{
    int highest = 0;
    for (DWORD tid : ThreadIds(pid)) highest = (std::max)(highest, ThreadSuspendCount(tid));
    return highest;
}

// Held: some thread of the process is seen suspended (bounded poll).
bool SeenHeld(DWORD pid)
{
    const DWORD start = GetTickCount();
    do {
        if (HighestSuspendCount(pid) > 0) return true;
        Pump();
        Sleep(1);
    } while (GetTickCount() - start < kWaitMs);
    return false;
}

// Free: no thread of the process is seen suspended for a whole second, many cycles of the limit
// (bounded poll).
bool SeenFree(DWORD pid)
{
    const DWORD start = GetTickCount();
    DWORD freeSince = start;
    do {
        const DWORD now = GetTickCount();
        if (HighestSuspendCount(pid) > 0)
            freeSince = now;
        else if (now - freeSince >= 1000)
            return true;
        Pump();
        Sleep(2);
    } while (GetTickCount() - start < kWaitMs);
    return false;
}

bool AllThreadsFree(DWORD pid)
{
    const std::vector<DWORD> tids = ThreadIds(pid);
    for (DWORD tid : tids)
        if (ThreadSuspendCount(tid) != 0) return false;
    return !tids.empty();
}

bool HasUser32(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL ok = Module32FirstW(snapshot, &entry); ok && !found; ok = Module32NextW(snapshot, &entry))
        found = lstrcmpiW(entry.szModule, L"user32.dll") == 0;
    CloseHandle(snapshot);
    return found;
}

DWORD ExitCodeOf(HANDLE process)
{
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

BOOL WINAPI SurviveConsoleEvents(DWORD) { return TRUE; }

// Wine 8 delivers only CTRL_C_EVENT, to every process on the console: vakto shares a console
// freshly allocated by this program (after the helpers were started), which survives the event.
void TakeFreshConsole()
{
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(SurviveConsoleEvents, TRUE);
}

// Ends the limit by Ctrl+C; it must end with exit code 0 and these start and end lines.
void EndByCtrlC(ConsoleVakto& vakto, const TextLines& expected)
{
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    TextLines lines = Lines(vakto.Text());
    TextLines sorted = expected;
    std::sort(lines.begin(), lines.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, lines) << ToUtf8(vakto.Text());
}

void EndProcess(DWORD pid)
{
    ResumeProcessThreads(pid);
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

}  // namespace

// ---- The watch in this process, on this program's own window ----

// This program's own window, and another program's window to put in front instead.
class ForegroundWatchDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, own.Get());
        ASSERT_TRUE(other.Start(L"--windows 1 --title vakto_watch_other") && other.WaitReady());
        otherWindow = WindowOf(other.Pid());
        ASSERT_NE(nullptr, otherWindow);
    }

    OwnWindow own;
    TargetProcess other;
    HWND otherWindow = nullptr;
};

TEST_F(ForegroundWatchDesktop, TheWatchFollowsTheWindowInFront)
{
    ASSERT_TRUE(BringToFront(own.Get()));

    C_ForegroundWatch watch(HoldInBackground);
    watch.Start();
    watch.AddTarget(GetCurrentProcessId());
    EXPECT_TRUE(watch.Following());
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(watch.Seen());

    ASSERT_TRUE(BringToFront(otherWindow));
    Sleep(watch.DueInMs() + 1);
    EXPECT_TRUE(watch.Look());
    EXPECT_FALSE(watch.Seen());
    // A target that leaves is no longer followed.
    ASSERT_TRUE(BringToFront(own.Get()));
    watch.RemoveTarget(GetCurrentProcessId());
    Sleep(watch.DueInMs() + 1);
    EXPECT_FALSE(watch.Look());
    EXPECT_FALSE(watch.Seen());
}

// The hook's event makes the next look happen before the poll is due, even after the limit's
// wait on the event has returned.
TEST_F(ForegroundWatchDesktop, AHookEventMakesTheNextLookAtOnce)
{
    ASSERT_TRUE(BringToFront(otherWindow));

    C_ForegroundWatch watch(HoldInBackground);
    watch.Start();
    // Under Wine the hook is set but gets no foreground events; the test sends its own.
    if (watch.WakeEvent() == nullptr) GTEST_SKIP() << "no WinEvent hook on this system";
    watch.AddTarget(GetCurrentProcessId());
    EXPECT_FALSE(watch.Look());
    SetForegroundWindow(own.Get());
    Pump();
    ASSERT_EQ(own.Get(), GetForegroundWindow());
    if (watch.DueInMs() == 0) GTEST_SKIP() << "too slow to tell the event from the poll";
    SetEvent(watch.WakeEvent());
    // What the limit's wait for the timer or the event does to the event.
    HANDLE handles[] = {watch.WakeEvent()};
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForMultipleObjects(1, handles, FALSE, 0));
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(watch.Seen());
}

TEST_F(ForegroundWatchDesktop, TheMinimisedWatchSeesAWindowBehindOthersButNotAMinimisedOne)
{
    ASSERT_TRUE(BringToFront(otherWindow));

    C_ForegroundWatch watch(HoldMinimized);
    watch.Start();
    watch.AddTarget(GetCurrentProcessId());
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(watch.Seen());

    ShowWindow(own.Get(), SW_MINIMIZE);
    Pump();
    ASSERT_TRUE(IsIconic(own.Get()));
    Sleep(watch.DueInMs() + 1);
    EXPECT_TRUE(watch.Look());
    EXPECT_FALSE(watch.Seen());

    ShowWindow(own.Get(), SW_RESTORE);
    Pump();
    Sleep(watch.DueInMs() + 1);
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(watch.Seen());
}

// ---- vakto.exe limiting helpers that follow the desktop ----

// Behind another window the target is held; in front it runs freely; behind again, held again;
// Ctrl+C ends the limit with it running.
TEST(CpuLimitBackground, TheTargetRunsFreelyOnlyWhileItsWindowIsInFront)
{
    TargetProcess t;
    ASSERT_TRUE(t.Start(L"--windows 1 --threads 1 --title vakto_bg_target") && t.WaitReady());
    const HWND targetWindow = WindowOf(t.Pid());
    ASSERT_NE(nullptr, targetWindow);
    TakeFreshConsole();
    OwnWindow own;
    ASSERT_TRUE(BringToFront(own.Get()));

    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=10,background /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), kWaitMs)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(SeenHeld(t.Pid()));

    // Held to a tenth, the window still comes forward at the first request.
    ASSERT_TRUE(BringToFront(targetWindow));
    EXPECT_TRUE(SeenFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());

    ASSERT_TRUE(BringToFront(own.Get()));
    EXPECT_TRUE(SeenHeld(t.Pid()));

    EndByCtrlC(vakto, {StartLine(t.Pid()), EndLine(t.Pid())});
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());
}

// A target already in front when the limit starts is never frozen until it goes behind.
TEST(CpuLimitBackground, ATargetInFrontAtTheStartRunsFreelyUntilItGoesBehind)
{
    TargetProcess t;
    ASSERT_TRUE(t.Start(L"--windows 1 --threads 1 --title vakto_bg_front") && t.WaitReady());
    const HWND targetWindow = WindowOf(t.Pid());
    ASSERT_NE(nullptr, targetWindow);
    OwnWindow own;
    ASSERT_TRUE(BringToFront(targetWindow));

    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=10,background /l 30"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), kWaitMs)) << ToUtf8(vakto.Text());
    // Never seen frozen for a second and a half.
    const DWORD start = GetTickCount();
    int highest = 0;
    while (GetTickCount() - start < 1500) {
        highest = (std::max)(highest, HighestSuspendCount(t.Pid()));
        Sleep(2);
    }
    EXPECT_EQ(0, highest);

    ASSERT_TRUE(BringToFront(own.Get()));
    EXPECT_TRUE(SeenHeld(t.Pid()));
    ASSERT_TRUE(vakto.Terminate());
}

// minimized: held only while every window of the target is minimised; behind another window it
// runs freely.
TEST(CpuLimitBackground, MinimizedHoldsOnlyWhileEveryWindowIsMinimised)
{
    TargetProcess t;
    ASSERT_TRUE(t.Start(L"--windows 2 --threads 1 --title vakto_bg_minimized") && t.WaitReady());
    const std::vector<HWND> windows = WindowsOfHelper(t.Pid(), 2);
    ASSERT_EQ(2u, windows.size());
    TakeFreshConsole();
    OwnWindow own;
    ASSERT_TRUE(BringToFront(own.Get()));

    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o minimized,cpu=10 /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), kWaitMs)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(SeenFree(t.Pid()));

    ShowWindow(windows[0], SW_MINIMIZE);
    EXPECT_TRUE(SeenFree(t.Pid()));
    ShowWindow(windows[1], SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(windows[0]) && IsIconic(windows[1]));
    EXPECT_TRUE(SeenHeld(t.Pid()));
    ShowWindow(windows[1], SW_RESTORE);
    EXPECT_TRUE(SeenFree(t.Pid()));
    ShowWindow(windows[1], SW_MINIMIZE);
    EXPECT_TRUE(SeenHeld(t.Pid()));

    EndByCtrlC(vakto, {StartLine(t.Pid()), EndLine(t.Pid())});
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
}

// A target without any window is held throughout, whatever is in front.
TEST(CpuLimitBackground, ATargetWithoutAWindowIsHeldThroughout)
{
    for (const wchar_t* item : {L"background", L"minimized"}) {
        SCOPED_TRACE(ToUtf8(item));
        TargetProcess t;
        ASSERT_TRUE(t.Start(L"--threads 1") && t.WaitReady());
        ConsoleVakto vakto;
        ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=10," + item + L" /l 3"));
        ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), kWaitMs)) << ToUtf8(vakto.Text());
        EXPECT_TRUE(SeenHeld(t.Pid()));
        ASSERT_TRUE(vakto.WaitExit(kWaitMs)) << ToUtf8(vakto.Text());
        EXPECT_EQ(0, vakto.ExitCode());
        EXPECT_EQ((TextLines{StartLine(t.Pid()), EndLine(t.Pid())}), Lines(vakto.Text()));
        EXPECT_TRUE(AllThreadsFree(t.Pid()));
    }
}

// With /r the parent and its child run freely while the child's window is in front, and both
// are held behind another window.
TEST(CpuLimitBackground, ATreeRunsFreelyWhileAChildsWindowIsInFront)
{
    TargetProcess parent;
    ASSERT_TRUE(parent.Start(L"--threads 1 --window-child vakto_bg_child") && parent.WaitReady());
    const DWORD child = parent.WindowChild();
    ASSERT_NE(0u, child);
    const HWND childWindow = WindowOf(child);
    ASSERT_NE(nullptr, childWindow);
    TakeFreshConsole();
    OwnWindow own;
    ASSERT_TRUE(BringToFront(own.Get()));

    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(parent.Pid()) + L" /r /c limit /o cpu=10,background /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(child), kWaitMs)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(SeenHeld(parent.Pid()));
    EXPECT_TRUE(SeenHeld(child));

    ASSERT_TRUE(BringToFront(childWindow));
    EXPECT_TRUE(SeenFree(child));
    EXPECT_TRUE(SeenFree(parent.Pid()));

    ASSERT_TRUE(BringToFront(own.Get()));
    EXPECT_TRUE(SeenHeld(parent.Pid()));
    EXPECT_TRUE(SeenHeld(child));

    EndByCtrlC(vakto, {StartLine(parent.Pid()), StartLine(child), EndLine(parent.Pid()), EndLine(child)});
    EXPECT_TRUE(AllThreadsFree(parent.Pid()));
    EXPECT_TRUE(AllThreadsFree(child));
    EndProcess(child);
}

// vakto killed while it holds a tree behind another window: the guard lets every target run.
TEST(CpuLimitBackground, KillingVaktoWhileTheTargetsAreHeldLeavesThemRunning)
{
    TargetProcess parent;
    ASSERT_TRUE(parent.Start(L"--threads 1 --window-child vakto_bg_guard") && parent.WaitReady());
    const DWORD child = parent.WindowChild();
    ASSERT_NE(0u, child);
    ASSERT_NE(nullptr, WindowOf(child));
    OwnWindow own;
    ASSERT_TRUE(BringToFront(own.Get()));

    ConsoleVakto vakto;
    // Frozen 99% of each second: the kill lands in a frozen phase.
    ASSERT_TRUE(vakto.Start(L"/p " + Id(parent.Pid()) + L" /r /c limit /o background,cpu=1,cycle=1000 /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(child), kWaitMs)) << ToUtf8(vakto.Text());
    HANDLE guard = OpenGuardOf(vakto.Pid());
    ASSERT_NE(nullptr, guard);
    ASSERT_TRUE(SeenHeld(parent.Pid()));
    ASSERT_TRUE(SeenHeld(child));

    ASSERT_TRUE(vakto.Terminate());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(guard, 5000));
    EXPECT_EQ(static_cast<DWORD>(GuardResumed), ExitCodeOf(guard));
    CloseHandle(guard);
    EXPECT_TRUE(AllThreadsFree(parent.Pid()));
    EXPECT_TRUE(AllThreadsFree(child));
    EXPECT_TRUE(parent.IsBeating());
    EndProcess(child);
}

// The window library is loaded for the items that follow the desktop only.
TEST(CpuLimitBackground, OnlyTheItemsThatFollowTheDesktopLoadUser32)
{
    struct Case {
        const wchar_t* items;
        bool user32;
    };
    const Case cases[] = {
        {L"cpu=50", false},
        {L"cpu=50,background", true},
        {L"cpu=50,minimized", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.items));
        TargetProcess t;
        ASSERT_TRUE(t.Start(L"--threads 1") && t.WaitReady());
        ConsoleVakto vakto;
        ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o " + c.items + L" /l 2"));
        ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), kWaitMs)) << ToUtf8(vakto.Text());
        EXPECT_EQ(c.user32, HasUser32(vakto.Pid()));
        ASSERT_TRUE(vakto.WaitExit(kWaitMs)) << ToUtf8(vakto.Text());
        EXPECT_EQ(0, vakto.ExitCode());
    }
}
