// C_DebugWnd: window and class, back buffers, line list with its lookup cache, scrolling,
// selection, popup menu, clipboard, font dialog, drawing and output; the helpers behind them.
#include "foundation/window/debug_wnd.h"

#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "foundation/text_helpers.h"
#include "foundation/window/window_texts.h"

namespace tarnel {

namespace {

// One style serves both window creation and _OuterSize, so the frame that AdjustWindowRect adds
// matches the real window.
const DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_VSCROLL;
// SIF_DISABLENOSCROLL keeps the scroll bar shown but disabled when nothing can scroll, rather than
// hiding it and changing the client width.
const UINT kScrollMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
const int kWorkStart = 256;
// Holds FORMAT_LIMIT units of output plus the terminator.
const int kFormatUnits = C_DebugWnd::FORMAT_LIMIT + 1;

// The formatting operations share these; none of them may be entered again while it runs.
wchar_t s_wideFormat[kFormatUnits];
char s_narrowFormat[kFormatUnits];

// Counted formatters of the runtime library. Some give -1 when the output is cut, others the
// length the output would have had: both are treated as "did not fit".
int PrintCounted(char* buffer, size_t size, const char* format, va_list arguments)
{
    return _vsnprintf(buffer, size, format, arguments);
}

int PrintCounted(wchar_t* buffer, size_t size, const wchar_t* format, va_list arguments)
{
    return _vsnwprintf(buffer, size, format, arguments);
}

// Measure gives the full output length without the terminator, or a negative value when formatting
// fails; FormatCut uses it to tell whether anything was dropped.
int Measure(const char* format, va_list arguments) { return _vscprintf(format, arguments); }

int Measure(const wchar_t* format, va_list arguments) { return _vscwprintf(format, arguments); }

// Formats and keeps the first size - 1 units; `*cut` tells whether output was dropped.
template <typename Char>
int FormatCut(Char* buffer, const int& size, const Char* format, va_list arguments, bool* cut)
{
    *cut = false;
    // A missing or empty buffer gets nothing written, and a missing format leaves an empty string.
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!format) return 0;
    va_list copy;
    // The argument list is copied for each pass, because a va_list consumed by one formatter
    // cannot be used again for the second.
    va_copy(copy, arguments);
    int printed = PrintCounted(buffer, static_cast<size_t>(size), format, copy);
    va_end(copy);
    // The output fit with room for the terminator. Example: with size 5 and output "abcdefg",
    // printed is -1 or 7, so the code goes on; needed is 7, the buffer keeps "abcd", cut is set
    // and 4 is returned.
    if (printed >= 0 && printed < size) return printed;
    va_copy(copy, arguments);
    int needed = Measure(format, copy);
    va_end(copy);
    // A negative measure means the format itself failed, so nothing is kept and cut stays false.
    if (needed < 0) {
        buffer[0] = 0;
        return 0;
    }
    // Whatever the formatter left at the end, the buffer holds the output's first size - 1 units.
    buffer[size - 1] = 0;
    *cut = needed > size - 1;
    return size - 1;
}

void FillColor(HDC hDC, const int& width, const int& height, const COLORREF& color)
{
    const C_BrushHandle brush(CreateSolidBrush(color));
    // If the brush cannot be made, the area keeps its old pixels.
    if (!brush.IsValid()) return;
    RECT rect = {0, 0, width, height};
    FillRect(hDC, &rect, brush.Get());
}

// Signed client coordinates of a mouse message (what windowsx.h's macros give, without its
// macros that clash with member names such as SelectFont).
int MouseX(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }

int MouseY(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }

// Counts the digits of a positive value, e.g. 305 gives 3; zero and negative values give 1.
int DecimalDigits(int value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

// ---- helpers

namespace common {

// Chooses where the line walk in _D_GetString starts. It starts at the cached index when that lies
// closer than `reach`, else at the last line when the index is within `reach` of the end, else at
// the first line. Example with a reach of 50 and 1000 lines: index 120 with the cache at 100
// starts from 100, and index 980 with the cache at 100 starts at 999 and walks back 19.
int tarnel_DebugLookupStart(const int& index, const int& cacheIndex, const int& count, const int& reach)
{
    if (cacheIndex >= 0) {
        int distance = index - cacheIndex;
        if (distance < 0) distance = -distance;
        if (distance < reach) return cacheIndex;
    }
    // The index and count tests keep short lists, where count - reach would be small or negative,
    // walking from the first line.
    if (index >= reach && count >= reach && index > count - reach) return count - 1;
    return 0;
}

// Clamps a scroll of `lines` so the position stays within 0..maximum. Example: at position 5 with
// maximum 8, 10 gives min(10, 3) = 3 and -10 gives max(-10, -5) = -5. With a negative maximum, as
// when all lines fit, position 0 always yields 0.
int tarnel_DebugScrollStep(const int& lines, const int& position, const int& maximum)
{
    int step = lines < maximum - position ? lines : maximum - position;
    return step > -position ? step : -position;
}

// Gives the length of the first line of `text`. Without split, the whole string is one line. With
// split, a line ends at \r, \n or the end, and *breakLength is 2 for \r\n, 1 for a lone \r or \n,
// and 0 at the end. Example: "ab\r\ncd" gives 2 with break 2, then "cd" gives 2 with break 0.
// "ab\n" gives 2 with break 1, followed by an empty last line.
int tarnel_DebugSegment(const wchar_t* text, const int& split, int* breakLength)
{
    int length = 0;
    int brk = 0;
    if (text) {
        if (!split) {
            length = static_cast<int>(wcslen(text));
        } else {
            while (text[length] && text[length] != L'\r' && text[length] != L'\n') ++length;
            if (text[length] == L'\r' && text[length + 1] == L'\n')
                brk = 2;
            else if (text[length])
                brk = 1;
        }
    }
    if (breakLength) *breakLength = brk;
    return length;
}

// Builds the drawn form of a line: the line number and one space when lineNumber is at least 1,
// then the text with each tab replaced by `tabWidth` spaces, not aligned to tab stops. It returns
// the needed length without the terminator and writes only when that length plus the terminator
// fits. Example: number 12, "a\tb" and tab 4 give "12 a    b", length 9, which needs size 10.
int tarnel_DebugDisplayForm(const wchar_t* text, const int& tabWidth, const int& lineNumber, wchar_t* buffer,
                            const int& size)
{
    if (!text) text = L"";
    // A negative tab width drops tabs altogether.
    const int tab = tabWidth > 0 ? tabWidth : 0;
    const int digits = lineNumber >= 1 ? DecimalDigits(lineNumber) : 0;
    int length = digits ? digits + 1 : 0;
    for (const wchar_t* p = text; *p; ++p) length += *p == L'\t' ? tab : 1;
    if (!buffer || length + 1 > size) return length;
    wchar_t* out = buffer;
    if (digits) {
        int value = lineNumber;
        // Digits are written from the right end of their field, so the number needs no reversal.
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = static_cast<wchar_t>(L'0' + value % 10);
            value /= 10;
        }
        out += digits;
        *out++ = L' ';
    }
    for (const wchar_t* p = text; *p; ++p) {
        if (*p != L'\t') {
            *out++ = *p;
            continue;
        }
        for (int i = 0; i < tab; ++i) *out++ = L' ';
    }
    *out = 0;
    return length;
}

// Gives the longest prefix of `length` bytes that does not end in a lead byte missing its trail
// byte, judged by the system's ANSI code page through IsDBCSLeadByte. Example: five bytes whose
// last is a lead byte give 4.
int tarnel_NarrowCharBoundary(const char* text, const int& length)
{
    if (!text || length <= 0) return 0;
    int i = 0;
    while (i < length) {
        if (!IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
            ++i;
            continue;
        }
        // A lead byte in the last position is dropped together with its lost trail byte.
        if (i + 1 >= length) return i;
        i += 2;
    }
    return length;
}

int tarnel_vsnprintf_cut_a(char* buffer, const int& size, const char* format, va_list arguments)
{
    bool cut = false;
    int length = FormatCut(buffer, size, format, arguments, &cut);
    if (cut) {
        // A lead byte whose trail byte was cut off would turn into a different character.
        length = tarnel_NarrowCharBoundary(buffer, length);
        buffer[length] = 0;
    }
    return length;
}

int tarnel_vsnprintf_cut_w(wchar_t* buffer, const int& size, const wchar_t* format, va_list arguments)
{
    bool cut = false;
    int length = FormatCut(buffer, size, format, arguments, &cut);
    // When output was cut, a high surrogate left at the end without its low surrogate is removed,
    // so no half character remains.
    if (cut && length > 0 && buffer[length - 1] >= 0xD800 && buffer[length - 1] <= 0xDBFF) buffer[--length] = 0;
    return length;
}

}  // namespace common

// ---- C_DebugBuffer

C_DebugBuffer::C_DebugBuffer() : m_hOldBitmap(nullptr) {}

C_DebugBuffer::~C_DebugBuffer() { Release(); }

int C_DebugBuffer::Make(HDC hCompatible, const int& width, const int& height)
{
    // Make may be called again, so the earlier context and bitmap go first.
    Release();
    m_dc.Reset(CreateCompatibleDC(hCompatible));
    if (!m_dc.IsValid()) return 0;
    // The bitmap is made compatible with the given DC rather than the new memory DC, which starts
    // with a one-pixel monochrome bitmap.
    m_bitmap.Reset(CreateCompatibleBitmap(hCompatible, width, height));
    if (!m_bitmap.IsValid()) {
        Release();
        return 0;
    }
    // The original bitmap is kept so Release can put it back before deleting this one.
    m_hOldBitmap = SelectObject(m_dc.Get(), m_bitmap.Get());
    return 1;
}

void C_DebugBuffer::Release()
{
    // The bitmap can only be deleted once no context holds it.
    if (m_dc.IsValid() && m_hOldBitmap) SelectObject(m_dc.Get(), m_hOldBitmap);
    m_hOldBitmap = nullptr;
    m_bitmap.Close();
    m_dc.Close();
}

// ---- C_DebugWnd: life

C_DebugWnd* C_DebugWnd::m_this = nullptr;

C_DebugWnd::C_DebugWnd()
{
    m_pWork = nullptr;
    m_nWorkSize = 0;
    _D_Init();
    // gWndProc sends every message of the window class to m_this, so the object constructed last
    // receives them until it is destroyed.
    m_this = this;
}

C_DebugWnd::~C_DebugWnd()
{
    D_Destroy();
    // Messages that still arrive for the class must not reach a destroyed object.
    if (m_this == this) m_this = nullptr;
    // The display-form work buffer belongs to the object and is freed only here.
    delete[] m_pWork;
}

void C_DebugWnd::_D_Init()
{
    m_nClientWidth = 0;
    m_nClientHeight = 0;
    m_nBufferWidth = 0;
    m_nBufferHeight = 0;
    m_textColor = RGB(0, 0, 0);
    m_backColor = RGB(255, 255, 255);
    std::memset(&m_si, 0, sizeof(m_si));
    m_si.cbSize = sizeof(m_si);
    m_si.fMask = kScrollMask;
    // nPage stays 1 throughout, so nMax counts the lines that can be scrolled past and a page step
    // is one line.
    m_si.nPage = 1;
    m_nTextHeight = 0;
    m_nLineCount = 0;
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_pCache = nullptr;
    m_nCacheIndex = -1;
    m_bSplit = 0;
    m_nSelected = -1;
    m_nTabCount = 4;
    m_bDrawLine = 0;
    m_nLookupSteps = 0;
}

HWND C_DebugWnd::GetHWnd() const { return m_window.GetHWnd(); }

LRESULT CALLBACK C_DebugWnd::gWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    C_DebugWnd* wnd = m_this;
    // Messages that arrive while no object is registered get default handling.
    if (!wnd) return DefWindowProcW(hWnd, msg, wParam, lParam);
    return wnd->D_WndProc(hWnd, msg, wParam, lParam);
}

// Computes the outer window size for a client area of width by height, adding the vertical scroll
// bar width, which AdjustWindowRect does not count. On failure *outer is left untouched.
int C_DebugWnd::_OuterSize(const int& width, const int& height, SIZE* outer) const
{
    RECT rect = {0, 0, width, height};
    if (!AdjustWindowRect(&rect, kStyle, FALSE)) return 0;
    outer->cx = rect.right - rect.left + GetSystemMetrics(SM_CXVSCROLL);
    outer->cy = rect.bottom - rect.top;
    return 1;
}

int C_DebugWnd::D_Create(const C_WString& className, const int& width, const int& height, const int& x, const int& y,
                         const C_WString& title, const int& visible)
{
    // Each object holds one window, so a second D_Create fails.
    if (m_window.GetHWnd()) return 0;
    C_Wnd::RegistWnd(gWndProc, className, nullptr);
    // An empty title takes the localized default caption.
    const C_WString caption = title.Empty() ? C_WString(common::tarnel_WindowText(WindowTextDebugCaption)) : title;
    const DWORD style = kStyle | (visible ? WS_VISIBLE : 0);
    if (!m_window.MakeWindow(nullptr, className, caption, style, width, height, nullptr)) return 0;
    HWND hWnd = m_window.GetHWnd();
    // Prefilled so that a failing _OuterSize leaves the requested client size as the outer size.
    SIZE outer = {width, height};
    _OuterSize(width, height, &outer);
    // The WM_SIZE that this sends finds no buffers yet, so _OnSize then only records the client
    // size and the scroll range.
    SetWindowPos(hWnd, nullptr, x, y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client = {0, 0, 0, 0};
    // The actual client area, not the requested one, sizes the buffers.
    GetClientRect(hWnd, &client);
    m_nClientWidth = m_nBufferWidth = client.right - client.left;
    m_nClientHeight = m_nBufferHeight = client.bottom - client.top;
    if (!_MakeBuffers(hWnd, m_nBufferWidth, m_nBufferHeight)) {
        D_Destroy();
        return 0;
    }
    // The font is set before _PrepareBuffers selects it into the draw buffer.
    m_font = C_WFont::GetDefaultFont();
    _PrepareBuffers();
    m_nTextHeight = m_font.GetFontHeight() * m_nLineCount;
    _MakeMenu();
    m_nSelected = -1;
    m_nTabCount = 4;
    return 1;
}

int C_DebugWnd::_MakeBuffers(HWND hWnd, const int& width, const int& height)
{
    int made = 0;
    {
        // The window DC is released at the end of this scope, before any buffer cleanup.
        const C_WindowDC window(hWnd);
        if (!window.Get()) return 0;
        // Both buffers share one size; if either fails, both are released so no half-made pair
        // remains.
        made = m_drawBuffer.Make(window.Get(), width, height) && m_backBuffer.Make(window.Get(), width, height);
    }
    if (!made) _ReleaseBuffers();
    return made;
}

void C_DebugWnd::_PrepareBuffers()
{
    // The back buffer holds only the background and is copied under the text on each paint. The
    // draw buffer keeps the font, text colour and transparent mode, so text draws over the
    // background and the selection band.
    FillColor(m_backBuffer.GetDC(), m_nBufferWidth, m_nBufferHeight, m_backColor);
    HDC hDC = m_drawBuffer.GetDC();
    m_font.SelectFont(hDC);
    SetTextColor(hDC, m_textColor);
    SetBkMode(hDC, TRANSPARENT);
}

void C_DebugWnd::_ReleaseBuffers()
{
    m_drawBuffer.Release();
    m_backBuffer.Release();
}

int C_DebugWnd::_MakeMenu()
{
    struct Item {
        UINT id;
        E_WindowText text;  // ignored for a separator
    };
    // Gives the popup order: Clear, separator, the two copy commands, separator, line numbers,
    // font. Separators carry WindowTextCount only as filler.
    static const Item items[] = {
        {ID_CLEAR, WindowTextDebugClear},        {ID_SEPARATOR, WindowTextCount},
        {ID_COPY_LINE, WindowTextDebugCopyLine}, {ID_COPY_ALL, WindowTextDebugCopyAll},
        {ID_SEPARATOR, WindowTextCount},         {ID_LINE_NUMBERS, WindowTextDebugLineNumbers},
        {ID_FONT, WindowTextDebugFont},
    };
    m_menu.Reset(CreatePopupMenu());
    // Without a menu the window still works, and a right click then only selects.
    if (!m_menu.IsValid()) return 0;
    // In the language of the process when the window is made.
    for (const Item& item : items) {
        const bool separator = item.id == ID_SEPARATOR;
        // Position -1 with MF_BYPOSITION appends each item at the end, keeping the table's order.
        const UINT flags = MF_BYPOSITION | (separator ? MF_SEPARATOR : MF_STRING);
        InsertMenuW(m_menu.Get(), static_cast<UINT>(-1), flags, item.id,
                    separator ? nullptr : common::tarnel_WindowText(item.text));
    }
    return 1;
}

void C_DebugWnd::D_Destroy()
{
    // The window's WM_DESTROY comes back here with the handle already forgotten.
    if (m_window.GetHWnd()) m_window.KillWindow();
    _ReleaseBuffers();
    m_menu.Close();
    // The lines are freed with the window, so a new D_Create starts empty.
    D_Clear();
}

// ---- lines

void C_DebugWnd::_Append(const wchar_t* text, const int& length)
{
    // Each line is one heap record with its own copy of the text; the list owns both, and
    // _FreeLines deletes them.
    tag_DebugStr* record = new tag_DebugStr;
    record->text = new wchar_t[length + 1];
    std::memcpy(record->text, text, sizeof(wchar_t) * length);
    record->text[length] = 0;
    record->next = nullptr;
    record->prev = m_pLast;
    // Appending never moves existing records, so the lookup cache stays valid while output grows.
    if (m_pLast)
        m_pLast->next = record;
    else
        m_pFirst = record;
    m_pLast = record;
}

void C_DebugWnd::_D_AddString(const wchar_t* text)
{
    if (!text) return;
    // Each segment becomes its own line, including an empty one after a trailing break; the loop
    // stops at the first segment without a break.
    for (;;) {
        int brk = 0;
        const int length = common::tarnel_DebugSegment(text, m_bSplit, &brk);
        _Append(text, length);
        // Text height grows by the font height for each line; D_Out compares it with the client
        // height.
        m_nTextHeight += m_font.GetFontHeight();
        ++m_nLineCount;
        if (!brk) break;
        text += length + brk;
    }
}

const wchar_t* C_DebugWnd::_D_GetString(const int& index)
{
    if (!m_pFirst || index < 0) return nullptr;
    // The cached index counts only while a record is cached.
    const int cacheIndex = m_pCache ? m_nCacheIndex : -1;
    int at = common::tarnel_DebugLookupStart(index, cacheIndex, m_nLineCount, CACHE_REACH);
    // The start index maps to the cached record, the first or the last, and the walk then moves
    // one link per step.
    tag_DebugStr* record = at == cacheIndex ? m_pCache : (at == 0 ? m_pFirst : m_pLast);
    while (record && at < index) {
        record = record->next;
        ++at;
        // m_nLookupSteps adds up the links walked over all lookups.
        ++m_nLookupSteps;
    }
    while (record && at > index) {
        record = record->prev;
        --at;
        ++m_nLookupSteps;
    }
    // An index at or past the end runs off the list and yields null, which ends the paint loop.
    if (!record) return nullptr;
    // The found line becomes the cache, so the next line of a paint is one step away.
    m_pCache = record;
    m_nCacheIndex = index;
    return record->text;
}

void C_DebugWnd::_D_ClearCache()
{
    // Must run whenever records are freed, since the cache points into the list.
    m_pCache = nullptr;
    m_nCacheIndex = -1;
}

void C_DebugWnd::_FreeLines()
{
    while (m_pFirst) {
        tag_DebugStr* next = m_pFirst->next;
        delete[] m_pFirst->text;
        delete m_pFirst;
        m_pFirst = next;
    }
    m_pLast = nullptr;
}

void C_DebugWnd::D_Clear()
{
    _FreeLines();
    m_nSelected = -1;
    _D_ClearCache();
    m_nTextHeight = 0;
    m_nLineCount = 0;
    HWND hWnd = m_window.GetHWnd();
    // A WM_SIZE with the current client size makes _OnSize set the scroll range for the now empty
    // text; nPos is left as it was.
    if (hWnd) SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_nClientWidth, m_nClientHeight));
}

// Kept as lines are added and cleared: a window with many lines is asked without a walk.
int C_DebugWnd::D_GetCount() const { return m_nLineCount; }

// ---- output

void C_DebugWnd::D_Out(const wchar_t* text)
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd || !text) return;
    // Counts the lines this call adds, used to move the view.
    const int before = m_nLineCount;
    _D_AddString(text);
    // The scroll bar is updated only once the text fills the client area. nMax is the number of
    // lines beyond those that fit: a client height of 300 and a font height of 15 fit 20 lines, so
    // 25 lines give nMax 5.
    if (m_nTextHeight >= m_nClientHeight) {
        m_si.cbSize = sizeof(m_si);
        m_si.fMask = kScrollMask;
        m_si.nMin = 0;
        m_si.nPage = 1;
        m_si.nMax = m_nLineCount - m_nClientHeight / _FontHeight();
        // Once the lines overflow the view, the view follows the output.
        if (m_nTextHeight != m_nClientHeight) m_si.nPos += m_nLineCount - before;
        SetScrollInfo(hWnd, SB_VERT, &m_si, TRUE);
    }
    // FALSE, because each paint draws the background from the back buffer.
    InvalidateRect(hWnd, nullptr, FALSE);
}

void C_DebugWnd::D_OutW(const wchar_t* text) { D_Out(text); }

void C_DebugWnd::D_OutA(const char* text)
{
    if (!text) return;
    // The converted copy is owned here and freed after output; a failed conversion outputs
    // nothing.
    wchar_t* wide = common::System::sjis_to_utf16(text, static_cast<int>(strlen(text)), nullptr);
    if (!wide) return;
    D_Out(wide);
    delete[] wide;
}

void C_DebugWnd::D_Outf(const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Output beyond FORMAT_LIMIT units is dropped at a whole character, then shown as with D_Out.
    common::tarnel_vsnprintf_cut_w(s_wideFormat, kFormatUnits, format, arguments);
    va_end(arguments);
    D_Out(s_wideFormat);
}

void C_DebugWnd::D_OutfW(const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    common::tarnel_vsnprintf_cut_w(s_wideFormat, kFormatUnits, format, arguments);
    va_end(arguments);
    D_Out(s_wideFormat);
}

void C_DebugWnd::D_OutfA(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Narrow output is cut at a whole double-byte character, then converted as with D_OutA.
    common::tarnel_vsnprintf_cut_a(s_narrowFormat, kFormatUnits, format, arguments);
    va_end(arguments);
    D_OutA(s_narrowFormat);
}

void C_DebugWnd::D_FastOut(const wchar_t* text)
{
    if (!m_window.GetHWnd() || !text) return;
    // Lines are stored without touching the scroll bar or asking for a repaint; they appear once
    // something such as D_Out, a resize or a scroll repaints.
    _D_AddString(text);
}

void C_DebugWnd::D_FastOutf(const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    common::tarnel_vsnprintf_cut_w(s_wideFormat, kFormatUnits, format, arguments);
    va_end(arguments);
    D_FastOut(s_wideFormat);
}

// ---- window settings

int C_DebugWnd::D_Move(const int& x, const int& y)
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd) return 0;
    // Moves the window only; size and Z order are unchanged.
    return SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 1 : 0;
}

// width and height are client sizes, turned into an outer size by _OuterSize.
int C_DebugWnd::D_Size(const int& width, const int& height)
{
    HWND hWnd = m_window.GetHWnd();
    SIZE outer = {0, 0};
    if (!hWnd || !_OuterSize(width, height, &outer)) return 0;
    if (!SetWindowPos(hWnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) return 0;
    // WM_SIZE is sent with the requested client size, so the buffers and scroll range follow at
    // once.
    SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return 1;
}

int C_DebugWnd::D_Visible(const int& show)
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd) return 0;
    ShowWindow(hWnd, show ? SW_SHOW : SW_HIDE);
    return 1;
}

int C_DebugWnd::D_SetTitle(const C_WString& title)
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd) return 0;
    return SetWindowTextW(hWnd, title.GetString()) ? 1 : 0;
}

void C_DebugWnd::D_SetTextColor(const COLORREF& color)
{
    if (!m_window.GetHWnd()) return;
    // The colour is kept for _Paint even when no draw buffer exists.
    m_textColor = color;
    HDC hDC = m_drawBuffer.GetDC();
    if (!hDC) return;
    SetTextColor(hDC, color);
    SetBkMode(hDC, TRANSPARENT);
}

void C_DebugWnd::D_SetBackground(const COLORREF& color)
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd) return;
    m_backColor = color;
    // Refilling the back buffer changes the background of every later paint.
    if (m_backBuffer.GetDC()) FillColor(m_backBuffer.GetDC(), m_nBufferWidth, m_nBufferHeight, color);
    InvalidateRect(hWnd, nullptr, FALSE);
}

// Affects only text added later; stored lines are not split again.
void C_DebugWnd::D_SetNewLine(const int& split) { m_bSplit = split; }

void C_DebugWnd::D_SetFont(const C_WFont& font)
{
    HDC hDC = m_drawBuffer.GetDC();
    // The font being replaced is deleted by the copy: take it out of the buffer first.
    if (hDC) SelectObject(hDC, GetStockObject(SYSTEM_FONT));
    m_font = font;
    if (hDC) m_font.SelectFont(hDC);
    // The stored text height follows the new font; the scroll range is recomputed by the WM_SIZE
    // that D_ShowMenuSetFont sends.
    m_nTextHeight = m_font.GetFontHeight() * m_nLineCount;
}

void C_DebugWnd::D_SetTabCharaCount(const int& count) { m_nTabCount = count; }

int C_DebugWnd::D_GetTabCharaCount() const { return m_nTabCount; }

void C_DebugWnd::D_SetDrawLine(const int& on)
{
    // Normalized to -1 or 0, the same values the menu toggle uses, so the equality test works for
    // any non-zero argument.
    const int flag = on ? -1 : 0;
    if (flag == m_bDrawLine) return;
    m_bDrawLine = flag;
    if (m_window.GetHWnd()) InvalidateRect(m_window.GetHWnd(), nullptr, FALSE);
}

int C_DebugWnd::D_SelectLine(const int& lineNumber)
{
    if (!m_window.GetHWnd() || lineNumber < 1) return 0;
    // Line numbers start at 1 and are kept 0-based. There is no upper bound and no repaint is
    // asked, so the band shows at the next paint if it is in view.
    m_nSelected = lineNumber - 1;
    return 1;
}

C_WFont C_DebugWnd::D_GetFont() const { return m_font; }

SIZE C_DebugWnd::D_GetClientSize() const
{
    SIZE size = {m_nClientWidth, m_nClientHeight};
    return size;
}

COLORREF C_DebugWnd::D_GetTextColor() const { return m_textColor; }

// ---- scrolling

int C_DebugWnd::_FontHeight() const
{
    // A font that reports no height must not divide by zero.
    const int height = m_font.GetFontHeight();
    return height > 0 ? height : 1;
}

void C_DebugWnd::_ApplyScroll(HWND hWnd)
{
    // fMask keeps whatever the last setup left, which is kScrollMask.
    m_si.cbSize = sizeof(m_si);
    SetScrollInfo(hWnd, SB_VERT, &m_si, TRUE);
}

void C_DebugWnd::_SetScrollRange(HWND hWnd)
{
    m_si.fMask = kScrollMask;
    m_si.nMin = 0;
    // This is negative when all lines fit: 5 lines with room for 20 give -15, and
    // tarnel_DebugScrollStep then allows no movement from 0.
    m_si.nMax = m_nLineCount - m_nClientHeight / _FontHeight();
    m_si.nPage = 1;
    _ApplyScroll(hWnd);
}

void C_DebugWnd::_D_Scroll(const int& lines, HWND hWnd)
{
    const int step = common::tarnel_DebugScrollStep(lines, m_si.nPos, m_si.nMax);
    // When the view is already at an end, neither the bar nor the view is touched.
    if (!step) return;
    m_si.nPos += step;
    _ApplyScroll(hWnd);
    InvalidateRect(hWnd, nullptr, FALSE);
}

void C_DebugWnd::D_Scroll(const int& lines)
{
    HWND hWnd = m_window.GetHWnd();
    if (hWnd) _D_Scroll(lines, hWnd);
}

int C_DebugWnd::_VScrollLines(WPARAM wParam) const
{
    // Page steps use nPage, which is 1, so a click in the trough moves one line. The thumb gives
    // the difference to its 16-bit track position.
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        return -1;
    case SB_LINEDOWN:
        return 1;
    case SB_PAGEUP:
        return -static_cast<int>(m_si.nPage);
    case SB_PAGEDOWN:
        return static_cast<int>(m_si.nPage);
    case SB_THUMBTRACK:
        return static_cast<int>(HIWORD(wParam)) - m_si.nPos;
    default:
        return 0;
    }
}

// ---- clipboard

void C_DebugWnd::_PutOnClipboard(const wchar_t* text, const int& length)
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd) return;
    // The block is made before the clipboard is touched, so a failed allocation leaves it as it was.
    C_GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, sizeof(wchar_t) * (length + 1)));
    if (!block.IsValid()) return;
    {
        const C_GlobalLock lock(block.Get());
        wchar_t* units = static_cast<wchar_t*>(lock.Get());
        if (!units) return;
        std::memcpy(units, text, sizeof(wchar_t) * length);
        units[length] = 0;
    }
    if (!OpenClipboard(hWnd)) return;
    EmptyClipboard();
    // From here on the clipboard frees the block.
    if (SetClipboardData(CF_UNICODETEXT, block.Get())) block.Release();
    CloseClipboard();
}

void C_DebugWnd::D_CopyToClipboard()
{
    if (!m_pFirst || !m_window.GetHWnd()) return;
    size_t length = 0;
    // Two units per line for \r\n. Example: "ab" and "c" give 7 units, "ab\r\nc\r\n".
    for (const tag_DebugStr* record = m_pFirst; record; record = record->next) length += wcslen(record->text) + 2;
    wchar_t* text = new wchar_t[length + 1];
    wchar_t* out = text;
    for (const tag_DebugStr* record = m_pFirst; record; record = record->next) {
        const size_t units = wcslen(record->text);
        std::memcpy(out, record->text, sizeof(wchar_t) * units);
        out += units;
        *out++ = L'\r';
        *out++ = L'\n';
    }
    *out = 0;
    // The length excludes the terminator, which _PutOnClipboard adds itself.
    _PutOnClipboard(text, static_cast<int>(length));
    delete[] text;
}

void C_DebugWnd::D_CopyToClipboard(const int& index)
{
    // An index outside the list, such as -1 with nothing selected, copies nothing.
    if (index < 0 || index >= m_nLineCount || !m_pFirst) return;
    const wchar_t* text = _D_GetString(index);
    if (text) _PutOnClipboard(text, static_cast<int>(wcslen(text)));
}

// ---- font dialog

void C_DebugWnd::D_ShowMenuSetFont()
{
    HWND hWnd = m_window.GetHWnd();
    if (!hWnd) return;
    LOGFONTW logFont = {};
    // The face name is cut short enough that the zeroed last unit stays as terminator.
    if (m_font.GetFontFace()) wcsncpy(logFont.lfFaceName, m_font.GetFontFace(), LF_FACESIZE - 1);
    logFont.lfHeight = m_font.GetFontHeight();
    logFont.lfWeight = m_font.GetFontWeight();
    logFont.lfItalic = static_cast<BYTE>(m_font.IsItaric());
    logFont.lfUnderline = static_cast<BYTE>(m_font.IsUnderlined());
    logFont.lfStrikeOut = static_cast<BYTE>(m_font.IsDellined());
    logFont.lfCharSet = SHIFTJIS_CHARSET;
    CHOOSEFONTW choose = {};
    choose.lStructSize = sizeof(choose);
    choose.hwndOwner = hWnd;
    choose.lpLogFont = &logFont;
    choose.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT;
    choose.nFontType = SCREEN_FONTTYPE;
    choose.rgbColors = m_textColor;
    // A cancelled dialog changes nothing.
    if (!ChooseFontW(&choose)) return;
    D_SetFont(C_WFont(logFont));
    if (choose.rgbColors != m_textColor) D_SetTextColor(choose.rgbColors);
    // WM_SIZE recomputes the scroll range for the new line height.
    SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(m_nClientWidth, m_nClientHeight));
    InvalidateRect(hWnd, nullptr, FALSE);
}

// ---- drawing

const wchar_t* C_DebugWnd::_D_DisplayForm(const wchar_t* text, const int& lineNumber)
{
    // Returns the text itself when it needs no change; otherwise it returns m_pWork, which the
    // next call overwrites.
    if (!text) return L"";
    const int number = m_bDrawLine ? lineNumber : 0;
    if (number < 1 && !wcschr(text, L'\t')) return text;
    if (!m_pWork) {
        m_pWork = new wchar_t[kWorkStart];
        m_nWorkSize = kWorkStart;
    }
    const int length = common::tarnel_DebugDisplayForm(text, m_nTabCount, number, m_pWork, m_nWorkSize);
    // The first pass measures; when the buffer is too small, it is replaced with length +
    // kWorkStart units and the line is formatted again. Example: a 256-unit buffer and a 300-unit
    // line give 556.
    if (length + 1 > m_nWorkSize) {
        delete[] m_pWork;
        m_pWork = nullptr;
        m_nWorkSize = length + kWorkStart;
        m_pWork = new wchar_t[m_nWorkSize];
        common::tarnel_DebugDisplayForm(text, m_nTabCount, number, m_pWork, m_nWorkSize);
    }
    return m_pWork;
}

void C_DebugWnd::_Paint(HWND hWnd)
{
    HDC hDC = m_drawBuffer.GetDC();
    // Each paint starts from a copy of the plain background.
    BitBlt(hDC, 0, 0, m_nBufferWidth, m_nBufferHeight, m_backBuffer.GetDC(), 0, 0, SRCCOPY);
    const int height = _FontHeight();
    const int position = m_si.nPos;
    // The band is drawn only when the selected line is in view. Example: position 10, selection 12
    // and font height 15 give a band from y 30 to 45.
    if (position <= m_nSelected && m_nSelected < m_nBufferHeight / height + position) {
        const int top = (m_nSelected - position) * height;
        RECT band = {0, top, m_nBufferWidth, top + height};
        FillRect(hDC, &band, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    }
    SetTextColor(hDC, m_textColor);
    SetBkMode(hDC, TRANSPARENT);
    // Lines are drawn until the client height is filled or the lines run out; the shown number is
    // index + 1.
    for (int index = position, y = 0; y < m_nClientHeight; ++index, y += height) {
        const wchar_t* text = _D_GetString(index);
        if (!text) break;
        const wchar_t* shown = _D_DisplayForm(text, index + 1);
        TextOutW(hDC, 0, y, shown, static_cast<int>(wcslen(shown)));
    }
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint validate the update region, without which WM_PAINT would keep
    // arriving. Only the client part of possibly larger buffers is copied.
    HDC hWndDC = BeginPaint(hWnd, &paint);
    if (hWndDC) BitBlt(hWndDC, 0, 0, m_nClientWidth, m_nClientHeight, hDC, 0, 0, SRCCOPY);
    EndPaint(hWnd, &paint);
}

// ---- window procedure

void C_DebugWnd::_Select(const int& line, HWND hWnd)
{
    m_nSelected = line;
    InvalidateRect(hWnd, nullptr, FALSE);
}

LRESULT C_DebugWnd::_OnSize(HWND hWnd, LPARAM lParam)
{
    m_nClientWidth = LOWORD(lParam);
    m_nClientHeight = HIWORD(lParam);
    // Buffers only grow to new client sizes; after a shrink, the larger buffers stay and paints
    // copy just the client part.
    const bool outgrown = m_nClientWidth > m_nBufferWidth || m_nClientHeight > m_nBufferHeight;
    if (m_drawBuffer.GetDC() && m_backBuffer.GetDC() && outgrown) {
        _ReleaseBuffers();
        if (!_MakeBuffers(hWnd, m_nClientWidth, m_nClientHeight)) {
            // If new buffers cannot be made, the window is destroyed.
            D_Destroy();
            return 0;
        }
        m_nBufferWidth = m_nClientWidth;
        m_nBufferHeight = m_nClientHeight;
        _PrepareBuffers();
        m_nTextHeight = m_font.GetFontHeight() * m_nLineCount;
        InvalidateRect(hWnd, nullptr, FALSE);
    }
    // Every resize recomputes nMax from the new client height.
    _SetScrollRange(hWnd);
    return 0;
}

LRESULT C_DebugWnd::_OnKeyDown(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    int lines = 0;
    switch (wParam) {
    case VK_PRIOR:
        // The Page keys move 10 lines, unlike page clicks on the scroll bar.
        lines = -10;
        break;
    case VK_NEXT:
        lines = 10;
        break;
    case VK_HOME:
        // Home and End request the full count, and tarnel_DebugScrollStep stops them at 0 and
        // nMax.
        lines = -m_nLineCount;
        break;
    case VK_END:
        lines = m_nLineCount;
        break;
    case VK_UP:
        lines = -1;
        break;
    case VK_DOWN:
        lines = 1;
        break;
    case VK_SHIFT: {
        // The popup menu opens at the mouse cursor, as a right click there would open it.
        POINT cursor = {0, 0};
        GetCursorPos(&cursor);
        ScreenToClient(hWnd, &cursor);
        PostMessageW(hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(cursor.x, cursor.y));
        return 0;
    }
    default:
        return DefWindowProcW(hWnd, WM_KEYDOWN, wParam, lParam);
    }
    _D_Scroll(lines, hWnd);
    return 0;
}

LRESULT C_DebugWnd::_OnCommand(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case ID_CLEAR:
        D_Clear();
        // After D_Clear, position and range are zeroed so the view starts at the top.
        m_si.nPos = 0;
        m_si.nMax = 0;
        _ApplyScroll(hWnd);
        InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
    case ID_COPY_LINE:
        D_CopyToClipboard(m_nSelected);
        return 0;
    case ID_COPY_ALL:
        D_CopyToClipboard();
        return 0;
    case ID_LINE_NUMBERS:
        m_bDrawLine = m_bDrawLine ? 0 : -1;
        InvalidateRect(hWnd, nullptr, FALSE);
        return 0;
    case ID_FONT:
        D_ShowMenuSetFont();
        return 0;
    default:
        return DefWindowProcW(hWnd, WM_COMMAND, wParam, lParam);
    }
}

LRESULT C_DebugWnd::D_WndProc(HWND& hWnd, UINT& msg, WPARAM& wParam, LPARAM& lParam)
{
    switch (msg) {
    case WM_DESTROY:
        // The handle is forgotten first, so D_Destroy does not kill the window again and D_Clear
        // sends it no WM_SIZE.
        m_window.SetHWnd(nullptr);
        D_Destroy();
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    case WM_SIZE:
        return _OnSize(hWnd, lParam);
    case WM_PAINT:
        // Before the buffers exist, or after they are released, painting is left to the default
        // procedure.
        if (!m_drawBuffer.GetDC() || !m_backBuffer.GetDC()) return DefWindowProcW(hWnd, msg, wParam, lParam);
        _Paint(hWnd);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_KEYDOWN:
        return _OnKeyDown(hWnd, wParam, lParam);
    case WM_COMMAND:
        return _OnCommand(hWnd, wParam, lParam);
    case WM_VSCROLL:
        _D_Scroll(_VScrollLines(wParam), hWnd);
        return 0;
    case WM_MOUSEWHEEL:
        // Each wheel message scrolls one line whatever the size of its delta; a negative delta
        // scrolls down.
        _D_Scroll(GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? 1 : -1, hWnd);
        return 0;
    case WM_LBUTTONDOWN: {
        // The clicked line comes from y and the scroll position; clicking the selected line or
        // below the last line changes nothing.
        const int line = MouseY(lParam) / _FontHeight() + m_si.nPos;
        if (line == m_nSelected || line >= m_nLineCount) return DefWindowProcW(hWnd, msg, wParam, lParam);
        _Select(line, hWnd);
        return 0;
    }
    case WM_RBUTTONDOWN: {
        const int line = MouseY(lParam) / _FontHeight() + m_si.nPos;
        // Selects as a left click would, then opens the menu at the click point in screen
        // coordinates; the Shift key posts this same message.
        if (line != m_nSelected && line < m_nLineCount) _Select(line, hWnd);
        if (m_menu.IsValid()) {
            POINT point = {MouseX(lParam), MouseY(lParam)};
            ClientToScreen(hWnd, &point);
            TrackPopupMenu(m_menu.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, point.x, point.y, 0, hWnd,
                           nullptr);
        }
        return 0;
    }
    default:
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

}  // namespace tarnel
