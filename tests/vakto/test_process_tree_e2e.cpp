// vakto.exe with /r on real process trees: a three-level tree of helpers frozen and thawed whole,
// children born while the stop runs, a timed revert that leaves a child started suspended as it
// was, a kill of the whole tree, and that without /r only the found process is touched.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/handle.h"
#include "foundation/process_identity.h"
#include "tests/helpers/vakto_target_shared.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"
#include "vakto/command_line.h"
#include "vakto/process_tree.h"

using namespace testsupport;
using actionsupport::ThreadIds;
using actionsupport::ThreadSuspendCount;

namespace {

typedef std::vector<std::wstring> TextLines;

std::wstring Id(DWORD pid) { return std::to_wstring(pid); }

// The creation time of `pid`; 0 when it cannot be read (it has ended, say).
unsigned long long CreatedAt(DWORD pid)
{
    tarnel::C_Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.IsValid() ? tarnel::common::tarnel_ProcessCreationTime(process.Get()) : 0;
}

// Every process below the `known` ones, by parent id from one snapshot. Ids are reused at once
// here, so a process whose parent ended may name one of ours as its parent; a child made before
// the process it names is no child of it.
std::vector<DWORD> DescendantsOf(const std::vector<DWORD>& known)
{
    std::vector<std::pair<DWORD, DWORD>> table;  // pid, parent
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        table.push_back({pe.th32ProcessID, pe.th32ParentProcessID});
    CloseHandle(snap);
    std::vector<DWORD> out;
    std::vector<DWORD> parents = known;
    while (!parents.empty()) {
        const DWORD parent = parents.back();
        parents.pop_back();
        const unsigned long long parentCreated = CreatedAt(parent);
        for (const auto& p : table) {
            if (p.second != parent || std::find(known.begin(), known.end(), p.first) != known.end() ||
                std::find(out.begin(), out.end(), p.first) != out.end())
                continue;
            const unsigned long long created = CreatedAt(p.first);
            if (parentCreated != 0 && created != 0 && created < parentCreated) continue;
            out.push_back(p.first);
            parents.push_back(p.first);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<DWORD> DescendantsOf(DWORD root) { return DescendantsOf(std::vector<DWORD>{root}); }

// The heartbeat block of a helper that this test did not start itself.
class Heartbeat {
public:
    explicit Heartbeat(DWORD pid)
    {
        wchar_t name[64];
        vakto_target::MappingName(pid, name, 64);
        m_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
        if (m_mapping)
            m_beat = static_cast<const vakto_target::Heartbeat*>(
                MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(vakto_target::Heartbeat)));
    }
    ~Heartbeat()
    {
        if (m_beat) UnmapViewOfFile(m_beat);
        if (m_mapping) CloseHandle(m_mapping);
    }
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;
    bool Ready() const { return m_beat && m_beat->ready == 1; }
    LONG64 Beats() const { return m_beat ? m_beat->total : 0; }

private:
    HANDLE m_mapping = nullptr;
    const vakto_target::Heartbeat* m_beat = nullptr;
};

// The processes of `pids` whose heartbeat moved: watched for `windowMs` at least, and on (10 s at
// most) until each of `expected` has moved, so that a starved helper that beats late is not taken
// for a frozen one.
std::vector<DWORD> Beating(const std::vector<DWORD>& pids, const std::vector<DWORD>& expected, DWORD windowMs = 400)
{
    std::vector<std::unique_ptr<Heartbeat>> beats;
    std::vector<LONG64> before;
    for (DWORD pid : pids) {
        beats.emplace_back(new Heartbeat(pid));
        before.push_back(beats.back()->Beats());
    }
    const DWORD start = GetTickCount();
    std::vector<DWORD> moving;
    for (;;) {
        moving.clear();
        for (size_t i = 0; i < pids.size(); ++i)
            if (beats[i]->Beats() != before[i]) moving.push_back(pids[i]);
        const DWORD elapsed = GetTickCount() - start;
        bool all = true;
        for (DWORD pid : expected) all = all && std::find(moving.begin(), moving.end(), pid) != moving.end();
        if ((all && elapsed >= windowMs) || elapsed >= 10000) return moving;
        Sleep(20);
    }
}

// Waits until `root` has `count` descendants, each with its heartbeat up.
bool WaitForTree(DWORD root, size_t count, DWORD timeoutMs = 30000)
{
    const DWORD start = GetTickCount();
    do {
        std::vector<DWORD> pids = DescendantsOf(root);
        size_t ready = 0;
        for (DWORD pid : pids) ready += Heartbeat(pid).Ready() ? 1 : 0;
        if (ready >= count) return true;
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return false;
}

std::vector<std::wstring> SummaryLines(DWORD root, const std::vector<DWORD>& descendants, const wchar_t* what)
{
    std::vector<DWORD> all = descendants;
    all.push_back(root);
    std::sort(all.begin(), all.end());
    TextLines lines;
    for (DWORD pid : all) lines.push_back(L"sucess! pid [" + Id(pid) + L"] " + what + L" ok");
    return lines;
}

// A helper at the top of a tree; whatever the test leaves below it is resumed and ended at the end.
class TreeFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!m_root.Pid()) return;
        // Ended processes stay open until the end, so children a spawner started meanwhile are
        // still found by their parent's id.
        std::vector<DWORD> known = {m_root.Pid()};
        std::vector<HANDLE> held;
        for (int pass = 0; pass < 50; ++pass) {
            const std::vector<DWORD> below = DescendantsOf(known);
            if (below.empty()) break;
            for (DWORD pid : below) {
                known.push_back(pid);
                HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
                if (!h) continue;
                held.push_back(h);
                ResumeProcessThreads(pid);
                TerminateProcess(h, 0);
            }
        }
        for (HANDLE h : held) {
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
    }
    TargetProcess m_root;
};

// The parent id of `pid` in a fresh snapshot; 0 when it is not there.
DWORD ParentOf(DWORD pid)
{
    DWORD parent = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        if (pe.th32ProcessID == pid) parent = pe.th32ParentProcessID;
    CloseHandle(snap);
    return parent;
}

// Tree actions that cannot open one chosen process, as a process of another account or a
// protected one refuses (Wine grants every open, so the refusal is made here).
class RefusingTreeActions : public C_TreeActions {
public:
    RefusingTreeActions(C_RunContext& run, ActionTable& table, int& failures, DWORD refused)
        : C_TreeActions(run, table, failures), m_refused(refused)
    {}

protected:
    HANDLE _OpenMember(DWORD pid) override
    {
        if (pid != m_refused) return C_TreeActions::_OpenMember(pid);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }

private:
    DWORD m_refused;
};

}  // namespace

// A process in the tree that is listed but cannot be opened was never touched: it gets one line
// of its own and counts once, and what lies below it is still stopped.
TEST_F(TreeFixture, ADescendantThatCannotBeOpenedIsToldOnceAndCounted)
{
    ASSERT_TRUE(m_root.Start(L"--tree 3 --lifetime 60000") && m_root.WaitReady());
    ASSERT_TRUE(WaitForTree(m_root.Pid(), 2));
    const std::vector<DWORD> below = DescendantsOf(m_root.Pid());
    ASSERT_EQ(2u, below.size());
    const DWORD middle = ParentOf(below[0]) == m_root.Pid() ? below[0] : below[1];
    const DWORD leaf = middle == below[0] ? below[1] : below[0];
    ASSERT_EQ(middle, ParentOf(leaf));

    ActionTable table;
    int failures = 0;
    int outcome = -1;
    const std::wstring text = actionsupport::CaptureConsoleText([&] {
        CommandOptions options;
        options.command = CmdStop;
        C_RunContext run(options, nullptr);
        RefusingTreeActions tree(run, table, failures, middle);
        outcome = tree.Act(m_root.Pid());
        PrintSummary(table, run.Row());
    });
    EXPECT_EQ(EntryActed, outcome);
    EXPECT_EQ(1, failures);
    TextLines expected = {L"process [" + Id(middle) + L"] access denied"};
    const TextLines stopped = SummaryLines(m_root.Pid(), {leaf}, L"suspend");
    expected.insert(expected.end(), stopped.begin(), stopped.end());
    EXPECT_EQ(expected, Lines(text));
    EXPECT_EQ(std::vector<DWORD>{middle}, Beating({m_root.Pid(), middle, leaf}, {middle}));
}

TEST_F(TreeFixture, ThreeLevelTreeIsFrozenWholeAndThawedWhole)
{
    ASSERT_TRUE(m_root.Start(L"--tree 3 --fanout 2 --lifetime 60000") && m_root.WaitReady());
    ASSERT_TRUE(WaitForTree(m_root.Pid(), 6));
    const std::vector<DWORD> below = DescendantsOf(m_root.Pid());
    ASSERT_EQ(6u, below.size());
    std::vector<DWORD> all = below;
    all.push_back(m_root.Pid());
    const std::wstring pid = Id(m_root.Pid());

    RunResult stop = RunVakto(L"/p " + pid + L" /c stop /r");
    EXPECT_EQ(0, stop.Code()) << ToUtf8(stop.Text());
    EXPECT_EQ(SummaryLines(m_root.Pid(), below, L"suspend"), Lines(stop.Text()));
    EXPECT_EQ(std::vector<DWORD>(), Beating(all, {}));
    EXPECT_EQ(below, DescendantsOf(m_root.Pid()));

    RunResult start = RunVakto(L"/p " + pid + L" /c start /r");
    EXPECT_EQ(0, start.Code()) << ToUtf8(start.Text());
    EXPECT_EQ(SummaryLines(m_root.Pid(), below, L"resume"), Lines(start.Text()));
    EXPECT_EQ(all, Beating(all, all));
}

TEST_F(TreeFixture, WithoutTheOptionOnlyTheFoundProcessStops)
{
    ASSERT_TRUE(m_root.Start(L"--tree 2 --lifetime 60000") && m_root.WaitReady());
    ASSERT_TRUE(WaitForTree(m_root.Pid(), 1));
    const std::vector<DWORD> below = DescendantsOf(m_root.Pid());
    ASSERT_EQ(1u, below.size());

    RunResult stop = RunVakto(L"/p " + Id(m_root.Pid()) + L" /c stop");
    EXPECT_EQ(0, stop.Code());
    EXPECT_TRUE(m_root.IsStill());
    EXPECT_EQ(below, Beating(below, below));
    RunVakto(L"/p " + Id(m_root.Pid()) + L" /c start");
}

// The process in the middle starts children back to back, so some are being born while the stop
// walks the tree: when it ends, every process below the root is frozen and no new one appears.
TEST_F(TreeFixture, ChildrenBornDuringTheStopAreCaught)
{
    ASSERT_TRUE(m_root.Start(L"--tree 2 --spawn-children 40 --lifetime 60000") && m_root.WaitReady());
    // The middle process and its first few children.
    ASSERT_TRUE(WaitForTree(m_root.Pid(), 4));

    RunResult stop = RunVakto(L"/p " + Id(m_root.Pid()) + L" /c stop /r");
    EXPECT_EQ(0, stop.Code()) << ToUtf8(stop.Text());
    const std::vector<DWORD> below = DescendantsOf(m_root.Pid());
    ASSERT_GE(below.size(), 4u);
    // Each found process got its line: the root, the middle one and every child.
    EXPECT_EQ(below.size() + 1, Lines(stop.Text()).size()) << ToUtf8(stop.Text());
    std::vector<DWORD> all = below;
    all.push_back(m_root.Pid());
    EXPECT_EQ(std::vector<DWORD>(), Beating(all, {}, 600));
    EXPECT_EQ(below, DescendantsOf(m_root.Pid()));

    RunResult start = RunVakto(L"/p " + Id(m_root.Pid()) + L" /c start /r");
    EXPECT_EQ(0, start.Code()) << ToUtf8(start.Text());
    EXPECT_TRUE(m_root.IsBeating());
}

TEST_F(TreeFixture, KillEndsTheWholeTree)
{
    ASSERT_TRUE(m_root.Start(L"--tree 3 --lifetime 60000") && m_root.WaitReady());
    ASSERT_TRUE(WaitForTree(m_root.Pid(), 2));
    const std::vector<DWORD> below = DescendantsOf(m_root.Pid());
    ASSERT_EQ(2u, below.size());
    std::vector<HANDLE> handles;
    for (DWORD p : below) handles.push_back(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p));

    RunResult kill = RunVakto(L"/p " + Id(m_root.Pid()) + L" /c kill /r");
    EXPECT_EQ(0, kill.Code());
    EXPECT_EQ(SummaryLines(m_root.Pid(), below, L"kill"), Lines(kill.Text()));
    ASSERT_TRUE(m_root.WaitExit(5000));
    EXPECT_EQ(1u, m_root.ExitCode());
    for (HANDLE h : handles) {
        ASSERT_TRUE(h != nullptr);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 5000));
        DWORD code = 0;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(1u, code);
        CloseHandle(h);
    }
}

// A launcher's child started suspended (never run yet) is frozen with the tree and, after the
// timed revert, still held by its launcher, while the rest of the tree runs again.
TEST_F(TreeFixture, RevertLeavesAChildStartedSuspendedHeld)
{
    ASSERT_TRUE(m_root.Start(L"--tree 2 --suspended-child --lifetime 60000") && m_root.WaitReady());
    ASSERT_TRUE(WaitForTree(m_root.Pid(), 1));
    const DWORD held = m_root.SuspendedChild();
    ASSERT_NE(0u, held);
    const std::vector<DWORD> below = DescendantsOf(m_root.Pid());
    ASSERT_EQ(2u, below.size());
    const std::vector<DWORD> heldThreads = ThreadIds(held);
    ASSERT_EQ(1u, heldThreads.size());
    ASSERT_EQ(1, ThreadSuspendCount(heldThreads[0]));
    std::vector<DWORD> running;
    for (DWORD pid : below)
        if (pid != held) running.push_back(pid);
    running.push_back(m_root.Pid());
    std::sort(running.begin(), running.end());

    RunResult r = RunVakto(L"/p " + Id(m_root.Pid()) + L" /c stop /r /l 1");
    EXPECT_EQ(0, r.Code()) << ToUtf8(r.Text());
    const TextLines lines = Lines(r.Text());
    const TextLines stopped = SummaryLines(m_root.Pid(), below, L"suspend");
    const TextLines resumed = SummaryLines(m_root.Pid(), below, L"resume");
    ASSERT_EQ(stopped.size() + 1 + resumed.size(), lines.size()) << ToUtf8(r.Text());
    EXPECT_EQ(stopped, TextLines(lines.begin(), lines.begin() + stopped.size()));
    EXPECT_EQ(resumed, TextLines(lines.end() - resumed.size(), lines.end()));
    EXPECT_EQ(running, Beating(running, running));
    EXPECT_EQ(1, ThreadSuspendCount(heldThreads[0]));
}
