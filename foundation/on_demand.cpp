// User32 entry points resolved on first use, and the kernel's millisecond timer.
#include "foundation/on_demand.h"

namespace tarnel {
namespace common {

namespace {

HMODULE User32()
{
    // LoadLibrary counts references, so a race between two first calls only loads it twice.
    static HMODULE module = nullptr;
    if (!module) module = LoadLibraryW(L"user32.dll");
    return module;
}

// Resolves `name` once into `slot`; null when user32 or the entry point is missing.
template <class F>
F Resolve(F& slot, const char* name)
{
    if (!slot) {
        HMODULE module = User32();
        if (!module) return nullptr;
        FARPROC proc = GetProcAddress(module, name);
        // Through a generic function pointer: a direct cast between unrelated function types warns.
        slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
    }
    return slot;
}

}  // namespace

BOOL tarnel_EnumWindows(WNDENUMPROC callback, LPARAM param)
{
    typedef BOOL(WINAPI * Fn)(WNDENUMPROC, LPARAM);
    static Fn fn = nullptr;
    return Resolve(fn, "EnumWindows") ? fn(callback, param) : FALSE;
}

int tarnel_GetClassNameW(HWND window, wchar_t* buffer, int count)
{
    typedef int(WINAPI * Fn)(HWND, LPWSTR, int);
    static Fn fn = nullptr;
    if (Resolve(fn, "GetClassNameW")) return fn(window, buffer, count);
    if (buffer && count > 0) buffer[0] = L'\0';
    return 0;
}

int tarnel_GetWindowTextW(HWND window, wchar_t* buffer, int count)
{
    typedef int(WINAPI * Fn)(HWND, LPWSTR, int);
    static Fn fn = nullptr;
    if (Resolve(fn, "GetWindowTextW")) return fn(window, buffer, count);
    if (buffer && count > 0) buffer[0] = L'\0';
    return 0;
}

DWORD tarnel_GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    typedef DWORD(WINAPI * Fn)(HWND, LPDWORD);
    static Fn fn = nullptr;
    if (Resolve(fn, "GetWindowThreadProcessId")) return fn(window, processId);
    if (processId) *processId = 0;
    return 0;
}

BOOL tarnel_PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    typedef BOOL(WINAPI * Fn)(HWND, UINT, WPARAM, LPARAM);
    static Fn fn = nullptr;
    return Resolve(fn, "PostMessageW") ? fn(window, message, wParam, lParam) : FALSE;
}

DWORD tarnel_WaitForInputIdle(HANDLE process, DWORD milliseconds)
{
    typedef DWORD(WINAPI * Fn)(HANDLE, DWORD);
    static Fn fn = nullptr;
    return Resolve(fn, "WaitForInputIdle") ? fn(process, milliseconds) : WAIT_FAILED;
}

int tarnel_IsUser32Loaded()
{
    return GetModuleHandleW(L"user32.dll") ? 1 : 0;
}

unsigned long tarnel_TickCount()
{
    return static_cast<unsigned long>(GetTickCount());
}

}  // namespace common
}  // namespace tarnel
