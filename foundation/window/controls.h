// Thin wrappers of the standard controls: list view, push button, edit box and combo box.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "foundation/wide_string.h"
#include "foundation/window/font.h"
#include "foundation/window/wnd.h"

namespace tarnel {

// The text of the sort column of the row that carries one item data value.
struct tag_SortText {
    LPARAM data;
    C_WString text;
};

// Context of one list-view sort. The control must not be sent messages while it sorts, so every
// row's text is read beforehand; the table is ordered by item data, and rows that share a value
// all sort by the text of the first of them.
struct tag_SortParam {
    int descending;
    const tag_SortText* texts;
    int count;
};

// A "SysListView32" child control. Each operation is one message to it; without a control they
// return 0 and send nothing. Destroying the object leaves the control to its parent.
class C_ListView {
public:
    explicit C_ListView(const int& initCommonControls = 1);
    virtual ~C_ListView();

    int Create(I_Wnd* parent, const int& id, const DWORD& style);
    int Destroy();

    int AddColumn(const C_WString& text, const int& column, const int& width, const int& format);
    int AddItem(const C_WString& text, const int& subItem, const int& item, const UINT& mask, const LPARAM& data);
    int SetItemText(const C_WString& text, const int& subItem, const int& item);
    int DeleteItem(const int& item);
    int DeleteAllItems();
    int DeleteColumn(const int& column);
    int GetItemCount() const;
    int GetItemText(wchar_t* buffer, const int& size, const int& subItem, const int& item) const;
    int GetNextItem(const int& start, const UINT& flags) const;
    int EnsureVisible(const int& item, const int& partialOk);
    int SetItemState(const int& item, const UINT& state, const UINT& mask);
    int SetCheckState(const int& item, const int& check);
    int GetCheckState(const int& item) const;
    int SetColumnWidth(const int& column, const int& width);
    int GetColumnWidth(const int& column) const;
    int SetColumnOrderArray(int* order, const int& count);
    int GetColumnOrderArray(int* order, const int& count) const;
    int GetColumnCount() const;
    int SetBkColor(const COLORREF& color);
    int SetTextColor(const COLORREF& color);
    int SetTextBkColor(const COLORREF& color);
    COLORREF GetBkColor() const;
    COLORREF GetTextColor() const;
    COLORREF GetTextBkColor() const;
    int SetExtendedStyle(const DWORD& style);
    int SetItemCountEx(const int& count, const DWORD& flags);
    int SetSize(const int& x, const int& y, const int& width, const int& height);
    int SetFont(const C_WFont& font);
    HWND GetEditLabel(const int& item);
    int SortItems(const int& column, const int& descending);
    LRESULT Message(const UINT& msg, const WPARAM& wParam, const LPARAM& lParam);

    int GetID() const { return m_nID; }
    HWND GetHWnd() const { return m_hWnd; }

    // Comparison of LVM_SORTITEMS: the texts of the two item data values, looked up in the
    // record's table (never in the control), compared as bytes.
    static int CALLBACK SortCompare(LPARAM data1, LPARAM data2, LPARAM param);

private:
    LRESULT _Send(UINT msg, WPARAM wParam, LPARAM lParam) const;
    // Reads a cell into *buffer, doubling *capacity while the text may have been cut.
    static void _ReadSortText(HWND hWnd, int row, int column, wchar_t** buffer, int* capacity);
    // The texts of `column` keyed by item data, ordered by data (first row first among equals).
    static void _ReadSortTable(HWND hWnd, int column, std::vector<tag_SortText>& table);

    int m_nID;
    HWND m_hWnd;
};

// A "BUTTON" child control.
class C_Button : public I_Wnd {
public:
    C_Button();
    virtual ~C_Button();
    virtual HWND GetHWnd() const;

    int Create(I_Wnd* parent, const C_WString& caption, const int& x, const int& y, const int& width, const int& height,
               const int& id, const DWORD& style);
    int Destroy();
    int SetName(const C_WString& caption);
    int GetID() const { return m_nID; }

private:
    int m_nID;
    HWND m_hWnd;
};

// An "EDIT" child control.
class C_Edit : public I_Wnd {
public:
    C_Edit();
    C_Edit(const C_Edit& other);
    virtual ~C_Edit();
    virtual HWND GetHWnd() const;

    int Create(I_Wnd* parent, const int& x, const int& y, const int& width, const int& height, const int& id,
               const DWORD& style);
    int Destroy();
    int SetLimitText(const int& limit);
    int GetLimitText() const;
    int SetText(const C_WString& text);
    // The whole text, of any length.
    C_WString GetText() const;

private:
    C_Edit& operator=(const C_Edit&);
    HWND m_hWnd;
};

// A "COMBOBOX" child control; without a control its operations return -1.
class C_ComboBox : public I_Wnd {
public:
    C_ComboBox();
    C_ComboBox(const C_ComboBox& other);
    virtual ~C_ComboBox();
    virtual HWND GetHWnd() const;

    int Create(I_Wnd* parent, const int& x, const int& y, const int& width, const int& height, const int& id,
               const DWORD& style);
    int Destroy();
    // Always at the end, even in a sorted combo box.
    int AppEnd(const C_WString& text);
    int Insert(const C_WString& text, const int& index);
    int Delete(const int& index);
    int Reset();
    int Find(const C_WString& text) const;
    int SetCurrent(const int& index);
    int GetCurrent() const;
    int ShowDropDown(const int& show);
    int SetDropWidth(const int& width);
    int SetLimitLength(const int& length);
    int GetCount() const;
    // The whole text of the item; empty when there is no such item.
    C_WString GetString(const int& index) const;
    int GetStringLength(const int& index) const;
    int GetScreenRect(RECT* rect) const;
    int SetExtendedUI(const int& on);
    int IsGetExtendedUI() const;

private:
    C_ComboBox& operator=(const C_ComboBox&);
    int _Send(UINT msg, WPARAM wParam, LPARAM lParam) const;
    HWND m_hWnd;
};

namespace common {

// Orders two texts as their UTF-16 little-endian bytes in memory order (unsigned), over as many
// units as the longer one has; the shorter counts as padded with zero units. -1, 0 or 1.
int tarnel_CompareTextBytes(const wchar_t* text1, const int& length1, const wchar_t* text2, const int& length2);

}  // namespace common

}  // namespace tarnel
