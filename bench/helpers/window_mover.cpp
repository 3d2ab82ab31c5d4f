// window_mover N: a program that moves its own window, for the GUI benchmark. It makes a window,
// brings it to the front, waits for a follower to settle, moves the window N times in a loop and
// prints "moves N ms T". Then it prints "beside 1" once a vaktogui window sits at its window's
// top-right corner (within 3 s), else "beside 0".
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool GuiBeside(HWND hWnd)
{
    HWND gui = FindWindowW(L"vaktogui", nullptr);
    RECT a, b;
    return gui && GetWindowRect(gui, &a) && GetWindowRect(hWnd, &b) && a.left == b.right && a.top == b.top;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int moves = argc > 1 ? _wtoi(argv[1]) : 1000;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"window_mover";
    RegisterClassW(&wc);
    HWND hWnd = CreateWindowExW(0, wc.lpszClassName, L"window_mover", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                                200, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hWnd) return 2;
    SetForegroundWindow(hWnd);
    for (int i = 0; i < 50; ++i) {
        Pump();
        Sleep(10);
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < moves; ++i) {
        SetWindowPos(hWnd, nullptr, 100 + i % 200, 100 + (i / 2) % 150, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
    }
    QueryPerformanceCounter(&end);
    double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    std::printf("moves %d ms %.3f\n", moves, ms);
    int beside = 0;
    for (int i = 0; i < 300 && !beside; ++i) {
        Pump();
        beside = GuiBeside(hWnd) ? 1 : 0;
        if (!beside) Sleep(10);
    }
    std::printf("beside %d\n", beside);
    std::fflush(stdout);
    DestroyWindow(hWnd);
    return 0;
}
