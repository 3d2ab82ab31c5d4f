// User32, security and ntdll process entry points resolved on first use, and the millisecond
// timer without the multimedia DLL.
#pragma once
#include <windows.h>

namespace tarnel {
namespace common {

// A console run that never looks at a window (a list, a port map, the usage text) must not pay
// for mapping user32 and the DLLs it pulls in; these load it when a window call is first made.
// When user32 cannot be had they answer as the call would for "nothing there": no windows
// enumerated, empty texts, thread id 0, FALSE, WAIT_FAILED.
BOOL tarnel_EnumWindows(WNDENUMPROC callback, LPARAM param);
int tarnel_GetClassNameW(HWND window, wchar_t* buffer, int count);
int tarnel_GetWindowTextW(HWND window, wchar_t* buffer, int count);
DWORD tarnel_GetWindowThreadProcessId(HWND window, DWORD* processId);
HWND tarnel_GetShellWindow();
HWND tarnel_FindWindowExW(HWND parent, HWND after, const wchar_t* className, const wchar_t* title);
BOOL tarnel_PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD tarnel_WaitForInputIdle(HANDLE process, DWORD milliseconds);

// What a limit that follows the desktop asks: the window in front, the state of a window, a UWP
// frame's children, and the out-of-context WinEvent hook with the message pump it needs.
HWND tarnel_GetForegroundWindow();
BOOL tarnel_IsWindowVisible(HWND window);
BOOL tarnel_IsIconic(HWND window);
BOOL tarnel_EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param);
// The hung window a ghost window stands for; null for any other window, and where the system
// lacks the call (before Vista, Wine).
HWND tarnel_HungWindowFromGhostWindow(HWND ghost);
HWINEVENTHOOK tarnel_SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE module, WINEVENTPROC callback,
                                     DWORD processId, DWORD threadId, DWORD flags);
BOOL tarnel_UnhookWinEvent(HWINEVENTHOOK hook);
BOOL tarnel_PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// -1 when user32 cannot be had, as for any failure of the call.
BOOL tarnel_GetMessageW(MSG* message, HWND window, UINT first, UINT last);
BOOL tarnel_PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// The token calls of su mode, from advapi32 on first use; FALSE with ERROR_PROC_NOT_FOUND when
// they cannot be had.
BOOL tarnel_OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token);
BOOL tarnel_ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level);
BOOL tarnel_LookupPrivilegeValueW(const wchar_t* system, const wchar_t* name, LUID* luid);
BOOL tarnel_AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD length,
                                  TOKEN_PRIVILEGES* previous, DWORD* returnLength);

// The process-wide freeze and thaw of ntdll (every thread of the process, each one count), from
// ntdll on first use. They answer an NTSTATUS; STATUS_NOT_IMPLEMENTED (0xC0000002) when the
// system lacks them.
LONG tarnel_NtSuspendProcess(HANDLE process);
LONG tarnel_NtResumeProcess(HANDLE process);

// 1 once user32 has been mapped into this process by any means (for tests and benchmarks).
int tarnel_IsUser32Loaded();

// The system's millisecond tick count, wrapping at 2^32 as timeGetTime does. winmm would load
// user32 with it, so the kernel's counter stands in.
unsigned long tarnel_TickCount();

}  // namespace common
}  // namespace tarnel
