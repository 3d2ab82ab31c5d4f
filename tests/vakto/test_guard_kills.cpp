// The console guards under kills at random moments: vakto ended as Task Manager would (no event,
// no clean-up) right after its stops, at random moments of a stop with /l (while its guard is
// being made, while it suspends, during its revert), and fifty times in the middle of a CPU limit.
// Every time, each target must be left exactly as it was: its threads running, the thread it holds
// itself with its own count, and no guard left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/actions_support.h"
#include "tests/support/console_vakto_support.h"
#include "tests/support/harness.h"

using namespace testsupport;
using namespace actionsupport;

namespace {

std::wstring Id(DWORD pid) { return std::to_wstring(pid); }

// Every thread of the target has the count it had before vakto came: 0, and the parked thread its
// own. Threads are asked without being touched.
::testing::AssertionResult LeftAsItWas(const TargetProcess& t, int parkedCount)
{
    const DWORD parked = t.ParkedThread();
    const std::vector<DWORD> tids = ThreadIds(t.Pid());
    if (tids.empty()) return ::testing::AssertionFailure() << "no threads of " << t.Pid();
    for (DWORD tid : tids) {
        const int count = ThreadSuspendCount(tid);
        const int expected = tid == parked ? parkedCount : 0;
        if (count != expected)
            return ::testing::AssertionFailure()
                   << "process " << t.Pid() << " thread " << tid << ": count " << count << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

// Every guard that the vakto `parent` started has ended (bounded poll). A guard that never runs
// (made, but its thread never let go) would stay, and fails this.
bool GuardsEnded(DWORD parent, DWORD limitMs = 20000)
{
    const DWORD start = GetTickCount();
    do {
        HANDLE guard = OpenGuardOf(parent);
        if (!guard) return true;
        WaitForSingleObject(guard, 100);
        CloseHandle(guard);
    } while (GetTickCount() - start < limitMs);
    return false;
}

// Polls for the first guard of `parent` to exist; false when vakto ended or the time is up.
bool GuardAppears(const ConsoleVakto& vakto, HANDLE process, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    do {
        HANDLE guard = OpenGuardOf(vakto.Pid());
        if (guard) {
            CloseHandle(guard);
            return true;
        }
    } while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetTickCount() - start < limitMs);
    return false;
}

// Targets of one test: copies of the helper under a name of the test's own, so that a stop by
// name (/a) finds them and no other test's helper.
class Targets {
public:
    Targets(const std::wstring& tag, int count, const std::wstring& arguments) : m_folder(tag)
    {
        m_name = tag + L"_" + Id(GetCurrentProcessId()) + L".exe";
        const std::wstring program = m_folder.Path() + L"\\" + m_name;
        m_ok = CopyFileW(BinPath(L"vakto_target.exe").c_str(), program.c_str(), FALSE) != FALSE;
        for (int i = 0; m_ok && i < count; ++i) {
            m_targets.push_back(std::unique_ptr<TargetProcess>(new TargetProcess));
            m_ok = m_targets.back()->StartRaw(Quote(program) + L" " + arguments) && m_targets.back()->WaitReady();
        }
    }
    bool Ok() const { return m_ok; }
    const std::wstring& Name() const { return m_name; }
    const std::vector<std::unique_ptr<TargetProcess>>& All() const { return m_targets; }

private:
    TempFolder m_folder;
    std::wstring m_name;
    bool m_ok = false;
    std::vector<std::unique_ptr<TargetProcess>> m_targets;
};

// Each target as it was, and beating.
void ExpectAllAsTheyWere(const Targets& targets, int parkedCount)
{
    for (const std::unique_ptr<TargetProcess>& t : targets.All()) {
        EXPECT_TRUE(LeftAsItWas(*t, parkedCount));
        EXPECT_TRUE(t->IsBeating(5000)) << "process " << t->Pid();
    }
}

std::wstring SuspendLine(DWORD pid) { return L"sucess! pid [" + Id(pid) + L"] suspend ok"; }

}  // namespace

// Killed the moment its last "suspend ok" is printed, before the revert's wait: the guard must
// already hold what the stop froze.
TEST(StopGuardKills, KilledRightAfterItsStopsLeavesEveryTargetAsItWas)
{
    const int kParked = 2;
    Targets targets(L"guard_after_stops", 5, L"--threads 2 --idle-threads 8 --parked-count 2 --lifetime 600000");
    ASSERT_TRUE(targets.Ok());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ConsoleVakto vakto;
        ASSERT_TRUE(vakto.Start(L"/n " + targets.Name() + L" /a /c stop /l 60"));
        for (const std::unique_ptr<TargetProcess>& t : targets.All())
            ASSERT_TRUE(vakto.WaitFor(SuspendLine(t->Pid()), 30000)) << ToUtf8(vakto.Text());
        ASSERT_TRUE(vakto.Terminate());
        EXPECT_TRUE(GuardsEnded(vakto.Pid()));
        ExpectAllAsTheyWere(targets, kParked);
    }
}

// Killed at random moments of a stop with /l: any time from its start (while the guard is being
// made, while it suspends), just as its guard appears, and during the revert after a short wait.
TEST(StopGuardKills, KilledAtRandomMomentsLeavesEveryThreadAsItWas)
{
    const int kParked = 2;
    Targets targets(L"guard_random_stop", 2, L"--threads 2 --idle-threads 6 --parked-count 2 --lifetime 600000");
    ASSERT_TRUE(targets.Ok());
    const unsigned seed = GetTickCount();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    enum Moment { AnyTime, AsTheGuardAppears, DuringTheRevert, MomentCount };
    const char* const names[MomentCount] = {"at a random time", "as the guard appears", "during the revert"};
    int kills[MomentCount] = {0, 0, 0};
    const int kRounds = 36;
    for (int round = 0; round < kRounds; ++round) {
        const Moment moment = static_cast<Moment>(round % MomentCount);
        SCOPED_TRACE(std::string(names[moment]) + ", round " + std::to_string(round));
        ConsoleVakto vakto;
        ASSERT_TRUE(
            vakto.Start(L"/n " + targets.Name() + L" /a /c stop /l " + (moment == DuringTheRevert ? L"1" : L"60")));
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, vakto.Pid());
        ASSERT_NE(nullptr, process);
        if (moment == AnyTime) {
            Sleep(std::uniform_int_distribution<DWORD>(0, 600)(random));
        } else if (moment == AsTheGuardAppears) {
            GuardAppears(vakto, process, 20000);
            Sleep(std::uniform_int_distribution<DWORD>(0, 20)(random));
        } else {
            vakto.WaitFor(L"待機します。", 30000);
            // The revert starts a second after the line, within the wait's 100 ms poll.
            Sleep(std::uniform_int_distribution<DWORD>(950, 1150)(random));
        }
        // A revert may have ended first: then it was no kill, and the end must be as clean.
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        CloseHandle(process);
        if (!ended) {
            ASSERT_TRUE(vakto.Terminate());
            ++kills[moment];
        }
        EXPECT_TRUE(GuardsEnded(vakto.Pid())) << "a guard was left running";
        ExpectAllAsTheyWere(targets, kParked);
        if (HasFailure()) break;
    }
    printf("stop /l: %d kills %s, %d %s, %d %s\n", kills[0], names[0], kills[1], names[1], kills[2], names[2]);
}

// A target holding one of its threads suspended 50 times, under a limit with a short cycle, and
// vakto killed at a random moment 50 times: that thread keeps its 50 every time, the others run.
TEST(LimitGuardKills, FiftyKillsLeaveTheProgramsOwnSuspensions)
{
    const int kParked = 50;
    TargetProcess t;
    ASSERT_TRUE(t.Start(L"--threads 2 --parked-count 50 --lifetime 600000") && t.WaitReady());
    ASSERT_EQ(kParked, ThreadSuspendCount(t.ParkedThread()));
    const unsigned seed = GetTickCount();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::wstring started = L"sucess! pid [" + Id(t.Pid()) + L"] limit ok";
    int kills = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        ConsoleVakto vakto;
        ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=20,cycle=20"));
        ASSERT_TRUE(vakto.WaitFor(started, 30000)) << ToUtf8(vakto.Text());
        Sleep(std::uniform_int_distribution<DWORD>(0, 100)(random));
        ASSERT_TRUE(vakto.Terminate());
        ++kills;
        EXPECT_TRUE(GuardsEnded(vakto.Pid())) << "a guard was left running";
        EXPECT_TRUE(LeftAsItWas(t, kParked));
        EXPECT_TRUE(t.IsBeating(5000));
        if (HasFailure()) break;
    }
    printf("limit: %d kills, the parked thread's count %d\n", kills, ThreadSuspendCount(t.ParkedThread()));
}
