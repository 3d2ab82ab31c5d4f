// Tests of the vakto command line: keyword tables, option loop, /l and /o rules, the revert wait and
// run flow, the console control handler, the su privilege, and the runner's checks before acting.
#include <gtest/gtest.h>

#include <atomic>

#include <windows.h>

#include <mmsystem.h>

#include <string>
#include <thread>
#include <vector>

#include "vakto/command_line.h"
#include "vakto/revert_wait.h"
#include "vakto/run_command.h"
#include "vakto/super_user.h"
#include "vakto/target_search.h"
#include "tests/support/harness.h"
#include "tests/support/stdout_capture_support.h"

using tarnel::C_WString;
using testsupport::CaptureStdout;
using testsupport::ToUtf8;

namespace {

// Converts wide text to UTF-8 so that SCOPED_TRACE, which takes narrow strings, can print table
// words, including the empty and non-ASCII ones.
std::string Show(const wchar_t* text) { return ToUtf8(text); }

// Runs the option loop on the words (program name added) with its messages captured.
struct Parsed {
    // Holds the value ParseCommandLine returned; it is written inside the capture lambda, so the
    // call and its printing happen while stdout is being captured.
    int outcome;
    std::string output;
};

// Copies the words into owned storage, puts the program name in front, builds a writable argv of
// pointers into those strings ending in nullptr as a C runtime argv does, and runs
// ParseCommandLine with argc counting the program name but not the terminator. The storage vector
// must not change after the pointers are taken, because moving a string can move its buffer.
Parsed Parse(const std::vector<std::wstring>& words, CommandOptions& options)
{
    std::vector<std::wstring> storage = words;
    // The program name goes in before any pointer is taken, so the insertion cannot leave an argv
    // entry pointing into a moved string.
    storage.insert(storage.begin(), L"vakto.exe");
    std::vector<wchar_t*> argv;
    // For an empty word, &w[0] points at the string's terminating null, so an empty argument such
    // as the one in "/l" "" reaches the parser as an empty C string.
    for (auto& w : storage) argv.push_back(&w[0]);
    // The trailing nullptr mirrors argv[argc] == nullptr; it is pushed after storage.size() is
    // fixed, so it is not counted in argc.
    argv.push_back(nullptr);
    Parsed p = {-100, std::string()};
    p.output =
        CaptureStdout([&] { p.outcome = ParseCommandLine(static_cast<int>(storage.size()), argv.data(), options); });
    return p;
}

// Clears the process-wide cancel flag around a test that sets it.
struct CancelReset {
    // cancelRequested is process-wide and shared with ConsoleCtrlHandler, ParseCommandLine and any
    // run given it as its cancel flag. It is cleared both on entry and in the destructor, so a
    // test that sets it, or stops early on a failed ASSERT, leaves no pending cancel for later
    // tests.
    CancelReset() { cancelRequested = 0; }
    ~CancelReset() { cancelRequested = 0; }
};

}  // namespace

// Command words are matched whole and without regard to case: surrounding spaces, an extra or
// missing letter, a plural and a non-ASCII word all give CmdUnknown, and so does the empty word.
TEST(CliKeyword, MapsEveryWordCaseInsensitively)
{
    struct Case {
        const wchar_t* word;
        int code;
    };
    const Case cases[] = {
        {L"stop", CmdStop},     {L"suspend", CmdStop},  {L"STOP", CmdStop},     {L"Start", CmdStart},
        {L"resume", CmdStart},  {L"kill", CmdKill},     {L"TERM", CmdKill},     {L"list", CmdList},
        {L"reboot", CmdReboot}, {L"fPort", CmdFport},   {L"port", CmdPort},     {L"", CmdUnknown},
        {L" stop", CmdUnknown}, {L"stop ", CmdUnknown}, {L"stopp", CmdUnknown}, {L"sto", CmdUnknown},
        {L"ports", CmdUnknown}, {L"停止", CmdUnknown},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(Show(tc.word));
        EXPECT_EQ(tc.code, ParseCommandKeyword(C_WString(tc.word)));
    }
}

// A word written with a capital or listed in two rows would never reach its row; nor would a
// row whose code another row holds.
TEST(CliKeyword, EveryTableWordReachesItsOwnRow)
{
    // With no rows the loop below would check nothing and pass, so an empty table is refused
    // first.
    ASSERT_GT(CommandCount(), 0u);
    // CmdUnknown must have no table row; RowOf falls back to a row of its own for it.
    EXPECT_EQ(nullptr, FindCommand(CmdUnknown));
    for (size_t i = 0; i < CommandCount(); ++i) {
        const CommandInfo& row = CommandAt(i);
        // The address comparison catches a code held by two rows: FindCommand would return only
        // one of them, so the other row would fail here.
        EXPECT_EQ(&row, FindCommand(row.code)) << "row " << i;
        // Each row needs at least one word; the word list ends at the first nullptr, so a row
        // whose first entry is nullptr could never be named on the command line.
        ASSERT_NE(nullptr, row.words[0]) << "row " << i;
        // The walk over found targets acts on each as the row's action says: a row that the
        // walk runs has one, and a row with an action or a tree action needs a target.
        EXPECT_EQ(row.runner == RunnerTargets, row.action != ActionNone) << "row " << i;
        if (row.action != ActionNone || row.treeAction != TreeNone) {
            EXPECT_TRUE(row.needsTarget) << "row " << i;
        }
        // The loop stops at the first nullptr; every word is tried both as written and
        // upper-cased, so a word stored with a capital letter, which lowercase input could not
        // match, is caught.
        for (const wchar_t* word : row.words) {
            if (word == nullptr) break;
            SCOPED_TRACE(Show(word));
            EXPECT_EQ(row.code, ParseCommandKeyword(C_WString(word)));
            EXPECT_EQ(row.code, ParseCommandKeyword(C_WString(word).ToUpper()));
        }
    }
}

TEST(CliMatchWords, CombineKindAndCaseBit)
{
    struct Case {
        const wchar_t* value;
        int type;
    };
    // The value is a comma list whose items are trimmed and matched without case. The last kind
    // word sets the kind and "i"/"icase" adds the 0x100 bit: "mp,m" ends exact, " mp , I " gives
    // 0x101. An unknown word makes the result MatchUnknown unless a later kind word replaces it
    // ("foo,match" is exact, "foo,icase" stays unknown). An empty item between two others counts
    // as unknown, while a leading or trailing empty item is passed over.
    const Case cases[] = {
        {L"", MatchExact},
        {L"match", MatchExact},
        {L"m", MatchExact},
        {L"match_p", MatchPartial},
        {L"mp", MatchPartial},
        {L"MP", MatchPartial},
        {L"i", 0x100},
        {L"icase", 0x100},
        {L"match_p,icase", 0x101},
        {L" mp , I ", 0x101},
        {L"icase,mp", 0x101},
        {L"mp,m", MatchExact},
        {L"match,", MatchExact},
        {L"foo", MatchUnknown},
        {L"foo,match", MatchExact},
        {L"foo,icase", MatchUnknown},
        {L"match,foo", MatchUnknown},
        {L"match,,icase", MatchUnknown},
        {L"exact", MatchUnknown},
        {L",mp", MatchPartial},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(Show(tc.value));
        EXPECT_EQ(tc.type, ParseMatchType(C_WString(tc.value)));
    }
}

TEST(CliParentWords, OnlyAllAndOneAreRecognised)
{
    struct Case {
        const wchar_t* word;
        int mode;
    };
    // Only "all" and "one", in any case, are recognised; "none", an unknown word, the empty word
    // and a word with a leading space all give ParentNone.
    const Case cases[] = {
        {L"all", ParentAll},   {L"ALL", ParentAll},  {L"one", ParentOne}, {L"One", ParentOne},
        {L"none", ParentNone}, {L"xyz", ParentNone}, {L"", ParentNone},   {L" all", ParentNone},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(Show(tc.word));
        EXPECT_EQ(tc.mode, ParseParentMode(C_WString(tc.word)));
    }
}

TEST(CliExtOptions, FirstValueIsSplitAndListItemsNeedAnEqualsSign)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> values;
        CommandCode command;
        bool ok;
        std::vector<std::wstring> items;
        std::vector<int> split;
    };
    // Only the first /o value is read. It is split at commas, each item trimmed and lowercased,
    // and empty items dropped. For list each item must hold '=', and extOptionSplit records the
    // index of its first '=': "pid=5" gives 3, "=a" 0, "ab=" 2, "a=b=c" 1. For other commands the
    // items are split and lowercased but no index is recorded.
    const Case cases[] = {
        {"nothing given", {}, CmdList, true, {}, {}},
        {"list items lowercased", {L"p=1000,N=Vakto.EXE"}, CmdList, true, {L"p=1000", L"n=vakto.exe"}, {1, 1}},
        {"later values dropped", {L"pid=5", L"n=x"}, CmdList, true, {L"pid=5"}, {3}},
        {"equals sign anywhere", {L"=a,ab=,a=b=c"}, CmdList, true, {L"=a", L"ab=", L"a=b=c"}, {0, 2, 1}},
        {"list item without equals", {L"p=1,foo"}, CmdList, false, {}, {}},
        {"other commands split only", {L"FOO,bar"}, CmdStop, true, {L"foo", L"bar"}, {}},
        {"empty value", {L""}, CmdList, true, {}, {}},
        // An empty item is no item, wherever it stands.
        {"empty item after", {L"p=1,"}, CmdList, true, {L"p=1"}, {1}},
        {"empty item before", {L",p=1"}, CmdList, true, {L"p=1"}, {1}},
        {"empty items between", {L"p=1,,  ,n=x"}, CmdList, true, {L"p=1", L"n=x"}, {1, 1}},
        {"only empty items", {L" , ,"}, CmdList, true, {}, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CommandOptions options;
        options.command = tc.command;
        // AppEnd is the list type's append call; every case's values are stored before
        // ParseExtOptions runs, as the option loop leaves them.
        for (const auto& v : tc.values) options.extOptions.AppEnd(C_WString(v.c_str()));
        bool ok = true;
        std::string out = CaptureStdout([&] { ok = ParseExtOptions(options); });
        EXPECT_EQ(tc.ok, ok);
        if (!tc.ok) {
            // The refusal prints exactly one line, in the console code page and ending in \r\n; it
            // is converted back to wide text for the comparison.
            EXPECT_EQ(L"/o option is format error! [example] /o p=1000\r\n", testsupport::FromCodePage(out));
            continue;
        }
        EXPECT_EQ("", out);
        ASSERT_EQ(static_cast<int>(tc.items.size()), options.extOptions.Length());
        for (int i = 0; i < options.extOptions.Length(); ++i)
            EXPECT_EQ(tc.items[i], std::wstring(options.extOptions[i].GetString()));
        // There is one split index per kept item for list, and none at all for other commands, so
        // both counts are checked before the values are compared.
        ASSERT_EQ(static_cast<int>(tc.split.size()), options.extOptionSplit.Count());
        for (int i = 0; i < options.extOptionSplit.Count(); ++i) EXPECT_EQ(tc.split[i], options.extOptionSplit.At(i));
    }
}

TEST(CliRevertOption, ReadsTimeUnitAndCommand)
{
    struct Case {
        const wchar_t* value;
        CommandCode commandSoFar;  // the command of the whole line
        CommandCode revertSoFar;
        int outcome;
        long long seconds;  // checked when accepted
        int revertCommand;  // checked when accepted
    };
    // The command word after the first comma is checked before the time, so "10x,foo" and "-5,foo"
    // report the unknown command. Without a word, stop and start take each other as revert, while
    // kill, list and reboot are refused unless an earlier /l already gave one. The unit comes from
    // the value's last character, so "10min" and "abc" are refused, and "1.5h" counts only the
    // whole number before the point: 1 hour, 3600 s. An empty time counts as a minus time. The
    // limit of 2147483647 applies before the unit, so "2147483647h" is accepted as 7730941129200
    // s, which needs revertSeconds to be 64 bits.
    const Case cases[] = {
        {L"10", CmdStop, CmdUnknown, RevertAccepted, 10, CmdStart},
        {L"10s", CmdStop, CmdUnknown, RevertAccepted, 10, CmdStart},
        {L" 10s ", CmdStop, CmdUnknown, RevertAccepted, 10, CmdStart},
        {L"10m", CmdStop, CmdUnknown, RevertAccepted, 600, CmdStart},
        {L"10M", CmdStop, CmdUnknown, RevertAccepted, 600, CmdStart},
        {L"2h", CmdStop, CmdUnknown, RevertAccepted, 7200, CmdStart},
        {L"2H", CmdStop, CmdUnknown, RevertAccepted, 7200, CmdStart},
        {L"1.5h", CmdStop, CmdUnknown, RevertAccepted, 3600, CmdStart},
        // A unit that is none of s, m and h is refused, not read as seconds.
        {L"10x", CmdStop, CmdUnknown, RevertUnknownUnit, 0, 0},
        {L"1x", CmdStop, CmdUnknown, RevertUnknownUnit, 0, 0},
        {L"10min", CmdStop, CmdUnknown, RevertUnknownUnit, 0, 0},
        {L"abc", CmdStop, CmdUnknown, RevertUnknownUnit, 0, 0},
        {L"10x,foo", CmdStop, CmdUnknown, RevertUnknownCommand, 0, 0},  // command word checked first
        {L"0", CmdStop, CmdUnknown, RevertAccepted, 0, CmdStart},
        {L"10", CmdStart, CmdUnknown, RevertAccepted, 10, CmdStop},
        {L"10,start", CmdKill, CmdUnknown, RevertAccepted, 10, CmdStart},
        {L"10,STOP,junk", CmdStart, CmdUnknown, RevertAccepted, 10, CmdStop},
        {L"10m,resume", CmdStop, CmdUnknown, RevertAccepted, 600, CmdStart},
        {L"10", CmdKill, CmdStart, RevertAccepted, 10, CmdStart},  // kept from an earlier /l
        {L"10", CmdKill, CmdUnknown, RevertUnknownCommand, 0, 0},
        {L"10", CmdList, CmdUnknown, RevertUnknownCommand, 0, 0},
        {L"10", CmdReboot, CmdUnknown, RevertUnknownCommand, 0, 0},
        {L"10", CmdUnknown, CmdUnknown, RevertAccepted, 10, CmdUnknown},  // the runner refuses the /c
        {L"10,foo", CmdStop, CmdUnknown, RevertUnknownCommand, 0, 0},
        {L"-5,foo", CmdStop, CmdUnknown, RevertUnknownCommand, 0, 0},  // command word checked first
        {L"-5", CmdStop, CmdUnknown, RevertMinusTime, 0, 0},
        {L"-5", CmdKill, CmdUnknown, RevertMinusTime, 0, 0},  // the time, before any deriving
        {L"-1h", CmdStop, CmdUnknown, RevertMinusTime, 0, 0},
        {L",start", CmdStop, CmdUnknown, RevertMinusTime, 0, 0},
        {L"", CmdStop, CmdUnknown, RevertMinusTime, 0, 0},
        {L"", CmdKill, CmdUnknown, RevertMinusTime, 0, 0},
        // Beyond 2147483647 is too long, not a minus value, with or without a unit.
        {L"99999999999", CmdStop, CmdUnknown, RevertTooLong, 0, 0},
        {L"99999999999h", CmdStop, CmdUnknown, RevertTooLong, 0, 0},
        {L"2147483648", CmdStop, CmdUnknown, RevertTooLong, 0, 0},
        {L"-99999999999", CmdStop, CmdUnknown, RevertMinusTime, 0, 0},
        {L"2147483647", CmdStop, CmdUnknown, RevertAccepted, 2147483647LL, CmdStart},
        // Beyond 32 bits of milliseconds, and beyond 32 bits of seconds once the unit is applied.
        {L"4294968", CmdStop, CmdUnknown, RevertAccepted, 4294968LL, CmdStart},
        {L"2147483647h", CmdStop, CmdUnknown, RevertAccepted, 2147483647LL * 3600, CmdStart},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(Show(tc.value));
        CommandOptions options;
        options.command = tc.commandSoFar;
        options.revertCommand = tc.revertSoFar;
        int outcome = ParseRevertOption(C_WString(tc.value), options);
        // What the option loop does once the whole line is read.
        if (outcome == RevertAccepted) outcome = DeriveRevertCommand(options);
        ASSERT_EQ(tc.outcome, outcome);
        if (tc.outcome != RevertAccepted) continue;
        EXPECT_EQ(tc.seconds, options.revertSeconds);
        EXPECT_EQ(tc.revertCommand, options.revertCommand);
        // An accepted /l sets the OptRevert bit and no other flag.
        EXPECT_EQ(static_cast<unsigned>(OptRevert), options.flags);
        // Deriving the revert never rewrites the command of the line itself.
        EXPECT_EQ(tc.commandSoFar, options.command);
    }
}

TEST(CliRevertOption, LimitAndElapsedTimeDoNotOverflow)
{
    // RevertLimitMs returns 64-bit milliseconds: 4294968 s becomes 4294968000 ms, just past 2^32 =
    // 4294967296. The largest accepted value, 2147483647 h, also fits.
    EXPECT_EQ(0ull, RevertLimitMs(0));
    EXPECT_EQ(10000ull, RevertLimitMs(10));
    EXPECT_EQ(4294968000ull, RevertLimitMs(4294968));
    EXPECT_EQ(2147483647ull * 3600 * 1000, RevertLimitMs(2147483647LL * 3600));
    EXPECT_EQ(7200ll, ApplyRevertUnit(2, 'h'));
    EXPECT_EQ(2147483647LL * 60, ApplyRevertUnit(2147483647, 'm'));

    struct Case {
        unsigned long long elapsed;
        DWORD previous;
        DWORD now;
        unsigned long long expected;
    };
    // AddElapsed adds now minus previous, taken as unsigned 32-bit, to a 64-bit total, so a
    // wrapped counter still gives the true step: 0x10 - 0xFFFFFFF0 is 0x20. In the last case the
    // step is 0x32 + (0x100000000 - 0xFFFFFFCE) = 100 ms, taking 4294968000 - 50 to 4294968000 +
    // 50.
    const Case cases[] = {
        {0, 100, 200, 100},
        {0, 0xFFFFFFF0u, 0x10u, 0x20},  // the counter wrapped between two polls
        {5, 7, 7, 5},
        {0xFFFFFFF0ull, 1000, 1100, 0x100000054ull},  // the sum passes 32 bits
        {4294968000ull - 50, 0xFFFFFFCEu, 0x32u, 4294968000ull + 50},
    };
    for (const auto& tc : cases) EXPECT_EQ(tc.expected, AddElapsed(tc.elapsed, tc.previous, tc.now));
}

TEST(CliRevertWait, MessageNamesHoursMinutesAndSeconds)
{
    struct Case {
        long long seconds;
        const wchar_t* text;
    };
    // Hours are never folded into days: 90061 is 25 h and 61 s, that is 25 h 1 min 1 s. Minutes
    // are always shown once there are hours (3600 gives "1 時間 0 分"), and seconds only when they
    // are not zero, except that a wait of under a minute always shows seconds, 0 included. 3725 =
    // 3600 + 125 gives 1 h 2 min 5 s.
    const Case cases[] = {
        {3600, L"1 時間 0 分待機します。\n"},
        {3725, L"1 時間 2 分 5 秒待機します。\n"},
        {90, L"1 分 30 秒待機します。\n"},
        {10, L"10 秒待機します。\n"},
        {0, L"0 秒待機します。\n"},
        {59, L"59 秒待機します。\n"},
        {60, L"1 分待機します。\n"},
        {3599, L"59 分 59 秒待機します。\n"},
        {3660, L"1 時間 1 分待機します。\n"},
        {3601, L"1 時間 0 分 1 秒待機します。\n"},
        {90061, L"25 時間 1 分 1 秒待機します。\n"},
        {2147483647LL * 3600, L"2147483647 時間 0 分待機します。\n"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.seconds);
        EXPECT_EQ(std::wstring(tc.text), std::wstring(FormatRevertDelay(tc.seconds).GetString()));
    }
    // FormatRevertStart prefixes the delay text with the given time as YYYY/MM/DD hh:mm:ss,
    // zero-padded, so month 3 prints as 03 and 7:08:09 as 07:08:09.
    SYSTEMTIME t = {};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 7;
    t.wMinute = 8;
    t.wSecond = 9;
    EXPECT_EQ(std::wstring(L"2024/03/05 07:08:09 から 1 分 30 秒待機します。\n"),
              std::wstring(FormatRevertStart(t, 90).GetString()));
}

TEST(CliRevertWait, EndsWhenTheTimeIsUp)
{
    volatile LONG flag = 0;
    const DWORD start = timeGetTime();
    // A wait that runs out without a cancel returns false, and not before the full 250 ms limit
    // has passed.
    EXPECT_FALSE(WaitForRevert(250, &flag));
    EXPECT_GE(timeGetTime() - start, 250u);
}

TEST(CliRevertWait, ZeroLimitStillSleepsOnce)
{
    volatile LONG flag = 0;
    const DWORD start = timeGetTime();
    // Even a limit of zero sleeps through one poll before the time is checked; the 90 ms bound
    // leaves room for timer granularity below the 100 ms poll.
    EXPECT_FALSE(WaitForRevert(0, &flag));
    EXPECT_GE(timeGetTime() - start, 90u);
}

TEST(CliRevertWait, PendingCancelEndsAtOnce)
{
    volatile LONG flag = 1;
    const DWORD start = timeGetTime();
    // A cancel already set ends the wait and returns true; the 5 s bound is far below the 60 s
    // limit, so the limit cannot be what ended it.
    EXPECT_TRUE(WaitForRevert(60000, &flag));
    EXPECT_LT(timeGetTime() - start, 5000u);
}

TEST(CliRevertWait, CancelFromAnotherThreadEndsTheWaitWithinAFewPolls)
{
    volatile LONG flag = 0;
    DWORD setAt = 0;
    // The flag is written from another thread through the volatile LONG, which WaitForRevert reads
    // again on each poll; setAt is taken just before the write so the measurement starts at the
    // cancel itself.
    std::thread canceller([&] {
        Sleep(300);
        setAt = timeGetTime();
        flag = 1;
    });
    EXPECT_TRUE(WaitForRevert(60000, &flag));
    const DWORD endedAt = timeGetTime();
    // Joining happens after endedAt is read, so the thread's shutdown time is not counted in the
    // measured delay.
    canceller.join();
    // One 100 ms poll plus scheduling slack; far below the 60 s limit.
    EXPECT_LT(endedAt - setAt, 1500u);
}

TEST(CliControlHandler, FiveEventsRequestCancelAndEveryEventIsHandled)
{
    struct Case {
        DWORD event;
        LONG cancels;
    };
    // With no revert owed, none of them waits.
    const Case cases[] = {
        {CTRL_C_EVENT, 1},
        {CTRL_BREAK_EVENT, 1},
        {CTRL_CLOSE_EVENT, 1},
        {CTRL_SHUTDOWN_EVENT, 1},
        {CTRL_LOGOFF_EVENT, 1},
        {3, 0},
        {4, 0},
        {7, 0},
        {1000, 0},
    };
    CancelReset reset;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.event);
        // Cleared before each case so each expectation sees only the effect of that one event.
        cancelRequested = 0;
        EXPECT_EQ(TRUE, ConsoleCtrlHandler(tc.event));
        EXPECT_EQ(tc.cancels, static_cast<LONG>(cancelRequested));
    }
}

TEST(CliOptionLoop, StartsWithTheDocumentedDefaults)
{
    // A fresh record stops by exact name match, with parent mode one and every flag, revert field
    // and su field clear; parsing starts from these values.
    CommandOptions options;
    EXPECT_TRUE(options.target.Empty());
    EXPECT_EQ(0, options.extOptions.Length());
    EXPECT_EQ(0, options.extOptionSplit.Count());
    EXPECT_EQ(MatchExact, options.matchType);
    EXPECT_EQ(CmdStop, options.command);
    EXPECT_EQ(0u, options.flags);
    EXPECT_EQ(0, options.revertSeconds);
    EXPECT_EQ(CmdUnknown, options.revertCommand);
    EXPECT_EQ(ParentOne, options.parentMode);
    EXPECT_EQ(0u, options.superUser);
    EXPECT_EQ(0u, options.revertRun);
}

TEST(CliOptionLoop, OptionLoopFillsTheRecord)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> words;
        int outcome;
        const wchar_t* target;
        int matchType;
        int command;
        unsigned flags;
        int parentMode;
        unsigned superUser;
        long long revertSeconds;
        int revertCommand;
    };
    // The table shows the loop's rules: after /p, a /t is ignored; after an accepted /t, a /p is
    // ignored entirely; a later /t replaces an earlier one even when unknown; a later /n replaces
    // the target but keeps pid matching; the last /c wins. The first /l error or unknown option
    // decides the outcome before a later /h is reached. "su" counts only as a bare operand in
    // lower case, and "-c", "/clist" and "/aw" are operands, not options. Rows with an outcome
    // other than ParseRun leave the record unchecked.
    const Case cases[] = {
        {"no arguments", {}, ParseRun, L"", MatchExact, CmdStop, 0, ParentOne, 0, 0, CmdUnknown},
        {"name", {L"/n", L"a.exe"}, ParseRun, L"a.exe", MatchExact, CmdStop, 0, ParentOne, 0, 0, CmdUnknown},
        {"pid", {L"/p", L"12"}, ParseRun, L"12", MatchPid, CmdStop, 0, ParentOne, 0, 0, CmdUnknown},
        {"/p after accepted /t is ignored",
         {L"/n", L"a.exe", L"/t", L"match", L"/p", L"12"},
         ParseRun,
         L"a.exe",
         MatchExact,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"/t after /p is ignored",
         {L"/p", L"12", L"/t", L"mp"},
         ParseRun,
         L"12",
         MatchPid,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"/t after /t is taken",
         {L"/t", L"mp", L"/t", L"foo", L"/n", L"x"},
         ParseRun,
         L"x",
         MatchUnknown,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"later /n keeps pid matching",
         {L"/p", L"12", L"/n", L"abc"},
         ParseRun,
         L"abc",
         MatchPid,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"unknown /t",
         {L"/n", L"a.exe", L"/t", L"foo"},
         ParseRun,
         L"a.exe",
         MatchUnknown,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"command keyword", {L"/c", L"STOP"}, ParseRun, L"", MatchExact, CmdStop, 0, ParentOne, 0, 0, CmdUnknown},
        {"unknown command is left to the runner",
         {L"/c", L"bogus"},
         ParseRun,
         L"",
         MatchExact,
         CmdUnknown,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"last /c wins",
         {L"/c", L"kill", L"/c", L"resume"},
         ParseRun,
         L"",
         MatchExact,
         CmdStart,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"flags",
         {L"/a", L"/w", L"/f"},
         ParseRun,
         L"",
         MatchExact,
         CmdStop,
         OptAll | OptWindowTitle | OptForce,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"parent words", {L"/i", L"xyz"}, ParseRun, L"", MatchExact, CmdStop, 0, ParentNone, 0, 0, CmdUnknown},
        {"parent all", {L"/i", L"ALL"}, ParseRun, L"", MatchExact, CmdStop, 0, ParentAll, 0, 0, CmdUnknown},
        {"/l before /c start",
         {L"/l", L"10", L"/c", L"start"},
         ParseRun,
         L"",
         MatchExact,
         CmdStart,
         OptRevert,
         ParentOne,
         0,
         10,
         CmdStop},
        {"/c start before /l",
         {L"/c", L"start", L"/l", L"10"},
         ParseRun,
         L"",
         MatchExact,
         CmdStart,
         OptRevert,
         ParentOne,
         0,
         10,
         CmdStop},
        {"kill with revert word",
         {L"/c", L"kill", L"/l", L"1m,start"},
         ParseRun,
         L"",
         MatchExact,
         CmdKill,
         OptRevert,
         ParentOne,
         0,
         60,
         CmdStart},
        {"kill without revert word", {L"/c", L"kill", L"/l", L"10"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"negative time", {L"/l", L"-3"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"empty /l value", {L"/l", L""}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/l error before /h", {L"/l", L"-3", L"/h"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/h before /l error", {L"/h", L"/l", L"-3"}, ParseUsage, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/?", {L"/n", L"x", L"/?"}, ParseUsage, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"unknown option", {L"/x"}, ParseBadOption, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"option without value", {L"/n", L"x", L"/c"}, ParseBadOption, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"unknown option before /h", {L"/x", L"/h"}, ParseBadOption, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/? before an unknown option", {L"/?", L"/x"}, ParseUsage, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/l before /c kill", {L"/l", L"10", L"/c", L"kill"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/l before /c list", {L"/l", L"10", L"/c", L"list"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/l word kept by a later /l",
         {L"/c", L"kill", L"/l", L"1m,start", L"/l", L"5"},
         ParseRun,
         L"",
         MatchExact,
         CmdKill,
         OptRevert,
         ParentOne,
         0,
         5,
         CmdStart},
        {"derived from the last /c",
         {L"/c", L"kill", L"/l", L"10", L"/c", L"resume"},
         ParseRun,
         L"",
         MatchExact,
         CmdStart,
         OptRevert,
         ParentOne,
         0,
         10,
         CmdStop},
        {"list /o without equals", {L"/c", L"list", L"/o", L"pid"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/o without equals outside list",
         {L"/c", L"stopped", L"/o", L"pid"},
         ParseRun,
         L"",
         MatchExact,
         CmdStopped,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        // stop, start, kill and reboot have no /o item: one given is refused, not passed over.
        {"/o with stop", {L"/o", L"pid"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"/o cpu= with stop",
         {L"/p", L"12", L"/c", L"stop", L"/o", L"cpu=30"},
         ParseRejected,
         nullptr,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"empty /o with kill",
         {L"/c", L"kill", L"/o", L","},
         ParseRun,
         L"",
         MatchExact,
         CmdKill,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"/o with an unknown /c: the runner refuses the /c",
         {L"/c", L"bogus", L"/o", L"x"},
         ParseRun,
         L"",
         MatchExact,
         CmdUnknown,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"too long /l", {L"/l", L"99999999999h"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"unknown /l unit", {L"/l", L"1x"}, ParseRejected, nullptr, 0, 0, 0, 0, 0, 0, 0},
        {"su word", {L"su"}, ParseRun, L"", MatchExact, CmdStop, 0, ParentOne, 1, 0, CmdUnknown},
        {"su among operands",
         {L"x", L"su", L"/n", L"a"},
         ParseRun,
         L"a",
         MatchExact,
         CmdStop,
         0,
         ParentOne,
         1,
         0,
         CmdUnknown},
        {"su is compared with case",
         {L"SU", L"Su"},
         ParseRun,
         L"",
         MatchExact,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"su as an option value is no su word",
         {L"/n", L"su"},
         ParseRun,
         L"su",
         MatchExact,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
        {"fport implies su", {L"/c", L"fport"}, ParseRun, L"", MatchExact, CmdFport, 0, ParentOne, 1, 0, CmdUnknown},
        {"port does not", {L"/c", L"port"}, ParseRun, L"", MatchExact, CmdPort, 0, ParentOne, 0, 0, CmdUnknown},
        {"not options",
         {L"-c", L"kill", L"/clist", L"/aw"},
         ParseRun,
         L"",
         MatchExact,
         CmdStop,
         0,
         ParentOne,
         0,
         0,
         CmdUnknown},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CommandOptions options;
        Parsed p = Parse(tc.words, options);
        ASSERT_EQ(tc.outcome, p.outcome);
        if (tc.outcome != ParseRun) continue;
        EXPECT_EQ(std::wstring(tc.target), std::wstring(options.target.GetString()));
        EXPECT_EQ(tc.matchType, options.matchType);
        EXPECT_EQ(tc.command, options.command);
        EXPECT_EQ(tc.flags, options.flags);
        EXPECT_EQ(tc.parentMode, options.parentMode);
        EXPECT_EQ(tc.superUser, options.superUser);
        EXPECT_EQ(tc.revertSeconds, options.revertSeconds);
        EXPECT_EQ(tc.revertCommand, options.revertCommand);
        // Parsing never marks a revert run; only the context's BeginRevertRun sets revertRun.
        EXPECT_EQ(0u, options.revertRun);
    }
}

TEST(CliOptionLoop, ExtOptionValuesAccumulateUntilSplit)
{
    CommandOptions options;
    // The second /o value "junk" would be refused under list, having no '='; the result shows it
    // is dropped. The first value is split by list rules even though /c list comes after it, so
    // splitting waits for the whole line.
    Parsed p = Parse({L"/o", L"P=1,n=X", L"/c", L"list", L"/o", L"junk"}, options);
    ASSERT_EQ(ParseRun, p.outcome);
    ASSERT_EQ(2, options.extOptions.Length());
    EXPECT_EQ(std::wstring(L"p=1"), options.extOptions[0].GetString());
    EXPECT_EQ(std::wstring(L"n=x"), options.extOptions[1].GetString());
    ASSERT_EQ(2, options.extOptionSplit.Count());
    EXPECT_EQ(1, options.extOptionSplit.At(0));
    EXPECT_EQ(1, options.extOptionSplit.At(1));
}

TEST(CliOptionLoop, PendingCancelStopsBeforeTheSuWords)
{
    struct Case {
        std::vector<std::wstring> words;
        int outcome;
    };
    // With a cancel pending, a line that would run returns ParseCancelled before its su word takes
    // effect. Usage and rejection still win, since the option loop runs before the cancel check,
    // and in no case is anything about super user printed.
    const Case cases[] = {
        {{L"/p", L"1", L"su"}, ParseCancelled},
        {{L"/h"}, ParseUsage},  // the option loop comes first
        {{L"/l", L"-1"}, ParseRejected},
        {{L"/c", L"list", L"/o", L"x"}, ParseRejected},
    };
    CancelReset reset;
    for (const auto& tc : cases) {
        cancelRequested = 1;
        CommandOptions options;
        Parsed p = Parse(tc.words, options);
        EXPECT_EQ(tc.outcome, p.outcome);
        EXPECT_EQ(0u, options.superUser);
        EXPECT_EQ(std::string::npos, p.output.find("super user"));
    }
}

namespace {

// What one runner call saw: the command in the options, the code of the row the context chose, the
// flags and the revert-run mark.
struct RunRecord {
    CommandCode command;
    CommandCode rowCode;
    unsigned flags;
    unsigned revertRun;
};

// A runner receives only the context, so the fakes record calls and take scripted results through
// these globals; a call past the end of g_results gets 0.
std::vector<RunRecord> g_runs;
std::vector<int> g_results;

ExitCode FakeRunner(C_RunContext& run)
{
    const CommandOptions& options = run.Options();
    g_runs.push_back({options.command, run.Row().code, options.flags, options.revertRun});
    const size_t i = g_runs.size() - 1;
    // The i-th call returns the i-th scripted failure count, made into an exit code by
    // ExitCodeOfCount.
    return ExitCodeOfCount(i < g_results.size() ? g_results[i] : 0);
}

// RunWithRevert over a context of `options` whose cancel flag is `cancel`.
ExitCode RunLine(CommandOptions& options, CommandRunner runner, volatile LONG* cancel)
{
    // A new context per line, so nothing found or recorded carries over between cases;
    // RunWithRevert does the first run, the wait and, when owed, the revert run.
    C_RunContext run(options, cancel);
    return RunWithRevert(run, runner);
}

// A stop with /l 3600 whose two runs both succeed.
void PrepareHourLongStopRevert(CommandOptions& options)
{
    // Both runs succeed, and the hour-long limit means a test ends quickly only if a cancel cuts
    // the wait short.
    g_runs.clear();
    g_results = {0, 0};
    options.flags = OptRevert;
    options.revertSeconds = 3600;
    options.revertCommand = CmdStart;
}

// Atomic because the waiting thread sets it while the test thread polls it.
std::atomic<int> g_firstRunStarted(0);

ExitCode SignallingRunner(C_RunContext& run)
{
    // Set before the call is recorded, so the test thread can call the handler while the first run
    // is still in progress; the handler must then still wait for the revert.
    g_firstRunStarted = 1;
    return FakeRunner(run);
}

}  // namespace

TEST(CliRunFlow, RevertRunsOnlyAfterASuccessfulFirstRunOfARevertableCommand)
{
    struct Case {
        const char* name;
        CommandCode command;
        unsigned flags;
        std::vector<int> results;
        int runs;
        int exitCode;
    };
    // A revert run follows only a first run that returned 0 for stop, start or kill; list, fport
    // and port never get one, even with OptRevert. When it runs, its result becomes the line's
    // exit code ({0, 2} gives 2). A failure (1) or a cancel (-1) skips the wait and prints
    // nothing.
    const Case cases[] = {
        {"no /l", CmdStop, 0, {0}, 1, 0},
        {"no /l, failures", CmdStop, OptAll, {3}, 1, 3},
        {"/l after success", CmdStop, OptRevert, {0, 2}, 2, 2},
        {"/l after nothing found", CmdStop, OptRevert, {1}, 1, 1},
        {"/l after cancel", CmdStart, OptRevert, {-1}, 1, -1},
        {"/l with kill", CmdKill, OptRevert, {0, 0}, 2, 0},
        {"/l with list", CmdList, OptRevert, {0}, 1, 0},
        {"/l with fport", CmdFport, OptRevert, {0}, 1, 0},
        {"/l with port", CmdPort, OptRevert, {0}, 1, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        g_runs.clear();
        g_results = tc.results;
        CommandOptions options;
        options.command = tc.command;
        options.flags = tc.flags;
        options.revertSeconds = 0;
        options.revertCommand = CmdStart;
        volatile LONG flag = 0;
        int code = 0;
        std::string out = CaptureStdout([&] { code = RunLine(options, FakeRunner, &flag); });
        EXPECT_EQ(tc.exitCode, code);
        ASSERT_EQ(static_cast<size_t>(tc.runs), g_runs.size());
        EXPECT_EQ(tc.command, g_runs[0].command);
        EXPECT_EQ(tc.command, g_runs[0].rowCode);
        EXPECT_EQ(tc.flags, g_runs[0].flags);
        EXPECT_EQ(0u, g_runs[0].revertRun);
        if (tc.runs == 1) {
            EXPECT_EQ("", out);
            continue;
        }
        EXPECT_EQ(CmdStart, g_runs[1].command);
        EXPECT_EQ(CmdStart, g_runs[1].rowCode);
        // The revert run keeps the first run's flags, adds OptReverting, sets revertRun to 1 and
        // switches both the command and the row to the revert command.
        EXPECT_EQ(tc.flags | OptReverting, g_runs[1].flags);
        EXPECT_EQ(1u, g_runs[1].revertRun);
        // "YYYY/MM/DD hh:mm:ss から 0 秒待機します。"
        std::wstring line = testsupport::FromCodePage(out);
        // The timestamp takes 19 characters: slashes at 4 and 7, the first time colon at 13, and
        // the delay text from index 19, ending in the console's \r\n.
        ASSERT_GE(line.size(), 20u);
        EXPECT_EQ(L'/', line[4]);
        EXPECT_EQ(L'/', line[7]);
        EXPECT_EQ(L':', line[13]);
        EXPECT_EQ(std::wstring(L" から 0 秒待機します。\r\n"), line.substr(19));
    }
}

// Wine does not deliver these events to a console program, so the handler is called as the
// system would call it: on a thread of its own, while the main thread waits to revert.
TEST(CliRunFlow, ClosingLogOffAndShutdownReturnOnlyAfterTheRevertHasRun)
{
    // ConsoleCtrlHandler is called on the test thread while RunLine waits on another. For these
    // three events it must not return until the revert has run, so two runs are recorded by the
    // time it returns. cancelRequested is the context's cancel flag, so the handler's own cancel
    // is what ends the hour-long wait.
    for (DWORD event : {static_cast<DWORD>(CTRL_CLOSE_EVENT), static_cast<DWORD>(CTRL_LOGOFF_EVENT),
                        static_cast<DWORD>(CTRL_SHUTDOWN_EVENT)}) {
        SCOPED_TRACE(event);
        CancelReset reset;
        cancelRequested = 0;
        CommandOptions options;
        PrepareHourLongStopRevert(options);
        std::atomic<size_t> runsWhenHandled(0);
        g_firstRunStarted = 0;
        std::string out = CaptureStdout([&] {
            std::thread waiting([&] { EXPECT_EQ(0, RunLine(options, SignallingRunner, &cancelRequested)); });
            // From the first run on, a revert is owed, wherever the main thread is.
            for (int i = 0; i < 2000 && !g_firstRunStarted; ++i) Sleep(5);
            EXPECT_TRUE(g_firstRunStarted);
            EXPECT_EQ(TRUE, ConsoleCtrlHandler(event));
            // Read right after the handler returns and before the join, so it shows what the
            // handler waited for, not what the join waited for.
            runsWhenHandled = g_runs.size();
            waiting.join();
        });
        EXPECT_EQ(2u, runsWhenHandled.load());
        ASSERT_EQ(2u, g_runs.size());
        EXPECT_EQ(CmdStart, g_runs[1].command);
    }
}

TEST(CliRunFlow, CancelDuringTheWaitStillRunsTheRevert)
{
    CommandOptions options;
    PrepareHourLongStopRevert(options);
    // With the flag already set, the hour-long wait ends at once, yet the wait line is still
    // printed with its full hour and the revert still runs.
    volatile LONG flag = 1;
    const DWORD start = timeGetTime();
    std::string out = CaptureStdout([&] { EXPECT_EQ(0, RunLine(options, FakeRunner, &flag)); });
    EXPECT_LT(timeGetTime() - start, 5000u);
    ASSERT_EQ(2u, g_runs.size());
    EXPECT_EQ(CmdStart, g_runs[1].command);
    EXPECT_NE(std::string::npos, testsupport::FromCodePage(out).find(L" から 1 時間 0 分待機します。"));
}

TEST(CliSuperUser, TokenTogglesTheDebugPrivilege)
{
    // Returns 1 or 0 for the debug privilege being enabled or not, and -1 when the lookup fails or
    // the token does not hold it. The first GetTokenInformation call only learns the buffer size;
    // the LUID is compared part by part because LUID has no equality operator.
    auto debugEnabled = [](HANDLE token) {
        LUID luid;
        if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &luid)) return -1;
        DWORD size = 0;
        GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (!GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) return -1;
        const TOKEN_PRIVILEGES* p = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < p->PrivilegeCount; ++i) {
            if (p->Privileges[i].Luid.LowPart == luid.LowPart && p->Privileges[i].Luid.HighPart == luid.HighPart)
                return (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) ? 1 : 0;
        }
        return -1;
    };
    {
        // Open must give a token holding SeDebugPrivilege enabled, and SetDebugPrivilege must turn
        // it off and on again, returning TRUE each time.
        C_SuperUserToken su;
        ASSERT_TRUE(su.Open());
        ASSERT_NE(nullptr, su.Token());
        EXPECT_EQ(1, debugEnabled(su.Token()));
        EXPECT_EQ(TRUE, SetDebugPrivilege(su.Token(), FALSE));
        EXPECT_EQ(0, debugEnabled(su.Token()));
        EXPECT_EQ(TRUE, SetDebugPrivilege(su.Token(), TRUE));
        EXPECT_EQ(1, debugEnabled(su.Token()));
        EXPECT_TRUE(su.Open());  // a second Open keeps the token it has
    }
    // Ends any impersonation on this thread before checking that a null token is refused with
    // FALSE.
    RevertToSelf();
    EXPECT_EQ(FALSE, SetDebugPrivilege(nullptr, TRUE));
}

// A thread whose token lacks the debug privilege (a user without it): su mode cannot give it,
// and says so instead of going on without it.
TEST(CliSuperUser, OpenFailsWhenTheDebugPrivilegeCannotBeHad)
{
    // The thread impersonates a token lacking the debug privilege. The default Open then fails and
    // keeps no token, while Open(false) keeps the token without needing the privilege.
    HANDLE restricted = testsupport::TokenWithoutDebugPrivilege(TokenImpersonation);
    ASSERT_NE(nullptr, restricted);
    ASSERT_TRUE(SetThreadToken(nullptr, restricted));
    {
        C_SuperUserToken su;
        EXPECT_FALSE(su.Open());
        EXPECT_EQ(nullptr, su.Token());
    }
    {
        C_SuperUserToken su;
        EXPECT_TRUE(su.Open(false)) << "a su mode that needs no privilege keeps the token";
        EXPECT_NE(nullptr, su.Token());
    }
    HANDLE current = nullptr;
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &current));
    // The current thread token cannot have the privilege enabled, which confirms why Open failed;
    // the impersonation is then ended and the restricted token closed.
    EXPECT_EQ(FALSE, SetDebugPrivilege(current, TRUE));
    CloseHandle(current);
    RevertToSelf();
    CloseHandle(restricted);
}

// Only a "su" word asks for the privilege; fport's own su mode does not.
TEST(CliSuperUser, OnlyTheSuWordAsksForThePrivilege)
{
    // superUser says the line runs in su mode; superUserAsked says a "su" word requested the
    // privilege. fport sets the first without the second.
    const struct {
        std::vector<std::wstring> words;
        unsigned superUser, asked;
    } cases[] = {
        {{L"/c", L"fport"}, 1, 0},
        {{L"/c", L"fport", L"su"}, 1, 1},
        {{L"/c", L"list", L"su"}, 1, 1},
        {{L"/c", L"port"}, 0, 0},
    };
    for (const auto& tc : cases) {
        CommandOptions options;
        // The parse outcome is ignored; only the two su fields are checked.
        Parse(tc.words, options);
        EXPECT_EQ(tc.superUser, options.superUser) << ToUtf8(tc.words.back());
        EXPECT_EQ(tc.asked, options.superUserAsked) << ToUtf8(tc.words.back());
    }
}

namespace {

// Walks the found list from First through Next until nullptr, collecting pids in list order.
std::vector<DWORD> FoundPids(const C_RunContext& run)
{
    std::vector<DWORD> out;
    for (T_FoundTargets::Node* n = run.Found().First(); n; n = run.Found().Next(n)) out.push_back(n->value.pid);
    return out;
}

}  // namespace

TEST(CliRunner, ChecksComeInOrderAndBeforeAnySearch)
{
    struct Case {
        CommandCode command;
        MatchType matchType;
        const wchar_t* target;
        int result;
        const wchar_t* firstLine;
    };
    // The checks run in this order: unknown match type, unknown command, then missing target. Each
    // failure prints one line and returns 1. MatchPid with the ignore-case bit and an empty target
    // still counts as no target. List skips all three checks and prints its header.
    const Case cases[] = {
        {CmdStop, MatchUnknown, L"", 1, L"/t match type is unknown error!"},
        {CmdUnknown, MatchUnknown, L"x", 1, L"/t match type is unknown error!"},
        {CmdUnknown, MatchExact, L"", 1, L"/c command is unknown error!"},
        {CmdUnknown, MatchPid, L"12", 1, L"/c command is unknown error!"},
        {CmdReboot, MatchExact, L"", 1, L"Please input the process. Help is /h option!"},
        {CmdStart, MatchPid | MatchIgnoreCase, L"", 1, L"Please input the process. Help is /h option!"},
        // The list needs none of the checks.
        {CmdList, MatchUnknown, L"", 0, L"PID\t親PID\t優先度\tThread\tProcessName"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(Show(tc.firstLine));
        CommandOptions options;
        options.command = tc.command;
        options.matchType = tc.matchType;
        options.target = tc.target;
        C_RunContext run(options, nullptr);
        // A seeded entry a search would clear: finding it unchanged after every case shows that no
        // case searched.
        run.Found().Append(IdPair{12345, 0, nullptr});  // a search would clear it
        int result = -100;
        const std::wstring text = testsupport::FromCodePage(CaptureStdout([&] { result = RunCommand(run); }));
        EXPECT_EQ(tc.result, result);
        const std::vector<std::wstring> lines = testsupport::Lines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::wstring(tc.firstLine), lines[0]);
        if (tc.result != 0) {
            // A refused line prints only its one message.
            EXPECT_EQ(1u, lines.size());
        }
        EXPECT_EQ(std::vector<DWORD>{12345}, FoundPids(run));
    }
}

// Only a first run searches, and only a first run is stopped by a pending cancel.
TEST(CliRunner, RevertRunActsOnTheFirstRunsTargetsAndIgnoresACancel)
{
    struct Case {
        const char* name;
        bool revertRun;
        bool cancel;
        int result;
        bool suspended;
    };
    // The first run searches by pid; with a cancel pending it returns -1, prints nothing and
    // leaves the helper running, yet has already filled Found. The revert run's target names no
    // process, so its success shows that it acts on the seeded found pid without searching, and
    // that it ignores a pending cancel.
    const Case cases[] = {
        {"first run", false, false, 0, true},
        {"first run, cancel pending", false, true, -1, false},
        {"revert run", true, false, 0, true},
        {"revert run, cancel pending", true, true, 0, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        testsupport::TargetProcess target;
        ASSERT_TRUE(target.Start(L"--threads 2 --lifetime 30000"));
        ASSERT_TRUE(target.WaitReady());
        const std::wstring pid = std::to_wstring(target.Pid());

        CommandOptions options;
        options.command = CmdStop;
        options.parentMode = ParentNone;
        volatile LONG cancel = tc.cancel ? 1 : 0;
        C_RunContext run(options, &cancel);
        if (tc.revertRun) {
            // What the first run found; the text names no process, so a search would fail.
            run.Found().Append(IdPair{target.Pid(), 0, nullptr});
            // A name built from the pid that no process has, so any search for it would find
            // nothing.
            options.target = (L"no_such_" + pid + L".exe").c_str();
            options.flags = OptRevert | OptReverting;
            options.revertRun = 1;
        } else {
            options.target = pid.c_str();
            options.matchType = MatchPid;
        }
        int result = -100;
        const std::wstring text = testsupport::FromCodePage(CaptureStdout([&] { result = RunCommand(run); }));
        EXPECT_EQ(tc.result, result);
        EXPECT_EQ(std::vector<DWORD>{target.Pid()}, FoundPids(run));
        EXPECT_EQ(tc.suspended ? L"sucess! pid [" + pid + L"] suspend ok\r\n" : std::wstring(), text);
        // Cases that suspend must see the helper go still; the cancelled first run must leave it
        // beating.
        EXPECT_TRUE(tc.suspended ? target.IsStill() : target.IsBeating());
    }
}

// Each run keeps its own state: what one context found, left out, recorded or remembered of a
// tree is not seen by another, and the revert run switches to the row of the revert command.
TEST(CliRunContext, EachRunKeepsItsOwnStateAndTheRevertRunTakesItsRow)
{
    CommandOptions first, second;
    first.command = CmdStop;
    first.revertCommand = CmdStart;
    first.flags = OptRevert;
    second.command = CmdKill;
    volatile LONG cancel = 0;
    // Two contexts side by side share none of their found list, exclusions, tree members or
    // created map. A nullptr cancel flag means the context is never cancelled, whatever other
    // flags hold.
    C_RunContext a(first, &cancel), b(second, nullptr);
    a.Found().Append(IdPair{12345, 0, nullptr});
    a.Excluded().Append(678);
    a.TreeMembers().push_back(S_TreeMember{12345, ProcessRecord{222, 12345, 1}});
    a.FoundCreated()[12345] = 1;
    EXPECT_EQ(0, b.Found().Count());
    EXPECT_EQ(0, b.Excluded().Count());
    EXPECT_TRUE(b.TreeMembers().empty());
    EXPECT_TRUE(b.FoundCreated().empty());
    EXPECT_EQ(CmdStop, a.Row().code);
    // RevertRow follows revertCommand; b has none set, so it gets the row of no command.
    EXPECT_EQ(CmdStart, a.RevertRow().code);
    EXPECT_EQ(CmdKill, b.Row().code);
    EXPECT_EQ(CmdUnknown, b.RevertRow().code);
    EXPECT_FALSE(a.Cancelled());
    cancel = 1;
    EXPECT_TRUE(a.Cancelled());
    EXPECT_FALSE(b.Cancelled());

    // BeginRevertRun writes the revert command, OptReverting and revertRun into the caller's
    // options object `first`, so the context works on that object itself, and it keeps the first
    // run's found targets.
    a.BeginRevertRun();
    EXPECT_EQ(CmdStart, a.Row().code);
    EXPECT_EQ(CmdStart, first.command);
    EXPECT_EQ(static_cast<unsigned>(OptRevert | OptReverting), first.flags);
    EXPECT_EQ(1u, first.revertRun);
    EXPECT_TRUE(a.IsRevertRun());
    // What the first run found stays for the revert.
    EXPECT_EQ(1, a.Found().Count());
}

// A code without a row has the row of no command: the line's checks refuse it, and it acts on,
// prints and records nothing.
TEST(CliRunContext, ACodeWithoutARowHasTheRowOfNoCommand)
{
    // Codes 3 and 5 lie between table codes but have no row; RowOf gives them, like CmdUnknown, a
    // row that needs a target, has no action, tree action or summary, and does not refuse vital
    // processes.
    for (CommandCode code : {CmdUnknown, static_cast<CommandCode>(3), static_cast<CommandCode>(5)}) {
        SCOPED_TRACE(static_cast<int>(code));
        const CommandInfo& row = RowOf(code);
        EXPECT_EQ(nullptr, FindCommand(code));
        EXPECT_EQ(CmdUnknown, row.code);
        EXPECT_TRUE(row.needsTarget);
        EXPECT_EQ(ActionNone, row.action);
        EXPECT_EQ(TreeNone, row.treeAction);
        EXPECT_EQ(nullptr, row.summary);
        EXPECT_FALSE(row.refusesVital);
    }
    // For every code in the table, RowOf must return the table row itself, compared by address,
    // not a copy or the fallback row.
    for (size_t i = 0; i < CommandCount(); ++i) EXPECT_EQ(&CommandAt(i), &RowOf(CommandAt(i).code));
}
