// Rules of the activation hook without windows: which hooked message gives which notification.
#include <gtest/gtest.h>

#include "vaktogui_hook/hook_logic.h"

using tarnel::hook::tag_HookState;
using tarnel::hook::tag_Notification;

namespace {

// Handle values only; nothing here looks at real windows.
HWND W(INT_PTR value) { return reinterpret_cast<HWND>(value); }

const DWORD kGuiProcess = 40;
const tag_HookState kState = {W(0x100), W(0x200), kGuiProcess};

TEST(HookLogic, MessageNumbersFollowTheApplicationRange)
{
    EXPECT_EQ(2023u, static_cast<unsigned>(WM_HOOK_ACTIVATE));
    EXPECT_EQ(2024u, static_cast<unsigned>(WM_HOOK_MOVE));
    EXPECT_EQ(2025u, static_cast<unsigned>(WM_HOOK_MOUSEMOVE));
}

TEST(HookLogic, OnlyActiveAndClickActiveAreActivations)
{
    struct Case {
        UINT msg;
        WPARAM wParam;
        bool activation;
    };
    const Case cases[] = {
        {WM_ACTIVATE, WA_ACTIVE, true},
        {WM_ACTIVATE, WA_CLICKACTIVE, true},
        {WM_ACTIVATE, WA_INACTIVE, false},
        {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), false},  // minimised flag in the high word
        {WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), true},
        {WM_ACTIVATEAPP, TRUE, false},
        {WM_NCACTIVATE, TRUE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.activation, tarnel::hook::IsActivation(c.msg, c.wParam))
            << "msg " << c.msg << " wParam " << c.wParam;
}

TEST(HookLogic, ActivationReportsNewRootsOfOtherProcesses)
{
    struct Case {
        HWND root;
        DWORD process;
        int reported;
    };
    const Case cases[] = {
        {W(0x300), 77, 1},           // a new window of another program
        {W(0x100), kGuiProcess, 0},  // the GUI's own window
        {W(0x100), 77, 0},           // the notify window, whatever process the lookup gave
        {W(0x200), 77, 0},           // the window reported last
        {W(0x300), kGuiProcess, 0},  // another window of the GUI (a message box)
    };
    for (const Case& c : cases) {
        tag_Notification note = {0, 123, 456};
        ASSERT_EQ(c.reported, tarnel::hook::ChooseActivation(kState, c.root, c.process, &note))
            << "root " << c.root << " process " << c.process;
        if (!c.reported) continue;
        EXPECT_EQ(static_cast<UINT>(WM_HOOK_ACTIVATE), note.uMsg);
        EXPECT_EQ(0u, note.wParam);
        EXPECT_EQ(reinterpret_cast<LPARAM>(c.root), note.lParam);
    }
}

TEST(HookLogic, UnknownNotifyProcessStillReports)
{
    const tag_HookState state = {W(0x100), nullptr, 0};
    tag_Notification note = {};
    EXPECT_EQ(1, tarnel::hook::ChooseActivation(state, W(0x300), 0, &note));
    EXPECT_EQ(0, tarnel::hook::ChooseActivation(state, W(0x300), 0, nullptr));
}

TEST(HookLogic, FollowsMovesAndMouseMovesOfTheLastReportedWindowOnly)
{
    const LPARAM pos = MAKELPARAM(12, 34);
    struct Case {
        UINT msg;
        HWND wnd;
        UINT note;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {
        {WM_MOVE, W(0x200), WM_HOOK_MOVE, 0, 0x200},
        {WM_MOUSEMOVE, W(0x200), WM_HOOK_MOUSEMOVE, 0x200, pos},
        {WM_MOVE, W(0x300), 0, 0, 0},       // another window
        {WM_MOVE, W(0x100), 0, 0, 0},       // the notify window
        {WM_MOUSEMOVE, W(0x201), 0, 0, 0},  // say, a child of the last one
        {WM_SIZE, W(0x200), 0, 0, 0},
        {WM_ACTIVATE, W(0x200), 0, 0, 0},
    };
    for (const Case& c : cases) {
        tag_Notification note = {0, 0, 0};
        int reported = tarnel::hook::ChooseFollow(kState, c.msg, c.wnd, pos, &note);
        ASSERT_EQ(c.note != 0 ? 1 : 0, reported) << "msg " << c.msg << " window " << c.wnd;
        if (!reported) continue;
        EXPECT_EQ(c.note, note.uMsg);
        EXPECT_EQ(c.wParam, note.wParam);
        EXPECT_EQ(c.lParam, note.lParam);
    }
}

TEST(HookLogic, NothingFollowsBeforeAnyReport)
{
    const tag_HookState state = {W(0x100), nullptr, kGuiProcess};
    tag_Notification note = {};
    EXPECT_EQ(0, tarnel::hook::ChooseFollow(state, WM_MOVE, nullptr, 0, &note));
    EXPECT_EQ(0, tarnel::hook::ChooseFollow(state, WM_MOUSEMOVE, nullptr, 0, &note));
}

}  // namespace

namespace {

// A new receiver starts with the window in front, never with one of its own process and never
// with what an earlier receiver was told.
TEST(HookLogic, NewReceiverStartsWithTheWindowInFront)
{
    struct Case {
        HWND front;
        DWORD frontProcess;
        DWORD notifyProcess;
        HWND expected;
    };
    const Case cases[] = {
        {W(0x300), 77, kGuiProcess, W(0x300)},
        {W(0x300), kGuiProcess, kGuiProcess, nullptr},  // the receiver's own window
        {nullptr, 0, kGuiProcess, nullptr},             // nothing in front
        {W(0x300), 0, 0, W(0x300)},                     // receiver's process unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, tarnel::hook::StartingWindow(c.front, c.frontProcess, c.notifyProcess))
            << c.frontProcess << " " << c.notifyProcess;
}

}  // namespace
