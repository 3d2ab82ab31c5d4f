// The activation hook DLL: shared state, entry point, SetHook/ResetHook and the hook procedure.
// The hook procedure runs inside other programs: it allocates nothing, throws nothing, loads
// nothing and never waits: its reports are posted, so a busy GUI stalls no other program.
#include "vaktogui_hook/vaktogui_hook.h"

#include "vaktogui_hook/hook_logic.h"

namespace {

// One copy for every process that maps the DLL.
struct tag_MyData {
    HHOOK hHook;
    HWND hWndNotify;
    HWND hWndLastActive;    // written by the hook procedure; SetHook starts it afresh
    DWORD dwNotifyProcess;  // process of hWndNotify, read once by SetHook
};

}  // namespace

// The section must hold initialised data, or the linker moves the block out of it.
#ifdef _MSC_VER
#pragma data_seg("MY_DATA")
volatile tag_MyData MY_DATA = {nullptr, nullptr, nullptr, 0};
#pragma data_seg()
#pragma comment(linker, "/SECTION:MY_DATA,RWS")
#else
volatile tag_MyData MY_DATA __attribute__((section("MY_DATA"), shared)) = {nullptr, nullptr, nullptr, 0};
#endif

namespace {

// Per process: the module that holds HookProc.
HINSTANCE hModule = nullptr;

tarnel::hook::tag_HookState ReadState()
{
    tarnel::hook::tag_HookState state;
    state.hWndNotify = MY_DATA.hWndNotify;
    state.hWndLastActive = MY_DATA.hWndLastActive;
    state.dwNotifyProcess = MY_DATA.dwNotifyProcess;
    return state;
}

HWND RootOf(HWND hWnd)
{
    HWND hRoot = GetAncestor(hWnd, GA_ROOT);
    return hRoot ? hRoot : hWnd;
}

void Notify(HWND hWndNotify, const tarnel::hook::tag_Notification& note)
{
    PostMessageW(hWndNotify, note.uMsg, note.wParam, note.lParam);  // a failed post is ignored
}

// Every message is examined whatever the sent-by-current-thread flag says: the system sends
// activation and moves from the window's own thread, so they carry a non-zero flag.
void Examine(const CWPSTRUCT& cwp)
{
    const tarnel::hook::tag_HookState state = ReadState();
    tarnel::hook::tag_Notification note;
    if (tarnel::hook::IsActivation(cwp.message, cwp.wParam)) {
        HWND hRoot = RootOf(cwp.hwnd);
        DWORD dwProcess = 0;
        GetWindowThreadProcessId(hRoot, &dwProcess);
        if (!tarnel::hook::ChooseActivation(state, hRoot, dwProcess, &note)) return;
        Notify(state.hWndNotify, note);
        MY_DATA.hWndLastActive = hRoot;
        return;
    }
    if (tarnel::hook::ChooseFollow(state, cwp.message, cwp.hwnd, cwp.lParam, &note)) Notify(state.hWndNotify, note);
}

LRESULT CALLBACK HookProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HC_ACTION && lParam != 0) Examine(*reinterpret_cast<const CWPSTRUCT*>(lParam));
    return CallNextHookEx(MY_DATA.hHook, nCode, wParam, lParam);
}

}  // namespace

extern "C" int WINAPI SetHook(HWND hWnd)
{
    MY_DATA.hWndNotify = hWnd;
    DWORD dwProcess = 0;
    GetWindowThreadProcessId(hWnd, &dwProcess);
    MY_DATA.dwNotifyProcess = dwProcess;
    // What an earlier receiver was told last means nothing to this one. The window in front is
    // the one the new receiver starts with, so its moves are reported from now on.
    HWND hFront = GetForegroundWindow();
    HWND hFrontRoot = hFront ? RootOf(hFront) : nullptr;
    DWORD dwFrontProcess = 0;
    if (hFrontRoot) GetWindowThreadProcessId(hFrontRoot, &dwFrontProcess);
    MY_DATA.hWndLastActive = tarnel::hook::StartingWindow(hFrontRoot, dwFrontProcess, dwProcess);
    HHOOK hHook = SetWindowsHookExW(WH_CALLWNDPROC, HookProc, hModule, 0);
    MY_DATA.hHook = hHook;
    return hHook ? 1 : 0;
}

extern "C" int WINAPI ResetHook()
{
    UnhookWindowsHookEx(MY_DATA.hHook);
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) hModule = hInstance;
    return TRUE;
}
