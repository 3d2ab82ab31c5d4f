// The GUI's decisions without windows: console-tool arguments, the places the console tool is
// looked for, placement beside the target, the journal's text and the guard's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/handle.h"
#include "vaktogui/app_logic.h"
#include "vaktogui/guard.h"
#include "vaktogui/hotkey.h"
#include "vaktogui/journal.h"
#include "vaktogui/posting_worker.h"
#include "vaktogui/process_pin.h"
#include "vaktogui/row_check.h"
#include "vaktogui/text_file.h"
#include "vaktogui/vakto_runner.h"

using tarnel::C_WArrayString;
using tarnel::C_WString;

namespace {

std::wstring W(const C_WString& s) { return s.GetString(); }

std::vector<std::wstring> Items(const C_WArrayString& a)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < a.Length(); ++i) out.push_back(a[i].GetString());
    return out;
}

TEST(VaktoArguments, StopAndStartCarryTheDecimalId)
{
    EXPECT_EQ(L"/p 1234 /c stop", W(tarnel::common::tarnel_VaktoArguments(1234, tarnel::VaktoStop)));
    EXPECT_EQ(L"/p 1234 /c start", W(tarnel::common::tarnel_VaktoArguments(1234, tarnel::VaktoStart)));
    EXPECT_EQ(L"/p 4294967294 /c start", W(tarnel::common::tarnel_VaktoArguments(4294967294UL, tarnel::VaktoStart)));
}

TEST(IsAbsoluteDirectory, DriveAndShareOnly)
{
    struct Case {
        const wchar_t* dir;
        bool absolute;
    } cases[] = {
        {L"C:\\tools", true}, {L"c:/tools", true}, {L"Z:\\", true},     {L"\\\\server\\share", true},
        {L"C:tools", false},  {L".", false},       {L"..\\bin", false}, {L"bin", false},
        {L"\\tools", false},  {L"", false},        {L"\\\\", false},    {L"1:\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.absolute, tarnel::common::tarnel_IsAbsoluteDirectory(c.dir)) << c.dir;
}

TEST(VaktoCandidates, OwnDirectoryFirstThenAbsolutePathEntries)
{
    struct Case {
        const wchar_t* own;
        const wchar_t* path;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"C:\\app",
         L"C:\\windows\\system32;C:\\windows",
         {L"C:\\app\\vakto.exe", L"C:\\windows\\system32\\vakto.exe", L"C:\\windows\\vakto.exe"}},
        // The current directory, in any spelling, is never searched.
        {L"C:\\app", L".;;bin;..\\x; ;D:\\tools\\", {L"C:\\app\\vakto.exe", L"D:\\tools\\vakto.exe"}},
        {L"C:\\app\\",
         L"\"C:\\Program Files\\t\";\\\\srv\\share",
         {L"C:\\app\\vakto.exe", L"C:\\Program Files\\t\\vakto.exe", L"\\\\srv\\share\\vakto.exe"}},
        {L"", L"C:\\t", {L"C:\\t\\vakto.exe"}},
        {L"C:\\app", L"", {L"C:\\app\\vakto.exe"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Items(tarnel::common::tarnel_VaktoCandidates(c.own, c.path))) << c.path;
    }
}

TEST(QuoteProgram, KeepsBlanksInOneToken)
{
    EXPECT_EQ(L"\"C:\\Program Files\\vakto.exe\"",
              W(tarnel::common::tarnel_QuoteProgram(C_WString(L"C:\\Program Files\\vakto.exe"))));
}

}  // namespace

namespace {

using tarnel::tag_JournalEntry;

TEST(PlaceBeside, TopRightCornerWhenItFitsElseTheLeastMoveInside)
{
    const RECT screen = {0, 0, 1280, 1024};
    const RECT second = {-1920, -200, 0, 880};  // a monitor left of the first, higher up
    struct Case {
        const char* name;
        RECT target, work;
        LONG x, y;
    } cases[] = {
        {"fits", {100, 100, 400, 300}, screen, 400, 100},
        {"just fits", {100, 100, 1080, 300}, screen, 1080, 100},
        {"maximised", {0, 0, 1280, 1024}, screen, 1080, 0},
        {"right edge", {1200, 50, 1500, 300}, screen, 1080, 50},
        {"above the top", {100, -40, 400, 300}, screen, 400, 0},
        {"below the bottom", {100, 990, 400, 1200}, screen, 400, 924},
        {"off to the left", {-900, 100, -250, 300}, screen, 0, 100},
        {"second monitor", {-1900, -150, -300, 300}, second, -300, -150},
        {"second monitor, maximised", {-1920, -200, 0, 880}, second, -200, -200},
    };
    for (const Case& c : cases) {
        POINT at = tarnel::common::tarnel_PlaceBeside(c.target, 200, 100, c.work);
        EXPECT_EQ(c.x, at.x) << c.name;
        EXPECT_EQ(c.y, at.y) << c.name;
    }
    // Larger than the work area: its top-left corner stays visible.
    POINT at = tarnel::common::tarnel_PlaceBeside(RECT{10, 10, 50, 50}, 300, 200, RECT{0, 0, 250, 150});
    EXPECT_EQ(0, at.x);
    EXPECT_EQ(0, at.y);
}

tag_JournalEntry Entry(DWORD pid, ULONGLONG created, const wchar_t* title)
{
    tag_JournalEntry e = {pid, created, C_WString(title)};
    return e;
}

TEST(Journal, TextRoundTripKeepsEveryEntryOnOneLine)
{
    std::vector<tag_JournalEntry> entries = {
        Entry(1234, 133500000000000000ULL, L"無題 - メモ帳"),
        Entry(4294967295UL, 18446744073709551615ULL, L"two\r\nlines\tand a tab"),
        Entry(8, 0, L""),
    };
    std::string text = tarnel::common::tarnel_FormatJournal(entries);
    EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n'));
    std::vector<tag_JournalEntry> back = tarnel::common::tarnel_ParseJournal(text);
    ASSERT_EQ(3u, back.size());
    const wchar_t* titles[] = {L"無題 - メモ帳", L"two  lines and a tab", L""};
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(entries[i].dwPid, back[i].dwPid) << i;
        EXPECT_EQ(entries[i].ullCreated, back[i].ullCreated) << i;
        EXPECT_EQ(titles[i], W(back[i].title)) << i;
    }
    EXPECT_TRUE(tarnel::common::tarnel_ParseJournal(tarnel::common::tarnel_FormatJournal({})).empty());
}

TEST(Journal, LinesThatAreNoEntryAreSkipped)
{
    const std::string text = "12\t100\tgood\r\n"
                             "\r\n"
                             "x12\t100\tbad id\r\n"
                             "0\t100\tid zero\r\n"
                             "4294967296\t100\tid too large\r\n"
                             "12\t\tno time\r\n"
                             "12\t100\r\n"
                             "12\t1-0\tbad time\r\n"
                             "99999999999999999999999\t1\tlong id\r\n"
                             "16\t200\ttitle with\ttab kept as read\n"
                             "20\t300\tlast line without a break";
    std::vector<tag_JournalEntry> entries = tarnel::common::tarnel_ParseJournal(text);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(12u, entries[0].dwPid);
    EXPECT_EQ(L"good", W(entries[0].title));
    EXPECT_EQ(16u, entries[1].dwPid);
    EXPECT_EQ(L"title with\ttab kept as read", W(entries[1].title));
    EXPECT_EQ(20u, entries[2].dwPid);
    EXPECT_EQ(300u, entries[2].ullCreated);
}

// A number beyond 64 bits wrapped into another: the fuzzing harness found a time of 2^64 read as 0
// (an unknown time) and one of 2^64 + 5 as 5. Such a line is no entry, as a long id is not.
TEST(Journal, NumbersBeyondSixtyFourBitsAreNoEntry)
{
    struct Case {
        const char* line;
        size_t entries;
        size_t tools;
    } cases[] = {
        {"109\t18446744073709551615\tlargest time\r\n", 1, 0}, {"109\t18446744073709551616\tone past it\r\n", 0, 0},
        {"109\t18446744073709551621\twraps to 5\r\n", 0, 0},   {"109\t99999999999999999999\ttwenty nines\r\n", 0, 0},
        {"tool\t40\t4321\t18446744073709551615\r\n", 0, 1},    {"tool\t40\t4321\t18446744073709551616\r\n", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.entries, tarnel::common::tarnel_ParseJournal(c.line).size()) << c.line;
        EXPECT_EQ(c.tools, tarnel::common::tarnel_ParseRunningTools(c.line).size()) << c.line;
    }
    EXPECT_EQ(18446744073709551615ULL,
              tarnel::common::tarnel_ParseJournal("109\t18446744073709551615\tt\r\n")[0].ullCreated);
}

// Rows are found by the exact id: 12 is not the row of 120 (or of 1200).
TEST(Journal, EntriesAreFoundByExactIdAndCreationTime)
{
    std::vector<tag_JournalEntry> rows = {Entry(120, 5, L"a"), Entry(1200, 6, L"b"), Entry(12, 7, L"c"),
                                          Entry(40, 0, L"time unknown")};
    struct Case {
        DWORD pid;
        ULONGLONG created;
        int byId, byProcess;
    } cases[] = {
        {12, 7, 2, 2},   {120, 5, 0, 0}, {1, 5, -1, -1},
        {1200, 6, 1, 1}, {12, 8, 2, -1},  // the id now names another process
        {40, 9, 3, 3},                    // a row with an unknown time matches on the id
        {120, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.byId, tarnel::common::tarnel_FindEntry(rows, c.pid)) << c.pid;
        EXPECT_EQ(c.byProcess, tarnel::common::tarnel_FindEntry(rows, Entry(c.pid, c.created, L""))) << c.pid;
    }
}

TEST(GuardArguments, OnlyTheGuardWordWithIdAndTime)
{
    EXPECT_EQ(L"/guard 1234 133500000000000000", W(tarnel::common::tarnel_GuardArguments(1234, 133500000000000000ULL)));
    struct Case {
        const wchar_t* line;
        int guard;
        DWORD pid;
        ULONGLONG created;
    } cases[] = {
        {L"/guard 1234 99", 1, 1234, 99},
        {L"  /guard\t8 0  ", 1, 8, 0},
        {L"", 0, 0, 0},
        {L"/guard", 0, 0, 0},
        {L"/guard 12", 0, 0, 0},
        {L"/guard 0 5", 0, 0, 0},
        {L"/guard 4294967296 5", 0, 0, 0},
        {L"/guard 12 5 extra", 0, 0, 0},
        {L"/guardian 12 5", 0, 0, 0},
        {L"/GUARD 12 5", 0, 0, 0},
        {L"/guard -12 5", 0, 0, 0},
        {L"/guard 12 123456789012345678901", 0, 0, 0},
    };
    for (const Case& c : cases) {
        DWORD pid = 77;
        ULONGLONG created = 77;
        EXPECT_EQ(c.guard, tarnel::common::tarnel_ParseGuardArguments(c.line, &pid, &created)) << W(c.line);
        if (c.guard) {
            EXPECT_EQ(c.pid, pid);
            EXPECT_EQ(c.created, created);
        } else {
            EXPECT_EQ(77u, pid) << "left as it was";
        }
    }
    DWORD pid = 0;
    ULONGLONG created = 0;
    EXPECT_EQ(0, tarnel::common::tarnel_ParseGuardArguments(nullptr, &pid, &created));
}

}  // namespace

namespace {

// The tip of a row is its whole title, however long, cut only by the list's buffer.
TEST(Journal, TipIsTheWholeTitleCutToTheBuffer)
{
    const std::wstring longTitle = std::wstring(200, L'x') + L" 終わり";
    std::vector<tarnel::tag_JournalEntry> rows = {{1, 1, C_WString(L"short")}, {2, 2, C_WString(longTitle.c_str())}};
    wchar_t buffer[260];
    ASSERT_EQ(1, tarnel::common::tarnel_CopyTitle(rows, 1, buffer, 260));
    EXPECT_EQ(longTitle, buffer);
    ASSERT_EQ(1, tarnel::common::tarnel_CopyTitle(rows, 0, buffer, 4));
    EXPECT_EQ(L"sho", std::wstring(buffer));
    for (int row : {-1, 2}) EXPECT_EQ(0, tarnel::common::tarnel_CopyTitle(rows, row, buffer, 260)) << row;
    EXPECT_EQ(0, tarnel::common::tarnel_CopyTitle(rows, 0, nullptr, 260));
    EXPECT_EQ(0, tarnel::common::tarnel_CopyTitle(rows, 0, buffer, 0));
}

}  // namespace

namespace {

TEST(Hotkey, KeyNamesWithModifiers)
{
    struct Case {
        const wchar_t* text;
        tarnel::E_HotkeyParse result;
        UINT modifiers, key;
    } cases[] = {
        {L"Pause", tarnel::HotkeyValid, 0, VK_PAUSE},
        {L"  pause ", tarnel::HotkeyValid, 0, VK_PAUSE},
        {L"Ctrl+Alt+F12", tarnel::HotkeyValid, MOD_CONTROL | MOD_ALT, VK_F12},
        {L"shift + win + q", tarnel::HotkeyValid, MOD_SHIFT | MOD_WIN, 'Q'},
        {L"Control+7", tarnel::HotkeyValid, MOD_CONTROL, '7'},
        {L"F1", tarnel::HotkeyValid, 0, VK_F1},
        {L"F24", tarnel::HotkeyValid, 0, VK_F24},
        {L"ScrollLock", tarnel::HotkeyValid, 0, VK_SCROLL},
        {L"none", tarnel::HotkeyNone, 0, 0},
        {L"OFF", tarnel::HotkeyNone, 0, 0},
        {L"", tarnel::HotkeyInvalid, 0, 0},
        {L"F25", tarnel::HotkeyInvalid, 0, 0},
        {L"F0", tarnel::HotkeyInvalid, 0, 0},
        {L"Hyper+Q", tarnel::HotkeyInvalid, 0, 0},
        {L"Ctrl+", tarnel::HotkeyInvalid, 0, 0},
        {L"Ctrl+Ctrl+Q", tarnel::HotkeyInvalid, 0, 0},
        {L"Ctrl", tarnel::HotkeyInvalid, 0, 0},
        {L"QQ", tarnel::HotkeyInvalid, 0, 0},
        {L"Ctrl+Q+W", tarnel::HotkeyInvalid, 0, 0},
        // Keys that typing uses need Ctrl, Alt or Win; Shift alone is typing too.
        {L"s", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Shift+S", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"5", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Space", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Tab", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Enter", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Shift+Delete", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Backspace", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Left", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"down", tarnel::HotkeyNeedsModifier, 0, 0},
        {L"Ctrl+S", tarnel::HotkeyValid, MOD_CONTROL, 'S'},
        {L"Alt+Space", tarnel::HotkeyValid, MOD_ALT, VK_SPACE},
        {L"Win+Shift+Left", tarnel::HotkeyValid, MOD_WIN | MOD_SHIFT, VK_LEFT},
        {L"Ctrl+Enter", tarnel::HotkeyValid, MOD_CONTROL, VK_RETURN},
        {L"Alt+Backspace", tarnel::HotkeyValid, MOD_ALT, VK_BACK},
        {L"Ctrl+Up", tarnel::HotkeyValid, MOD_CONTROL, VK_UP},
        {L"Shift+F5", tarnel::HotkeyValid, MOD_SHIFT, VK_F5},
        {L"Insert", tarnel::HotkeyValid, 0, VK_INSERT},
        {L"Shift+Home", tarnel::HotkeyValid, MOD_SHIFT, VK_HOME},
    };
    for (const Case& c : cases) {
        UINT modifiers = 99, key = 99;
        EXPECT_EQ(c.result, tarnel::common::tarnel_ParseHotkey(C_WString(c.text), &modifiers, &key)) << W(c.text);
        if (c.result == tarnel::HotkeyValid) {
            EXPECT_EQ(c.modifiers, modifiers) << W(c.text);
            EXPECT_EQ(c.key, key) << W(c.text);
        }
    }
}

TEST(Hotkey, SettingLinesByNameInAnyCase)
{
    const std::wstring text = L"# vaktogui settings\r\n"
                              L"; another comment = no\r\n"
                              L"other = 1\r\n"
                              L"  HotKey =  Ctrl+F9  \r\n"
                              L"hotkey = second is ignored\r\n";
    EXPECT_EQ(L"Ctrl+F9", W(tarnel::common::tarnel_SettingValue(text, "hotkey")));
    EXPECT_EQ(L"1", W(tarnel::common::tarnel_SettingValue(text, "OTHER")));
    EXPECT_EQ(L"", W(tarnel::common::tarnel_SettingValue(text, "missing")));
    EXPECT_EQ(L"", W(tarnel::common::tarnel_SettingValue(L"# hotkey = F1\nhotkey\n", "hotkey")));
    EXPECT_EQ(L"", W(tarnel::common::tarnel_SettingValue(L"", "hotkey")));
}

}  // namespace

namespace {

// Notepad saves UTF-8 with or without a BOM and UTF-16 LE with one; each reads as the same text.
TEST(Hotkey, SettingsFileEncodings)
{
    const std::string line = "hotkey = Ctrl+Alt+F12\r\n";
    std::string utf16 = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (char c : line) {
        utf16 += c;
        utf16 += '\0';
        utf16be += '\0';
        utf16be += c;
    }
    struct Case {
        const char* name;
        std::string bytes;
        tarnel::E_SettingsRead read;
    } cases[] = {
        {"UTF-8", line, tarnel::SettingsRead},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + line, tarnel::SettingsRead},
        {"UTF-16 LE with BOM", utf16, tarnel::SettingsRead},
        {"UTF-16 LE cut in a character", utf16 + "h", tarnel::SettingsUnreadable},
        {"UTF-16 BE", utf16be, tarnel::SettingsUnreadable},
        {"UTF-16 LE without BOM", utf16.substr(2), tarnel::SettingsUnreadable},
        {"UTF-8 BOM, not UTF-8", "\xEF\xBB\xBF" + line + "\xFF\xFE\xFD", tarnel::SettingsUnreadable},
        {"empty", "", tarnel::SettingsRead},
    };
    for (const Case& c : cases) {
        std::wstring text = L"left over";
        EXPECT_EQ(c.read, tarnel::common::tarnel_DecodeSettings(c.bytes, &text)) << c.name;
        if (c.read == tarnel::SettingsRead && !c.bytes.empty()) {
            EXPECT_EQ(L"Ctrl+Alt+F12", W(tarnel::common::tarnel_SettingValue(text, "hotkey"))) << c.name;
        }
    }
    // A comment in the system's code page (not UTF-8) does not hide the setting.
    std::wstring text;
    ASSERT_EQ(tarnel::SettingsRead, tarnel::common::tarnel_DecodeSettings("# \x93\xfa\x96\x7b\r\n" + line, &text));
    EXPECT_EQ(L"Ctrl+Alt+F12", W(tarnel::common::tarnel_SettingValue(text, "hotkey")));
}

TEST(Journal, RunningToolLinesRoundTripAndAreNoEntries)
{
    std::vector<tag_JournalEntry> entries = {Entry(12, 100, L"frozen"), Entry(40, 200, L"being stopped")};
    std::vector<tarnel::tag_RunningTool> tools = {{40, 4321, 133500000000000000ULL}};
    std::string text = tarnel::common::tarnel_FormatJournal(entries, tools);
    std::vector<tag_JournalEntry> back = tarnel::common::tarnel_ParseJournal(text);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(12u, back[0].dwPid);
    EXPECT_EQ(40u, back[1].dwPid);
    std::vector<tarnel::tag_RunningTool> toolsBack = tarnel::common::tarnel_ParseRunningTools(text);
    ASSERT_EQ(1u, toolsBack.size());
    EXPECT_EQ(40u, toolsBack[0].dwTargetPid);
    EXPECT_EQ(4321u, toolsBack[0].dwToolPid);
    EXPECT_EQ(133500000000000000ULL, toolsBack[0].ullToolCreated);
    const std::string bad = "tool\t40\t4321\r\n"
                            "tool\t0\t4321\t5\r\n"
                            "tool\t40\t0\t5\r\n"
                            "tool\t40\t4321\t0\r\n"
                            "tool\tx\t4321\t5\r\n"
                            "tools\t40\t4321\t5\r\n";
    EXPECT_TRUE(tarnel::common::tarnel_ParseRunningTools(bad).empty());
    EXPECT_TRUE(tarnel::common::tarnel_ParseJournal(bad).empty());
}

// Duplicates and entries without a creation time go first; then the first `limit` distinct ones
// are kept and the rest counted.
TEST(Journal, UsableEntriesAreDistinctKnownAndCapped)
{
    std::vector<tag_JournalEntry> entries = {
        Entry(12, 100, L"first"),       Entry(12, 100, L"again"),
        Entry(8, 0, L"time unknown"),   Entry(12, 101, L"same id, another process"),
        Entry(30, 300, L"third"),       Entry(31, 310, L"fourth"),
        Entry(30, 300, L"third again"),
    };
    size_t cut = 99;
    std::vector<tag_JournalEntry> usable = tarnel::common::tarnel_UsableEntries(entries, 10, &cut);
    std::vector<std::wstring> titles;
    for (const tag_JournalEntry& e : usable) titles.push_back(W(e.title));
    EXPECT_EQ(std::vector<std::wstring>({L"first", L"same id, another process", L"third", L"fourth"}), titles);
    EXPECT_EQ(0u, cut);
    usable = tarnel::common::tarnel_UsableEntries(entries, 2, &cut);
    ASSERT_EQ(2u, usable.size());
    EXPECT_EQ(101u, usable[1].ullCreated);
    EXPECT_EQ(2u, cut) << "the third and fourth process, each counted once";

    // A journal of 200,000 lines: many repeats and more distinct processes than the limit.
    std::vector<tag_JournalEntry> huge;
    for (DWORD i = 0; i < 200000; ++i) huge.push_back(Entry(1000 + i % 5000, 7, L"x"));
    usable = tarnel::common::tarnel_UsableEntries(huge, tarnel::kMaxJournalEntries, &cut);
    EXPECT_EQ(static_cast<size_t>(tarnel::kMaxJournalEntries), usable.size());
    EXPECT_EQ(5000u - tarnel::kMaxJournalEntries, cut);
    EXPECT_EQ(1000u + tarnel::kMaxJournalEntries - 1, usable.back().dwPid);
}

// What a reader dealt with goes; rows written meanwhile (and another process with a dealt id) stay.
TEST(Journal, RemovingDealtEntriesKeepsNewerRows)
{
    std::vector<tag_JournalEntry> now = {Entry(50, 500, L"newer GUI's row"), Entry(12, 100, L"resumed"),
                                         Entry(12, 101, L"same id, another process"), Entry(30, 300, L"failed")};
    std::vector<tag_JournalEntry> dealt = {Entry(12, 100, L""), Entry(77, 700, L"gone meanwhile")};
    std::vector<tag_JournalEntry> left = tarnel::common::tarnel_RemoveEntries(now, dealt);
    std::vector<std::wstring> titles;
    for (const tag_JournalEntry& e : left) titles.push_back(W(e.title));
    EXPECT_EQ(std::vector<std::wstring>({L"newer GUI's row", L"same id, another process", L"failed"}), titles);
    EXPECT_EQ(L"(一部停止) メモ帳", W(tarnel::common::tarnel_PartlyStoppedTitle(C_WString(L"メモ帳"))));
}

// ---- the journal's file

// A journal in a folder of its own, gone with the test.
class JournalFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {0};
        GetTempPathW(MAX_PATH, temp);
        m_dir = std::wstring(temp) + L"vakto_journal_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_dir.c_str(), nullptr);
        m_path = m_dir + L"\\journal.txt";
    }
    void TearDown() override
    {
        DeleteFileW(m_path.c_str());
        DeleteFileW((m_path + L".new").c_str());
        for (int n = 1; n <= 3; ++n) DeleteFileW(Aside(n).c_str());
        RemoveDirectoryW(m_dir.c_str());
    }
    std::wstring Aside(int number) const
    {
        return W(tarnel::common::tarnel_AsidePath(C_WString(m_path.c_str()), number));
    }
    static bool WriteBytes(const std::wstring& path, const std::string& bytes)
    {
        std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
        out << bytes;
        return static_cast<bool>(out);
    }
    static std::string Bytes(const std::wstring& path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    static std::vector<std::wstring> TitlesOf(const std::vector<tag_JournalEntry>& entries)
    {
        std::vector<std::wstring> titles;
        for (const tag_JournalEntry& e : entries) titles.push_back(W(e.title));
        return titles;
    }
    // The file opened as most readers open it (a C runtime stream, an editor): others may read
    // and write, but not replace it.
    HANDLE OpenAsAReader() const
    {
        return CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::vector<std::wstring> Titles() const
    {
        std::vector<tag_JournalEntry> entries;
        if (!tarnel::C_Journal(C_WString(m_path.c_str())).Load(entries)) return {L"(unreadable)"};
        return TitlesOf(entries);
    }
    std::wstring m_dir, m_path;
};

// A reader that holds the journal for a moment must not cost the guard its save: the rows it has
// dealt with would stay listed for good.
TEST_F(JournalFile, ASaveWaitsOutAReaderThatHoldsTheFileForAMoment)
{
    tarnel::C_Journal journal(C_WString(m_path.c_str()));
    ASSERT_EQ(1, journal.Save({Entry(12, 100, L"old")}));
    HANDLE reader = OpenAsAReader();
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    std::thread release([reader] {
        Sleep(300);
        CloseHandle(reader);
    });
    const int saved = journal.Save({Entry(30, 300, L"new")});
    release.join();
    EXPECT_EQ(1, saved);
    EXPECT_EQ(std::vector<std::wstring>{L"new"}, Titles());
}

// One that keeps it open: the save fails, says so, and the journal is still whole as it was.
TEST_F(JournalFile, ASaveThatCannotReplaceTheFileFailsAndKeepsTheOldOne)
{
    tarnel::C_Journal journal(C_WString(m_path.c_str()));
    ASSERT_EQ(1, journal.Save({Entry(12, 100, L"old")}));
    tarnel::C_FileHandle reader(OpenAsAReader());
    ASSERT_TRUE(reader.IsValid());
    EXPECT_EQ(0, journal.Save({Entry(30, 300, L"new")}));
    reader.Close();
    EXPECT_EQ(std::vector<std::wstring>{L"old"}, Titles());
}

// UTF-16 LE of a text of ASCII and UTF-8, with its BOM, as Notepad saves it.
std::string Utf16Le(const std::string& utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                    static_cast<int>(wide.size())));
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

const std::string kEditedJournal = "tool\t40\t4321\t133500000000000000\r\n"
                                   "12\t100\t\xE3\x83\xA1\xE3\x83\xA2\xE5\xB8\xB3\r\n"  // メモ帳
                                   "40\t200\tsecond\r\n";

// An editor's save of the journal is read whole, whatever encoding Notepad chose; a file that is
// no text it can read is left as it is: nothing read, nothing saved over it.
TEST_F(JournalFile, EveryEncodingNotepadSavesIsReadAndAnyOtherIsNeverSavedOver)
{
    const std::string utf16 = Utf16Le(kEditedJournal);
    std::string utf16be = "\xFE\xFF";
    for (size_t i = 2; i + 1 < utf16.size(); i += 2) utf16be += std::string(1, utf16[i + 1]) + utf16[i];
    struct Case {
        const char* name;
        std::string bytes;
        tarnel::E_JournalRead read;
    } cases[] = {
        {"UTF-8", kEditedJournal, tarnel::JournalWhole},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + kEditedJournal, tarnel::JournalWhole},
        {"UTF-16 LE with BOM", utf16, tarnel::JournalWhole},
        {"UTF-16 BE", utf16be, tarnel::JournalUnreadable},
        {"UTF-16 LE without BOM", utf16.substr(2), tarnel::JournalUnreadable},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(m_path, c.bytes)) << c.name;
        tarnel::C_Journal journal(C_WString(m_path.c_str()));
        std::vector<tag_JournalEntry> entries;
        std::vector<tarnel::tag_RunningTool> tools;
        EXPECT_EQ(c.read, journal.Load(entries, tools)) << c.name;
        if (c.read == tarnel::JournalWhole) {
            EXPECT_EQ(std::vector<std::wstring>({L"メモ帳", L"second"}), TitlesOf(entries)) << c.name;
            ASSERT_EQ(1u, tools.size()) << c.name;
            EXPECT_EQ(4321u, tools[0].dwToolPid) << c.name;
            EXPECT_EQ(1, journal.Save({Entry(40, 200, L"second")})) << c.name;
            EXPECT_EQ(std::vector<std::wstring>{L"second"}, Titles()) << c.name;
            continue;
        }
        EXPECT_TRUE(entries.empty()) << c.name;
        EXPECT_EQ(0, journal.Save({Entry(7, 70, L"new")})) << c.name;
        EXPECT_EQ(c.bytes, Bytes(m_path)) << c.name;
    }
}

// Another program that has the journal open for writing does not keep it from being read, one
// that holds it for a moment is waited out, and one that keeps it to itself leaves it as it is.
TEST_F(JournalFile, AJournalHeldByAnotherProgramIsReadOrLeftAsItIs)
{
    ASSERT_TRUE(WriteBytes(m_path, kEditedJournal));
    tarnel::C_Journal journal(C_WString(m_path.c_str()));
    std::vector<tag_JournalEntry> entries;
    {
        tarnel::C_FileHandle writer(CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer.IsValid());
        EXPECT_EQ(tarnel::JournalWhole, journal.Load(entries)) << "held open for writing";
        EXPECT_EQ(std::vector<std::wstring>({L"メモ帳", L"second"}), TitlesOf(entries));
    }
    HANDLE moment =
        CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, moment);
    std::thread release([moment] {
        Sleep(300);
        CloseHandle(moment);
    });
    const tarnel::E_JournalRead read = journal.Load(entries);
    release.join();
    EXPECT_EQ(tarnel::JournalWhole, read) << "held to itself for a moment";
    EXPECT_EQ(2u, entries.size());

    tarnel::C_FileHandle keeper(
        CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(keeper.IsValid());
    EXPECT_EQ(tarnel::JournalUnreadable, journal.Load(entries)) << "kept to itself";
    EXPECT_EQ(0, journal.Save({Entry(7, 70, L"new")}));
    C_WString aside;
    EXPECT_EQ(0, journal.SetAside(&aside));
    keeper.Close();
    EXPECT_EQ(kEditedJournal, Bytes(m_path));
    EXPECT_EQ(0, journal.Save({Entry(7, 70, L"new")})) << "still not read";
    EXPECT_EQ(tarnel::JournalWhole, journal.Load(entries)) << "let go";
    EXPECT_EQ(1, journal.Save({Entry(7, 70, L"new")}));
}

// A journal longer than the cap: its first part is read up to its last whole line, and the file
// is never saved over; put aside, it keeps every byte (its unread tail too) and a new one begins.
TEST_F(JournalFile, AJournalPastTheCapIsReadInItsFirstPartAndKeptWhole)
{
    std::string utf8 = "12\t100\tfirst\r\n";
    const std::string filler = "4000000000\t5\tlong gone, the same line again and again to fill\r\n";
    while (utf8.size() < 17u * 1024 * 1024) utf8 += filler;
    utf8 += "13\t130\ttail\r\n";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"UTF-8", utf8}, {"UTF-16 LE", Utf16Le(utf8)}};
    for (const Case& c : cases) {
        DeleteFileW(Aside(1).c_str());
        ASSERT_TRUE(WriteBytes(m_path, c.bytes)) << c.name;
        tarnel::C_Journal journal(C_WString(m_path.c_str()));
        std::vector<tag_JournalEntry> entries;
        EXPECT_EQ(tarnel::JournalStart, journal.Load(entries)) << c.name;
        ASSERT_FALSE(entries.empty()) << c.name;
        EXPECT_EQ(L"first", W(entries.front().title)) << c.name;
        EXPECT_EQ(L"long gone, the same line again and again to fill", W(entries.back().title))
            << c.name << ": no line cut by the cap";
        EXPECT_EQ(0, journal.MayReplace()) << c.name;
        EXPECT_EQ(0, journal.Save({Entry(12, 100, L"first")})) << c.name;
        EXPECT_EQ(c.bytes.size(), Bytes(m_path).size()) << c.name;
        C_WString aside;
        ASSERT_EQ(1, journal.SetAside(&aside)) << c.name;
        EXPECT_EQ(Aside(1), W(aside)) << c.name;
        EXPECT_TRUE(Bytes(Aside(1)) == c.bytes) << c.name << ": the unread tail is kept";
        EXPECT_FALSE(Exists(m_path)) << c.name;
        EXPECT_EQ(1, journal.Save({Entry(12, 100, L"first")})) << c.name;
        EXPECT_EQ(std::vector<std::wstring>{L"first"}, Titles()) << c.name;
    }
}

// A reader that leaves entries unread (past its limit) keeps the file from being saved over too;
// a second journal put aside never takes the place of the first.
TEST_F(JournalFile, EntriesLeftUnreadKeepTheFileAndAsideNamesNeverCollide)
{
    tarnel::C_Journal journal(C_WString(m_path.c_str()));
    std::vector<tag_JournalEntry> entries;
    for (const char* title : {"one", "two"}) {
        const std::string text = kEditedJournal + "50\t500\t" + title + "\r\n";
        ASSERT_TRUE(WriteBytes(m_path, text));
        ASSERT_EQ(tarnel::JournalWhole, journal.Load(entries));
        EXPECT_EQ(1, journal.MayReplace());
        journal.LeaveUnread();
        EXPECT_EQ(0, journal.Save({})) << title;
        EXPECT_EQ(text, Bytes(m_path)) << title;
        C_WString aside;
        ASSERT_EQ(1, journal.SetAside(&aside)) << title;
        EXPECT_EQ(text, Bytes(W(aside))) << title;
    }
    EXPECT_NE(std::string::npos, Bytes(Aside(1)).find("\tone\r\n"));
    EXPECT_NE(std::string::npos, Bytes(Aside(2)).find("\ttwo\r\n"));
    EXPECT_EQ(1, journal.Save({}));
}

TEST(Journal, AsideNamesKeepTheExtensionAndWholeLinesEndAtTheLastLineBreak)
{
    EXPECT_EQ(L"C:\\u\\vakto\\vaktogui-journal.unread-2.txt",
              W(tarnel::common::tarnel_AsidePath(C_WString(L"C:\\u\\vakto\\vaktogui-journal.txt"), 2)));
    EXPECT_EQ(L"C:\\a.b\\journal.unread-1", W(tarnel::common::tarnel_AsidePath(C_WString(L"C:\\a.b\\journal"), 1)));
    const std::string bom = "\xFF\xFE";
    struct Case {
        const char* name;
        std::string bytes, whole;
    } cases[] = {
        {"UTF-8, a line cut", "1\t2\ta\r\n3\t4\tb", "1\t2\ta\r\n"},
        {"UTF-8, no line break", "1\t2\ta", ""},
        {"UTF-16, a line cut", bom + std::string("a\0\n\0b\0", 8), bom + std::string("a\0\n\0", 4)},
        // U+0A0A is no line break, nor is a 0x0A byte at an odd offset.
        {"UTF-16, 0x0A in characters", bom + std::string("\n\0\n\n\x0A\x0A\n", 7), bom + std::string("\n\0", 2)},
        {"UTF-16, the BOM alone", bom + "a", bom},
    };
    for (const Case& c : cases) EXPECT_EQ(c.whole, tarnel::common::tarnel_WholeLines(c.bytes)) << c.name;
}

// ---- the list's check

// What the counts of a process say of its row: gone when it ended or nothing is held, marked when
// only some threads are, left alone when the counts could not be had.
TEST(RowCheck, StateFromTheProcessAndItsCounts)
{
    using namespace tarnel;
    struct Case {
        bool running;
        int suspended, total;
        E_RowState expected;
    } cases[] = {
        {false, 3, 3, RowGone},  // ended, or another process has its id
        {true, 0, 4, RowGone},   // resumed behind our back
        {true, 4, 4, RowWhole},   {true, 1, 4, RowPartly}, {true, -1, 4, RowUnknown},  // a thread could not be asked
        {true, 0, 0, RowUnknown},                                                      // seen without threads: ending
    };
    for (const Case& c : cases) {
        const common::tag_ThreadCounts counts = {c.suspended, c.total};
        EXPECT_EQ(c.expected, common::tarnel_RowStateOf(c.running, counts))
            << c.running << " " << c.suspended << "/" << c.total;
    }
}

// A reading changes only the row of its own generation and process: a row resumed and listed
// again, or listed after the reading was taken, keeps what it is.
TEST(RowCheck, ReadingsApplyOnlyToTheRowsTheyRead)
{
    using namespace tarnel;
    const C_WString marked = common::tarnel_PartlyStoppedTitle(C_WString(L"b"));
    const std::vector<tag_JournalEntry> rows = {Entry(10, 100, L"a"),        Entry(20, 200, marked.GetString()),
                                                Entry(30, 300, L"c"),        Entry(40, 400, L"listed again"),
                                                Entry(50, 500, L"new stop"), Entry(60, 600, L"d"),
                                                Entry(70, 700, L"e")};
    const std::vector<unsigned> generations = {1, 2, 3, 9, 10, 6, 7};
    const std::vector<tag_RowReading> readings = {
        {{10, 100, 1}, RowGone},    {{20, 200, 2}, RowWhole},
        {{30, 300, 3}, RowPartly},  {{40, 400, 4}, RowGone},  // the row's earlier listing
        {{60, 601, 6}, RowGone},                              // not this process
        {{70, 700, 7}, RowUnknown},
    };
    const std::vector<E_RowChange> expected = {RowDrop, RowUnmark, RowMarkPartly, RowKeep, RowKeep, RowKeep, RowKeep};
    EXPECT_EQ(expected, common::tarnel_RowChanges(rows, generations, readings));
    // A mark that is there already stays as it is, and so does a whole row without one.
    const std::vector<tag_RowReading> again = {{{20, 200, 2}, RowPartly}, {{10, 100, 1}, RowWhole}};
    EXPECT_EQ(std::vector<E_RowChange>(rows.size(), RowKeep), common::tarnel_RowChanges(rows, generations, again));
}

TEST(RowCheck, ThePartlyStoppedMarkComesOffWhole)
{
    using namespace tarnel::common;
    const C_WString marked = tarnel_PartlyStoppedTitle(C_WString(L"メモ帳"));
    EXPECT_EQ(1, tarnel_IsPartlyStoppedTitle(marked));
    EXPECT_EQ(0, tarnel_IsPartlyStoppedTitle(C_WString(L"メモ帳 (一部停止) ")));
    EXPECT_EQ(L"メモ帳", W(tarnel_WhollyStoppedTitle(marked)));
    EXPECT_EQ(L"メモ帳", W(tarnel_WhollyStoppedTitle(C_WString(L"メモ帳"))));
    EXPECT_EQ(L"", W(tarnel_WhollyStoppedTitle(tarnel_PartlyStoppedTitle(C_WString(L"")))));
}

tarnel::tag_VaktoJob Job(DWORD pid, int started, int known, int code)
{
    tarnel::tag_VaktoJob job = tarnel::tarnel_MakeVaktoJob(pid, tarnel::VaktoStart);
    job.bStarted = started;
    job.bCodeKnown = known;
    job.nExitCode = code;
    return job;
}

// A row stays unless its resume is known to have worked or nothing was run for it (gone).
TEST(Resume, OutcomesDecideWhatStaysListed)
{
    std::vector<tag_JournalEntry> rows = {Entry(1, 10, L"resumed"), Entry(2, 20, L"tool missing"),
                                          Entry(3, 30, L"exit 3"),  Entry(4, 40, L"exit -1"),
                                          Entry(5, 50, L"no code"), Entry(6, 60, L"gone")};
    std::vector<tarnel::tag_VaktoJob> jobs = {Job(3, 1, 1, 3), Job(1, 1, 1, 0), Job(2, 0, 0, -1), Job(4, 1, 1, -1),
                                              Job(5, 1, 0, -1)};
    std::vector<tarnel::E_ResumeOutcome> outcomes = tarnel::common::tarnel_EntryOutcomes(rows, jobs);
    EXPECT_EQ(std::vector<tarnel::E_ResumeOutcome>({tarnel::ResumeDone, tarnel::ResumeFailed, tarnel::ResumeFailed,
                                                    tarnel::ResumeFailed, tarnel::ResumeFailed, tarnel::ResumeGone}),
              outcomes);
    outcomes[5] = tarnel::ResumeStillStopping;
    std::vector<std::wstring> left, dealt;
    for (const tag_JournalEntry& e : tarnel::common::tarnel_EntriesLeft(rows, outcomes)) left.push_back(W(e.title));
    for (const tag_JournalEntry& e : tarnel::common::tarnel_EntriesDealtWith(rows, outcomes))
        dealt.push_back(W(e.title));
    EXPECT_EQ(std::vector<std::wstring>({L"tool missing", L"exit 3", L"exit -1", L"no code", L"gone"}), left);
    EXPECT_EQ(std::vector<std::wstring>({L"resumed"}), dealt);
}

// The system's process list gives the creation time without opening the process.
TEST(ProcessPin, ListedCreationTimeIsTheProcessTimesOne)
{
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    ULONGLONG own = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    ASSERT_NE(0u, own);
    EXPECT_EQ(own, tarnel::tarnel_ListedCreationTime(GetCurrentProcessId()));
    EXPECT_EQ(0u, tarnel::tarnel_ListedCreationTime(0xFFFFFFF0));
    EXPECT_EQ(1, tarnel::tarnel_IsSameProcessRunning(GetCurrentProcessId(), own));
    EXPECT_EQ(0, tarnel::tarnel_IsSameProcessRunning(GetCurrentProcessId(), own + 1));
    EXPECT_EQ(0, tarnel::tarnel_IsSameProcessRunning(GetCurrentProcessId(), 0));
}

}  // namespace

namespace {

// The shell is whoever owns the shell's window, a taskbar or the desktop, besides what the
// process itself tells; any other process may be frozen.
TEST(GuiVitalKind, ProcessKindFirstThenTheShellsWindows)
{
    using namespace tarnel::common;
    struct Case {
        int processKind;
        bool ownsShellWindow;
        int expected;
    } cases[] = {
        {VitalNone, false, VitalNone},
        {VitalNone, true, VitalShell},
        {VitalCritical, false, VitalCritical},
        {VitalSystemImage, true, VitalSystemImage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, tarnel_GuiVitalKind(c.processKind, c.ownsShellWindow)) << c.processKind;
}

}  // namespace

namespace {

std::vector<int> Doubled(const std::vector<int>& input)
{
    std::vector<int> out;
    for (size_t i = 0; i < input.size(); ++i) out.push_back(input[i] * 2);
    return out;
}

// Waits (at most 10 s) for the worker's message on this thread's queue; its wParam, or 0.
WPARAM WaitForPosted(HWND window, UINT message)
{
    for (int i = 0; i < 1000; ++i) {
        MSG msg;
        if (PeekMessageW(&msg, window, message, message, PM_REMOVE)) return msg.wParam;
        Sleep(10);
    }
    return 0;
}

}  // namespace

// The worker behind the list check and the tool's runs: one batch at a time, its number in the
// message and from Collect, the output handed over once, and nothing to collect when none is held.
TEST(PostingWorker, OneBatchAtATimeEachCollectedOnce)
{
    const UINT kDone = WM_APP + 7;
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    tarnel::C_PostingWorker<std::vector<int>, std::vector<int>> worker(Doubled);
    std::vector<int> out(1, 99);
    EXPECT_EQ(0u, worker.Collect(out));
    EXPECT_TRUE(out.empty());

    ASSERT_EQ(1, worker.Start(std::vector<int>{1, 2, 3}, window, kDone));
    EXPECT_EQ(0, worker.Start(std::vector<int>{4}, window, kDone)) << "a second batch while one is held";
    EXPECT_EQ(1u, WaitForPosted(window, kDone));
    EXPECT_EQ(1, worker.IsBusy()) << "held until collected";
    EXPECT_EQ(1u, worker.Collect(out));
    EXPECT_EQ(std::vector<int>({2, 4, 6}), out);
    EXPECT_EQ(0u, worker.Collect(out));
    EXPECT_TRUE(out.empty());

    ASSERT_EQ(1, worker.Start(std::vector<int>{5}, window, kDone));
    EXPECT_EQ(2u, WaitForPosted(window, kDone));
    EXPECT_EQ(2u, worker.Collect(out));
    EXPECT_EQ(std::vector<int>({10}), out);
    DestroyWindow(window);
}
