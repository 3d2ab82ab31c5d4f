// Tables for scripts without processes: the CSV and JSON writers read back by strict readers,
// the readers' refusals, the stopped report's rows and the port map's rows, and the reports'
// column declarations that the text and the tables both render.
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/table_readers.h"
#include "foundation/language.h"
#include "vakto/command_line.h"
#include "vakto/port_map.h"
#include "vakto/process_list.h"
#include "vakto/report_columns.h"
#include "vakto/stopped_list.h"
#include "vakto/table_output.h"

using testsupport::JsonValue;
using testsupport::ParseCsv;
using testsupport::ParseJson;

namespace {

typedef std::vector<std::vector<std::string>> Records;

// Parsed CSV as one vector of fields per record, the header record first, so a table of n rows
// reads back as n + 1 records.
S_Table OneColumn(const std::wstring& key, const std::vector<S_TableCell>& cells)
{
    // Builds a table with the single key and one row per cell; with no cells it has keys and no
    // rows, which the writers render as a header-only CSV and as "[]" in JSON.
    S_Table table;
    table.keys.push_back(key);
    // Each row is a one-element vector, so every row is as wide as the one key.
    for (const S_TableCell& cell : cells) table.rows.push_back(std::vector<S_TableCell>(1, cell));
    return table;
}

// Texts that each need something of a writer: a separator, quotes, line ends, a tab, control
// characters, backslashes, Japanese, a character beyond the BMP.
const std::vector<std::wstring> kAwkward = {
    L"plain",
    L"a,b",
    L"say \"hi\"",
    L"line\r\nnext",
    L"lone\nfeed",
    L"tab\there",
    std::wstring(L"nul\x01"
                 L"bell\x07"
                 L"esc\x1b"),
    L"C:\\Program Files\\x.exe",
    L"無題 - メモ帳",
    L"\xD83D\xDE00 face",
    L"",
};

TEST(TableWriters, CsvQuotesOnlyWhatNeedsItAndEndsRowsWithCrLf)
{
    // Each case pairs a cell with the exact CSV field it must become: a field is quoted only when
    // it holds a comma, a quote, CR or LF, and quotes inside are doubled, so say "hi" becomes "say
    // ""hi""". A tab is left bare, text goes out as UTF-8, a number as its decimal digits, a bool
    // as false or true, and an empty cell as an empty field.
    struct Case {
        S_TableCell cell;
        std::string field;
    };
    const Case cases[] = {
        {S_TableCell::Text(L"plain"), "plain"},
        {S_TableCell::Text(L"a,b"), "\"a,b\""},
        {S_TableCell::Text(L"say \"hi\""), "\"say \"\"hi\"\"\""},
        {S_TableCell::Text(L"a\r\nb"), "\"a\r\nb\""},
        {S_TableCell::Text(L"a\rb"), "\"a\rb\""},
        {S_TableCell::Text(L"tab\there"), "tab\there"},
        {S_TableCell::Text(L"停止"), "\xE5\x81\x9C\xE6\xAD\xA2"},
        {S_TableCell::Number(-12), "-12"},
        {S_TableCell::Bool(false), "false"},
        {S_TableCell(), ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.field);
        // The expected output is the header line "k" and one data line, each ended by CRLF; the
        // trace names the expected field when a case fails.
        EXPECT_EQ("k\r\n" + tc.field + "\r\n", FormatCsv(OneColumn(L"k", {tc.cell})));
    }
}

TEST(TableWriters, JsonEscapesControlsQuotesAndBackslashesAndKeepsTheRestAsUtf8)
{
    struct Case {
        S_TableCell cell;
        std::string value;
    };
    const Case cases[] = {
        {S_TableCell::Text(L"q\"b\\"), "\"q\\\"b\\\\\""},
        {S_TableCell::Text(L"\r\n\t\b\f"), "\"\\r\\n\\t\\b\\f\""},
        {S_TableCell::Text(std::wstring(L"\x01\x1f", 2)), "\"\\u0001\\u001f\""},
        {S_TableCell::Text(L"/"), "\"/\""},
        {S_TableCell::Text(L"全"), "\"\xE5\x85\xA8\""},
        {S_TableCell::Text(L"\xD83D\xDE00"), "\"\xF0\x9F\x98\x80\""},
        // A lone surrogate cannot be UTF-8: it is kept as its escape rather than lost to U+FFFD.
        {S_TableCell::Text(L"\xD800x"), "\"\\ud800x\""},
        {S_TableCell::Text(L"a\xDC00"), "\"a\\udc00\""},
        {S_TableCell::Text(L"\xDFFF\xD83D\xDE00\xDBFF"), "\"\\udfff\xF0\x9F\x98\x80\\udbff\""},
        {S_TableCell::Text(L"\xD800\xD800\"\xDC00"), "\"\\ud800\\ud800\\\"\\udc00\""},
        {S_TableCell::Number(4294967295LL), "4294967295"},
        {S_TableCell::Bool(true), "true"},
        {S_TableCell(), "null"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.value);
        // Each row is one object on its own line between a "[" line and a "]" line, every line
        // ended by CRLF.
        EXPECT_EQ("[\r\n{\"k\":" + tc.value + "}\r\n]\r\n", FormatJson(OneColumn(L"k", {tc.cell})));
    }
    // With no rows, JSON is "[]" on one line, while CSV still writes its header.
    EXPECT_EQ("[]\r\n", FormatJson(OneColumn(L"k", {})));
    EXPECT_EQ("k\r\n", FormatCsv(OneColumn(L"k", {})));
}

TEST(TableWriters, AwkwardTextsComeBackWholeThroughTheStrictReaders)
{
    S_Table table;
    // Three columns: the row number, one of the awkward texts, and a cell left empty, so every row
    // carries a number, a text and a missing value.
    table.keys = {L"n", L"text", L"missing"};
    for (size_t i = 0; i < kAwkward.size(); ++i)
        table.rows.push_back(
            {S_TableCell::Number(static_cast<long long>(i)), S_TableCell::Text(kAwkward[i]), S_TableCell()});

    Records records;
    std::string error;
    // The strict reader must accept the writer's whole output; its error text is shown if it
    // refuses.
    ASSERT_TRUE(ParseCsv(FormatCsv(table), &records, &error)) << error;
    // One record per row plus the header record.
    ASSERT_EQ(kAwkward.size() + 1, records.size());
    EXPECT_EQ((std::vector<std::string>{"n", "text", "missing"}), records[0]);

    JsonValue json;
    ASSERT_TRUE(ParseJson(FormatJson(table), &json, &error)) << error;
    ASSERT_EQ(JsonValue::Array, json.kind);
    ASSERT_EQ(kAwkward.size(), json.items.size());
    for (size_t i = 0; i < kAwkward.size(); ++i) {
        SCOPED_TRACE(i);
        // Utf8Of gives the bytes both readers must return; every awkward text is whole UTF-16 (its
        // only surrogates come in a pair), so it has an exact UTF-8 form.
        const std::string expected = Utf8Of(kAwkward[i]);
        EXPECT_EQ(expected, records[i + 1][1]);
        // A missing value reads back as an empty CSV field but as JSON null, so only JSON can tell
        // it from the empty text that ends kAwkward.
        EXPECT_EQ("", records[i + 1][2]);
        const JsonValue& row = json.items[i];
        ASSERT_EQ(3u, row.members.size());
        // A number reads back as its digit text, so row i carries the text of i.
        EXPECT_EQ(std::to_string(i), row.Find("n")->text);
        EXPECT_EQ(expected, row.Find("text")->text);
        EXPECT_EQ(JsonValue::Null, row.Find("missing")->kind);
    }
}

TEST(TableReaders, FixedSamplesAreReadAndEveryMalformationIsRefused)
{
    std::string error;
    JsonValue json;
    const std::string sample =
        " [ {\"pid\": 12, \"name\": \"a\\u00e9\\ud83d\\ude00\", \"ok\": true, \"x\": null, \"n\": -0.5e+3}, {} ] ";
    ASSERT_TRUE(ParseJson(sample, &json, &error)) << error;
    ASSERT_EQ(2u, json.items.size());
    // The reader keeps a number as its source text rather than converting it, as the "n" member
    // shows.
    EXPECT_EQ("12", json.items[0].Find("pid")->text);
    EXPECT_EQ("a\xC3\xA9\xF0\x9F\x98\x80", json.items[0].Find("name")->text);
    EXPECT_TRUE(json.items[0].Find("ok")->boolean);
    EXPECT_EQ("-0.5e+3", json.items[0].Find("n")->text);

    // Each input breaks one rule: empty input, unclosed arrays or strings, trailing commas,
    // leading zeros, bad numbers, missing colons, unquoted or single-quoted text, a raw tab in a
    // string, unknown or lone-surrogate escapes, malformed UTF-8 bytes, content after the value,
    // misspelled literals and a repeated key.
    for (const char* bad : {"",
                            "[",
                            "[1,]",
                            "{\"a\":1,}",
                            "[01]",
                            "[1.]",
                            "[-]",
                            "{\"a\" 1}",
                            "{a:1}",
                            "[\"a\tb\"]",
                            "[\"\\x\"]",
                            "[\"\\ud800\"]",
                            "[\"\\udc00\"]",
                            "[\"\xC3\"]",
                            "[\"\xC0\xAF\"]",
                            "[\"\xED\xA0\x80\"]",
                            "[] []",
                            "[tru]",
                            "{\"a\":1,\"a\":2}",
                            "[\"open]",
                            "'a'"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseJson(bad, &json, &error));
    }

    Records records;
    // A quoted field may hold a comma, doubled quotes and a CRLF, and a record ending in a comma
    // has a last field that is empty.
    ASSERT_TRUE(ParseCsv("a,b\r\n\"x,\"\"y\"\"\r\nz\",\r\n", &records, &error)) << error;
    EXPECT_EQ((Records{{"a", "b"}, {"x,\"y\"\r\nz", ""}}), records);
    // The last record need not end with CRLF.
    ASSERT_TRUE(ParseCsv("a,b\r\n1,2", &records, &error)) << error;
    EXPECT_EQ(2u, records.size());
    // Refused: LF-only line ends, records with fewer or more fields than the header, a quote
    // inside a bare field, text after a closing quote, an unclosed quote, a bare CR and an invalid
    // UTF-8 byte.
    for (const char* bad : {"a,b\n1,2\n", "a,b\r\n1\r\n", "a\"b\r\n", "\"a\"b\r\n", "\"open\r\n", "a\rb\r\n",
                            "a,b\r\n1,2,3\r\n", "\xFF\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseCsv(bad, &records, &error));
    }
}

TEST(TableFormats, OWordsPickTheFormAndStandBesideTheListItems)
{
    struct Case {
        CommandCode command;
        const wchar_t* value;
        bool parsed;
        E_TableFormat format;
    };
    // The /o value is a comma-separated list: a format word is matched whatever its case and can
    // stand beside p= items; for list an unknown word fails the parse, while port ignores it. The
    // format is checked only when the parse succeeds.
    const Case cases[] = {
        {CmdList, L"csv", true, TableCsv},
        {CmdList, L"JSON", true, TableJson},
        {CmdList, L"csv,p=123", true, TableCsv},
        {CmdList, L"p=123,json", true, TableJson},
        {CmdList, L"csv,json", true, TableJson},  // the last word wins
        {CmdList, L"p=1", true, TableText},
        {CmdList, L"xml", false, TableText},
        {CmdList, L"csv,xml", false, TableText},
        {CmdPort, L"json", true, TableJson},
        {CmdFport, L"csv", true, TableCsv},
        {CmdPort, L"xml", true, TableText},  // port never read its items: an unknown one is passed over
        {CmdStopped, L"json", true, TableJson},
    };
    for (const Case& tc : cases) {
        // The value is narrowed unit by unit, which is enough for the ASCII words used here.
        SCOPED_TRACE(testing::Message() << tc.command << " " << std::string(tc.value, tc.value + wcslen(tc.value)));
        CommandOptions options;
        options.command = tc.command;
        // The words go in as the single extOptions entry that /o would have given, before
        // ParseExtOptions reads them.
        options.extOptions.AppEnd(tarnel::C_WString(tc.value));
        EXPECT_EQ(tc.parsed, ParseExtOptions(options));
        if (tc.parsed) {
            EXPECT_EQ(tc.format, TableFormatOf(options));
        }
    }
}

// CSV has no escape: a lone surrogate there is U+FFFD, as before.
TEST(TableWriters, CsvWritesALoneSurrogateAsTheReplacementCharacter)
{
    // The lone high surrogate becomes the UTF-8 form of U+FFFD, and the x after it is kept.
    EXPECT_EQ("k\r\n\xEF\xBF\xBDx\r\n", FormatCsv(OneColumn(L"k", {S_TableCell::Text(L"\xD800x")})));
}

// Read before the option loop, so that every message of a table's run can go to the error
// stream: the last /c and the first /o as the loop reads them, a table only for a report.
TEST(TableFormats, TheWholeLineAsksForATableOnlyForAReport)
{
    struct Case {
        std::vector<std::wstring> words;
        E_TableFormat format;
    };
    // Command and format words are matched whatever their case, and a /o value may hold empty or
    // unknown words next to a format word. Only list, port, fport and stopped give a table; any
    // other command, the default included, leaves the text form.
    const Case cases[] = {
        {{L"/c", L"stopped", L"/p", L"1", L"/o", L"json"}, TableJson},
        {{L"/o", L"CSV", L"/c", L"list"}, TableCsv},
        {{L"/c", L"port", L"/o", L"xml,json"}, TableJson},
        {{L"/c", L"fport", L"/o", L",csv,"}, TableCsv},
        {{L"/c", L"list", L"/o", L"json", L"/o", L"csv"}, TableJson},   // only the first /o counts
        {{L"/c", L"kill", L"/o", L"json", L"/c", L"list"}, TableJson},  // the last /c
        {{L"/c", L"list", L"/o", L"json", L"/c", L"stop"}, TableText},
        {{L"/o", L"json"}, TableText},  // stop, the default, writes no table
        {{L"/c", L"limit", L"/o", L"json"}, TableText},
        {{L"/c", L"bogus", L"/o", L"json"}, TableText},
        {{L"/c", L"list", L"/o", L"p=1"}, TableText},
        {{L"/c", L"list"}, TableText},
        // The value of another option is no /o, as the loop reads it.
        {{L"/c", L"list", L"/n", L"/o", L"json"}, TableText},
        {{L"/c", L"list", L"x", L"/o", L"json", L"su"}, TableJson},
        // The loop stops at a word it cannot read; so does this.
        {{L"/c", L"list", L"/x", L"/o", L"json"}, TableText},
        {{L"/c", L"list", L"/o", L"json", L"/x"}, TableJson},
        {{L"/c", L"list", L"/o"}, TableText},
        {{}, TableText},
    };
    for (const Case& tc : cases) {
        std::vector<std::wstring> storage = tc.words;
        // The program name is put first as argv[0], so argc counts it just as a real command line
        // would.
        storage.insert(storage.begin(), L"vakto.exe");
        std::string shown;
        // Narrowed unit by unit only to label the trace.
        for (const auto& w : storage) shown += std::string(w.begin(), w.end()) + " ";
        SCOPED_TRACE(shown);
        std::vector<wchar_t*> argv;
        // The pointers point into storage, which outlives the call; &w[0] gives the writable
        // wchar_t* that argv holds.
        for (auto& w : storage) argv.push_back(&w[0]);
        // A copy without the terminator, compared after the call, shows that TableFormatOfLine
        // left every argv pointer where it was.
        const std::vector<wchar_t*> before = argv;
        // argv[argc] is null, as it is for main.
        argv.push_back(nullptr);
        EXPECT_EQ(tc.format, TableFormatOfLine(static_cast<int>(storage.size()), argv.data()));
        // The option loop reads the same vector afterwards.
        EXPECT_EQ(before, std::vector<wchar_t*>(argv.begin(), argv.end() - 1));
    }
}

TEST(StoppedRows, BothWordsReachTheRowWhichNeedsNoTargetAndNoRevert)
{
    // Both keywords are matched whatever their case, and a trailing comma makes the word unknown.
    for (const wchar_t* word : {L"stopped", L"SUSPENDED", L"Stopped"})
        EXPECT_EQ(CmdStopped, ParseCommandKeyword(tarnel::C_WString(word)));
    EXPECT_EQ(CmdUnknown, ParseCommandKeyword(tarnel::C_WString(L"stopped,")));
    // The stopped command's row has no target, no tree action, no revert command and no summary.
    const CommandInfo* row = FindCommand(CmdStopped);
    ASSERT_NE(nullptr, row);
    EXPECT_FALSE(row->needsTarget);
    EXPECT_EQ(TreeNone, row->treeAction);
    EXPECT_EQ(CmdUnknown, row->revert);
    EXPECT_EQ(nullptr, row->summary);
}

TEST(StoppedRows, StateCountsTextAndTableAgree)
{
    // The state comes from the suspended count against the thread count: none, some or all; 0 of 0
    // threads counts as none, not whole.
    EXPECT_EQ(tarnel::common::FrozenNone, tarnel::common::tarnel_FrozenStateOf(0, 4));
    EXPECT_EQ(tarnel::common::FrozenPartly, tarnel::common::tarnel_FrozenStateOf(1, 4));
    EXPECT_EQ(tarnel::common::FrozenWhole, tarnel::common::tarnel_FrozenStateOf(4, 4));
    EXPECT_EQ(tarnel::common::FrozenNone, tarnel::common::tarnel_FrozenStateOf(0, 0));

    std::vector<S_StoppedProcess> processes(4);
    // One process per outcome: partly stopped, running, unreadable (no counts set) and wholly
    // stopped with a comma-free non-ASCII name; the third name holds a comma for the CSV check.
    processes[0].pid = 10, processes[0].name = L"a.exe", processes[0].suspended = 1, processes[0].threads = 3;
    processes[1].pid = 11, processes[1].name = L"b.exe", processes[1].suspended = 0, processes[1].threads = 2;
    processes[2].pid = 12, processes[2].name = L"c,d.exe", processes[2].read = StoppedUnreadable;
    processes[3].pid = 13, processes[3].name = L"全.exe", processes[3].suspended = 2, processes[3].threads = 2;

    // A text row is pid, suspended/threads, the state word in the current language, then the name,
    // joined by tabs.
    EXPECT_EQ(L"10\t1/3\t一部停止\ta.exe", FormatStoppedRow(processes[0]));
    EXPECT_EQ(L"13\t2/2\t全停止\t全.exe", FormatStoppedRow(processes[3]));
    // Only a readable process with a suspended thread counts as stopped.
    EXPECT_TRUE(IsStopped(processes[0]));
    EXPECT_FALSE(IsStopped(processes[1]));
    EXPECT_FALSE(IsStopped(processes[2]));
    // No line at all for zero; one process takes the singular.
    EXPECT_EQ(L"", UnreadableLine(0));
    EXPECT_EQ(L"1 process could not be read", UnreadableLine(1));
    EXPECT_EQ(L"3 processes could not be read", UnreadableLine(3));

    Records records;
    std::string error;
    // The table keeps only stopped processes and puts unreadable ones last with empty counts:
    // b.exe is left out, 13 precedes 12, and the comma in "c,d.exe" survives CSV quoting.
    ASSERT_TRUE(ParseCsv(FormatCsv(StoppedTable(processes)), &records, &error)) << error;
    // The tables use the English state words partly and whole whatever the text's language.
    const Records expected = {{"pid", "suspendedThreads", "threads", "state", "name"},
                              {"10", "1", "3", "partly", "a.exe"},
                              {"13", "2", "2", "whole", Utf8Of(L"全.exe")},
                              {"12", "", "", "unreadable", "c,d.exe"}};
    EXPECT_EQ(expected, records);
}

TEST(PortMapRows, AddressesSplitAtTheLastColonAndEveryRowSaysWhetherTheMapIsWhole)
{
    struct Case {
        const wchar_t* text;
        std::wstring host;
        int port;
    };
    // The host is everything before the last colon, brackets kept for IPv6; the port is -1 when it
    // is "*", missing, or outside the port range as 99999 is.
    const Case cases[] = {
        {L"0.0.0.0:135", L"0.0.0.0", 135}, {L"[::1]:8080", L"[::1]", 8080}, {L"*:*", L"*", -1},
        {L"[::]:0", L"[::]", 0},           {L"host", L"host", -1},          {L"1.2.3.4:99999", L"1.2.3.4", -1},
    };
    for (const Case& tc : cases) {
        std::wstring host;
        // Starting from -2 shows that SplitAddress writes -1 itself instead of leaving the port
        // untouched.
        int port = -2;
        SplitAddress(tarnel::C_WString(tc.text), &host, &port);
        EXPECT_EQ(tc.host, host) << Utf8Of(tc.text);
        EXPECT_EQ(tc.port, port) << Utf8Of(tc.text);
    }

    // netstat output with its heading and blank lines: two TCP lines on local port 135 from pids
    // 700 and 800, and a UDP line whose remote address is *:* and which has no state.
    const std::string netstat =
        "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State           PID\r\n"
        "  TCP    0.0.0.0:135            10.0.0.2:50000         LISTENING       700\r\n"
        "  TCP    [::1]:135              [::]:0                 LISTENING       800\r\n"
        "  UDP    0.0.0.0:53             *:*                                    700\r\n";
    FportInfoList processes;
    tarnel::common::Pointer<FportInfo> info;
    // Only pid 700 has a process entry; its name holds a comma and keeps it in the table without
    // its .exe.
    info.Attach(new FportInfo(tarnel::C_WString(L"svc,host.exe"), 700), true, 1, false);
    processes.Append(info);
    FportTables tables;
    // The test requires 1 from BuildPortTables for this text with code page 437.
    ASSERT_EQ(1, BuildPortTables(tarnel::C_String(netstat.c_str()), 437, processes, nullptr, &tables));
    JsonValue json;
    std::string error;
    // With false passed to PortMapTable, every row here carries complete as false.
    ASSERT_TRUE(ParseJson(FormatJson(PortMapTable(tables, false)), &json, &error)) << error;
    // One row per port and table: the second TCP line on port 135 is not printed either.
    ASSERT_EQ(2u, json.items.size());
    const JsonValue& tcp = json.items[0];
    EXPECT_EQ("TCP", tcp.Find("protocol")->text);
    EXPECT_EQ("0.0.0.0", tcp.Find("localAddress")->text);
    EXPECT_EQ("135", tcp.Find("localPort")->text);
    EXPECT_EQ("10.0.0.2", tcp.Find("remoteAddress")->text);
    EXPECT_EQ("50000", tcp.Find("remotePort")->text);
    EXPECT_EQ("LISTENING", tcp.Find("state")->text);
    EXPECT_EQ("700", tcp.Find("pid")->text);
    EXPECT_EQ("svc,host", tcp.Find("name")->text);
    // No command line is known for pid 700, so the column is null rather than an empty text.
    EXPECT_EQ(JsonValue::Null, tcp.Find("commandLine")->kind);
    EXPECT_FALSE(tcp.Find("complete")->boolean);
    const JsonValue& udp = json.items[1];
    EXPECT_EQ("UDP", udp.Find("protocol")->text);
    EXPECT_EQ("*", udp.Find("remoteAddress")->text);
    // A "*" port and an empty state become null, and complete is still a bool on the UDP row.
    EXPECT_EQ(JsonValue::Null, udp.Find("remotePort")->kind);
    EXPECT_EQ(JsonValue::Null, udp.Find("state")->kind);
    EXPECT_EQ(JsonValue::Bool, udp.Find("complete")->kind);
}

TEST(ReportColumns, ACellWithoutAFormOfItsOwnShowsInTheTextAsTheTablesHaveIt)
{
    struct Case {
        S_TableCell cell;
        std::wstring text;
    };
    // A cell without a form of its own is appended as its table value: numbers in decimal down to
    // LLONG_MIN, text unchanged (tabs kept), a bool as true and an empty cell as nothing.
    const Case cases[] = {
        {S_TableCell::Number(0), L"0"},
        {S_TableCell::Number(-12), L"-12"},
        {S_TableCell::Number(4294967295LL), L"4294967295"},
        {S_TableCell::Number(LLONG_MIN), L"-9223372036854775808"},
        {S_TableCell::Text(L"a b\tc"), L"a b\tc"},
        {S_TableCell::Bool(true), L"true"},
        {S_TableCell(), L""},
    };
    for (const Case& tc : cases) {
        // Starting from "x" shows that AppendCellText appends rather than replaces.
        std::wstring line = L"x";
        AppendCellText(tc.cell, &line);
        EXPECT_EQ(L"x" + tc.text, line);
    }
}

std::vector<std::wstring> TabFields(const std::wstring& line)
{
    // Starts with one field, so n tabs give n + 1 fields and an empty line gives one empty field.
    std::vector<std::wstring> fields(1);
    for (wchar_t unit : line) {
        if (unit == L'\t')
            fields.push_back(std::wstring());
        else
            fields.back() += unit;
    }
    return fields;
}

std::wstring WithoutPadding(const std::wstring& text)
{
    // Only trailing spaces go; a text that is empty or all spaces becomes empty.
    const size_t end = text.find_last_not_of(L' ');
    return end == std::wstring::npos ? std::wstring() : text.substr(0, end + 1);
}

// A report's declaration and one of its rows: each column has what its place asks (a cell where
// the tables have it, a text where only the text has it, a place in one of them at least), the
// text's line holds each text column once, and every column of both carries the same value in
// the text (its padding taken off) as in the tables. A fixture row holds a different value in
// every field, so a column that reads one field for the text and another for the tables shows.
template <class Row>
void ExpectTheTextAndTheTablesAgree(const S_ReportColumns<Row>& report, const Row& row)
{
    size_t textColumns = 0;
    for (size_t i = 0; i < report.count; ++i) {
        const S_ReportColumn<Row>& column = report.columns[i];
        SCOPED_TRACE(i);
        // No column may be in neither output.
        EXPECT_FALSE(column.key == kTextOnly && column.textOrder == kTablesOnly);
        // A column in the tables needs a cell function, and a text-only column needs a text
        // function.
        EXPECT_TRUE(column.key == kTextOnly || column.cell != nullptr);
        EXPECT_TRUE(column.key != kTextOnly || column.text != nullptr);
        // Tables-only columns are not counted among the line's fields.
        if (column.textOrder == kTablesOnly) continue;
        ++textColumns;
        // A text-only column has no table value to compare with.
        if (column.key == kTextOnly) continue;
        std::wstring text;
        AppendColumnText(column, row, &text);
        std::wstring cell;
        AppendCellText(column.cell(row), &cell);
        // The text form may be padded on the right, so only its unpadded part must equal the table
        // value.
        EXPECT_EQ(cell, WithoutPadding(text)) << Utf8Of(column.key);
    }
    std::wstring line;
    AppendReportText(report, row, &line);
    // AppendReportText separates the text columns with tabs, so the line splits into exactly one
    // field per text column.
    EXPECT_EQ(textColumns, TabFields(line).size()) << Utf8Of(line);
    // Keys and cells must line up one to one for the writers to pair them.
    EXPECT_EQ(ReportKeys(report).size(), ReportCells(report, row).size());
}

TEST(ReportColumns, EveryColumnOfEachReportCarriesTheSameValueInTheTextAndTheTables)
{
    // English: its state words are the tables' words, so the stopped report's state is compared too.
    const tarnel::E_Language language = tarnel::common::tarnel_Language();
    tarnel::common::tarnel_SetLanguage(tarnel::LanguageEnglish);

    S_ListRow process;
    // Every field holds a different value, so a column that reads the wrong field for one of the
    // two outputs fails.
    process.pid = 4242, process.parentPid = 17, process.priority = 8, process.threads = 3;
    process.name = L"a.exe", process.hasCommandLine = true, process.commandLine = L"C:\\a.exe -x";
    {
        SCOPED_TRACE("list");
        ExpectTheTextAndTheTablesAgree(ListColumns(), process);
    }

    S_StoppedProcess stopped;
    stopped.pid = 13, stopped.name = L"b.exe", stopped.suspended = 1, stopped.threads = 3;
    {
        SCOPED_TRACE("stopped");
        ExpectTheTextAndTheTablesAgree(StoppedColumns(), stopped);
    }

    FportLineState line(tarnel::C_WString(L"C:\\svc.exe -k"), tarnel::C_WString(L"svchost"), tarnel::C_WString(L"TCP"),
                        tarnel::C_WString(L"LISTENING"), 700, 135);
    line.localAddress = L"0.0.0.0:135";
    line.remoteAddress = L"10.0.0.2:50000";
    {
        SCOPED_TRACE("port");
        // The port report's row is built from the line state, as the port command builds it.
        ExpectTheTextAndTheTablesAgree(PortColumns(), PortRowOf(line, 12, true));
    }
    // Restores the language that was current before the test.
    tarnel::common::tarnel_SetLanguage(language);
}

}  // namespace
