// Decisions of the activation hook: which notification one hooked message gives, if any.
// Free of system calls, so the rules can be checked without windows or processes.
#pragma once
#include <windows.h>

#include "vaktogui_hook/vaktogui_hook.h"

namespace tarnel {
namespace hook {

// What every copy of the DLL shares, as one hook call sees it.
struct tag_HookState {
    HWND hWndNotify;
    HWND hWndLastActive;
    DWORD dwNotifyProcess;
};

struct tag_Notification {
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
};

// A window became active (WA_ACTIVE or WA_CLICKACTIVE); deactivation is not an activation.
inline bool IsActivation(UINT uMsg, WPARAM wParam) { return uMsg == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE; }

// Activation of `hRoot`, owned by process `dwRootProcess`: reported unless it is the GUI's own
// window, any other window of the GUI's process (its message boxes would become the target),
// or the window reported last.
inline int ChooseActivation(const tag_HookState& state, HWND hRoot, DWORD dwRootProcess, tag_Notification* pNote)
{
    if (!pNote || hRoot == state.hWndNotify || hRoot == state.hWndLastActive) return 0;
    if (state.dwNotifyProcess != 0 && dwRootProcess == state.dwNotifyProcess) return 0;
    pNote->uMsg = WM_HOOK_ACTIVATE;
    pNote->wParam = 0;
    pNote->lParam = reinterpret_cast<LPARAM>(hRoot);
    return 1;
}

// The window a new receiver starts with: the root window in front, unless it belongs to the
// receiver's own process (which is never reported).
inline HWND StartingWindow(HWND hFrontRoot, DWORD dwFrontProcess, DWORD dwNotifyProcess)
{
    if (!hFrontRoot || (dwNotifyProcess != 0 && dwFrontProcess == dwNotifyProcess)) return nullptr;
    return hFrontRoot;
}

// Moves and sent mouse moves of the window reported last, and of no other window.
inline int ChooseFollow(const tag_HookState& state, UINT uMsg, HWND hWnd, LPARAM lParam, tag_Notification* pNote)
{
    if (!pNote || hWnd == nullptr || hWnd != state.hWndLastActive) return 0;
    if (uMsg == WM_MOVE) {
        pNote->uMsg = WM_HOOK_MOVE;
        pNote->wParam = 0;
        pNote->lParam = reinterpret_cast<LPARAM>(hWnd);
        return 1;
    }
    if (uMsg == WM_MOUSEMOVE) {
        pNote->uMsg = WM_HOOK_MOUSEMOVE;
        pNote->wParam = reinterpret_cast<WPARAM>(hWnd);
        pNote->lParam = lParam;
        return 1;
    }
    return 0;
}

}  // namespace hook
}  // namespace tarnel
