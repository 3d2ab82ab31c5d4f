// vakto leaves the processes the session cannot live without alone unless /f is given: Wine's
// service manager (services.exe in the system folder) stands in for them here.
#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/handle.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"

using namespace testsupport;
using namespace actionsupport;

namespace {

std::wstring Id(DWORD pid) { return std::to_wstring(pid); }

// The first running process named `name` (and its parent); 0 when there is none.
DWORD FindProcess(const wchar_t* name, DWORD* parent = nullptr)
{
    tarnel::C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, name) != 0) continue;
        if (parent) *parent = entry.th32ParentProcessID;
        return entry.th32ProcessID;
    }
    return 0;
}

// The children of `pid` that run now.
std::vector<DWORD> ChildrenOf(DWORD pid)
{
    std::vector<DWORD> children;
    tarnel::C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return children;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (entry.th32ParentProcessID == pid && entry.th32ProcessID != pid) children.push_back(entry.th32ProcessID);
    return children;
}

bool NoneSuspended(DWORD pid)
{
    for (int count : SuspendCounts(pid))
        if (count != 0) return false;
    return true;
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// Our own target under the service manager's name, in `folder`: outside the system folder.
bool StartNamedServices(const TempFolder& folder, TargetProcess& target)
{
    const std::wstring copy = folder.Path() + L"\\services.exe";
    return CopyFileW(BinPath(L"vakto_target.exe").c_str(), copy.c_str(), FALSE) && target.StartRaw(Quote(copy)) &&
           target.WaitReady();
}

class VitalRefusal : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services = FindProcess(L"services.exe");
        ASSERT_NE(0u, m_services) << "Wine's services.exe is not running";
    }
    void TearDown() override
    {
        // Whatever a failing check left behind must not freeze the prefix's services.
        if (m_services) ResumeProcessThreads(m_services);
    }
    DWORD m_services = 0;
};

TEST_F(VitalRefusal, StopKillRebootAndLimitOfTheServiceManagerAreRefusedWithOneLine)
{
    const wchar_t* const commands[] = {L"stop", L"kill", L"reboot", L"limit /o cpu=50"};
    for (const wchar_t* command : commands) {
        SCOPED_TRACE(command);
        const RunResult run = RunVakto(L"/p " + Id(m_services) + L" /c " + command);
        ASSERT_TRUE(run.started);
        // One process not acted on.
        EXPECT_EQ(1, run.Code()) << ToUtf8(run.Text());
        const std::vector<std::wstring> lines = Lines(run.Text());
        ASSERT_EQ(1u, lines.size()) << ToUtf8(run.Text());
        EXPECT_TRUE(Contains(lines[0], L"process [" + Id(m_services) + L"] services.exe")) << ToUtf8(lines[0]);
        EXPECT_TRUE(Contains(lines[0], L"/f")) << ToUtf8(lines[0]);
        EXPECT_EQ(m_services, FindProcess(L"services.exe"));
        EXPECT_TRUE(NoneSuspended(m_services));
    }
}

TEST_F(VitalRefusal, ATreeBelowARefusedRootIsLeftAlone)
{
    const std::vector<DWORD> children = ChildrenOf(m_services);
    const RunResult run = RunVakto(L"/p " + Id(m_services) + L" /r /c stop");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1, run.Code()) << ToUtf8(run.Text());
    EXPECT_TRUE(NoneSuspended(m_services));
    for (DWORD child : children) EXPECT_TRUE(NoneSuspended(child)) << child;
}

TEST_F(VitalRefusal, ASweepActsOnTheOthersAndAProgramOfTheSameNameElsewhereIsOrdinary)
{
    TempFolder folder(L"vital");
    TargetProcess target;
    ASSERT_TRUE(StartNamedServices(folder, target));

    const RunResult run = RunVakto(L"/n services.exe /a /c stop");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1, run.Code()) << ToUtf8(run.Text());
    EXPECT_TRUE(Contains(run.Text(), L"process [" + Id(m_services) + L"] services.exe")) << ToUtf8(run.Text());
    EXPECT_TRUE(Contains(run.Text(), Id(target.Pid()))) << ToUtf8(run.Text());
    EXPECT_TRUE(NoneSuspended(m_services));
    EXPECT_TRUE(target.IsStill());
    target.ResumeAll();
}

// Without /a the first process found is the target: once it is refused, a later match (our copy
// under the same name) is not taken in its place by any command, alone or with its tree.
TEST_F(VitalRefusal, WithoutAllARefusedFirstMatchLeavesTheNextMatchAlone)
{
    const wchar_t* const commands[] = {
        L"stop", L"stop /r", L"kill", L"kill /r", L"reboot", L"limit /o cpu=50 /l 2", L"limit /o cpu=50 /r /l 2"};
    for (const wchar_t* command : commands) {
        SCOPED_TRACE(command);
        TempFolder folder(L"vital-first");
        TargetProcess copy;
        ASSERT_TRUE(StartNamedServices(folder, copy));
        // The search meets the prefix's service manager first, as a snapshot lists it first.
        ASSERT_EQ(m_services, FindProcess(L"services.exe"));

        const RunResult run = RunVakto(L"/n services.exe /c " + std::wstring(command));
        ASSERT_TRUE(run.started);
        // As for one refused process.
        EXPECT_EQ(1, run.Code()) << ToUtf8(run.Text());
        EXPECT_TRUE(Contains(run.Text(), L"process [" + Id(m_services) + L"] services.exe")) << ToUtf8(run.Text());
        EXPECT_FALSE(Contains(run.Text(), L"[" + Id(copy.Pid()) + L"]")) << ToUtf8(run.Text());
        EXPECT_TRUE(copy.IsRunning());
        EXPECT_TRUE(NoneSuspended(copy.Pid()));
        EXPECT_TRUE(NoneSuspended(m_services));
        // A restarted copy (the old fault) ends with the round rather than living on.
        for (const std::wstring& line : Lines(run.Text())) {
            const DWORD restarted = RestartedPid(line, copy.Pid());
            if (restarted == 0) continue;
            tarnel::C_Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, restarted));
            if (process.IsValid()) TerminateProcess(process.Get(), 0);
        }
    }
}

TEST_F(VitalRefusal, ForceActsAnyway)
{
    const RunResult stop = RunVakto(L"/p " + Id(m_services) + L" /c stop /f");
    // Resumed at once, before any check can fail, so the prefix's services never stay frozen.
    const RunResult start = RunVakto(L"/p " + Id(m_services) + L" /c start");
    ASSERT_TRUE(stop.started);
    EXPECT_EQ(0, stop.Code()) << ToUtf8(stop.Text());
    EXPECT_FALSE(Contains(stop.Text(), L"/f")) << ToUtf8(stop.Text());
    EXPECT_TRUE(Contains(stop.Text(), Id(m_services))) << ToUtf8(stop.Text());
    EXPECT_EQ(0, start.Code()) << ToUtf8(start.Text());
    EXPECT_TRUE(NoneSuspended(m_services));
}

TEST_F(VitalRefusal, AStartIsNeverRefusedAndItsRevertDoesNotFreezeAgain)
{
    const RunResult stop = RunVakto(L"/p " + Id(m_services) + L" /c stop /f");
    EXPECT_EQ(0, stop.Code()) << ToUtf8(stop.Text());
    // Thawing a vital process is always allowed; freezing it again when the wait ends is not.
    const RunResult run = RunVakto(L"/p " + Id(m_services) + L" /c start /l 0");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1, run.Code()) << ToUtf8(run.Text());
    EXPECT_TRUE(Contains(run.Text(), L"process [" + Id(m_services) + L"] services.exe")) << ToUtf8(run.Text());
    EXPECT_TRUE(NoneSuspended(m_services));
}

TEST_F(VitalRefusal, ATimedStopWithARefusalStillThawsWhatItFroze)
{
    TempFolder folder(L"vital-revert");
    TargetProcess target;
    ASSERT_TRUE(StartNamedServices(folder, target));

    // One target refused and one frozen: the refusal must not cost the frozen one its thaw.
    const RunResult run = RunVakto(L"/n services.exe /a /c stop /l 1");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1, run.Code()) << ToUtf8(run.Text());
    EXPECT_TRUE(Contains(run.Text(), L"suspend ok")) << ToUtf8(run.Text());
    EXPECT_TRUE(Contains(run.Text(), L"resume ok")) << ToUtf8(run.Text());
    EXPECT_TRUE(target.IsBeating());
    EXPECT_TRUE(NoneSuspended(m_services));
}

}  // namespace
