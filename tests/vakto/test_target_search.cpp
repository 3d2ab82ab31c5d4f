// Tests of the target search: name rules, parent chains, the own-process rule, and searches of real windows and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "tests/support/actions_support.h"
#include "tests/support/harness.h"
#include "tests/support/search_list_support.h"
#include "tests/support/stdout_capture_support.h"
#include "vakto/command_line.h"
#include "vakto/target_search.h"

using tarnel::C_WString;
using tarnel::common::List;
using namespace testsupport;

namespace {

// A number as the wide decimal text that the searches take as their target.
std::wstring Num(unsigned long value) { return std::to_wstring(value); }

// Copies a list in its own order into a vector, so that EXPECT_EQ can compare and print it.
std::vector<unsigned long> Ids(const List<unsigned long>& list)
{
    std::vector<unsigned long> out;
    for (List<unsigned long>::Node* n = list.First(); n; n = list.Next(n)) out.push_back(n->value);
    return out;
}

std::vector<IdPair> Targets(const List<IdPair>& list)
{
    std::vector<IdPair> out;
    for (List<IdPair>::Node* n = list.First(); n; n = list.Next(n)) out.push_back(n->value);
    return out;
}

// The entries of one process, kept in the order they were found.
std::vector<IdPair> TargetsOf(const List<IdPair>& found, DWORD pid)
{
    std::vector<IdPair> out;
    for (const IdPair& t : Targets(found))
        if (t.pid == pid) out.push_back(t);
    return out;
}

std::wstring Title(HWND hwnd)
{
    // The buffer starts zeroed, so a window whose title cannot be read gives an empty text; at
    // most 1023 units are kept.
    wchar_t buf[1024] = {};
    GetWindowTextW(hwnd, buf, 1024);
    return buf;
}

// What a test's searches find and leave out; Reset gives the fresh state a first run starts with.
struct S_Search {
    // Every entry the searches add: process id, thread id and window.
    T_FoundTargets found;
    // Process ids the search must leave out.
    T_ProcessIds excluded;
    void Reset()
    {
        // Tests call Reset before each Find so that each case starts from empty lists.
        found.Clear();
        excluded.Clear();
    }
    // walkWindows defaults to true, the window walk that the searches use unless a test turns it
    // off.
    void Find(MatchType type, const C_WString& target, int flags, bool walkWindows = true)
    {
        FindTargets(found, excluded, type, target, flags, walkWindows);
    }
};

}  // namespace

// ---- Name rules ----

TEST(TargetSearchLogic, MatchesNameByKindAndCase)
{
    // Match kinds combine with |: exact or partial, plus ignore-case.
    const MatchType exact = MatchExact, partial = MatchPartial, icase = MatchIgnoreCase;
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
        MatchType type;
        bool match;
    } cases[] = {
        {L"notepad.exe", L"notepad.exe", exact, true},
        {L"NOTEPAD.EXE", L"notepad.exe", exact, false},
        {L"NOTEPAD.EXE", L"notepad.exe", exact | icase, true},
        {L"notepad.exe", L"notepad", exact, false},
        {L"notepad.exe", L"notepad", partial, true},
        {L"notepad.exe", L"PAD", partial, false},
        {L"notepad.exe", L"PAD", partial | icase, true},
        {L"notepad.exe", L"notepad.exe2", partial, false},
        {L"無題 - メモ帳", L"無題", partial, true},
        {L"無題ABC", L"無題abc", exact | icase, true},
        // Only units below 128 fold: accented and full-width letters keep their case.
        {L"\u00C9t\u00E9", L"\u00E9t\u00E9", exact | icase, false},
        {L"\uFF21", L"\uFF41", exact | icase, false},
        {L"notepad.exe", L"", partial, false},
        {L"notepad.exe", L"notepad.exe", MatchPid, false},
        {L"notepad.exe", L"notepad.exe", static_cast<MatchType>(2), false},
        {L"notepad.exe", L"notepad.exe", static_cast<MatchType>(2) | icase, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, MatchesName(C_WString(c.text), C_WString(c.name), c.type))
            << ToUtf8(c.text) << " / " << ToUtf8(c.name) << " type " << c.type;
}

TEST(TargetSearchLogic, IdListHelpers)
{
    List<unsigned long> ids;
    ids.Append(7);
    ids.Append(9);
    EXPECT_TRUE(ContainsId(ids, 9));
    EXPECT_FALSE(ContainsId(ids, 8));
    EXPECT_FALSE(ContainsId(List<unsigned long>(), 0));

    List<IdPair> targets;
    // An IdPair is pid, thread id, window; pid 5 appears twice.
    targets.Append(IdPair{5, 1, nullptr});
    targets.Append(IdPair{6, 0, nullptr});
    targets.Append(IdPair{5, 2, nullptr});
    EXPECT_TRUE(ContainsTarget(targets, 6));
    EXPECT_FALSE(ContainsTarget(targets, 7));
    // RemoveTargets removes every entry of the pid, returns how many went and keeps the others in
    // order; a second call finds none.
    EXPECT_EQ(2, RemoveTargets(targets, 5));
    ASSERT_EQ(1, targets.Count());
    EXPECT_EQ(6u, targets.First()->value.pid);
    EXPECT_EQ(0, RemoveTargets(targets, 5));
}

// The steps after the search: own process, messages, result.
TEST(TargetSearchLogic, FinishSearchMessagesAndResult)
{
    // The id that FinishSearch treats as this program's own.
    const DWORD self = 500;
    struct Case {
        std::vector<DWORD> found;
        MatchType matchType;
        const wchar_t* target;
        int result;
        std::vector<DWORD> left;
        const wchar_t* output;
    } cases[] = {
        {{7}, MatchExact, L"a.exe", 0, {7}, L""},
        {{}, MatchPid, L"123", 1, {}, L"pid '123' not found\r\n"},
        {{}, MatchPid, L"abc", 1, {}, L"pid 'abc' not found\r\n"},
        {{}, MatchExact, L"無題.exe", 1, {}, L"process '無題.exe' not found\r\n"},
        {{}, MatchPartial | MatchIgnoreCase, L"x", 1, {}, L"process 'x' not found\r\n"},
        {{self}, MatchPid, L"500", 1, {}, L"pid '500' is oneself. It disregards it.\r\n"},
        // One message however many entries the own process had; the others stay in order.
        {{self, 8, self, 9}, MatchPartial, L"a", 0, {8, 9}, L"pid '500' is oneself. It disregards it.\r\n"},
        {{self, self}, MatchExact, L"a", 1, {}, L"pid '500' is oneself. It disregards it.\r\n"},
    };
    for (const Case& c : cases) {
        List<IdPair> targets;
        for (DWORD pid : c.found) targets.Append(IdPair{pid, 0, nullptr});
        int result = -100;
        // The messages go to standard output, which is captured while FinishSearch runs.
        std::wstring output =
            CaptureStdoutText([&] { result = FinishSearch(targets, self, c.matchType, C_WString(c.target)); });
        EXPECT_EQ(c.result, result) << ToUtf8(c.target);
        EXPECT_EQ(std::wstring(c.output), output) << ToUtf8(c.target);
        std::vector<DWORD> left;
        for (const IdPair& t : Targets(targets)) left.push_back(t.pid);
        EXPECT_EQ(c.left, left) << ToUtf8(c.target);
    }
}

TEST(TargetSearchLogic, ParentChainOverSnapshotTable)
{
    // 40 <- 30 <- 20 <- 10, 40's parent is 0; 77's parent 88 is not running any more;
    // 5 and 6 are each other's parent (ids reused); 9 is its own parent.
    std::vector<ProcessParent> table = {
        {10, 20}, {20, 30}, {30, 40}, {40, 0}, {77, 88}, {5, 6}, {6, 5}, {9, 9}, {11, 0}, {11, 10},
    };
    // A walk ends at a parent of 0, at an id not in the table (which is still added, as 88 is) and
    // when it would come back to an id it has met (5's chain holds only 6). A self-parent 9 gives
    // 9 alone when not recursive and nothing when recursive.
    struct Case {
        DWORD pid;
        bool recursive;
        std::vector<unsigned long> out;
    } cases[] = {
        {10, false, {20}},
        {10, true, {20, 30, 40}},
        {40, true, {}},
        {40, false, {}},
        {99, true, {}},
        {77, false, {88}},
        {77, true, {88}},
        {5, false, {6}},
        {5, true, {6}},
        {9, false, {9}},
        {9, true, {}},
        // The first entry with that id and a parent other than 0 counts.
        {11, false, {10}},
        {11, true, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        List<unsigned long> out;
        CollectParentChain(out, table, c.pid, c.recursive);
        EXPECT_EQ(c.out, Ids(out)) << "pid " << c.pid << " recursive " << c.recursive;
    }
    // Ids already in the list stay in front.
    List<unsigned long> out;
    // The list already holds 1234, and the chain of 20 is appended after it.
    out.Append(1234);
    CollectParentChain(out, table, 20, true);
    EXPECT_EQ((std::vector<unsigned long>{1234, 30, 40}), Ids(out));
}

// ---- Real processes ----

TEST(TargetSearchProcesses, ProcessExistsFollowsTheProcess)
{
    // The test process itself exists.
    EXPECT_TRUE(ProcessExists(GetCurrentProcessId()));
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());
    DWORD pid = target.Pid();
    EXPECT_TRUE(ProcessExists(pid));
    // Once the target is killed, its id no longer names a process.
    target.Kill();
    EXPECT_FALSE(ProcessExists(pid));
}

TEST(TargetSearchProcesses, ParentsOfAProcessStartedThroughCmd)
{
    TargetProcess direct;
    ASSERT_TRUE(direct.Start(L"--lifetime 30000"));
    ASSERT_TRUE(direct.WaitReady());
    List<unsigned long> one;
    CollectParentPids(one, direct.Pid(), false);
    // A target started directly has this test process as its parent.
    EXPECT_EQ((std::vector<unsigned long>{GetCurrentProcessId()}), Ids(one));

    // cmd.exe /c starts the target as its own child: target <- cmd <- this test.
    TargetProcess cmd;
    ASSERT_TRUE(cmd.StartRaw(L"cmd.exe /c " + Quote(BinPath(L"vakto_target.exe")) + L" --lifetime 30000"));
    DWORD grandchild = 0;
    // cmd.exe starts the target on its own time, so the snapshot is polled up to 500 times, 20 ms
    // apart, for a vakto_target.exe whose parent is cmd.
    for (int i = 0; i < 500 && !grandchild; ++i) {
        for (const SnapshotEntry& e : TakeSnapshot())
            if (e.parentPid == cmd.Pid() && _wcsicmp(e.exeFile.c_str(), L"vakto_target.exe") == 0) grandchild = e.pid;
        if (!grandchild) Sleep(20);
    }
    ASSERT_NE(0u, grandchild);
    PidKiller killGrandchild(grandchild);

    List<unsigned long> parent, all, ours;
    CollectParentPids(parent, grandchild, false);
    EXPECT_EQ((std::vector<unsigned long>{cmd.Pid()}), Ids(parent));
    // The recursive chain of the grandchild is cmd, this process, then this process's own
    // ancestors, in that order.
    CollectParentPids(all, grandchild, true);
    CollectParentPids(ours, GetCurrentProcessId(), true);
    std::vector<unsigned long> expected = {cmd.Pid(), GetCurrentProcessId()};
    for (unsigned long id : Ids(ours)) expected.push_back(id);
    EXPECT_EQ(expected, Ids(all));
}

// A windowless copy under a mixed-case name, found (or not) by its module file name.
TEST(TargetSearchProcesses, NameRulesOnARenamedProcess)
{
    S_Search search;
    // The stem holds this process's id, so no other running process has the name; its mixed case
    // tests the case rules.
    const std::wstring stem = L"VaktoTgt_" + Num(GetCurrentProcessId());
    RenamedTarget file(stem + L".EXE");
    ASSERT_TRUE(file.Ok());
    TargetProcess target;
    ASSERT_TRUE(target.StartRaw(Quote(file.Path()) + L" --lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());

    // An all-lowercase copy of the stem, which matches only with ignore-case.
    std::wstring lower = stem;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    const MatchType icase = MatchIgnoreCase;
    struct Case {
        std::wstring name;
        MatchType type;
        bool found;
    } cases[] = {
        {stem + L".EXE", MatchExact, true},
        {lower + L".exe", MatchExact, false},
        {lower + L".exe", MatchExact | icase, true},
        {stem, MatchExact, false},
        {stem, MatchPartial, true},
        {L"Tgt_" + Num(GetCurrentProcessId()) + L".E", MatchPartial, true},
        {lower, MatchPartial, false},
        {lower, MatchPartial | icase, true},
    };
    for (const Case& c : cases) {
        List<unsigned long> byName;
        // FindProcessesByName returns whether it found any, and that must agree with the list it
        // fills.
        bool any = FindProcessesByName(byName, C_WString(c.name.c_str()), c.type);
        std::vector<unsigned long> expectIds;
        if (c.found) expectIds.push_back(target.Pid());
        EXPECT_EQ(expectIds, Ids(byName)) << ToUtf8(c.name) << " type " << c.type;
        EXPECT_EQ(c.found, any) << ToUtf8(c.name);

        // The whole search gives the same single entry, without a window.
        search.Reset();
        // Flags 0: no /w, so the name is still the module file name; a windowless process gives
        // one entry with thread id 0 and a null window.
        search.Find(c.type, C_WString(c.name.c_str()), 0);
        std::vector<IdPair> found = Targets(search.found);
        ASSERT_EQ(c.found ? 1u : 0u, found.size()) << ToUtf8(c.name) << " type " << c.type;
        if (c.found) {
            EXPECT_EQ(target.Pid(), found[0].pid);
            EXPECT_EQ(0u, found[0].tid);
            EXPECT_EQ(nullptr, found[0].hwnd);
        }
    }
}

// Without /w a name search reaches a process through each of its top-level windows first.
TEST(TargetSearchProcesses, NameSearchGivesOneEntryPerWindow)
{
    S_Search search;
    // A copy renamed with this process's id, started with two windows titled plain.
    RenamedTarget file(L"WinTgt_" + Num(GetCurrentProcessId()) + L".exe");
    ASSERT_TRUE(file.Ok());
    TargetProcess target;
    ASSERT_TRUE(target.StartRaw(Quote(file.Path()) + L" --windows 2 --title plain --lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());
    std::vector<HWND> windows = TopLevelWindowsOf(target.Pid());
    ASSERT_GE(windows.size(), 2u);

    search.Reset();
    // The name is not the title, yet a match gives one entry per top-level window, each with its
    // thread id, in the order TopLevelWindowsOf lists them.
    search.Find(MatchExact, C_WString((L"WinTgt_" + Num(GetCurrentProcessId()) + L".exe").c_str()), 0);
    std::vector<IdPair> found = Targets(search.found);
    ASSERT_EQ(windows.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(target.Pid(), found[i].pid);
        EXPECT_EQ(windows[i], found[i].hwnd);
        EXPECT_EQ(GetWindowThreadProcessId(windows[i], nullptr), found[i].tid);
    }
}

TEST(TargetSearchProcesses, WindowTitleSearchWithJapaneseTitles)
{
    S_Search search;
    // A Japanese title with this process's id, so that no other window carries it.
    const std::wstring stem = L"無題_" + Num(GetCurrentProcessId());
    const std::wstring title = stem + L"_Window";
    TargetProcess windowed;
    ASSERT_TRUE(windowed.Start(L"--windows 2 --title " + Quote(title) + L" --lifetime 30000"));
    ASSERT_TRUE(windowed.WaitReady());
    // A process whose name matches but that has no such window is not found with /w.
    TargetProcess windowless;
    ASSERT_TRUE(windowless.Start(L"--lifetime 30000"));
    ASSERT_TRUE(windowless.WaitReady());

    struct Case {
        std::wstring text;
        MatchType type;
        size_t entries;
    } cases[] = {
        {stem, MatchPartial, 2},
        {title, MatchExact, 2},
        {stem, MatchExact, 0},
        {stem + L"_window", MatchPartial, 0},
        {stem + L"_window", MatchPartial | MatchIgnoreCase, 2},
        {stem + L"_WINDOW", MatchExact | MatchIgnoreCase, 2},
    };
    for (const Case& c : cases) {
        search.Reset();
        search.Find(c.type, C_WString(c.text.c_str()), OptWindowTitle);
        std::vector<IdPair> found = Targets(search.found);
        ASSERT_EQ(c.entries, found.size()) << ToUtf8(c.text);
        for (const IdPair& t : found) {
            EXPECT_EQ(windowed.Pid(), t.pid);
            EXPECT_EQ(title, Title(t.hwnd));
            EXPECT_NE(0u, t.tid);
        }
        // The two entries are two different windows, not one window twice.
        if (found.size() == 2) {
            EXPECT_NE(found[0].hwnd, found[1].hwnd);
        }
    }

    search.Reset();
    // The windowless process has the matching module name, but /w compares titles only, so it is
    // never found.
    search.Find(MatchPartial, C_WString(L"vakto_target"), OptWindowTitle);
    EXPECT_TRUE(TargetsOf(search.found, windowless.Pid()).empty());
}

TEST(TargetSearchProcesses, ProcessIdWithAndWithoutWindows)
{
    S_Search search;
    TargetProcess windowless;
    ASSERT_TRUE(windowless.Start(L"--lifetime 30000"));
    TargetProcess windowed;
    ASSERT_TRUE(windowed.Start(L"--windows 2 --lifetime 30000"));
    ASSERT_TRUE(windowless.WaitReady());
    ASSERT_TRUE(windowed.WaitReady());

    // No window: one entry from the snapshot.
    search.Reset();
    // A pid with no window gives a single snapshot entry with no thread and no window.
    search.Find(MatchPid, C_WString(Num(windowless.Pid()).c_str()), 0);
    std::vector<IdPair> found = Targets(search.found);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(windowless.Pid(), found[0].pid);
    EXPECT_EQ(0u, found[0].tid);
    EXPECT_EQ(nullptr, found[0].hwnd);

    // Windows: one entry per window and none from the snapshot.
    std::vector<HWND> windows = TopLevelWindowsOf(windowed.Pid());
    ASSERT_GE(windows.size(), 2u);
    search.Reset();
    // A pid with windows gives one entry per window and no extra snapshot entry.
    search.Find(MatchPid, C_WString(Num(windowed.Pid()).c_str()), 0);
    found = Targets(search.found);
    ASSERT_EQ(windows.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(windowed.Pid(), found[i].pid);
        EXPECT_EQ(windows[i], found[i].hwnd);
    }

    // With /w only windows with a title count, and /p still compares the process id.
    search.Reset();
    search.Find(MatchPid, C_WString(Num(windowed.Pid()).c_str()), OptWindowTitle);
    size_t titled = 0;
    // Counts the windows whose title is not empty.
    for (HWND w : windows) titled += Title(w).empty() ? 0 : 1;
    EXPECT_EQ(titled, Targets(search.found).size());
}

// An excluded parent is left out of every way of finding it.
TEST(TargetSearchProcesses, ExcludedIdsAreNeverAdded)
{
    S_Search search;
    RenamedTarget file(L"ExclTgt_" + Num(GetCurrentProcessId()) + L".exe");
    ASSERT_TRUE(file.Ok());
    TargetProcess windowless;
    ASSERT_TRUE(windowless.StartRaw(Quote(file.Path()) + L" --lifetime 30000"));
    TargetProcess windowed;
    ASSERT_TRUE(windowed.Start(L"--windows 2 --lifetime 30000"));
    ASSERT_TRUE(windowless.WaitReady());
    ASSERT_TRUE(windowed.WaitReady());

    struct Case {
        MatchType type;
        std::wstring target;
        DWORD pid;
    } cases[] = {
        {MatchPid, Num(windowless.Pid()), windowless.Pid()},
        {MatchPid, Num(windowed.Pid()), windowed.Pid()},
        {MatchExact, L"ExclTgt_" + Num(GetCurrentProcessId()) + L".exe", windowless.Pid()},
    };
    for (const Case& c : cases) {
        search.Reset();
        // The pid is put in the excluded list before the search.
        search.excluded.Append(c.pid);
        search.Find(c.type, C_WString(c.target.c_str()), 0);
        EXPECT_EQ(0, search.found.Count()) << ToUtf8(c.target);
        // Without the exclusion the same search finds it.
        search.Reset();
        search.Find(c.type, C_WString(c.target.c_str()), 0);
        EXPECT_FALSE(TargetsOf(search.found, c.pid).empty()) << ToUtf8(c.target);
    }
}

// ---- The whole search step with its messages ----

TEST(TargetSearchRun, SearchStepResultsAndMessages)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());
    const std::wstring self = Num(GetCurrentProcessId());
    const std::wstring missing = L"missing_" + self + L".exe";
    const std::wstring live = Num(target.Pid());
    struct Case {
        MatchType matchType;
        std::wstring target;
        unsigned flags;
        ParentMode parentMode;
        int result;
        std::wstring output;
        // pid is the process of the single entry expected when result is 0; cases that fail leave
        // it 0.
        DWORD pid;  // expected single entry when result is 0
    } cases[] = {
        {MatchPid, self, 0, ParentNone, 1, L"pid '" + self + L"' is oneself. It disregards it.\r\n", 0},
        {MatchPid, self, 0, ParentOne, 1, L"pid '" + self + L"' is oneself. It disregards it.\r\n", 0},
        {MatchPid, Num(target.Pid()), 0, ParentOne, 0, L"", target.Pid()},
        {MatchExact, missing, 0, ParentOne, 1, L"process '" + missing + L"' not found\r\n", 0},
        {MatchPartial, missing, OptWindowTitle, ParentAll, 1, L"process '" + missing + L"' not found\r\n", 0},
        // A process id is a whole number or names nothing (not even the idle process, id 0, that
        // the snapshot lists on Windows); blanks around it are allowed.
        {MatchPid, L" " + live + L"\t", 0, ParentOne, 0, L"", target.Pid()},
        {MatchPid, L"abc", 0, ParentOne, 1, L"pid 'abc' not found\r\n", 0},
        {MatchPid, live + L"abc", 0, ParentOne, 1, L"pid '" + live + L"abc' not found\r\n", 0},
        {MatchPid, live + L",999", 0, ParentOne, 1, L"pid '" + live + L",999' not found\r\n", 0},
        {MatchPid, live + L".9", OptWindowTitle, ParentOne, 1, L"pid '" + live + L".9' not found\r\n", 0},
        {MatchPid, L"+" + live, 0, ParentOne, 1, L"pid '+" + live + L"' not found\r\n", 0},
    };
    for (const Case& c : cases) {
        CommandOptions options;
        options.matchType = c.matchType;
        options.target = c.target.c_str();
        options.flags = c.flags;
        options.parentMode = c.parentMode;
        // The run context is built from the options with nullptr as its second argument, and it
        // holds the found and excluded lists that SearchTargets fills.
        C_RunContext run(options, nullptr);
        int result = -100;
        std::wstring output = CaptureStdoutText([&] { result = SearchTargets(run); });
        EXPECT_EQ(c.result, result) << ToUtf8(c.target);
        EXPECT_EQ(c.output, output) << ToUtf8(c.target);
        // On success exactly one entry, the live target; on failure nothing is left found.
        if (c.result == 0) {
            std::vector<IdPair> found = Targets(run.Found());
            ASSERT_EQ(1u, found.size()) << ToUtf8(c.target);
            EXPECT_EQ(c.pid, found[0].pid);
        } else {
            EXPECT_EQ(0, run.Found().Count()) << ToUtf8(c.target);
        }
    }
}

namespace {

// Set in the child run only; its value is the pid of the outer test process.
const wchar_t kChainChildVariable[] = L"TARNEL_TEST_PARENT_CHAIN_OF";

// Ancestors of a process by a plain walk over one snapshot, ending at an id met before.
std::vector<unsigned long> AncestorsOf(DWORD pid)
{
    // One snapshot, so every parent is read from the same moment.
    std::vector<SnapshotEntry> snapshot = TakeSnapshot();
    std::vector<unsigned long> chain;
    std::vector<DWORD> seen = {pid};
    for (;;) {
        DWORD parent = 0;
        for (const SnapshotEntry& e : snapshot)
            if (e.pid == pid && e.parentPid != 0) parent = e.parentPid;
        // The walk ends at no parent or at an id already met, so a reused id cannot loop.
        if (parent == 0 || std::find(seen.begin(), seen.end(), parent) != seen.end()) return chain;
        chain.push_back(parent);
        seen.push_back(parent);
        pid = parent;
    }
}

}  // namespace

// Runs in a copy of this program started through cmd.exe, so that it has a real parent chain:
// cmd.exe, then the test process that started it, then that one's own ancestors.
TEST(TargetSearchRun, ParentModeFillsTheExcludedList)
{
    wchar_t outer[32] = {};
    // Without the variable this is the outer run: it starts this same test again through cmd.exe
    // and judges it by the child's result.
    if (GetEnvironmentVariableW(kChainChildVariable, outer, 32) == 0) {
        std::vector<wchar_t> environment =
            EnvironmentWith(std::wstring(kChainChildVariable) + L"=" + Num(GetCurrentProcessId()));
        RunOptions run;
        run.environment = environment.data();
        RunResult child = RunProgram(L"cmd.exe /c " + Quote(BinPath(L"test_target_search.exe")) +
                                         L" --gtest_filter=TargetSearchRun.ParentModeFillsTheExcludedList",
                                     run);
        ASSERT_TRUE(child.started);
        EXPECT_EQ(0, child.Code()) << child.output;
        // The child's own output must show one test passed, so the test really ran in the child.
        EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
        return;
    }
    // In the child the variable holds the outer test's pid.
    const DWORD outerPid = static_cast<DWORD>(_wtoi(outer));
    // chain[0] is the parent cmd.exe and chain[1] the outer test, so at least two ancestors are
    // required.
    const std::vector<unsigned long> chain = AncestorsOf(GetCurrentProcessId());
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(outerPid, chain[1]) << "cmd.exe's parent is the test that started it";
    bool parentIsCmd = false;
    for (const SnapshotEntry& e : TakeSnapshot())
        if (e.pid == chain[0]) parentIsCmd = _wcsicmp(e.exeFile.c_str(), L"cmd.exe") == 0;
    EXPECT_TRUE(parentIsCmd);

    struct Case {
        ParentMode mode;
        std::vector<unsigned long> excluded;
    } cases[] = {
        {ParentNone, {}},
        {ParentOne, {chain[0]}},
        {ParentAll, chain},
    };
    for (const Case& c : cases) {
        CommandOptions options;
        options.matchType = MatchPid;
        // Whatever this pid search finds, only the excluded list that SearchTargets builds is
        // checked.
        options.target = L"4294967290";
        options.parentMode = c.mode;
        C_RunContext run(options, nullptr);
        run.Excluded().Append(12345);  // left over from an earlier run: cleared first
        CaptureStdoutText([&] { SearchTargets(run); });
        // ParentNone excludes nothing, ParentOne the direct parent, and ParentAll the whole chain
        // in the same order as AncestorsOf.
        EXPECT_EQ(c.excluded, Ids(run.Excluded())) << "mode " << c.mode;
    }
}

// Window titles are read into 1024 units: a longer title is compared by its first 1023 units.
TEST(TargetSearchRun, WindowTitlesAreCutAt1023Units)
{
    S_Search search;
    // The title starts with this process's id and is filled to 1024 units with letters.
    std::wstring title = L"cut_" + Num(GetCurrentProcessId()) + L"_";
    while (title.size() < 1024) title += static_cast<wchar_t>(L'a' + title.size() % 26);
    TargetProcess windowed;
    ASSERT_TRUE(windowed.Start(L"--windows 1 --title " + Quote(title) + L" --lifetime 30000"));
    ASSERT_TRUE(windowed.WaitReady());
    std::vector<HWND> windows = TopLevelWindowsOf(windowed.Pid());
    ASSERT_FALSE(windows.empty());
    // The window holds all 1024 units, so any cut the search shows is its own.
    ASSERT_EQ(1024, GetWindowTextLengthW(windows[0])) << "the title reached the window whole";

    struct Case {
        size_t units;
        bool found;
    } cases[] = {{1022, false}, {1023, true}, {1024, false}};
    for (const Case& c : cases) {
        search.Reset();
        search.Find(MatchExact, C_WString(title.substr(0, c.units).c_str()), OptWindowTitle);
        EXPECT_EQ(c.found, !TargetsOf(search.found, windowed.Pid()).empty()) << c.units << " units";
    }
}

// Every window match comes before every process found by its name only, whatever the order of
// the processes; the name-only ones follow in snapshot order.
TEST(TargetSearchRun, WindowMatchesComeBeforeNameOnlyMatches)
{
    S_Search search;
    // Three copies of one renamed file: the windowed one is started between two windowless ones.
    const std::wstring fileName = L"OrderTgt_" + Num(GetCurrentProcessId()) + L".exe";
    RenamedTarget file(fileName);
    ASSERT_TRUE(file.Ok());
    TargetProcess first, windowed, last;
    ASSERT_TRUE(first.StartRaw(Quote(file.Path()) + L" --lifetime 30000"));
    ASSERT_TRUE(first.WaitReady());
    ASSERT_TRUE(windowed.StartRaw(Quote(file.Path()) + L" --windows 2 --title order --lifetime 30000"));
    ASSERT_TRUE(windowed.WaitReady());
    ASSERT_TRUE(last.StartRaw(Quote(file.Path()) + L" --lifetime 30000"));
    ASSERT_TRUE(last.WaitReady());
    std::vector<HWND> windows = TopLevelWindowsOf(windowed.Pid());
    ASSERT_GE(windows.size(), 2u);

    // Order of the windowless two in a snapshot, which their entries must follow.
    std::vector<DWORD> nameOnly;
    for (const SnapshotEntry& e : TakeSnapshot())
        if (e.pid == first.Pid() || e.pid == last.Pid()) nameOnly.push_back(e.pid);
    ASSERT_EQ(2u, nameOnly.size());

    // Exact, partial and exact ignore-case searches all follow the same order.
    const MatchType kinds[] = {MatchExact, MatchPartial, MatchExact | MatchIgnoreCase};
    for (MatchType kind : kinds) {
        search.Reset();
        search.Find(
            kind,
            C_WString(kind == MatchPartial ? (L"OrderTgt_" + Num(GetCurrentProcessId())).c_str() : fileName.c_str()),
            0);
        std::vector<IdPair> found = Targets(search.found);
        // One entry per window, then one per windowless copy.
        ASSERT_EQ(windows.size() + 2, found.size()) << "kind " << kind;
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windowed.Pid(), found[i].pid) << "kind " << kind;
            EXPECT_EQ(windows[i], found[i].hwnd) << "kind " << kind;
        }
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(nameOnly[i], found[windows.size() + i].pid) << "kind " << kind;
            EXPECT_EQ(nullptr, found[windows.size() + i].hwnd);
            EXPECT_EQ(0u, found[windows.size() + i].tid);
        }
    }
}

// ---- Through vakto.exe: this test process is vakto's parent ----

TEST(TargetSearchCli, ParentOfVaktoIsLeftAloneByDefault)
{
    const std::wstring self = Num(GetCurrentProcessId());
    // Resuming threads that run is harmless, so this process can safely be the target.
    RunResult byDefault = RunVakto(L"/p " + self + L" /c start");
    ASSERT_TRUE(byDefault.started);
    EXPECT_EQ(1, byDefault.Code());
    EXPECT_EQ(L"pid '" + self + L"' not found\r\n", byDefault.Text());

    // With /i none nothing is excluded and the same target is found.
    RunResult none = RunVakto(L"/p " + self + L" /i none /c start");
    EXPECT_EQ(0, none.Code()) << ToUtf8(none.Text());
    EXPECT_EQ(std::wstring::npos, none.Text().find(L"not found"));

    // Through cmd.exe this process is the grandparent: /i one finds it, /i all does not.
    std::wstring vakto = Quote(BinPath(L"vakto.exe"));
    // Through cmd.exe, /i one excludes only cmd.exe, while /i all excludes this process too.
    RunResult one = RunProgram(L"cmd.exe /c " + vakto + L" /p " + self + L" /i one /c start");
    EXPECT_EQ(0, one.Code()) << ToUtf8(one.Text());
    RunResult all = RunProgram(L"cmd.exe /c " + vakto + L" /p " + self + L" /i all /c start");
    EXPECT_EQ(1, all.Code());
    EXPECT_NE(std::wstring::npos, all.Text().find(L"pid '" + self + L"' not found")) << ToUtf8(all.Text());
}

TEST(TargetSearchCli, OwnProcessAndUnknownTargets)
{
    // /n vakto.exe matches the running vakto itself, which is refused.
    RunResult own = RunVakto(L"/n vakto.exe /c start");
    std::vector<std::wstring> lines = Lines(own.Text());
    ASSERT_FALSE(lines.empty());
    const std::wstring prefix = L"pid '", suffix = L"' is oneself. It disregards it.";
    ASSERT_EQ(0u, lines[0].find(prefix)) << ToUtf8(own.Text());
    ASSERT_GT(lines[0].size(), prefix.size() + suffix.size());
    EXPECT_EQ(suffix, lines[0].substr(lines[0].size() - suffix.size()));
    // The id in the message is vakto's own: digits only, and not this test's pid.
    std::wstring id = lines[0].substr(prefix.size(), lines[0].size() - prefix.size() - suffix.size());
    EXPECT_NE(Num(GetCurrentProcessId()), id);
    EXPECT_EQ(std::wstring::npos, id.find_first_not_of(L"0123456789")) << ToUtf8(id);

    // The abc case is checked only when ProcessExists reports no process with id 0.
    if (!ProcessExists(0)) {
        RunResult abc = RunVakto(L"/p abc /c start");
        EXPECT_EQ(1, abc.Code());
        EXPECT_EQ(L"pid 'abc' not found\r\n", abc.Text());
    }
    const std::wstring title = L"無題_" + Num(GetCurrentProcessId()) + L"_cli";
    // No window carries the title yet, so the /w search misses and reports the title.
    RunResult missing = RunVakto(L"/w /n " + Quote(title) + L" /t mp /c start");
    EXPECT_EQ(1, missing.Code());
    EXPECT_EQ(L"process '" + title + L"' not found\r\n", missing.Text());

    TargetProcess windowed;
    ASSERT_TRUE(windowed.Start(L"--windows 2 --title " + Quote(title + L"_window") + L" --lifetime 30000"));
    ASSERT_TRUE(windowed.WaitReady());
    // With the window titled title + "_window" running, the same search succeeds.
    RunResult found = RunVakto(L"/w /n " + Quote(title) + L" /t mp /c start");
    EXPECT_EQ(0, found.Code()) << ToUtf8(found.Text());
    EXPECT_EQ(std::wstring::npos, found.Text().find(L"not found"));
}

// ---- Searches that leave the windows alone ----

TEST(TargetSearchLogic, OnlyAProcessIdActedOnOncePerProcessDoesWithoutWindows)
{
    struct Case {
        MatchType matchType;
        CommandCode command;
        unsigned flags;
        CommandCode revertCommand;
        bool needsWindows;
    };
    // Each case gives the match kind, command, flags and revert command, and whether the search
    // must walk the windows. A pid search acted on once per process may skip them, with or without
    // /r; /a on a command acted on per entry, reboot, /w or a name search needs them.
    const Case cases[] = {
        {MatchPid, CmdStop, 0, CmdUnknown, false},
        {MatchPid, CmdStart, 0, CmdUnknown, false},
        {MatchPid, CmdKill, 0, CmdUnknown, false},
        {MatchPid, CmdKill, OptAll, CmdUnknown, false},  // killed once whatever the entries
        {MatchPid, CmdStop, OptRevert, CmdStart, false},
        {MatchPid, CmdKill, OptRevert, CmdStart, false},
        {MatchPid, CmdStop, OptAll, CmdUnknown, true},  // suspended once per window
        {MatchPid, CmdStart, OptAll, CmdUnknown, true},
        {MatchPid, CmdKill, OptAll | OptRevert, CmdStop, true},
        {MatchPid, CmdReboot, 0, CmdUnknown, true},  // the window tells a console program
        {MatchPid, CmdStop, OptWindowTitle, CmdUnknown, true},
        {MatchExact, CmdStop, 0, CmdUnknown, true},  // window matches come first
        {MatchPartial | MatchIgnoreCase, CmdKill, 0, CmdUnknown, true},
        // A tree's descendants come from the process snapshot: /r changes nothing here.
        {MatchPid, CmdStop, OptTree, CmdUnknown, false},
        {MatchPid, CmdKill, OptTree | OptAll, CmdUnknown, false},
        {MatchPid, CmdStop, OptTree | OptAll, CmdUnknown, true},
        {MatchExact, CmdStart, OptTree, CmdUnknown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.matchType) + " " + std::to_string(c.command) + " " + std::to_string(c.flags));
        // RowOf gives each command's row, the way the commands are passed to SearchNeedsWindows.
        EXPECT_EQ(c.needsWindows, SearchNeedsWindows(c.matchType, RowOf(c.command), c.flags, RowOf(c.revertCommand)));
    }
}

TEST(TargetSearchProcesses, AProcessIdWithoutTheWindowWalkIsFoundOnce)
{
    S_Search search;
    TargetProcess windowed;
    ASSERT_TRUE(windowed.Start(L"--windows 2 --lifetime 30000"));
    ASSERT_TRUE(windowed.WaitReady());
    const C_WString pid(Num(windowed.Pid()).c_str());

    search.Reset();
    // With the window walk the windowed process gives one entry per window.
    search.Find(MatchPid, pid, 0, true);
    const std::vector<IdPair> walked = Targets(search.found);
    ASSERT_GE(walked.size(), 2u);
    search.Reset();
    // Without the walk it gives one snapshot entry.
    search.Find(MatchPid, pid, 0, false);
    const std::vector<IdPair> alone = Targets(search.found);
    ASSERT_EQ(1u, alone.size());
    // The head, all that a command without /a acts on, is the same process.
    EXPECT_EQ(walked[0].pid, alone[0].pid);
    EXPECT_EQ(0u, alone[0].tid);
    EXPECT_EQ(nullptr, alone[0].hwnd);

    // An excluded id stays excluded.
    search.Reset();
    search.excluded.Append(windowed.Pid());
    search.Find(MatchPid, pid, 0, false);
    EXPECT_EQ(0, search.found.Count());
}

namespace {

// True when process `pid` has user32.dll mapped.
bool HasUser32(DWORD pid)
{
    // A module snapshot of the process; if it cannot be taken, the answer is false.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    // Stops at the first module named user32.dll, matched whatever its case.
    for (BOOL ok = Module32FirstW(snapshot, &entry); ok && !found; ok = Module32NextW(snapshot, &entry))
        found = lstrcmpiW(entry.szModule, L"user32.dll") == 0;
    CloseHandle(snapshot);
    return found;
}

// vakto.exe with `arguments` (which stop the target and wait with /l): whether it had user32 mapped
// once the target stood still, its output and its exit code.
struct WaitingRun {
    // Whether vakto had user32.dll mapped while the target stood still.
    bool user32 = false;
    // Suspend counts of the target's threads, read while vakto waited.
    std::vector<int> suspendCounts;
    std::string output;
    // 259 is STILL_ACTIVE, what GetExitCodeProcess reports for a process still running, so a run
    // that never ended shows as a nonzero code.
    DWORD exitCode = 259;
};

bool RunWhileStopped(const std::wstring& arguments, const TargetProcess& target, WaitingRun& run)
{
    // The handles are made inheritable, so that vakto can write its output to the pipe.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 1 << 16)) return false;
    // The read end is not inherited, so only vakto writes to the pipe and only this process reads
    // it.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    std::wstring cmd = Quote(BinPath(L"vakto.exe")) + L" " + arguments;
    PROCESS_INFORMATION pi = {};
    const BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Once this process's write end is closed, the read loop ends at end of file when vakto exits.
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        return false;
    }
    CloseHandle(pi.hThread);
    // Polls until the target stops beating, at most 200 times, so that user32 and the suspend
    // counts are read while vakto holds the target stopped.
    for (int i = 0; i < 200 && target.IsBeating(50); ++i) {
    }
    run.user32 = HasUser32(pi.dwProcessId);
    run.suspendCounts = actionsupport::SuspendCounts(target.Pid());
    // Waits up to 30 seconds for vakto to end after the /l wait.
    WaitForSingleObject(pi.hProcess, 30000);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
    CloseHandle(read);
    return true;
}

}  // namespace

// A stop by process id maps no window library, and says and does what it did with the window walk.
TEST(TargetSearchCli, AStopByIdLeavesUser32AloneWhereWindowsCannotMatter)
{
    struct Case {
        // %PID% and %TITLE% are replaced before the run.
        const wchar_t* arguments;  // %PID% is the target
        bool user32;
        // The target has two windows and two threads besides its own.
        int suspendCount;  // of every thread while vakto waits; 0: one per top-level window
    };
    const Case cases[] = {
        {L"/p %PID% /l 2", false, 1},
        {L"/c stop /l 2,start /p %PID%", false, 1},
        {L"/a /p %PID% /l 2", true, 0},  // one suspension per window entry
        {L"/w /n %TITLE% /l 2", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.arguments));
        const std::wstring title = L"vakto_user32_" + Num(GetCurrentProcessId());
        TargetProcess target;
        ASSERT_TRUE(target.Start(L"--windows 2 --threads 2 --lifetime 60000 --title " + title));
        ASSERT_TRUE(target.WaitReady());
        std::wstring arguments = c.arguments;
        const std::wstring pid = Num(target.Pid());
        // Replaces each placeholder until none is left.
        for (size_t at = arguments.find(L"%PID%"); at != std::wstring::npos; at = arguments.find(L"%PID%"))
            arguments.replace(at, 5, pid);
        for (size_t at = arguments.find(L"%TITLE%"); at != std::wstring::npos; at = arguments.find(L"%TITLE%"))
            arguments.replace(at, 7, title);
        WaitingRun run;
        ASSERT_TRUE(RunWhileStopped(arguments, target, run));
        EXPECT_EQ(c.user32, run.user32);
        EXPECT_EQ(0u, run.exitCode);
        // The same bytes as with the window walk: the summary lines around the wait line.
        const std::vector<std::wstring> lines = Lines(FromCodePage(run.output));
        // Exactly the suspend line, the wait line and the resume line, as with the window walk.
        ASSERT_EQ(3u, lines.size()) << run.output;
        EXPECT_EQ(L"sucess! pid [" + pid + L"] suspend ok", lines[0]);
        EXPECT_NE(std::wstring::npos, lines[1].find(L" から 2 秒待機します。"));
        EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[2]);
        // After the resume the target runs again.
        EXPECT_TRUE(target.IsBeating());
        ASSERT_FALSE(run.suspendCounts.empty());
        // A case with 0 expects one suspension per top-level window.
        const int expected = c.suspendCount ? c.suspendCount : static_cast<int>(TopLevelWindowsOf(target.Pid()).size());
        for (int count : run.suspendCounts) EXPECT_EQ(expected, count);
    }
}
