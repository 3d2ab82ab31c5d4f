// The activation hook DLL at work: a global hook reporting other processes' windows to a window
// of this test, the shared state seen from a second receiving process, and the DLL's exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "foundation/handle.h"
#include "tests/support/harness.h"
#include "vaktogui_hook/vaktogui_hook.h"

namespace {

typedef int(WINAPI* SetHookFn)(HWND);
typedef int(WINAPI* ResetHookFn)();

struct Report {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Report& o) const { return msg == o.msg && wParam == o.wParam && lParam == o.lParam; }
};

std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "{" << r.msg << ", " << r.wParam << ", " << r.lParam << "}";
}

std::vector<Report> g_reports;
// This test and the helpers it started. The hook is global: a test of another program that
// shows a window meanwhile is reported too, and is no part of what a test here checks.
std::vector<DWORD> g_ourProcesses;

bool IsForeignWindow(HWND window)
{
    DWORD pid = 0;
    // A window that is gone already is kept: it may well have been ours.
    if (!GetWindowThreadProcessId(window, &pid) || pid == 0) return false;
    return pid != GetCurrentProcessId() &&
           std::find(g_ourProcesses.begin(), g_ourProcesses.end(), pid) == g_ourProcesses.end();
}

Report Activated(HWND w) { return Report{WM_HOOK_ACTIVATE, 0, reinterpret_cast<LPARAM>(w)}; }
Report Moved(HWND w) { return Report{WM_HOOK_MOVE, 0, reinterpret_cast<LPARAM>(w)}; }
const std::vector<Report> kNone;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg >= WM_HOOK_ACTIVATE && msg <= WM_HOOK_MOUSEMOVE) {
        HWND about = reinterpret_cast<HWND>(msg == WM_HOOK_MOUSEMOVE ? static_cast<LPARAM>(wp) : lp);
        if (IsForeignWindow(about)) {
            wchar_t cls[64] = {0};
            GetClassNameW(about, cls, 64);
            std::fprintf(stderr, "note: report %u about window %p (class %ls) of another program left out\n", msg,
                         static_cast<void*>(about), cls);
            return 0;
        }
        g_reports.push_back(Report{msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

FARPROC Export(HMODULE dll, const char* name) { return GetProcAddress(dll, name); }

// Dispatches this thread's messages for `ms`: long enough for a report that is on its way.
void Pump(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
    }
}

// Returns once the window's thread has handled what was sent to it before; the hooked thread's
// reports reach our window meanwhile, as this thread takes sent messages while it waits.
bool Settle(HWND w)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
}

bool Activate(HWND w)
{
    SetForegroundWindow(w);
    bool settled = Settle(w);
    Pump(50);
    return settled && GetForegroundWindow() == w;
}

HWND WaitForWindow(const wchar_t* cls, const std::wstring& title)
{
    for (int i = 0; i < 200; ++i) {
        HWND w = FindWindowW(cls, title.c_str());
        if (w) return w;
        Pump(50);
    }
    return nullptr;
}

std::wstring UniqueTitle(const wchar_t* tag)
{
    static int counter = 0;
    return std::wstring(L"hook_") + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
}

// A helper process owned by the test; ended when the test ends, whatever happened.
class Helper {
public:
    virtual ~Helper()
    {
        if (!m_process.IsValid()) return;
        if (WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(m_process.Get(), 1);
        WaitForSingleObject(m_process.Get(), 5000);
    }
    bool Start(const std::wstring& program, const std::wstring& arguments)
    {
        std::wstring line = testsupport::Quote(testsupport::BinPath(program)) + L" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
        CloseHandle(pi.hThread);
        m_process.Reset(pi.hProcess);
        g_ourProcesses.push_back(pi.dwProcessId);
        return true;
    }
    bool WaitExit(DWORD& code)
    {
        for (int i = 0; i < 100; ++i) {
            if (WaitForSingleObject(m_process.Get(), 0) == WAIT_OBJECT_0)
                return GetExitCodeProcess(m_process.Get(), &code) != 0;
            Pump(50);
        }
        return false;
    }

private:
    tarnel::C_Handle m_process;
};

// A hook_target process: one top-level window, optionally with child windows.
struct Target {
    Helper process;
    HWND top = nullptr;
    std::vector<HWND> children;

    bool Start(int childCount)
    {
        std::wstring title = UniqueTitle(L"target");
        if (!process.Start(L"hook_target.exe", L"--title " + title + L" --children " + std::to_wstring(childCount)))
            return false;
        top = WaitForWindow(L"hook_target_wnd", title);
        // The top window shows before its children are made: wait, bounded, for all of them.
        for (int i = 0; top && i < 500; ++i, Sleep(10)) {
            children.clear();
            for (HWND c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                children.insert(children.begin(), c);  // z-order lists the last made first
            if (static_cast<int>(children.size()) == childCount) return true;
        }
        return false;
    }
};

// A private copy of the DLL from the build, loaded here as the GUI loads its own. Every copy has
// its own shared section, so hooks that other programs installed from the build's DLL (Wine
// keeps the hook of a program that was killed) never report to this test's window.
class HookDll {
public:
    HookDll() : m_path(PrivatePath()), m_dll(nullptr)
    {
        if (CopyFileW(testsupport::BinPath(L"vaktogui_hook.dll").c_str(), m_path.c_str(), FALSE))
            m_dll = LoadLibraryW(m_path.c_str());
    }
    virtual ~HookDll()
    {
        if (m_dll) FreeLibrary(m_dll);
        // Other processes may still map it; then the copy stays in the temporary directory.
        DeleteFileW(m_path.c_str());
    }
    HMODULE Module() const { return m_dll; }
    const std::wstring& Path() const { return m_path; }
    SetHookFn SetHook() const { return reinterpret_cast<SetHookFn>(reinterpret_cast<void*>(Export(m_dll, "SetHook"))); }
    ResetHookFn ResetHook() const
    {
        return reinterpret_cast<ResetHookFn>(reinterpret_cast<void*>(Export(m_dll, "ResetHook")));
    }

private:
    static std::wstring PrivatePath()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        return std::wstring(temp) + L"vaktogui_hook_test_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    }
    std::wstring m_path;
    HMODULE m_dll;
};

HWND MakeWindow(const wchar_t* cls, const std::wstring& title)
{
    return CreateWindowExW(0, cls, title.c_str(), WS_OVERLAPPEDWINDOW, 500, 400, 200, 120, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// This test is the GUI: it owns the notify window and the hook.
class HookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ourProcesses.clear();
        ASSERT_NE(nullptr, m_dll.Module());
        ASSERT_NE(nullptr, m_dll.SetHook());
        ASSERT_NE(nullptr, m_dll.ResetHook());
        WNDCLASSW wc = {};
        wc.lpfnWndProc = NotifyProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"hook_test_notify";
        RegisterClassW(&wc);
        m_notify = MakeWindow(wc.lpszClassName, UniqueTitle(L"notify"));
        ASSERT_NE(nullptr, m_notify);
        ShowWindow(m_notify, SW_SHOWNOACTIVATE);
        ASSERT_EQ(1, m_dll.SetHook()(m_notify));
        ASSERT_TRUE(WaitUntilOursIsTheOnlyHook()) << "another process still holds a hook of this DLL";
        g_reports.clear();
    }

    // Every hook installed from this DLL reports to the window in the shared section, so a hook
    // that an earlier test's process left behind (Wine may take a while to drop the hooks of a
    // process that has ended) would report each event twice. A sent mouse move of a window
    // reported last is counted until it arrives exactly once.
    bool WaitUntilOursIsTheOnlyHook()
    {
        Target probe;
        if (!probe.Start(0) || !Activate(probe.top)) return false;
        for (int attempt = 0; attempt < 60; ++attempt) {
            g_reports.clear();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(probe.top, WM_MOUSEMOVE, 0, 0, SMTO_NORMAL, 5000, &result);
            Pump(50);
            if (g_reports.size() == 1) return true;
            Pump(500);
        }
        return false;
    }
    void TearDown() override
    {
        m_dll.ResetHook()();
        if (m_notify) DestroyWindow(m_notify);
    }

    // Reports that arrived since the last call.
    std::vector<Report> Take()
    {
        std::vector<Report> taken;
        taken.swap(g_reports);
        return taken;
    }

    HookDll m_dll;
    HWND m_notify = nullptr;
};

TEST_F(HookTest, ActivationReportsEachNewRootOnce)
{
    Target a, b;
    ASSERT_TRUE(a.Start(0));
    ASSERT_TRUE(b.Start(0));
    Take();
    struct Step {
        HWND window;
        HWND reported;
    };
    const Step steps[] = {
        {a.top, a.top},   {m_notify, nullptr},  // the GUI itself
        {a.top, nullptr},                       // back to the window reported last
        {b.top, b.top},   {a.top, a.top},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        ASSERT_TRUE(Activate(s.window));
        EXPECT_EQ(s.reported ? std::vector<Report>{Activated(s.reported)} : kNone, Take());
    }
}

// WM_ACTIVATE sent straight to windows, children included: the root is what counts.
TEST_F(HookTest, SentActivationReportsTheRootOfAChild)
{
    Target dialog, other;
    ASSERT_TRUE(dialog.Start(2));
    ASSERT_TRUE(other.Start(0));
    Take();
    struct Step {
        HWND window;
        WORD state;
        HWND reported;
    };
    const Step steps[] = {
        {dialog.children[0], WA_INACTIVE, nullptr},
        {dialog.children[0], WA_ACTIVE, dialog.top},
        {dialog.children[1], WA_CLICKACTIVE, nullptr},  // same root
        {dialog.top, WA_ACTIVE, nullptr},
        {other.top, WA_CLICKACTIVE, other.top},
        {dialog.children[1], WA_ACTIVE, dialog.top},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        SendMessageW(s.window, WM_ACTIVATE, MAKEWPARAM(s.state, 0), 0);
        Pump(50);
        EXPECT_EQ(s.reported ? std::vector<Report>{Activated(s.reported)} : kNone, Take());
    }
}

TEST_F(HookTest, MovesOfTheReportedWindowOnly)
{
    Target a, b;
    ASSERT_TRUE(a.Start(1));
    ASSERT_TRUE(b.Start(0));
    ASSERT_TRUE(Activate(a.top));
    ASSERT_EQ(std::vector<Report>{Activated(a.top)}, Take());
    struct Step {
        HWND window;
        bool reported;
    };
    const Step steps[] = {
        {a.top, true},
        {b.top, false},
        {a.children[0], false},  // a child of the reported window
        {a.top, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        RECT r = {};
        GetWindowRect(s.window, &r);
        if (GetParent(s.window)) MapWindowPoints(nullptr, GetParent(s.window), reinterpret_cast<POINT*>(&r), 2);
        ASSERT_TRUE(
            SetWindowPos(s.window, nullptr, r.left + 7, r.top + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
        Settle(s.window);
        Pump(50);
        // One change of position may arrive as several moves (on a fresh display the X server
        // confirms a move in steps); each must be a move of the reported window itself.
        const std::vector<Report> reports = Take();
        if (!s.reported) {
            EXPECT_EQ(kNone, reports);
            continue;
        }
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(std::vector<Report>(reports.size(), Moved(s.window)), reports);
    }
}

TEST_F(HookTest, SentMouseMoveOfTheReportedWindowOnly)
{
    Target a, b;
    ASSERT_TRUE(a.Start(1));
    ASSERT_TRUE(b.Start(0));
    ASSERT_TRUE(Activate(a.top));
    ASSERT_EQ(std::vector<Report>{Activated(a.top)}, Take());
    const LPARAM pos = MAKELPARAM(12, 34);
    struct Step {
        HWND window;
        bool sent;
        bool reported;
    };
    const Step steps[] = {
        {a.top, true, true},
        {a.top, false, false},  // posted: a window-procedure hook never sees it
        {b.top, true, false},
        {a.children[0], true, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.sent)
            SendMessageW(s.window, WM_MOUSEMOVE, 0, pos);
        else
            PostMessageW(s.window, WM_MOUSEMOVE, 0, pos);
        Settle(s.window);
        Pump(s.sent ? 50 : 300);
        std::vector<Report> expected;
        if (s.reported) expected.push_back(Report{WM_HOOK_MOUSEMOVE, reinterpret_cast<WPARAM>(a.top), pos});
        EXPECT_EQ(expected, Take());
    }
}

// The GUI's own message boxes and other windows must not become the target.
TEST_F(HookTest, WindowsOfTheNotifyProcessAreNeverReported)
{
    Target a;
    ASSERT_TRUE(a.Start(0));
    ASSERT_TRUE(Activate(a.top));
    ASSERT_EQ(std::vector<Report>{Activated(a.top)}, Take());

    HWND second = MakeWindow(L"hook_test_notify", UniqueTitle(L"second"));
    ASSERT_NE(nullptr, second);
    ShowWindow(second, SW_SHOW);
    EXPECT_TRUE(Activate(second));
    EXPECT_EQ(kNone, Take()) << "a second window of this thread";
    DestroyWindow(second);

    std::wstring caption = UniqueTitle(L"box");
    std::thread box([&caption] { MessageBoxW(nullptr, L"hook test", caption.c_str(), MB_OK); });
    HWND boxWnd = WaitForWindow(L"#32770", caption);
    if (boxWnd) {
        EXPECT_TRUE(Activate(boxWnd));
        EXPECT_EQ(kNone, Take()) << "a message box of another thread";
        PostMessageW(boxWnd, WM_CLOSE, 0, 0);
    }
    box.join();
    ASSERT_NE(nullptr, boxWnd);
    Pump(100);
    Take();

    // The hook is still at work: a window of another process is reported.
    Target b;
    ASSERT_TRUE(b.Start(0));
    ASSERT_TRUE(Activate(b.top));
    EXPECT_EQ(std::vector<Report>{Activated(b.top)}, Take());
}

// ResetHook ends the reports; a restarted GUI (another process) gets them again. It starts with
// the window in front (whose moves are reported at once), not with what the first was told last:
// the window reported last before the restart is reported again when it is activated.
TEST_F(HookTest, ResetEndsReportsAndANewProcessTakesOver)
{
    Target a, b, c;
    ASSERT_TRUE(a.Start(0));
    ASSERT_TRUE(b.Start(0));
    ASSERT_TRUE(c.Start(0));
    ASSERT_TRUE(Activate(a.top));
    ASSERT_EQ(std::vector<Report>{Activated(a.top)}, Take());

    EXPECT_EQ(0, m_dll.ResetHook()());
    ASSERT_TRUE(Activate(b.top));
    Pump(300);
    EXPECT_EQ(kNone, Take()) << "after ResetHook";

    Helper notifier;
    std::wstring title = UniqueTitle(L"notifier");
    ASSERT_TRUE(
        notifier.Start(L"hook_notifier.exe", L"--title " + title + L" --dll " + testsupport::Quote(m_dll.Path())));
    HWND gui = WaitForWindow(L"hook_notifier_wnd", title);
    ASSERT_NE(nullptr, gui);
    ASSERT_EQ(b.top, GetForegroundWindow());
    RECT r = {};
    GetWindowRect(b.top, &r);
    ASSERT_TRUE(SetWindowPos(b.top, nullptr, r.left + 9, r.top + 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    Settle(b.top);
    const HWND order[] = {a.top, c.top, a.top, b.top};
    for (HWND w : order) ASSERT_TRUE(Activate(w));
    Settle(gui);

    // One change of position may arrive as several moves; they all come first.
    const std::vector<Report> activations = {Activated(a.top), Activated(c.top), Activated(a.top), Activated(b.top)};
    std::vector<Report> got;
    LRESULT count = SendMessageW(gui, WM_APP + 1, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        got.push_back(
            Report{static_cast<UINT>(SendMessageW(gui, WM_APP + 2, i, 0)), 0, SendMessageW(gui, WM_APP + 3, i, 0)});
    }
    size_t moves = 0;
    while (moves < got.size() && got[moves] == Moved(b.top)) ++moves;
    EXPECT_GE(moves, 1u) << "the window in front at SetHook moved";
    EXPECT_EQ(activations, std::vector<Report>(got.begin() + moves, got.end()));
    EXPECT_EQ(kNone, Take()) << "the first receiver, after ResetHook";

    PostMessageW(gui, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(notifier.WaitExit(code));
    EXPECT_EQ(0u, code);
}

// Export directory and imports of the DLL as the loader mapped it.
class HookDllImage : public ::testing::Test {
protected:
    const BYTE* Base() const { return reinterpret_cast<const BYTE*>(m_dll.Module()); }
    const IMAGE_NT_HEADERS* Headers() const
    {
        const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base());
        return reinterpret_cast<const IMAGE_NT_HEADERS*>(Base() + dos->e_lfanew);
    }
    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return Headers()->OptionalHeader.DataDirectory[index]; }
    HookDll m_dll;
};

TEST_F(HookDllImage, ExportsTwoNamesWithFixedOrdinals)
{
    ASSERT_NE(nullptr, m_dll.Module());
    const IMAGE_EXPORT_DIRECTORY* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        Base() + Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress);
    EXPECT_EQ(1u, exports->Base);
    EXPECT_EQ(2u, exports->NumberOfFunctions);
    ASSERT_EQ(2u, exports->NumberOfNames);

    struct Case {
        const char* name;
        WORD ordinal;
    };
    const Case cases[] = {{"ResetHook", 1}, {"SetHook", 2}};
    const DWORD* names = reinterpret_cast<const DWORD*>(Base() + exports->AddressOfNames);
    const WORD* ordinals = reinterpret_cast<const WORD*>(Base() + exports->AddressOfNameOrdinals);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_STREQ(cases[i].name, reinterpret_cast<const char*>(Base() + names[i]));
        EXPECT_EQ(cases[i].ordinal, ordinals[i] + exports->Base);
        FARPROC byOrdinal = GetProcAddress(m_dll.Module(), MAKEINTRESOURCEA(cases[i].ordinal));
        EXPECT_NE(nullptr, byOrdinal);
        EXPECT_EQ(Export(m_dll.Module(), cases[i].name), byOrdinal);
    }
    EXPECT_EQ(nullptr, GetProcAddress(m_dll.Module(), MAKEINTRESOURCEA(3)));
    EXPECT_EQ(nullptr, Export(m_dll.Module(), "HookProc"));
}

TEST_F(HookDllImage, ImportsNoCompilerRuntimeDll)
{
    ASSERT_NE(nullptr, m_dll.Module());
    const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        Base() + Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    int count = 0;
    for (; d->Name != 0; ++d, ++count) {
        std::string name = reinterpret_cast<const char*>(Base() + d->Name);
        for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        // MinGW's runtime DLLs (libwinpthread-1, libgcc_s_*, libstdc++-6) all start with "lib".
        EXPECT_NE(0u, name.rfind("lib", 0)) << name;
    }
    EXPECT_GT(count, 0);
}

TEST_F(HookDllImage, SharedSectionIsWritableInitialisedData)
{
    ASSERT_NE(nullptr, m_dll.Module());
    const IMAGE_NT_HEADERS* nt = Headers();
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const IMAGE_SECTION_HEADER* found = nullptr;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (!strncmp(reinterpret_cast<const char*>(section->Name), "MY_DATA", IMAGE_SIZEOF_SHORT_NAME)) found = section;
    ASSERT_NE(nullptr, found);
    const DWORD wanted =
        IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_SHARED;
    EXPECT_EQ(wanted, found->Characteristics & wanted);
    EXPECT_GE(found->Misc.VirtualSize, 3u * sizeof(HWND));
}

}  // namespace
