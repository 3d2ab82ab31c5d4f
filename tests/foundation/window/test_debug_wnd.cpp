// Tests of the debug window: the pure helpers (lookup start, scroll step, line splitting, display
// form, cut formatting), the line list and its lookup cost, and a real window: scrolling by output,
// keys, scroll bar and wheel, selection by click, the popup menu's commands, the clipboard, the font
// dialog driven to Cancel and OK, the popup menu driven by keys, back buffers, drawing and destruction.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/window/debug_wnd.h"
#include "foundation/window/font.h"
#include "foundation/window/window_texts.h"
#include "foundation/window/wnd.h"

using tarnel::C_DebugWnd;
using tarnel::C_MainWnd;
using tarnel::C_WFont;
using tarnel::C_WString;
namespace common = tarnel::common;

namespace {

// Window class name passed to every D_Create in this file, including the re-creation after a
// close; the fixtures, the title test and the language test all create their windows under it.
const wchar_t kClass[] = L"tarnel_debug_test";

// Reaches the protected state and operations that the tests look at.
class Probe : public C_DebugWnd {
public:
    using C_DebugWnd::_D_AddString;
    using C_DebugWnd::_D_ClearCache;
    using C_DebugWnd::_D_DisplayForm;
    using C_DebugWnd::_D_GetString;
    using C_DebugWnd::m_backBuffer;
    using C_DebugWnd::m_bDrawLine;
    using C_DebugWnd::m_drawBuffer;
    using C_DebugWnd::m_nBufferHeight;
    using C_DebugWnd::m_nBufferWidth;
    using C_DebugWnd::m_nLookupSteps;
    using C_DebugWnd::m_nSelected;
    using C_DebugWnd::m_nTextHeight;
    using C_DebugWnd::m_si;

    // Raw handle of the popup menu the window builds at creation; it is null before creation and
    // after destruction, which the closing test checks.
    HMENU Menu() const { return m_menu.Get(); }

    // Copies the whole line list in order by fetching indexes from 0 upward until _D_GetString
    // gives null, so it relies on a fetch one past the end returning null.
    std::vector<std::wstring> Lines()
    {
        std::vector<std::wstring> lines;
        for (int i = 0;; ++i) {
            const wchar_t* text = _D_GetString(i);
            if (!text) break;
            lines.push_back(text);
        }
        return lines;
    }
};

// Builds a vector of wide strings from a braced list of literals, so expected line lists compare
// directly with Probe::Lines.
std::vector<std::wstring> V(std::initializer_list<const wchar_t*> items)
{
    std::vector<std::wstring> lines;
    for (const wchar_t* item : items) lines.push_back(item);
    return lines;
}

// ---- pure helpers

TEST(DebugLookupStart, CachedLineOrNearerEnd)
{
    // Each case gives the target index, the cached index (-1 for none), the list length and the
    // line the walk must start from, with a reach of 500. With 10000 lines, 9501 starts at the
    // last line, 9999, but 9500 starts at 0. The cache is used when it is fewer than 500 lines
    // away: 4600 to 5000 is 400, but 5500 to 5000 is 500 and falls back to an end.
    struct Case {
        int index, cacheIndex, count, start;
    } cases[] = {
        {10, -1, 10000, 0},                              // no cache: from the first line
        {499, -1, 10000, 0},                             // below the reach of the last line's end
        {9600, -1, 10000, 9999},                         // near the end: from the last line
        {9500, -1, 10000, 0},                            // exactly reach lines before the end is not "above"
        {9501, -1, 10000, 9999},   {600, -1, 550, 549},  // past the end: from the last line, the walk runs out
        {400, -1, 450, 0},          // a list shorter than the reach always starts at its first line
        {5000, 4600, 10000, 4600},  // within reach of the cache
        {5000, 5499, 10000, 5499}, {5000, 5500, 10000, 0},  // reach lines away: from an end
        {100, 9999, 10000, 0},     {9999, 0, 10000, 9999}, {9998, 9999, 10000, 9999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.start, common::tarnel_DebugLookupStart(c.index, c.cacheIndex, c.count, 500))
            << c.index << " cache " << c.cacheIndex << " count " << c.count;
    }
}

TEST(DebugScrollStep, HeldWithinZeroAndMaximum)
{
    // The step is the requested move held so that position plus step stays within 0 and the
    // maximum. From 9 with maximum 10, a request of 20 gives 1. From 12, a request of 1 lands at
    // 10 and gives -2. A maximum below zero allows no movement at all.
    struct Case {
        int lines, position, maximum, step;
    } cases[] = {
        {-20, 10, 10, -10}, {10, 0, 10, 10}, {-1, 10, 10, -1}, {20, 9, 10, 1},  {1, 10, 10, 0},
        {-1, 0, 10, 0},     {5, 0, -3, 0},   {0, 4, 10, 0},    {1, 12, 10, -2},  // a position past the maximum comes back to it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.step, common::tarnel_DebugScrollStep(c.lines, c.position, c.maximum))
            << c.lines << " from " << c.position << " max " << c.maximum;
    }
}

TEST(DebugSegment, FirstLineAndBreakLength)
{
    // With split 1 only the first line is measured: the result is its length in units, and brk is
    // the length of the break that ends it. That is 2 for CR LF, 1 for a lone CR or LF, and 0 at
    // the end of the text. With split 0 no break is looked for and the whole text is one line.
    struct Case {
        const wchar_t* text;
        int split, length, brk;
    } cases[] = {
        {L"abc", 1, 3, 0}, {L"a\nb", 1, 1, 1}, {L"a\rb", 1, 1, 1}, {L"a\r\nb", 1, 1, 2}, {L"\n\r", 1, 0, 1},
        {L"", 1, 0, 0},    {L"a\r", 1, 1, 1},  {L"a\nb", 0, 3, 0}, {L"a\r\n", 0, 3, 0},
    };
    for (const Case& c : cases) {
        // Seeded with -1, so a call that never writes the break length fails the second check.
        int brk = -1;
        EXPECT_EQ(c.length, common::tarnel_DebugSegment(c.text, c.split, &brk)) << c.text;
        EXPECT_EQ(c.brk, brk) << c.text;
    }
}

TEST(DebugDisplayForm, TabsExpandedAndNumberInFront)
{
    // Each tab becomes exactly `tab` spaces, not a move to the next tab stop: two tabs at 2 give
    // four spaces. A tab count of zero or below removes tabs. A nonzero number goes in front
    // followed by one space, even before empty text, which gives "10 ".
    struct Case {
        const wchar_t* text;
        int tab, number;
        const wchar_t* shown;
    } cases[] = {
        {L"a\tb", 4, 7, L"7 a    b"}, {L"a\tb", 4, 0, L"a    b"},   {L"a\tb", 0, 0, L"ab"}, {L"a\tb", -3, 0, L"ab"},
        {L"\t\t", 2, 0, L"    "},     {L"x", 8, 12345, L"12345 x"}, {L"", 4, 10, L"10 "},   {L"plain", 4, 0, L"plain"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[64];
        // The returned length counts the units written without the terminator, and must equal the
        // expected string's length.
        const int length = common::tarnel_DebugDisplayForm(c.text, c.tab, c.number, buffer, 64);
        EXPECT_EQ(std::wstring(c.shown), buffer) << c.text;
        EXPECT_EQ(static_cast<int>(wcslen(c.shown)), length) << c.text;
    }
}

TEST(DebugDisplayForm, TooSmallABufferIsLeftAloneButMeasured)
{
    wchar_t buffer[8];
    // Filled with a marker, so any write into the too-small buffer shows up.
    for (wchar_t& unit : buffer) unit = L'#';
    // "7 a    b" is 8 units: with its terminator it needs 9.
    EXPECT_EQ(8, common::tarnel_DebugDisplayForm(L"a\tb", 4, 7, buffer, 8));
    for (wchar_t unit : buffer) EXPECT_EQ(L'#', unit);
    // A null buffer with size 0 only measures, giving the same 8, so a caller can size a buffer
    // before formatting.
    EXPECT_EQ(8, common::tarnel_DebugDisplayForm(L"a\tb", 4, 7, nullptr, 0));
}

TEST(NarrowCharBoundary, NeverEndsBetweenLeadAndTrailByte)
{
    // The byte cases below depend on the active ANSI code page treating certain bytes as lead
    // bytes; under any other code page the expectations would not hold, so the test stops here.
    ASSERT_EQ(932u, GetACP()) << "tests run with the Japanese code page";
    // Each case gives a byte string, a length limit, and the largest cut point at or below that
    // limit that does not fall between a lead byte and its trail byte.
    struct Case {
        const char* text;
        int length, boundary;
    } cases[] = {
        {"abc", 3, 3},
        {"ab\x82\xa0", 3, 2},  // あ cut after its lead byte
        {"ab\x82\xa0", 4, 4},
        {"\x88\x9f\x88\x9f", 3, 2},  // 亜亜: the first trail byte looks like a lead byte
        {"\x88\x9f"
         "a",
         3, 3},  // the trail byte 0x9F is not taken for a lead byte
        {"\x88\x9f"
         "a",
         2, 2},
        {"\xb1\xb2", 1, 1},  // half-width kana are single bytes
        {"", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.boundary, common::tarnel_NarrowCharBoundary(c.text, c.length)) << c.length;
}

// Wraps tarnel_vsnprintf_cut_a in a variadic function so the tests can pass arguments directly;
// the va_list is started and ended around the single call.
int CutA(char* buffer, int size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = common::tarnel_vsnprintf_cut_a(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

int CutW(wchar_t* buffer, int size, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = common::tarnel_vsnprintf_cut_w(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

// Output longer than the buffer is cut, never written past it, and never split inside a character.
TEST(CutFormatting, NarrowKeepsWholeCharacters)
{
    ASSERT_EQ(932u, GetACP());
    // Each case formats one %s argument into a 2048-byte buffer, which holds at most 2047 bytes
    // plus the terminator. After 2046 'a', a two-byte character would need bytes 2046 and 2047, so
    // it is dropped whole and 2046 are kept. After 2045 'a' it fits, giving 2047.
    struct Case {
        std::string argument;
        int kept;
    } cases[] = {
        {std::string(2046, 'a') + "\x82\xa0"
                                  "b",
         2046},  // the lead byte would be the last kept
        {std::string(2045, 'a') + "\x82\xa0"
                                  "b",
         2047},
        {std::string(2045, 'a') + "\x88\x9f"
                                  "b",
         2047},  // trail byte in the lead-byte range
        {std::string(2047, 'a'), 2047},
        {std::string(5000, 'a'), 2047},
        {"short", 5},
    };
    for (const Case& c : cases) {
        // Sixteen guard bytes of '#' past the 2048 handed to the formatter reveal any write beyond
        // the stated size.
        std::vector<char> buffer(2048 + 16, '#');
        const int kept = CutA(buffer.data(), 2048, "%s", c.argument.c_str());
        EXPECT_EQ(c.kept, kept) << c.argument.size();
        EXPECT_EQ(c.argument.substr(0, c.kept), std::string(buffer.data())) << c.argument.size();
        for (size_t i = 2048; i < buffer.size(); ++i) EXPECT_EQ('#', buffer[i]) << "written past the buffer";
    }
}

TEST(CutFormatting, WideKeepsSurrogatePairs)
{
    // The wide form also cuts at 2047 units and keeps or drops a surrogate pair as a whole. After
    // 2046 'a', the pair would need units 2046 and 2047, leaving no room for the terminator, so it
    // is dropped.
    struct Case {
        std::wstring argument;
        int kept;
    } cases[] = {
        {std::wstring(2046, L'a') + L"\xD83D\xDE00" + L"b", 2046},
        {std::wstring(2045, L'a') + L"\xD83D\xDE00" + L"b", 2047},
        {std::wstring(2048, L'a'), 2047},
        {std::wstring(2047, L'a'), 2047},
        {L"x", 1},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> buffer(2048 + 16, L'#');
        const int kept = CutW(buffer.data(), 2048, L"%ls", c.argument.c_str());
        EXPECT_EQ(c.kept, kept) << c.argument.size();
        EXPECT_EQ(c.argument.substr(0, c.kept), std::wstring(buffer.data())) << c.argument.size();
        for (size_t i = 2048; i < buffer.size(); ++i) EXPECT_EQ(L'#', buffer[i]) << "written past the buffer";
    }
}

TEST(CutFormatting, NumbersAndNullFormat)
{
    wchar_t wide[32];
    EXPECT_EQ(7, CutW(wide, 32, L"%d-%ls", 42, L"abcd"));
    EXPECT_EQ(std::wstring(L"42-abcd"), wide);
    // A size of 5 leaves room for four digits and the terminator, so 1234567 is cut to 1234 and
    // the kept count, 4, is returned rather than the full length.
    EXPECT_EQ(4, CutW(wide, 5, L"%d", 1234567));
    EXPECT_EQ(std::wstring(L"1234"), wide);
    // A null format writes an empty string and returns 0 instead of failing.
    EXPECT_EQ(0, CutW(wide, 32, nullptr));
    EXPECT_EQ(std::wstring(), wide);
    char narrow[32];
    EXPECT_EQ(4, CutA(narrow, 32, "%03d%c", 7, 'z'));
    EXPECT_EQ(std::string("007z"), narrow);
}

// ---- the line list (no window needed)

TEST(DebugLines, SplitModeBreaksAtCrLfAndCrLf)
{
    // Split mode breaks at CR LF, at a lone CR and at a lone LF. A break at the very end still
    // opens one more, empty, line, and empty text still makes one empty line. Mode 0 keeps the
    // text whole.
    struct Case {
        int split;
        const wchar_t* text;
        std::vector<std::wstring> lines;
    } cases[] = {
        {1, L"a\nb", V({L"a", L"b"})},
        {1, L"a\n", V({L"a", L""})},
        {1, L"a\r\n\r\nb", V({L"a", L"", L"b"})},
        {1, L"a\r\nb\rc\n", V({L"a", L"b", L"c", L""})},
        {1, L"\n\r", V({L"", L"", L""})},
        {1, L"", V({L""})},
        {0, L"a\r\nb", V({L"a\r\nb"})},
    };
    for (const Case& c : cases) {
        // A fresh object per case, never given a window: _D_AddString fills the line list
        // directly, since D_Out does nothing without a window, as the next test shows.
        Probe wnd;
        wnd.D_SetNewLine(c.split);
        wnd._D_AddString(c.text);
        EXPECT_EQ(c.lines, wnd.Lines()) << c.text;
        EXPECT_EQ(static_cast<int>(c.lines.size()), wnd.D_GetCount()) << c.text;
    }
}

TEST(DebugLines, OutputWithoutAWindowDoesNothing)
{
    // Every output call and every window operation below is tried on an object whose D_Create was
    // never called: the output is dropped and each operation reports 0.
    Probe wnd;
    wnd.D_Out(L"a");
    wnd.D_OutA("b");
    wnd.D_Outf(L"%d", 1);
    wnd.D_OutfA("%d", 2);
    wnd.D_FastOut(L"c");
    wnd.D_FastOutf(L"%d", 3);
    EXPECT_EQ(0, wnd.D_GetCount());
    EXPECT_EQ(nullptr, wnd._D_GetString(0));
    EXPECT_EQ(0, wnd.D_SelectLine(1));
    EXPECT_EQ(0, wnd.D_Visible(1));
    EXPECT_EQ(0, wnd.D_SetTitle(L"t"));
    EXPECT_EQ(0, wnd.D_Size(100, 100));
    EXPECT_EQ(0, wnd.D_Move(1, 1));
}

TEST(DebugLines, FetchOutsideTheListGivesNull)
{
    Probe wnd;
    // Fetching from an empty list gives null as well.
    EXPECT_EQ(nullptr, wnd._D_GetString(0));
    for (int i = 0; i < 3; ++i) wnd._D_AddString((L"line" + std::to_wstring(i)).c_str());
    EXPECT_EQ(nullptr, wnd._D_GetString(-1));
    EXPECT_EQ(nullptr, wnd._D_GetString(3));
    // A failed fetch leaves the cache usable.
    EXPECT_EQ(std::wstring(L"line1"), wnd._D_GetString(1));
}

// Fixture with 10000 lines added directly, enough for the 500-line reach of the lookup start to
// matter at both ends; m_nLookupSteps counts the lines walked, summed over all fetches.
class DebugLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kLines; ++i) m_wnd._D_AddString((L"line " + std::to_wstring(i)).c_str());
    }
    static const int kLines = 10000;
    Probe m_wnd;
};

// Drawing fetches consecutive lines: both directions cost one step a line.
TEST_F(DebugLookup, InOrderAndBackCostsOneStepALine)
{
    for (int i = 0; i < kLines; ++i) {
        const wchar_t* text = m_wnd._D_GetString(i);
        ASSERT_NE(nullptr, text) << i;
        ASSERT_EQ(L"line " + std::to_wstring(i), text);
    }
    EXPECT_EQ(kLines - 1, m_wnd.m_nLookupSteps);
    // Going back starts with the cached last line at no cost and then walks one step per line,
    // adding another 9999.
    for (int i = kLines - 1; i >= 0; --i) {
        const wchar_t* text = m_wnd._D_GetString(i);
        ASSERT_NE(nullptr, text) << i;
        ASSERT_EQ(L"line " + std::to_wstring(i), text);
    }
    EXPECT_EQ(2 * (kLines - 1), m_wnd.m_nLookupSteps);
}

TEST_F(DebugLookup, FarJumpsStartFromTheNearerEnd)
{
    // Worked figures: with no cache, 9990 is within 500 of the end, so the walk starts at 9999 and
    // takes 9 steps. From a cache at 100, 9600 is far away but 399 from the end, so it starts at
    // 9999. From 9990, 9500 is 490 away, so the cache is used.
    struct Case {
        int from;  // -1: no cache
        int index;
        long long steps;
    } cases[] = {
        {-1, 9990, 9},                        // from the last line
        {0, 9990, 9},     {0, 499, 499},      // within reach of the cache
        {0, 600, 600},                        // out of reach, nearer the first line
        {9990, 600, 600}, {9990, 9500, 490},  // within reach of the cache (490 lines)
        {100, 9600, 399},                     // out of reach, near the end
        {5000, 5001, 1},  {5000, 4999, 1},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty cache and then, when `from` is given, fetches it to place
        // the cache; the steps of that placing fetch are excluded because the counter is read only
        // afterwards.
        m_wnd._D_ClearCache();
        if (c.from >= 0) {
            ASSERT_NE(nullptr, m_wnd._D_GetString(c.from));
        }
        const long long before = m_wnd.m_nLookupSteps;
        const wchar_t* text = m_wnd._D_GetString(c.index);
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(L"line " + std::to_wstring(c.index), text);
        EXPECT_EQ(c.steps, m_wnd.m_nLookupSteps - before) << c.from << " -> " << c.index;
    }
}

// ---- a real window

// A 16-pixel font, as the scroll figures assume.
C_WFont Font16()
{
    // Tahoma at 16; the fixture asserts that the resulting height really is 16 pixels, because
    // every scroll figure assumes ten 16-pixel lines in the 160-pixel view.
    C_WFont font;
    font.MakeFont(L"Tahoma", 16);
    return font;
}

class DebugWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set to this executable's module handle before creating, as every test in this file does
        // before its first D_Create.
        C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
        // Asks for a 300 by 160 client area at screen position 40, 30. The empty title asks for
        // the default caption, and the final 1 makes the window visible, as the title tests show.
        ASSERT_EQ(1, m_wnd.D_Create(kClass, 300, 160, 40, 30, L"", 1));
        m_hWnd = m_wnd.GetHWnd();
        ASSERT_NE(nullptr, m_hWnd);
        C_WFont font = Font16();
        ASSERT_EQ(16, font.GetFontHeight()) << "the figures below assume a 16-pixel font";
        m_wnd.D_SetFont(font);
        // After the font is set the client must still be 160 high, so the view holds 160 / 16 = 10
        // lines; the scroll maximum is then the line count minus 10.
        ASSERT_EQ(160, m_wnd.D_GetClientSize().cy);
    }
    void TearDown() override { m_wnd.D_Destroy(); }

    // Writes lines numbered from 1, each through D_Out, so the scroll state is updated after every
    // line.
    void Out(int lines)
    {
        for (int i = 0; i < lines; ++i) m_wnd.D_Out((L"line " + std::to_wstring(i + 1)).c_str());
    }
    // The position and maximum that the window's scroll bar shows, and those the object keeps.
    // A range below zero (fewer lines than the view holds) is the object's own: the system
    // keeps its scroll bars at 0 then, so only the kept state is compared.
    void ExpectScroll(int position, int maximum, const char* where)
    {
        EXPECT_EQ(position, m_wnd.m_si.nPos) << where;
        EXPECT_EQ(maximum, m_wnd.m_si.nMax) << where;
        if (maximum < 0) return;
        SCROLLINFO si = {};
        si.cbSize = sizeof(si);
        si.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(m_hWnd, SB_VERT, &si)) << where;
        EXPECT_EQ(position, si.nPos) << where;
        EXPECT_EQ(maximum, si.nMax) << where;
    }
    // Sends the menu command synchronously, so its effect is complete when this returns.
    void Command(int id) { SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    Probe m_wnd;
    HWND m_hWnd = nullptr;
};

TEST_F(DebugWindow, CreatedWithTheDefaultTitleAtItsPlace)
{
    wchar_t title[64] = {};
    GetWindowTextW(m_hWnd, title, 64);
    // An empty title gives the caption of the current language; these tests expect the Japanese
    // one, which the language test restores at its end.
    EXPECT_EQ(std::wstring(L"デバッグ Ver1.07"), title);
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    EXPECT_EQ(300, client.right);
    EXPECT_EQ(160, client.bottom);
    // The back buffers start at exactly the client size.
    EXPECT_EQ(300, m_wnd.m_nBufferWidth);
    EXPECT_EQ(160, m_wnd.m_nBufferHeight);
    RECT outer = {};
    GetWindowRect(m_hWnd, &outer);
    EXPECT_EQ(40, outer.left);
    EXPECT_EQ(30, outer.top);
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // Only these style bits are compared; any other bits the window carries are masked away.
    EXPECT_EQ(static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE),
              style & (WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE));
    EXPECT_EQ(4, m_wnd.D_GetTabCharaCount());
    EXPECT_EQ(RGB(0, 0, 0), m_wnd.D_GetTextColor());
    // A second D_Create on an object that already has a window returns 0.
    EXPECT_EQ(0, m_wnd.D_Create(kClass, 100, 100, 0, 0, L"again", 1));
}

TEST(DebugWindowTitle, GivenTitleAndHiddenWindow)
{
    C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
    Probe wnd;
    // The last argument, 0, creates the window hidden; D_Visible(1) then shows it.
    ASSERT_EQ(1, wnd.D_Create(kClass, 200, 100, 0, 0, L"trace 1", 0));
    wchar_t title[64] = {};
    GetWindowTextW(wnd.GetHWnd(), title, 64);
    EXPECT_EQ(std::wstring(L"trace 1"), title);
    EXPECT_FALSE(IsWindowVisible(wnd.GetHWnd()));
    EXPECT_EQ(1, wnd.D_Visible(1));
    EXPECT_TRUE(IsWindowVisible(wnd.GetHWnd()));
    EXPECT_EQ(1, wnd.D_SetTitle(L"日本語"));
    GetWindowTextW(wnd.GetHWnd(), title, 64);
    EXPECT_EQ(std::wstring(L"日本語"), title);
}

// Twenty lines of 16 pixels in a 160-pixel view: the view follows the output from the eleventh on.
TEST_F(DebugWindow, ScrollFollowsOutputThenKeysMoveIt)
{
    // Ten lines exactly fill the view, so the maximum is 10 - 10 = 0. Each later line raises the
    // maximum and the position follows it: 11 lines give 1, and 20 give 10.
    Out(10);
    ExpectScroll(0, 0, "ten lines fill the view");
    Out(1);
    ExpectScroll(1, 1, "the eleventh line");
    Out(9);
    ExpectScroll(10, 10, "twenty lines");
    // The kept text height is lines times line height: 20 * 16 = 320 pixels.
    EXPECT_EQ(20 * 16, m_wnd.m_nTextHeight);

    struct Step {
        WPARAM key;
        int position;
        const char* name;
    } steps[] = {
        {VK_HOME, 0, "Home"},
        {VK_NEXT, 10, "Page Down"},
        {VK_UP, 9, "Up"},
        {VK_END, 10, "End"},
        {VK_DOWN, 10, "Down at the end"},
        {VK_PRIOR, 0, "Page Up"},
        {VK_UP, 0, "Up at the top"},
        {VK_DOWN, 1, "Down"},
    };
    // Keys apply in sequence, each from where the previous one left off. Page Down moves a whole
    // view of 10 lines, Up and Down move one line, and every move is held within 0 and the maximum
    // of 10.
    for (const Step& s : steps) {
        SendMessageW(m_hWnd, WM_KEYDOWN, s.key, 0);
        ExpectScroll(s.position, 10, s.name);
    }
}

TEST_F(DebugWindow, ScrollBarWheelAndScrollCall)
{
    // Twenty lines leave position and maximum at 10. Unlike the keyboard's Page Down, the scroll
    // bar's page moves a single line. Thumb positions beyond 10 are held at 10. Each wheel message
    // moves one line whatever its delta: up for a positive delta, down for a negative one.
    Out(20);
    struct Step {
        UINT msg;
        WPARAM wParam;
        int position;
        const char* name;
    } steps[] = {
        {WM_VSCROLL, SB_LINEUP, 9, "line up"},
        {WM_VSCROLL, SB_PAGEUP, 8, "page up (a page is one line)"},
        {WM_VSCROLL, SB_LINEDOWN, 9, "line down"},
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 3), 3, "thumb to 3"},
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 10, "thumb past the end"},
        {WM_VSCROLL, SB_PAGEDOWN, 10, "page down at the end"},
        {WM_VSCROLL, SB_ENDSCROLL, 10, "end of scrolling"},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 9, "wheel away"},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 8, "one line per message"},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 9, "wheel towards"},
    };
    for (const Step& s : steps) {
        SendMessageW(m_hWnd, s.msg, s.wParam, 0);
        ExpectScroll(s.position, 10, s.name);
    }
    // D_Scroll moves by a relative count of lines: -100 is held at the top, and then 4 lands on 4.
    m_wnd.D_Scroll(-100);
    ExpectScroll(0, 10, "D_Scroll to the top");
    m_wnd.D_Scroll(4);
    ExpectScroll(4, 10, "D_Scroll down");
}

TEST_F(DebugWindow, SplitOutputAndFastOutput)
{
    // In split mode one D_Out adds a line per break, including the empty line after the trailing
    // LF.
    m_wnd.D_SetNewLine(1);
    m_wnd.D_Out(L"a\r\nb\rc\n");
    EXPECT_EQ(V({L"a", L"b", L"c", L""}), m_wnd.Lines());
    m_wnd.D_SetNewLine(0);
    m_wnd.D_Clear();
    // Fast output appends without touching the scroll bar.
    for (int i = 0; i < 20; ++i) m_wnd.D_FastOutf(L"fast %d", i);
    // All 20 fast lines are in the list even though the scroll state was not updated.
    EXPECT_EQ(20, m_wnd.D_GetCount());
    EXPECT_EQ(std::wstring(L"fast 19"), m_wnd._D_GetString(19));
    // The range still shows what D_Clear left: no lines minus a 10-line view, which is -10.
    ExpectScroll(0, -10, "after fast output");
    // With 21 lines the range catches up to 21 - 10 = 11, while the position moves one line from 0
    // to 1.
    m_wnd.D_Out(L"slow");
    ExpectScroll(1, 11, "the next D_Out catches up");
}

TEST_F(DebugWindow, FormattedAndNarrowOutput)
{
    ASSERT_EQ(932u, GetACP());
    // Each formatted or narrow call adds one line; narrow text is converted through the code page
    // asserted above.
    m_wnd.D_Outf(L"%d:%ls", 5, L"五");
    m_wnd.D_OutfW(L"%03d", 9);
    m_wnd.D_OutA("\x93\xfa\x96\x7b");       // 日本 in Shift_JIS
    m_wnd.D_OutA("");                       // converts to no text: no line
    m_wnd.D_OutfA("%s=%d", "\x8c\xea", 3);  // 語
    // 3000 wide units are cut to 2047, as in the cut formatting tests.
    m_wnd.D_Outf(L"%ls", std::wstring(3000, L'w').c_str());
    std::string narrow = std::string(2046, 'n') + "\x82\xa0"
                                                  "z";
    m_wnd.D_OutfA("%s", narrow.c_str());
    const std::vector<std::wstring> lines = m_wnd.Lines();
    // Six lines from seven calls, because the empty narrow output adds none.
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(L"5:五", lines[0]);
    EXPECT_EQ(L"009", lines[1]);
    EXPECT_EQ(L"日本", lines[2]);
    EXPECT_EQ(L"語=3", lines[3]);
    EXPECT_EQ(std::wstring(2047, L'w'), lines[4]);
    // The double-byte character that did not fit is dropped whole, not turned into another one.
    EXPECT_EQ(std::wstring(2046, L'n'), lines[5]);
}

TEST_F(DebugWindow, ClickSelectsALineButNotBelowTheLast)
{
    // Three lines fill client rows 0 to 15, 16 to 31 and 32 to 47. A click's row is y / 16, so y =
    // 19 hits the second line and y = 47 the third.
    Out(3);
    struct Click {
        int y;
        int selected;
        const char* name;
    } clicks[] = {
        {1 * 16 + 3, 1, "second line"}, {0, 0, "first line"},  {2 * 16 + 15, 2, "third line"},
        {3 * 16, 2, "below the last"},  {150, 2, "far below"}, {5, 0, "first again"},
    };
    for (const Click& c : clicks) {
        // Clicks are at x = 10 in client coordinates; a click below the last line leaves the
        // selection on the last line, 2.
        SendMessageW(m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, c.y));
        EXPECT_EQ(c.selected, m_wnd.m_nSelected) << c.name;
    }
    // With the view scrolled, the click counts from the first line shown.
    Out(20);
    m_wnd.D_Scroll(-100);
    m_wnd.D_Scroll(5);
    SendMessageW(m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 2 * 16 + 1));
    EXPECT_EQ(7, m_wnd.m_nSelected);
}

TEST_F(DebugWindow, SelectLineIsOneBased)
{
    Out(3);
    // Line numbers given to D_SelectLine start at 1: 0 is refused and leaves no selection (-1),
    // while 3 selects index 2.
    EXPECT_EQ(0, m_wnd.D_SelectLine(0));
    EXPECT_EQ(-1, m_wnd.m_nSelected);
    EXPECT_EQ(1, m_wnd.D_SelectLine(3));
    EXPECT_EQ(2, m_wnd.m_nSelected);
}

// ---- clipboard

std::wstring ClipboardText()
{
    // Returns marker text instead of failing when the clipboard cannot be opened or holds no
    // Unicode text, so a failed read shows up in the comparison.
    if (!OpenClipboard(nullptr)) return L"<clipboard busy>";
    std::wstring text = L"<no text>";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data) {
        const wchar_t* units = static_cast<const wchar_t*>(GlobalLock(data));
        if (units) text = units;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void PutOnClipboard(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Allocates room for the text and its terminator in a movable block, as clipboard data
    // requires; after SetClipboardData the block belongs to the system, so it is not freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(wchar_t) * (text.size() + 1));
    wchar_t* units = static_cast<wchar_t*>(GlobalLock(block));
    wcscpy(units, text.c_str());
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

TEST_F(DebugWindow, CopySelectedLineThroughTheMenuCommand)
{
    m_wnd.D_Out(L"first");
    m_wnd.D_Out(L"second");
    m_wnd.D_Out(L"三行目");
    // A known marker goes on the clipboard first, so a command that copies nothing is detected by
    // the marker surviving.
    PutOnClipboard(L"untouched");
    Command(C_DebugWnd::ID_COPY_LINE);
    EXPECT_EQ(L"untouched", ClipboardText()) << "no selection: nothing copied";
    ASSERT_EQ(1, m_wnd.D_SelectLine(3));
    Command(C_DebugWnd::ID_COPY_LINE);
    EXPECT_EQ(L"三行目", ClipboardText());
    // D_CopyToClipboard with an index copies that one line, counting from 0: 1 is the second line.
    m_wnd.D_CopyToClipboard(1);
    EXPECT_EQ(L"second", ClipboardText());
}

TEST_F(DebugWindow, CopyOneLineOutsideTheListLeavesTheClipboard)
{
    m_wnd.D_Out(L"only");
    // The indexes are -1, the count itself, and far past it; each copy must leave the marker in
    // place.
    const int indexes[] = {-1, 1, 100};
    for (int index : indexes) {
        PutOnClipboard(L"untouched");
        m_wnd.D_CopyToClipboard(index);
        EXPECT_EQ(L"untouched", ClipboardText()) << index;
    }
    ASSERT_EQ(1, m_wnd.D_SelectLine(5));  // no range check when selecting
    Command(C_DebugWnd::ID_COPY_LINE);
    EXPECT_EQ(L"untouched", ClipboardText());
}

TEST_F(DebugWindow, CopyAllLines)
{
    PutOnClipboard(L"untouched");
    Command(C_DebugWnd::ID_COPY_ALL);
    EXPECT_EQ(L"untouched", ClipboardText()) << "no lines: nothing copied";
    m_wnd.D_Out(L"x");
    m_wnd.D_Out(L"yz");
    Command(C_DebugWnd::ID_COPY_ALL);
    // Copy all puts CR LF after every line, including the last one.
    EXPECT_EQ(L"x\r\nyz\r\n", ClipboardText());
    // An empty line still adds its CR LF; D_CopyToClipboard without an index copies all lines.
    m_wnd.D_Out(L"");
    m_wnd.D_CopyToClipboard();
    EXPECT_EQ(L"x\r\nyz\r\n\r\n", ClipboardText());
}

// ---- menu

TEST_F(DebugWindow, PopupMenuItemsInOrder)
{
    struct Item {
        UINT id;
        const wchar_t* text;  // null: separator
    } items[] = {
        {2500, L"バッファのクリア"},     {2501, nullptr}, {2502, L"選択行のコピー"},
        {2503, L"すべての行の全コピー"}, {2501, nullptr}, {2504, L"行番号の表示の切り替え"},
        {2505, L"フォント選択"},
    };
    // Seven positions: five commands and two separators, both separators carrying id 2501.
    ASSERT_NE(nullptr, m_wnd.Menu());
    ASSERT_EQ(7, GetMenuItemCount(m_wnd.Menu()));
    for (int i = 0; i < 7; ++i) {
        wchar_t text[64] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        ASSERT_TRUE(GetMenuItemInfoW(m_wnd.Menu(), i, TRUE, &info)) << i;
        EXPECT_EQ(items[i].id, info.wID) << i;
        if (items[i].text) {
            EXPECT_EQ(0u, info.fType & MFT_SEPARATOR) << i;
            EXPECT_EQ(std::wstring(items[i].text), text) << i;
        } else {
            EXPECT_NE(0u, info.fType & MFT_SEPARATOR) << i;
        }
    }
}

// The caption and the menu speak the process's language at the window's making; English is its own.
TEST(DebugWindowLanguage, CaptionAndMenuInTheProcesssLanguage)
{
    C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
    // Expected ids by position; 2501 marks the two separators.
    const UINT ids[] = {2500, 2501, 2502, 2503, 2501, 2504, 2505};
    // WindowTextCount is used here only to mark a separator position, which has no text to
    // compare.
    const tarnel::E_WindowText keys[] = {
        tarnel::WindowTextDebugClear,   tarnel::WindowTextCount, tarnel::WindowTextDebugCopyLine,
        tarnel::WindowTextDebugCopyAll, tarnel::WindowTextCount, tarnel::WindowTextDebugLineNumbers,
        tarnel::WindowTextDebugFont,
    };
    struct Case {
        tarnel::E_Language language;
        const wchar_t* caption;
    } cases[] = {{tarnel::LanguageEnglish, L"Debug Ver1.07"}, {tarnel::LanguageJapanese, L"デバッグ Ver1.07"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Each case switches the language, creates a fresh window, checks it, and destroys it
        // before the next case.
        common::tarnel_SetLanguage(c.language);
        Probe wnd;
        ASSERT_EQ(1, wnd.D_Create(kClass, 300, 160, 40, 30, L"", 1));
        wchar_t title[64] = {};
        GetWindowTextW(wnd.GetHWnd(), title, 64);
        EXPECT_EQ(std::wstring(c.caption), title);
        ASSERT_EQ(7, GetMenuItemCount(wnd.Menu()));
        for (int i = 0; i < 7; ++i) {
            wchar_t text[64] = {};
            MENUITEMINFOW info = {};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 64;
            ASSERT_TRUE(GetMenuItemInfoW(wnd.Menu(), i, TRUE, &info)) << i;
            EXPECT_EQ(ids[i], info.wID) << i;
            if (keys[i] == tarnel::WindowTextCount) {
                EXPECT_NE(0u, info.fType & MFT_SEPARATOR) << i;
                continue;
            }
            EXPECT_EQ(std::wstring(common::tarnel_WindowTextIn(keys[i], c.language)), text) << i;
            // Never the other language's text (the same words in both would hide a wrong column).
            const tarnel::E_Language other =
                c.language == tarnel::LanguageEnglish ? tarnel::LanguageJapanese : tarnel::LanguageEnglish;
            EXPECT_NE(std::wstring(common::tarnel_WindowTextIn(keys[i], other)), text) << i;
        }
        wnd.D_Destroy();
    }
    // Put back to Japanese, which the other window tests' expected captions and menu texts assume.
    common::tarnel_SetLanguage(tarnel::LanguageJapanese);
}

TEST_F(DebugWindow, ClearCommandEmptiesTheViewAndResetsTheScrollBar)
{
    Out(20);
    ASSERT_EQ(1, m_wnd.D_SelectLine(4));
    Command(C_DebugWnd::ID_CLEAR);
    EXPECT_EQ(0, m_wnd.D_GetCount());
    EXPECT_EQ(nullptr, m_wnd._D_GetString(0));
    EXPECT_EQ(-1, m_wnd.m_nSelected);
    EXPECT_EQ(0, m_wnd.m_nTextHeight);
    // The menu command resets both position and range to 0, unlike D_Clear, which keeps the
    // position.
    ExpectScroll(0, 0, "after clearing");
    // The view starts over: ten lines fit, the eleventh scrolls.
    Out(11);
    ExpectScroll(1, 1, "eleven new lines");
}

TEST_F(DebugWindow, ClearKeepsThePositionAndRecomputesTheRange)
{
    Out(20);
    // D_Clear empties the list but leaves the position at 10 and sets the range to 0 lines minus
    // the 10-line view, which is -10.
    m_wnd.D_Clear();
    EXPECT_EQ(0, m_wnd.D_GetCount());
    ExpectScroll(10, -10, "D_Clear");
}

TEST_F(DebugWindow, LineNumbersToggle)
{
    // m_bDrawLine holds 0 for off and -1 for on; the command flips it between the two.
    EXPECT_EQ(0, m_wnd.m_bDrawLine);
    Command(C_DebugWnd::ID_LINE_NUMBERS);
    EXPECT_EQ(-1, m_wnd.m_bDrawLine);
    Command(C_DebugWnd::ID_LINE_NUMBERS);
    EXPECT_EQ(0, m_wnd.m_bDrawLine);
    // Any nonzero argument turns numbers on and stores -1, not the value given.
    m_wnd.D_SetDrawLine(5);
    EXPECT_EQ(-1, m_wnd.m_bDrawLine);
    m_wnd.D_SetDrawLine(0);
    EXPECT_EQ(0, m_wnd.m_bDrawLine);
}

// Shift opens the menu where the mouse is, by a right click posted there.
TEST_F(DebugWindow, ShiftPostsARightClickAtTheCursor)
{
    RECT outer = {};
    GetWindowRect(m_hWnd, &outer);
    // The cursor is placed at client point (25, 37) and then read back; the point read back is
    // what the posted click must carry.
    POINT client = {0, 0};
    ClientToScreen(m_hWnd, &client);
    SetCursorPos(client.x + 25, client.y + 37);
    POINT cursor = {};
    GetCursorPos(&cursor);
    ScreenToClient(m_hWnd, &cursor);
    MSG msg;
    // Right clicks already queued for the window are removed first, so the one found below is the
    // one Shift posted.
    while (PeekMessageW(&msg, m_hWnd, WM_RBUTTONDOWN, WM_RBUTTONDOWN, PM_REMOVE)) {
    }
    SendMessageW(m_hWnd, WM_KEYDOWN, VK_SHIFT, 0);
    ASSERT_TRUE(PeekMessageW(&msg, m_hWnd, WM_RBUTTONDOWN, WM_RBUTTONDOWN, PM_REMOVE));
    // The click's lParam carries client coordinates as signed 16-bit values, so they are cast to
    // short before comparing.
    EXPECT_EQ(cursor.x, static_cast<short>(LOWORD(msg.lParam)));
    EXPECT_EQ(cursor.y, static_cast<short>(HIWORD(msg.lParam)));
}

// ---- drawing

TEST_F(DebugWindow, DisplayFormOfALineWithATabAndLineNumbers)
{
    // Six lines come first, so the tabbed line is index 6, the seventh line, shown with number 7.
    Out(6);
    m_wnd.D_Out(L"a\tb");
    // With numbers on, the number is written in front; with them off, only the tab expansion
    // remains; with a tab count of 0 the tab is dropped.
    m_wnd.D_SetDrawLine(1);
    EXPECT_EQ(std::wstring(L"7 a    b"), m_wnd._D_DisplayForm(m_wnd._D_GetString(6), 7));
    m_wnd.D_SetDrawLine(0);
    EXPECT_EQ(std::wstring(L"a    b"), m_wnd._D_DisplayForm(m_wnd._D_GetString(6), 7));
    m_wnd.D_SetTabCharaCount(0);
    EXPECT_EQ(std::wstring(L"ab"), m_wnd._D_DisplayForm(m_wnd._D_GetString(6), 7));
    // A line longer than the work buffer gets a larger one.
    m_wnd.D_SetTabCharaCount(8);
    // 100 tabs at 8 spaces each expand to 800 spaces, with "8 " in front because numbers are on.
    m_wnd.D_Out(std::wstring(100, L'\t').c_str());
    m_wnd.D_SetDrawLine(1);
    EXPECT_EQ(L"8 " + std::wstring(800, L' '), m_wnd._D_DisplayForm(m_wnd._D_GetString(7), 8));
}

// Pixels of the draw buffer that differ from the background in a band of rows.
int InkInBand(HDC hDC, int top, int bottom, int width, COLORREF background)
{
    // Reads every pixel in rows top to bottom - 1 and columns 0 to width - 1 with GetPixel, and
    // counts those that differ from the background.
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x)
            if (GetPixel(hDC, x, y) != background) ++ink;
    return ink;
}

TEST_F(DebugWindow, FrameDrawsTheVisibleLinesAndTheSelection)
{
    // Rows 0 to 15 and 32 to 47 hold text, and rows 16 to 31 hold an empty line, so the selected
    // band's colour can be sampled with no glyph in the way.
    m_wnd.D_Out(L"MMMM");
    m_wnd.D_Out(L"");
    m_wnd.D_Out(L"MMMM");
    ASSERT_EQ(1, m_wnd.D_SelectLine(2));
    // Invalidating and then calling UpdateWindow makes the paint happen now, before the draw
    // buffer is examined.
    InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateWindow(m_hWnd);
    HDC hDC = m_wnd.m_drawBuffer.GetDC();
    const COLORREF white = RGB(255, 255, 255);
    EXPECT_GT(InkInBand(hDC, 0, 16, 100, white), 0) << "first line drawn";
    // The selected band is the second row, y 16 to 31; y = 24 is its middle, sampled near both
    // ends of the 300-pixel width.
    EXPECT_EQ(GetPixel(hDC, 250, 16 + 8), GetPixel(hDC, 5, 16 + 8)) << "the selected band is one colour";
    EXPECT_NE(white, GetPixel(hDC, 250, 16 + 8)) << "the selected band is filled";
    // Rows 48 to 159, below the three 16-pixel lines, must be plain white background.
    EXPECT_EQ(0, InkInBand(hDC, 48, 160, 300, white)) << "nothing below the last line";
    // The window shows the frame.
    HDC hWndDC = GetDC(m_hWnd);
    // The on-screen client pixel must match the draw buffer's pixel at the same point inside the
    // selected band.
    EXPECT_EQ(GetPixel(hDC, 250, 24), GetPixel(hWndDC, 250, 24));
    ReleaseDC(m_hWnd, hWndDC);
}

TEST_F(DebugWindow, BackgroundAndTextColour)
{
    // The colour must fill the back buffer out to its corners, 300 by 160.
    m_wnd.D_SetBackground(RGB(0, 0, 255));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(m_wnd.m_backBuffer.GetDC(), 10, 10));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(m_wnd.m_backBuffer.GetDC(), 299, 159));
    // The text colour is set on the draw buffer's context, which draws text with a transparent
    // background.
    m_wnd.D_SetTextColor(RGB(255, 0, 0));
    EXPECT_EQ(RGB(255, 0, 0), m_wnd.D_GetTextColor());
    EXPECT_EQ(RGB(255, 0, 0), GetTextColor(m_wnd.m_drawBuffer.GetDC()));
    EXPECT_EQ(TRANSPARENT, GetBkMode(m_wnd.m_drawBuffer.GetDC()));
}

SIZE BitmapSize(HDC hDC)
{
    BITMAP bitmap = {};
    // Reads the size of the bitmap currently selected into the memory context, which is the
    // buffer's backing bitmap.
    GetObjectW(GetCurrentObject(hDC, OBJ_BITMAP), sizeof(bitmap), &bitmap);
    SIZE size = {bitmap.bmWidth, bitmap.bmHeight};
    return size;
}

TEST_F(DebugWindow, BuffersAreRemadeOnlyWhenOutgrown)
{
    // Resizes happen in sequence, each from the previous state. A buffer is remade only when the
    // client becomes wider or taller than it, and then at exactly the client size. So 320 by 120
    // shrinks the height to 120, and the next step, 310 by 200, makes it taller again.
    struct Step {
        int width, height;
        int bufferWidth, bufferHeight;
        const char* name;
    } steps[] = {
        {200, 100, 300, 160, "smaller: kept"},
        {300, 160, 300, 160, "back to the size: kept"},
        {320, 120, 320, 120, "wider: remade at exactly the client size"},
        {310, 200, 310, 200, "taller: remade"},
        {310, 199, 310, 200, "a little smaller: kept"},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(1, m_wnd.D_Size(s.width, s.height)) << s.name;
        EXPECT_EQ(s.width, m_wnd.D_GetClientSize().cx) << s.name;
        EXPECT_EQ(s.height, m_wnd.D_GetClientSize().cy) << s.name;
        RECT client = {};
        GetClientRect(m_hWnd, &client);
        EXPECT_EQ(s.width, client.right) << s.name;
        EXPECT_EQ(s.height, client.bottom) << s.name;
        EXPECT_EQ(s.bufferWidth, m_wnd.m_nBufferWidth) << s.name;
        EXPECT_EQ(s.bufferHeight, m_wnd.m_nBufferHeight) << s.name;
        // Both the draw buffer and the back buffer are checked; they are kept at the same size.
        const HDC buffers[] = {m_wnd.m_drawBuffer.GetDC(), m_wnd.m_backBuffer.GetDC()};
        for (HDC hDC : buffers) {
            ASSERT_NE(nullptr, hDC) << s.name;
            EXPECT_EQ(s.bufferWidth, BitmapSize(hDC).cx) << s.name;
            EXPECT_EQ(s.bufferHeight, BitmapSize(hDC).cy) << s.name;
        }
    }
    // The remade buffers have the font, the background and the text colour again.
    TEXTMETRICW tm = {};
    GetTextMetricsW(m_wnd.m_drawBuffer.GetDC(), &tm);
    EXPECT_EQ(16, tm.tmHeight);
    // The far corner of the 310 by 200 back buffer is checked, so the background must have been
    // painted over the whole remade bitmap.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(m_wnd.m_backBuffer.GetDC(), 309, 199));
    EXPECT_EQ(TRANSPARENT, GetBkMode(m_wnd.m_drawBuffer.GetDC()));
}

TEST_F(DebugWindow, MoveKeepsTheSize)
{
    RECT before = {};
    GetWindowRect(m_hWnd, &before);
    // D_Move takes the outer window's top-left corner, as the window rectangle shows.
    ASSERT_EQ(1, m_wnd.D_Move(70, 80));
    RECT after = {};
    GetWindowRect(m_hWnd, &after);
    EXPECT_EQ(70, after.left);
    EXPECT_EQ(80, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);
}

TEST_F(DebugWindow, ClosingDestroysEverythingAndOutputStops)
{
    Out(3);
    // What the window made for itself, each gone with it.
    const HMENU menu = m_wnd.Menu();
    const HDC contexts[] = {m_wnd.m_drawBuffer.GetDC(), m_wnd.m_backBuffer.GetDC()};
    std::vector<HGDIOBJ> bitmaps;
    for (HDC context : contexts) {
        // Both buffers are memory contexts with a bitmap selected; their handles are kept so they
        // can be checked after the window is gone.
        ASSERT_EQ(static_cast<DWORD>(OBJ_MEMDC), GetObjectType(context));
        bitmaps.push_back(GetCurrentObject(context, OBJ_BITMAP));
        ASSERT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(bitmaps.back()));
    }
    ASSERT_TRUE(IsMenu(menu));
    // WM_CLOSE is sent rather than calling D_Destroy, so destruction takes the same path as a user
    // closing the window.
    SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_hWnd));
    EXPECT_EQ(nullptr, m_wnd.GetHWnd());
    EXPECT_EQ(nullptr, m_wnd.m_drawBuffer.GetDC());
    EXPECT_EQ(nullptr, m_wnd.m_backBuffer.GetDC());
    EXPECT_EQ(nullptr, m_wnd.Menu());
    EXPECT_FALSE(IsMenu(menu));
    // GetObjectType returns 0 for a handle that no longer names an object, so every context and
    // bitmap must have been deleted.
    for (HDC context : contexts) EXPECT_EQ(0u, GetObjectType(context));
    for (HGDIOBJ bitmap : bitmaps) EXPECT_EQ(0u, GetObjectType(bitmap));
    EXPECT_EQ(0, m_wnd.D_GetCount());
    // The close emptied the line list, and output without a window is dropped.
    m_wnd.D_Out(L"after");
    EXPECT_EQ(0, m_wnd.D_GetCount());
    // It can be made again.
    ASSERT_EQ(1, m_wnd.D_Create(kClass, 200, 100, 0, 0, L"", 1));
    m_wnd.D_Out(L"again");
    EXPECT_EQ(1, m_wnd.D_GetCount());
}

// Waits from another thread for the popup menu, then moves its highlight down item by item until
// the item with the wanted command is lit and chooses it. Each key waits for the highlight to
// move, so neither the menu's starting highlight nor its speed matters.
struct MenuDriver {
    UINT wanted = 0;
    bool found = false;
    bool chosen = false;
    HANDLE thread = nullptr;

    // Position of the lit item, or -1 when none is.
    static int Lit(HMENU menu)
    {
        // Scans the items by position for the MF_HILITE state flag.
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) return i;
        return -1;
    }

    void Run()
    {
        // Polls every 20 ms, for up to 500 tries (about 10 seconds), for a visible window of the
        // system popup-menu class "#32768"; a hidden window of that class does not count.
        HWND window = nullptr;
        for (int i = 0; i < 500 && !window; ++i) {
            window = FindWindowW(L"#32768", nullptr);
            if (window && !IsWindowVisible(window)) window = nullptr;
            if (!window) Sleep(20);
        }
        if (!window) return;
        found = true;
        // MN_GETHMENU asks the menu window for the menu it shows, so the highlight can be read
        // from that menu.
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
        // At most twice the item count of Down presses, enough to pass every item from any
        // starting highlight; if the wanted id is never lit, Escape closes the menu so the test
        // thread can return.
        for (int step = 0; menu && step < 2 * GetMenuItemCount(menu); ++step) {
            const int lit = Lit(menu);
            if (lit >= 0 && GetMenuItemID(menu, lit) == wanted) {
                PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
                chosen = true;
                return;
            }
            PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
            // Waits up to 100 * 10 ms for the highlight to leave `lit` before reading it again.
            for (int wait = 0; wait < 100 && Lit(menu) == lit; ++wait) Sleep(10);
        }
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    static DWORD WINAPI Main(void* self)
    {
        static_cast<MenuDriver*>(self)->Run();
        return 0;
    }
    // The thread starts at once; Join waits for Run to finish and then closes the handle.
    void Start() { thread = CreateThread(nullptr, 0, Main, this, 0, nullptr); }
    void Join()
    {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
};

// A right click selects the line under it and opens the menu there; its copy item copies that line.
TEST_F(DebugWindow, RightClickMenuCopiesTheLineUnderTheClick)
{
    m_wnd.D_Out(L"one");
    m_wnd.D_Out(L"two");
    m_wnd.D_Out(L"three");
    PutOnClipboard(L"untouched");
    MenuDriver driver;
    driver.wanted = C_DebugWnd::ID_COPY_LINE;
    // The driver is started first because it is what closes the menu, with Return or Escape, which
    // lets the send below return.
    driver.Start();
    // Right click at client point (20, 20): row 20 / 16 = 1, the second line, "two".
    SendMessageW(m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 16 + 4));
    driver.Join();
    ASSERT_TRUE(driver.found) << "the popup menu did not appear";
    ASSERT_TRUE(driver.chosen) << "no menu item carries the copy-line command";
    // The right click also set the selection to index 1.
    EXPECT_EQ(1, m_wnd.m_nSelected);
    // The chosen command arrives as a posted WM_COMMAND.
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // The copy happens only when the posted command is dispatched by the loop above, so the
    // clipboard is read after it.
    EXPECT_EQ(L"two", ClipboardText());
}

// ---- font dialog

// Finds the font dialog owned by `owner` from another thread, optionally picks a larger size and
// another colour, and presses OK or Cancel.
struct DialogDriver {
    HWND owner = nullptr;
    int button = IDCANCEL;
    bool change = false;
    bool found = false;
    COLORREF chosenColor = 0;
    HANDLE thread = nullptr;

    // Walks the top-level windows of the dialog class "#32770" and returns the visible one owned
    // by `owner`, or null if there is none.
    static HWND FindDialog(HWND owner)
    {
        for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
             w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
            if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
        }
        return nullptr;
    }
    // CB_SETCURSEL does not notify the dialog, so the matching CBN_SELCHANGE is sent by hand, as a
    // user's choice would produce it.
    static void Pick(HWND dialog, int comboId, int index)
    {
        HWND combo = GetDlgItem(dialog, comboId);
        SendMessageW(combo, CB_SETCURSEL, index, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    }
    void Run()
    {
        HWND dialog = nullptr;
        // Polls until the modal dialog is up; the test's own thread is inside it.
        for (int i = 0; i < 500 && !dialog; ++i) {
            // The same polling budget as the menu driver: 500 tries, 20 ms apart.
            dialog = FindDialog(owner);
            if (!dialog) Sleep(20);
        }
        if (!dialog) return;
        found = true;
        if (change) {
            const int sizeCombo = 0x472, colorCombo = 0x473;
            const int sizes = static_cast<int>(SendDlgItemMessageW(dialog, sizeCombo, CB_GETCOUNT, 0, 0));
            if (sizes > 0) Pick(dialog, sizeCombo, sizes - 1);  // the largest size
            const int colors = static_cast<int>(SendDlgItemMessageW(dialog, colorCombo, CB_GETCOUNT, 0, 0));
            // Takes the first colour whose item data is not black, the default text colour, and
            // records it for the OK test to compare; if there is no such entry, chosenColor stays
            // 0, which that test rejects.
            for (int i = 0; i < colors; ++i) {
                const COLORREF color =
                    static_cast<COLORREF>(SendDlgItemMessageW(dialog, colorCombo, CB_GETITEMDATA, i, 0));
                if (color != RGB(0, 0, 0)) {
                    Pick(dialog, colorCombo, i);
                    chosenColor = color;
                    break;
                }
            }
        }
        // Posted rather than sent, so the click is handled on the dialog's own thread; there the
        // dialog closes and the test thread's command returns.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    }
    static DWORD WINAPI Main(void* self)
    {
        static_cast<DialogDriver*>(self)->Run();
        return 0;
    }
    void Start() { thread = CreateThread(nullptr, 0, Main, this, 0, nullptr); }
    void Join()
    {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
};

TEST_F(DebugWindow, FontDialogCancelChangesNothing)
{
    Out(20);
    DialogDriver driver;
    driver.owner = m_hWnd;
    driver.button = IDCANCEL;
    // Changes are made in the dialog before pressing Cancel, so the test shows that Cancel
    // discards them, not merely that nothing was changed.
    driver.change = true;
    driver.Start();
    // The command opens the font dialog on this thread and returns only after the driver has
    // pressed the button.
    Command(C_DebugWnd::ID_FONT);
    driver.Join();
    ASSERT_TRUE(driver.found) << "the font dialog did not appear";
    EXPECT_EQ(16, m_wnd.D_GetFont().GetFontHeight());
    EXPECT_EQ(RGB(0, 0, 0), m_wnd.D_GetTextColor());
    EXPECT_EQ(20 * 16, m_wnd.m_nTextHeight);
    // With font, colour and text height unchanged, the scroll figures stay at 10 of 10.
    ExpectScroll(10, 10, "after Cancel");
}

TEST_F(DebugWindow, FontDialogOkTakesTheChosenFontAndColour)
{
    Out(20);
    DialogDriver driver;
    driver.owner = m_hWnd;
    driver.button = IDOK;
    driver.change = true;
    driver.Start();
    Command(C_DebugWnd::ID_FONT);
    driver.Join();
    ASSERT_TRUE(driver.found) << "the font dialog did not appear";
    // The new height depends on the largest size the dialog offers, so the figures below are
    // derived from it.
    const int height = m_wnd.D_GetFont().GetFontHeight();
    EXPECT_GT(height, 16) << "the largest size was chosen";
    EXPECT_EQ(20 * height, m_wnd.m_nTextHeight);
    ASSERT_NE(RGB(0, 0, 0), driver.chosenColor);
    EXPECT_EQ(driver.chosenColor, m_wnd.D_GetTextColor());
    EXPECT_EQ(driver.chosenColor, GetTextColor(m_wnd.m_drawBuffer.GetDC()));
    // The range follows the new line height.
    SCROLLINFO si = {};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE;
    ASSERT_TRUE(GetScrollInfo(m_hWnd, SB_VERT, &si));
    // The maximum is lines minus lines per view, using integer division: a 32-pixel font would
    // give 20 - 160 / 32 = 15.
    EXPECT_EQ(20 - 160 / height, si.nMax);
    // The draw buffer holds the new font.
    HGDIOBJ selected = GetCurrentObject(m_wnd.m_drawBuffer.GetDC(), OBJ_FONT);
    TEXTMETRICW tm = {};
    GetTextMetricsW(m_wnd.m_drawBuffer.GetDC(), &tm);
    EXPECT_NE(nullptr, selected);
    EXPECT_EQ(height, tm.tmHeight);
}

TEST_F(DebugWindow, FontDialogOkWithoutChangesKeepsTheFace)
{
    // The face is read before the dialog opens, so pressing OK with no edits must give back the
    // same face and keep the text black.
    const std::wstring face = m_wnd.D_GetFont().GetFontFace();
    DialogDriver driver;
    driver.owner = m_hWnd;
    driver.button = IDOK;
    // `change` stays false, so the dialog is left as it opened and OK is pressed at once.
    driver.Start();
    Command(C_DebugWnd::ID_FONT);
    driver.Join();
    ASSERT_TRUE(driver.found);
    EXPECT_EQ(face, m_wnd.D_GetFont().GetFontFace());
    EXPECT_EQ(RGB(0, 0, 0), m_wnd.D_GetTextColor());
}

}  // namespace
