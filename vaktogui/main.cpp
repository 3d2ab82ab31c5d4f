// Entry routine of vaktogui: one instance, the main window, the message loop.
#include <windows.h>

#include "vaktogui/app.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    int result = -1;
    try {
        tarnel::C_App app;
        tarnel::C_MainWnd::Register(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
        // A second instance ends quietly; the running one is not told.
        if (!app.IsFirstTimeCreateAppMutex(tarnel::C_WString(L"vaktogui_mutex"))) return -1;
        tarnel::C_MainWnd::RegisterClassW(tarnel::C_WString(L"vaktogui"), nullptr);
        tarnel::C_MainWnd::MakeWindow(tarnel::C_WString(L"vaktoGUI"), WS_POPUP | WS_SYSMENU, 200, 100);
        result = app.MainRun();
    } catch (...) {
        result = -1;
    }
    return result;
}
