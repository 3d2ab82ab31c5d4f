// Tests of C_WFont: metrics and face name that describe the handle, copies with their own
// handles, selection into a device context, and text measuring with line breaks.
#include <gtest/gtest.h>

#include <string>

#include "foundation/window/font.h"

using tarnel::C_WFont;

namespace {

// What the system says about a font handle, read independently of the object.
struct Described {
    // The metrics are filled by GetTextMetricsW while the font is selected into the screen DC.
    TEXTMETRICW tm;
    std::wstring face;
};

Described Describe(HFONT font)
{
    // Zero initialisation means that a call which fails leaves zero metrics and an empty face.
    Described d = {};
    HDC dc = GetDC(nullptr);
    // The previous font is kept so that it can be restored before the screen DC is released.
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &d.tm);
    wchar_t face[LF_FACESIZE] = {};
    // LF_FACESIZE is 32 units, the terminator included.
    GetTextFaceW(dc, LF_FACESIZE, face);
    d.face = face;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return d;
}

// A handle that has been deleted no longer reports OBJ_FONT, which the copy tests rely on.
bool IsFont(HFONT font) { return font && GetObjectType(font) == OBJ_FONT; }

void ExpectDescribesItsHandle(const C_WFont& font)
{
    // An ASSERT in a helper only returns from the helper, and the calling test carries on.
    ASSERT_TRUE(IsFont(font.GetObjectW()));
    Described d = Describe(font.GetObjectW());
    EXPECT_EQ(d.tm.tmHeight, font.GetFontHeight());
    EXPECT_EQ(d.tm.tmAscent, font.GetFontAscent());
    EXPECT_EQ(d.tm.tmDescent, font.GetFontDescent());
    EXPECT_EQ(d.tm.tmWeight, font.GetFontWeight());
    EXPECT_EQ(d.tm.tmItalic, font.IsItaric());
    EXPECT_EQ(d.tm.tmUnderlined, font.IsUnderlined());
    EXPECT_EQ(d.tm.tmStruckOut, font.IsDellined());
    ASSERT_NE(nullptr, font.GetFontFace());
    // EXPECT_EQ between a wstring and a const wchar_t* compares the contents, not the pointers.
    EXPECT_EQ(d.face, font.GetFontFace());
}

struct MakeCase {
    const char* name;
    const wchar_t* face;
    int height, weight, italic, underline, strikeOut;
};
void PrintTo(const MakeCase& c, std::ostream* os) { *os << c.name; }

class FontMakeTest : public ::testing::TestWithParam<MakeCase> {};

TEST_P(FontMakeTest, MetricsAndFaceDescribeTheHandle)
{
    const MakeCase& c = GetParam();
    C_WFont font;
    // MakeFontEx returns 1 on success.
    ASSERT_EQ(1, font.MakeFontEx(c.face, c.height, c.weight, c.italic, c.underline, c.strikeOut));
    // The font mapper may hand out other metrics than asked for; the object reports what it got.
    ExpectDescribesItsHandle(font);

    LOGFONTW made = {};
    // GetObjectW returns the number of bytes written, which must be the full size of LOGFONTW.
    ASSERT_EQ(static_cast<int>(sizeof(made)), GetObjectW(font.GetObjectW(), sizeof(made), &made));
    EXPECT_EQ(c.height, made.lfHeight);
    EXPECT_EQ(c.weight, made.lfWeight);
    EXPECT_EQ(c.italic, made.lfItalic);
    EXPECT_EQ(c.underline, made.lfUnderline);
    EXPECT_EQ(c.strikeOut, made.lfStrikeOut);
    EXPECT_STREQ(c.face, made.lfFaceName);
    // The charset, quality and pitch are not part of MakeCase, so MakeFontEx sets them itself for
    // every case here.
    EXPECT_EQ(SHIFTJIS_CHARSET, made.lfCharSet);
    EXPECT_EQ(PROOF_QUALITY, made.lfQuality);
    EXPECT_EQ(FIXED_PITCH | FF_MODERN, made.lfPitchAndFamily);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontMakeTest,
                         ::testing::Values(MakeCase{"courier12", L"Courier New", 12, 400, 0, 0, 0},
                                           MakeCase{"tahoma_bold_all", L"Tahoma", 20, 700, 1, 1, 1},
                                           MakeCase{"gothic12", L"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", 12, 400, 0, 0,
                                                    0},
                                           MakeCase{"courier30_underlined", L"Courier New", 30, 400, 0, 1, 0}));

TEST(Font, FaceNameIsCutAtThirtyOneUnits)
{
    // The 40-unit face does not fit in LF_FACESIZE, so 31 units plus the terminator are kept.
    std::wstring longFace(40, L'Q');
    C_WFont font;
    ASSERT_EQ(1, font.MakeFont(longFace.c_str(), 12));
    LOGFONTW made = {};
    GetObjectW(font.GetObjectW(), sizeof(made), &made);
    EXPECT_EQ(std::wstring(31, L'Q'), made.lfFaceName);
    // The face the system reports for an unknown name may differ from the record, so the object is
    // checked against what the system says.
    ExpectDescribesItsHandle(font);
}

TEST(Font, WithoutAFontEverythingIsZero)
{
    C_WFont font;
    EXPECT_EQ(nullptr, font.GetObjectW());
    EXPECT_EQ(nullptr, font.GetFontFace());
    EXPECT_EQ(0, font.GetFontHeight());
    EXPECT_EQ(0, font.GetFontWeight());
    EXPECT_EQ(0, font.GetStringWidth(L"abc"));
    EXPECT_EQ(0, font.GetLineBreak(L"abc", 0, 3, 1));
    HDC dc = GetDC(nullptr);
    // Without a font nothing is selected, and SelectFont returns null.
    EXPECT_EQ(nullptr, font.SelectFont(dc));
    EXPECT_EQ(0, font.SelectBackFont(dc));
    ReleaseDC(nullptr, dc);

    // A copy of a font-less object has no font either.
    C_WFont copy(font);
    EXPECT_EQ(nullptr, copy.GetObjectW());
    C_WFont fromNull(static_cast<HFONT>(nullptr));
    EXPECT_EQ(nullptr, fromNull.GetObjectW());
    EXPECT_EQ(0, fromNull.GetFontHeight());
}

TEST(Font, CopiesOwnTheirHandlesAndOutliveTheSource)
{
    // The source is created on the heap so that it can be deleted in the middle of the test.
    C_WFont* source = new C_WFont(L"Courier New", 16);
    ASSERT_TRUE(IsFont(source->GetObjectW()));
    int width = source->GetStringWidth(L"abc");
    ASSERT_GT(width, 0);

    C_WFont copied(*source);
    C_WFont assigned;
    assigned = *source;
    // Constructing from a handle gives the object a handle of its own, as the NE check below
    // shows.
    C_WFont fromHandle(source->GetObjectW());
    HFONT sourceHandle = source->GetObjectW();
    for (const C_WFont* f : {&copied, &assigned, &fromHandle}) {
        EXPECT_NE(sourceHandle, f->GetObjectW());
        EXPECT_EQ(16, f->GetFontHeight());
        EXPECT_STREQ(source->GetFontFace(), f->GetFontFace());
    }
    // Deleting the source frees its handle, while the three other objects keep theirs.
    delete source;
    EXPECT_FALSE(IsFont(sourceHandle));
    for (const C_WFont* f : {&copied, &assigned, &fromHandle}) {
        EXPECT_TRUE(IsFont(f->GetObjectW()));
        // An equal width for "abc" shows that the copies measure with the same font.
        EXPECT_EQ(width, f->GetStringWidth(L"abc"));
        ExpectDescribesItsHandle(*f);
    }

    // Self-assignment keeps the handle; assignment replaces (and frees) the old one.
    HFONT kept = assigned.GetObjectW();
    C_WFont& self = assigned;
    // Assigning through a reference to the same object exercises self-assignment.
    assigned = self;
    EXPECT_EQ(kept, assigned.GetObjectW());
    C_WFont other(L"Tahoma", 30);
    // Assigning another font replaces the old handle, and the handle saved in kept must no longer
    // be a font.
    assigned = other;
    EXPECT_FALSE(IsFont(kept));
    EXPECT_EQ(30, assigned.GetFontHeight());
}

// The record a font handle was made from.
LOGFONTW RecordOf(HFONT font)
{
    // The record stays zero if GetObjectW fails.
    LOGFONTW record = {};
    GetObjectW(font, sizeof(record), &record);
    return record;
}

void ExpectSameRecord(const LOGFONTW& expected, const LOGFONTW& actual)
{
    EXPECT_EQ(expected.lfHeight, actual.lfHeight);
    EXPECT_EQ(expected.lfWidth, actual.lfWidth);
    EXPECT_EQ(expected.lfWeight, actual.lfWeight);
    EXPECT_EQ(expected.lfItalic, actual.lfItalic);
    EXPECT_EQ(expected.lfUnderline, actual.lfUnderline);
    EXPECT_EQ(expected.lfStrikeOut, actual.lfStrikeOut);
    EXPECT_EQ(expected.lfCharSet, actual.lfCharSet);
    EXPECT_EQ(expected.lfQuality, actual.lfQuality);
    EXPECT_EQ(expected.lfPitchAndFamily, actual.lfPitchAndFamily);
    EXPECT_STREQ(expected.lfFaceName, actual.lfFaceName);
}

struct CopySource {
    const char* name;
    const wchar_t* face;
    int height, weight, italic;
    BYTE charSet, pitchAndFamily;
};
void PrintTo(const CopySource& c, std::ostream* os) { *os << c.name; }

class FontCopyTest : public ::testing::TestWithParam<CopySource> {};

// The copy constructor and assignment both give a font made from the source's own record: a
// Tahoma of height -16 (character height, ANSI) stays that, not a Shift_JIS font of cell height 17.
TEST_P(FontCopyTest, CopyAndAssignmentReproduceTheSourceRecord)
{
    const CopySource& c = GetParam();
    // The record is built by hand, and the fields not set here stay zero.
    LOGFONTW lf = {};
    lf.lfHeight = c.height;
    lf.lfWeight = c.weight;
    lf.lfItalic = static_cast<BYTE>(c.italic);
    lf.lfCharSet = c.charSet;
    lf.lfPitchAndFamily = c.pitchAndFamily;
    wcscpy(lf.lfFaceName, c.face);
    C_WFont source(lf);
    ASSERT_TRUE(IsFont(source.GetObjectW()));
    // The record is read back from the handle so that the copies can be compared with what was
    // actually made.
    const LOGFONTW made = RecordOf(source.GetObjectW());

    C_WFont copied(source);
    C_WFont assigned;
    assigned = source;
    for (const C_WFont* f : {&copied, &assigned}) {
        ASSERT_TRUE(IsFont(f->GetObjectW()));
        EXPECT_NE(source.GetObjectW(), f->GetObjectW());
        // Comparing whole records shows that the copy reproduced the source's record and was not
        // rebuilt from its height and face.
        ExpectSameRecord(made, RecordOf(f->GetObjectW()));
        EXPECT_EQ(source.GetFontHeight(), f->GetFontHeight());
        EXPECT_STREQ(source.GetFontFace(), f->GetFontFace());
        ExpectDescribesItsHandle(*f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FontCopyTest,
                         ::testing::Values(CopySource{"tahoma_char_height", L"Tahoma", -16, 400, 0, ANSI_CHARSET, 0},
                                           CopySource{"courier_bold_italic", L"Courier New", 20, 700, 1,
                                                      DEFAULT_CHARSET, FIXED_PITCH | FF_MODERN},
                                           CopySource{"tahoma_shiftjis", L"Tahoma", 12, 400, 0, SHIFTJIS_CHARSET,
                                                      VARIABLE_PITCH}),
                         [](const ::testing::TestParamInfo<CopySource>& info) { return std::string(info.param.name); });

TEST(Font, LogFontConstructorAndDefaultFont)
{
    LOGFONTW lf = {};
    lf.lfHeight = 18;
    lf.lfWeight = 700;
    wcscpy(lf.lfFaceName, L"Tahoma");
    C_WFont font(lf);
    ExpectDescribesItsHandle(font);
    EXPECT_EQ(18, font.GetFontHeight());

    HDC dc = GetDC(nullptr);
    // This is the font currently selected into the screen DC.
    HFONT current = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    ReleaseDC(nullptr, dc);
    C_WFont defaultFont = C_WFont::GetDefaultFont();
    // The default font is a different handle from the current one, yet it has the same face.
    EXPECT_NE(current, defaultFont.GetObjectW());
    ExpectDescribesItsHandle(defaultFont);
    EXPECT_EQ(Describe(current).face, defaultFont.GetFontFace());
}

TEST(Font, SelectAndSelectBack)
{
    C_WFont font(L"Courier New", 14);
    HDC screen = GetDC(nullptr);
    // A memory DC is used so that the selections leave the screen DC alone.
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ original = GetCurrentObject(dc, OBJ_FONT);

    // SelectFont returns the font that was selected before it.
    EXPECT_EQ(original, font.SelectFont(dc));
    EXPECT_EQ(font.GetObjectW(), GetCurrentObject(dc, OBJ_FONT));
    // A null DC is refused with 0.
    EXPECT_EQ(0, font.SelectBackFont(nullptr));
    EXPECT_EQ(1, font.SelectBackFont(dc));
    EXPECT_EQ(original, GetCurrentObject(dc, OBJ_FONT));
    DeleteDC(dc);
}

// ---- measuring

class FontMeasureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(1, m_font.MakeFont(L"Courier New", 16));
        // m_unit is the width of one "a"; the test expects every 'a' to have this width, so widths
        // in the cases are given in these units.
        m_unit = m_font.GetStringWidth(L"a");
        ASSERT_GT(m_unit, 0);
    }
    C_WFont m_font;
    int m_unit = 0;
};

TEST_F(FontMeasureTest, StringWidthAddsAdvanceWidths)
{
    EXPECT_EQ(0, m_font.GetStringWidth(nullptr));
    EXPECT_EQ(0, m_font.GetStringWidth(L""));
    // The width of "aWi" must equal the sum of the three single-character widths and, below, the
    // extent the system gives for "abcdef".
    EXPECT_EQ(m_font.GetStringWidth(L"a") + m_font.GetStringWidth(L"W") + m_font.GetStringWidth(L"i"),
              m_font.GetStringWidth(L"aWi"));
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, m_font.GetObjectW());
    SIZE extent = {};
    GetTextExtentPoint32W(dc, L"abcdef", 6, &extent);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(extent.cx, m_font.GetStringWidth(L"abcdef"));
}

TEST_F(FontMeasureTest, LineBreakTellsWhereTheLineEnds)
{
    // Every case measures from start for at most count characters of this ten-character text.
    const wchar_t* text = L"aaaaaaaaaa";  // ten characters of one width
    struct Case {
        int start, count;
        double widthInUnits;
        int expected;
    } cases[] = {
        {0, 3, 11, 3},    // the rest fits: start + count
        {8, 5, 3, 13},    // fits although fewer than count characters remain
        {0, 10, 3, 2},    // the third character reaches the width
        {2, 10, 2.5, 4},  // counted from the start index
        {0, 2, 5, 0},     // the count characters fit but the rest does not: the start index
        {0, 10, 10, 9},   // reaching the width exactly is not fitting
        {10, 4, 1, 14},   // nothing left fits anywhere
    };
    for (const Case& c : cases) {
        // With m_unit 9, the case {2, 10, 2.5} gives 22 pixels: two characters from index 2 take
        // 18, the third would take 27, so the break is at 4.
        int maxWidth = static_cast<int>(c.widthInUnits * m_unit);
        EXPECT_EQ(c.expected, m_font.GetLineBreak(text, c.start, c.count, maxWidth))
            << c.start << " " << c.count << " " << c.widthInUnits;
    }
    // A null text gives 0.
    EXPECT_EQ(0, m_font.GetLineBreak(nullptr, 0, 3, 100));
    // A start of 11 is past the ten characters and gives 0, while a start of 10 returns 14, the
    // start plus the count.
    EXPECT_EQ(0, m_font.GetLineBreak(text, 11, 3, 100));
}

}  // namespace
