// Tests of the main window class in real windows: message routing, the three loops, window
// placement, class registration, the single-instance mutex (with a second process), modeless and
// modal dialogs, foreground handling and the run-time wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/window/controls.h"
#include "foundation/window/wnd.h"
#include "tests/support/harness.h"

using tarnel::C_MainWnd;
using tarnel::C_Wnd;
using tarnel::C_WndDumy;
using tarnel::C_WString;

namespace {

const UINT kStep = WM_APP + 1;
const UINT kProbe = WM_APP + 2;
const wchar_t kDialogName[] = L"WNDTESTDLG";

// Builds names for classes, mutexes, events and files that clash neither between calls in one run
// nor with another process. The process id separates runs and the counter separates calls; for
// example, the third call tagged "main" in process 500 gives "wndtest_main_500_3".
std::wstring UniqueName(const wchar_t* tag)
{
    static int counter = 0;
    return std::wstring(L"wndtest_") + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
}

// 32770 is the atom of the system dialog class. This tells windows made by the dialog functions
// apart from ordinary ones.
bool IsDialogWindow(HWND hWnd) { return GetClassLongPtrW(hWnd, GCW_ATOM) == 32770; }

// A test application: records what the base class calls and lets each test handle messages.
class TestApp : public C_MainWnd {
public:
    // The arguments are references, so a handler can change the message before the base class acts
    // on what WndProc returns, as the rewrite test relies on.
    typedef std::function<bool(HWND&, UINT&, WPARAM&, LPARAM&, LRESULT*)> Handler;

    std::function<void(TestApp&)> onInit;
    std::function<void(TestApp&)> onFrame;
    Handler handler;
    int inits = 0;
    int frames = 0;
    // One entry per loop entered, so the run tests can expect exactly one name.
    std::vector<std::string> loops;

    virtual void Init()
    {
        ++inits;
        if (onInit) onInit(*this);
    }
    virtual void DrawFrame()
    {
        ++frames;
        if (onFrame) onFrame(*this);
    }
    virtual LRESULT WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam)
    {
        LRESULT result = 0;
        // The handler is asked first; when it claims the message, its result is returned
        // unchanged.
        if (handler && handler(hWnd, msg, wParam, lParam, &result)) return result;
        // As a dialog procedure, "not handled" is 0.
        if (IsDialogWindow(hWnd)) return 0;
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }

protected:
    // Each loop override records its name and then runs the base loop, so the base class's choice
    // of loop is observable.
    virtual int MainLoop()
    {
        loops.push_back("main");
        return C_MainWnd::MainLoop();
    }
    virtual int GameLoop()
    {
        loops.push_back("game");
        return C_MainWnd::GameLoop();
    }
    virtual int DialogLoop()
    {
        loops.push_back("dialog");
        return C_MainWnd::DialogLoop();
    }
};

// Destroys the windows a test made, whatever happened in it.
class WindowGuard {
public:
    // Holds one handle; Reset replaces it without destroying the previous window.
    explicit WindowGuard(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
    ~WindowGuard()
    {
        // The IsWindow check skips windows a test already destroyed itself, such as those
        // destroyed from a handler.
        if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    }
    void Reset(HWND hWnd) { m_hWnd = hWnd; }
    HWND Get() const { return m_hWnd; }

private:
    // Declared and never defined, so guards cannot be copied and two guards cannot destroy the
    // same window.
    WindowGuard(const WindowGuard&);
    WindowGuard& operator=(const WindowGuard&);
    HWND m_hWnd;
};

// Drains what a test left in the thread's queue (a stray WM_QUIT would end the next loop).
void DrainQueue()
{
    MSG msg;
    // Removes every message. WM_QUIT is dropped rather than dispatched because it has no window
    // and would otherwise end the next test's loop.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) DispatchMessageW(&msg);
    }
}

// A plain class (default procedure) for windows that are not the application's.
const wchar_t* PlainClass()
{
    // The class is registered at the first call only; later calls return the same static string,
    // so the returned pointer stays valid.
    static std::wstring name;
    if (name.empty()) {
        name = UniqueName(L"plain");
        WNDCLASSW wc = {};
        // With the default procedure, messages to these windows never reach the application
        // object.
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = name.c_str();
        RegisterClassW(&wc);
    }
    return name.c_str();
}

// Makes a top-level 120x80 window at (10,10) of the plain class; the result is null if creation
// fails.
HWND MakePlainWindow(DWORD style = WS_POPUP, DWORD exStyle = 0)
{
    return CreateWindowExW(exStyle, PlainClass(), L"plain", style, 10, 10, 120, 80, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

class MainWndTest : public ::testing::Test {
protected:
    // Clears the static state of C_MainWnd before each test: Register supplies the instance and
    // command line, and m_bActive and m_hWnd are reset so that no test sees the previous test's
    // window.
    void SetUp() override
    {
        C_MainWnd::Register(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
        C_MainWnd::m_bActive = 0;
        C_MainWnd::m_hWnd = nullptr;
        DrainQueue();
    }
    void TearDown() override { DrainQueue(); }

    // Registers a fresh class through the application and makes its main window.
    HWND MakeMainWindow(DWORD style = WS_POPUP, int width = 60, int height = 40)
    {
        // A fresh class name is needed for every window, because registering the same name twice
        // is refused, as RegisterTest checks.
        std::wstring name = UniqueName(L"main");
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value.
        EXPECT_NE(0, C_MainWnd::RegisterClassW(C_WString(name.c_str()), nullptr));
        EXPECT_EQ(1, C_MainWnd::MakeWindow(L"wndtest", style, width, height));
        // The fixture's guard takes the window, so it is destroyed when the test ends.
        m_main.Reset(C_MainWnd::m_hWnd);
        return C_MainWnd::m_hWnd;
    }

    WindowGuard m_main;
};

// ---- running

struct RunCase {
    // The mode given to SetRunMode, the loop name expected in loops, and the m_mode value expected
    // afterwards.
    int mode;
    const char* loop;
    int modeAfter;
};
// Names each parameter case in the test output, e.g. "mode2".
void PrintTo(const RunCase& c, std::ostream* os) { *os << "mode" << c.mode; }

class MainRunTest : public MainWndTest, public ::testing::WithParamInterface<RunCase> {};

// Init posts kStep. The handler destroys the window on kStep, and the resulting WM_DESTROY posts
// quit code 42, which MainRun is expected to return after calling Init exactly once.
TEST_P(MainRunTest, RunsInitOnceThenTheLoopAndReturnsTheQuitCode)
{
    const RunCase& c = GetParam();
    TestApp app;
    HWND hWnd = MakeMainWindow();
    std::vector<UINT> seen;
    // Posted rather than sent, so that kStep arrives through the loop under test.
    app.onInit = [hWnd](TestApp&) { PostMessageW(hWnd, kStep, 0, 0); };
    app.handler = [&seen](HWND& h, UINT& msg, WPARAM&, LPARAM&, LRESULT* result) {
        seen.push_back(msg);
        if (msg == kStep)
            DestroyWindow(h);
        else if (msg == WM_DESTROY)
            PostQuitMessage(42);
        else
            return false;
        *result = 0;
        return true;
    };
    app.SetRunMode(c.mode);

    EXPECT_EQ(42, app.MainRun());
    EXPECT_EQ(1, app.inits);
    EXPECT_EQ(std::vector<std::string>(1, c.loop), app.loops);
    EXPECT_EQ(c.modeAfter, C_MainWnd::m_mode);
    // Finding kStep among the handled messages proves that the chosen loop dispatched it.
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), kStep));
}

// Out-of-range modes 3 and -1 are expected to fall back to the main loop, with m_mode reset to 0.
INSTANTIATE_TEST_SUITE_P(Modes, MainRunTest,
                         ::testing::Values(RunCase{0, "main", 0}, RunCase{1, "game", 1}, RunCase{2, "dialog", 2},
                                           RunCase{3, "main", 0}, RunCase{-1, "main", 0}));

TEST_F(MainWndTest, GameLoopDrawsOnlyWhileActive)
{
    TestApp app;
    HWND hWnd = MakeMainWindow();
    int framesWhileInactive = 0;
    bool inactive = true;
    app.onInit = [hWnd](TestApp&) {
        // The window is deactivated first, so any frame drawn before the timer fires counts as
        // drawn while inactive.
        SendMessageW(hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
        // A timer message comes only after the loop has found its queue empty and waited.
        SetTimer(hWnd, 1, 50, nullptr);
    };
    // Counts frames drawn while inactive and quits with code 7 after the third frame.
    app.onFrame = [&](TestApp& self) {
        if (inactive) ++framesWhileInactive;
        if (self.frames >= 3) PostQuitMessage(7);
    };
    app.handler = [&](HWND& h, UINT& msg, WPARAM& wParam, LPARAM&, LRESULT* result) {
        // Only timer 1 is handled; killing it makes it fire once.
        if (msg != WM_TIMER || wParam != 1) return false;
        KillTimer(h, 1);
        inactive = false;
        // Reactivating the window is what lets the game loop start drawing.
        SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
        *result = 0;
        return true;
    };
    app.SetRunMode(C_MainWnd::MODE_GAME);

    EXPECT_EQ(7, app.MainRun());
    EXPECT_EQ(0, framesWhileInactive);
    EXPECT_GE(app.frames, 3);
}

// ---- dispatch

struct ActivateCase {
    WPARAM wParam;
    int active;
};
void PrintTo(const ActivateCase& c, std::ostream* os) { *os << "wParam" << c.wParam; }

class ActivateTest : public MainWndTest, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(ActivateTest, ActivateYieldsZeroAndRecordsTheLowWord)
{
    TestApp app;
    HWND hWnd = MakeMainWindow();
    // The handler claims every message with 77, so a result of 0 for WM_ACTIVATE can only come
    // from the base class.
    app.handler = [](HWND&, UINT&, WPARAM&, LPARAM&, LRESULT* result) {
        *result = 77;
        return true;
    };
    // Set to 9 so that the test can see WM_ACTIVATE overwrite it.
    C_MainWnd::m_bActive = 9;
    EXPECT_EQ(0, SendMessageW(hWnd, WM_ACTIVATE, GetParam().wParam, 0));
    // The expected state is the low word of wParam. In the last case, MAKEWPARAM(WA_ACTIVE, 1) has
    // a nonzero high word, yet it still gives 1.
    EXPECT_EQ(GetParam().active, C_MainWnd::IsActive());
    // Any other message gets what the application returned.
    EXPECT_EQ(77, SendMessageW(hWnd, kProbe, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(States, ActivateTest,
                         ::testing::Values(ActivateCase{WA_INACTIVE, 0}, ActivateCase{WA_ACTIVE, 1},
                                           ActivateCase{WA_CLICKACTIVE, 2}, ActivateCase{MAKEWPARAM(WA_ACTIVE, 1), 1}));

TEST_F(MainWndTest, MessageRewrittenToActivateByTheApplicationYieldsZero)
{
    TestApp app;
    HWND hWnd = MakeMainWindow();
    // Turns kProbe into WM_ACTIVATE/WA_CLICKACTIVE inside the handler.
    app.handler = [](HWND&, UINT& msg, WPARAM& wParam, LPARAM&, LRESULT* result) {
        if (msg == kProbe) {
            msg = WM_ACTIVATE;
            wParam = WA_CLICKACTIVE;
        }
        *result = 55;
        return true;
    };
    // The result is 0 even though the handler wrote 55, and the state becomes 2, so the base class
    // is expected to look at the message only after WndProc has changed it.
    EXPECT_EQ(0, SendMessageW(hWnd, kProbe, 0, 0));
    EXPECT_EQ(2, C_MainWnd::IsActive());
}

TEST_F(MainWndTest, WindowsOutliveTheApplicationObjectSafely)
{
    HWND hWnd = nullptr;
    {
        TestApp app;
        hWnd = MakeMainWindow();
        app.handler = [](HWND&, UINT&, WPARAM&, LPARAM&, LRESULT* result) {
            *result = 31;
            return true;
        };
        // ASSERT, so that the later checks do not run if routing to the application did not work.
        ASSERT_EQ(31, SendMessageW(hWnd, kProbe, 0, 0));
    }
    // After the TestApp destructor, no current application is expected.
    EXPECT_EQ(nullptr, C_MainWnd::GetCurrentApp());
    // With no application object the default procedure answers.
    EXPECT_EQ(0, SendMessageW(hWnd, kProbe, 0, 0));
    // Destroying the window must still succeed once the application object is gone; the fixture
    // guard then skips it because IsWindow fails.
    EXPECT_TRUE(DestroyWindow(hWnd));
}

// ---- the main window

struct PlaceCase {
    DWORD style;
    int width;
    int height;
};
// The style is printed in hex, followed by the client size, e.g. "80880000_200x100".
void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << std::hex << c.style << std::dec << "_" << c.width << "x" << c.height;
}

class PlaceTest : public MainWndTest, public ::testing::WithParamInterface<PlaceCase> {};

// The client area must equal the requested size, so MakeWindow has to enlarge the window for its
// frame. The window's top-left corner is expected at (screen - client size) >> 1; for example,
// with a 1920 screen and width 200, left is 860.
TEST_P(PlaceTest, ClientAreaIsExactAndWindowCentredBySize)
{
    const PlaceCase& c = GetParam();
    TestApp app;
    HWND hWnd = MakeMainWindow(c.style, c.width, c.height);
    ASSERT_NE(nullptr, hWnd);
    RECT client = {}, window = {};
    GetClientRect(hWnd, &client);
    GetWindowRect(hWnd, &window);
    EXPECT_EQ(c.width, client.right - client.left);
    EXPECT_EQ(c.height, client.bottom - client.top);
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - c.width) >> 1, window.left);
    EXPECT_EQ((GetSystemMetrics(SM_CYSCREEN) - c.height) >> 1, window.top);
}

INSTANTIATE_TEST_SUITE_P(Styles, PlaceTest,
                         ::testing::Values(PlaceCase{WS_POPUP | WS_SYSMENU, 200, 100},
                                           PlaceCase{WS_OVERLAPPEDWINDOW, 300, 200},
                                           PlaceCase{WS_POPUP | WS_BORDER, 121, 77}));

// The expected value is (extent - size) >> 1, which rounds down rather than toward zero. For
// example, 100 - 103 = -3 gives -2, where integer division would give -1.
TEST(CenterOrigin, HalvesTheDifferenceRoundingDown)
{
    struct Case {
        int extent, size, origin;
    } cases[] = {{1024, 200, 412}, {768, 100, 334}, {1280, 200, 540}, {200, 200, 0},
                 {100, 101, -1},   {100, 103, -2},  {100, 104, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.origin, tarnel::common::tarnel_CenterOrigin(c.extent, c.size)) << c.extent << " " << c.size;
    }
}

TEST_F(MainWndTest, MakeWindowWithAnUnknownClassFailsAndKeepsTheMainWindow)
{
    TestApp app;
    HWND before = MakeMainWindow();
    std::wstring missing = UniqueName(L"missing");
    // Points the class name at a name that was never registered; the string outlives the
    // MakeWindow call.
    C_MainWnd::m_WndClass.lpszClassName = missing.c_str();
    EXPECT_EQ(0, C_MainWnd::MakeWindow(L"x", WS_POPUP, 10, 10));
    // A failed MakeWindow is expected to return 0 and leave the earlier main window in place.
    EXPECT_EQ(before, C_MainWnd::m_hWnd);
}

// ---- registration

struct RegisterCase {
    // ownProc is passed to the record forms. routed says whether kProbe is expected to reach the
    // handler.
    int form;  // 0 name and menu, 1 WNDCLASSW record, 2 WNDCLASSEXW record
    bool ownProc;
    bool routed;
};
void PrintTo(const RegisterCase& c, std::ostream* os) { *os << "form" << c.form << (c.ownProc ? "_own" : "_theirs"); }

class RegisterTest : public MainWndTest, public ::testing::WithParamInterface<RegisterCase> {};

// The name-and-menu form is built by C_MainWnd and is expected to route to the application. The
// record forms carry DefWindowProcW, and they route only when ownProc asks for the application's
// procedure.
TEST_P(RegisterTest, ClassesRouteToTheApplicationWhenAsked)
{
    const RegisterCase& c = GetParam();
    TestApp app;
    app.handler = [](HWND&, UINT& msg, WPARAM&, LPARAM&, LRESULT* result) {
        if (msg != kProbe) return false;
        *result = 123;
        return true;
    };
    std::wstring name = UniqueName(L"reg");
    int atom = 0;
    if (c.form == 0) {
        atom = C_MainWnd::RegisterClassW(C_WString(name.c_str()), nullptr);
    } else if (c.form == 1) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = C_MainWnd::GetHInstance();
        wc.lpszClassName = name.c_str();
        atom = C_MainWnd::RegisterClassW(&wc, c.ownProc);
    } else {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = C_MainWnd::GetHInstance();
        wc.lpszClassName = name.c_str();
        atom = C_MainWnd::RegisterClassExW(&wc, c.ownProc);
    }
    ASSERT_NE(0, atom);
    // Registration is expected to record the class name in m_WndClass.
    EXPECT_EQ(name, C_MainWnd::m_WndClass.lpszClassName);
    // Registering the same class again is refused by the system.
    EXPECT_EQ(0, C_MainWnd::RegisterClassW(C_WString(name.c_str()), nullptr));

    // Re-points the name at this test's string, so MakeWindow uses this class whatever the refused
    // second registration left behind.
    C_MainWnd::m_WndClass.lpszClassName = name.c_str();
    ASSERT_EQ(1, C_MainWnd::MakeWindow(L"reg", WS_POPUP, 20, 20));
    m_main.Reset(C_MainWnd::m_hWnd);
    // 123 comes from the handler when routed; 0 comes from DefWindowProcW when not.
    EXPECT_EQ(c.routed ? 123 : 0, SendMessageW(C_MainWnd::m_hWnd, kProbe, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Forms, RegisterTest,
                         ::testing::Values(RegisterCase{0, true, true}, RegisterCase{1, true, true},
                                           RegisterCase{1, false, false}, RegisterCase{2, true, true},
                                           RegisterCase{2, false, false}));

// ---- single instance

TEST_F(MainWndTest, SecondCreateInTheSameProcessKeepsHandleAndExistFlag)
{
    TestApp app;
    std::wstring name = UniqueName(L"mutex");
    // Someone else (here: our own raw handle) already made the mutex.
    HANDLE other = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, other);

    // CreateAppMutex returns 1 even though the name already existed, and it records the existing
    // name in IsExistThisApp.
    EXPECT_EQ(1, app.CreateAppMutex(C_WString(name.c_str())));
    HANDLE first = C_MainWnd::GetAppMutex();
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(1, app.IsExistThisApp());
    // Because the name already existed, this is not a first start and 0 is expected.
    EXPECT_EQ(0, app.IsFirstTimeCreateAppMutex(C_WString(name.c_str())));

    std::wstring fresh = UniqueName(L"mutex");
    // A second create with an unused name is expected to keep the first handle and flag rather
    // than make a new mutex.
    EXPECT_EQ(1, app.CreateAppMutex(C_WString(fresh.c_str())));
    EXPECT_EQ(first, C_MainWnd::GetAppMutex());
    EXPECT_EQ(1, app.IsExistThisApp());
    // No second mutex was made under the fresh name.
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, fresh.c_str());
    EXPECT_EQ(nullptr, probe);
    if (probe) CloseHandle(probe);

    // Closing clears both the handle and the "already existed" flag.
    app.CloseAppMutex();
    EXPECT_EQ(nullptr, C_MainWnd::GetAppMutex());
    EXPECT_EQ(0, app.IsExistThisApp());
    // Closing the raw handle releases the name for the system.
    CloseHandle(other);
}

TEST_F(MainWndTest, FirstInstanceOfAFreshNameIsAccepted)
{
    TestApp app;
    std::wstring name = UniqueName(L"mutex");
    // An unused name gives 1 (first start) and leaves the flag at 0.
    EXPECT_EQ(1, app.IsFirstTimeCreateAppMutex(C_WString(name.c_str())));
    EXPECT_EQ(0, app.IsExistThisApp());
    // The mutex stays open for later starts to see.
    HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(nullptr, probe);
    if (probe) CloseHandle(probe);
}

// A named event owned by the test.
class NamedEvent {
public:
    // Manual-reset and initially unsignalled; the handle is null on failure, which the callers
    // assert.
    explicit NamedEvent(const std::wstring& name) : m_h(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
    ~NamedEvent()
    {
        if (m_h) CloseHandle(m_h);
    }
    HANDLE Get() const { return m_h; }

private:
    // Not copyable, so each handle is closed exactly once.
    NamedEvent(const NamedEvent&);
    NamedEvent& operator=(const NamedEvent&);
    HANDLE m_h;
};

TEST_F(MainWndTest, SecondProcessIsRefusedWhileTheFirstHoldsTheMutex)
{
    std::wstring name = UniqueName(L"instance");
    NamedEvent ready(name + L"_ready");
    NamedEvent release(name + L"_release");
    ASSERT_NE(nullptr, ready.Get());
    ASSERT_NE(nullptr, release.Get());
    std::wstring helper = testsupport::Quote(testsupport::BinPath(L"wnd_instance.exe"));

    testsupport::TargetProcess first;
    ASSERT_TRUE(first.StartRaw(helper + L" " + name + L" hold"));
    // Waits at most 30 s for the first helper to report that it holds the mutex; otherwise the
    // second start could run before the mutex exists.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.Get(), 30000));

    // Exit code: check result + 2 * "already existed".
    testsupport::RunResult second = testsupport::RunProgram(helper + L" " + name);
    ASSERT_TRUE(second.started);
    EXPECT_EQ(2, second.Code());

    // Signalling release lets the first helper exit.
    SetEvent(release.Get());
    ASSERT_TRUE(first.WaitExit(30000));
    // The first helper started first and found no existing mutex: 1 + 2 * 0 = 1.
    EXPECT_EQ(1u, first.ExitCode());

    testsupport::RunResult third = testsupport::RunProgram(helper + L" " + name);
    ASSERT_TRUE(third.started);
    // Once the first helper has exited, the name is free again, so the third run also gets 1.
    EXPECT_EQ(1, third.Code());
}

// ---- modeless dialogs

// Window procedure of the windows whose destruction order is recorded.
std::vector<HWND>* g_destroyed = nullptr;
// Appends each window receiving WM_DESTROY while g_destroyed points at a vector; when it is null,
// nothing is recorded.
LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY && g_destroyed) g_destroyed->push_back(hWnd);
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Three windows are added to the application, and its destructor is expected to destroy them in
// the order they were added.
TEST_F(MainWndTest, DestructorDestroysModelessDialogsInListOrder)
{
    std::wstring name = UniqueName(L"rec");
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name.c_str();
    ASSERT_NE(0, RegisterClassW(&wc));
    std::vector<HWND> made, destroyed;
    g_destroyed = &destroyed;
    {
        TestApp app;
        HWND none = nullptr;
        // A null handle is expected to be refused with 0.
        EXPECT_EQ(0, app.AddModeLessDialog(none));
        for (int i = 0; i < 3; ++i) {
            HWND h = CreateWindowExW(0, name.c_str(), L"d", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(nullptr, h);
            made.push_back(h);
            EXPECT_EQ(1, app.AddModeLessDialog(h));
        }
    }
    // Cleared so that later windows of this class do not write into the local vector.
    g_destroyed = nullptr;
    EXPECT_EQ(made, destroyed);
    for (HWND h : made) EXPECT_FALSE(IsWindow(h));
}

// A dialog template with two tab-stop edit boxes (ids 101 and 102), as the resource compiler
// would lay it out.
std::vector<WORD> DialogTemplate()
{
    std::vector<WORD> t;
    // Each DWORD is stored as two WORDs, low word first, as in the template's memory layout.
    auto dword = [&t](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    // Header in order: style, extended style, item count, x, y, cx, cy in dialog units, then menu,
    // class and a zero-terminated title.
    dword(WS_POPUP | WS_BORDER);
    dword(0);
    t.push_back(2);  // items
    t.push_back(0), t.push_back(0), t.push_back(120), t.push_back(60);
    t.push_back(0);  // no menu
    t.push_back(0);  // default class
    for (const wchar_t* p = L"wnd test"; *p; ++p) t.push_back(*p);
    t.push_back(0);
    for (WORD id = 101; id <= 102; ++id) {
        // The size is counted in WORDs, so an odd count means the next item would not start on a
        // DWORD boundary.
        if (t.size() % 2) t.push_back(0);  // items start on a DWORD
        dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL);
        dword(0);
        // Each box is 100x14 at x 5; the second one sits 20 units below the first.
        t.push_back(5), t.push_back(static_cast<WORD>(5 + (id - 101) * 20)), t.push_back(100), t.push_back(14);
        t.push_back(id);
        // 0xFFFF followed by an atom names a predefined control class instead of a string.
        t.push_back(0xFFFF), t.push_back(0x0081);  // EDIT
        t.push_back(0);                            // no text
        t.push_back(0);                            // no creation data
    }
    return t;
}

// A copy of a helper program carrying the dialog resource, loaded as a data file: the
// application's instance handle for the dialog tests.
class DialogModule {
public:
    // Copies the helper program to the temp folder, adds the template as an RT_DIALOG resource,
    // and maps the copy as a data file. Any failed step returns with m_hModule null, which
    // DialogTest's SetUp asserts against.
    DialogModule() : m_hModule(nullptr)
    {
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        m_path = std::wstring(dir) + UniqueName(L"dlg") + L".exe";
        if (!CopyFileW(testsupport::BinPath(L"wnd_instance.exe").c_str(), m_path.c_str(), FALSE)) return;
        std::vector<WORD> tpl = DialogTemplate();
        HANDLE update = BeginUpdateResourceW(m_path.c_str(), FALSE);
        if (!update) return;
        BOOL added = UpdateResourceW(update, RT_DIALOG, kDialogName, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &tpl[0],
                                     static_cast<DWORD>(tpl.size() * sizeof(WORD)));
        // The update is discarded when UpdateResourceW failed, and either failure leaves the
        // module unloaded.
        if (!EndUpdateResourceW(update, !added) || !added) return;
        // As a data file, the copy's resources can be read without running its code.
        m_hModule = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    ~DialogModule()
    {
        // The module is freed before deletion, since a mapped file cannot be deleted while it is
        // loaded.
        if (m_hModule) FreeLibrary(m_hModule);
        DeleteFileW(m_path.c_str());
    }
    HINSTANCE Get() const { return m_hModule; }

private:
    DialogModule(const DialogModule&);
    DialogModule& operator=(const DialogModule&);
    std::wstring m_path;
    HINSTANCE m_hModule;
};

class DialogTest : public MainWndTest {
protected:
    void SetUp() override
    {
        MainWndTest::SetUp();
        ASSERT_NE(nullptr, m_module.Get()) << "dialog resource could not be made";
        // The dialog functions then look up kDialogName in the copied module rather than in the
        // test program.
        C_MainWnd::m_hInstance = m_module.Get();
    }
    void TearDown() override
    {
        // Restores the instance handle so later tests do not use a module that is about to be
        // freed.
        C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
        MainWndTest::TearDown();
    }
    DialogModule m_module;
};

struct TabCase {
    int mode;
    int focusedId;  // the edit box that has the focus after Tab
};
void PrintTo(const TabCase& c, std::ostream* os) { *os << "mode" << c.mode; }

class DialogTabTest : public DialogTest, public ::testing::WithParamInterface<TabCase> {};

// Tab keystrokes are posted to the first edit box. Only the dialog loop is expected to move the
// focus to box 102; under the main loop, the focus stays on 101.
TEST_P(DialogTabTest, OnlyTheDialogLoopHandsTabToTheModelessDialog)
{
    TestApp app;
    HWND dialog = nullptr;
    HWND focusBefore = nullptr, focusAfter = nullptr;
    int made = 0;
    app.onInit = [&](TestApp& self) {
        // The modeless dialog is expected to become m_hWnd.
        made = self.DialogModeLessExec(kDialogName);
        dialog = C_MainWnd::m_hWnd;
        // The dialog is shown and brought forward so that its edit box can take the focus.
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        HWND edit1 = GetDlgItem(dialog, 101);
        SetFocus(edit1);
        focusBefore = GetFocus();
        // The lParam holds repeat count 1 and Tab's scan code 0x0F; the key-up form also sets the
        // previous-state and transition bits.
        PostMessageW(edit1, WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageW(edit1, WM_KEYUP, VK_TAB, 0xC00F0001);
        // Posted after the keys, so it is handled after them, and the focus is read only then.
        PostMessageW(dialog, kProbe, 0, 0);
    };
    app.handler = [&](HWND& h, UINT& msg, WPARAM&, LPARAM&, LRESULT* result) {
        if (msg != kProbe || h != dialog) return false;
        focusAfter = GetFocus();
        PostQuitMessage(3);
        *result = TRUE;
        return true;
    };
    app.SetRunMode(GetParam().mode);

    EXPECT_EQ(3, app.MainRun());
    ASSERT_EQ(1, made);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(GetDlgItem(dialog, 101), focusBefore);
    EXPECT_EQ(GetDlgItem(dialog, GetParam().focusedId), focusAfter);
}

INSTANTIATE_TEST_SUITE_P(Loops, DialogTabTest, ::testing::Values(TabCase{2, 102}, TabCase{0, 101}));

TEST_F(DialogTest, ModalDialogGetsTheInitParameterAndReturnsItsResult)
{
    TestApp app;
    LPARAM initParam = 0;
    // The handler ends the dialog from WM_INITDIALOG with 99, and DialogExec is expected to return
    // that value. The 1234 passed in is expected to arrive as lParam.
    app.handler = [&](HWND& h, UINT& msg, WPARAM&, LPARAM& lParam, LRESULT* result) {
        if (msg != WM_INITDIALOG) return false;
        initParam = lParam;
        EndDialog(h, 99);
        *result = TRUE;
        return true;
    };
    EXPECT_EQ(99, app.DialogExec(kDialogName, 1234));
    EXPECT_EQ(1234, initParam);
}

TEST_F(DialogTest, MissingTemplatesFail)
{
    TestApp app;
    HWND before = C_MainWnd::m_hWnd;
    // A missing modeless template gives 0 and leaves m_hWnd unchanged; the modal form gives -1.
    EXPECT_EQ(0, app.DialogModeLessExec(L"NOSUCHDIALOG"));
    EXPECT_EQ(before, C_MainWnd::m_hWnd);
    EXPECT_EQ(-1, app.DialogExec(L"NOSUCHDIALOG", 0));
}

// ---- plain window objects

TEST_F(MainWndTest, PlainWindowMakesOnceAndKillsItsWindow)
{
    std::wstring name = UniqueName(L"wnd");
    ASSERT_NE(0, C_Wnd::RegistWnd(DefWindowProcW, C_WString(name.c_str()), nullptr));
    WindowGuard parent(MakePlainWindow());
    C_WndDumy parentRef(parent.Get());

    C_Wnd wnd;
    EXPECT_EQ(nullptr, wnd.GetHWnd());
    // The child is made under the parent lent through C_WndDumy, and its window is expected to be
    // 30 wide.
    ASSERT_EQ(1, wnd.MakeWindow(&parentRef, C_WString(name.c_str()), L"child", WS_CHILD, 30, 20, nullptr));
    HWND made = wnd.GetHWnd();
    EXPECT_EQ(parent.Get(), GetParent(made));
    RECT rect = {};
    GetWindowRect(made, &rect);
    EXPECT_EQ(30, rect.right - rect.left);
    // An object that already has a window refuses a second MakeWindow with 0 and keeps its handle.
    EXPECT_EQ(0, wnd.MakeWindow(nullptr, C_WString(name.c_str()), L"again", WS_POPUP, 5, 5, nullptr));
    EXPECT_EQ(made, wnd.GetHWnd());

    // The copy holds the same handle. KillWindow on the original destroys the window and clears
    // only the original.
    C_Wnd copy(wnd);
    EXPECT_EQ(made, copy.GetHWnd());
    wnd.KillWindow();
    EXPECT_EQ(nullptr, wnd.GetHWnd());
    EXPECT_FALSE(IsWindow(made));

    C_Wnd failed;
    // An unregistered class gives 0 and leaves the handle null.
    EXPECT_EQ(0, failed.MakeWindow(nullptr, C_WString(UniqueName(L"none").c_str()), L"x", WS_POPUP, 5, 5, nullptr));
    EXPECT_EQ(nullptr, failed.GetHWnd());
}

TEST(WndDumy, LendsARawHandle)
{
    C_WndDumy none;
    EXPECT_EQ(nullptr, none.GetHWnd());
    // The fake value is only stored and compared, never used as a window.
    HWND fake = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
    C_WndDumy dumy(fake);
    tarnel::I_Wnd& asInterface = dumy;
    EXPECT_EQ(fake, asInterface.GetHWnd());
    dumy.SetHWnd(nullptr);
    EXPECT_EQ(nullptr, asInterface.GetHWnd());
}

// ---- foreground

TEST_F(MainWndTest, SetForegroundWindowExBringsWindowsForwardAndRestoresTheLockTimeout)
{
    WindowGuard a(MakePlainWindow(WS_POPUP | WS_VISIBLE));
    WindowGuard b(MakePlainWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    DWORD original = 0;
    // Saves the user's timeout and sets 4321, so the test can check that SetForegroundWindowEx
    // puts back the value it found; the original is restored at the end.
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &original, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(4321)), 0);

    SetForegroundWindow(a.Get());
    ASSERT_EQ(a.Get(), GetForegroundWindow());
    tarnel::SetForegroundWindowEx(b.Get());
    EXPECT_EQ(b.Get(), GetForegroundWindow());

    // In the minimised case, the window is expected to be restored as well as brought forward.
    ShowWindow(b.Get(), SW_MINIMIZE);
    SetForegroundWindow(a.Get());
    ASSERT_TRUE(IsIconic(b.Get()));
    tarnel::SetForegroundWindowEx(b.Get());
    EXPECT_FALSE(IsIconic(b.Get()));
    EXPECT_EQ(b.Get(), GetForegroundWindow());

    DWORD after = 0;
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after, 0);
    EXPECT_EQ(4321u, after);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<UINT_PTR>(original)), 0);
}

// ---- run-time wrappers

TEST_F(MainWndTest, LayeredWrapperFollowsLoadAndFree)
{
    // Freeing first starts the wrapper unloaded whatever earlier tests did. While unloaded, it
    // returns 0 and leaves the window alone.
    tarnel::FreeModuleforWrapFunction();
    WindowGuard layered(MakePlainWindow(WS_POPUP | WS_VISIBLE, WS_EX_LAYERED));
    ASSERT_NE(nullptr, layered.Get());
    EXPECT_EQ(0, tarnel::Wrap_SetLayeredWindowAttributes(layered.Get(), 0, 150, LWA_ALPHA));

    // The first load returns 1 and a second returns 0; freeing follows the same pattern.
    EXPECT_EQ(1, tarnel::LoadModuleforWrapFunction());
    EXPECT_EQ(0, tarnel::LoadModuleforWrapFunction());
    EXPECT_NE(0, tarnel::Wrap_SetLayeredWindowAttributes(layered.Get(), 0, 200, LWA_ALPHA));
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(layered.Get(), nullptr, &alpha, &flags));
    EXPECT_EQ(200, alpha);

    EXPECT_EQ(1, tarnel::FreeModuleforWrapFunction());
    EXPECT_EQ(0, tarnel::FreeModuleforWrapFunction());
    // After the module is freed, the wrapper returns 0 again, and the alpha stays at the 200 set
    // while it was loaded.
    EXPECT_EQ(0, tarnel::Wrap_SetLayeredWindowAttributes(layered.Get(), 0, 100, LWA_ALPHA));
    ASSERT_TRUE(GetLayeredWindowAttributes(layered.Get(), nullptr, &alpha, &flags));
    EXPECT_EQ(200, alpha);
}

TEST(KernelWrappers, CallTheSystemFunctions)
{
    const SIZE_T size = 4096;
    char* block = static_cast<char*>(
        tarnel::Wrap_VirtualAllocEx(GetCurrentProcess(), nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(nullptr, block);
    // Writing the last byte checks that the whole committed page is writable.
    block[size - 1] = 'x';
    EXPECT_EQ('x', block[size - 1]);
    // A size of 0 with MEM_RELEASE releases the whole region, which the query then sees as
    // MEM_FREE.
    EXPECT_NE(0, tarnel::Wrap_VirtualFreeEx(GetCurrentProcess(), block, 0, MEM_RELEASE));
    MEMORY_BASIC_INFORMATION info = {};
    VirtualQuery(block, &info, sizeof(info));
    EXPECT_EQ(static_cast<DWORD>(MEM_FREE), info.State);

    // Passing (SIZE_T)-1 for both limits asks the system to trim the working set.
    EXPECT_NE(0, tarnel::Wrap_SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1),
                                                       static_cast<SIZE_T>(-1)));

    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring path = std::wstring(dir) + UniqueName(L"lock") + L".tmp";
    HANDLE one = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, one);
    // The second open needs FILE_SHARE_DELETE because the first handle was opened delete-on-close.
    HANDLE two =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, two);
    OVERLAPPED at = {};
    // Failing immediately makes a conflicting lock return 0 instead of blocking.
    const DWORD exclusive = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    EXPECT_NE(0, tarnel::Wrap_LockFileEx(one, exclusive, 0, 10, 0, &at));
    OVERLAPPED at2 = {};
    // The range locked through the first handle conflicts with the second handle, even within one
    // process.
    EXPECT_EQ(0, tarnel::Wrap_LockFileEx(two, exclusive, 0, 10, 0, &at2));
    EXPECT_NE(0, tarnel::Wrap_UnlockFileEx(one, 0, 10, 0, &at));
    EXPECT_NE(0, tarnel::Wrap_LockFileEx(two, exclusive, 0, 10, 0, &at2));
    EXPECT_NE(0, tarnel::Wrap_UnlockFileEx(two, 0, 10, 0, &at2));
    // Unlocking a range that is no longer locked fails with 0.
    EXPECT_EQ(0, tarnel::Wrap_UnlockFileEx(two, 0, 10, 0, &at2));
    CloseHandle(two);
    // Closing the last handle deletes the temp file.
    CloseHandle(one);
}

}  // namespace
