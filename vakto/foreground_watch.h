// Whether a limit's targets are in the user's sight (a window of theirs in front, or one of theirs
// not minimised), and the watch that tells the limit when that changes: a WinEvent hook where the
// system sends its events, and a poll of the desktop that covers what the hook misses.
#pragma once

#include <windows.h>

#include <vector>

#include "foundation/handle.h"
#include "foundation/thread.h"
#include "vakto/cpu_limit_plan.h"

// The longest time between two looks at the desktop while a limit follows it; the hook wakes a
// look sooner where it works.
const int kFrontPollMs = 50;

// The window in front as one look found it.
struct S_FrontWindow {
    DWORD ownerPid;   // its process (for a ghost, the hung window's; for a UWP frame, the app's); 0: none
    bool shellOrOwn;  // the desktop, a taskbar or vakto's own console: no program's window
};

// A top-level window as one look found it.
struct S_TopWindow {
    DWORD ownerPid;
    bool visible;
    bool minimized;
};

// Whether the window in front belongs to one of `targets`.
bool FrontIsTargets(const S_FrontWindow& front, const std::vector<DWORD>& targets);
// Whether one of `targets` has a top-level window that is visible and not minimised.
bool TargetWindowShown(const std::vector<S_TopWindow>& windows, const std::vector<DWORD>& targets);
// Classes of the shell's desktop and taskbar windows: in front, they belong to no program.
bool IsShellClass(const wchar_t* className);
// The frame of a UWP app: its own process is the frame host, the app's window is a child of it.
bool IsAppFrameClass(const wchar_t* className);
bool IsAppCoreClass(const wchar_t* className);

// The out-of-context WinEvent hook of the foreground and of minimising, on a thread of its own
// with the message loop the hook needs; each event sets the wake event. One per process: the
// hook's callback has no context but a process-wide one. The destructor ends the loop (WM_QUIT)
// and waits for the thread.
class C_WinEventThread : public tarnel::C_Thread {
public:
    C_WinEventThread();
    virtual ~C_WinEventThread();
    // False when the thread or the hook could not be had: the poll alone then follows the desktop.
    bool Start(HANDLE wake);
    virtual void Run();

private:
    C_WinEventThread(const C_WinEventThread&);
    C_WinEventThread& operator=(const C_WinEventThread&);
    tarnel::C_Handle m_ready;  // set once the thread has its queue and knows whether it hooks
    bool m_bStarted;
    volatile LONG m_bHooked;
    volatile DWORD m_threadId;
};

// The watch of one limit: the targets' ids, and whether they were seen at the last look.
class C_ForegroundWatch {
public:
    explicit C_ForegroundWatch(int hold);  // E_LimitHold
    ~C_ForegroundWatch();

    // Whether the limit follows the desktop at all; a plain limit never loads user32 for it.
    bool Following() const { return m_nHold != HoldAlways; }
    // Starts the hook's thread (and so loads user32). Only for a limit that follows the desktop.
    void Start();
    void AddTarget(DWORD pid);
    void RemoveTarget(DWORD pid);

    // Looks at the desktop when the hook woke the watch or kFrontPollMs have passed since the last
    // look; true when the targets' being seen changed with it.
    bool Look();
    // The answer of the last look; false before the first.
    bool Seen() const { return m_bSeen; }
    // Milliseconds until the next poll is due, 0 when it is.
    DWORD DueInMs() const;
    // Set by the hook's events, reset by the look that follows; null without a hook.
    HANDLE WakeEvent() const { return m_hooked ? m_wake.Get() : nullptr; }

private:
    C_ForegroundWatch(const C_ForegroundWatch&);
    C_ForegroundWatch& operator=(const C_ForegroundWatch&);
    bool _TargetsSeen() const;
    S_FrontWindow _ReadFront() const;
    std::vector<S_TopWindow> _ReadTargetWindows() const;
    long long _Now() const;

    const int m_nHold;
    std::vector<DWORD> m_targets;
    bool m_bSeen;
    bool m_hooked;
    long long m_llLastLook;  // performance counter at the last look, 0 before it
    long long m_llFrequency;
    tarnel::C_Handle m_wake;
    C_WinEventThread m_hook;  // last: it ends first
};
