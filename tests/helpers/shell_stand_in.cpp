// Stands in for a shell of another name: a top-level window of the taskbar's class
// ("Shell_TrayWnd", or the class given as a second argument, such as a second display's
// "Shell_SecondaryTrayWnd") titled by its first argument, kept until the process is ended.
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
    const wchar_t* className = argc > 2 ? argv[2] : L"Shell_TrayWnd";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    if (!RegisterClassW(&wc)) return 2;
    if (!CreateWindowExW(WS_EX_TOOLWINDOW, className, title, WS_POPUP | WS_VISIBLE, 0, 0, 200, 30, nullptr, nullptr,
                         wc.hInstance, nullptr))
        return 3;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
