// The shell told by its windows: the owner of the taskbar window, whatever its program is named,
// and vakto leaving it alone where its search has walked the windows.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "foundation/vital_process.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"

using namespace testsupport;

namespace {

const wchar_t kTitle[] = L"vakto shell stand-in";

// The stand-in shell, ended with its window when the test ends. Wine's desktop has a taskbar
// window of its own, so the stand-in's is a second one.
class ShellStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_shell.StartRaw(Quote(BinPath(L"shell_stand_in.exe")) + L" " + Quote(kTitle)));
        for (int i = 0; i < 500 && !FindWindowW(L"Shell_TrayWnd", kTitle); ++i) Sleep(20);
        ASSERT_NE(nullptr, FindWindowW(L"Shell_TrayWnd", kTitle))
            << "stand-in running " << m_shell.IsRunning() << ", exit " << m_shell.ExitCode() << ", by title "
            << FindWindowW(nullptr, kTitle);
    }
    TargetProcess m_shell;
};

TEST_F(ShellStandIn, TheTaskbarsOwnerIsTheShell)
{
    EXPECT_TRUE(tarnel::common::tarnel_OwnsShellWindow(m_shell.Pid()));
    EXPECT_FALSE(tarnel::common::tarnel_OwnsShellWindow(GetCurrentProcessId()));
    EXPECT_FALSE(tarnel::common::tarnel_OwnsShellWindow(0));
}

TEST_F(ShellStandIn, AStopFoundByWindowTitleIsRefusedUnlessForced)
{
    const RunResult refused = RunVakto(L"/w /n " + Quote(kTitle) + L" /c stop");
    ASSERT_TRUE(refused.started);
    EXPECT_EQ(1, refused.Code()) << ToUtf8(refused.Text());
    EXPECT_NE(std::wstring::npos, refused.Text().find(L"(shell)")) << ToUtf8(refused.Text());
    for (int count : actionsupport::SuspendCounts(m_shell.Pid())) EXPECT_EQ(0, count);

    const RunResult forced = RunVakto(L"/w /n " + Quote(kTitle) + L" /c stop /f");
    m_shell.ResumeAll();
    EXPECT_EQ(0, forced.Code()) << ToUtf8(forced.Text());
    EXPECT_NE(std::wstring::npos, forced.Text().find(std::to_wstring(m_shell.Pid()))) << ToUtf8(forced.Text());
}

}  // namespace
