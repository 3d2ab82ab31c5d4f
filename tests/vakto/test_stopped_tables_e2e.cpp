// vakto.exe run as a process on helper targets: the stopped report in text and tables, and the
// list and port map tables read back whole by strict readers.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/handle.h"
#include "tests/support/actions_support.h"
#include "tests/support/fake_netstat_support.h"
#include "tests/support/harness.h"
#include "tests/support/table_readers.h"

using testsupport::FakeSystemNetstat;
using testsupport::JsonValue;
using testsupport::Lines;
using testsupport::ParseCsv;
using testsupport::ParseJson;
using testsupport::RunResult;
using testsupport::RunVakto;
using testsupport::RunVaktoSplit;
using testsupport::SplitRun;
using testsupport::TargetProcess;
using testsupport::ToUtf8;

namespace {

typedef std::vector<std::vector<std::string>> Records;

const wchar_t kHeader[] = L"PID\t停止/Thread\t状態\tProcessName";
const wchar_t kRule[] = L"---\t-----------\t----\t-----------";

std::wstring Number(DWORD value) { return std::to_wstring(static_cast<unsigned long long>(value)); }

// The text row of `pid`, or empty.
std::wstring RowOf(const std::vector<std::wstring>& lines, DWORD pid)
{
    const std::wstring head = Number(pid) + L"\t";
    for (const auto& line : lines)
        if (line.compare(0, head.size(), head) == 0) return line;
    return std::wstring();
}

// Suspends every thread of `pid` once; each is resumed when the list goes, so a failing test
// leaves nothing frozen.
class C_FrozenThreads {
public:
    explicit C_FrozenThreads(DWORD pid)
    {
        for (DWORD tid : actionsupport::ThreadIds(pid)) {
            tarnel::C_Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid));
            if (thread.IsValid() && SuspendThread(thread.Get()) != static_cast<DWORD>(-1))
                m_threads.push_back(std::move(thread));
        }
    }
    ~C_FrozenThreads() { Thaw(); }
    void Thaw()
    {
        for (const tarnel::C_Handle& thread : m_threads) ResumeThread(thread.Get());
        m_threads.clear();
    }
    size_t Count() const { return m_threads.size(); }

private:
    std::vector<tarnel::C_Handle> m_threads;
};

TEST(StoppedReport, ShowsPartlyAndWholeStoppedTargetsAndNothingForARunningOne)
{
    TargetProcess parked, running;
    ASSERT_TRUE(parked.Start(L"--threads 2 --parked-thread"));
    ASSERT_TRUE(running.Start(L"--threads 2"));
    ASSERT_TRUE(parked.WaitReady());
    ASSERT_TRUE(running.WaitReady());
    const std::wstring partly = Number(parked.Pid()) + L"\t1/";

    // The parked worker is one suspended thread among the helper's threads.
    RunResult r = RunVakto(L"/c stopped /p " + Number(parked.Pid()));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(0, r.Code()) << ToUtf8(r.Text());
    std::vector<std::wstring> lines = Lines(r.Text());
    ASSERT_EQ(3u, lines.size()) << ToUtf8(r.Text());
    EXPECT_EQ(kHeader, lines[0]);
    EXPECT_EQ(kRule, lines[1]);
    const std::wstring row = RowOf(lines, parked.Pid());
    EXPECT_EQ(0u, row.find(partly)) << ToUtf8(row);
    EXPECT_NE(std::wstring::npos, row.find(L"\t一部停止\tvakto_target.exe")) << ToUtf8(row);
    EXPECT_TRUE(parked.IsBeating()) << "the report must not leave anything suspended";

    // The alias, and every thread suspended: the whole process.
    C_FrozenThreads frozen(running.Pid());
    const std::wstring all = Number(static_cast<DWORD>(frozen.Count()));
    r = RunVakto(L"/c SUSPENDED /p " + Number(running.Pid()));
    frozen.Thaw();
    EXPECT_EQ(0, r.Code()) << ToUtf8(r.Text());
    EXPECT_EQ(Number(running.Pid()) + L"\t" + all + L"/" + all + L"\t全停止\tvakto_target.exe",
              RowOf(Lines(r.Text()), running.Pid()));

    // Nothing frozen among the found ones: the header alone, exit 0.
    r = RunVakto(L"/c stopped /p " + Number(running.Pid()));
    EXPECT_EQ(0, r.Code());
    EXPECT_EQ((std::vector<std::wstring>{kHeader, kRule}), Lines(r.Text()));

    // Without /p or /n: every process, the parked helper among them, the running one not.
    r = RunVakto(L"/c stopped");
    EXPECT_EQ(0, r.Code()) << ToUtf8(r.Text());
    lines = Lines(r.Text());
    EXPECT_EQ(0u, RowOf(lines, parked.Pid()).find(partly)) << ToUtf8(r.Text());
    EXPECT_EQ(L"", RowOf(lines, running.Pid()));
}

// A thread that has returned while the helper keeps its handle is still met by a walk over the
// process's threads, yet it is no thread of the process any more: neither the text nor the table
// counts it, so a wholly frozen process stays whole and a parked one counts its live threads.
TEST(StoppedReport, AThreadThatHasEndedIsNotCounted)
{
    struct Case {
        const char* name;
        const wchar_t* arguments;
        bool freezeAll;
        const wchar_t* stateText;
        const char* stateData;
    } cases[] = {
        {"wholly frozen", L"--threads 1 --ended-thread", true, L"全停止", "whole"},
        {"one parked thread", L"--threads 1 --ended-thread --parked-thread", false, L"一部停止", "partly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetProcess target;
        ASSERT_TRUE(target.Start(c.arguments));
        ASSERT_TRUE(target.WaitReady());
        const std::wstring pid = Number(target.Pid());
        // The live threads, as the system's process list (and vakto's list) counts them.
        const size_t live = actionsupport::ThreadIds(target.Pid()).size();
        ASSERT_LT(1u, live);
        std::unique_ptr<C_FrozenThreads> frozen;
        if (c.freezeAll) {
            frozen.reset(new C_FrozenThreads(target.Pid()));
            ASSERT_EQ(live, frozen->Count());
        }
        const size_t held = c.freezeAll ? live : 1;

        const RunResult text = RunVakto(L"/c stopped /p " + pid);
        const SplitRun json = RunVaktoSplit(L"/c stopped /o json /p " + pid);
        frozen.reset();
        EXPECT_EQ(0, text.Code()) << ToUtf8(text.Text());
        EXPECT_EQ(pid + L"\t" + Number(static_cast<DWORD>(held)) + L"/" + Number(static_cast<DWORD>(live)) + L"\t" +
                      c.stateText + L"\tvakto_target.exe",
                  RowOf(Lines(text.Text()), target.Pid()))
            << ToUtf8(text.Text());
        EXPECT_EQ(0, json.exitCode);
        JsonValue array;
        std::string error;
        ASSERT_TRUE(ParseJson(json.out, &array, &error)) << error << "\n" << json.out;
        ASSERT_EQ(1u, array.items.size()) << json.out;
        const JsonValue& row = array.items[0];
        EXPECT_EQ(std::to_string(held), row.Find("suspendedThreads")->text);
        EXPECT_EQ(std::to_string(live), row.Find("threads")->text);
        EXPECT_EQ(c.stateData, row.Find("state")->text);
    }
}

TEST(StoppedReport, SearchNarrowsItAndBadLinesAreRefused)
{
    TargetProcess first, second;
    ASSERT_TRUE(first.Start(L"--parked-thread"));
    ASSERT_TRUE(second.Start(L"--parked-thread"));
    ASSERT_TRUE(first.WaitReady());
    ASSERT_TRUE(second.WaitReady());

    // By name: without /a the first found process only, with /a both.
    RunResult one = RunVakto(L"/c stopped /n vakto_target.exe");
    RunResult all = RunVakto(L"/c stopped /n vakto_target.exe /a");
    EXPECT_EQ(0, one.Code());
    EXPECT_EQ(0, all.Code());
    // Other tests' helpers may be found first: at most one row, whichever it is.
    EXPECT_LE(Lines(one.Text()).size(), 3u) << ToUtf8(one.Text());
    EXPECT_NE(L"", RowOf(Lines(all.Text()), first.Pid())) << ToUtf8(all.Text());
    EXPECT_NE(L"", RowOf(Lines(all.Text()), second.Pid())) << ToUtf8(all.Text());

    struct Case {
        const wchar_t* arguments;
        std::wstring firstLine;
    };
    const Case cases[] = {
        {L"/c stopped /p 384abc", L"pid '384abc' not found"},
        {L"/c stopped /n no_such_program.exe", L"process 'no_such_program.exe' not found"},
        {L"/c stopped /n x /t bogus", L"/t match type is unknown error!"},
        {L"/c stopped /l 10", L"/l command is unknown error!  default command is /c command reverse"},
        {L"/c stopped /r", L"/r オプションは stop, start, kill, limit とだけ併用できます。"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(ToUtf8(tc.arguments));
        RunResult r = RunVakto(tc.arguments);
        EXPECT_EQ(1, r.Code());
        const std::vector<std::wstring> lines = Lines(r.Text());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(tc.firstLine, lines[0]);
    }
    EXPECT_TRUE(first.IsBeating());
}

TEST(StoppedTables, CsvAndJsonCarryTheSameRowAsTheText)
{
    TargetProcess parked;
    ASSERT_TRUE(parked.Start(L"--threads 2 --parked-thread"));
    ASSERT_TRUE(parked.WaitReady());
    const std::wstring pid = Number(parked.Pid());

    SplitRun json = RunVaktoSplit(L"/c stopped /p " + pid + L" /o json");
    ASSERT_TRUE(json.started);
    EXPECT_EQ(0, json.exitCode);
    EXPECT_EQ("", json.err);
    JsonValue array;
    std::string error;
    ASSERT_TRUE(ParseJson(json.out, &array, &error)) << error << "\n" << json.out;
    ASSERT_EQ(1u, array.items.size());
    const JsonValue& row = array.items[0];
    EXPECT_EQ(std::to_string(parked.Pid()), row.Find("pid")->text);
    EXPECT_EQ("1", row.Find("suspendedThreads")->text);
    EXPECT_EQ("partly", row.Find("state")->text);
    EXPECT_EQ("vakto_target.exe", row.Find("name")->text);
    EXPECT_LT(1, std::stoi(row.Find("threads")->text));

    SplitRun csv = RunVaktoSplit(L"/c stopped /o CSV /p " + pid);
    EXPECT_EQ(0, csv.exitCode);
    Records records;
    ASSERT_TRUE(ParseCsv(csv.out, &records, &error)) << error << "\n" << csv.out;
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ((std::vector<std::string>{"pid", "suspendedThreads", "threads", "state", "name"}), records[0]);
    EXPECT_EQ((std::vector<std::string>{std::to_string(parked.Pid()), "1", row.Find("threads")->text, "partly",
                                        "vakto_target.exe"}),
              records[1]);

    // Nothing frozen: still one whole table.
    TargetProcess running;
    ASSERT_TRUE(running.Start(L""));
    ASSERT_TRUE(running.WaitReady());
    json = RunVaktoSplit(L"/c stopped /o json /p " + Number(running.Pid()));
    EXPECT_EQ(0, json.exitCode);
    ASSERT_TRUE(ParseJson(json.out, &array, &error)) << error;
    EXPECT_EQ(JsonValue::Array, array.kind);
    EXPECT_TRUE(array.items.empty());
}

// With /o csv or /o json, standard output holds the table alone (an empty one where nothing
// matched, none for a line that was refused) and every message goes to the error stream; the
// exit codes are those of the text.
TEST(TableRuns, StandardOutputHoldsTheTableAloneAndMessagesGoToTheErrorStream)
{
    const std::string stoppedCsv = "pid,suspendedThreads,threads,state,name\r\n";
    const std::wstring usageHead = L"------------------------------------------------\r\nvakto version 1.04\r\n";
    const std::wstring noPid = L"pid '2147483647' not found\r\n";
    const std::wstring ignoredType = L"/p が先に指定されている為 /t に関わるオプションは無視されます。\r\n";
    struct Case {
        const wchar_t* arguments;
        int exitCode;
        std::string out;
        std::wstring err;  // the whole error stream; with `usage`, its start before the usage
        bool usage;
    };
    const Case cases[] = {
        // Nothing matched: an empty table.
        {L"/p 2147483647 /c stopped /o json", 1, "[]\r\n", noPid, false},
        {L"/o CSV /c stopped /n no_such_program.exe", 1, stoppedCsv, L"process 'no_such_program.exe' not found\r\n",
         false},
        {L"/c stopped /p 2147483647 /t mp /o json,xml", 1, "[]\r\n", ignoredType + noPid, false},
        // A refused line: no table at all.
        {L"/c stopped /n x /t bogus /o json", 1, "", L"/t match type is unknown error!\r\n", false},
        {L"/c list /o json,pid", 1, "", L"/o option is format error! [example] /o p=1000\r\n", false},
        {L"/c fport /o csv /l 10", 1, "", L"/l command is unknown error!  default command is /c command reverse\r\n",
         false},
        {L"/c list /o json /l 1x", 1, "", L"/l time unit is unknown error! s, m or h [example] /l 10m\r\n", false},
        {L"/c port /o json /r", 1, "", L"/r オプションは stop, start, kill, limit とだけ併用できます。\r\n", true},
        {L"/c list /o csv /x", 1, "", L"/x 無効なオプションです。\r\n", true},
        {L"/c stopped /o json /n", 1, "", L"/n オプションに引数が必要です。\r\n", true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(ToUtf8(tc.arguments));
        SplitRun run = RunVaktoSplit(tc.arguments);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(tc.exitCode, run.exitCode);
        EXPECT_EQ(tc.out, run.out);
        const std::wstring err = testsupport::FromCodePage(run.err);
        if (tc.usage)
            EXPECT_EQ(tc.err + usageHead, err.substr(0, tc.err.size() + usageHead.size())) << ToUtf8(err);
        else
            EXPECT_EQ(tc.err, err) << ToUtf8(err);
    }

    // A whole table beside the su mode's line, which is a message too.
    SplitRun su = RunVaktoSplit(L"/c list /o json su");
    EXPECT_EQ(0, su.exitCode);
    EXPECT_EQ("super user privileged mode\r\n", su.err);
    JsonValue array;
    std::string error;
    ASSERT_TRUE(ParseJson(su.out, &array, &error)) << error << "\n" << su.out;
    EXPECT_FALSE(array.items.empty());
}

TEST(ListTables, ACommandLineWithCommaQuoteTabAndJapaneseComesBackWhole)
{
    // Each of these breaks a naive table: a separator, a quote, a tab, text beyond ASCII.
    const std::wstring payload = L"a,b \\\"quoted\\\" tab\there 無題";
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--note \"" + payload + L"\""));
    ASSERT_TRUE(target.WaitReady());
    const std::string pid = std::to_string(target.Pid());
    // The command line is read as the process has it, escapes and all.
    const std::string expected = ToUtf8(payload);

    // The format word combines with the list's items.
    SplitRun json = RunVaktoSplit(L"/c list /o json,p=" + Number(target.Pid()));
    ASSERT_TRUE(json.started);
    EXPECT_EQ(0, json.exitCode);
    JsonValue array;
    std::string error;
    ASSERT_TRUE(ParseJson(json.out, &array, &error)) << error << "\n" << json.out;
    ASSERT_EQ(1u, array.items.size());
    const JsonValue& row = array.items[0];
    EXPECT_EQ(pid, row.Find("pid")->text);
    EXPECT_EQ(std::to_string(GetCurrentProcessId()), row.Find("parentPid")->text);
    EXPECT_EQ("vakto_target.exe", row.Find("name")->text);
    ASSERT_EQ(JsonValue::String, row.Find("commandLine")->kind);
    EXPECT_NE(std::string::npos, row.Find("commandLine")->text.find(expected)) << row.Find("commandLine")->text;

    SplitRun csv = RunVaktoSplit(L"/c list /o p=" + Number(target.Pid()) + L",csv");
    Records records;
    ASSERT_TRUE(ParseCsv(csv.out, &records, &error)) << error << "\n" << csv.out;
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ((std::vector<std::string>{"pid", "parentPid", "priority", "threads", "name", "commandLine"}), records[0]);
    EXPECT_EQ(row.Find("commandLine")->text, records[1][5]);

    // The whole list: every process, this one by its file name and without a command line.
    csv = RunVaktoSplit(L"/c list /o csv");
    EXPECT_EQ(0, csv.exitCode);
    ASSERT_TRUE(ParseCsv(csv.out, &records, &error)) << error;
    bool seen = false;
    for (const auto& record : records) {
        if (record[0] != pid) continue;
        seen = true;
        EXPECT_EQ("vakto_target.exe", record[4]);
        EXPECT_EQ("", record[5]);
    }
    EXPECT_TRUE(seen);

    // A word that is neither a table form nor an item is still the list's format error.
    RunResult refused = RunVakto(L"/c list /o csv,xml");
    EXPECT_EQ(1, refused.Code());
    EXPECT_EQ((std::vector<std::wstring>{L"/o option is format error! [example] /o p=1000"}), Lines(refused.Text()));
}

// Command lines past the 519 units that once were all a reader took, up to near the system's
// bound, come back whole from the list's text and table and from the port map's table.
TEST(ListTables, ALongCommandLineIsListedWhole)
{
    for (size_t length : {size_t(600), size_t(32000)}) {
        SCOPED_TRACE(length);
        std::wstring line = testsupport::Quote(testsupport::BinPath(L"vakto_target.exe")) + L" --lifetime 60000 ";
        ASSERT_LT(line.size(), length);
        line += std::wstring(length - line.size(), L'x');
        TargetProcess target;
        ASSERT_TRUE(target.StartRaw(line));
        ASSERT_TRUE(target.WaitReady());
        const std::wstring pid = Number(target.Pid());

        const RunResult text = RunVakto(L"/c list /o p=" + pid);
        EXPECT_EQ(0, text.Code());
        const std::wstring row = RowOf(Lines(text.Text()), target.Pid());
        ASSERT_LT(line.size(), row.size()) << ToUtf8(row);
        EXPECT_EQ(L"\t" + line, row.substr(row.size() - line.size() - 1));

        std::string error;
        JsonValue array;
        const SplitRun json = RunVaktoSplit(L"/c list /o json,p=" + pid);
        EXPECT_EQ(0, json.exitCode);
        ASSERT_TRUE(ParseJson(json.out, &array, &error)) << error;
        ASSERT_EQ(1u, array.items.size());
        ASSERT_EQ(JsonValue::String, array.items[0].Find("commandLine")->kind);
        EXPECT_EQ(ToUtf8(line), array.items[0].Find("commandLine")->text);

        FakeSystemNetstat fake;
        ASSERT_TRUE(fake.Install("\r\nActive Connections\r\n\r\n  Proto  Local Address  Foreign Address  State  PID\r\n"
                                 "  TCP    0.0.0.0:135    0.0.0.0:0    LISTENING      " +
                                 std::to_string(target.Pid()) + "\r\n"));
        const SplitRun port = RunVaktoSplit(L"/c port /o json");
        EXPECT_EQ(0, port.exitCode) << port.err;
        ASSERT_TRUE(ParseJson(port.out, &array, &error)) << error;
        ASSERT_EQ(1u, array.items.size()) << port.out.substr(0, 400);
        ASSERT_EQ(JsonValue::String, array.items[0].Find("commandLine")->kind);
        EXPECT_EQ(ToUtf8(line), array.items[0].Find("commandLine")->text);
    }
}

// A command line may hold a lone surrogate (it is UTF-16 unchecked): JSON keeps it as its escape.
TEST(ListTables, ALoneSurrogateInACommandLineIsKeptAsItsEscape)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--note lone\xD800half"));
    ASSERT_TRUE(target.WaitReady());
    SplitRun json = RunVaktoSplit(L"/c list /o json,p=" + Number(target.Pid()));
    ASSERT_TRUE(json.started);
    EXPECT_EQ(0, json.exitCode);
    EXPECT_NE(std::string::npos, json.out.find("--note lone\\ud800half")) << json.out;
}

TEST(PortTables, WholeCutAndMissingMapsStayOneTableWithTheTextsExitCodes)
{
    const std::string netstat = "\r\nActive Connections\r\n\r\n  Proto  Local Address  Foreign Address  State  PID\r\n"
                                "  TCP    0.0.0.0:135    10.1.2.3:4444    LISTENING      4\r\n"
                                "  UDP    [::]:53        *:*                             4\r\n";
    FakeSystemNetstat fake;
    ASSERT_TRUE(fake.Install(netstat));
    std::string error;
    for (const wchar_t* arguments : {L"/c port /o json", L"/c fport /o json"}) {
        SCOPED_TRACE(ToUtf8(arguments));
        SplitRun run = RunVaktoSplit(arguments);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ("", run.err);
        JsonValue array;
        ASSERT_TRUE(ParseJson(run.out, &array, &error)) << error << "\n" << run.out;
        ASSERT_EQ(2u, array.items.size());
        EXPECT_EQ("10.1.2.3", array.items[0].Find("remoteAddress")->text);
        EXPECT_EQ("4444", array.items[0].Find("remotePort")->text);
        EXPECT_EQ("[::]", array.items[1].Find("localAddress")->text);
        EXPECT_EQ("53", array.items[1].Find("localPort")->text);
        for (const auto& item : array.items) EXPECT_TRUE(item.Find("complete")->boolean);
    }

    // netstat fails midway: the rows it gave, each saying the map is cut; exit 2 as the text.
    ASSERT_TRUE(fake.CutAfter(netstat.find("  UDP"), 1));
    SplitRun cut = RunVaktoSplit(L"/c port /o csv");
    EXPECT_EQ(2, cut.exitCode);
    Records records;
    ASSERT_TRUE(ParseCsv(cut.out, &records, &error)) << error << "\n" << cut.out;
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("complete", records[0].back());
    EXPECT_EQ("false", records[1].back());
    EXPECT_NE(std::string::npos, cut.err.find("netstat failed (exit code 1): port table incomplete")) << cut.err;

    // No netstat at all: an empty table, exit 3, the reason on the error stream.
    ASSERT_TRUE(fake.Remove());
    SplitRun none = RunVaktoSplit(L"/c port /o json");
    EXPECT_EQ(3, none.exitCode);
    EXPECT_EQ("[]\r\n", none.out);
    EXPECT_NE(std::string::npos, none.err.find("netstat could not be started: no port table")) << none.err;
}

}  // namespace
