// C_App: the GUI's main window, which follows the active window and stops and resumes its
// process through the console tool, listing what it has stopped.
#pragma once

#include <windows.h>

#include "foundation/window/controls.h"
#include "foundation/window/font.h"
#include "foundation/window/wnd.h"

namespace tarnel {

// Context of FindProcessWindow: the wanted process and the first window found for it.
struct tag_FindWindow
{
    DWORD dwProcessId;
    HWND hWnd;
};

class C_App : public C_MainWnd
{
public:
    enum { ID_STOP = 9999, ID_START = 10000, ID_LIST = 10001 };

    C_App();
    // Resumes whatever is still listed, removes the hook, closes the single-instance mutex.
    virtual ~C_App();
    virtual void Init();
    virtual LRESULT WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam);

    LRESULT OnCommand(const WPARAM& wParam);
    // Puts the main window's top-left at the window's top-right and makes it the target.
    void FollowWindow(HWND hWnd);
    // Runs the console tool for the process and waits for it: -1 when it cannot be started,
    // else its exit code (or -1 with *success 0 when that cannot be read).
    int StopProcess(const unsigned long& pid, int* success = nullptr);
    int StartProcess(const unsigned long& pid, int* success = nullptr);
    // Enumeration callback: stores the first top-level window of the process in a tag_FindWindow.
    static BOOL CALLBACK FindProcessWindow(HWND hWnd, LPARAM lParam);

private:
    C_App(const C_App&);
    C_App& operator=(const C_App&);

    int _RunVakto(const unsigned long& pid, const bool& stop, int* success);
    void _CreateControls();
    void _Paint(HWND hWnd);
    void _Close();
    // Runs a resume for every listed process, row 0 first, then empties the list.
    void _ResumeListed();
    LRESULT _Stop(const DWORD& pid);
    LRESULT _Start(DWORD pid);
    unsigned long _RowPid(const int& row) const;
    int _IsListed(const DWORD& pid) const;
    static int _IsOwnWindow(HWND hWnd);

    HWND m_hTarget;
    C_ListView m_list;
    C_WFont m_font;
    int m_bHooked;
};

}  // namespace tarnel
