// vaktogui_hook: the activation hook DLL's two exports and the messages it sends to the GUI.
#pragma once
#include <windows.h>

// Sent to the window given to SetHook. lParam: the root window that became active.
#define WM_HOOK_ACTIVATE (WM_USER + 999)
// That window moved. lParam: the window.
#define WM_HOOK_MOVE (WM_USER + 1000)
// That window received a sent WM_MOUSEMOVE. wParam: the window; lParam: the mouse position.
#define WM_HOOK_MOUSEMOVE (WM_USER + 1001)

#ifdef VAKTOGUI_HOOK_BUILD
#define VAKTOGUI_HOOK_API
#else
#define VAKTOGUI_HOOK_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Installs the global window-procedure hook; its notifications go to hWnd. 1 if installed.
VAKTOGUI_HOOK_API int WINAPI SetHook(HWND hWnd);
// Removes the hook. Always 0.
VAKTOGUI_HOOK_API int WINAPI ResetHook();

#ifdef __cplusplus
}
#endif
