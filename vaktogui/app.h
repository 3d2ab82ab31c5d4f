// C_App: the GUI's main window, which follows the active window and stops and resumes its
// process through the console tool, listing what it has stopped.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "foundation/window/controls.h"
#include "foundation/window/font.h"
#include "foundation/window/wnd.h"
#include "vaktogui/hotkey.h"
#include "vaktogui/journal.h"
#include "vaktogui/layout.h"
#include "vaktogui/process_pin.h"
#include "vaktogui/row_check.h"
#include "vaktogui/vakto_runner.h"

namespace tarnel {

// Context of FindProcessWindow: the wanted process and the first window found for it.
struct tag_FindWindow {
    DWORD dwProcessId;
    HWND hWnd;
};

class C_App : public C_MainWnd, public I_ToolStarted {
public:
    enum { ID_STOP = gui::ID_STOP, ID_START = gui::ID_START, ID_LIST = gui::ID_LIST };
    // Posted by the runner when the console tool has ended; wParam is the batch number.
    enum {
        WM_VAKTO_DONE = WM_APP + 1,
        WM_SETTINGS_NOTE = WM_APP + 2,  // a bad language line, or a hotkey that cannot be had
        // Notes shown after the fact, so that no box holds up the code that found the cause.
        WM_RESUME_FAILED = WM_APP + 3,  // wParam 1: the console tool was not found
        WM_JOURNAL_NOTE = WM_APP + 4,   // the journal was not read whole: m_journalNote says so
        WM_SETTINGS_UNREADABLE = WM_APP + 5,
        WM_ROWS_CHECKED = WM_APP + 6,  // wParam: the check's number
    };

    C_App();
    // The settings file as main read it (before any window, for the language); without them the
    // window reads the file itself. `languageRefused`: its language line was bad, said once.
    void UseSettings(const tag_GuiSettings& settings, const int& languageRefused);
    // Resumes whatever is still listed, removes the hook, closes the single-instance mutex.
    virtual ~C_App();
    virtual void Init();
    virtual LRESULT WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam);

    LRESULT OnCommand(const WPARAM& wParam);
    // Puts the main window beside the window's top-right corner (inside the screen) and makes it
    // the target.
    void FollowWindow(HWND hWnd);
    // Enumeration callback: stores the first top-level window of the process in a tag_FindWindow.
    static BOOL CALLBACK FindProcessWindow(HWND hWnd, LPARAM lParam);
    // On the runner's thread, before a stop's tool runs: the journal names the tool, so that a
    // guard waits for it if the GUI dies meanwhile.
    virtual void OnToolStarted(const tag_VaktoJob& job, const DWORD& toolPid, const ULONGLONG& toolCreated);

private:
    // What the console tool is running for, while it runs.
    enum E_Run { RunNone, RunStop, RunStart, RunClose };
    // Moves of the target are followed at most this often (ms); the last one always.
    enum { kMoveTimer = 1, kMoveIntervalMs = 15 };
    // The list is checked this often (ms): rows whose process was resumed behind our back or has
    // ended go, and the partly-stopped mark follows what is held.
    enum { kCheckTimer = 2, kCheckIntervalMs = 2000 };
    // MOD_NOREPEAT (Windows 7 and later): a held key toggles once.
    enum { kHotkeyId = 1, kModNoRepeat = 0x4000 };
    // WM_DPICHANGED, which older headers lack.
    enum { kWmDpiChanged = 0x02E0 };

    C_App(const C_App&);
    C_App& operator=(const C_App&);

    void _CreateControls();
    int _WindowDpi() const;
    // Places the controls, sizes the window and makes the list font for this DPI.
    void _ApplyLayout(const int& dpi);
    void _Paint(HWND hWnd);
    void _Close();
    LRESULT _EndSession();
    LRESULT _Stop();
    LRESULT _StopWindow(HWND hWnd);
    LRESULT _Start();
    LRESULT _StartRow(const int& row);
    void _OnHotkey();
    void _RegisterHotkey();
    void _SaySettingsNote();
    void _SayResumeFailed(const int& notFound);
    // Keeps the rows the jobs did not resume (and whose process still runs); 1 when any is left.
    int _KeepUnresumed(const std::vector<tag_VaktoJob>& jobs, int* notFound);
    void _SetRows(const std::vector<tag_JournalEntry>& rows);
    int _RefuseStop(const C_WString& text);
    void _OnRunDone(const WPARAM& batch);
    void _FinishRun(const std::vector<tag_VaktoJob>& jobs, const int& quiet);
    void _FinishStop(const tag_VaktoJob& job, const int& quiet);
    void _FinishStart(const tag_VaktoJob& job, const int& quiet);
    int _Launch(const E_Run& kind, const std::vector<tag_VaktoJob>& jobs);
    void _ResumeAllThenDestroy();
    void _ResumeAllNow();
    std::vector<tag_VaktoJob> _PinAllRows();
    void _ReleasePins();
    C_ProcessPin& _NewPin();
    void _StartCheck();
    void _OnRowsChecked(const WPARAM& batch);
    void _ApplyRowChanges(const std::vector<E_RowChange>& changes);
    void _EnableButtons(const int& enable);

    int _WindowPid(HWND hWnd, DWORD* pid) const;
    int _IsListedWindow(HWND hWnd) const;
    int _FindRow(const DWORD& pid) const;
    int _FindRow(const tag_JournalEntry& entry) const;
    int _PinEntry(const tag_JournalEntry& entry, C_ProcessPin& pin) const;
    void _DropEnded();
    void _InsertRow(const tag_JournalEntry& entry);
    void _DeleteRow(const int& row);
    void _DeleteAllRows();
    void _FitColumns();
    void _SaveJournal();
    void _RestoreJournal();
    int _ReadJournal(const DWORD& lockMs);
    C_WString _JournalNote(const E_JournalRead& read, const size_t& listed, const size_t& cut, const int& moved,
                           const C_WString& aside) const;
    LRESULT _OnNotify(NMHDR* header);
    static int _IsOwnWindow(HWND hWnd);
    // Never followed: our own windows, the desktop and the shell's window.
    static int _IsNeverFollowed(HWND hWnd);
    void _FollowMove(HWND hWnd);

    HWND m_hTarget;
    C_ListView m_list;
    C_WFont m_font;
    int m_bHooked;
    // The rows of the list, row 0 first: exactly what the journal holds besides a pending stop.
    std::vector<tag_JournalEntry> m_rows;
    // Each row's generation (beside m_rows): new each time a row is listed, so a check's reading
    // taken before is never applied to it.
    std::vector<unsigned> m_rowGenerations;
    unsigned m_nGeneration;  // the last generation handed out
    C_RowChecker m_checker;
    C_Journal m_journal;
    C_WString m_journalNote;  // what the last read of a journal not read whole has to say
    int m_bJournalKeptSaid;   // the user knows that the journal could not be put aside
    C_VaktoRunner m_runner;
    E_Run m_run;
    tag_JournalEntry m_pending;                         // the process of the running stop or start
    std::vector<tag_JournalEntry> m_stopEntries;        // the journal while a stop runs (the runner's copy)
    std::vector<std::unique_ptr<C_ProcessPin>> m_pins;  // the processes the running tool acts on
    int m_bCloseWaiting;                                // a close came while the tool ran
    int m_bCloseAnswered;                               // the close question was answered with OK
    int m_bClosing;                                     // the close resumes; nothing else starts
    HWND m_hMoveTarget;                                 // the window of the last reported move
    DWORD m_dwLastMove;                                 // when a move was last followed
    int m_bMoveTimer;                                   // a later follow is due
    int m_bHotkey;                                      // the hotkey is ours
    C_WString m_hotkeyText;                             // the hotkey that could not be had
    int m_bHotkeyRefused;                               // ... and is to be said
    tag_GuiSettings m_settings;                         // the settings file, as main read it
    int m_bSettingsGiven;                               // m_settings holds them
    int m_bLanguageRefused;                             // the language line was bad
    int m_nDpi;                                         // the DPI the layout is made for
};

}  // namespace tarnel
