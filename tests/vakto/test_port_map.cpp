// Port map: parsing of netstat -ano text, joining to processes, sorting, thinning and the printed
// tables; netstat run by its full path, and the whole report through vakto.exe with a fake netstat.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <tlhelp32.h>

#include <clocale>
#include <fstream>
#include <iterator>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/console_text.h"
#include "foundation/memory.h"
#include "tests/support/fake_netstat_support.h"
#include "tests/support/harness.h"
#include "tests/support/port_map_oracle.h"
#include "vakto/port_map.h"

using tarnel::C_String;
using tarnel::C_WString;
using tarnel::common::Pointer;
using namespace testsupport;

namespace {

std::wstring W(const C_WString& s) { return std::wstring(s.GetString(), static_cast<size_t>(s.Length())); }

std::string Bytes(const std::wstring& text, UINT codePage)
{
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring PadRight(const std::wstring& s, size_t width)
{
    return s.size() >= width ? s : s + std::wstring(width - s.size(), L' ');
}

// One connection line as Windows netstat -ano lays it out: columns of 7, 23, 23 and 16
// characters, at least one blank after a long address, CR LF at the end.
std::string Row(const std::string& proto, const std::string& local, const std::string& foreign,
                const std::string& state, const std::string& pid)
{
    auto pad = [](const std::string& s, size_t width) {
        return s.size() + 1 > width ? s + " " : s + std::string(width - s.size(), ' ');
    };
    return "  " + pad(proto, 7) + pad(local, 23) + pad(foreign, 23) + pad(state, 16) + pid + "\r\n";
}

const char kEnglishTitle[] = "\r\nActive Connections\r\n\r\n"
                             "  Proto  Local Address          Foreign Address        State           PID\r\n";

// A busy machine in small: IPv4 and IPv6 listeners on one port, established connections on a
// listening port, TIME_WAIT of process 0, a process missing from the snapshot (7777).
std::string EnglishFixture()
{
    return std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884") +
           Row("TCP", "0.0.0.0:445", "0.0.0.0:0", "LISTENING", "4") +
           Row("TCP", "127.0.0.1:49670", "127.0.0.1:49671", "ESTABLISHED", "3120") +
           Row("TCP", "192.168.1.20:49702", "93.184.216.34:443", "TIME_WAIT", "0") +
           Row("TCP", "192.168.1.20:5040", "0.0.0.0:0", "LISTENING", "7777") +
           Row("TCP", "[::]:135", "[::]:0", "LISTENING", "884") +
           Row("TCP", "[::1]:49670", "[::]:0", "LISTENING", "2200") + Row("UDP", "0.0.0.0:5353", "*:*", "", "2200") +
           Row("UDP", "0.0.0.0:123", "*:*", "", "1460") + Row("UDP", "[::]:123", "*:*", "", "884") +
           Row("UDP", "[fe80::1c2d:3e4f:5a6b:7c8d%5]:546", "*:*", "", "7777");
}

struct ProcessRecord {
    unsigned long pid;
    const wchar_t* exeFile;
};

const ProcessRecord kSnapshot[] = {
    {0, L"[System Process]"}, {4, L"System"},        {884, L"svchost.exe"},
    {1460, L"svchost.exe"},   {3120, L"Server.EXE"}, {2200, L"mdnsresponder.exe"},
    {884, L"duplicate.exe"},  // a later record of the same id is never taken
};

void FillProcesses(const ProcessRecord* records, size_t count, FportInfoList* list)
{
    for (size_t i = 0; i < count; ++i) {
        Pointer<FportInfo> info;
        info.Attach(new FportInfo(C_WString(records[i].exeFile), records[i].pid), true, 1, false);
        list->Append(info);
    }
}

// Command lines by process id; counts how often each id is asked for.
class FakeCommandLines : public I_CommandLineSource {
public:
    std::map<unsigned long, std::wstring> lines;
    std::map<unsigned long, int> calls;

    virtual int CommandLine(const unsigned long& pid, C_WString* path)
    {
        ++calls[pid];
        std::map<unsigned long, std::wstring>::const_iterator it = lines.find(pid);
        if (it == lines.end()) return 0;
        *path = it->second.c_str();
        return 1;
    }
};

FakeCommandLines StandardCommandLines()
{
    FakeCommandLines c;
    c.lines[884] = L"C:\\Windows\\system32\\svchost.exe -k RPCSS -p";
    c.lines[1460] = L"C:\\Windows\\system32\\svchost.exe -k LocalService";
    c.lines[2200] = L"\"C:\\Program Files\\Bonjour\\mDNSResponder.exe\"";
    return c;
}

struct Expected {
    int pid;
    const wchar_t* process;
    int port;
    const wchar_t* proto;
    const wchar_t* state;
    const wchar_t* path;
};

void ExpectRows(const FportLineArray& actual, const std::vector<Expected>& expected, const char* table)
{
    FportLineArray& rows = const_cast<FportLineArray&>(actual);
    ASSERT_EQ(static_cast<int>(expected.size()), rows.Count()) << table;
    for (int i = 0; i < rows.Count(); ++i) {
        SCOPED_TRACE(std::string(table) + " row " + std::to_string(i));
        const FportLineState& row = *rows.At(i);
        EXPECT_EQ(expected[i].pid, row.pid);
        EXPECT_EQ(std::wstring(expected[i].process), W(row.process));
        EXPECT_EQ(expected[i].port, row.port);
        EXPECT_EQ(std::wstring(expected[i].proto), W(row.proto));
        EXPECT_EQ(std::wstring(expected[i].state), W(row.state));
        EXPECT_EQ(std::wstring(expected[i].path), W(row.path));
    }
}

// Keeps every byte handed over.
class ByteCollector : public I_ByteSink {
public:
    std::string bytes;
    virtual void Take(const char* data, const int& count) { bytes.append(data, static_cast<size_t>(count)); }
};

std::vector<int> Ports(const FportLineArray& lines)
{
    FportLineArray& rows = const_cast<FportLineArray&>(lines);
    std::vector<int> ports;
    for (int i = 0; i < rows.Count(); ++i) ports.push_back(rows.At(i)->port);
    return ports;
}

// ---------------------------------------------------------------------------------------------
// Cleaning and decoding

TEST(PortMapText, CleaningLeavesOneTabBetweenFieldsAndLineFeedsOnly)
{
    struct Case {
        const char* raw;
        const char* cleaned;
    } cases[] = {
        {"  TCP    0.0.0.0:135     LISTENING  884\r\n", "\tTCP\t0.0.0.0:135\tLISTENING\t884\n"},
        {"a \t \tb", "a\tb"},
        {"x\r\ny\rz\n", "x\ny\nz\n"},
        {"\r\r\n\n", "\n\n\n"},
        {"no change", "no\tchange"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.cleaned), std::string(CleanNetstatText(C_String(c.raw)).GetString()))
            << "raw: " << c.raw;
    }
}

TEST(PortMapText, DecodesTheGivenCodePage)
{
    EXPECT_EQ(L"ABHÖREN", W(DecodeCodePage("ABH\x99REN", 7, 850)));
    EXPECT_EQ(L"待機", W(DecodeCodePage(Bytes(L"待機", 932).c_str(), 4, 932)));
    EXPECT_EQ(L"", W(DecodeCodePage(nullptr, 3, 932)));
    EXPECT_EQ(L"", W(DecodeCodePage("abc", 0, 932)));
}

// ---------------------------------------------------------------------------------------------
// One line

TEST(PortMapLine, FieldsOfCleanedLines)
{
    struct Case {
        const wchar_t* line;
        const wchar_t* proto;
        int port;
        const wchar_t* state;
        int pid;
    } cases[] = {
        // The first line starts with the protocol itself, the others with a tab.
        {L"TCP\t0.0.0.0:135\t0.0.0.0:0\tLISTENING\t884", L"TCP", 135, L"LISTENING", 884},
        {L"\tTCP\t127.0.0.1:49670\t127.0.0.1:49671\tESTABLISHED\t3120", L"TCP", 49670, L"ESTABLISHED", 3120},
        {L"\tTCP\t[::1]:49670\t[::]:0\tLISTENING\t2200", L"TCP", 49670, L"LISTENING", 2200},
        {L"\tTCP\t[fe80::1%5]:139\t[::]:0\tTIME_WAIT\t0", L"TCP", 139, L"TIME_WAIT", 0},
        {L"\tUDP\t0.0.0.0:123\t*:*\t1460", L"UDP", 123, L"", 1460},
        {L"\tUDP\t[fe80::1c2d:3e4f%5]:546\t*:*\t7777", L"UDP", 546, L"", 7777},
        {L"\tTCP\t0.0.0.0:135\t0.0.0.0:0\tABHÖREN\t884", L"TCP", 135, L"ABHÖREN", 884},
        // Trailing blanks became a trailing tab.
        {L"\tTCP\t0.0.0.0:80\t0.0.0.0:0\tLISTENING\t12\t", L"TCP", 80, L"LISTENING", 12},
        {L"\tUDP\t0.0.0.0:53\t*:*\t12\t", L"UDP", 53, L"", 12},
        // Defective lines: no port, no process id, nothing at all.
        {L"\tTCP\tlocalhost\t0.0.0.0:0\tLISTENING\t9", L"TCP", -1, L"LISTENING", 9},
        {L"\tTCP\t0.0.0.0:\t0.0.0.0:0\tLISTENING\t9", L"TCP", -1, L"LISTENING", 9},
        // Only 0-65535 is a port; a number too long for an int must not wrap into the range.
        {L"\tTCP\t0.0.0.0:-7\t0.0.0.0:0\tLISTENING\t9", L"TCP", -1, L"LISTENING", 9},
        {L"\tTCP\t0.0.0.0:65536\t0.0.0.0:0\tLISTENING\t9", L"TCP", -1, L"LISTENING", 9},
        {L"\tTCP\t0.0.0.0:99999999999\t0.0.0.0:0\tLISTENING\t9", L"TCP", -1, L"LISTENING", 9},
        {L"\tTCP\t0.0.0.0:4294967376\t0.0.0.0:0\tLISTENING\t9", L"TCP", -1, L"LISTENING", 9},
        {L"\tUDP\t0.0.0.0:65535\t*:*\t9", L"UDP", 65535, L"", 9},
        {L"\tUDP\t0.0.0.0:0\t*:*\t9", L"UDP", 0, L"", 9},
        {L"\tTCP\t0.0.0.0:80\t0.0.0.0:0\tLISTENING", L"TCP", 80, L"LISTENING", -1},
        // With no tab after the address the walk starts over at the line start; the row has no
        // port and is dropped.
        {L"\tTCP\t0.0.0.0:80", L"TCP", -1, L"TCP", 0},
        {L"", L"", -1, L"", -1},
        {L"\t\t", L"", -1, L"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.line));
        FportLineFields f;
        ParseFportLine(C_WString(c.line), &f);
        EXPECT_EQ(std::wstring(c.proto), W(f.proto));
        EXPECT_EQ(c.port, f.port);
        EXPECT_EQ(std::wstring(c.state), W(f.state));
        EXPECT_EQ(c.pid, f.pid);
    }
}

TEST(PortMapLine, ProcessNameDropsOnlyTheLowerCaseExeEnding)
{
    struct Case {
        const wchar_t* exeFile;
        const wchar_t* process;
    } cases[] = {
        {L"svchost.exe", L"svchost"},
        {L"Server.EXE", L"Server.EXE"},
        {L"Setup.Exe", L"Setup.Exe"},
        {L"System", L"System"},
        {L"a.exe.exe", L"a.exe"},
        {L"tool.exe.bak", L"tool"},
        {L".exe", L""},
        {L"メモ帳.exe", L"メモ帳"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::wstring(c.process), W(ProcessNameOf(C_WString(c.exeFile))));
}

TEST(PortMapLine, ProcessColumnWidth)
{
    const int cases[][2] = {{0, 10}, {7, 10}, {9, 10}, {10, 14}, {12, 16}, {40, 44}};
    for (const auto& c : cases) EXPECT_EQ(c[1], ProcessColumnWidth(c[0])) << "longest " << c[0];
}

// ---------------------------------------------------------------------------------------------
// Sorting and thinning

Pointer<FportLineState> Line(int port, int pid)
{
    Pointer<FportLineState> p;
    p.Attach(new FportLineState(C_WString(), C_WString(), C_WString(L"TCP"), C_WString(), pid, port), true, 1, false);
    return p;
}

TEST(PortMapSort, StableByPortFirstRowOfEachPortWinsAndNoPortRowsGo)
{
    struct Case {
        std::vector<std::pair<int, int>> input;   // (port, pid) in netstat order
        std::vector<std::pair<int, int>> output;  // rows kept, in printed order
    } cases[] = {
        {{}, {}},
        {{{80, 1}}, {{80, 1}}},
        {{{443, 1}, {80, 2}, {443, 3}, {80, 4}, {22, 5}}, {{22, 5}, {80, 2}, {443, 1}}},
        {{{-1, 1}, {135, 2}, {-1, 3}}, {{135, 2}}},
        {{{-1, 1}}, {}},
        {{{0, 7}, {0, 8}}, {{0, 7}}},
        {{{5, 1}, {5, 2}, {5, 3}, {4, 4}, {5, 5}, {4, 6}}, {{4, 4}, {5, 1}}},
    };
    for (const Case& c : cases) {
        FportLineArray in;
        for (const auto& r : c.input) in.Append(Line(r.first, r.second));
        FportLineArray out;
        SortAndThinByPort(in, &out);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < out.Count(); ++i) got.push_back(std::make_pair(out.At(i)->port, out.At(i)->pid));
        EXPECT_EQ(c.output, got);
        EXPECT_EQ(static_cast<int>(c.input.size()), in.Count());  // the input stays as it was
    }
}

TEST(PortMapSort, ManyRowsWithRepeatedPortsKeepNetstatOrderWithinAPort)
{
    // 30000 rows over 1000 ports in reverse order; within a port the pid counts up.
    FportLineArray in;
    for (int i = 0; i < 30000; ++i) in.Append(Line(1000 - i % 1000, i));
    FportLineArray out;
    SortAndThinByPort(in, &out);
    ASSERT_EQ(1000, out.Count());
    for (int i = 0; i < out.Count(); ++i) {
        EXPECT_EQ(i + 1, out.At(i)->port);
        EXPECT_EQ(999 - i, out.At(i)->pid);  // the first row netstat printed for that port
    }
}

// ---------------------------------------------------------------------------------------------
// Whole tables from netstat text

class PortMapTables : public ::testing::Test {
protected:
    void SetUp() override { FillProcesses(kSnapshot, sizeof kSnapshot / sizeof kSnapshot[0], &processes); }

    int Build(const std::string& output, unsigned codePage = 932)
    {
        return BuildPortTables(C_String(output.c_str()), codePage, processes, &commandLines, &tables);
    }

    FportInfoList processes;
    FakeCommandLines commandLines = StandardCommandLines();
    FportTables tables;
};

TEST_F(PortMapTables, EnglishOutputGivesSortedTablesJoinedToProcesses)
{
    ASSERT_EQ(1, Build(EnglishFixture()));
    const wchar_t* rpc = L"C:\\Windows\\system32\\svchost.exe -k RPCSS -p";
    const wchar_t* bonjour = L"\"C:\\Program Files\\Bonjour\\mDNSResponder.exe\"";
    ExpectRows(tables.tcp,
               {
                   {884, L"svchost", 135, L"TCP", L"LISTENING", rpc},
                   {4, L"System", 445, L"TCP", L"LISTENING", L""},
                   {7777, L"", 5040, L"TCP", L"LISTENING", L""},
                   {3120, L"Server.EXE", 49670, L"TCP", L"ESTABLISHED", L""},
                   {0, L"[System Process]", 49702, L"TCP", L"TIME_WAIT", L""},
               },
               "tcp");
    ExpectRows(tables.udp,
               {
                   {1460, L"svchost", 123, L"UDP", L"", L"C:\\Windows\\system32\\svchost.exe -k LocalService"},
                   {7777, L"", 546, L"UDP", L"", L""},
                   {2200, L"mdnsresponder", 5353, L"UDP", L"", bonjour},
               },
               "udp");
    // "[System Process]" is the longest name: 16 units.
    EXPECT_EQ(20, tables.processWidth);
}

// A long output is decoded and split piece by piece; no line may be lost, cut or mixed with its
// neighbours where one piece ends and the next begins, and Japanese states stay whole.
TEST_F(PortMapTables, LongOutputKeepsEveryRowWhole)
{
    const int tcpLines = 20000, udpLines = 5000;
    std::string output = kEnglishTitle;
    for (int i = 0; i < tcpLines; ++i)
        output += Row("TCP", "10.0.0.1:" + std::to_string(1 + i), "10.0.0.2:443",
                      i % 2 ? "\x92\xe2\x8e\x7e" : "LISTENING", std::to_string(100 + i % 7));
    for (int i = 0; i < udpLines; ++i) output += Row("UDP", "0.0.0.0:" + std::to_string(30000 + i), "*:*", "", "4");
    ASSERT_GT(output.size(), 1000000u);
    ASSERT_EQ(1, Build(output, 932));
    ASSERT_EQ(tcpLines, tables.tcp.Count());
    ASSERT_EQ(udpLines, tables.udp.Count());
    for (int i = 0; i < tcpLines; ++i) {
        const FportLineState& row = *tables.tcp.At(i);
        ASSERT_EQ(1 + i, row.port) << i;
        ASSERT_EQ(100 + i % 7, row.pid) << i;
        ASSERT_EQ(std::wstring(i % 2 ? L"停止" : L"LISTENING"), W(row.state)) << i;
    }
    for (int i = 0; i < udpLines; ++i) ASSERT_EQ(30000 + i, tables.udp.At(i)->port) << i;
}

TEST_F(PortMapTables, CommandLinesAreReadOncePerProcessAndOnlyForKnownProcesses)
{
    ASSERT_EQ(1, Build(EnglishFixture()));
    std::map<unsigned long, int> expected = {{0, 1}, {4, 1}, {884, 1}, {1460, 1}, {2200, 1}, {3120, 1}};
    EXPECT_EQ(expected, commandLines.calls);  // 7777 is not in the snapshot: never asked for
}

TEST_F(PortMapTables, OutputWithoutTcpGivesNothing)
{
    const char* cases[] = {
        "",
        // Wine's own netstat -ano: no PID column and no connections.
        "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State\r\n",
        "  UDP    0.0.0.0:123            *:*                                    1460\r\n",
        "tcp lower case only\r\n",
    };
    for (const char* output : cases) {
        tables.processWidth = 99;
        EXPECT_EQ(0, Build(output)) << output;
        EXPECT_EQ(0, tables.tcp.Count());
        EXPECT_EQ(0, tables.udp.Count());
    }
    EXPECT_TRUE(commandLines.calls.empty());
}

TEST_F(PortMapTables, FirstTcpInsideALineStartsTheFirstLine)
{
    std::string output = "garbageTCP    0.0.0.0:80      0.0.0.0:0      LISTENING       884\r\n" +
                         Row("UDP", "0.0.0.0:53", "*:*", "", "4");
    ASSERT_EQ(1, Build(output));
    EXPECT_EQ(std::vector<int>{80}, Ports(tables.tcp));
    EXPECT_EQ(std::vector<int>{53}, Ports(tables.udp));
}

TEST_F(PortMapTables, EveryLineFromTheFirstUdpOnGoesToTheUdpTable)
{
    std::string output = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:80", "0.0.0.0:0", "LISTENING", "4") +
                         Row("UDP", "0.0.0.0:53", "*:*", "", "4") +
                         Row("TCP", "0.0.0.0:81", "0.0.0.0:0", "LISTENING", "4");
    ASSERT_EQ(1, Build(output));
    EXPECT_EQ(std::vector<int>{80}, Ports(tables.tcp));
    EXPECT_EQ((std::vector<int>{53, 81}), Ports(tables.udp));
}

// A batch that the code page cannot decode is dropped, but counted: every line of it, the last
// one without its line feed too. (With a real code page the conversion replaces what it cannot
// read instead of failing, so a code page the system lacks stands in for the failure.)
TEST_F(PortMapTables, LinesThatCannotBeDecodedAreCounted)
{
    const unsigned kNoSuchCodePage = 54321;
    ASSERT_EQ(0, MultiByteToWideChar(kNoSuchCodePage, 0, "TCP", 3, nullptr, 0));
    struct Case {
        const char* name;
        std::string output;
        int lines;
    } cases[] = {
        {"whole lines",
         std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884") +
             Row("UDP", "0.0.0.0:123", "*:*", "", "1460"),
         2},
        {"no final line feed", "TCP\t0.0.0.0:135\t0.0.0.0:0\tLISTENING\t884\nUDP\t0.0.0.0:123\t*:*\t1460", 2},
        {"no table at all", "Active Connections\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        C_PortTableStream stream(kNoSuchCodePage);
        stream.Take(c.output.data(), static_cast<int>(c.output.size()));
        stream.Finish(processes, &commandLines, &tables);
        EXPECT_EQ(c.lines, stream.UndecodedLines());
        EXPECT_EQ(0, tables.tcp.Count() + tables.udp.Count());
    }
    C_PortTableStream decoded(932);
    const std::string output = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884");
    decoded.Take(output.data(), static_cast<int>(output.size()));
    decoded.Finish(processes, &commandLines, &tables);
    EXPECT_EQ(0, decoded.UndecodedLines());
    EXPECT_EQ(1, tables.tcp.Count());
}

// What each way a port map can end prints after the tables, and its exit code.
TEST(PortMapResult, ProblemLinesAndExitCodes)
{
    struct Case {
        const char* name;
        CollectEnd end;
        int netstatExit;
        bool hasTable;
        int undecoded;
        bool snapshotFailed;
        std::vector<std::wstring> lines;
        int code;
    } cases[] = {
        {"whole", CollectEnded, 0, true, 0, false, {}, 0},
        {"cancelled", CollectCancelled, 0, true, 0, false, {L"port map cancelled: no port table"}, -1},
        {"not started", CollectNoChild, 0, false, 0, false, {L"netstat could not be started: no port table"}, 3},
        {"only junk", CollectEnded, 0, false, 0, false, {L"netstat printed no port table"}, 3},
        {"stalled", CollectSilent, 0, true, 0, false, {L"netstat stalled: port table incomplete"}, 2},
        {"stalled before", CollectSilent, 0, false, 0, false, {L"netstat stalled: no port table"}, 3},
        {"failed", CollectEnded, 5, true, 0, false, {L"netstat failed (exit code 5): port table incomplete"}, 2},
        {"failed before", CollectEnded, -1, false, 0, false, {L"netstat failed (exit code -1): no port table"}, 3},
        {"undecoded",
         CollectEnded,
         0,
         true,
         7,
         false,
         {L"7 lines of netstat output could not be decoded: port table incomplete"},
         2},
        {"stalled and undecoded",
         CollectSilent,
         0,
         true,
         1,
         false,
         {L"netstat stalled: port table incomplete",
          L"1 lines of netstat output could not be decoded: port table incomplete"},
         2},
        {"no snapshot", CollectEnded, 0, true, 0, true, {L"process list got error"}, 3},
        {"stalled, no snapshot",
         CollectSilent,
         0,
         true,
         0,
         true,
         {L"netstat stalled: no port table", L"process list got error"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortMapStatus status;
        status.end = c.end;
        status.netstatExit = c.netstatExit;
        status.hasTable = c.hasTable;
        status.undecodedLines = c.undecoded;
        status.snapshotFailed = c.snapshotFailed;
        EXPECT_EQ(c.lines, PortMapProblemLines(status));
        EXPECT_EQ(c.code, PortMapExitCode(status));
    }
}

TEST_F(PortMapTables, JapaneseTitlesAreSkipped)
{
    std::string output = Bytes(L"\r\nアクティブな接続\r\n\r\n"
                               L"  プロトコル  ローカル アドレス      外部アドレス           状態            PID\r\n",
                               932) +
                         Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884") +
                         Row("UDP", "0.0.0.0:123", "*:*", "", "1460");
    ASSERT_EQ(1, Build(output, 932));
    ExpectRows(tables.tcp,
               {{884, L"svchost", 135, L"TCP", L"LISTENING", L"C:\\Windows\\system32\\svchost.exe -k RPCSS -p"}},
               "tcp");
    ExpectRows(tables.udp,
               {{1460, L"svchost", 123, L"UDP", L"", L"C:\\Windows\\system32\\svchost.exe -k LocalService"}}, "udp");
}

TEST_F(PortMapTables, TextIsDecodedWithTheGivenCodePage)
{
    // A German netstat writes code page 850: Ö is the byte 0x99 (a trade mark sign in 1252).
    std::string output = "\r\nAktive Verbindungen\r\n\r\n"
                         "  Proto  Lokale Adresse         Remoteadresse          Status           PID\r\n" +
                         Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "ABH\x99REN", "884") +
                         Row("TCP", "10.0.0.2:50000", "10.0.0.9:443", "HERGESTELLT", "884");
    ASSERT_EQ(1, Build(output, 850));
    ASSERT_EQ(2, tables.tcp.Count());
    EXPECT_EQ(L"ABHÖREN", W(tables.tcp.At(0)->state));
    EXPECT_EQ(L"HERGESTELLT", W(tables.tcp.At(1)->state));
}

TEST_F(PortMapTables, WidthCountsNamesOfRowsThatAreDroppedLater)
{
    const ProcessRecord longName[] = {{60, L"averyveryverylongname.exe"}, {61, L"short.exe"}};
    FillProcesses(longName, 2, &processes);
    // Process 60's only row has no port and is dropped, yet its name sets the width.
    std::string output = std::string(kEnglishTitle) + Row("TCP", "nowhere", "0.0.0.0:0", "LISTENING", "60") +
                         Row("TCP", "0.0.0.0:80", "0.0.0.0:0", "LISTENING", "61");
    ASSERT_EQ(1, Build(output));
    EXPECT_EQ(std::vector<int>{80}, Ports(tables.tcp));
    EXPECT_EQ(21 + 4, tables.processWidth);
}

TEST_F(PortMapTables, WidthFollowsTheLongestName)
{
    struct Case {
        const wchar_t* exeFile;
        int width;
    } cases[] = {
        {L"a.exe", 10},
        {L"ninechars.exe", 10},
        {L"tencharsxx.exe", 14},
        {L"twelve_chars.exe", 16},
        {L"UPPER_CASE_ENDING.EXE", 25},
    };
    for (const Case& c : cases) {
        FportInfoList list;
        const ProcessRecord record[] = {{70, c.exeFile}};
        FillProcesses(record, 1, &list);
        std::string output = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:80", "0.0.0.0:0", "LISTENING", "70");
        FportTables t;
        ASSERT_EQ(1, BuildPortTables(C_String(output.c_str()), 932, list, &commandLines, &t));
        EXPECT_EQ(c.width, t.processWidth) << ToUtf8(c.exeFile);
    }
}

TEST_F(PortMapTables, ManyLinesOfFewProcessesReadEachCommandLineOnce)
{
    std::string output = kEnglishTitle;
    for (int i = 0; i < 20000; ++i) {
        static const char* pids[] = {"884", "1460", "2200", "4"};
        output += Row("TCP", "10.0.0.2:" + std::to_string(1 + i % 5000), "10.0.0.9:443", "ESTABLISHED", pids[i % 4]);
    }
    output += Row("UDP", "0.0.0.0:123", "*:*", "", "1460");
    ASSERT_EQ(1, Build(output));
    ASSERT_EQ(5000, tables.tcp.Count());
    for (int i = 0; i < tables.tcp.Count(); ++i) ASSERT_EQ(i + 1, tables.tcp.At(i)->port);
    std::map<unsigned long, int> expected = {{4, 1}, {884, 1}, {1460, 1}, {2200, 1}};
    EXPECT_EQ(expected, commandLines.calls);
}

TEST_F(PortMapTables, WithoutACommandLineSourcePathsStayEmpty)
{
    ASSERT_EQ(1, BuildPortTables(C_String(EnglishFixture().c_str()), 932, processes, nullptr, &tables));
    ASSERT_EQ(5, tables.tcp.Count());
    EXPECT_EQ(L"svchost", W(tables.tcp.At(0)->process));
    EXPECT_EQ(L"", W(tables.tcp.At(0)->path));
}

// ---------------------------------------------------------------------------------------------
// Printed text

TEST(PortMapFormat, HeaderAndRowsAreTabSeparatedAndPadded)
{
    EXPECT_EQ(L"PID  \tProcess   \tPort\tProto\tState      \tPath\n", W(FormatPortHeader(10)));
    EXPECT_EQ(L"PID  \tProcess         \tPort\tProto\tState      \tPath\n", W(FormatPortHeader(16)));

    std::wstring longPath(519, L'p');
    struct Case {
        int width;
        int pid;
        const wchar_t* process;
        int port;
        const wchar_t* proto;
        const wchar_t* state;
        std::wstring path;
        std::wstring row;
    } cases[] = {
        {10, 884, L"svchost", 135, L"TCP", L"LISTENING", L"C:\\svchost.exe -k",
         L"884  \tsvchost   \t135\tTCP\tLISTENING  \tC:\\svchost.exe -k\n"},
        // UDP: the empty state is still padded to 11.
        {10, 1460, L"svchost", 123, L"UDP", L"", L"x", L"1460 \tsvchost   \t123\tUDP\t           \tx\n"},
        // A process missing from the snapshot: empty but padded name.
        {16, 7777, L"", 5040, L"TCP", L"LISTENING", L"", L"7777 \t                \t5040\tTCP\tLISTENING  \t\n"},
        {14, 123456, L"tencharsxx", 65535, L"TCP", L"ESTABLISHED", L"",
         L"123456\ttencharsxx    \t65535\tTCP\tESTABLISHED\t\n"},
        {10, 8, L"メモ帳", 80, L"TCP", L"ABHÖREN", L"", L"8    \tメモ帳       \t80\tTCP\tABHÖREN    \t\n"},
        {10, 9, L"long", 1, L"TCP", L"X", longPath, L"9    \tlong      \t1\tTCP\tX          \t" + longPath + L"\n"},
        // Negative numbers keep their sign and padding; a process name at the width gets none.
        {10, -1, L"", -1, L"TCP", L"X", L"", L"-1   \t          \t-1\tTCP\tX          \t\n"},
        {10, INT_MIN, L"abcdefghij", 0, L"UDP", L"ESTABLISHED1", L"p",
         L"-2147483648\tabcdefghij\t0\tUDP\tESTABLISHED1\tp\n"},
    };
    for (const Case& c : cases) {
        FportLineState line(C_WString(c.path.c_str()), C_WString(c.process), C_WString(c.proto), C_WString(c.state),
                            c.pid, c.port);
        EXPECT_EQ(c.row, W(FormatPortRow(c.width, line)));
    }
}

// Standard output goes to a file while it lives; Text() is what was written.
class StdoutToFile {
public:
    StdoutToFile(const std::wstring& file, int mode) : m_file(file)
    {
        fflush(stdout);
        m_saved = _dup(1);
        const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | mode, _S_IREAD | _S_IWRITE);
        _dup2(fd, 1);
        _close(fd);
    }
    ~StdoutToFile() { Restore(); }
    std::string Restore()
    {
        if (m_saved >= 0) {
            fflush(stdout);
            _dup2(m_saved, 1);
            _close(m_saved);
            m_saved = -1;
        }
        std::ifstream in(m_file.c_str(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        DeleteFileW(m_file.c_str());
        return text;
    }

private:
    std::wstring m_file;
    int m_saved;
};

// The console output converts rows at once; the bytes must be those the runtime's own wide printing
// gives, in the Japanese locale vakto sets, for every character code page 932 holds (best-fit
// mappings too). A character it cannot hold becomes one '?', where the runtime stopped the line.
TEST(PortMapFormat, ConsoleOutputWritesWhatTheRuntimeWould)
{
    struct {
        std::wstring text;
        std::wstring held;  // what the code page can show of it
    } const cases[] = {
        {L"884  \tsvchost   \t135\tTCP\tLISTENING  \tC:\\svchost.exe -k\n", L""},
        {L"8    \tメモ帳       \t80\tTCP\t待機        \tC:\\ﾒﾓ\\帳.exe\n", L""},
        {L"1    \tx\t1\tTCP\t€ sign     \t\n", L"1    \tx\t1\tTCP\t? sign     \t\n"},  // not in code page 932
        {L"2    \tx\t2\tTCP\t¥ and \x2225\t\n", L""},                                  // best-fit mappings
        {L"3    \tx\t3\tTCP\t\xD800 lone\t\n", L"3    \tx\t3\tTCP\t? lone\t\n"},       // a lone surrogate
        {L"4    \tx\t4\tTCP\t\xD83D\xDE00\t\n", L"4    \tx\t4\tTCP\t?\t\n"},           // a pair: one character
        {std::wstring(700, L'ア') + L"\n", L""},                                       // a long row
        {L"", L""},
    };
    const char* previous = setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    ASSERT_NE(nullptr, setlocale(LC_CTYPE, "japanese"));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"port_map_console_" + std::to_wstring(GetCurrentProcessId());
    // vakto's standard output is in text mode, redirected here to a file.
    const tarnel::common::S_TextRoute redirected = {tarnel::common::RouteBytes, 932};
    tarnel::common::tarnel_SetTextRoute(stdout, &redirected);
    for (const auto& c : cases) {
        StdoutToFile ours(base + L"_ours.txt", _O_TEXT);
        C_ConsolePortMapOutput console;
        console.Formatted(c.text.c_str());
        const std::string got = ours.Restore();
        StdoutToFile runtime(base + L"_runtime.txt", _O_TEXT);
        wprintf(L"%ls", (c.held.empty() ? c.text : c.held).c_str());
        const std::string want = runtime.Restore();
        EXPECT_TRUE(want == got) << ToUtf8(c.text.substr(0, 40)) << ": " << want.size() << " vs " << got.size()
                                 << " bytes";
    }
    tarnel::common::tarnel_SetTextRoute(stdout, nullptr);
    setlocale(LC_CTYPE, saved.c_str());
}

// Collects the report as text: lines get their line end, formatted text has its own.
class TextOutput : public I_PortMapOutput {
public:
    std::wstring text;
    virtual void Line(const wchar_t* t) { text += std::wstring(t) + L"\n"; }
    virtual void Formatted(const wchar_t* t) { text += t; }
};

TEST_F(PortMapTables, ReportIsBannerTcpTableEmptyLineUdpTable)
{
    ASSERT_EQ(1, Build(EnglishFixture()));
    TextOutput out;
    WritePortMap(tables, &out);
    std::wstring expected =
        L"vakto command fport v1.04 - TCP/IP Process to Port Mapper\n"
        L"vakto - Windows process-control toolset\n"
        L"\n"
        L"PID  \tProcess             \tPort\tProto\tState      \tPath\n"
        L"884  \tsvchost             \t135\tTCP\tLISTENING  \tC:\\Windows\\system32\\svchost.exe -k RPCSS -p\n"
        L"4    \tSystem              \t445\tTCP\tLISTENING  \t\n"
        L"7777 \t                    \t5040\tTCP\tLISTENING  \t\n"
        L"3120 \tServer.EXE          \t49670\tTCP\tESTABLISHED\t\n"
        L"0    \t[System Process]    \t49702\tTCP\tTIME_WAIT  \t\n"
        L"\n"
        L"1460 \tsvchost             \t123\tUDP\t           \tC:\\Windows\\system32\\svchost.exe -k LocalService\n"
        L"7777 \t                    \t546\tUDP\t           \t\n"
        L"2200 \tmdnsresponder       \t5353\tUDP\t           \t\"C:\\Program Files\\Bonjour\\mDNSResponder.exe\"\n";
    EXPECT_EQ(expected, out.text);
}

TEST_F(PortMapTables, EmptyUdpTableStillPrintsItsEmptyLine)
{
    ASSERT_EQ(1, Build(std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:445", "0.0.0.0:0", "LISTENING", "4")));
    TextOutput out;
    WritePortMap(tables, &out);
    std::vector<std::wstring> lines = Lines(out.text);
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(L"4    \tSystem    \t445\tTCP\tLISTENING  \t", lines[4]);
    EXPECT_EQ(L"", lines[5]);
    EXPECT_EQ(L'\n', out.text.back());
}

// ---------------------------------------------------------------------------------------------
// Streaming: however the output arrives, the tables are those of the whole output built the old
// way (the oracle)

void ExpectSameTables(const FportTables& expected, const FportTables& actual)
{
    EXPECT_EQ(expected.processWidth, actual.processWidth);
    const FportLineArray* want[2] = {&expected.tcp, &expected.udp};
    const FportLineArray* got[2] = {&actual.tcp, &actual.udp};
    for (int t = 0; t < 2; ++t) {
        FportLineArray& w = const_cast<FportLineArray&>(*want[t]);
        FportLineArray& g = const_cast<FportLineArray&>(*got[t]);
        ASSERT_EQ(w.Count(), g.Count()) << (t ? "udp" : "tcp");
        for (int i = 0; i < w.Count(); ++i) {
            const FportLineState& a = *w.At(i);
            const FportLineState& b = *g.At(i);
            ASSERT_TRUE(a.port == b.port && a.pid == b.pid && W(a.proto) == W(b.proto) && W(a.state) == W(b.state) &&
                        W(a.process) == W(b.process) && W(a.path) == W(b.path))
                << (t ? "udp" : "tcp") << " row " << i << ": port " << a.port << " vs " << b.port;
        }
    }
}

class PortMapStream : public PortMapTables {
protected:
    // The oracle's tables of `output` (which ends at its first NUL, as a C string does).
    void BuildOracle(const std::string& output, unsigned codePage = 932)
    {
        FakeCommandLines lines = StandardCommandLines();
        oracleResult = OracleBuildPortTables(C_String(output.c_str()), codePage, processes, &lines, &oracle);
    }
    // The stream's tables of `output` handed over in pieces that end at `cuts`.
    int Stream(const std::string& output, const std::vector<size_t>& cuts, unsigned codePage = 932)
    {
        C_PortTableStream stream(codePage);
        size_t at = 0;
        for (size_t cut : cuts) {
            if (cut > output.size()) cut = output.size();
            if (cut > at) stream.Take(output.data() + at, static_cast<int>(cut - at));
            at = cut;
        }
        if (at < output.size()) stream.Take(output.data() + at, static_cast<int>(output.size() - at));
        FakeCommandLines lines = StandardCommandLines();
        return stream.Finish(processes, &lines, &tables);
    }
    void ExpectOracle(int result)
    {
        EXPECT_EQ(oracleResult, result);
        ExpectSameTables(oracle, tables);
    }

    FportTables oracle;
    int oracleResult = -1;
};

// Every place where the output can be cut in two: inside a CR LF, inside a run of blanks, inside
// a double-byte character, inside "TCP" before the first connection line, at the very end.
TEST_F(PortMapStream, EveryTwoPieceSplitGivesTheOracleTables)
{
    const std::string outputs[] = {
        EnglishFixture(),
        // Lone CRs, tabs among the blanks, a Japanese state, a last line without its line end.
        "\r\nActive\rConnections\r\r\n  Proto  Local\r\n  TC" + std::string("\t \t") +
            Row("TCP", "0.0.0.0:80", "0.0.0.0:0", "\x92\xe2\x8e\x7e", "884") +
            "  TCP \t 0.0.0.0:81 \t\t x \t LISTENING 4\r" + Row("UDP", "[fe80::1c2d%5]:546", "*:*", "", "2200") +
            "  UDP    0.0.0.0:53   *:*   1460",
        // A NUL byte ends the text: the rows after it never show.
        EnglishFixture() + std::string(1, '\0') + Row("TCP", "0.0.0.0:7", "0.0.0.0:0", "LISTENING", "4"),
        // No "TCP" at all.
        "\r\nActive Connections\r\n\r\n  Proto  Local Address\r\n",
    };
    for (const std::string& output : outputs) {
        BuildOracle(output);
        for (size_t cut = 0; cut <= output.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            ExpectOracle(Stream(output, {cut}));
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(PortMapStream, OneByteAtATimeAndRandomPiecesGiveTheOracleTables)
{
    std::string output = EnglishFixture();
    for (int i = 0; i < 3000; ++i)
        output += Row("TCP", "10.0.0.1:" + std::to_string(1 + i % 900), "10.0.0.2:443",
                      i % 2 ? "\x92\xe2\x8e\x7e" : "ESTABLISHED", std::to_string(i % 5 ? 884 : 7777));
    output += Row("UDP", "[fe80::1c2d:3e4f:5a6b:7c8d%5]:547", "*:*", "", "2200");
    BuildOracle(output);
    std::vector<size_t> ones;
    for (size_t i = 1; i < output.size(); ++i) ones.push_back(i);
    ExpectOracle(Stream(output, ones));
    std::mt19937 random(22);
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> cuts;
        for (size_t at = 0; at < output.size();) cuts.push_back(at += 1 + random() % 9000);
        ExpectOracle(Stream(output, cuts));
    }
}

// Reads of the pipe end where they will: an IPv6 address with a zone id ("%5") cut at each of
// its units by a 64 KiB read, as the collection reads.
TEST_F(PortMapStream, Ipv6ZoneIdAtABlockBoundary)
{
    const size_t block = 64 * 1024;
    const std::string zoneLine = Row("UDP", "[fe80::1c2d:3e4f:5a6b:7c8d%5]:546", "*:*", "", "2200");
    for (size_t shift = 0; shift <= zoneLine.size(); ++shift) {
        SCOPED_TRACE("block ends " + std::to_string(shift) + " bytes into the line");
        std::string output = std::string(kEnglishTitle);
        for (int i = 0; output.size() + 90 < block - shift; ++i)
            output += Row("TCP", "10.0.0.1:" + std::to_string(1 + i), "10.0.0.2:443", "ESTABLISHED", "884");
        output += std::string(block - shift - output.size() - 2, ' ') + "\r\n";  // a blank line up to the place
        ASSERT_EQ(block - shift, output.size());
        output += zoneLine + Row("UDP", "[fe80::1%12]:547", "*:*", "", "7777");
        BuildOracle(output);
        ExpectOracle(Stream(output, {block, 2 * block}));
        ASSERT_EQ(2, tables.udp.Count());
        EXPECT_EQ(546, tables.udp.At(0)->port);
        EXPECT_EQ(2200, tables.udp.At(0)->pid);
        EXPECT_EQ(547, tables.udp.At(1)->port);
    }
}

// A netstat of a million lines: ports repeat and run past 65535, IPv4, IPv6 and zone ids, English
// and Japanese states, known and unknown processes; read in 64 KiB pieces. The printed report
// must be the one the old way printed, byte for byte.
TEST_F(PortMapStream, MillionLineTableMatchesTheOracle)
{
    const ProcessRecord more[] = {{5000, L"averyveryverylongname.exe"}, {5004, L"Java.EXE"}};
    FillProcesses(more, 2, &processes);
    const char* states[] = {"ESTABLISHED", "TIME_WAIT", "LISTENING", "\x91\xd2\x8b\x40", "CLOSE_WAIT"};
    const char* pids[] = {"884", "1460", "2200", "3120", "7777", "4", "0", "5000", "5004"};
    std::string output = kEnglishTitle;
    output.reserve(100u * 1000u * 1000u);
    const int lines = 1000000, tcpLines = 700000;
    for (int i = 0; i < lines; ++i) {
        // 7919 and 70001 share no factor: every port from 1 to 70001 comes up.
        const int port = 1 + static_cast<int>((static_cast<long long>(i) * 7919) % 70001);
        const std::string pid = pids[(i / 3) % 9];
        if (i < tcpLines) {
            const std::string local = i % 5 == 0 ? "[fe80::" + std::to_string(i % 97) + "%" + std::to_string(i % 13) +
                                                       "]:" + std::to_string(port)
                                                 : (i % 5 == 1 ? "[::]:" : "192.168.1.20:") + std::to_string(port);
            output += Row("TCP", local, "93.184.216.34:443", states[i % 5], pid);
        } else {
            output += Row("UDP", (i % 4 ? "0.0.0.0:" : "[::1]:") + std::to_string(port), "*:*", "", pid);
        }
    }
    BuildOracle(output);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < output.size();) cuts.push_back(at += 64 * 1024);
    ExpectOracle(Stream(output, cuts));
    ASSERT_EQ(65535, tables.tcp.Count());
    TextOutput want, got, printed;
    WritePortMap(oracle, &want);
    WritePortMap(tables, &got);
    EXPECT_TRUE(want.text == got.text);
    EXPECT_GT(got.text.size(), 65535u * 20);
    // The report as vakto prints it: row by row from the stream, without the tables.
    C_PortTableStream stream(932);
    for (size_t at = 0; at < output.size(); at += 64 * 1024)
        stream.Take(output.data() + at, static_cast<int>(std::min<size_t>(64 * 1024, output.size() - at)));
    FakeCommandLines printedLines = StandardCommandLines();
    ASSERT_EQ(1, stream.FinishAndWrite(processes, &printedLines, &printed));
    EXPECT_TRUE(want.text == printed.text);
}

// The line parser finds the same fields as the old parse with wide-string cuts, on lines made of
// the units that matter to it: tabs, blanks, colons, signs, ASCII, full-width and Arabic digits.
TEST(PortMapLine, ParserAgreesWithTheWideStringParseOnRandomLines)
{
    const wchar_t units[] = L"\t\t\t\t TUDPC:::[]%%0123456789+-xX\x3000\xff10\xff15\x0663\x5f85\x00b2\r";
    const int count = static_cast<int>(wcslen(units));
    std::mt19937 random(4);
    for (int n = 0; n < 200000; ++n) {
        std::wstring line;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) line += units[random() % count];
        FportLineFields fast, old;
        ParseFportLine(C_WString(line.c_str()), &fast);
        OracleParseFportLine(C_WString(line.c_str()), &old);
        ASSERT_TRUE(W(fast.proto) == W(old.proto) && W(fast.state) == W(old.state) && fast.pid == old.pid &&
                    fast.port == old.port)
            << ToUtf8(line.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// The system's netstat, replaced by tests/helpers/fake_netstat.exe

// A directory of its own under the temp directory, removed with its files.
class TempDir {
public:
    explicit TempDir(const std::wstring& name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + name + L"_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    // A child that just ended (or Wine's console host of one) may still hold the directory for
    // a moment: retry for a while.
    ~TempDir()
    {
        for (int attempt = 0; attempt < 50 && !RemoveAll(); ++attempt) Sleep(50);
    }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }
    const std::wstring& Path() const { return m_path; }

private:
    bool RemoveAll() const
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(File(data.cFileName).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        return RemoveDirectoryW(m_path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
               GetLastError() == ERROR_PATH_NOT_FOUND;
    }

    std::wstring m_path;
};

// A netstat.exe where a search by bare name would find it first; its rows (port 6666) must
// never show.
bool PlantNetstat(const TempDir& dir)
{
    std::string planted = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:6666", "0.0.0.0:0", "LISTENING", "4");
    return CopyFileW(BinPath(L"fake_netstat.exe").c_str(), dir.File(L"netstat.exe").c_str(), FALSE) &&
           WriteBytes(dir.File(L"netstat.txt"), planted);
}

// Restores the current directory on scope exit.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::wstring& path)
    {
        wchar_t old[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, old);
        m_old = old;
        SetCurrentDirectoryW(path.c_str());
    }
    ~CurrentDirectory() { SetCurrentDirectoryW(m_old.c_str()); }

private:
    std::wstring m_old;
};

TEST(PortMapNetstat, RunByItsFullPathInTheSystemDirectory)
{
    EXPECT_EQ(L"\"" + SystemDirectory() + L"\\netstat.exe\" -ano", W(NetstatCommandLine()));
}

TEST(PortMapNetstat, CollectsAllOutputAcrossChunks)
{
    // Several 10240-byte chunks and a partial last one.
    std::string output = kEnglishTitle;
    for (int i = 0; output.size() < 3 * 10240 + 777; ++i)
        output += Row("TCP", "10.0.0.2:" + std::to_string(1000 + i), "10.0.0.9:443", "ESTABLISHED", "884");
    FakeSystemNetstat netstat;
    ASSERT_TRUE(netstat.Install(output));
    ByteCollector collected;
    EXPECT_EQ(static_cast<long long>(output.size()), CollectNetstatOutput(&collected));
    EXPECT_TRUE(output == collected.bytes);
    EXPECT_EQ(L"\"" + SystemDirectory() + L"\\netstat.exe\" -ano", netstat.CommandLine());
}

// A netstat that prints and then hangs: its output is kept, and it is not left running once
// the collection has given up on it (the 20-second budget is waited out here).
TEST(PortMapNetstat, StalledNetstatIsEndedAndWhatItPrintedIsKept)
{
    const std::string output = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884");
    FakeSystemNetstat netstat;
    ASSERT_TRUE(netstat.Install(output));
    struct StallMarker {
        std::wstring file = SystemDirectory() + L"\\netstat.stall";
        ~StallMarker() { DeleteFileW(file.c_str()); }
    } marker;
    ASSERT_TRUE(WriteBytes(marker.file, ""));
    ByteCollector collected;
    EXPECT_EQ(static_cast<long long>(output.size()), CollectNetstatOutput(&collected));
    EXPECT_TRUE(output == collected.bytes);
    EXPECT_TRUE(netstat.Ran());
    // No netstat.exe started by this process is left.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    int left = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(entry.szExeFile, L"netstat.exe") == 0)
            ++left;
    }
    CloseHandle(snapshot);
    EXPECT_EQ(0, left);
}

TEST(PortMapNetstat, NetstatThatPrintsNothingGivesNothing)
{
    FakeSystemNetstat netstat;
    ASSERT_TRUE(netstat.Install(""));
    ByteCollector collected;
    NetstatRun run;
    run.exitCode = 99;
    EXPECT_EQ(0, CollectNetstatOutput(&collected, nullptr, &run));
    EXPECT_TRUE(netstat.Ran());
    EXPECT_EQ(CollectEnded, run.end);
    EXPECT_EQ(0, run.exitCode);
}

// A netstat that ends early with an error code is told from one that ended well, and one that
// is not there from one that printed nothing.
TEST(PortMapNetstat, HowNetstatEndedIsReported)
{
    const std::string output = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884");
    {
        FakeSystemNetstat netstat;
        ASSERT_TRUE(netstat.Install(output));
        ASSERT_TRUE(netstat.CutAfter(10, 3));
        ByteCollector collected;
        NetstatRun run;
        EXPECT_EQ(10, CollectNetstatOutput(&collected, nullptr, &run));
        EXPECT_EQ(CollectEnded, run.end);
        EXPECT_EQ(3, run.exitCode);
    }
    {
        FakeSystemNetstat netstat;
        ASSERT_TRUE(netstat.Remove());
        ByteCollector collected;
        NetstatRun run;
        run.end = CollectEnded;
        EXPECT_EQ(0, CollectNetstatOutput(&collected, nullptr, &run));
        EXPECT_EQ(CollectNoChild, run.end);
        EXPECT_FALSE(netstat.Ran());
    }
}

TEST(PortMapNetstat, NetstatInTheCurrentDirectoryIsNotRun)
{
    std::string output = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884");
    FakeSystemNetstat netstat;
    ASSERT_TRUE(netstat.Install(output));
    TempDir dir(L"port_map_cwd");
    ASSERT_TRUE(PlantNetstat(dir));
    CurrentDirectory cwd(dir.Path());
    ByteCollector collected;
    CollectNetstatOutput(&collected);
    EXPECT_TRUE(output == collected.bytes);
    EXPECT_FALSE(FileExists(dir.File(L"netstat.ran")));
    EXPECT_TRUE(netstat.Ran());
}

// The limit counts from the last byte that arrived: a child that has gone quiet without ending is
// given up (while it still runs) and what it wrote before is kept; a child that keeps writing
// for longer than the limit is read to its end.
TEST(PortMapNetstat, CollectionEndsAfterItsSilenceLimitButNeverCutsATalkingChild)
{
    TempDir dir(L"port_map_stall");
    const std::string text = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:135", "0.0.0.0:0", "LISTENING", "884") +
                             Row("UDP", "0.0.0.0:123", "*:*", "", "1460");
    const wchar_t* helpers[] = {L"staller", L"talker"};
    for (const wchar_t* name : helpers) {
        ASSERT_TRUE(
            CopyFileW(BinPath(L"fake_netstat.exe").c_str(), dir.File(std::wstring(name) + L".exe").c_str(), FALSE));
        ASSERT_TRUE(WriteBytes(dir.File(std::wstring(name) + L".txt"), text));
    }
    ASSERT_TRUE(WriteBytes(dir.File(L"staller.stall"), ""));
    // 30 bytes every 600 ms: about 5 s of output, well beyond the silence limit below. The limit
    // also covers the start of the child, which can be slow on a loaded machine.
    ASSERT_TRUE(WriteBytes(dir.File(L"talker.pace"), "30 600"));
    const std::wstring target = Quote(BinPath(L"vakto_target.exe"));
    struct Case {
        const char* name;
        std::wstring commandLine;
        unsigned long silenceMs;
        long long bytes;
        CollectEnd end;
        int stillRunning;
    } cases[] = {
        {"ends by itself", target + L" --print-bytes 250000", 20000, 250000, CollectEnded, 0},
        {"prints nothing and never ends", target + L" --lifetime 30000", 300, 0, CollectSilent, 1},
        {"prints, then stalls", Quote(dir.File(L"staller.exe")), 3000, static_cast<long long>(text.size()),
         CollectSilent, 1},
        {"keeps talking past the limit", Quote(dir.File(L"talker.exe")), 3000, static_cast<long long>(text.size()),
         CollectEnded, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarnel::C_Process child;
        ASSERT_NE(0xFFFFFFFFUL, child.Run(C_WString(c.commandLine.c_str()), 0, 1, 0, nullptr, nullptr));
        ByteCollector collected;
        CollectEnd end = CollectNoChild;
        EXPECT_EQ(c.bytes, CollectChildOutput(&child, c.silenceMs, &collected, nullptr, &end));
        EXPECT_EQ(c.bytes, static_cast<long long>(collected.bytes.size()));
        EXPECT_EQ(c.end, end);
        // Waiting for the end instead would have let every child here end first.
        if (c.stillRunning)
            EXPECT_EQ(1, child.IsExist());
        else
            EXPECT_EQ(0, child.Join(10000));
        child.Terminate();
    }
}

// A cancel (Ctrl+C) is seen while the pipe is quiet, long before the silence limit.
TEST(PortMapNetstat, CancelEndsTheCollectionOfAQuietChild)
{
    tarnel::C_Process child;
    ASSERT_NE(0xFFFFFFFFUL, child.Run(C_WString((Quote(BinPath(L"vakto_target.exe")) + L" --lifetime 30000").c_str()),
                                      0, 1, 0, nullptr, nullptr));
    volatile long cancel = 1;
    ByteCollector collected;
    CollectEnd end = CollectNoChild;
    const DWORD start = GetTickCount();
    EXPECT_EQ(0, CollectChildOutput(&child, 20000, &collected, &cancel, &end));
    EXPECT_EQ(CollectCancelled, end);
    EXPECT_LT(GetTickCount() - start, 10000u);
    child.Terminate();
}

TEST(PortMapNetstat, SnapshotHoldsThisProcess)
{
    FportInfoList processes;
    ASSERT_EQ(1, SnapshotProcesses(&processes));
    int found = 0;
    for (FportInfoList::Node* n = processes.First(); n; n = processes.Next(n)) {
        if (n->value->pid == GetCurrentProcessId()) {
            ++found;
            EXPECT_EQ(L"test_port_map.exe", W(n->value->exeFile));
        }
    }
    EXPECT_EQ(1, found);
}

TEST(PortMapNetstat, CommandLineOfARunningProcess)
{
    std::wstring commandLine = Quote(BinPath(L"vakto_target.exe")) + L" --lifetime 60000";
    TargetProcess target;
    ASSERT_TRUE(target.StartRaw(commandLine));
    ASSERT_TRUE(target.WaitReady());
    C_ProcessCommandLineSource source;
    C_WString path;
    ASSERT_EQ(1, source.CommandLine(target.Pid(), &path));
    EXPECT_EQ(commandLine, W(path));
}

// ---------------------------------------------------------------------------------------------
// vakto.exe /c port and /c fport end to end

// The fixture of the end-to-end tests: rows of a live target process and of a process id that
// no process has, and the tables vakto must print for it.
struct LiveFixture {
    std::string netstat;
    std::vector<std::wstring> expected;
};

LiveFixture MakeLiveFixture(DWORD targetPid, const std::wstring& targetCommandLine)
{
    const std::string pid = std::to_string(targetPid);
    const std::string missing = "99997";  // not a multiple of 4: no process has it
    LiveFixture f;
    f.netstat = std::string(kEnglishTitle) + Row("TCP", "0.0.0.0:7070", "0.0.0.0:0", "LISTENING", pid) +
                Row("TCP", "127.0.0.1:7070", "127.0.0.1:50001", "ESTABLISHED", pid) +
                Row("TCP", "0.0.0.0:5050", "0.0.0.0:0", "LISTENING", missing) +
                Row("TCP", "[::]:7070", "[::]:0", "LISTENING", pid) + Row("UDP", "0.0.0.0:7071", "*:*", "", pid) +
                Row("UDP", "[::]:5051", "*:*", "", missing);
    const std::wstring p = PadRight(std::to_wstring(targetPid), 5);
    // "vakto_target" has 12 units: a process column of 16.
    f.expected = {
        L"vakto command fport v1.04 - TCP/IP Process to Port Mapper",
        L"vakto - Windows process-control toolset",
        L"",
        L"PID  \tProcess         \tPort\tProto\tState      \tPath",
        L"99997\t                \t5050\tTCP\tLISTENING  \t",
        p + L"\tvakto_target    \t7070\tTCP\tLISTENING  \t" + targetCommandLine,
        L"",
        L"99997\t                \t5051\tUDP\t           \t",
        p + L"\tvakto_target    \t7071\tUDP\t           \t" + targetCommandLine,
    };
    return f;
}

class PortMapEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        commandLine = Quote(BinPath(L"vakto_target.exe")) + L" --lifetime 60000";
        ASSERT_TRUE(target.StartRaw(commandLine));
        ASSERT_TRUE(target.WaitReady());
        fixture = MakeLiveFixture(target.Pid(), commandLine);
        ASSERT_TRUE(netstat.Install(fixture.netstat));
    }

    std::wstring commandLine;
    TargetProcess target;
    LiveFixture fixture;
    FakeSystemNetstat netstat;
};

TEST_F(PortMapEndToEnd, PortAndFportPrintTheSameTables)
{
    const wchar_t* commands[] = {L"/c port", L"/c fport"};
    for (const wchar_t* command : commands) {
        SCOPED_TRACE(ToUtf8(command));
        RunResult r = RunVakto(command);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(0, r.Code());
        EXPECT_EQ(fixture.expected, Lines(r.Text()));
        EXPECT_TRUE(r.output.find("\r\n") != std::string::npos);
    }
}

TEST_F(PortMapEndToEnd, NetstatBesideVaktoOrInTheCurrentDirectoryIsNotRun)
{
    TempDir programDir(L"port_map_exe");
    TempDir currentDir(L"port_map_dir");
    ASSERT_TRUE(CopyFileW(BinPath(L"vakto.exe").c_str(), programDir.File(L"vakto.exe").c_str(), FALSE));
    ASSERT_TRUE(PlantNetstat(programDir));
    ASSERT_TRUE(PlantNetstat(currentDir));
    RunOptions options;
    options.directory = currentDir.Path().c_str();
    RunResult r = RunProgram(Quote(programDir.File(L"vakto.exe")) + L" /c port", options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(0, r.Code());
    EXPECT_EQ(fixture.expected, Lines(r.Text()));
    EXPECT_FALSE(FileExists(programDir.File(L"netstat.ran")));
    EXPECT_FALSE(FileExists(currentDir.File(L"netstat.ran")));
    EXPECT_TRUE(netstat.Ran());
}

// netstat writes a few bytes at a time, so lines, CR LF pairs and addresses arrive split over
// many reads.
TEST_F(PortMapEndToEnd, LinesSplitAcrossReadsGiveTheSameTables)
{
    ASSERT_TRUE(netstat.Install(fixture.netstat, "7 2"));
    RunResult r = RunVakto(L"/c port");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(0, r.Code());
    EXPECT_EQ(fixture.expected, Lines(r.Text()));
}

// A netstat that needs longer than the 20-second limit in all, but never pauses for long, has
// its whole output printed.
TEST_F(PortMapEndToEnd, SlowNetstatThatKeepsTalkingIsNotCut)
{
    const size_t pieces = 24;
    const size_t bytes = (fixture.netstat.size() + pieces - 1) / pieces;
    ASSERT_TRUE(netstat.Install(fixture.netstat, std::to_string(bytes) + " 1000"));
    const DWORD start = GetTickCount();
    RunResult r = RunVakto(L"/c port");
    ASSERT_TRUE(r.started);
    EXPECT_GT(GetTickCount() - start, 20000u);
    EXPECT_EQ(0, r.Code());
    EXPECT_EQ(fixture.expected, Lines(r.Text()));
}

// A netstat that ends early with an error: the rows it printed, then the line that says the
// table is incomplete; cut before its first row, no table at all.
TEST_F(PortMapEndToEnd, NetstatThatFailsMidwayGivesAnIncompleteTable)
{
    // Up to the end of the first UDP row: every TCP row and one UDP row.
    const size_t udp = fixture.netstat.find("UDP");
    const size_t cut = fixture.netstat.find("\r\n", udp) + 2;
    ASSERT_TRUE(netstat.CutAfter(cut, 1));
    RunResult r = RunVakto(L"/c port");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(2, r.Code());
    std::vector<std::wstring> expected = fixture.expected;
    expected.erase(expected.begin() + 7);  // the UDP row of the process that is not there
    expected.push_back(L"netstat failed (exit code 1): port table incomplete");
    EXPECT_EQ(expected, Lines(r.Text()));

    ASSERT_TRUE(netstat.CutAfter(sizeof kEnglishTitle - 10, 1));
    r = RunVakto(L"/c port");
    EXPECT_EQ(3, r.Code());
    EXPECT_EQ(L"netstat failed (exit code 1): no port table\r\n", r.Text());
}

// A netstat that prints and then hangs: after 20 s without output the tables show what it
// printed, and a line says they may lack the rest.
TEST_F(PortMapEndToEnd, StalledNetstatGivesAnIncompleteTable)
{
    ASSERT_TRUE(netstat.Stall());
    RunResult r = RunVakto(L"/c port");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(2, r.Code());
    std::vector<std::wstring> expected = fixture.expected;
    expected.push_back(L"netstat stalled: port table incomplete");
    EXPECT_EQ(expected, Lines(r.Text()));
}

// Output without a connection table, and no netstat at all: one line each, never a silent
// success.
TEST(PortMapEndToEndAbsent, NoTableSaysSoAndFails)
{
    const struct {
        const char* name;
        const char* output;  // null: no netstat
        const wchar_t* line;
    } cases[] = {
        {"prints nothing", "", L"netstat printed no port table"},
        {"titles only",
         "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State\r\n",
         L"netstat printed no port table"},
        {"junk", "\x01\x02garbage\r\nmore garbage without a table\r\n", L"netstat printed no port table"},
        {"missing", nullptr, L"netstat could not be started: no port table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemNetstat netstat;
        ASSERT_TRUE(c.output ? netstat.Install(c.output) : netstat.Remove());
        RunResult r = RunVakto(L"/c port");
        ASSERT_TRUE(r.started);
        EXPECT_EQ(3, r.Code());
        EXPECT_EQ(std::wstring(c.line) + L"\r\n", r.Text());
        EXPECT_EQ(c.output != nullptr, netstat.Ran());
    }
}

}  // namespace
