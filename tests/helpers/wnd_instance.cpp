// Second-instance helper for the window tests: runs the single-instance check of the main window
// class under a given mutex name. Usage: wnd_instance NAME [hold]
// Exit code: check result (0/1) + 2 * IsExistThisApp. With "hold" it signals the event NAME_ready
// after the check and keeps its mutex until the event NAME_release is set.
#include <windows.h>

#include <cwchar>
#include <string>

#include "foundation/window/wnd.h"

namespace {

class InstanceApp : public tarnel::C_MainWnd {
public:
    virtual void Init() {}
    virtual LRESULT WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam)
    {
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
};

void SetNamedEvent(const std::wstring& name)
{
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event) return;
    SetEvent(event);
    CloseHandle(event);
}

void WaitNamedEvent(const std::wstring& name)
{
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (!event) return;
    // Bounded, so a failed test never leaves this process behind.
    WaitForSingleObject(event, 60000);
    CloseHandle(event);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 100;
    std::wstring name = argv[1];
    bool hold = argc > 2 && std::wcscmp(argv[2], L"hold") == 0;
    InstanceApp app;
    int first = app.IsFirstTimeCreateAppMutex(name.c_str());
    int code = first + 2 * app.IsExistThisApp();
    if (hold) {
        SetNamedEvent(name + L"_ready");
        WaitNamedEvent(name + L"_release");
    }
    return code;
}
