// C_DebugWnd: the library's trace window (a scrollable, double-buffered list of text lines), its
// line record and back buffer, and the pure helpers behind its lookup, scrolling and drawing.
#pragma once

#include <windows.h>

#include <cstdarg>

#include "foundation/wide_string.h"
#include "foundation/window/font.h"
#include "foundation/window/gdi_handle.h"
#include "foundation/window/wnd.h"

namespace tarnel {

// One line of the debug window: an owned UTF-16 copy and its neighbours in the list.
struct tag_DebugStr {
    wchar_t* text;
    tag_DebugStr* next;
    tag_DebugStr* prev;
};

// A memory device context that owns the bitmap selected into it.
class C_DebugBuffer {
public:
    C_DebugBuffer();
    virtual ~C_DebugBuffer();

    // Makes a context compatible with `hCompatible` holding a width x height bitmap; 1 or 0
    // (nothing is kept on failure).
    int Make(HDC hCompatible, const int& width, const int& height);
    void Release();
    HDC GetDC() const { return m_dc.Get(); }

private:
    C_DebugBuffer(const C_DebugBuffer&);
    C_DebugBuffer& operator=(const C_DebugBuffer&);

    C_MemoryDC m_dc;
    C_BitmapHandle m_bitmap;
    HGDIOBJ m_hOldBitmap;  // what the context held before the bitmap, put back before it goes
};

// The trace window. One per process is served: the class's window procedure reaches the most
// recently constructed object. UI thread only.
class C_DebugWnd : public I_Wnd {
public:
    enum {
        ID_CLEAR = 2500,
        ID_SEPARATOR = 2501,
        ID_COPY_LINE = 2502,
        ID_COPY_ALL = 2503,
        ID_LINE_NUMBERS = 2504,
        ID_FONT = 2505
    };
    // Longest formatted output in units (characters or bytes); longer output is cut.
    enum { FORMAT_LIMIT = 2047 };
    // A fetch this many lines or more away from the cached line starts again from an end.
    enum { CACHE_REACH = 500 };

    C_DebugWnd();
    virtual ~C_DebugWnd();
    virtual HWND GetHWnd() const;

    int D_Create(const C_WString& className, const int& width, const int& height, const int& x, const int& y,
                 const C_WString& title, const int& visible);
    void D_Destroy();

    void D_Out(const wchar_t* text);
    void D_OutW(const wchar_t* text);
    void D_OutA(const char* text);
    void D_Outf(const wchar_t* format, ...);
    void D_OutfW(const wchar_t* format, ...);
    void D_OutfA(const char* format, ...);
    void D_FastOut(const wchar_t* text);
    void D_FastOutf(const wchar_t* format, ...);
    void D_Clear();

    int D_Move(const int& x, const int& y);
    int D_Size(const int& width, const int& height);
    int D_Visible(const int& show);
    int D_SetTitle(const C_WString& title);
    void D_SetTextColor(const COLORREF& color);
    void D_SetBackground(const COLORREF& color);
    void D_SetNewLine(const int& split);
    void D_SetFont(const C_WFont& font);
    void D_SetTabCharaCount(const int& count);
    int D_GetTabCharaCount() const;
    void D_SetDrawLine(const int& on);
    int D_SelectLine(const int& lineNumber);
    void D_Scroll(const int& lines);
    void D_CopyToClipboard();
    void D_CopyToClipboard(const int& index);
    void D_ShowMenuSetFont();

    int D_GetCount() const;
    C_WFont D_GetFont() const;
    SIZE D_GetClientSize() const;
    COLORREF D_GetTextColor() const;

    static C_DebugWnd* m_this;

protected:
    virtual LRESULT D_WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam);

    void _D_AddString(const wchar_t* text);
    const wchar_t* _D_GetString(const int& index);
    void _D_ClearCache();
    void _D_Scroll(const int& lines, HWND hWnd);
    void _D_Init();
    // The text drawn for a line: tabs expanded, the line number in front when numbers are on.
    // Points into the work buffer, or at `text` itself when nothing changes.
    const wchar_t* _D_DisplayForm(const wchar_t* text, const int& lineNumber);

    int m_nClientWidth;
    int m_nClientHeight;
    int m_nBufferWidth;
    int m_nBufferHeight;
    C_Wnd m_window;
    COLORREF m_textColor;
    COLORREF m_backColor;
    C_DebugBuffer m_drawBuffer;
    C_DebugBuffer m_backBuffer;
    SCROLLINFO m_si;
    int m_nTextHeight;
    int m_nLineCount;
    C_WFont m_font;
    C_MenuHandle m_menu;
    tag_DebugStr* m_pFirst;
    tag_DebugStr* m_pLast;
    tag_DebugStr* m_pCache;
    int m_nCacheIndex;
    int m_bSplit;
    int m_nSelected;
    int m_nTabCount;
    int m_bDrawLine;
    wchar_t* m_pWork;
    int m_nWorkSize;
    // Records stepped over by _D_GetString since construction; shows the cost of lookups.
    long long m_nLookupSteps;

private:
    C_DebugWnd(const C_DebugWnd&);
    C_DebugWnd& operator=(const C_DebugWnd&);
    static LRESULT CALLBACK gWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

    int _MakeBuffers(HWND hWnd, const int& width, const int& height);
    void _PrepareBuffers();
    void _ReleaseBuffers();
    int _OuterSize(const int& width, const int& height, SIZE* outer) const;
    int _FontHeight() const;
    void _ApplyScroll(HWND hWnd);
    void _SetScrollRange(HWND hWnd);
    void _Select(const int& line, HWND hWnd);
    int _MakeMenu();
    void _Paint(HWND hWnd);
    void _PutOnClipboard(const wchar_t* text, const int& length);
    void _FreeLines();
    void _Append(const wchar_t* text, const int& length);
    LRESULT _OnSize(HWND hWnd, LPARAM lParam);
    LRESULT _OnKeyDown(HWND hWnd, WPARAM wParam, LPARAM lParam);
    LRESULT _OnCommand(HWND hWnd, WPARAM wParam, LPARAM lParam);
    int _VScrollLines(WPARAM wParam) const;
};

namespace common {

// Index of the line a lookup of `index` starts walking from: the cached line when it lies less
// than `reach` lines away (cacheIndex -1: no cache), else the nearer end of a list of `count`.
int tarnel_DebugLookupStart(const int& index, const int& cacheIndex, const int& count, const int& reach);

// The scroll step for moving `lines` from `position` within [0, maximum]; 0 when nothing moves.
int tarnel_DebugScrollStep(const int& lines, const int& position, const int& maximum);

// Length of the first line of `text` and of the break after it (0 at the terminator, 2 for CR LF,
// else 1); the segment is the whole text when `split` is 0.
int tarnel_DebugSegment(const wchar_t* text, const int& split, int* breakLength);

// Writes the display form of `text` (each tab replaced by `tabWidth` blanks, none when it is 0 or
// less; "N " in front when `lineNumber` is 1 or more) into `buffer` when it fits with its
// terminator. Returns the display form's length either way.
int tarnel_DebugDisplayForm(const wchar_t* text, const int& tabWidth, const int& lineNumber, wchar_t* buffer,
                            const int& size);

// Formats into `buffer` of `size` units and cuts the output at size - 1, never in the middle of a
// character (a Shift_JIS double-byte character in the narrow form, a surrogate pair in the wide
// one). Returns the length kept; an empty text when the format cannot be formatted at all.
int tarnel_vsnprintf_cut_a(char* buffer, const int& size, const char* format, va_list arguments);
int tarnel_vsnprintf_cut_w(wchar_t* buffer, const int& size, const wchar_t* format, va_list arguments);

// The length of the longest prefix of `text` not longer than `length` bytes that ends on a
// character boundary of the ANSI code page.
int tarnel_NarrowCharBoundary(const char* text, const int& length);

}  // namespace common

}  // namespace tarnel
