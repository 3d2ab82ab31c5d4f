// Window base classes, the application main window with its loops, and the wrapper functions.
#include "foundation/window/wnd.h"

#include "foundation/synchronize.h"

namespace tarnel {

namespace common {

int tarnel_CenterOrigin(const int& extent, const int& size)
{
    // Rounded down, as an arithmetic shift would, also when the window is larger than the extent.
    int difference = extent - size;
    // Example: extent 100, size 301 gives difference -201; subtracting 1 first makes -202 / 2 =
    // -101, the floor, where -201 / 2 would truncate to -100. An even negative such as -200
    // becomes -201 / 2 = -100, still exact; extent 1024, size 300 gives 362.
    return (difference - (difference < 0 ? 1 : 0)) / 2;
}

}  // namespace common

// ---- C_Wnd

C_Wnd::C_Wnd() : m_hWnd(nullptr) {}

// The window is destroyed only by KillWindow, so an owner that wants it gone calls that before the
// object goes.
C_Wnd::~C_Wnd() {}

HWND C_Wnd::GetHWnd() const { return m_hWnd; }

// Reads C_MainWnd::m_hInstance, so C_MainWnd::Register must have run first.
int C_Wnd::MakeWindow(I_Wnd* parent, const C_WString& className, const C_WString& title, const DWORD& style,
                      const int& width, const int& height, HMENU menuOrId)
{
    // A second call while a handle is held returns 0 and leaves the existing window as it is.
    if (m_hWnd) return 0;
    HWND hParent = parent ? parent->GetHWnd() : nullptr;
    HWND hWnd = CreateWindowExW(0, className.GetString(), title.GetString(), style, 0, 0, width, height, hParent,
                                menuOrId, C_MainWnd::m_hInstance, nullptr);
    if (!hWnd) return 0;
    m_hWnd = hWnd;
    return 1;
}

// Uses the same look as C_MainWnd::RegisterClassW but takes any procedure, and the instance set by
// C_MainWnd::Register.
int C_Wnd::RegistWnd(WNDPROC proc, const C_WString& className, const wchar_t* menuName)
{
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = C_MainWnd::m_hInstance;
    wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32517));  // IDI_WINLOGO
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = menuName;
    wc.lpszClassName = className.GetString();
    // The global qualifier reaches the system function rather than any member of the same name.
    return ::RegisterClassW(&wc);
}

void C_Wnd::KillWindow()
{
    if (m_hWnd) DestroyWindow(m_hWnd);
    // Cleared even when there was no window, so calling it twice is harmless.
    m_hWnd = nullptr;
}

// An adopted handle is destroyed by a later KillWindow like one made by MakeWindow.
void C_Wnd::SetHWnd(HWND hWnd) { m_hWnd = hWnd; }

// ---- C_WndDumy

C_WndDumy::C_WndDumy() : m_hWnd(nullptr) {}

// The handle is only lent: nothing here ever destroys it.
C_WndDumy::C_WndDumy(HWND hWnd) : m_hWnd(hWnd) {}

C_WndDumy::~C_WndDumy() {}

HWND C_WndDumy::GetHWnd() const { return m_hWnd; }

void C_WndDumy::SetHWnd(HWND hWnd) { m_hWnd = hWnd; }

// ---- C_MainWnd: application state

HINSTANCE C_MainWnd::m_hInstance = nullptr;
HINSTANCE C_MainWnd::m_hPrevInstance = nullptr;
LPWSTR C_MainWnd::m_lpCmdLine = nullptr;
int C_MainWnd::m_nCmdShow = 0;
HWND C_MainWnd::m_hWnd = nullptr;
// The object gWndProc forwards every message to; the most recently constructed C_MainWnd, null
// before the first and after its destruction.
C_MainWnd* C_MainWnd::m_this = nullptr;
// 1 when CreateAppMutex found the named mutex already existing, so another process holds it.
int C_MainWnd::m_bExist = 0;
// Low word of the last WM_ACTIVATE wParam: 0 when deactivated, nonzero when active; GameLoop draws
// only while it is nonzero.
int C_MainWnd::m_bActive = 0;
C_Handle C_MainWnd::m_mutex;
int C_MainWnd::m_mode = 0;
// The last registered class; MakeWindow takes the class name and whether there is a menu from it.
WNDCLASSW C_MainWnd::m_WndClass = {};
C_CriticalSection C_MainWnd::m_cs;
// Owns the characters that m_WndClass.lpszClassName points to after the first RegisterClassW
// overload, so the name stays valid for MakeWindow.
C_WString C_MainWnd::m_className;

// Constructing a second object takes over m_this and mode, and closes any single-instance mutex
// held so far.
C_MainWnd::C_MainWnd() : m_pDialogs(nullptr)
{
    m_this = this;
    m_mode = MODE_MAIN;
    m_bExist = 0;
    m_mutex.Close();
}

C_MainWnd::~C_MainWnd()
{
    // Destroying the dialogs sends them messages; they must not reach this half-destroyed object.
    if (m_this == this) m_this = nullptr;
    while (m_pDialogs) {
        // The next link is read before the element it lives in is deleted.
        tag_Dialog* next = m_pDialogs->next;
        DestroyWindow(m_pDialogs->hWnd);
        // Each element was allocated by AddModeLessDialog; the list owns it.
        delete m_pDialogs;
        m_pDialogs = next;
    }
    // Releasing the mutex lets a later instance of the program create it as the first one.
    C_MainWnd::CloseAppMutex();
}

HWND C_MainWnd::GetHWnd() const { return m_hWnd; }

C_CriticalSection* C_MainWnd::GetCriticalSection() { return &m_cs; }

// Must run before any class registration or window creation, since those read m_hInstance.
void C_MainWnd::Register(const HINSTANCE& hInstance, const HINSTANCE& hPrevInstance, const LPWSTR& lpCmdLine,
                         const int& nCmdShow)
{
    m_hInstance = hInstance;
    m_hPrevInstance = hPrevInstance;
    m_lpCmdLine = lpCmdLine;
    m_nCmdShow = nCmdShow;
}

// ---- registration and the main window

int C_MainWnd::RegisterClassW(const C_WString& className, const wchar_t* menuName)
{
    // Copied first so that wc.lpszClassName points into this static string, not into the caller's.
    m_className = className;
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = gWndProc;
    wc.hInstance = m_hInstance;
    wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32517));  // IDI_WINLOGO
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = menuName;
    wc.lpszClassName = m_className.GetString();
    m_WndClass = wc;
    // Inside this class the unqualified name would find this member itself; the global scope
    // reaches the system function.
    return ::RegisterClassW(&wc);
}

int C_MainWnd::RegisterClassW(WNDCLASSW* wndClass, const bool& ownProc)
{
    if (!wndClass) return 0;
    // The caller's structure is changed in place when ownProc is set.
    if (ownProc) wndClass->lpfnWndProc = gWndProc;
    // A copy, but its string pointers still belong to the caller and must stay valid until
    // MakeWindow.
    m_WndClass = *wndClass;
    return ::RegisterClassW(wndClass);
}

int C_MainWnd::RegisterClassExW(WNDCLASSEXW* wndClass, const bool& ownProc)
{
    if (!wndClass) return 0;
    if (ownProc) wndClass->lpfnWndProc = gWndProc;
    // A WNDCLASSEXW cannot be stored as a whole; only the two names MakeWindow reads are kept,
    // still pointing at the caller's strings.
    m_WndClass.lpszClassName = wndClass->lpszClassName;
    m_WndClass.lpszMenuName = wndClass->lpszMenuName;
    return ::RegisterClassExW(wndClass);
}

int C_MainWnd::MakeWindow(const C_WString& title, const DWORD& style, const int& width, const int& height)
{
    // Example: a 1920-pixel-wide screen and width 640 give x = 640. Centring uses the client size,
    // before the frame is added.
    int x = common::tarnel_CenterOrigin(GetSystemMetrics(SM_CXSCREEN), width);
    int y = common::tarnel_CenterOrigin(GetSystemMetrics(SM_CYSCREEN), height);
    HWND hWnd = CreateWindowExW(0, m_WndClass.lpszClassName, title.GetString(), style, x, y, width, height, nullptr,
                                nullptr, m_hInstance, nullptr);
    if (!hWnd) return 0;
    // The outer size that gives the requested client area; the position stays where it was put.
    RECT rect = {0, 0, width, height};
    // A non-null menu name means the class has a menu bar, which AdjustWindowRectEx adds to the
    // height along with caption and borders.
    AdjustWindowRectEx(&rect, style, m_WndClass.lpszMenuName != nullptr, 0);
    SetWindowPos(hWnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Set only on success, so a failed creation leaves any earlier handle in place.
    m_hWnd = hWnd;
    return 1;
}

// ---- single instance

int C_MainWnd::CreateAppMutex(const C_WString& name)
{
    // The lock keeps two threads from creating the mutex at once.
    C_CriticalLock lock(&m_cs);
    // When already held, returns 1 without looking again; m_bExist keeps the value found earlier.
    if (m_mutex.IsValid()) return 1;
    m_mutex.Reset(CreateMutexW(nullptr, FALSE, name.GetString()));
    // Must be read right after CreateMutexW; a handle to an existing mutex is still valid, so the
    // result is 1 with m_bExist 1.
    m_bExist = GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    return m_mutex.IsValid() ? 1 : 0;
}

int C_MainWnd::IsFirstTimeCreateAppMutex(const C_WString& name)
{
    // 1 only when the mutex is held and did not exist before this process made it.
    return CreateAppMutex(name) && !IsExistThisApp() ? 1 : 0;
}

int C_MainWnd::IsExistThisApp() const { return m_bExist; }

void C_MainWnd::CloseAppMutex()
{
    if (!m_mutex.IsValid()) return;
    m_mutex.Close();
    // Only reset when a mutex was actually closed.
    m_bExist = 0;
}

// ---- message dispatch

LRESULT CALLBACK C_MainWnd::gWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Read each message, so messages arriving after the object is gone take the fallback below.
    C_MainWnd* app = m_this;
    if (!app) {
        // No application object (gone already): a dialog leaves the message to the dialog
        // manager, a window to the default procedure.
        if (GetClassLongPtrW(hWnd, GCW_ATOM) == 32770) return 0;
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
    // The application's procedure sees every message first, WM_ACTIVATE included; for that message
    // its result is then replaced by 0.
    LRESULT result = app->WndProc(hWnd, msg, wParam, lParam);
    if (msg == WM_ACTIVATE) {
        m_bActive = LOWORD(wParam);
        return 0;
    }
    return result;
}

// ---- running

void C_MainWnd::SetRunMode(const int& mode) { m_mode = mode; }

int C_MainWnd::MainRun()
{
    // An out-of-range mode is stored back as MODE_MAIN.
    if (m_mode < MODE_MAIN || m_mode > MODE_DIALOG) m_mode = MODE_MAIN;
    if (m_mode == MODE_GAME) return CallGameLoop();
    if (m_mode == MODE_DIALOG) return CallDialogLoop();
    return CallMainLoop();
}

int C_MainWnd::CallMainLoop()
{
    // Init (pure virtual) runs before each loop, so the derived class creates its windows there.
    Init();
    return MainLoop();
}

int C_MainWnd::CallGameLoop()
{
    Init();
    return GameLoop();
}

int C_MainWnd::CallDialogLoop()
{
    Init();
    return DialogLoop();
}

// Called by GameLoop each time the queue is empty while the application is active; derived classes
// draw here.
void C_MainWnd::DrawFrame() {}

int C_MainWnd::MainLoop()
{
    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // After WM_QUIT, msg.wParam is the code passed to PostQuitMessage.
    return static_cast<int>(msg.wParam);
}

int C_MainWnd::GameLoop()
{
    MSG msg = {};
    for (;;) {
        // PeekMessageW does not block, so frames are drawn between messages.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else if (m_bActive) {
            DrawFrame();
        } else {
            // While inactive the loop sleeps until a message arrives instead of drawing.
            WaitMessage();
        }
    }
}

bool C_MainWnd::_DispatchToDialogs(MSG& msg)
{
    for (tag_Dialog* dialog = m_pDialogs; dialog; dialog = dialog->next) {
        // Dialogs are tried in list order; the first that takes the message ends the search.
        if (IsDialogMessageW(dialog->hWnd, &msg)) return true;
    }
    return false;
}

int C_MainWnd::DialogLoop()
{
    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        // A message a dialog took has already been processed, so it must not be translated and
        // dispatched again.
        if (_DispatchToDialogs(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

// ---- dialogs

int C_MainWnd::AddModeLessDialog(HWND& hDlg)
{
    if (!hDlg) return 0;
    tag_Dialog* element = new tag_Dialog;
    element->hWnd = hDlg;
    element->next = nullptr;
    // Appended at the tail, so dialogs are tried in the order they were added; the same handle
    // added twice appears twice.
    tag_Dialog** tail = &m_pDialogs;
    while (*tail) tail = &(*tail)->next;
    *tail = element;
    return 1;
}

int C_MainWnd::DialogExec(const wchar_t* templateName, const LPARAM& initParam)
{
    // Blocks until the dialog ends; gWndProc routes its messages to the application's WndProc as
    // well.
    return static_cast<int>(
        DialogBoxParamW(m_hInstance, templateName, nullptr, reinterpret_cast<DLGPROC>(gWndProc), initParam));
}

int C_MainWnd::DialogModeLessExec(const wchar_t* templateName)
{
    // The modeless dialog becomes the main window handle and joins the list so DialogLoop passes
    // it keyboard messages.
    HWND hDlg = CreateDialogParamW(m_hInstance, templateName, nullptr, reinterpret_cast<DLGPROC>(gWndProc), 0);
    if (!hDlg) return 0;
    m_hWnd = hDlg;
    AddModeLessDialog(hDlg);
    return 1;
}

// ---- foreground

void WINAPI SetForegroundWindowEx(HWND hWnd)
{
    if (IsIconic(hWnd)) ShowWindow(hWnd, SW_RESTORE);
    DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    DWORD windowThread = GetWindowThreadProcessId(hWnd, nullptr);
    // Sharing the foreground thread's input state lets this thread's SetForegroundWindow call take
    // effect.
    AttachThreadInput(windowThread, foregroundThread, TRUE);
    DWORD timeout = 0;
    // The current lock timeout is saved, set to zero for the one call, then restored.
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(hWnd);
    // For this setting the value travels in the pointer argument itself.
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(timeout)), 0);
    // Detached again in the same order of threads it was attached with.
    AttachThreadInput(windowThread, foregroundThread, FALSE);
    BringWindowToTop(hWnd);
}

// ---- run-time wrappers

namespace {

typedef BOOL(WINAPI* SetLayeredWindowAttributesFn)(HWND, COLORREF, BYTE, DWORD);
typedef LPVOID(WINAPI* VirtualAllocExFn)(HANDLE, LPVOID, SIZE_T, DWORD, DWORD);
typedef BOOL(WINAPI* VirtualFreeExFn)(HANDLE, LPVOID, SIZE_T, DWORD);
typedef BOOL(WINAPI* LockFileExFn)(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED);
typedef BOOL(WINAPI* UnlockFileExFn)(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED);
typedef BOOL(WINAPI* SetProcessWorkingSetSizeFn)(HANDLE, SIZE_T, SIZE_T);

// Each stand-by returns the failure value of the function it replaces.
BOOL WINAPI StandbySetLayeredWindowAttributes(HWND, COLORREF, BYTE, DWORD) { return 0; }
LPVOID WINAPI StandbyVirtualAllocEx(HANDLE, LPVOID, SIZE_T, DWORD, DWORD) { return nullptr; }
BOOL WINAPI StandbyVirtualFreeEx(HANDLE, LPVOID, SIZE_T, DWORD) { return 0; }
BOOL WINAPI StandbyLockFileEx(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) { return 0; }
BOOL WINAPI StandbyUnlockFileEx(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED) { return 0; }
BOOL WINAPI StandbySetProcessWorkingSetSize(HANDLE, SIZE_T, SIZE_T) { return 0; }

// Loaded by LoadModuleforWrapFunction for the entry points below; freed by its counterpart.
C_ModuleHandle g_user32;
// Starts at the stand-by, so Wrap_SetLayeredWindowAttributes returns 0 before
// LoadModuleforWrapFunction and after FreeModuleforWrapFunction.
SetLayeredWindowAttributesFn g_pSetLayeredWindowAttributes = StandbySetLayeredWindowAttributes;

// The system looks entry points up by narrow name; ours are kept as UTF-16.
void* LookupEntry(HMODULE module, const wchar_t* name)
{
    if (!module) return nullptr;
    char narrow[64] = {};
    // A name that does not fit in 64 narrow bytes makes the conversion fail, and the lookup
    // returns null.
    if (!WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof(narrow), nullptr, nullptr)) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, narrow));
}

HMODULE Kernel32()
{
    // Looked up once per process; the handle is only found, not loaded.
    static HMODULE module = GetModuleHandleW(L"kernel32.dll");
    return module;
}

// Resolves a kernel entry point once; what it finds (or the stand-by) is kept for the process.
template <typename Fn>
Fn KernelEntry(Fn* cache, const wchar_t* name, Fn standby)
{
    // A null cache means not yet looked up; afterwards it holds the entry or the stand-by, so a
    // missing entry is never looked up again.
    if (!*cache) {
        void* entry = LookupEntry(Kernel32(), name);
        *cache = entry ? reinterpret_cast<Fn>(entry) : standby;
    }
    return *cache;
}

}  // namespace

int WINAPI LoadModuleforWrapFunction()
{
    // A second load while one is held returns 0.
    if (g_user32.IsValid()) return 0;
    g_user32.Reset(LoadLibraryW(L"user32.dll"));
    if (!g_user32.IsValid()) return 0;
    void* entry = LookupEntry(g_user32.Get(), L"SetLayeredWindowAttributes");
    // When the entry is missing the stand-by stays in place and the load still returns 1.
    if (entry) g_pSetLayeredWindowAttributes = reinterpret_cast<SetLayeredWindowAttributesFn>(entry);
    return 1;
}

int WINAPI FreeModuleforWrapFunction()
{
    if (!g_user32.IsValid()) return 0;
    // The pointer goes back to the stand-by before the library is released, so no call reaches a
    // freed module.
    g_pSetLayeredWindowAttributes = StandbySetLayeredWindowAttributes;
    g_user32.Close();
    return 1;
}

BOOL WINAPI Wrap_SetLayeredWindowAttributes(HWND hWnd, COLORREF key, BYTE alpha, DWORD flags)
{
    return g_pSetLayeredWindowAttributes(hWnd, key, alpha, flags);
}

LPVOID WINAPI Wrap_VirtualAllocEx(HANDLE process, LPVOID address, SIZE_T size, DWORD type, DWORD protect)
{
    // Each wrapper keeps its own cache, filled on its first call.
    static VirtualAllocExFn fn = nullptr;
    return KernelEntry(&fn, L"VirtualAllocEx", StandbyVirtualAllocEx)(process, address, size, type, protect);
}

BOOL WINAPI Wrap_VirtualFreeEx(HANDLE process, LPVOID address, SIZE_T size, DWORD type)
{
    static VirtualFreeExFn fn = nullptr;
    return KernelEntry(&fn, L"VirtualFreeEx", StandbyVirtualFreeEx)(process, address, size, type);
}

BOOL WINAPI Wrap_LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped)
{
    static LockFileExFn fn = nullptr;
    return KernelEntry(&fn, L"LockFileEx", StandbyLockFileEx)(file, flags, reserved, low, high, overlapped);
}

BOOL WINAPI Wrap_UnlockFileEx(HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped)
{
    static UnlockFileExFn fn = nullptr;
    return KernelEntry(&fn, L"UnlockFileEx", StandbyUnlockFileEx)(file, reserved, low, high, overlapped);
}

BOOL WINAPI Wrap_SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum)
{
    static SetProcessWorkingSetSizeFn fn = nullptr;
    return KernelEntry(&fn, L"SetProcessWorkingSetSize", StandbySetProcessWorkingSetSize)(process, minimum, maximum);
}

}  // namespace tarnel
