// Tests of the process list: the /o items, the three report forms on real processes, and a comparison with wmic.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/search_list_support.h"
#include "tests/support/stdout_capture_support.h"
#include "vakto/command_line.h"
#include "vakto/process_list.h"
#include "vakto/process_access.h"

using tarnel::C_WString;
using tarnel::common::List;
using namespace testsupport;

namespace {

std::wstring Num(unsigned long value) { return std::to_wstring(value); }

const wchar_t kHeader1[] = L"PID\t親PID\t優先度\tThread\tProcessName";
const wchar_t kHeader2[] = L"---\t-----\t------\t------\t-----------";
// Marker line that opens a row's environment block: the lines after it, up to the next line that
// parses as a row, are that row's environment strings.
const wchar_t kEnvironment[] = L"<環境変数>";

// Items as the command line leaves them for the list command: lowercased, with each '=' index.
void SetItems(CommandOptions& options, const std::vector<std::wstring>& items)
{
    for (const std::wstring& item : items) {
        C_WString text(item.c_str());
        options.extOptions.AppEnd(text);
        // extOptionSplit has one entry per item, kept in step with extOptions, so the i-th index
        // belongs to the i-th item: 1 for "p=4", 3 for "pid=4". Nothing here lowercases, so
        // callers pass items already lowercased.
        options.extOptionSplit.Append(text.IndexOf(L'='));
    }
}

// One parsed report row. name is everything after the fourth tab: a file name in the plain list, a
// command line in the su and item reports. hasEnvironment is set by the marker even when no
// strings follow it.
struct Row {
    DWORD pid = 0;
    DWORD parentPid = 0;
    int priority = 0;
    int threads = 0;
    std::wstring name;
    std::vector<std::wstring> environment;
    bool hasEnvironment = false;
};

// True for a non-empty run of digits; with sign, one leading '-' is allowed but must be followed
// by a digit: "-" gives start 1 and size 1, so false; "-3" is true; "" is false.
bool IsDigits(const std::wstring& s, bool sign)
{
    size_t start = sign && !s.empty() && s[0] == L'-' ? 1 : 0;
    return s.size() > start && s.find_first_not_of(L"0123456789", start) == std::wstring::npos;
}

// A report row: four numbers and the name column, separated by single tabs.
bool ParseRow(const std::wstring& line, Row* row)
{
    // Exactly four tab-ended fields are cut off. The rest of the line, tabs included, becomes the
    // name, so "4\t0\t8\t2\tsystem" gives pid 4, parent 0, priority 8, 2 threads, name "system".
    std::vector<std::wstring> f;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t tab = line.find(L'\t', start);
        if (tab == std::wstring::npos) return false;
        f.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // pid and parent must be unsigned digits, while priority and thread count may carry a sign. On
    // any failure row is left untouched, because no field is written before this check.
    if (!IsDigits(f[0], false) || !IsDigits(f[1], false) || !IsDigits(f[2], true) || !IsDigits(f[3], true))
        return false;
    row->pid = static_cast<DWORD>(std::stoul(f[0]));
    row->parentPid = static_cast<DWORD>(std::stoul(f[1]));
    row->priority = std::stoi(f[2]);
    row->threads = std::stoi(f[3]);
    row->name = line.substr(start);
    return true;
}

// A report split into its header check and its rows, in printed order.
struct Report {
    bool headerOk = false;
    bool wellFormed = true;  // every line is a row, an environment marker or one of its strings
    std::vector<Row> rows;
};

Report ParseReport(const std::wstring& text)
{
    Report r;
    std::vector<std::wstring> lines = Lines(text);
    r.headerOk = lines.size() >= 2 && lines[0] == kHeader1 && lines[1] == kHeader2;
    bool inEnvironment = false;
    for (size_t i = 2; i < lines.size(); ++i) {
        // A fresh Row on each line, so a successful parse starts from defaults.
        Row row;
        if (lines[i] == kEnvironment) {
            if (r.rows.empty() || r.rows.back().hasEnvironment)
                r.wellFormed = false;
            else
                r.rows.back().hasEnvironment = true;
            inEnvironment = true;
        } else if (ParseRow(lines[i], &row)) {
            r.rows.push_back(row);
            // A line that parses as a row ends the open environment block and starts a new row.
            inEnvironment = false;
        } else if (inEnvironment) {
            r.rows.back().environment.push_back(lines[i]);
        } else {
            r.wellFormed = false;
        }
    }
    return r;
}

// Runs PrintProcessList on options and returns what it wrote to stdout, as text.
std::wstring CaptureList(CommandOptions& options)
{
    return CaptureStdoutText([&] { PrintProcessList(&options); });
}

// First row with this pid, or nullptr. The pointer points into r.rows and holds only while r lives
// unchanged.
const Row* FindRow(const Report& r, DWORD pid)
{
    for (const Row& row : r.rows)
        if (row.pid == pid) return &row;
    return nullptr;
}

// Counts every row with pid, so a process printed twice shows here even though FindRow would only
// find the first.
int CountRows(const Report& r, DWORD pid)
{
    int n = 0;
    for (const Row& row : r.rows) n += row.pid == pid ? 1 : 0;
    return n;
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    for (const std::wstring& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace

// ---- The /o items ----

TEST(ProcessListItems, ItemsSelectProcessesAndDetails)
{
    // The cases show the rule: with no accepted item, listAll is true and details follows
    // superUser; with any accepted "p=" or "n=" item, listAll is false and details is true. Items
    // whose '=' is not at index 1, or with another key, are ignored.
    struct Case {
        std::vector<std::wstring> items;
        unsigned superUser;
        std::vector<unsigned long> pids;
        std::vector<std::wstring> names;
        bool details;
        bool listAll;
    } cases[] = {
        {{}, 0, {}, {}, false, true},
        {{}, 1, {}, {}, true, true},
        {{L"p=4"}, 0, {4}, {}, true, false},
        {{L"p=4", L"n=notepad.exe"}, 0, {4}, {L"notepad.exe"}, true, false},
        {{L"n=a.exe", L"p=12", L"n=b.exe"}, 1, {12}, {L"a.exe", L"b.exe"}, true, false},
        // "=" must be at index 1.
        {{L"pid=4"}, 0, {}, {}, false, true},
        {{L"pid=4"}, 1, {}, {}, true, true},
        {{L"name=a.exe", L"x=1", L"=4"}, 0, {}, {}, false, true},
        {{L"pid=4", L"p=8"}, 0, {8}, {}, true, false},
        // The value is ParseInt of the rest: 0 without digits, -1 when empty.
        {{L"p=abc"}, 0, {0}, {}, true, false},
        {{L"p="}, 0, {0xFFFFFFFFul}, {}, true, false},
        {{L"p= 42x"}, 0, {42}, {}, true, false},
        {{L"n="}, 0, {}, {L""}, true, false},
        {{L"n=a=b"}, 0, {}, {L"a=b"}, true, false},
    };
    // Fresh options and selection for each case, so items never carry over.
    for (const Case& c : cases) {
        CommandOptions options;
        options.command = CmdList;
        options.superUser = c.superUser;
        SetItems(options, c.items);
        ListSelection selection;
        ReadListItems(options, selection);
        std::vector<unsigned long> pids;
        // Both lists are read in order, so the expected vectors check order as well; "n=a.exe",
        // "p=12", "n=b.exe" keeps a.exe before b.exe.
        for (List<unsigned long>::Node* n = selection.pids.First(); n; n = selection.pids.Next(n))
            pids.push_back(n->value);
        std::vector<std::wstring> names;
        for (List<C_WString>::Node* n = selection.names.First(); n; n = selection.names.Next(n))
            names.push_back(n->value.GetString());
        // Only the first item labels a failure.
        std::string label = c.items.empty() ? "(none)" : ToUtf8(c.items[0]);
        EXPECT_EQ(c.pids, pids) << label;
        EXPECT_EQ(c.names, names) << label;
        EXPECT_EQ(c.details, selection.details) << label;
        EXPECT_EQ(c.listAll, selection.listAll) << label;
    }
}

// A process is selected by its id alone, or by its whole file name compared without regard to
// case: "NotePad.EXE" matches, "notepad" and "notepad.exe.bak" do not, and pid 4 is taken whatever
// its name.
TEST(ProcessListItems, SelectionByIdOrWholeFileName)
{
    ListSelection selection;
    // listAll is cleared so the result rests on the two lists alone.
    selection.listAll = false;
    selection.pids.Append(4);
    selection.names.Append(C_WString(L"notepad.exe"));
    selection.names.Append(C_WString(L"無題.exe"));
    struct Case {
        DWORD pid;
        const wchar_t* name;
        bool selected;
    } cases[] = {
        {4, L"system", true},           {5, L"notepad.exe", true}, {5, L"NotePad.EXE", true}, {5, L"notepad", false},
        {5, L"notepad.exe.bak", false}, {5, L"無題.EXE", true},    {5, L"other.exe", false},  {0, L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.selected, IsListSelected(selection, c.pid, C_WString(c.name))) << ToUtf8(c.name);
}

// ---- The report on real processes ----

class ProcessListReport : public ::testing::Test {
protected:
    // Two live targets, both with a marked environment: byId started with arguments, byName from a
    // renamed copy with a full command line. Both are started before either is waited on. The mark
    // carries this process's id, so each run has its own.
    void SetUp() override
    {
        mark = L"VAKTO_LIST_MARK=mark_" + Num(GetCurrentProcessId());
        environment = EnvironmentWith(mark);
        RunOptions run;
        // run.environment points into the member vector, which therefore has to outlive the start
        // calls.
        run.environment = environment.data();
        ASSERT_TRUE(byId.Start(L"--lifetime 30000 list-arg " + Quote(L"two words"), run));
        fileName = L"ListTgt_" + Num(GetCurrentProcessId()) + L".exe";
        // A mixed-case file name, so the lowercased "n=" items below test a case-blind match.
        renamed.reset(new RenamedTarget(fileName));
        ASSERT_TRUE(renamed->Ok());
        ASSERT_TRUE(byName.StartRaw(Quote(renamed->Path()) + L" --lifetime 30000 by-name", run));
        ASSERT_TRUE(byId.WaitReady());
        ASSERT_TRUE(byName.WaitReady());
        // The command lines that the su and item reports should print for the two targets.
        byIdLine = Quote(BinPath(L"vakto_target.exe")) + L" --lifetime 30000 list-arg " + Quote(L"two words");
        byNameLine = Quote(renamed->Path()) + L" --lifetime 30000 by-name";
    }
    void TearDown() override
    {
        byId.Kill();
        byName.Kill();
        renamed.reset();
    }

    std::wstring mark, fileName, byIdLine, byNameLine;
    std::vector<wchar_t> environment;
    TargetProcess byId;
    // Declared before byName, so renamed is destroyed after byName.
    std::unique_ptr<RenamedTarget> renamed;
    TargetProcess byName;
};

// The plain list: each pid once, no environment blocks, and the file name, not the command line,
// in the last column.
TEST_F(ProcessListReport, PlainListShowsEveryProcessWithItsFileName)
{
    CommandOptions options;
    options.command = CmdList;
    Report r = ParseReport(CaptureList(options));
    ASSERT_TRUE(r.headerOk);
    EXPECT_TRUE(r.wellFormed);
    std::set<DWORD> seen;
    for (const Row& row : r.rows) {
        EXPECT_TRUE(seen.insert(row.pid).second) << "pid twice: " << row.pid;
        EXPECT_FALSE(row.hasEnvironment);
    }
    const Row* self = FindRow(r, GetCurrentProcessId());
    ASSERT_NE(nullptr, self);
    EXPECT_EQ(L"test_process_list.exe", self->name);
    const Row* target = FindRow(r, byId.Pid());
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(L"vakto_target.exe", target->name);
    // byId was started by this test process, so the snapshot's parent id is ours.
    EXPECT_EQ(GetCurrentProcessId(), target->parentPid);
    EXPECT_GE(target->threads, 1);
    const Row* renamedRow = FindRow(r, byName.Pid());
    ASSERT_NE(nullptr, renamedRow);
    // The renamed copy shows its own file name, not that of the file it was copied from.
    EXPECT_EQ(fileName, renamedRow->name);
}

// Wine's snapshot gives its own number of the priority class (1 idle, 2 normal, 3 high, 5 below
// normal) where Windows gives the class's base priority.
bool RunningUnderWine()
{
    // GetModuleHandleW only looks up a module already loaded. The wine_get_version export is what
    // tells Wine's ntdll apart.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The priority and thread columns hold the snapshot's exact values: targets with a known thread
// count (workers + main thread + lifetime guard) under different priority classes, so that
// swapped or misread columns show.
TEST(ProcessListColumns, PriorityAndThreadCountAreExact)
{
    struct Case {
        int workers;
        DWORD priorityClass;
        int windowsPriority;
        int winePriority;
    } cases[] = {
        {5, NORMAL_PRIORITY_CLASS, 8, 2},
        {1, IDLE_PRIORITY_CLASS, 4, 1},
        {0, HIGH_PRIORITY_CLASS, 13, 3},
        {10, BELOW_NORMAL_PRIORITY_CLASS, 6, 5},
    };
    const bool wine = RunningUnderWine();
    // One target per case; the array size follows the case table.
    TargetProcess targets[sizeof cases / sizeof cases[0]];
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ASSERT_TRUE(targets[i].Start(L"--lifetime 30000 --threads " + std::to_wstring(cases[i].workers)));
        ASSERT_TRUE(targets[i].WaitReady());
        // The priority class is set after the target is ready, so the report sees the new class.
        ASSERT_TRUE(SetPriorityClass(targets[i].Handle(), cases[i].priorityClass));
    }
    // Both the plain and the su report must carry the same two columns.
    for (unsigned superUser = 0; superUser <= 1; ++superUser) {
        CommandOptions options;
        options.command = CmdList;
        options.superUser = superUser;
        Report r = ParseReport(CaptureList(options));
        ASSERT_TRUE(r.headerOk);
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            SCOPED_TRACE(std::to_string(cases[i].workers) + " workers, su " + std::to_string(superUser));
            const Row* row = FindRow(r, targets[i].Pid());
            ASSERT_NE(nullptr, row);
            // With 5 workers the row must show 7 threads.
            EXPECT_EQ(cases[i].workers + 2, row->threads);
            // NORMAL_PRIORITY_CLASS reads 8 on Windows and 2 under Wine.
            EXPECT_EQ(wine ? cases[i].winePriority : cases[i].windowsPriority, row->priority);
        }
    }
}

// The plain report is taken first, only to compare parent id and priority against the su rows.
TEST_F(ProcessListReport, SuListShowsCommandLinesAndNoEnvironment)
{
    CommandOptions plainOptions;
    plainOptions.command = CmdList;
    Report plain = ParseReport(CaptureList(plainOptions));
    CommandOptions options;
    options.command = CmdList;
    options.superUser = 1;
    Report su = ParseReport(CaptureList(options));
    ASSERT_TRUE(su.headerOk);
    EXPECT_TRUE(su.wellFormed);
    for (const Row& row : su.rows) EXPECT_FALSE(row.hasEnvironment) << row.pid;
    const Row* a = FindRow(su, byId.Pid());
    const Row* b = FindRow(su, byName.Pid());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(byIdLine, a->name);
    EXPECT_EQ(byNameLine, b->name);
    // Same rows as the plain list apart from the last column.
    const Row* plainA = FindRow(plain, byId.Pid());
    ASSERT_NE(nullptr, plainA);
    EXPECT_EQ(plainA->parentPid, a->parentPid);
    EXPECT_EQ(plainA->priority, a->priority);
}

TEST_F(ProcessListReport, ItemsSelectRowsWithCommandLineAndEnvironment)
{
    // Lowercased as the command line would leave it; the real file starts with "ListTgt_".
    std::wstring lowName = L"listtgt_" + Num(GetCurrentProcessId()) + L".exe";
    CommandOptions options;
    options.command = CmdList;
    // "pid=4" is ignored, so exactly the two targets are selected, one by id and one by name.
    SetItems(options, {L"p=" + Num(byId.Pid()), L"n=" + lowName, L"pid=4"});
    Report r = ParseReport(CaptureList(options));
    ASSERT_TRUE(r.headerOk);
    EXPECT_TRUE(r.wellFormed);
    ASSERT_EQ(2u, r.rows.size());
    const Row* a = FindRow(r, byId.Pid());
    const Row* b = FindRow(r, byName.Pid());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(byIdLine, a->name);
    EXPECT_EQ(byNameLine, b->name);  // selected by its file name, shown with its command line
    for (const Row* row : {a, b}) {
        EXPECT_TRUE(row->hasEnvironment) << row->pid;
        // Each environment line must have '=' at index 1 or later.
        EXPECT_TRUE(Contains(row->environment, mark)) << row->pid;
        for (const std::wstring& line : row->environment)
            EXPECT_NE(std::wstring::npos, line.find(L'=', 1)) << ToUtf8(line);
    }
}

// byName is named three times: twice by id and once by file name.
TEST_F(ProcessListReport, ProcessNamedTwiceIsPrintedOnce)
{
    CommandOptions options;
    options.command = CmdList;
    SetItems(options, {L"p=" + Num(byName.Pid()), L"n=listtgt_" + Num(GetCurrentProcessId()) + L".exe",
                       L"p=" + Num(byName.Pid())});
    Report r = ParseReport(CaptureList(options));
    ASSERT_TRUE(r.headerOk);
    EXPECT_EQ(1, CountRows(r, byName.Pid()));
    EXPECT_EQ(1u, r.rows.size());
}

// Items that are accepted but match no process leave only the header.
TEST_F(ProcessListReport, ItemsThatSelectNothing)
{
    TargetProcess ended;
    ASSERT_TRUE(ended.Start(L"--lifetime 30000"));
    // The pid is read before Kill, to select a process that has ended.
    DWORD endedPid = ended.Pid();
    ended.Kill();
    struct Case {
        std::vector<std::wstring> items;
    } cases[] = {
        {{L"n=listtgt_" + Num(GetCurrentProcessId())}},  // without its extension
        {{L"n=vakto_target"}},
        {{L"p=" + Num(endedPid)}},
    };
    for (const Case& c : cases) {
        CommandOptions options;
        options.command = CmdList;
        SetItems(options, c.items);
        std::wstring text = CaptureList(options);
        EXPECT_EQ(std::wstring(kHeader1) + L"\r\n" + kHeader2 + L"\r\n", text) << ToUtf8(c.items[0]);
    }
}

// An item with the wrong key is ignored, so the full list is printed. Without items the plain list
// still shows file names and the su list command lines, and neither shows environments.
TEST_F(ProcessListReport, InvalidItemsGiveTheFullList)
{
    CommandOptions options;
    options.command = CmdList;
    SetItems(options, {L"pid=" + Num(byId.Pid())});
    Report r = ParseReport(CaptureList(options));
    ASSERT_TRUE(r.headerOk);
    EXPECT_NE(nullptr, FindRow(r, GetCurrentProcessId()));
    const Row* a = FindRow(r, byId.Pid());
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(L"vakto_target.exe", a->name);
    EXPECT_FALSE(a->hasEnvironment);

    CommandOptions su;
    su.command = CmdList;
    su.superUser = 1;
    SetItems(su, {L"pid=" + Num(byId.Pid())});
    Report s = ParseReport(CaptureList(su));
    const Row* sa = FindRow(s, byId.Pid());
    ASSERT_NE(nullptr, sa);
    EXPECT_EQ(byIdLine, sa->name);
    EXPECT_FALSE(sa->hasEnvironment);
}

// ---- Against the system's own view ----

namespace {

// "Name  ProcessID" rows of wmic (UTF-16): the id is the last field, the name the rest.
std::map<DWORD, std::wstring> ParseWmic(const std::string& bytes)
{
    // wmic's output read as UTF-16. An odd trailing byte is dropped by the halving, a BOM is
    // removed, and the header line is skipped. "svchost.exe   1234  " gives id 1234 with name
    // "svchost.exe"; a name with spaces stays whole. Lines whose last field is not digits are
    // skipped, and a repeated id keeps its last name.
    std::map<DWORD, std::wstring> out;
    // Fewer than two bytes cannot hold one UTF-16 unit, so the map stays empty.
    if (bytes.size() < 2) return out;
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    std::vector<std::wstring> lines = Lines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::wstring line = lines[i];
        size_t end = line.find_last_not_of(L" \t\r");
        if (end == std::wstring::npos) continue;
        line.erase(end + 1);
        size_t space = line.find_last_of(L" \t");
        if (space == std::wstring::npos) continue;
        std::wstring id = line.substr(space + 1);
        std::wstring name = line.substr(0, line.find_last_not_of(L" \t", space) + 1);
        if (IsDigits(id, false)) out[static_cast<DWORD>(std::stoul(id))] = name;
    }
    return out;
}

}  // namespace

TEST(ProcessListSystem, SameProcessesAsWmic)
{
    CommandOptions options;
    options.command = CmdList;
    // Lists are taken before and after wmic, so that only processes alive for the whole run are
    // compared.
    Report before = ParseReport(CaptureList(options));
    RunResult wmic = RunProgram(L"wmic process get processid,name");
    Report after = ParseReport(CaptureList(options));
    ASSERT_TRUE(wmic.started);
    ASSERT_EQ(0, wmic.Code());
    std::map<DWORD, std::wstring> system = ParseWmic(wmic.output);
    ASSERT_FALSE(system.empty());

    std::map<DWORD, std::wstring> stable;  // in both of our lists: running the whole time
    for (const Row& row : before.rows) {
        const Row* later = FindRow(after, row.pid);
        // Same pid with the same name in both lists; a pid reused for another program in between
        // is left out.
        if (later && later->name == row.name) stable[row.pid] = row.name;
    }
    // At least two processes must be common to both lists, so the comparison checks something.
    ASSERT_GE(stable.size(), 2u);
    for (const auto& entry : stable) {
        auto it = system.find(entry.first);
        ASSERT_NE(system.end(), it) << "wmic lacks " << entry.first << " " << ToUtf8(entry.second);
        EXPECT_EQ(entry.second, it->second) << entry.first;
    }
    // What wmic saw and neither list did lived only between them: wmic itself, or a short-lived
    // program of the test suite running next to this test.
    const std::set<std::wstring> shortLived = {L"wmic.exe", L"vakto.exe", L"vakto_target.exe", L"cmd.exe",
                                               L"conhost.exe"};
    for (const auto& entry : system) {
        if (FindRow(before, entry.first) || FindRow(after, entry.first)) continue;
        // A process only wmic saw must be one of the short-lived names, or a name beginning with
        // "test_".
        bool known = shortLived.count(entry.second) > 0 || entry.second.compare(0, 5, L"test_") == 0;
        EXPECT_TRUE(known) << entry.first << " " << ToUtf8(entry.second);
    }
}
