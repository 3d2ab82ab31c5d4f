// C_App: start-up of the window and its controls, the window procedure, following the target,
// the stop and resume buttons, closing and teardown. The console tool runs on another thread, so
// the window keeps answering (and no program that talks to it waits) while it runs.
#include "vaktogui/app.h"

#include <commctrl.h>

#include "foundation/thread_state.h"
#include "foundation/window/gdi_handle.h"
#include "vaktogui/app_logic.h"
#include "vaktogui/guard.h"
#include "vaktogui/hotkey.h"
#include "vaktogui_hook/vaktogui_hook.h"

namespace tarnel {

namespace {

const wchar_t kListFont[] = L"ＭＳ ゴシック";
const int kTextSize = 260;  // window titles: at most 259 characters

void ShowNotFound(const E_GuiText& text)
{
    // No owner: the main window stays usable while the box is up.
    MessageBoxW(nullptr, GuiText(text), GuiText(GuiTextErrorCaption), MB_OK | MB_ICONINFORMATION);
}

C_WString PidText(const DWORD& pid) { return C_WString::Stringf(L"%lu", static_cast<unsigned long>(pid)); }

DWORD WindowOwner(HWND hWnd)
{
    DWORD pid = 0;
    if (hWnd) GetWindowThreadProcessId(hWnd, &pid);
    return pid;
}

// The kind of a process the GUI never freezes (the shell's windows are asked for each time: the
// shell may have been restarted); VitalNone for any other. `name` gets its program.
int VitalKind(const DWORD& pid, C_WString* name)
{
    wchar_t program[MAX_PATH] = {};
    int kind = common::tarnel_VitalProcessKind(pid, program, MAX_PATH);
    *name = C_WString(program);
    const bool shell = common::tarnel_OwnsShellWindow(pid) || (pid != 0 && WindowOwner(GetDesktopWindow()) == pid);
    return common::tarnel_GuiVitalKind(kind, shell);
}

}  // namespace

C_App::C_App()
    : m_hTarget(nullptr), m_list(1), m_bHooked(0), m_nGeneration(0), m_bJournalKeptSaid(0), m_run(RunNone),
      m_bCloseWaiting(0), m_bCloseAnswered(0), m_bClosing(0), m_hMoveTarget(nullptr), m_dwLastMove(0), m_bMoveTimer(0),
      m_bHotkey(0), m_bHotkeyRefused(0), m_bSettingsGiven(0), m_bLanguageRefused(0), m_nDpi(gui::kBaseDpi)
{
    m_pending.dwPid = 0;
    m_pending.ullCreated = 0;
    m_settings.read = SettingsRead;
    m_settings.bLanguage = 0;
}

void C_App::UseSettings(const tag_GuiSettings& settings, const int& languageRefused)
{
    m_settings = settings;
    m_bSettingsGiven = 1;
    m_bLanguageRefused = languageRefused;
}

C_App::~C_App()
{
    KillTimer(m_hWnd, kCheckTimer);
    // A refused second instance never hooked: removing "the" hook would remove the running
    // instance's, which lives in the DLL's shared data.
    if (m_bHotkey) UnregisterHotKey(m_hWnd, kHotkeyId);
    if (m_bHooked) ResetHook();
    FreeModuleforWrapFunction();
    if (m_bHooked) _ResumeAllNow();
    _ReleasePins();
}

void C_App::Init()
{
    LoadModuleforWrapFunction();
    SetHook(m_hWnd);
    m_bHooked = 1;
    _CreateControls();
    _RestoreJournal();
    tarnel_StartGuard();
    _RegisterHotkey();
    SetTimer(m_hWnd, kCheckTimer, kCheckIntervalMs, nullptr);
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, GetWindowLongW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    Wrap_SetLayeredWindowAttributes(m_hWnd, 0, 200, LWA_ALPHA);
    // Showing the window must not take the foreground from the window the user works in, and
    // that window is the first target.
    HWND hForeground = GetForegroundWindow();
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(m_hWnd, SW_SHOW);
    if (hForeground) {
        HWND hRoot = GetAncestor(hForeground, GA_ROOT);
        FollowWindow(hRoot ? hRoot : hForeground);
        if (!_IsListedWindow(hForeground)) SetForegroundWindowEx(hForeground);
    }
}

int C_App::_WindowDpi() const
{
    // Windows 10 1607 and later know each window's own DPI; before that, the screen's.
    typedef UINT(WINAPI * GetDpiForWindowFn)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    GetDpiForWindowFn getDpi =
        user32 ? reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
               : nullptr;
    UINT dpi = getDpi ? getDpi(m_hWnd) : 0;
    if (dpi == 0) {
        const C_WindowDC screen(nullptr);
        dpi = screen.Get() ? static_cast<UINT>(GetDeviceCaps(screen.Get(), LOGPIXELSX)) : 0;
    }
    return dpi ? static_cast<int>(dpi) : gui::kBaseDpi;
}

void C_App::_ApplyLayout(const int& dpi)
{
    m_nDpi = dpi;
    // A popup without a frame: its window is its client area.
    SetWindowPos(m_hWnd, nullptr, 0, 0, gui::tarnel_Scale(gui::kClientWidth, dpi),
                 gui::tarnel_Scale(gui::kClientHeight, dpi), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int i = 0; i < gui::kButtonCount; ++i) {
        const gui::tag_Box box = gui::tarnel_ScaleBox(gui::kButtons[i].box, dpi);
        MoveWindow(GetDlgItem(m_hWnd, gui::kButtons[i].id), box.x, box.y, box.width, box.height, TRUE);
    }
    const gui::tag_Box list = gui::tarnel_ScaleBox(gui::kListBox, dpi);
    m_list.SetSize(list.x, list.y, list.width, list.height);
    m_font.MakeFont(kListFont, gui::tarnel_Scale(gui::kListFontHeight, dpi));
    m_list.SetFont(m_font);
    _FitColumns();
}

void C_App::_CreateControls()
{
    // The dialog font rather than the old system font, which has no Japanese glyphs where the
    // common controls of the manifest draw the labels (under Wine).
    HGDIOBJ guiFont = GetStockObject(DEFAULT_GUI_FONT);
    for (int i = 0; i < gui::kButtonCount; ++i) {
        const gui::tag_ButtonRow& row = gui::kButtons[i];
        // The button's window stays with the main window; the object is not needed afterwards.
        C_Button button;
        button.Create(this, C_WString(GuiText(row.label)), row.box.x, row.box.y, row.box.width, row.box.height, row.id,
                      BS_PUSHBUTTON);
        SendMessageW(GetDlgItem(m_hWnd, row.id), WM_SETFONT, reinterpret_cast<WPARAM>(guiFont), FALSE);
    }
    m_font.MakeFont(kListFont, gui::kListFontHeight);
    m_list.Create(this, ID_LIST, LVS_REPORT | LVS_SINGLESEL);
    m_list.SetSize(gui::kListBox.x, gui::kListBox.y, gui::kListBox.width, gui::kListBox.height);
    m_list.SetFont(m_font);
    m_list.AddColumn(C_WString(GuiText(GuiTextPidColumn)), 0, 30, LVCFMT_LEFT);
    m_list.AddColumn(C_WString(GuiText(GuiTextTitleColumn)), 1, 100, LVCFMT_LEFT);
    // Info tips show a title that its column cuts.
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    int dpi = _WindowDpi();
    if (dpi == gui::kBaseDpi) {
        _FitColumns();
        return;
    }
    // Made at 96 DPI's size, centred: centred again at this DPI's.
    _ApplyLayout(dpi);
    RECT own;
    if (GetWindowRect(m_hWnd, &own)) {
        int width = own.right - own.left, height = own.bottom - own.top;
        SetWindowPos(m_hWnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT C_App::WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam)
{
    switch (msg) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        // The window never keeps the activation: it goes back to where the user came from
        // (unless that is a window of a frozen process, which could never take it).
        if (LOWORD(wParam) != WA_INACTIVE && lParam != 0 && !_IsListedWindow(reinterpret_cast<HWND>(lParam)))
            SetForegroundWindowEx(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_PAINT:
        _Paint(hWnd);
        return 0;
    case WM_CLOSE:
        _Close();
        return 0;
    case WM_QUERYENDSESSION:
        return _EndSession();
    case WM_COMMAND:
        return OnCommand(wParam);
    case WM_NOTIFY:
        return _OnNotify(reinterpret_cast<NMHDR*>(lParam));
    case WM_VAKTO_DONE:
        _OnRunDone(wParam);
        return 0;
    case kWmDpiChanged: {
        // Moved to a monitor with another scale: the suggested place, our own layout.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        if (suggested) {
            SetWindowPos(hWnd, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        _ApplyLayout(LOWORD(wParam) ? LOWORD(wParam) : gui::kBaseDpi);
        return 0;
    }
    case WM_HOTKEY:
        if (wParam == kHotkeyId) _OnHotkey();
        return 0;
    case WM_SETTINGS_NOTE:
        _SaySettingsNote();
        return 0;
    case WM_RESUME_FAILED:
        _SayResumeFailed(static_cast<int>(wParam));
        return 0;
    case WM_JOURNAL_NOTE:
        MessageBoxW(nullptr, m_journalNote.GetString(), GuiText(GuiTextProgramName), MB_OK | MB_ICONINFORMATION);
        return 0;
    case WM_SETTINGS_UNREADABLE: {
        C_WString text =
            C_WString::Stringf(GuiText(GuiTextSettingsUnreadable), tarnel_UserFile(L"vaktogui.ini").GetString());
        MessageBoxW(nullptr, text.GetString(), GuiText(GuiTextProgramName), MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    case WM_HOOK_MOVE: {
        // A window dragged about reports many moves; only where it ended up matters.
        MSG later;
        while (PeekMessageW(&later, hWnd, WM_HOOK_MOVE, WM_HOOK_MOVE, PM_REMOVE)) lParam = later.lParam;
        _FollowMove(reinterpret_cast<HWND>(lParam));
        return 0;
    }
    case WM_ROWS_CHECKED:
        _OnRowsChecked(wParam);
        return 0;
    case WM_TIMER:
        if (wParam == kCheckTimer) {
            _StartCheck();
            return 0;
        }
        if (wParam != kMoveTimer) return DefWindowProcW(hWnd, msg, wParam, lParam);
        KillTimer(hWnd, kMoveTimer);
        m_bMoveTimer = 0;
        m_dwLastMove = GetTickCount();
        FollowWindow(m_hMoveTarget);
        return 0;
    case WM_HOOK_ACTIVATE:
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

int C_App::_IsNeverFollowed(HWND hWnd)
{
    // Our own windows (message boxes among them): "停止" would suspend us. The desktop and the
    // shell's window: their process draws every window's desktop (under Wine it is the one that
    // makes windows at all), and suspending it freezes far more than the program in front.
    return !hWnd || _IsOwnWindow(hWnd) || hWnd == GetDesktopWindow() || hWnd == GetShellWindow() ? 1 : 0;
}

void C_App::FollowWindow(HWND hWnd)
{
    if (_IsNeverFollowed(hWnd)) return;
    RECT target, own;
    // A report may arrive after its window has gone.
    if (!GetWindowRect(hWnd, &target)) return;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetWindowRect(m_hWnd, &own) && GetMonitorInfoW(MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        POINT at = common::tarnel_PlaceBeside(target, own.right - own.left, own.bottom - own.top, monitor.rcWork);
        SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_hTarget = hWnd;
}

int C_App::_IsListedWindow(HWND hWnd) const
{
    DWORD pid = 0;
    return GetWindowThreadProcessId(hWnd, &pid) && _FindRow(pid) != -1;
}

void C_App::_FollowMove(HWND hWnd)
{
    // Moving our window costs the display as much as the mover's own move: a window moved in a
    // fast loop is followed at most every few milliseconds, and always to where it stopped.
    m_hMoveTarget = hWnd;
    if (m_bMoveTimer) return;
    DWORD now = GetTickCount();
    if (now - m_dwLastMove >= kMoveIntervalMs) {
        m_dwLastMove = now;
        FollowWindow(hWnd);
        return;
    }
    m_bMoveTimer = SetTimer(m_hWnd, kMoveTimer, kMoveIntervalMs, nullptr) != 0;
    if (!m_bMoveTimer) FollowWindow(hWnd);
}

int C_App::_WindowPid(HWND hWnd, DWORD* pid) const
{
    *pid = 0;
    if (!hWnd || !GetWindowThreadProcessId(hWnd, pid)) return 0;
    return *pid != 0 && *pid != 0xFFFFFFFF && *pid != GetCurrentProcessId();
}

LRESULT C_App::OnCommand(const WPARAM& wParam)
{
    // One run at a time: a press while the tool runs (or while closing) does nothing.
    if (m_run != RunNone || m_bClosing) return 0;
    switch (LOWORD(wParam)) {
    case ID_STOP:
        return _Stop();
    case ID_START:
        return _Start();
    default:
        return 0;
    }
}

LRESULT C_App::_Stop() { return _StopWindow(m_hTarget); }

LRESULT C_App::_StopWindow(HWND hWnd)
{
    DWORD pid = 0;
    if (!_WindowPid(hWnd, &pid)) return 0;
    // Decided by the process, whichever of its windows is in front: the desktop, the taskbar and
    // a file window are all the shell, and freezing it freezes the whole session.
    C_WString program;
    if (VitalKind(pid, &program) != common::VitalNone)
        return _RefuseStop(
            C_WString::Stringf(GuiText(GuiTextVitalRefused), static_cast<unsigned long>(pid), program.GetString()));
    // A journal that could neither be read whole nor put aside may have been let go since: read
    // again (it may list this very process), or the save below refuses the stop.
    if (!m_journal.MayReplace()) _ReadJournal(0);
    _DropEnded();
    if (_FindRow(pid) != -1) return 0;
    C_ProcessPin* pin = &_NewPin();
    // A process that cannot be opened is still in the system's list with its creation time;
    // without one, no later reader could tell it from another process with its id.
    ULONGLONG created = pin->Open(pid) ? pin->GetCreated() : tarnel_ListedCreationTime(pid);
    if (created == 0)
        return _RefuseStop(C_WString::Stringf(GuiText(GuiTextNoCreationTime), static_cast<unsigned long>(pid)));
    wchar_t title[kTextSize] = {};
    GetWindowTextW(hWnd, title, kTextSize);
    m_pending.dwPid = pid;
    m_pending.ullCreated = created;
    // Rows without a title would all look alike.
    m_pending.title = title[0] ? C_WString(title) : pin->GetFileName();
    // The journal knows of a stop before it happens: if we die while it runs, the guard resumes.
    // Nothing is stopped that the journal cannot hold.
    m_stopEntries = m_rows;
    m_stopEntries.push_back(m_pending);
    if (!m_journal.Save(m_stopEntries))
        return _RefuseStop(C_WString::Stringf(GuiText(GuiTextJournalUnsaved), m_journal.GetPath().GetString()));
    std::vector<tag_VaktoJob> jobs(1, tarnel_MakeVaktoJob(pid, VaktoStop));
    _Launch(RunStop, jobs);
    return 0;
}

int C_App::_RefuseStop(const C_WString& text)
{
    _ReleasePins();
    m_pending.dwPid = 0;
    m_pending.ullCreated = 0;
    // No owner: the main window stays usable while the box is up.
    MessageBoxW(nullptr, text.GetString(), GuiText(GuiTextErrorCaption), MB_OK | MB_ICONINFORMATION);
    return 0;
}

void C_App::OnToolStarted(const tag_VaktoJob& job, const DWORD& toolPid, const ULONGLONG& toolCreated)
{
    // The window's thread leaves the journal alone while a stop runs; this copy is the runner's.
    if (job.command != VaktoStop || toolCreated == 0) return;
    tag_RunningTool tool = {job.dwPid, toolPid, toolCreated};
    m_journal.Save(m_stopEntries, std::vector<tag_RunningTool>(1, tool));
}

LRESULT C_App::_Start()
{
    _DropEnded();
    // A selected row wins over the target, whatever the target is.
    int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (selected >= 0 && selected < static_cast<int>(m_rows.size())) return _StartRow(selected);
    DWORD pid = 0;
    C_ProcessPin* pin = &_NewPin();
    if (!_WindowPid(m_hTarget, &pid) || !pin->Open(pid)) {
        _ReleasePins();
        return 0;
    }
    m_pending.dwPid = pid;
    m_pending.ullCreated = pin->GetCreated();
    m_pending.title = C_WString();
    std::vector<tag_VaktoJob> jobs(1, tarnel_MakeVaktoJob(pid, VaktoStart));
    _Launch(RunStart, jobs);
    return 0;
}

LRESULT C_App::_StartRow(const int& row)
{
    C_ProcessPin* pin = &_NewPin();
    m_pending = m_rows[row];
    if (!_PinEntry(m_pending, *pin)) {
        // Still there, but not to be opened now: it stays listed.
        if (tarnel_IsSameProcessRunning(m_pending.dwPid, m_pending.ullCreated)) {
            _ReleasePins();
            return 0;
        }
        // Ended (or its id names another process now): nothing to resume.
        _DeleteRow(row);
        _SaveJournal();
        _ReleasePins();
        return 0;
    }
    std::vector<tag_VaktoJob> jobs(1, tarnel_MakeVaktoJob(m_pending.dwPid, VaktoStart));
    _Launch(RunStart, jobs);
    return 0;
}

void C_App::_OnHotkey()
{
    // The same rules as the buttons: one run at a time, never our own windows; the desktop, the
    // taskbar and the rest of the shell are refused by the stop, with a box, like any vital process.
    if (m_run != RunNone || m_bClosing) return;
    HWND hFront = GetForegroundWindow();
    HWND hRoot = hFront ? GetAncestor(hFront, GA_ROOT) : nullptr;
    if (!hRoot) hRoot = hFront;
    if (!hRoot || _IsOwnWindow(hRoot)) return;
    DWORD pid = 0;
    if (!_WindowPid(hRoot, &pid)) return;
    _DropEnded();
    int row = _FindRow(pid);
    if (row != -1) {
        _StartRow(row);
        return;
    }
    FollowWindow(hRoot);
    _StopWindow(hRoot);
}

void C_App::_RegisterHotkey()
{
    if (!m_bSettingsGiven) {
        m_settings = tarnel_ReadGuiSettings();
        m_bSettingsGiven = 1;
    }
    // A bad language line is said in the settings' note, with the hotkey's if it has one too.
    m_bHotkeyRefused = 0;
    if (m_bLanguageRefused) PostMessageW(m_hWnd, WM_SETTINGS_NOTE, 0, 0);
    UINT modifiers = 0, key = 0;
    C_WString setting;
    E_SettingsRead read = common::tarnel_HotkeyOfSettings(m_settings, &modifiers, &key, &setting);
    // A file that is there but cannot be read is said once; the key is then the usual one.
    if (read == SettingsUnreadable) PostMessageW(m_hWnd, WM_SETTINGS_UNREADABLE, 0, 0);
    if (read != SettingsInvalid && key == 0) return;  // switched off
    // A key another program holds leaves us without one; the user is told once, after the start.
    if (read != SettingsInvalid && RegisterHotKey(m_hWnd, kHotkeyId, modifiers | kModNoRepeat, key)) {
        m_bHotkey = 1;
        return;
    }
    m_hotkeyText = setting;
    m_bHotkeyRefused = 1;
    if (!m_bLanguageRefused) PostMessageW(m_hWnd, WM_SETTINGS_NOTE, 0, 0);
}

void C_App::_SaySettingsNote()
{
    C_WString text;
    if (m_bLanguageRefused)
        text = C_WString::Stringf(GuiText(GuiTextLanguageRefused),
                                  common::tarnel_ShownSetting(m_settings.language).GetString());
    if (m_bHotkeyRefused) {
        if (!text.Empty()) text += L"\r\n";
        text += C_WString::Stringf(GuiText(GuiTextHotkeyRefused), m_hotkeyText.GetString());
    }
    if (text.Empty()) return;
    // No owner: the window keeps working while the note is up.
    MessageBoxW(nullptr, text.GetString(), GuiText(GuiTextProgramName), MB_OK | MB_ICONINFORMATION);
}

int C_App::_Launch(const E_Run& kind, const std::vector<tag_VaktoJob>& jobs)
{
    m_run = kind;
    _EnableButtons(0);
    I_ToolStarted* started = kind == RunStop ? this : nullptr;
    if (m_runner.Start(jobs, m_hWnd, WM_VAKTO_DONE, started)) return 1;
    // No thread: run here rather than not at all.
    std::vector<tag_VaktoJob> here(jobs);
    tarnel_RunVaktoJobs(here, C_VaktoRunner::MaxParallel, started);
    _FinishRun(here, 0);
    return 0;
}

void C_App::_OnRunDone(const WPARAM& batch)
{
    // A report of a batch already collected (at the end of a session) is stale.
    if (!m_runner.IsBusy() || static_cast<unsigned>(batch) != m_runner.GetBatch()) return;
    std::vector<tag_VaktoJob> jobs;
    m_runner.Collect(jobs);
    _FinishRun(jobs, 0);
}

void C_App::_FinishRun(const std::vector<tag_VaktoJob>& jobs, const int& quiet)
{
    E_Run kind = m_run;
    m_run = RunNone;
    _ReleasePins();
    _EnableButtons(1);
    if (kind == RunClose) {
        int notFound = 0;
        if (!_KeepUnresumed(jobs, &notFound)) {
            _SaveJournal();
            DestroyWindow(m_hWnd);
            return;
        }
        // What could not be resumed stays listed (and journaled), and the window stays open with
        // it: closing would leave it frozen with nobody showing it.
        _SaveJournal();
        m_bClosing = 0;
        m_bCloseAnswered = 0;
        m_bCloseWaiting = 0;
        if (!quiet) _SayResumeFailed(notFound);
        return;
    }
    if (!jobs.empty() && kind == RunStop) _FinishStop(jobs[0], quiet);
    if (!jobs.empty() && kind == RunStart) _FinishStart(jobs[0], quiet);
    if (m_bCloseWaiting && !quiet) {
        m_bCloseWaiting = 0;
        _Close();
    }
}

void C_App::_FinishStop(const tag_VaktoJob& job, const int& quiet)
{
    // n >= 1: some threads may be suspended and the rest not. Listed and marked, so that it can be
    // resumed and the guard covers it, unless the counts show that nothing was held (1 is also
    // "nothing found" and a refusal); where they cannot be read, listed to be safe. -1 and below
    // stopped nothing.
    if (job.bStarted && job.bCodeKnown && job.nExitCode == 0) _InsertRow(m_pending);
    if (job.bStarted && job.bCodeKnown && job.nExitCode >= 1 &&
        common::tarnel_SuspendedThreadCount(m_pending.dwPid) != 0) {
        tag_JournalEntry partly = m_pending;
        partly.title = common::tarnel_PartlyStoppedTitle(m_pending.title);
        _InsertRow(partly);
    }
    _SaveJournal();  // the pending stop is a row now, or gone
    if (!job.bStarted && !quiet) ShowNotFound(GuiTextStopNotFound);
}

void C_App::_FinishStart(const tag_VaktoJob& job, const int& quiet)
{
    if (!job.bStarted) {
        if (!quiet) ShowNotFound(GuiTextStartNotFound);
        return;
    }
    if (job.bCodeKnown && job.nExitCode == 0) {
        int row = _FindRow(m_pending);
        if (row != -1) {
            _DeleteRow(row);
            _SaveJournal();
        }
    }
    if (quiet) return;
    tag_FindWindow found = {m_pending.dwPid, nullptr};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
    if (found.hWnd) {
        SetForegroundWindowEx(found.hWnd);
        // Followed when the message arrives, like a move reported by the hook.
        PostMessageW(m_hWnd, WM_HOOK_MOVE, 0, reinterpret_cast<LPARAM>(found.hWnd));
    }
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

void C_App::_Close()
{
    if (m_bClosing) return;
    if (m_run != RunNone) {
        m_bCloseWaiting = 1;  // asked (or done) once the tool has ended
        return;
    }
    if (!m_bCloseAnswered) {
        _DropEnded();
        if (!m_rows.empty()) {
            if (MessageBoxW(nullptr, GuiText(GuiTextCloseQuestion), GuiText(GuiTextCloseCaption), MB_OKCANCEL) ==
                IDCANCEL)
                return;
            m_bCloseAnswered = 1;
            // A press while the question was up: its run ends first.
            if (m_run != RunNone) {
                m_bCloseWaiting = 1;
                return;
            }
        }
    }
    _ResumeAllThenDestroy();
}

void C_App::_ResumeAllThenDestroy()
{
    m_bClosing = 1;
    std::vector<tag_VaktoJob> jobs = _PinAllRows();
    if (jobs.empty()) {
        // Nothing to run: what is still listed could not be pinned, and is kept as a failure.
        m_run = RunClose;
        _FinishRun(jobs, 0);
        return;
    }
    _Launch(RunClose, jobs);
}

LRESULT C_App::_EndSession()
{
    // Logging off or shutting down: nothing may stay suspended, and no question may hold the
    // session up. A run under way ends first.
    _ResumeAllNow();
    return TRUE;
}

void C_App::_ResumeAllNow()
{
    if (!m_runner.IsBusy() && m_rows.empty()) return;
    if (m_runner.IsBusy()) {
        std::vector<tag_VaktoJob> jobs;
        m_runner.Collect(jobs);
        if (m_run == RunClose) {
            // What the close resumed goes; what it could not is tried once more below.
            m_run = RunNone;
            _ReleasePins();
            int notFound = 0;
            _KeepUnresumed(jobs, &notFound);
        } else {
            _FinishRun(jobs, 1);
        }
    }
    m_run = RunNone;
    std::vector<tag_VaktoJob> jobs = _PinAllRows();
    tarnel_RunVaktoJobs(jobs, C_VaktoRunner::MaxParallel);
    _ReleasePins();
    int notFound = 0;
    int left = _KeepUnresumed(jobs, &notFound);
    _SaveJournal();
    // Told once the session goes on (a box now would hold up its end); the rows and the journal
    // keep what is still frozen either way.
    if (left && IsWindow(m_hWnd)) PostMessageW(m_hWnd, WM_RESUME_FAILED, static_cast<WPARAM>(notFound), 0);
}

int C_App::_KeepUnresumed(const std::vector<tag_VaktoJob>& jobs, int* notFound)
{
    std::vector<E_ResumeOutcome> outcomes = common::tarnel_EntryOutcomes(m_rows, jobs);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Not pinned is not always gone: one that cannot be opened now may still run frozen.
        if (outcomes[i] == ResumeGone && tarnel_IsSameProcessRunning(m_rows[i].dwPid, m_rows[i].ullCreated))
            outcomes[i] = ResumeFailed;
    }
    *notFound = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (!jobs[j].bStarted) *notFound = 1;
    }
    _SetRows(common::tarnel_EntriesLeft(m_rows, outcomes));
    return m_rows.empty() ? 0 : 1;
}

void C_App::_SetRows(const std::vector<tag_JournalEntry>& rows)
{
    std::vector<tag_JournalEntry> kept(rows);
    _DeleteAllRows();
    // Each row goes in at the top: the last first keeps the order.
    for (size_t i = kept.size(); i-- > 0;) {
        if (IsWindow(m_list.GetHWnd())) {
            _InsertRow(kept[i]);
        } else {
            m_rows.insert(m_rows.begin(), kept[i]);
            m_rowGenerations.insert(m_rowGenerations.begin(), ++m_nGeneration);
        }
    }
}

void C_App::_SayResumeFailed(const int& notFound)
{
    // No owner: the rows stay usable while the box is up.
    MessageBoxW(nullptr, GuiText(notFound ? GuiTextStartNotFound : GuiTextResumeFailed), GuiText(GuiTextErrorCaption),
                MB_OK | MB_ICONINFORMATION);
}

std::vector<tag_VaktoJob> C_App::_PinAllRows()
{
    _DropEnded();
    std::vector<tag_VaktoJob> jobs;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (_PinEntry(m_rows[i], _NewPin())) jobs.push_back(tarnel_MakeVaktoJob(m_rows[i].dwPid, VaktoStart));
    }
    return jobs;
}

void C_App::_EnableButtons(const int& enable)
{
    // Greyed while the tool runs: a press then would do nothing, and the user sees why.
    for (int i = 0; i < gui::kButtonCount; ++i)
        EnableWindow(GetDlgItem(m_hWnd, gui::kButtons[i].id), enable ? TRUE : FALSE);
}

void C_App::_ReleasePins() { m_pins.clear(); }

C_ProcessPin& C_App::_NewPin()
{
    m_pins.push_back(std::unique_ptr<C_ProcessPin>(new C_ProcessPin));
    return *m_pins.back();
}

int C_App::_PinEntry(const tag_JournalEntry& entry, C_ProcessPin& pin) const
{
    // An unknown creation time (the process could not be queried when it was stopped) is taken
    // on the id alone.
    return entry.ullCreated ? pin.OpenSame(entry.dwPid, entry.ullCreated) : pin.Open(entry.dwPid);
}

void C_App::_DropEnded()
{
    int dropped = 0;
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
        if (tarnel_IsSameProcessRunning(m_rows[row].dwPid, m_rows[row].ullCreated)) continue;
        _DeleteRow(row);
        dropped = 1;
    }
    if (dropped) _SaveJournal();
}

void C_App::_StartCheck()
{
    // Not while the tool runs or the list is being resumed: the rows are about to change, and a
    // stop's runner writes the journal meanwhile. The next tick checks.
    if (m_rows.empty() || m_run != RunNone || m_bClosing || m_checker.IsBusy()) return;
    std::vector<tag_RowProbe> probes;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        tag_RowProbe probe = {m_rows[i].dwPid, m_rows[i].ullCreated, m_rowGenerations[i]};
        probes.push_back(probe);
    }
    // Without a thread the check is skipped: the window's thread never reads the processes itself.
    m_checker.Start(probes, m_hWnd, WM_ROWS_CHECKED);
}

void C_App::_OnRowsChecked(const WPARAM& batch)
{
    if (!m_checker.IsBusy() || static_cast<unsigned>(batch) != m_checker.GetBatch()) return;
    std::vector<tag_RowReading> readings;
    m_checker.Collect(readings);
    // A run that began since the reading may be acting on these very rows: its finish decides.
    if (m_run != RunNone || m_bClosing) return;
    _ApplyRowChanges(common::tarnel_RowChanges(m_rows, m_rowGenerations, readings));
}

void C_App::_ApplyRowChanges(const std::vector<E_RowChange>& changes)
{
    int changed = 0;
    for (int row = static_cast<int>(changes.size()) - 1; row >= 0; --row) {
        if (changes[row] == RowKeep) continue;
        changed = 1;
        if (changes[row] == RowDrop) {
            _DeleteRow(row);
            continue;
        }
        tag_JournalEntry& entry = m_rows[row];
        entry.title = changes[row] == RowMarkPartly ? common::tarnel_PartlyStoppedTitle(entry.title)
                                                    : common::tarnel_WhollyStoppedTitle(entry.title);
        m_list.SetItemText(entry.title, 1, row);
    }
    if (changed) _SaveJournal();
}

int C_App::_FindRow(const DWORD& pid) const { return common::tarnel_FindEntry(m_rows, pid); }

int C_App::_FindRow(const tag_JournalEntry& entry) const { return common::tarnel_FindEntry(m_rows, entry); }

void C_App::_InsertRow(const tag_JournalEntry& entry)
{
    m_rows.insert(m_rows.begin(), entry);
    m_rowGenerations.insert(m_rowGenerations.begin(), ++m_nGeneration);
    m_list.AddItem(PidText(entry.dwPid), 0, 0, 0, 0);
    m_list.AddItem(entry.title, 1, 0, 0, 0);
    _FitColumns();
}

void C_App::_DeleteRow(const int& row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    m_rows.erase(m_rows.begin() + row);
    m_rowGenerations.erase(m_rowGenerations.begin() + row);
    m_list.DeleteItem(row);
    _FitColumns();
}

void C_App::_DeleteAllRows()
{
    m_rows.clear();
    m_rowGenerations.clear();
    if (IsWindow(m_list.GetHWnd())) m_list.DeleteAllItems();
}

void C_App::_FitColumns()
{
    HWND hList = m_list.GetHWnd();
    if (!IsWindow(hList)) return;
    int pidWidth =
        static_cast<int>(m_list.Message(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(gui::kWidestUsualPid)));
    for (size_t row = 0; row < m_rows.size(); ++row) {
        C_WString text = PidText(m_rows[row].dwPid);
        int width =
            static_cast<int>(m_list.Message(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.GetString())));
        if (width > pidWidth) pidWidth = width;
    }
    pidWidth += gui::tarnel_Scale(gui::kColumnTextPadding, m_nDpi);
    RECT client;
    GetClientRect(hList, &client);
    int titleWidth = client.right - client.left - pidWidth;
    const int minTitle = gui::tarnel_Scale(gui::kMinTitleWidth, m_nDpi);
    if (titleWidth < minTitle) titleWidth = minTitle;
    m_list.SetColumnWidth(0, pidWidth);
    m_list.SetColumnWidth(1, titleWidth);
}

LRESULT C_App::_OnNotify(NMHDR* header)
{
    if (!header || header->idFrom != ID_LIST || header->code != LVN_GETINFOTIPW) return 0;
    NMLVGETINFOTIPW* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
    common::tarnel_CopyTitle(m_rows, tip->iItem, tip->pszText, tip->cchTextMax);
    return 0;
}

void C_App::_SaveJournal()
{
    std::vector<tag_JournalEntry> entries(m_rows);
    if (m_run == RunStop) entries.push_back(m_pending);
    m_journal.Save(entries);
}

void C_App::_RestoreJournal()
{
    // A guard that is resuming a dead GUI's list is waited for: what it resumes is not listed again.
    _ReadJournal(kJournalLockMs);
}

int C_App::_ReadJournal(const DWORD& lockMs)
{
    // A GUI and its guard that both died leave their list behind: what still runs as the same
    // process is listed again (still frozen), the rest is dropped. Duplicates and what lies past
    // the limit go before any process is opened, so a huge journal cannot hold the start up.
    C_JournalLock lock;
    lock.Lock(lockMs);
    std::vector<tag_JournalEntry> entries;
    const E_JournalRead read = m_journal.Load(entries);
    size_t cut = 0;
    std::vector<tag_JournalEntry> usable = common::tarnel_UsableEntries(entries, kMaxJournalEntries, &cut);
    entries.clear();
    if (cut) m_journal.LeaveUnread();
    for (size_t i = usable.size(); i-- > 0;) {
        if (_FindRow(usable[i].dwPid) == -1 && tarnel_IsSameProcessRunning(usable[i].dwPid, usable[i].ullCreated)) {
            usable[i].title = common::tarnel_TitleWithOwnMark(usable[i].title);
            _InsertRow(usable[i]);
        }
    }
    if (m_journal.MayReplace()) {
        _SaveJournal();
        return 1;
    }
    // What was not read must outlive the next save: the file goes aside and a new journal begins.
    // One that cannot be moved stays, and nothing is saved over it.
    C_WString aside;
    const int moved = m_journal.SetAside(&aside);
    if (moved) _SaveJournal();
    if (moved || !m_bJournalKeptSaid) {
        m_journalNote = _JournalNote(read, usable.size(), cut, moved, aside);
        PostMessageW(m_hWnd, WM_JOURNAL_NOTE, 0, 0);
    }
    m_bJournalKeptSaid = moved ? 0 : 1;
    return moved;
}

C_WString C_App::_JournalNote(const E_JournalRead& read, const size_t& listed, const size_t& cut, const int& moved,
                              const C_WString& aside) const
{
    C_WString text;
    if (read != JournalWhole)
        text = C_WString::Stringf(GuiText(GuiTextJournalNotWhole), m_journal.GetPath().GetString());
    if (cut) {
        if (!text.Empty()) text += L"\r\n";
        text += C_WString::Stringf(GuiText(GuiTextJournalCut), static_cast<int>(listed), static_cast<int>(cut));
    }
    if (moved && aside.Empty()) return text;  // it went meanwhile: nothing is kept, nothing lost
    text += L"\r\n";
    text += moved ? C_WString::Stringf(GuiText(GuiTextJournalSetAside), aside.GetString())
                  : C_WString(GuiText(GuiTextJournalKeptInPlace));
    return text;
}

}  // namespace tarnel
