// C_WFont: an owned GDI font with its metrics and face name, and text measuring.
#pragma once

#include <windows.h>

#include "foundation/window/gdi_handle.h"

namespace tarnel {

// Owns one font handle. The metrics and the face name always describe that handle (zero metrics
// and no face without a font). Copies make their own handle with the same properties.
class C_WFont {
public:
    C_WFont();
    explicit C_WFont(const HFONT& hFont);
    explicit C_WFont(const LOGFONTW& logFont);
    C_WFont(const wchar_t* faceName, const int& height);
    C_WFont(const C_WFont& other);
    C_WFont& operator=(const C_WFont& other);
    virtual ~C_WFont();

    int MakeFont(const wchar_t* faceName, const int& height);
    // Shift_JIS character set, proof quality, fixed pitch; 1 if a font was made, else 0.
    int MakeFontEx(const wchar_t* faceName, const int& height, const int& weight, const int& italic,
                   const int& underline, const int& strikeOut);
    static C_WFont GetDefaultFont();

    // Selects the font and returns the one it replaced (remembered for SelectBackFont).
    HFONT SelectFont(const HDC& hDC);
    int SelectBackFont(HDC hDC);

    HFONT GetObjectW() const { return m_font.Get(); }
    int GetFontHeight() const { return m_tm.tmHeight; }
    int GetFontAscent() const { return m_tm.tmAscent; }
    int GetFontDescent() const { return m_tm.tmDescent; }
    int GetFontWeight() const { return m_tm.tmWeight; }
    int IsItaric() const { return m_tm.tmItalic; }
    int IsUnderlined() const { return m_tm.tmUnderlined; }
    int IsDellined() const { return m_tm.tmStruckOut; }
    const wchar_t* GetFontFace() const { return m_pFace; }

    // Sum of the advance widths of the characters, in pixels; 0 when any cannot be had.
    int GetStringWidth(const wchar_t* text) const;
    // Where to break a line that starts at `start`: start + count when the rest of the text fits
    // in maxWidth, else the index of the first character that reaches it.
    int GetLineBreak(const wchar_t* text, const int& start, const int& count, const int& maxWidth) const;

private:
    void _Delete();
    void _CopyFont(HFONT hFont);
    void _Init();
    // Advance width of one character on a context with the font selected; -1 when unknown.
    static int _CharWidth(HDC hDC, wchar_t unit);

    HDC m_hDC;
    C_FontHandle m_font;
    HFONT m_hOldFont;
    TEXTMETRICW m_tm;
    wchar_t* m_pFace;
};

}  // namespace tarnel
