// Window base classes (I_Wnd, C_Wnd, C_WndDumy), the application main window C_MainWnd, and the
// foreground and run-time wrapper functions.
#pragma once

#include <windows.h>

#include "foundation/handle.h"
#include "foundation/wide_string.h"

namespace tarnel {

class C_CriticalSection;

// Anything that has a window handle; controls take their parent as one.
class I_Wnd {
public:
    virtual ~I_Wnd() {}
    virtual HWND GetHWnd() const = 0;
};

// A plain window object. It names its window; destroying the object leaves the window alone.
class C_Wnd : public I_Wnd {
public:
    C_Wnd();
    virtual ~C_Wnd();
    virtual HWND GetHWnd() const;

    // Creates the window at (0, 0); 0 when the object already has one or creation fails.
    int MakeWindow(I_Wnd* parent, const C_WString& className, const C_WString& title, const DWORD& style,
                   const int& width, const int& height, HMENU menuOrId);
    // Registers a class with the library's usual look; the class atom or 0.
    static int RegistWnd(WNDPROC proc, const C_WString& className, const wchar_t* menuName);
    void KillWindow();
    void SetHWnd(HWND hWnd);

protected:
    HWND m_hWnd;
};

// Lends a raw handle the I_Wnd interface (for example as the parent of a control).
class C_WndDumy : public I_Wnd {
public:
    C_WndDumy();
    explicit C_WndDumy(HWND hWnd);
    virtual ~C_WndDumy();
    virtual HWND GetHWnd() const;
    virtual void SetHWnd(HWND hWnd);

private:
    HWND m_hWnd;
};

// One element of the modeless-dialog list.
struct tag_Dialog {
    HWND hWnd;
    tag_Dialog* next;
};

// Base of an application's main window. The application state is process-wide (static); the
// constructor makes the new object the one application that every window message goes to.
class C_MainWnd : public I_Wnd {
public:
    enum { MODE_MAIN = 0, MODE_GAME = 1, MODE_DIALOG = 2 };

    C_MainWnd();
    virtual ~C_MainWnd();
    virtual HWND GetHWnd() const;

    virtual int CallMainLoop();
    virtual int CallGameLoop();
    virtual int CallDialogLoop();
    virtual void DrawFrame();
    virtual void Init() = 0;
    virtual int CreateAppMutex(const C_WString& name);
    virtual int IsFirstTimeCreateAppMutex(const C_WString& name);
    virtual int IsExistThisApp() const;
    virtual void CloseAppMutex();
    // The single-instance mutex while this program holds it; null otherwise.
    static HANDLE GetAppMutex() { return m_mutex.Get(); }
    virtual LRESULT WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam) = 0;

    static void Register(const HINSTANCE& hInstance, const HINSTANCE& hPrevInstance, const LPWSTR& lpCmdLine,
                         const int& nCmdShow);
    // Registers a class whose procedure is the library's dispatcher; the atom or 0.
    static int RegisterClassW(const C_WString& className, const wchar_t* menuName);
    static int RegisterClassW(WNDCLASSW* wndClass, const bool& ownProc);
    static int RegisterClassExW(WNDCLASSEXW* wndClass, const bool& ownProc);
    // Creates the main window with a client area of width x height, centred by that size.
    static int MakeWindow(const C_WString& title, const DWORD& style, const int& width, const int& height);

    void SetRunMode(const int& mode);
    int MainRun();
    int AddModeLessDialog(HWND& hDlg);
    int DialogExec(const wchar_t* templateName, const LPARAM& initParam);
    int DialogModeLessExec(const wchar_t* templateName);

    static HINSTANCE GetHInstance() { return m_hInstance; }
    static LPWSTR GetCmdLine() { return m_lpCmdLine; }
    static int GetCmdShow() { return m_nCmdShow; }
    static C_MainWnd* GetCurrentApp() { return m_this; }
    static int IsActive() { return m_bActive; }
    static C_CriticalSection* GetCriticalSection();

    static HINSTANCE m_hInstance;
    static HINSTANCE m_hPrevInstance;
    static LPWSTR m_lpCmdLine;
    static int m_nCmdShow;
    static HWND m_hWnd;
    static C_MainWnd* m_this;
    static int m_bExist;
    static int m_bActive;
    static C_Handle m_mutex;
    static int m_mode;
    static WNDCLASSW m_WndClass;
    static C_CriticalSection m_cs;
    static C_WString m_className;

protected:
    virtual int MainLoop();
    virtual int GameLoop();
    virtual int DialogLoop();

private:
    C_MainWnd(const C_MainWnd&);
    C_MainWnd& operator=(const C_MainWnd&);
    static LRESULT CALLBACK gWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // True when some modeless dialog took the message.
    bool _DispatchToDialogs(MSG& msg);

    tag_Dialog* m_pDialogs;
};

// Brings a window to the foreground even when the system's foreground lock would refuse.
void WINAPI SetForegroundWindowEx(HWND hWnd);

// Load and release the user-interface library behind Wrap_SetLayeredWindowAttributes.
int WINAPI LoadModuleforWrapFunction();
int WINAPI FreeModuleforWrapFunction();

// Stand-ins for system functions that older systems lack; looked up at run time and returning
// the failure value of the system function when it is missing.
BOOL WINAPI Wrap_SetLayeredWindowAttributes(HWND hWnd, COLORREF key, BYTE alpha, DWORD flags);
LPVOID WINAPI Wrap_VirtualAllocEx(HANDLE process, LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL WINAPI Wrap_VirtualFreeEx(HANDLE process, LPVOID address, SIZE_T size, DWORD type);
BOOL WINAPI Wrap_LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped);
BOOL WINAPI Wrap_UnlockFileEx(HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped);
BOOL WINAPI Wrap_SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);

namespace common {

// Where a window of `size` goes to be centred in `extent`: half the difference, rounded down.
int tarnel_CenterOrigin(const int& extent, const int& size);

}  // namespace common

}  // namespace tarnel
