// Tests of the control wrappers in real controls: list view (items, styles, check states and
// sorting by item data), push button, edit box and combo box, and the byte order of sorting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/window/controls.h"
#include "foundation/window/wnd.h"

using tarnel::C_Button;
using tarnel::C_ComboBox;
using tarnel::C_Edit;
using tarnel::C_ListView;
using tarnel::C_MainWnd;
using tarnel::C_WndDumy;
using tarnel::C_WString;
using tarnel::common::tarnel_CompareTextBytes;

namespace {

// ---- byte order of the sort comparison

TEST(CompareTextBytes, OrdersByLittleEndianBytesWithZeroPadding)
{
    // Each case is checked in both argument orders below, so its order must be -1, 0 or 1 and must
    // flip sign when the texts swap; the lengths come from wcslen, so these texts carry
    // terminators, unlike the guarded text in the next test.
    struct Case {
        const wchar_t* text1;
        const wchar_t* text2;
        int order;
    } cases[] = {
        {L"a", L"b", -1},
        {L"b", L"a", 1},
        {L"a", L"ab", -1},
        {L"ab", L"b", -1},
        {L"abc", L"abc", 0},
        {L"", L"", 0},
        {L"", L"a", -1},
        // The low byte decides first: U+0100 (00 01) sorts before 'a' (61 00).
        {L"\u0100", L"a", -1},
        // Equal low bytes: the high byte decides, U+0161 (61 01) after 'a' (61 00).
        {L"\u0161", L"a", 1},
        // Past the shorter text comes a zero unit; U+0100's low byte is zero too, its high byte decides.
        {L"a", L"a\u0100", -1},
        {L"\u3042", L"\u3044", -1},
    };
    for (const Case& c : cases) {
        int length1 = static_cast<int>(wcslen(c.text1));
        int length2 = static_cast<int>(wcslen(c.text2));
        // The streamed order only labels a failure; for a case with order 0 the swapped call
        // expects -0, which is 0 again.
        EXPECT_EQ(c.order, tarnel_CompareTextBytes(c.text1, length1, c.text2, length2)) << c.order;
        EXPECT_EQ(-c.order, tarnel_CompareTextBytes(c.text2, length2, c.text1, length1)) << c.order;
    }
}

// The shorter text sits right before an inaccessible page: reading one unit past it faults.
TEST(CompareTextBytes, NeverReadsPastTheShorterText)
{
    // The real page size is used so that the three-unit text ends exactly at the boundary of the
    // protected page.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    char* pages =
        static_cast<char*>(VirtualAlloc(nullptr, info.dwPageSize * 2, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(nullptr, pages);
    DWORD old = 0;
    // Only the second page loses access, so any read at pages + dwPageSize or beyond faults while
    // the first page stays writable.
    ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));
    // With a 4096-byte page, shortText starts at byte 4090 and its third unit occupies bytes 4094
    // and 4095, the last bytes before the protected page.
    wchar_t* shortText = reinterpret_cast<wchar_t*>(pages + info.dwPageSize) - 3;
    shortText[0] = L'a', shortText[1] = L'a', shortText[2] = L'a';  // no terminator in the buffer
    // All 600 units are 'a', so the first three units match the short text and the result can only
    // come from the length difference.
    std::wstring longText(600, L'a');

    // "aaa" equals the first three units of the long text; the zero that stands for the unit past
    // the shorter text is below 'a', giving -1, and swapping the arguments gives 1.
    EXPECT_EQ(-1, tarnel_CompareTextBytes(shortText, 3, longText.c_str(), 600));
    EXPECT_EQ(1, tarnel_CompareTextBytes(longText.c_str(), 600, shortText, 3));
    // With MEM_RELEASE the size must be 0, and both pages are released together.
    VirtualFree(pages, 0, MEM_RELEASE);
}

// ---- a parent window per test

const wchar_t* ParentClass()
{
    // Registration runs once per process; if RegisterClassW fails, registered stays false and the
    // next call tries again, while the name is returned either way.
    static const wchar_t name[] = L"wndtest_controls_parent";
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = name;
        registered = RegisterClassW(&wc) != 0;
    }
    return name;
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static instance handle is set in every SetUp, before any wrapper in the fixture
        // creates a control.
        C_MainWnd::m_hInstance = GetModuleHandleW(nullptr);
        // A visible popup with no owner serves as the parent; its 400 by 300 size leaves room for
        // the 380 by 280 list view.
        m_hParent = CreateWindowExW(0, ParentClass(), L"parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_hParent);
        // The wrappers' Create takes a window object rather than an HWND, so the raw parent handle
        // is wrapped here; TearDown destroys the window through m_hParent.
        m_parent.SetHWnd(m_hParent);
    }
    void TearDown() override
    {
        // The controls go with their parent.
        if (m_hParent) DestroyWindow(m_hParent);
    }

    HWND m_hParent = nullptr;
    C_WndDumy m_parent;
};

// ---- list view

class ListViewTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Create returns 1 on success, and the ID 10001 is checked later against GetDlgCtrlID.
        ASSERT_EQ(1, m_list.Create(&m_parent, 10001, LVS_REPORT | LVS_SINGLESEL));
        m_list.SetSize(0, 0, 380, 280);
        // AddColumn returns the index of the new column, so the two calls must give 0 and then 1.
        ASSERT_EQ(0, m_list.AddColumn(L"pid", 0, 40, LVCFMT_LEFT));
        ASSERT_EQ(1, m_list.AddColumn(L"name", 1, 300, LVCFMT_LEFT));
    }

    std::wstring Text(int item, int subItem)
    {
        // The 2048 units hold the longest text used here, 600 units, and the zero fill makes a
        // failed read come back as an empty string.
        std::vector<wchar_t> buffer(2048, L'\0');
        // The wrapper takes the subitem before the item, the reverse of Text's own parameters.
        m_list.GetItemText(&buffer[0], static_cast<int>(buffer.size()), subItem, item);
        return std::wstring(&buffer[0]);
    }
    std::vector<std::wstring> Column(int subItem)
    {
        std::vector<std::wstring> texts;
        for (int i = 0; i < m_list.GetItemCount(); ++i) texts.push_back(Text(i, subItem));
        return texts;
    }
    // Appends a row with the text in column 1 and the item data.
    void AddRow(const std::wstring& text, LPARAM data)
    {
        // Each row goes at the end: the index passed is the current count, and AddItem must return
        // that same index.
        int row = m_list.GetItemCount();
        // Column 0 holds the row number as text, and LVIF_PARAM attaches the data value that the
        // sort tests rely on.
        ASSERT_EQ(row, m_list.AddItem(std::to_wstring(row).c_str(), 0, row, LVIF_PARAM, data));
        // Setting a subitem returns nonzero on success rather than a row index.
        ASSERT_NE(0, m_list.AddItem(text.c_str(), 1, row, 0, 0));
    }

    C_ListView m_list;
};

TEST_F(ListViewTest, CreateKeepsIdAndRefusesNullParentOrASecondControl)
{
    EXPECT_EQ(10001, m_list.GetID());
    EXPECT_EQ(m_hParent, GetParent(m_list.GetHWnd()));
    EXPECT_EQ(10001, GetDlgCtrlID(m_list.GetHWnd()));
    EXPECT_TRUE(GetWindowLongW(m_list.GetHWnd(), GWL_STYLE) & WS_VISIBLE);
    // A second Create on an object that already has a control returns 0 and leaves the first
    // control in place.
    EXPECT_EQ(0, m_list.Create(&m_parent, 5, LVS_REPORT));
    C_ListView other(0);
    // A null parent is refused, and the ID stays -1, the value the tests expect whenever there is
    // no control.
    EXPECT_EQ(0, other.Create(nullptr, 5, LVS_REPORT));
    EXPECT_EQ(-1, other.GetID());

    HWND control = m_list.GetHWnd();
    // Destroy returns 1, destroys the window and resets the handle to null and the ID to -1.
    EXPECT_EQ(1, m_list.Destroy());
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(nullptr, m_list.GetHWnd());
    EXPECT_EQ(-1, m_list.GetID());
}

TEST_F(ListViewTest, NewRowAtIndexZeroGoesOnTopAndSubItemFillsItsSecondColumn)
{
    // Each insert at index 0 pushes the earlier row down, and the subitem call that follows it
    // writes into whichever row is at the top at that moment.
    ASSERT_EQ(0, m_list.AddItem(L"111", 0, 0, 0, 0));
    ASSERT_NE(0, m_list.AddItem(L"first", 1, 0, 0, 0));
    ASSERT_EQ(0, m_list.AddItem(L"222", 0, 0, 0, 0));
    ASSERT_NE(0, m_list.AddItem(L"second", 1, 0, 0, 0));

    EXPECT_EQ(2, m_list.GetItemCount());
    EXPECT_EQ((std::vector<std::wstring>{L"222", L"111"}), Column(0));
    EXPECT_EQ((std::vector<std::wstring>{L"second", L"first"}), Column(1));

    EXPECT_NE(0, m_list.SetItemText(L"changed", 1, 1));
    EXPECT_EQ(L"changed", Text(1, 1));
    // A buffer of 4 units holds three units plus the terminator, so the text is cut to "cha" and
    // GetItemText returns 3.
    wchar_t small[4] = {};
    EXPECT_EQ(3, m_list.GetItemText(small, 4, 1, 1));
    EXPECT_STREQ(L"cha", small);

    // Row 0 is "222" at this point, so deleting it leaves only "111".
    EXPECT_NE(0, m_list.DeleteItem(0));
    EXPECT_EQ((std::vector<std::wstring>{L"111"}), Column(0));
    EXPECT_NE(0, m_list.DeleteAllItems());
    EXPECT_EQ(0, m_list.GetItemCount());
}

TEST_F(ListViewTest, ExtendedStylesAreOnlyAdded)
{
    // Two separate calls each set one bit; if the second call replaced the style, the gridlines
    // bit would be gone.
    m_list.SetExtendedStyle(LVS_EX_GRIDLINES);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    DWORD style = static_cast<DWORD>(m_list.Message(LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_TRUE(style & LVS_EX_GRIDLINES);
    EXPECT_TRUE(style & LVS_EX_FULLROWSELECT);
}

TEST_F(ListViewTest, SelectionCheckStatesColumnsAndColours)
{
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    AddRow(L"a", 1);
    AddRow(L"b", 2);
    AddRow(L"c", 3);

    // A search from -1 starts before the first row, and -1 means no row is selected.
    EXPECT_EQ(-1, m_list.GetNextItem(-1, LVNI_SELECTED));
    m_list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Only the low 16 bits of the flags are sent.
    EXPECT_EQ(1, m_list.GetNextItem(-1, 0x10000 | LVNI_SELECTED));

    // Check states need the LVS_EX_CHECKBOXES style set at the start of the test; row 0 was never
    // checked and reads 0.
    m_list.SetCheckState(2, 1);
    EXPECT_EQ(1, m_list.GetCheckState(2));
    EXPECT_EQ(0, m_list.GetCheckState(0));
    m_list.SetCheckState(2, 0);
    EXPECT_EQ(0, m_list.GetCheckState(2));

    EXPECT_EQ(2, m_list.GetColumnCount());
    m_list.SetColumnWidth(1, 77);
    EXPECT_EQ(77, m_list.GetColumnWidth(1));
    // The display order puts column 1 first, and reading the order back must give the same two
    // indexes.
    int order[2] = {1, 0};
    EXPECT_NE(0, m_list.SetColumnOrderArray(order, 2));
    int back[2] = {};
    EXPECT_NE(0, m_list.GetColumnOrderArray(back, 2));
    EXPECT_EQ(1, back[0]);
    EXPECT_EQ(0, back[1]);
    EXPECT_NE(0, m_list.DeleteColumn(1));
    EXPECT_EQ(1, m_list.GetColumnCount());

    // The three colours differ, so a getter that reads the wrong colour shows up.
    m_list.SetBkColor(RGB(1, 2, 3));
    m_list.SetTextColor(RGB(4, 5, 6));
    m_list.SetTextBkColor(RGB(7, 8, 9));
    EXPECT_EQ(RGB(1, 2, 3), m_list.GetBkColor());
    EXPECT_EQ(RGB(4, 5, 6), m_list.GetTextColor());
    EXPECT_EQ(RGB(7, 8, 9), m_list.GetTextBkColor());
}

TEST_F(ListViewTest, SetFontGivesTheControlTheFontHandle)
{
    tarnel::C_WFont font(L"Tahoma", 12);
    // The font must have a handle before SetFont is called, otherwise the comparison below proves
    // nothing.
    ASSERT_NE(nullptr, font.GetObjectW());
    m_list.SetFont(font);
    // WM_GETFONT answers with the handle the control was given, so the control must hold the
    // font's own handle and not a copy of it.
    EXPECT_EQ(reinterpret_cast<LRESULT>(font.GetObjectW()), m_list.Message(WM_GETFONT, 0, 0));
}

// texts and data run in parallel, one entry per row; descending is passed straight to SortItems,
// and expected lists column 1 after the sort.
struct SortCase {
    const char* name;
    std::vector<std::wstring> texts;
    std::vector<LPARAM> data;
    int descending;
    std::vector<std::wstring> expected;
};
// Without this overload gtest would print the case as raw bytes; with it, a failure shows the case
// name.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class ListViewSortTest : public ListViewTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ListViewSortTest, SortsByTheTextOfTheColumn)
{
    const SortCase& c = GetParam();
    // Rows are appended in order, so row i gets texts[i] as its column 1 text and data[i] as its
    // item data.
    for (size_t i = 0; i < c.texts.size(); ++i) AddRow(c.texts[i], c.data[i]);
    m_list.SortItems(1, c.descending);
    EXPECT_EQ(c.expected, Column(1));
}

// The result is length-1 copies of fill followed by last, so Long(300, 'x', 'b') is 299 'x' and
// then 'b'; length must be at least 1.
std::wstring Long(size_t length, wchar_t fill, wchar_t last)
{
    std::wstring text(length - 1, fill);
    return text + last;
}

// Texts equal in their first 299 units: only a whole read of 300 units tells them apart.
const std::wstring kLongB = Long(300, L'x', L'b');
const std::wstring kLongA = Long(300, L'x', L'a');
// kLongest is 600 units ending in 'a', and kMiddle is 257 units ending in 'c'.
const std::wstring kLongest = Long(600, L'x', L'a');
const std::wstring kMiddle = Long(257, L'x', L'c');

// In mixed_lengths "xx" comes first because the zero past its end is below 'x'; kMiddle's 'c' at
// unit 256 is below kLongest's 'x'; and "y" comes last because 'y' beats 'x' at the first unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListViewSortTest,
    ::testing::Values(
        SortCase{"ascending", {L"b", L"a", L"ab"}, {1, 2, 3}, 0, {L"a", L"ab", L"b"}},
        SortCase{"descending", {L"b", L"a", L"ab"}, {1, 2, 3}, 1, {L"b", L"ab", L"a"}},
        SortCase{"equal_data_unchanged", {L"c", L"a", L"b"}, {0, 0, 0}, 0, {L"c", L"a", L"b"}},
        // Rows sharing item data all sort by the text of the first of them ("c", not "a").
        SortCase{"shared_data_takes_first_text", {L"c", L"a", L"b"}, {1, 1, 2}, 0, {L"b", L"c", L"a"}},
        SortCase{"long_texts", {kLongB, kLongA}, {10, 20}, 0, {kLongA, kLongB}},
        SortCase{"long_texts_descending", {kLongA, kLongB}, {10, 20}, 1, {kLongB, kLongA}},
        // Buffers grow to 512 and 1024 units and are then compared with short texts.
        SortCase{"mixed_lengths", {kLongest, L"y", kMiddle, L"xx"}, {4, 3, 2, 1}, 0, {L"xx", kMiddle, kLongest, L"y"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// Messages that reach the list view while it sorts: the control's behaviour is undefined when the
// comparison sends it messages, so the texts must all be read before the sort begins.
struct SortWatch {
    // The list view's own procedure is kept here; the members are static because Proc is a plain
    // callback with no object.
    static WNDPROC original;
    static int sortDepth;
    static int sentDuringSort;
    static int textReadsBefore;
    static LRESULT CALLBACK Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == LVM_SORTITEMS) {
            // While the original procedure handles LVM_SORTITEMS the depth is above zero, so any
            // message arriving then was sent during the sort, for example from the comparison
            // callback.
            ++sortDepth;
            LRESULT result = CallWindowProcW(original, hWnd, msg, wParam, lParam);
            --sortDepth;
            return result;
        }
        // Only list-view messages in the range LVM_FIRST to LVM_FIRST + 0x100 are counted, so
        // painting and other window messages during the sort do not count.
        if (sortDepth > 0 && msg >= LVM_FIRST && msg < LVM_FIRST + 0x100) ++sentDuringSort;
        // Text reads made outside a sort are counted to show that the texts were fetched before
        // the sort began.
        if (sortDepth == 0 && msg == LVM_GETITEMTEXTW) ++textReadsBefore;
        return CallWindowProcW(original, hWnd, msg, wParam, lParam);
    }
};
// The static members are defined once here; the test resets both counters before it subclasses the
// control.
WNDPROC SortWatch::original = nullptr;
int SortWatch::sortDepth = 0;
int SortWatch::sentDuringSort = 0;
int SortWatch::textReadsBefore = 0;

TEST_F(ListViewTest, SortSendsTheControlNothingWhileItSorts)
{
    const std::wstring texts[] = {L"d", kLongB, L"a", L"c", kLongA, L"b"};
    // The data values 100 to 105 are all different, so each row is sorted by its own text.
    for (int i = 0; i < 6; ++i) AddRow(texts[i], 100 + i);
    SortWatch::sentDuringSort = 0;
    SortWatch::textReadsBefore = 0;
    // SetWindowLongPtrW returns the previous procedure, and Proc forwards every message to it.
    SortWatch::original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_list.GetHWnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SortWatch::Proc)));
    ASSERT_NE(nullptr, SortWatch::original);
    m_list.SortItems(1, 0);
    // The original procedure is restored before Column reads the texts back, so those reads are
    // not counted, and before TearDown destroys the control.
    SetWindowLongPtrW(m_list.GetHWnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SortWatch::original));

    EXPECT_EQ(0, SortWatch::sentDuringSort);
    // At least one read per row is required, and more reads are allowed.
    EXPECT_GE(SortWatch::textReadsBefore, 6) << "every row's text is read before the sort";
    // The short texts come first because each one is below 'x' at the first unit, and kLongA is
    // below kLongB only at unit 299.
    std::vector<std::wstring> expected = {L"a", L"b", L"c", L"d", kLongA, kLongB};
    EXPECT_EQ(expected, Column(1));
}

// Operations on an object without a control send nothing and give the neutral result.
TEST(ListViewWithoutControl, ReturnsZero)
{
    // No Create call is made, so this object never has a control.
    C_ListView list(0);
    wchar_t buffer[8] = {};
    int order[2] = {};
    EXPECT_EQ(-1, list.GetID());
    EXPECT_EQ(nullptr, list.GetHWnd());
    EXPECT_EQ(0, list.AddColumn(L"x", 0, 10, LVCFMT_LEFT));
    EXPECT_EQ(0, list.AddItem(L"x", 0, 0, 0, 0));
    EXPECT_EQ(0, list.GetItemCount());
    EXPECT_EQ(0, list.GetItemText(buffer, 8, 0, 0));
    // Without a control this returns 0, while a real control answers -1 when nothing is selected.
    EXPECT_EQ(0, list.GetNextItem(-1, LVNI_SELECTED));
    EXPECT_EQ(0, list.GetCheckState(0));
    EXPECT_EQ(0, list.GetColumnCount());
    EXPECT_EQ(0, list.GetColumnOrderArray(order, 2));
    EXPECT_EQ(0, list.SetExtendedStyle(LVS_EX_GRIDLINES));
    EXPECT_EQ(0, list.SetSize(0, 0, 1, 1));
    EXPECT_EQ(0, list.SortItems(0, 0));
    EXPECT_EQ(0, list.Message(LVM_GETITEMCOUNT, 0, 0));
    EXPECT_EQ(0, list.Destroy());
}

// ---- button

TEST_F(ControlTest, ButtonKeepsItsIdAndCaption)
{
    C_Button button;
    EXPECT_EQ(-1, button.GetID());
    // Before Create, SetName returns 0.
    EXPECT_EQ(0, button.SetName(L"x"));
    // The arguments are caption, x, y, width, height, ID and style, as the rectangle and ID checks
    // below confirm: 1, 10, 40, 26 and 9999.
    EXPECT_EQ(0, button.Create(nullptr, L"stop", 1, 10, 40, 26, 9999, BS_PUSHBUTTON));
    ASSERT_EQ(1, button.Create(&m_parent, L"stop", 1, 10, 40, 26, 9999, BS_PUSHBUTTON));
    EXPECT_EQ(9999, button.GetID());
    EXPECT_EQ(9999, GetDlgCtrlID(button.GetHWnd()));
    LONG style = GetWindowLongW(button.GetHWnd(), GWL_STYLE);
    EXPECT_TRUE((style & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE));
    RECT rect = {};
    GetWindowRect(button.GetHWnd(), &rect);
    // A null source window means screen coordinates; the RECT is treated as two POINTs and
    // converted to the parent's client coordinates.
    MapWindowPoints(nullptr, m_hParent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(1, rect.left);
    EXPECT_EQ(10, rect.top);
    EXPECT_EQ(40, rect.right - rect.left);
    EXPECT_EQ(26, rect.bottom - rect.top);
    // A second Create on a button that already has a control is refused, and the first control
    // keeps its caption.
    EXPECT_EQ(0, button.Create(&m_parent, L"again", 0, 0, 5, 5, 1, 0));

    wchar_t caption[32] = {};
    GetWindowTextW(button.GetHWnd(), caption, 32);
    EXPECT_STREQ(L"stop", caption);
    // An empty caption is refused with 0 and the window text stays "stop".
    EXPECT_EQ(0, button.SetName(L""));
    EXPECT_EQ(1, button.SetName(L"\u518d\u958b"));
    GetWindowTextW(button.GetHWnd(), caption, 32);
    EXPECT_STREQ(L"\u518d\u958b", caption);

    // A copy holds the same HWND as the original; the control is destroyed through the original
    // only.
    C_Button copy(button);
    EXPECT_EQ(button.GetHWnd(), copy.GetHWnd());
    HWND control = button.GetHWnd();
    EXPECT_EQ(1, button.Destroy());
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(nullptr, button.GetHWnd());
}

// ---- edit box

class EditTextTest : public ControlTest, public ::testing::WithParamInterface<int> {};

TEST_P(EditTextTest, GetTextReturnsTheWholeText)
{
    C_Edit edit;
    // The arguments are x, y, width, height, ID and style, so 50 is the control ID.
    ASSERT_EQ(1, edit.Create(&m_parent, 0, 0, 200, 20, 50, ES_AUTOHSCROLL));
    // The limit is raised to 5000 so that the longest text in the list, 1000 units, fits.
    edit.SetLimitText(5000);
    std::wstring text;
    // The text cycles through 'a' to 'z', so a length of 0 gives an empty text.
    for (int i = 0; i < GetParam(); ++i) text += static_cast<wchar_t>(L'a' + i % 26);
    EXPECT_NE(0, edit.SetText(text.c_str()));
    C_WString got = edit.GetText();
    EXPECT_EQ(GetParam(), got.Length());
    EXPECT_EQ(text, got.GetString());
}

INSTANTIATE_TEST_SUITE_P(Lengths, EditTextTest, ::testing::Values(0, 5, 258, 259, 260, 1000));

TEST_F(ControlTest, EditLimitsAndWithoutControl)
{
    C_Edit none;
    EXPECT_EQ(0, none.SetText(L"x"));
    EXPECT_EQ(0, none.GetText().Length());
    // Without a control the limit reads 0, the same neutral value the other getters return.
    EXPECT_EQ(0, none.GetLimitText());
    EXPECT_EQ(0, none.Destroy());

    C_Edit edit;
    EXPECT_EQ(0, edit.Create(nullptr, 0, 0, 10, 10, 1, 0));
    ASSERT_EQ(1, edit.Create(&m_parent, 0, 0, 100, 20, 51, 0));
    EXPECT_EQ(0, edit.Create(&m_parent, 0, 0, 100, 20, 52, 0));
    edit.SetLimitText(12);
    EXPECT_EQ(12, edit.GetLimitText());
    C_Edit copy(edit);
    EXPECT_EQ(edit.GetHWnd(), copy.GetHWnd());
    HWND control = edit.GetHWnd();
    EXPECT_EQ(1, edit.Destroy());
    EXPECT_FALSE(IsWindow(control));
}

// ---- combo box

TEST_F(ControlTest, ComboAppEndAppendsEvenWhenSorted)
{
    C_ComboBox combo;
    // CBS_SORT would make the control sort its items, yet AppEnd returns 0 and then 1 in call
    // order, so "a" stays after "b".
    ASSERT_EQ(1, combo.Create(&m_parent, 0, 0, 150, 200, 60, CBS_DROPDOWNLIST | CBS_SORT));
    EXPECT_EQ(0, combo.AppEnd(L"b"));
    EXPECT_EQ(1, combo.AppEnd(L"a"));
    // Insert at index 0 puts "c" at the top and moves "b" and "a" down to 1 and 2.
    EXPECT_EQ(0, combo.Insert(L"c", 0));
    EXPECT_EQ(3, combo.GetCount());
    EXPECT_EQ(L"c", std::wstring(combo.GetString(0).GetString()));
    EXPECT_EQ(L"b", std::wstring(combo.GetString(1).GetString()));
    EXPECT_EQ(L"a", std::wstring(combo.GetString(2).GetString()));

    // Empty text is refused with -1 by AppEnd, Insert and Find alike.
    EXPECT_EQ(-1, combo.AppEnd(L""));
    EXPECT_EQ(-1, combo.Insert(L"", 0));
    EXPECT_EQ(-1, combo.Find(L""));
    EXPECT_EQ(1, combo.Find(L"b"));
    EXPECT_EQ(-1, combo.Find(L"zz"));

    EXPECT_EQ(-1, combo.GetCurrent());
    combo.SetCurrent(2);
    EXPECT_EQ(2, combo.GetCurrent());
    // Delete returns the count of items left, 2, and the selection at index 2 moves to 1 because
    // the item above it was removed.
    EXPECT_EQ(2, combo.Delete(0));
    EXPECT_EQ(1, combo.GetCurrent());
    EXPECT_EQ(0, combo.IsGetExtendedUI());
    combo.SetExtendedUI(1);
    EXPECT_NE(0, combo.IsGetExtendedUI());
    RECT rect = {};
    // A null rectangle is refused with -1.
    EXPECT_EQ(-1, combo.GetScreenRect(nullptr));
    EXPECT_NE(-1, combo.GetScreenRect(&rect));
    // The width matches the 150 given to Create.
    EXPECT_EQ(150, rect.right - rect.left);
    combo.Reset();
    EXPECT_EQ(0, combo.GetCount());
}

TEST_F(ControlTest, ComboGetStringReadsLongItemsWholeAndMissingOnesEmpty)
{
    C_ComboBox combo;
    ASSERT_EQ(1, combo.Create(&m_parent, 0, 0, 150, 200, 61, CBS_DROPDOWN));
    // longText is 300 units ending in 'z', and edge is 259 units ending in 'z'.
    std::wstring longText = Long(300, L'q', L'z');
    std::wstring edge = Long(259, L'r', L'z');
    combo.AppEnd(longText.c_str());
    combo.AppEnd(edge.c_str());
    // The length counts text units without the terminator.
    EXPECT_EQ(300, combo.GetStringLength(0));
    EXPECT_EQ(longText, combo.GetString(0).GetString());
    EXPECT_EQ(edge, combo.GetString(1).GetString());
    // An index past the end gives an empty string from GetString and -1 from GetStringLength.
    EXPECT_EQ(0, combo.GetString(5).Length());
    EXPECT_EQ(-1, combo.GetStringLength(5));
}

TEST(ComboWithoutControl, ReturnsMinusOneButExtendedUiZero)
{
    C_ComboBox combo;
    RECT rect = {};
    EXPECT_EQ(-1, combo.AppEnd(L"x"));
    EXPECT_EQ(-1, combo.Insert(L"x", 0));
    EXPECT_EQ(-1, combo.Delete(0));
    EXPECT_EQ(-1, combo.Reset());
    EXPECT_EQ(-1, combo.Find(L"x"));
    EXPECT_EQ(-1, combo.SetCurrent(0));
    EXPECT_EQ(-1, combo.GetCurrent());
    EXPECT_EQ(-1, combo.ShowDropDown(1));
    EXPECT_EQ(-1, combo.SetDropWidth(10));
    EXPECT_EQ(-1, combo.SetLimitLength(10));
    EXPECT_EQ(-1, combo.GetCount());
    EXPECT_EQ(-1, combo.GetStringLength(0));
    EXPECT_EQ(-1, combo.GetScreenRect(&rect));
    EXPECT_EQ(-1, combo.SetExtendedUI(1));
    // Unlike the other calls, IsGetExtendedUI answers 0 rather than -1 when there is no control.
    EXPECT_EQ(0, combo.IsGetExtendedUI());
    EXPECT_EQ(0, combo.GetString(0).Length());
}

}  // namespace
