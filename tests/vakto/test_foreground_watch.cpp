// The foreground watch's decisions apart from the desktop: whether the window in front or the
// targets' own windows say that the user sees the targets, and which window classes belong to the
// shell or to a UWP app's frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "vakto/foreground_watch.h"

namespace {

// Two target ids standing for one process tree; 555 in the cases below is an id outside it.
const std::vector<DWORD> kTargets = {120, 340};

}  // namespace

// From the cases, a front window counts only when its owner id is one of the targets and its
// second field is false; an owner of 0 never counts.
TEST(ForegroundWatch, TheWindowInFrontIsTheTargetsOnlyWhenAProgramOfTheirsOwnsIt)
{
    struct Case {
        const char* name;
        S_FrontWindow front;
        std::vector<DWORD> targets;
        bool expected;
    };
    const Case cases[] = {
        {"a target's window", {120, false}, kTargets, true},
        {"another target of the tree", {340, false}, kTargets, true},
        {"another program's window", {555, false}, kTargets, false},
        {"no window in front", {0, false}, kTargets, false},
        {"no window, and a target id 0", {0, false}, {0, 120}, false},
        {"the desktop, a taskbar or vakto's console owned by a target", {120, true}, kTargets, false},
        {"no targets left", {120, false}, {}, false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to any failure, so a single loop over the table still
        // shows which case broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, FrontIsTargets(c.front, c.targets));
    }
}

// Windows of any target id count, whatever their order on screen; one window that is both visible
// and not minimised is enough, and an empty list gives false.
TEST(ForegroundWatch, TheTargetsAreShownWhileOneOfTheirWindowsIsVisibleAndNotMinimised)
{
    struct Case {
        const char* name;
        std::vector<S_TopWindow> windows;
        bool expected;
    };
    const Case cases[] = {
        {"one window on show (behind others or on another screen)", {{120, true, false}}, true},
        {"its only window minimised", {{120, true, true}}, false},
        {"its only window hidden", {{120, false, false}}, false},
        {"one of two minimised", {{120, true, true}, {120, true, false}}, true},
        {"every window minimised or hidden", {{120, true, true}, {340, false, false}, {340, true, true}}, false},
        {"a window of another process of the tree", {{120, true, true}, {340, true, false}}, true},
        {"only other programs' windows on show", {{555, true, false}}, false},
        {"no window at all", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, TargetWindowShown(c.windows, kTargets));
    }
}

// Names are matched exactly and by case: "shell_traywnd" is none of the three kinds. No name in
// the table belongs to more than one kind, and the empty name belongs to none.
TEST(ForegroundWatch, ShellAndAppFrameClassesAreToldByTheirExactNames)
{
    struct Case {
        const wchar_t* className;
        bool shell;
        bool frame;
        bool core;
    };
    const Case cases[] = {
        {L"Progman", true, false, false},
        {L"WorkerW", true, false, false},
        {L"Shell_TrayWnd", true, false, false},
        {L"Shell_SecondaryTrayWnd", true, false, false},
        {L"ApplicationFrameWindow", false, true, false},
        {L"Windows.UI.Core.CoreWindow", false, false, true},
        {L"shell_traywnd", false, false, false},
        {L"Notepad", false, false, false},
        {L"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.className)));
        EXPECT_EQ(c.shell, IsShellClass(c.className));
        EXPECT_EQ(c.frame, IsAppFrameClass(c.className));
        EXPECT_EQ(c.core, IsAppCoreClass(c.className));
    }
    // Null is checked only for IsShellClass, which must answer false rather than read through it.
    EXPECT_FALSE(IsShellClass(nullptr));
}

// A plain limit has nothing to watch: it never looks, so it never loads a window library for it.
TEST(ForegroundWatch, APlainLimitNeverLooks)
{
    // Under HoldAlways, even after Start and adding this very process, Following, Look and Seen
    // all stay false and WakeEvent is null, so there is no event to wait on.
    C_ForegroundWatch watch(HoldAlways);
    watch.Start();
    watch.AddTarget(GetCurrentProcessId());
    EXPECT_FALSE(watch.Following());
    EXPECT_FALSE(watch.Look());
    EXPECT_FALSE(watch.Seen());
    EXPECT_EQ(nullptr, watch.WakeEvent());
}
