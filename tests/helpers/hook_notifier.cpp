// A second receiver of the hook's notifications, as a restarted GUI would be: loads the hook DLL,
// hands it its window and keeps the reports, which a test reads back with window messages.
#include <windows.h>

#include <cwchar>

namespace {

typedef int(WINAPI* SetHookFn)(HWND);
typedef int(WINAPI* ResetHookFn)();

// Questions a test asks; wParam is a report index where one is needed.
const UINT kAskCount = WM_APP + 1;
const UINT kAskMessage = WM_APP + 2;
const UINT kAskLParam = WM_APP + 3;
const UINT kFirstHookMessage = WM_USER + 999;
const UINT kLastHookMessage = WM_USER + 1001;
const int kMaxReports = 64;

struct Report {
    UINT msg;
    LPARAM lParam;
};
Report g_reports[kMaxReports];
int g_count = 0;
ResetHookFn g_reset = nullptr;

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg >= kFirstHookMessage && msg <= kLastHookMessage) {
        if (g_count < kMaxReports) g_reports[g_count++] = Report{msg, lp};
        return 0;
    }
    bool indexed = wp < static_cast<WPARAM>(g_count);
    if (msg == kAskCount) return g_count;
    if (msg == kAskMessage) return indexed ? g_reports[wp].msg : 0;
    if (msg == kAskLParam) return indexed ? g_reports[wp].lParam : 0;
    if (msg == WM_CLOSE) {
        if (g_reset) g_reset();
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

DWORD WINAPI EndAfter(void*)
{
    Sleep(60000);  // safety net
    ExitProcess(9);
}

}  // namespace

// hook_notifier --title T [--dll PATH]: the window takes title T once SetHook has been called;
// the hook DLL is PATH, or the one beside this program.
int wmain(int argc, wchar_t** argv)
{
    const wchar_t* title = argc > 2 && !wcscmp(argv[1], L"--title") ? argv[2] : L"hook_notifier";
    HANDLE timer = CreateThread(nullptr, 0, EndAfter, nullptr, 0, nullptr);
    if (timer) CloseHandle(timer);

    wchar_t path[MAX_PATH * 2];
    if (argc > 4 && !wcscmp(argv[3], L"--dll")) {
        wcscpy_s(path, MAX_PATH * 2, argv[4]);
    } else {
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
        while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
        wcscpy_s(path + n, MAX_PATH * 2 - n, L"vaktogui_hook.dll");
    }
    HMODULE dll = LoadLibraryW(path);
    if (!dll) return 2;
    SetHookFn setHook = reinterpret_cast<SetHookFn>(reinterpret_cast<void*>(GetProcAddress(dll, "SetHook")));
    g_reset = reinterpret_cast<ResetHookFn>(reinterpret_cast<void*>(GetProcAddress(dll, "ResetHook")));
    if (!setHook || !g_reset) return 3;

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"hook_notifier_wnd";
    RegisterClassW(&wc);
    HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, wc.hInstance,
                               nullptr);
    if (!wnd) return 4;
    if (setHook(wnd) != 1) return 5;
    SetWindowTextW(wnd, title);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
