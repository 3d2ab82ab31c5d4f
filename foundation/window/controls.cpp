// List view, push button, edit box and combo box: one window message per operation.
#include "foundation/window/controls.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace tarnel {

namespace {

// Texts up to this many units are read through a fixed buffer; longer ones are measured first.
const int kShortText = 260;

// Creates a child window of the given class inside parent, in the parent's client coordinates,
// with C_MainWnd::m_hInstance as the module. For a child window the HMENU argument carries the
// control identifier, so the id comes back in the parent's notifications.
HWND CreateChild(I_Wnd* parent, const wchar_t* className, const wchar_t* title, DWORD style, int x, int y, int width,
                 int height, int id)
{
    // WS_CHILD and WS_VISIBLE are always ORed in, so callers pass only class-specific styles; the
    // id is widened through INT_PTR so a negative id keeps its sign in the pointer-sized handle.
    return CreateWindowExW(0, className, title, style | WS_CHILD | WS_VISIBLE, x, y, width, height, parent->GetHWnd(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), C_MainWnd::m_hInstance, nullptr);
}

// Destroys the window only when one exists, then nulls the caller's handle so that object's later
// calls see no window.
void DestroyChild(HWND* hWnd)
{
    if (*hWnd) DestroyWindow(*hWnd);
    *hWnd = nullptr;
}

}  // namespace

namespace common {

// Orders two UTF-16 texts as their bytes lie in little-endian memory: at the first differing unit
// the low bytes decide, then the high bytes. Example: unit 0x0100 against 0x00FF has low bytes
// 0x00 and 0xFF, so it gives -1 although 0x0100 is the larger number. Returns -1, 0 or 1.
int tarnel_CompareTextBytes(const wchar_t* text1, const int& length1, const wchar_t* text2, const int& length2)
{
    // Walks to the end of the longer text. Example: "ab" against "abc" meets 0 against 'c' at
    // index 2 and gives -1.
    int units = length1 > length2 ? length1 : length2;
    for (int i = 0; i < units; ++i) {
        // Past its end a text reads as zero units; nothing beyond either text is touched.
        unsigned unit1 = i < length1 ? static_cast<unsigned short>(text1[i]) : 0u;
        unsigned unit2 = i < length2 ? static_cast<unsigned short>(text2[i]) : 0u;
        if (unit1 == unit2) continue;
        // Little-endian memory order: the low byte comes first.
        unsigned low1 = unit1 & 0xFFu, low2 = unit2 & 0xFFu;
        if (low1 != low2) return low1 > low2 ? 1 : -1;
        // The units differ but their low bytes match, so the high bytes must differ.
        return (unit1 >> 8) > (unit2 >> 8) ? 1 : -1;
    }
    // Also reached when the longer text only adds zero units, so "a" and "a\0" compare equal.
    return 0;
}

}  // namespace common

// ---- C_ListView

C_ListView::C_ListView(const int& initCommonControls) : m_nID(-1), m_hWnd(nullptr)
{
    // Registers the common control classes; without it, Create can fail to find the list view
    // class.
    if (initCommonControls) InitCommonControls();
}

C_ListView::~C_ListView() {}

// Gives 0 without a window, so every wrapper built on it returns 0 before Create and after
// Destroy.
LRESULT C_ListView::_Send(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    if (!m_hWnd) return 0;
    return SendMessageW(m_hWnd, msg, wParam, lParam);
}

// Refuses with no parent or when a window already exists. The view is made at 0,0 with zero size,
// so SetSize must place it.
int C_ListView::Create(I_Wnd* parent, const int& id, const DWORD& style)
{
    if (!parent || m_hWnd) return 0;
    m_nID = id;
    m_hWnd = CreateChild(parent, WC_LISTVIEWW, L"", style, 0, 0, 0, 0, id);
    return m_hWnd ? 1 : 0;
}

// Unlike C_Button::Destroy, also resets the id to -1.
int C_ListView::Destroy()
{
    if (!m_hWnd) return 0;
    DestroyChild(&m_hWnd);
    m_nID = -1;
    return 1;
}

int C_ListView::AddColumn(const C_WString& text, const int& column, const int& width, const int& format)
{
    LVCOLUMNW col = {};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = format;
    col.cx = width;
    col.pszText = const_cast<wchar_t*>(text.GetString());
    col.iSubItem = column;
    return static_cast<int>(_Send(LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&col)));
}

// subItem 0 inserts a new row at index item and returns its index or -1; any other subItem sets
// text on an existing row and returns TRUE or FALSE. data reaches the row only when mask includes
// LVIF_PARAM, and SortItems uses it as the row key.
int C_ListView::AddItem(const C_WString& text, const int& subItem, const int& item, const UINT& mask,
                        const LPARAM& data)
{
    LVITEMW record = {};
    record.mask = mask | LVIF_TEXT;
    record.iItem = item;
    record.iSubItem = subItem;
    record.pszText = const_cast<wchar_t*>(text.GetString());
    record.lParam = data;
    UINT msg = subItem == 0 ? LVM_INSERTITEMW : LVM_SETITEMW;
    return static_cast<int>(_Send(msg, 0, reinterpret_cast<LPARAM>(&record)));
}

int C_ListView::SetItemText(const C_WString& text, const int& subItem, const int& item)
{
    LVITEMW record = {};
    record.iSubItem = subItem;
    record.pszText = const_cast<wchar_t*>(text.GetString());
    return static_cast<int>(_Send(LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&record)));
}

int C_ListView::DeleteItem(const int& item) { return static_cast<int>(_Send(LVM_DELETEITEM, item, 0)); }

int C_ListView::DeleteAllItems() { return static_cast<int>(_Send(LVM_DELETEALLITEMS, 0, 0)); }

int C_ListView::DeleteColumn(const int& column) { return static_cast<int>(_Send(LVM_DELETECOLUMN, column, 0)); }

int C_ListView::GetItemCount() const { return static_cast<int>(_Send(LVM_GETITEMCOUNT, 0, 0)); }

// Returns the units copied; a null buffer or size of 0 or below returns 0 without sending, and a
// text longer than size - 1 units is cut.
int C_ListView::GetItemText(wchar_t* buffer, const int& size, const int& subItem, const int& item) const
{
    if (!buffer || size <= 0) return 0;
    LVITEMW record = {};
    record.iSubItem = subItem;
    record.pszText = buffer;
    record.cchTextMax = size;
    return static_cast<int>(_Send(LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&record)));
}

int C_ListView::GetNextItem(const int& start, const UINT& flags) const
{
    return static_cast<int>(_Send(LVM_GETNEXTITEM, start, MAKELPARAM(flags & 0xFFFF, 0)));
}

int C_ListView::EnsureVisible(const int& item, const int& partialOk)
{
    return static_cast<int>(_Send(LVM_ENSUREVISIBLE, item, MAKELPARAM(partialOk & 0xFFFF, 0)));
}

int C_ListView::SetItemState(const int& item, const UINT& state, const UINT& mask)
{
    LVITEMW record = {};
    record.state = state;
    record.stateMask = mask;
    return static_cast<int>(_Send(LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&record)));
}

// The state image index sits in bits 12 to 15; image 1 shows unchecked and 2 checked. Example:
// check 1 gives 2 << 12.
int C_ListView::SetCheckState(const int& item, const int& check)
{
    return SetItemState(item, static_cast<UINT>(check + 1) << 12, LVIS_STATEIMAGEMASK);
}

// Reverses SetCheckState: image 2 gives 1, image 1 gives 0, and an item with no state image gives
// -1.
int C_ListView::GetCheckState(const int& item) const
{
    if (!m_hWnd) return 0;
    UINT state = static_cast<UINT>(_Send(LVM_GETITEMSTATE, item, LVIS_STATEIMAGEMASK));
    return static_cast<int>(state >> 12) - 1;
}

int C_ListView::SetColumnWidth(const int& column, const int& width)
{
    return static_cast<int>(_Send(LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width & 0xFFFF, 0)));
}

int C_ListView::GetColumnWidth(const int& column) const
{
    return static_cast<int>(_Send(LVM_GETCOLUMNWIDTH, column, 0));
}

int C_ListView::SetColumnOrderArray(int* order, const int& count)
{
    return static_cast<int>(_Send(LVM_SETCOLUMNORDERARRAY, count, reinterpret_cast<LPARAM>(order)));
}

int C_ListView::GetColumnOrderArray(int* order, const int& count) const
{
    return static_cast<int>(_Send(LVM_GETCOLUMNORDERARRAY, count, reinterpret_cast<LPARAM>(order)));
}

// The count is read from the header control, since the list view message set has no column count.
int C_ListView::GetColumnCount() const
{
    HWND header = reinterpret_cast<HWND>(_Send(LVM_GETHEADER, 0, 0));
    if (!header) return 0;
    return static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
}

int C_ListView::SetBkColor(const COLORREF& color) { return static_cast<int>(_Send(LVM_SETBKCOLOR, 0, color)); }

int C_ListView::SetTextColor(const COLORREF& color) { return static_cast<int>(_Send(LVM_SETTEXTCOLOR, 0, color)); }

int C_ListView::SetTextBkColor(const COLORREF& color) { return static_cast<int>(_Send(LVM_SETTEXTBKCOLOR, 0, color)); }

COLORREF C_ListView::GetBkColor() const { return static_cast<COLORREF>(_Send(LVM_GETBKCOLOR, 0, 0)); }

COLORREF C_ListView::GetTextColor() const { return static_cast<COLORREF>(_Send(LVM_GETTEXTCOLOR, 0, 0)); }

COLORREF C_ListView::GetTextBkColor() const { return static_cast<COLORREF>(_Send(LVM_GETTEXTBKCOLOR, 0, 0)); }

// ORs the new bits into the current extended style, so this call can add bits but never clear
// them.
int C_ListView::SetExtendedStyle(const DWORD& style)
{
    if (!m_hWnd) return 0;
    DWORD current = static_cast<DWORD>(_Send(LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    return static_cast<int>(_Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, current | style));
}

int C_ListView::SetItemCountEx(const int& count, const DWORD& flags)
{
    return static_cast<int>(_Send(LVM_SETITEMCOUNT, count, flags));
}

int C_ListView::SetSize(const int& x, const int& y, const int& width, const int& height)
{
    if (!m_hWnd) return 0;
    return MoveWindow(m_hWnd, x, y, width, height, TRUE) ? 1 : 0;
}

int C_ListView::SetFont(const C_WFont& font)
{
    return static_cast<int>(_Send(WM_SETFONT, reinterpret_cast<WPARAM>(font.GetObjectW()), TRUE));
}

HWND C_ListView::GetEditLabel(const int& item) { return reinterpret_cast<HWND>(_Send(LVM_EDITLABELW, item, 0)); }

LRESULT C_ListView::Message(const UINT& msg, const WPARAM& wParam, const LPARAM& lParam)
{
    return _Send(msg, wParam, lParam);
}

// ---- sorting

int C_ListView::SortItems(const int& column, const int& descending)
{
    // LVM_SORTITEMS hands the callback item data (lParam), not row indexes. So texts are read once
    // by row into a table keyed by data, and SortCompare looks them up.
    if (!m_hWnd) return 0;
    std::vector<tag_SortText> table;
    _ReadSortTable(m_hWnd, column, table);
    tag_SortParam param;
    param.descending = descending;
    // An empty table passes a null pointer with count 0; lower_bound then returns end, and every
    // row compares as empty text.
    param.texts = table.empty() ? nullptr : &table[0];
    param.count = static_cast<int>(table.size());
    // The tag_SortParam pointer arrives as SortCompare's third argument; table and param live on
    // this stack frame, which lasts because SendMessageW returns only after the sort ends.
    return static_cast<int>(SendMessageW(m_hWnd, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&param),
                                         reinterpret_cast<LPARAM>(&C_ListView::SortCompare)));
}

// Reads one cell into a caller-owned buffer, doubling it until the text fits. buffer and capacity
// are in/out, so the grown buffer serves later rows. Example: capacity 256 and a 300-unit text
// copy 255 units, grow to 512, then copy 300 and return.
void C_ListView::_ReadSortText(HWND hWnd, int row, int column, wchar_t** buffer, int* capacity)
{
    for (;;) {
        (*buffer)[0] = L'\0';
        LVITEMW record = {};
        record.iSubItem = column;
        record.pszText = *buffer;
        record.cchTextMax = *capacity;
        int copied = static_cast<int>(SendMessageW(hWnd, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&record)));
        (*buffer)[*capacity - 1] = L'\0';
        // Fewer than capacity - 1 units copied means the whole text fit; a text of exactly
        // capacity - 1 units costs one extra read.
        if (copied != *capacity - 1) return;
        // A full buffer may hold a cut text: grow and ask again.
        int grown = *capacity * 2;
        delete[] * buffer;
        *buffer = new wchar_t[grown];
        *capacity = grown;
    }
}

namespace {

// The one ordering used by both stable_sort and lower_bound, so the binary search agrees with the
// sorted table.
bool DataBefore(const tag_SortText& a, const tag_SortText& b) { return a.data < b.data; }

}  // namespace

// Builds one entry per row whose LVM_GETITEMW succeeds, pairing its lParam with the column's text.
// Rows that fail are left out and later compare as empty text.
void C_ListView::_ReadSortTable(HWND hWnd, int column, std::vector<tag_SortText>& table)
{
    const int rows = static_cast<int>(SendMessageW(hWnd, LVM_GETITEMCOUNT, 0, 0));
    if (rows <= 0) return;
    table.reserve(rows);
    // One buffer serves every row; _ReadSortText may replace it, and it is freed once after the
    // loop.
    int capacity = 256;
    wchar_t* buffer = new wchar_t[capacity];
    for (int row = 0; row < rows; ++row) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!SendMessageW(hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
        _ReadSortText(hWnd, row, column, &buffer, &capacity);
        tag_SortText entry;
        entry.data = item.lParam;
        entry.text = C_WString(buffer);
        table.push_back(entry);
    }
    delete[] buffer;
    // Stable: among rows that share item data the first stays first, and lookups find it.
    std::stable_sort(table.begin(), table.end(), DataBefore);
}

// Finds each row's text by binary search on its data, orders the two texts with
// tarnel_CompareTextBytes, and negates the result when descending is nonzero. Rows that share data
// all get the first entry's text, so they compare equal.
int CALLBACK C_ListView::SortCompare(LPARAM data1, LPARAM data2, LPARAM param)
{
    const tag_SortParam* sort = reinterpret_cast<const tag_SortParam*>(param);
    const tag_SortText* end = sort->texts + sort->count;
    tag_SortText key1, key2;
    key1.data = data1;
    key2.data = data2;
    const tag_SortText* found1 = std::lower_bound(sort->texts, end, key1, DataBefore);
    const tag_SortText* found2 = std::lower_bound(sort->texts, end, key2, DataBefore);
    // Data that no row carries reads as an empty text.
    const C_WString empty;
    // lower_bound gives the first entry not below the key, so equality must be checked before its
    // text is used.
    const C_WString& text1 = found1 != end && found1->data == data1 ? found1->text : empty;
    const C_WString& text2 = found2 != end && found2->data == data2 ? found2->text : empty;
    int order = common::tarnel_CompareTextBytes(text1.GetString(), text1.Length(), text2.GetString(), text2.Length());
    return sort->descending ? -order : order;
}

// ---- C_Button

C_Button::C_Button() : m_nID(-1), m_hWnd(nullptr) {}

C_Button::~C_Button() {}

HWND C_Button::GetHWnd() const { return m_hWnd; }

// Refuses with no parent or when a window exists; m_nID is set only after creation succeeds.
int C_Button::Create(I_Wnd* parent, const C_WString& caption, const int& x, const int& y, const int& width,
                     const int& height, const int& id, const DWORD& style)
{
    if (m_hWnd || !parent) return 0;
    m_hWnd = CreateChild(parent, L"BUTTON", caption.GetString(), style, x, y, width, height, id);
    if (!m_hWnd) return 0;
    m_nID = id;
    return 1;
}

// Leaves m_nID unchanged.
int C_Button::Destroy()
{
    if (!m_hWnd) return 0;
    DestroyChild(&m_hWnd);
    return 1;
}

// An empty caption returns 0 and leaves the window text as it was.
int C_Button::SetName(const C_WString& caption)
{
    if (!m_hWnd || caption.Empty()) return 0;
    return SetWindowTextW(m_hWnd, caption.GetString()) ? 1 : 0;
}

// ---- C_Edit

C_Edit::C_Edit() : m_hWnd(nullptr) {}

// The copy shares the window handle; Destroy on one object nulls only that object's handle.
C_Edit::C_Edit(const C_Edit& other) : I_Wnd(), m_hWnd(other.m_hWnd) {}

C_Edit::~C_Edit() {}

HWND C_Edit::GetHWnd() const { return m_hWnd; }

int C_Edit::Create(I_Wnd* parent, const int& x, const int& y, const int& width, const int& height, const int& id,
                   const DWORD& style)
{
    if (m_hWnd || !parent) return 0;
    m_hWnd = CreateChild(parent, L"EDIT", L"", style, x, y, width, height, id);
    return m_hWnd ? 1 : 0;
}

int C_Edit::Destroy()
{
    if (!m_hWnd) return 0;
    DestroyChild(&m_hWnd);
    return 1;
}

int C_Edit::SetLimitText(const int& limit)
{
    if (!m_hWnd) return 0;
    return static_cast<int>(SendMessageW(m_hWnd, EM_LIMITTEXT, limit, 0));
}

int C_Edit::GetLimitText() const
{
    if (!m_hWnd) return 0;
    return static_cast<int>(SendMessageW(m_hWnd, EM_GETLIMITTEXT, 0, 0));
}

int C_Edit::SetText(const C_WString& text)
{
    if (!m_hWnd) return 0;
    return static_cast<int>(SendMessageW(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString())));
}

// Reads once through a fixed buffer and measures only when that buffer came back full. Example: a
// 100-unit text copies 100 units and is returned; a 259-unit text copies 259, so the length is
// read and a second WM_GETTEXT fetches it whole.
C_WString C_Edit::GetText() const
{
    if (!m_hWnd) return C_WString();
    wchar_t buffer[kShortText] = {};
    int copied = static_cast<int>(SendMessageW(m_hWnd, WM_GETTEXT, kShortText, reinterpret_cast<LPARAM>(buffer)));
    if (copied < kShortText - 1) return C_WString(buffer);
    int length = static_cast<int>(SendMessageW(m_hWnd, WM_GETTEXTLENGTH, 0, 0));
    // One extra unit for the terminator; the zero fill keeps it terminated if the second read
    // returns less.
    std::vector<wchar_t> whole(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(m_hWnd, WM_GETTEXT, whole.size(), reinterpret_cast<LPARAM>(&whole[0]));
    return C_WString(&whole[0]);
}

// ---- C_ComboBox

C_ComboBox::C_ComboBox() : m_hWnd(nullptr) {}

C_ComboBox::C_ComboBox(const C_ComboBox& other) : I_Wnd(), m_hWnd(other.m_hWnd) {}

C_ComboBox::~C_ComboBox() {}

HWND C_ComboBox::GetHWnd() const { return m_hWnd; }

// Gives -1 without a window, matching CB_ERR; the list view's helper gives 0 instead.
int C_ComboBox::_Send(UINT msg, WPARAM wParam, LPARAM lParam) const
{
    if (!m_hWnd) return -1;
    return static_cast<int>(SendMessageW(m_hWnd, msg, wParam, lParam));
}

int C_ComboBox::Create(I_Wnd* parent, const int& x, const int& y, const int& width, const int& height, const int& id,
                       const DWORD& style)
{
    if (m_hWnd || !parent) return 0;
    m_hWnd = CreateChild(parent, L"COMBOBOX", L"", style, x, y, width, height, id);
    return m_hWnd ? 1 : 0;
}

int C_ComboBox::Destroy()
{
    if (!m_hWnd) return -1;
    DestroyChild(&m_hWnd);
    return 1;
}

int C_ComboBox::AppEnd(const C_WString& text)
{
    if (!m_hWnd || text.Empty()) return -1;
    // Inserting at -1 puts the item last even in a sorted combo box (adding would sort it).
    return _Send(CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.GetString()));
}

// Index -1 appends. Returns the new index, or a negative error from the control.
int C_ComboBox::Insert(const C_WString& text, const int& index)
{
    if (!m_hWnd || text.Empty()) return -1;
    return _Send(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.GetString()));
}

int C_ComboBox::Delete(const int& index) { return _Send(CB_DELETESTRING, static_cast<WPARAM>(index), 0); }

int C_ComboBox::Reset() { return _Send(CB_RESETCONTENT, 0, 0); }

// Starting at -1 searches the whole list from the first item; returns the matching index or -1.
int C_ComboBox::Find(const C_WString& text) const
{
    if (!m_hWnd || text.Empty()) return -1;
    return _Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.GetString()));
}

int C_ComboBox::SetCurrent(const int& index) { return _Send(CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

int C_ComboBox::GetCurrent() const { return _Send(CB_GETCURSEL, 0, 0); }

int C_ComboBox::ShowDropDown(const int& show) { return _Send(CB_SHOWDROPDOWN, show ? TRUE : FALSE, 0); }

int C_ComboBox::SetDropWidth(const int& width) { return _Send(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0); }

int C_ComboBox::SetLimitLength(const int& length) { return _Send(CB_LIMITTEXT, static_cast<WPARAM>(length), 0); }

int C_ComboBox::GetCount() const { return _Send(CB_GETCOUNT, 0, 0); }

int C_ComboBox::GetStringLength(const int& index) const
{
    return _Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
}

// A negative length means no window or a bad index, and an empty string is returned. A short text
// uses a 260-unit buffer and a longer one length + 1 units.
C_WString C_ComboBox::GetString(const int& index) const
{
    int length = GetStringLength(index);
    if (length < 0) return C_WString();
    // CB_GETLBTEXT takes no size: the buffer must hold the whole reported length.
    std::vector<wchar_t> buffer(static_cast<size_t>(length < kShortText ? kShortText : length + 1), L'\0');
    if (_Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&buffer[0])) < 0) return C_WString();
    // Forces a terminator in the buffer's last unit.
    buffer.back() = L'\0';
    return C_WString(&buffer[0]);
}

// Fills rect with the drop-down list's rectangle in screen coordinates; a null rect returns -1
// without sending.
int C_ComboBox::GetScreenRect(RECT* rect) const
{
    if (!rect) return -1;
    return _Send(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
}

int C_ComboBox::SetExtendedUI(const int& on) { return _Send(CB_SETEXTENDEDUI, on ? TRUE : FALSE, 0); }

// Without a window this gives 0 rather than _Send's -1.
int C_ComboBox::IsGetExtendedUI() const
{
    if (!m_hWnd) return 0;
    return _Send(CB_GETEXTENDEDUI, 0, 0);
}

}  // namespace tarnel
