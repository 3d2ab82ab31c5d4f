// C_App: start-up of the window and its controls, the window procedure, following the target,
// the stop and resume buttons, closing and teardown.
#include "vaktogui/app.h"

#include <commctrl.h>

#include "foundation/child_process.h"
#include "vaktogui/app_logic.h"
#include "vaktogui_hook/vaktogui_hook.h"

namespace tarnel {

namespace {

const wchar_t kStopText[] = L"停止";
const wchar_t kStartText[] = L"再開";
const wchar_t kListFont[] = L"ＭＳ ゴシック";
const wchar_t kErrorCaption[] = L"エラー";
const wchar_t kStopNotFound[] =
    L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールに設置してください";
const wchar_t kStartNotFound[] =
    L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールのディレクトリに設置してください";
const wchar_t kCloseQuestion[] = L"停止中のウィンドウがあるので、プロセス再開後終了します。";
const wchar_t kCloseCaption[] = L"確認";
const int kTextSize = 260;  // window titles and row texts: at most 259 characters

C_WString OwnDirectory()
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return C_WString();
    C_WString full(path);
    int slash = full.LastIndexOf(L'\\');
    return slash < 0 ? C_WString() : full.SubString(0, slash);
}

C_WString PathVariable()
{
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return C_WString();
    wchar_t* buffer = new wchar_t[size + 1];
    DWORD n = GetEnvironmentVariableW(L"PATH", buffer, size + 1);
    C_WString value(n > 0 && n <= size ? buffer : L"");
    delete[] buffer;
    return value;
}

bool IsFile(const C_WString& path)
{
    DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The console tool's full path, quoted, or empty when it is in none of the searched places.
C_WString FindVakto()
{
    C_WArrayString candidates = common::tarnel_VaktoCandidates(OwnDirectory(), PathVariable());
    for (int i = 0; i < candidates.Length(); ++i) {
        if (IsFile(candidates[i])) return common::tarnel_QuoteProgram(candidates[i]);
    }
    return C_WString();
}

void ShowNotFound(const wchar_t* text)
{
    // No owner: the main window stays usable while the box is up.
    MessageBoxW(nullptr, text, kErrorCaption, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

C_App::C_App() : m_hTarget(nullptr), m_list(1), m_bHooked(0) {}

C_App::~C_App()
{
    // A refused second instance never hooked: removing "the" hook would remove the running
    // instance's, which lives in the DLL's shared data.
    if (m_bHooked) ResetHook();
    FreeModuleforWrapFunction();
    if (IsWindow(m_list.GetHWnd()) && m_list.GetItemCount() > 0) _ResumeListed();
}

void C_App::Init()
{
    LoadModuleforWrapFunction();
    SetHook(m_hWnd);
    m_bHooked = 1;
    _CreateControls();
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    Wrap_SetLayeredWindowAttributes(m_hWnd, 0, 200, LWA_ALPHA);
    // Showing the window must not take the foreground from the window the user works in.
    HWND hForeground = GetForegroundWindow();
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(m_hWnd, SW_SHOW);
    if (hForeground) SetForegroundWindowEx(hForeground);
}

void C_App::_CreateControls()
{
    // The buttons' windows stay with the main window; the objects are not needed afterwards.
    C_Button stop, start;
    stop.Create(this, C_WString(kStopText), 1, 10, 40, 26, ID_STOP, BS_PUSHBUTTON);
    start.Create(this, C_WString(kStartText), 1, 60, 40, 26, ID_START, BS_PUSHBUTTON);
    m_font.MakeFont(kListFont, 12);
    m_list.Create(this, ID_LIST, LVS_REPORT | LVS_SINGLESEL);
    m_list.SetSize(50, 1, 148, 90);
    m_list.SetFont(m_font);
    m_list.AddColumn(C_WString(L"pid"), 0, 30, LVCFMT_LEFT);
    m_list.AddColumn(C_WString(L"name"), 1, 100, LVCFMT_LEFT);
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
}

LRESULT C_App::WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam)
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        // The window never keeps the activation: it goes back to where the user came from.
        if (LOWORD(wParam) != WA_INACTIVE && lParam != 0) SetForegroundWindowEx(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_PAINT:
        _Paint(hWnd);
        return 0;
    case WM_CLOSE:
        _Close();
        return 0;
    case WM_QUERYENDSESSION:
        // Logging off or shutting down: nothing may stay suspended, and no question may hold
        // the session up.
        _ResumeListed();
        return TRUE;
    case WM_COMMAND:
        return OnCommand(wParam);
    case WM_HOOK_ACTIVATE:
    case WM_HOOK_MOVE:
        FollowWindow(reinterpret_cast<HWND>(lParam));
        return 0;
    default:
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

void C_App::_Paint(HWND hWnd)
{
    PAINTSTRUCT ps;
    HDC hDC = BeginPaint(hWnd, &ps);
    RECT rect;
    GetClientRect(hWnd, &rect);
    FrameRect(hDC, &rect, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EndPaint(hWnd, &ps);
}

int C_App::_IsOwnWindow(HWND hWnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    return pid == GetCurrentProcessId() ? 1 : 0;
}

void C_App::FollowWindow(HWND hWnd)
{
    // Our own windows (message boxes among them) are never the target: "停止" would suspend us.
    // Nor is the desktop: its process draws every window's desktop (under Wine it is the one
    // that makes windows at all), and suspending it freezes far more than the program in front.
    if (!hWnd || _IsOwnWindow(hWnd) || hWnd == GetDesktopWindow() || hWnd == GetShellWindow()) return;
    RECT rect;
    if (GetWindowRect(hWnd, &rect)) {
        SetWindowPos(m_hWnd, nullptr, rect.right, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_hTarget = hWnd;
}

LRESULT C_App::OnCommand(const WPARAM& wParam)
{
    DWORD pid = 0;
    if (!m_hTarget || !GetWindowThreadProcessId(m_hTarget, &pid)) return 0;
    if (pid == 0 || pid == 0xFFFFFFFF || pid == GetCurrentProcessId()) return 0;
    switch (LOWORD(wParam)) {
    case ID_STOP:
        return _Stop(pid);
    case ID_START:
        return _Start(pid);
    default:
        return 0;
    }
}

LRESULT C_App::_Stop(const DWORD& pid)
{
    if (_IsListed(pid)) return 0;
    wchar_t title[kTextSize] = {};
    GetWindowTextW(m_hTarget, title, kTextSize);
    int success = 0;
    int result = StopProcess(pid, &success);
    if (result == -1) {
        ShowNotFound(kStopNotFound);
    } else if (success == 1 && result == 0) {
        m_list.AddItem(C_WString::Stringf(L"%lu", static_cast<unsigned long>(pid)), 0, 0, 0, 0);
        m_list.AddItem(C_WString(title), 1, 0, 0, 0);
    }
    return 0;
}

LRESULT C_App::_Start(DWORD pid)
{
    // A selected row wins over the target.
    int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (selected != -1) pid = _RowPid(selected);
    int success = 0;
    int result = StartProcess(pid, &success);
    if (result == -1) {
        ShowNotFound(kStartNotFound);
        return 0;
    }
    if (success == 1 && result == 0) {
        if (selected != -1) {
            m_list.DeleteItem(selected);
        } else {
            C_WString text = C_WString::Stringf(L"%lu", static_cast<unsigned long>(pid));
            LVFINDINFOW find = {};
            find.flags = LVFI_STRING | LVFI_PARTIAL;
            find.psz = text.GetString();
            int row = static_cast<int>(m_list.Message(LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                      reinterpret_cast<LPARAM>(&find)));
            if (row != -1) m_list.DeleteItem(row);
        }
    }
    tag_FindWindow found = {pid, nullptr};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
    if (found.hWnd) {
        SetForegroundWindowEx(found.hWnd);
        // Followed when the message arrives, like a move reported by the hook.
        PostMessageW(m_hWnd, WM_HOOK_MOVE, 0, reinterpret_cast<LPARAM>(found.hWnd));
    }
    return 0;
}

BOOL CALLBACK C_App::FindProcessWindow(HWND hWnd, LPARAM lParam)
{
    tag_FindWindow* find = reinterpret_cast<tag_FindWindow*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    if (pid != find->dwProcessId) return TRUE;
    find->hWnd = hWnd;
    return FALSE;
}

unsigned long C_App::_RowPid(const int& row) const
{
    wchar_t text[kTextSize] = {};
    m_list.GetItemText(text, kTextSize, 0, row);
    return common::tarnel_ParsePidText(text);
}

int C_App::_IsListed(const DWORD& pid) const
{
    int count = m_list.GetItemCount();
    for (int row = 0; row < count; ++row) {
        if (_RowPid(row) == pid) return 1;
    }
    return 0;
}

int C_App::StopProcess(const unsigned long& pid, int* success)
{
    return _RunVakto(pid, true, success);
}

int C_App::StartProcess(const unsigned long& pid, int* success)
{
    return _RunVakto(pid, false, success);
}

int C_App::_RunVakto(const unsigned long& pid, const bool& stop, int* success)
{
    // Started by its full path: the system's own search would also look in the current directory.
    C_WString program = FindVakto();
    if (program.Empty()) return -1;
    C_Process process;
    unsigned long child = process.Run(program, common::tarnel_VaktoArguments(pid, stop), 0, 0, 0, nullptr, nullptr);
    if (child == 0xFFFFFFFF) return -1;
    process.Join(0xFFFFFFFF);
    return process.GetExitCode(success);
}

void C_App::_ResumeListed()
{
    int count = m_list.GetItemCount();
    for (int row = 0; row < count; ++row) StartProcess(_RowPid(row));
    if (count > 0) m_list.DeleteAllItems();
}

void C_App::_Close()
{
    if (m_list.GetItemCount() > 0) {
        if (MessageBoxW(nullptr, kCloseQuestion, kCloseCaption, MB_OKCANCEL) == IDCANCEL) return;
        _ResumeListed();
    }
    DestroyWindow(m_hWnd);
}

}  // namespace tarnel
