// Whether a limit's targets are in the user's sight, and the watch of the desktop that tells.
#include "vakto/foreground_watch.h"

#include <algorithm>
#include <cwchar>

#include "foundation/on_demand.h"

using namespace tarnel::common;

namespace {

// The hook's callback has no context of its own: the wake event of the process's one watch.
HANDLE volatile g_wake = nullptr;

// How long the hook's thread may take to say whether it has a hook.
const DWORD kHookReadyMs = 2000;

bool IsTarget(DWORD pid, const std::vector<DWORD>& targets)
{
    return pid != 0 && std::find(targets.begin(), targets.end(), pid) != targets.end();
}

bool Is(const wchar_t* className, const wchar_t* word) { return className != nullptr && wcscmp(className, word) == 0; }

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD)
{
    HANDLE wake = g_wake;
    if (wake != nullptr) SetEvent(wake);
}

// The process of a UWP app whose frame `frame` (of the frame host `framePid`) holds; 0 when the
// frame holds no app window of another process (an app being started or suspended).
struct S_AppOfFrame {
    DWORD framePid;
    DWORD appPid;
    static BOOL CALLBACK Visit(HWND child, LPARAM param)
    {
        S_AppOfFrame* search = reinterpret_cast<S_AppOfFrame*>(param);
        wchar_t className[64] = {0};
        tarnel_GetClassNameW(child, className, 64);
        if (!IsAppCoreClass(className)) return TRUE;
        DWORD pid = 0;
        tarnel_GetWindowThreadProcessId(child, &pid);
        if (pid == 0 || pid == search->framePid) return TRUE;
        search->appPid = pid;
        return FALSE;
    }
};

// The process a window stands for: its own, or for a UWP frame the app's inside it.
DWORD OwnerOf(HWND window, const wchar_t* className)
{
    DWORD pid = 0;
    tarnel_GetWindowThreadProcessId(window, &pid);
    if (!IsAppFrameClass(className)) return pid;
    S_AppOfFrame search = {pid, 0};
    tarnel_EnumChildWindows(window, &S_AppOfFrame::Visit, reinterpret_cast<LPARAM>(&search));
    return search.appPid != 0 ? search.appPid : pid;
}

// The top-level windows of the targets (and the UWP frames that show one), as one walk finds them.
struct S_TargetWindows {
    const std::vector<DWORD>* targets;
    std::vector<S_TopWindow>* windows;
    static BOOL CALLBACK Visit(HWND window, LPARAM param)
    {
        S_TargetWindows* walk = reinterpret_cast<S_TargetWindows*>(param);
        DWORD pid = 0;
        tarnel_GetWindowThreadProcessId(window, &pid);
        const bool visible = tarnel_IsWindowVisible(window) != FALSE;
        const bool minimized = tarnel_IsIconic(window) != FALSE;
        if (!IsTarget(pid, *walk->targets)) {
            // Only a frame on show can stand for a target; the class is asked of those alone.
            if (!visible || minimized) return TRUE;
            wchar_t className[64] = {0};
            tarnel_GetClassNameW(window, className, 64);
            if (!IsAppFrameClass(className)) return TRUE;
            pid = OwnerOf(window, className);
            if (!IsTarget(pid, *walk->targets)) return TRUE;
        }
        S_TopWindow top = {pid, visible, minimized};
        walk->windows->push_back(top);
        return TRUE;
    }
};

}  // namespace

bool FrontIsTargets(const S_FrontWindow& front, const std::vector<DWORD>& targets)
{
    return !front.shellOrOwn && IsTarget(front.ownerPid, targets);
}

bool TargetWindowShown(const std::vector<S_TopWindow>& windows, const std::vector<DWORD>& targets)
{
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].visible && !windows[i].minimized && IsTarget(windows[i].ownerPid, targets)) return true;
    return false;
}

bool IsShellClass(const wchar_t* className)
{
    // The desktop (Progman, and the WorkerW behind the icons) and the main and other screens' taskbars.
    return Is(className, L"Progman") || Is(className, L"WorkerW") || Is(className, L"Shell_TrayWnd") ||
           Is(className, L"Shell_SecondaryTrayWnd");
}

bool IsAppFrameClass(const wchar_t* className) { return Is(className, L"ApplicationFrameWindow"); }

bool IsAppCoreClass(const wchar_t* className) { return Is(className, L"Windows.UI.Core.CoreWindow"); }

// ---- C_WinEventThread

C_WinEventThread::C_WinEventThread() : m_bStarted(false), m_bHooked(0), m_threadId(0) {}

C_WinEventThread::~C_WinEventThread()
{
    // Once ready the thread has its queue, so the quit cannot be posted too early and be lost.
    if (m_bStarted) {
        WaitForSingleObject(m_ready.Get(), INFINITE);
        tarnel_PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    }
    Stop();
}

bool C_WinEventThread::Start(HANDLE wake)
{
    m_ready.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_ready.IsValid()) return false;
    g_wake = wake;
    m_bStarted = C_Thread::Start() != 0;
    if (!m_bStarted) return false;
    WaitForSingleObject(m_ready.Get(), kHookReadyMs);
    return InterlockedCompareExchange(&m_bHooked, 0, 0) != 0;
}

void C_WinEventThread::Run()
{
    // Out-of-context events come to the thread that set the hook, while it reads its queue.
    MSG message;
    tarnel_PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    m_threadId = GetCurrentThreadId();
    const DWORD flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
    HWINEVENTHOOK front =
        tarnel_SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, OnWinEvent, 0, 0, flags);
    HWINEVENTHOOK minimize =
        tarnel_SetWinEventHook(EVENT_SYSTEM_MINIMIZESTART, EVENT_SYSTEM_MINIMIZEEND, nullptr, OnWinEvent, 0, 0, flags);
    InterlockedExchange(&m_bHooked, front != nullptr || minimize != nullptr ? 1 : 0);
    SetEvent(m_ready.Get());
    // Until WM_QUIT (0) or a failure (-1); the events are delivered inside the call.
    if (front != nullptr || minimize != nullptr)
        while (tarnel_GetMessageW(&message, nullptr, 0, 0) > 0) {
        }
    if (front != nullptr) tarnel_UnhookWinEvent(front);
    if (minimize != nullptr) tarnel_UnhookWinEvent(minimize);
}

// ---- C_ForegroundWatch

C_ForegroundWatch::C_ForegroundWatch(int hold)
    : m_nHold(hold), m_bSeen(false), m_hooked(false), m_llLastLook(0), m_llFrequency(1)
{
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) m_llFrequency = frequency.QuadPart;
}

// The hook's thread, the last member, ends before the wake event it sets is closed: its callbacks
// run on that thread only.
C_ForegroundWatch::~C_ForegroundWatch() { g_wake = nullptr; }

void C_ForegroundWatch::Start()
{
    if (!Following()) return;
    // Manual reset: the limit's wait on it must leave it set for the look that follows.
    m_wake.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_hooked = m_wake.IsValid() && m_hook.Start(m_wake.Get());
}

void C_ForegroundWatch::AddTarget(DWORD pid)
{
    if (!IsTarget(pid, m_targets)) m_targets.push_back(pid);
}

void C_ForegroundWatch::RemoveTarget(DWORD pid)
{
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), pid), m_targets.end());
}

bool C_ForegroundWatch::Look()
{
    if (!Following()) return false;
    const bool woken = m_hooked && WaitForSingleObject(m_wake.Get(), 0) == WAIT_OBJECT_0;
    if (!woken && DueInMs() > 0) return false;
    // Reset before the look: an event during it wakes the next one.
    if (woken) ResetEvent(m_wake.Get());
    m_llLastLook = _Now();
    const bool seen = _TargetsSeen();
    const bool changed = seen != m_bSeen;
    m_bSeen = seen;
    return changed;
}

DWORD C_ForegroundWatch::DueInMs() const
{
    if (m_llLastLook == 0) return 0;
    const long long left = m_llLastLook + kFrontPollMs * m_llFrequency / 1000 - _Now();
    return left <= 0 ? 0 : static_cast<DWORD>((left * 1000 + m_llFrequency - 1) / m_llFrequency);
}

bool C_ForegroundWatch::_TargetsSeen() const
{
    if (m_targets.empty()) return false;
    if (m_nHold == HoldMinimized) return TargetWindowShown(_ReadTargetWindows(), m_targets);
    return FrontIsTargets(_ReadFront(), m_targets);
}

S_FrontWindow C_ForegroundWatch::_ReadFront() const
{
    S_FrontWindow front = {0, false};
    HWND window = tarnel_GetForegroundWindow();
    if (window == nullptr) return front;
    // The ghost the system shows for a hung window stands for that window.
    HWND hung = tarnel_HungWindowFromGhostWindow(window);
    if (hung != nullptr) window = hung;
    wchar_t className[64] = {0};
    tarnel_GetClassNameW(window, className, 64);
    front.shellOrOwn = window == GetConsoleWindow() || window == tarnel_GetShellWindow() || IsShellClass(className);
    front.ownerPid = OwnerOf(window, className);
    return front;
}

std::vector<S_TopWindow> C_ForegroundWatch::_ReadTargetWindows() const
{
    std::vector<S_TopWindow> windows;
    S_TargetWindows walk = {&m_targets, &windows};
    tarnel_EnumWindows(&S_TargetWindows::Visit, reinterpret_cast<LPARAM>(&walk));
    return windows;
}

long long C_ForegroundWatch::_Now() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
