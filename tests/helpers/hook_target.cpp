// Target windows for the activation hook tests: one top-level window with a title and optional
// child windows, kept alive by a message loop (the system loads the hook DLL while it pumps).
#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

DWORD WINAPI EndAfter(void* param)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<INT_PTR>(param)));
    ExitProcess(0);
}

}  // namespace

// hook_target --title T [--children N] [--lifetime MS]
int wmain(int argc, wchar_t** argv)
{
    const wchar_t* title = L"hook_target";
    int children = 0;
    DWORD lifetimeMs = 60000;  // safety net: no test leaves a window behind for long
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!wcscmp(argv[i], L"--title"))
            title = argv[i + 1];
        else if (!wcscmp(argv[i], L"--children"))
            children = _wtoi(argv[i + 1]);
        else if (!wcscmp(argv[i], L"--lifetime"))
            lifetimeMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
    }
    HANDLE timer =
        CreateThread(nullptr, 0, EndAfter, reinterpret_cast<void*>(static_cast<INT_PTR>(lifetimeMs)), 0, nullptr);
    if (timer) CloseHandle(timer);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"hook_target_wnd";
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 60, 60, 320, 200, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!top) return 2;
    for (int i = 0; i < children; ++i) {
        CreateWindowExW(0, wc.lpszClassName, L"child", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10 + 40 * i, 120, 30, top,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(100 + i)), wc.hInstance, nullptr);
    }
    ShowWindow(top, SW_SHOWNOACTIVATE);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
