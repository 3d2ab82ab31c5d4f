// User32, security and ntdll process entry points resolved on first use, and the kernel's millisecond timer.
#include "foundation/on_demand.h"

namespace tarnel {
namespace common {

namespace {

// LoadLibrary counts references, so a race between two first calls only loads a DLL twice.
HMODULE User32()
{
    // The handle is cached in a function static. A failed load leaves it null, so the next call
    // tries LoadLibraryW again instead of remembering the failure.
    static HMODULE module = nullptr;
    if (!module) module = LoadLibraryW(L"user32.dll");
    return module;
}

HMODULE Advapi32()
{
    // Same caching as User32: advapi32 is mapped on the first token call, and a null result is
    // retried next time.
    static HMODULE module = nullptr;
    if (!module) module = LoadLibraryW(L"advapi32.dll");
    return module;
}

// Resolves `name` in `module` once into `slot`; null when the DLL or the entry point is missing.
template <class F>
F Resolve(F& slot, HMODULE (*module)(), const char* name)
{
    // The slot is the caller's own static, one per wrapper, so each entry point is looked up once.
    // While the slot is still null (DLL absent or name not exported), every call repeats the
    // lookup.
    if (!slot) {
        HMODULE library = module();
        // A missing DLL returns at once and leaves the slot null, so GetProcAddress is never given
        // a null module.
        if (!library) return nullptr;
        FARPROC proc = GetProcAddress(library, name);
        // Through a generic function pointer: a direct cast between unrelated function types warns.
        slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
    }
    // Callers test this return and then call through the same slot, which by now holds the
    // resolved address.
    return slot;
}

// Mapped in every process; never loaded or freed here.
HMODULE Ntdll() { return GetModuleHandleW(L"ntdll.dll"); }

// The STATUS_NOT_IMPLEMENTED value the header names. Its top bits mark an error severity, so
// success tests on NTSTATUS read it as failure.
const LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002L);

// Binds Resolve to the user32 loader. The slot's type F, taken from each wrapper's typedef, fixes
// the signature the address is cast to.
template <class F>
F FromUser32(F& slot, const char* name)
{
    return Resolve(slot, User32, name);
}

template <class F>
F FromAdvapi32(F& slot, const char* name)
{
    return Resolve(slot, Advapi32, name);
}

}  // namespace

// Each wrapper keeps its own typed static slot. When the lookup fails it returns what the real
// call gives for nothing found; here that is FALSE, and no callback is ever invoked.
BOOL tarnel_EnumWindows(WNDENUMPROC callback, LPARAM param)
{
    typedef BOOL(WINAPI * Fn)(WNDENUMPROC, LPARAM);
    static Fn fn = nullptr;
    // FromUser32 fills fn through the reference, so the call goes through the same slot the test
    // just checked.
    return FromUser32(fn, "EnumWindows") ? fn(callback, param) : FALSE;
}

int tarnel_GetClassNameW(HWND window, wchar_t* buffer, int count)
{
    typedef int(WINAPI * Fn)(HWND, LPWSTR, int);
    static Fn fn = nullptr;
    if (FromUser32(fn, "GetClassNameW")) return fn(window, buffer, count);
    // Without user32 the caller still gets a terminated empty string. count > 0 keeps a
    // zero-length buffer from being written, and 0 matches the real call's count of copied units.
    if (buffer && count > 0) buffer[0] = L'\0';
    return 0;
}

int tarnel_GetWindowTextW(HWND window, wchar_t* buffer, int count)
{
    typedef int(WINAPI * Fn)(HWND, LPWSTR, int);
    static Fn fn = nullptr;
    if (FromUser32(fn, "GetWindowTextW")) return fn(window, buffer, count);
    if (buffer && count > 0) buffer[0] = L'\0';
    return 0;
}

DWORD tarnel_GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    typedef DWORD(WINAPI * Fn)(HWND, LPDWORD);
    static Fn fn = nullptr;
    if (FromUser32(fn, "GetWindowThreadProcessId")) return fn(window, processId);
    // The out parameter is cleared too, so a caller reading *processId after a 0 thread id never
    // sees a stale value.
    if (processId) *processId = 0;
    return 0;
}

HWND tarnel_GetShellWindow()
{
    typedef HWND(WINAPI * Fn)();
    static Fn fn = nullptr;
    return FromUser32(fn, "GetShellWindow") ? fn() : nullptr;
}

HWND tarnel_FindWindowExW(HWND parent, HWND after, const wchar_t* className, const wchar_t* title)
{
    typedef HWND(WINAPI * Fn)(HWND, HWND, LPCWSTR, LPCWSTR);
    static Fn fn = nullptr;
    return FromUser32(fn, "FindWindowExW") ? fn(parent, after, className, title) : nullptr;
}

BOOL tarnel_PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    typedef BOOL(WINAPI * Fn)(HWND, UINT, WPARAM, LPARAM);
    static Fn fn = nullptr;
    return FromUser32(fn, "PostMessageW") ? fn(window, message, wParam, lParam) : FALSE;
}

DWORD tarnel_WaitForInputIdle(HANDLE process, DWORD milliseconds)
{
    typedef DWORD(WINAPI * Fn)(HANDLE, DWORD);
    static Fn fn = nullptr;
    // WAIT_FAILED is the real call's own error result, so callers need no extra case for a missing
    // user32.
    return FromUser32(fn, "WaitForInputIdle") ? fn(process, milliseconds) : WAIT_FAILED;
}

HWND tarnel_GetForegroundWindow()
{
    typedef HWND(WINAPI * Fn)();
    static Fn fn = nullptr;
    return FromUser32(fn, "GetForegroundWindow") ? fn() : nullptr;
}

BOOL tarnel_IsWindowVisible(HWND window)
{
    typedef BOOL(WINAPI * Fn)(HWND);
    static Fn fn = nullptr;
    return FromUser32(fn, "IsWindowVisible") ? fn(window) : FALSE;
}

BOOL tarnel_IsIconic(HWND window)
{
    typedef BOOL(WINAPI * Fn)(HWND);
    static Fn fn = nullptr;
    return FromUser32(fn, "IsIconic") ? fn(window) : FALSE;
}

BOOL tarnel_EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param)
{
    typedef BOOL(WINAPI * Fn)(HWND, WNDENUMPROC, LPARAM);
    static Fn fn = nullptr;
    return FromUser32(fn, "EnumChildWindows") ? fn(parent, callback, param) : FALSE;
}

HWND tarnel_HungWindowFromGhostWindow(HWND ghost)
{
    typedef HWND(WINAPI * Fn)(HWND);
    static Fn fn = nullptr;
    return FromUser32(fn, "HungWindowFromGhostWindow") ? fn(ghost) : nullptr;
}

HWINEVENTHOOK tarnel_SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE module, WINEVENTPROC callback,
                                     DWORD processId, DWORD threadId, DWORD flags)
{
    typedef HWINEVENTHOOK(WINAPI * Fn)(DWORD, DWORD, HMODULE, WINEVENTPROC, DWORD, DWORD, DWORD);
    static Fn fn = nullptr;
    return FromUser32(fn, "SetWinEventHook") ? fn(eventMin, eventMax, module, callback, processId, threadId, flags)
                                             : nullptr;
}

BOOL tarnel_UnhookWinEvent(HWINEVENTHOOK hook)
{
    typedef BOOL(WINAPI * Fn)(HWINEVENTHOOK);
    static Fn fn = nullptr;
    return FromUser32(fn, "UnhookWinEvent") ? fn(hook) : FALSE;
}

BOOL tarnel_PeekMessageW(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    typedef BOOL(WINAPI * Fn)(LPMSG, HWND, UINT, UINT, UINT);
    static Fn fn = nullptr;
    return FromUser32(fn, "PeekMessageW") ? fn(message, window, first, last, remove) : FALSE;
}

BOOL tarnel_GetMessageW(MSG* message, HWND window, UINT first, UINT last)
{
    typedef BOOL(WINAPI * Fn)(LPMSG, HWND, UINT, UINT);
    static Fn fn = nullptr;
    // GetMessageW's BOOL has three meanings, with 0 standing for WM_QUIT. The failure value -1
    // keeps a missing user32 from looking like a quit.
    return FromUser32(fn, "GetMessageW") ? fn(message, window, first, last) : -1;
}

BOOL tarnel_PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    typedef BOOL(WINAPI * Fn)(DWORD, UINT, WPARAM, LPARAM);
    static Fn fn = nullptr;
    return FromUser32(fn, "PostThreadMessageW") ? fn(threadId, message, wParam, lParam) : FALSE;
}

BOOL tarnel_OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token)
{
    typedef BOOL(WINAPI * Fn)(HANDLE, DWORD, BOOL, PHANDLE);
    static Fn fn = nullptr;
    // Unlike the user32 wrappers, these set the last error, as the real calls do on failure.
    // GetLastError after FALSE then tells a missing entry point apart from a refused request.
    if (FromAdvapi32(fn, "OpenThreadToken")) return fn(thread, access, openAsSelf, token);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

BOOL tarnel_ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level)
{
    typedef BOOL(WINAPI * Fn)(SECURITY_IMPERSONATION_LEVEL);
    static Fn fn = nullptr;
    if (FromAdvapi32(fn, "ImpersonateSelf")) return fn(level);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

BOOL tarnel_LookupPrivilegeValueW(const wchar_t* system, const wchar_t* name, LUID* luid)
{
    typedef BOOL(WINAPI * Fn)(LPCWSTR, LPCWSTR, PLUID);
    static Fn fn = nullptr;
    if (FromAdvapi32(fn, "LookupPrivilegeValueW")) return fn(system, name, luid);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

BOOL tarnel_AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD length,
                                  TOKEN_PRIVILEGES* previous, DWORD* returnLength)
{
    typedef BOOL(WINAPI * Fn)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
    static Fn fn = nullptr;
    if (FromAdvapi32(fn, "AdjustTokenPrivileges")) return fn(token, disableAll, state, length, previous, returnLength);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
}

// GetModuleHandleW neither loads the DLL nor adds a reference, so this only observes whether
// user32 is mapped, whoever mapped it.
int tarnel_IsUser32Loaded() { return GetModuleHandleW(L"user32.dll") ? 1 : 0; }

LONG tarnel_NtSuspendProcess(HANDLE process)
{
    typedef LONG(NTAPI * Fn)(HANDLE);
    static Fn fn = nullptr;
    // Resolve takes the Ntdll getter directly. A null handle and a missing export both end in
    // kStatusNotImplemented without making the call.
    return Resolve(fn, Ntdll, "NtSuspendProcess") ? fn(process) : kStatusNotImplemented;
}

LONG tarnel_NtResumeProcess(HANDLE process)
{
    typedef LONG(NTAPI * Fn)(HANDLE);
    static Fn fn = nullptr;
    return Resolve(fn, Ntdll, "NtResumeProcess") ? fn(process) : kStatusNotImplemented;
}

// GetTickCount returns a 32-bit DWORD, so the value wraps about every 49.7 days. Differences taken
// in unsigned arithmetic stay right across one wrap.
unsigned long tarnel_TickCount() { return static_cast<unsigned long>(GetTickCount()); }

}  // namespace common
}  // namespace tarnel
