// C_WFont: font creation and copying, metrics, selection and text measuring.
#include "foundation/window/font.h"

#include <cstring>
#include <cwchar>

namespace tarnel {

// Makes, copies and measures one owned GDI font. Each way of getting a font ends in _Init, which
// selects the handle into a screen context to read its metrics and face name, so these always
// match the handle or are empty. Copies read the source handle's LOGFONTW through _CopyFont and
// create a new handle from it. SelectFont and SelectBackFont share m_hOldFont, so a SelectBackFont
// puts back what the last SelectFont replaced. The measuring methods select the font into a screen
// context only while they measure.
C_WFont::C_WFont() : m_hDC(nullptr), m_hOldFont(nullptr), m_pFace(nullptr) { std::memset(&m_tm, 0, sizeof(m_tm)); }

C_WFont::C_WFont(const HFONT& hFont) : C_WFont() { _CopyFont(hFont); }

C_WFont::C_WFont(const LOGFONTW& logFont) : C_WFont()
{
    m_font.Reset(CreateFontIndirectW(&logFont));
    _Init();
}

C_WFont::C_WFont(const wchar_t* faceName, const int& height) : C_WFont() { MakeFontEx(faceName, height, 400, 0, 0, 0); }

C_WFont::C_WFont(const C_WFont& other) : C_WFont()
{
    // As assignment does: the source's own record, so face, height and character set come back
    // as they were (rebuilding from the metrics would give another font). No font gives none.
    _CopyFont(other.m_font.Get());
}

C_WFont& C_WFont::operator=(const C_WFont& other)
{
    if (this == &other) return *this;
    // Deleting first means a source with no font, or one whose record cannot be read, leaves this
    // object with no font, zero metrics and no face.
    _Delete();
    _CopyFont(other.m_font.Get());
    return *this;
}

C_WFont::~C_WFont() { _Delete(); }

void C_WFont::_Delete()
{
    m_font.Close();
    delete[] m_pFace;
    m_pFace = nullptr;
    std::memset(&m_tm, 0, sizeof(m_tm));
}

void C_WFont::_CopyFont(HFONT hFont)
{
    LOGFONTW logFont = {};
    // The record must be filled completely; otherwise nothing is made and the object stays empty.
    if (!hFont || ::GetObjectW(hFont, sizeof(logFont), &logFont) != sizeof(logFont)) return;
    m_font.Reset(CreateFontIndirectW(&logFont));
    _Init();
}

void C_WFont::_Init()
{
    // Cleared before the checks below, so a missing font or missing screen context leaves zero
    // metrics and no face.
    std::memset(&m_tm, 0, sizeof(m_tm));
    delete[] m_pFace;
    m_pFace = nullptr;
    if (!m_font.IsValid()) return;
    C_WindowDC screen(nullptr);
    if (!screen.Get()) return;
    HGDIOBJ old = SelectObject(screen.Get(), m_font.Get());
    GetTextMetricsW(screen.Get(), &m_tm);
    int size = GetTextFaceW(screen.Get(), 0, nullptr);
    if (size > 0) {
        m_pFace = new wchar_t[size + 1];
        int copied = GetTextFaceW(screen.Get(), size + 1, m_pFace);
        // The terminator goes at the copied length only when the second call returns a count
        // within the buffer; otherwise the face becomes an empty string.
        m_pFace[copied > 0 && copied <= size ? copied : 0] = L'\0';
    }
    // Putting the old object back means no context keeps the font selected, so it can later be
    // deleted.
    SelectObject(screen.Get(), old);
}

int C_WFont::MakeFont(const wchar_t* faceName, const int& height) { return MakeFontEx(faceName, height, 400, 0, 0, 0); }

int C_WFont::MakeFontEx(const wchar_t* faceName, const int& height, const int& weight, const int& italic,
                        const int& underline, const int& strikeOut)
{
    // On a failed creation the object is left empty and 0 is returned.
    _Delete();
    LOGFONTW logFont = {};
    logFont.lfHeight = height;
    logFont.lfWeight = weight;
    logFont.lfItalic = static_cast<BYTE>(italic);
    logFont.lfUnderline = static_cast<BYTE>(underline);
    logFont.lfStrikeOut = static_cast<BYTE>(strikeOut);
    logFont.lfCharSet = SHIFTJIS_CHARSET;
    logFont.lfOutPrecision = 0;
    logFont.lfClipPrecision = 0;
    logFont.lfQuality = PROOF_QUALITY;
    logFont.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    if (faceName) {
        // At most 31 units: the record's face field holds 32 with the terminator.
        for (int i = 0; i < LF_FACESIZE - 1 && faceName[i]; ++i) logFont.lfFaceName[i] = faceName[i];
    }
    m_font.Reset(CreateFontIndirectW(&logFont));
    if (!m_font.IsValid()) return 0;
    _Init();
    return 1;
}

C_WFont C_WFont::GetDefaultFont()
{
    C_WindowDC screen(nullptr);
    // Without a screen context the handle is null, which gives an empty font.
    HFONT current = screen.Get() ? static_cast<HFONT>(GetCurrentObject(screen.Get(), OBJ_FONT)) : nullptr;
    return C_WFont(current);
}

HFONT C_WFont::SelectFont(const HDC& hDC)
{
    if (!m_font.IsValid() || !hDC) return nullptr;
    // A second SelectFont before SelectBackFont replaces the remembered font with whatever that
    // call replaced.
    m_hDC = hDC;
    m_hOldFont = static_cast<HFONT>(SelectObject(hDC, m_font.Get()));
    return m_hOldFont;
}

int C_WFont::SelectBackFont(HDC hDC)
{
    if (!m_font.IsValid() || !hDC) return 0;
    m_hDC = hDC;
    return SelectObject(hDC, m_hOldFont) ? 1 : 0;
}

int C_WFont::_CharWidth(HDC hDC, wchar_t unit)
{
    INT width = 0;
    if (!GetCharWidth32W(hDC, unit, unit, &width)) return -1;
    return width;
}

int C_WFont::GetStringWidth(const wchar_t* text) const
{
    if (!text || !m_font.IsValid()) return 0;
    C_WindowDC screen(nullptr);
    if (!screen.Get()) return 0;
    HGDIOBJ old = SelectObject(screen.Get(), m_font.Get());
    int total = 0;
    for (const wchar_t* p = text; *p; ++p) {
        int width = _CharWidth(screen.Get(), *p);
        // One unknown width makes the whole result 0 rather than a partial sum.
        if (width < 0) {
            total = 0;
            break;
        }
        total += width;
    }
    SelectObject(screen.Get(), old);
    return total;
}

int C_WFont::GetLineBreak(const wchar_t* text, const int& start, const int& count, const int& maxWidth) const
{
    if (!text || !m_font.IsValid()) return 0;
    int length = static_cast<int>(std::wcslen(text));
    // A start outside the text has no line to break.
    if (start < 0 || start > length) return 0;
    // If the rest of the text is narrower than maxWidth, the result is start + count, even when
    // count runs past the text's end.
    if (GetStringWidth(text + start) < maxWidth) return start + count;
    C_WindowDC screen(nullptr);
    if (!screen.Get()) return 0;
    HGDIOBJ old = SelectObject(screen.Get(), m_font.Get());
    // Widths add up (no kerning), so the prefix is measured by adding one character at a time.
    int result = start;
    int prefix = 0;
    // With widths of 8 and maxWidth 20 from start 0, prefix goes 8, 16, 24, so the result is 2. If
    // the width is never reached, or a width fails, the result stays start.
    for (int i = 0; i < count && start + i < length; ++i) {
        int width = _CharWidth(screen.Get(), text[start + i]);
        if (width < 0) break;
        prefix += width;
        if (prefix >= maxWidth) {
            result = start + i;
            break;
        }
    }
    SelectObject(screen.Get(), old);
    return result;
}

}  // namespace tarnel
