// Demo of the debug window for a look or a screenshot: a few lines (Japanese ones, one with a tab,
// one selected) with line numbers on, at a fixed place; runs until the window is closed. As a
// screenshot scene it prints "ready X Y W H" (the window's area) and closes on a line of input.
#include <windows.h>

#include <cstdio>

#include "foundation/window/debug_wnd.h"
#include "foundation/window/font.h"
#include "foundation/window/wnd.h"

namespace {

// Closes the window when a line arrives; end of input (nobody driving) leaves it open.
DWORD WINAPI CloseOnInput(void* window)
{
    char line[16];
    if (std::fgets(line, sizeof line, stdin)) PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

int wmain(int, wchar_t**)
{
    tarnel::C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
    tarnel::C_DebugWnd debug;
    if (!debug.D_Create(L"tarnel_debug_demo", 420, 200, 40, 40, L"", 1)) return 1;
    debug.D_SetDrawLine(1);
    // The screen's default font is a bitmap font without Japanese glyphs under Wine; a Japanese
    // face (substituted by the system where it is missing) shows the texts.
    debug.D_SetFont(tarnel::C_WFont(L"ＭＳ ゴシック", 16));
    debug.D_Out(L"vakto: 起動しました");
    debug.D_Outf(L"pid %u を停止します", 1234u);
    debug.D_Out(L"name\tnotepad.exe");
    debug.D_OutA("\x8a\xae\x97\xb9");  // 完了, in the narrow code page
    debug.D_SetNewLine(1);
    debug.D_Out(L"split: 一行目\r\nsplit: 二行目");
    debug.D_SelectLine(2);
    UpdateWindow(debug.GetHWnd());
    RECT area;
    GetWindowRect(debug.GetHWnd(), &area);
    std::printf("ready %ld %ld %ld %ld\n", area.left, area.top, area.right - area.left, area.bottom - area.top);
    std::fflush(stdout);
    HANDLE reader = CreateThread(nullptr, 0, CloseOnInput, debug.GetHWnd(), 0, nullptr);
    if (reader) CloseHandle(reader);
    // The timer wakes the loop so that it sees the window go after a close.
    SetTimer(nullptr, 0, 200, nullptr);
    MSG msg;
    while (debug.GetHWnd() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
