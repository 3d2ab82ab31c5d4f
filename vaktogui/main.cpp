// Entry routine of vaktogui: one instance, the main window, the message loop; or, started by a
// running GUI with "/guard", the guard that resumes what that GUI leaves frozen if it dies.
#include <windows.h>

#include "vaktogui/app.h"
#include "vaktogui/guard.h"
#include "vaktogui/hotkey.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow)
{
    DWORD guiPid = 0;
    ULONGLONG guiCreated = 0;
    if (tarnel::common::tarnel_ParseGuardArguments(lpCmdLine, &guiPid, &guiCreated))
        return tarnel::tarnel_RunGuard(guiPid, guiCreated);
    int result = -1;
    try {
        // The language is chosen once, before any window or box: the settings file's word first.
        const tarnel::tag_GuiSettings settings = tarnel::tarnel_ReadGuiSettings();
        int languageRefused = 0;
        const tarnel::E_LanguageWord word = tarnel::common::tarnel_LanguageOfSettings(settings, &languageRefused);
        tarnel::common::tarnel_ChooseProcessLanguage(word);
        tarnel::C_App app;
        app.UseSettings(settings, languageRefused);
        tarnel::C_MainWnd::Register(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
        // A second instance ends quietly; the running one is not told.
        if (!app.IsFirstTimeCreateAppMutex(tarnel::C_WString(L"vaktogui_mutex"))) return -1;
        tarnel::C_MainWnd::RegisterClassW(tarnel::C_WString(L"vaktogui"), nullptr);
        tarnel::C_MainWnd::MakeWindow(tarnel::C_WString(tarnel::GuiText(tarnel::GuiTextProgramName)),
                                      WS_POPUP | WS_SYSMENU, tarnel::gui::kClientWidth, tarnel::gui::kClientHeight);
        result = app.MainRun();
    } catch (...) {
        result = -1;
    }
    return result;
}
