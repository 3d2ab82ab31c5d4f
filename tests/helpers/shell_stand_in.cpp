// Stands in for a shell of another name: a top-level window of the taskbar's class
// ("Shell_TrayWnd") titled by its argument, kept until the process is ended.
#include <windows.h>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* title = argc > 1 ? argv[1] : L"shell stand-in";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Shell_TrayWnd";
    if (!RegisterClassW(&wc)) return 2;
    if (!CreateWindowExW(WS_EX_TOOLWINDOW, L"Shell_TrayWnd", title, WS_POPUP | WS_VISIBLE, 0, 0, 200, 30, nullptr,
                         nullptr, wc.hInstance, nullptr))
        return 3;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
