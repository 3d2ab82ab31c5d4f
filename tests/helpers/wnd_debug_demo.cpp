// Demo of the debug window for a look or a screenshot: a few lines (Japanese ones, one with a tab,
// one selected) with line numbers on, at a fixed place; runs until the window is closed.
#include <windows.h>

#include "foundation/window/debug_wnd.h"
#include "foundation/window/wnd.h"

int wmain(int, wchar_t**)
{
    tarnel::C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
    tarnel::C_DebugWnd debug;
    if (!debug.D_Create(L"tarnel_debug_demo", 420, 200, 40, 40, L"", 1)) return 1;
    debug.D_SetDrawLine(1);
    debug.D_Out(L"vakto: 起動しました");
    debug.D_Outf(L"pid %u を停止します", 1234u);
    debug.D_Out(L"name\tnotepad.exe");
    debug.D_OutA("\x8a\xae\x97\xb9");  // 完了, in the narrow code page
    debug.D_SetNewLine(1);
    debug.D_Out(L"split: 一行目\r\nsplit: 二行目");
    debug.D_SelectLine(2);
    // The timer wakes the loop so that it sees the window go after a close.
    SetTimer(nullptr, 0, 200, nullptr);
    MSG msg;
    while (debug.GetHWnd() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
