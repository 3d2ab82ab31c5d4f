// Tests of the UTF-16 value string C_WString and the string array C_WArrayString.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/wide_string.h"

using tarnel::C_Memory;
using tarnel::C_WArrayString;
using tarnel::C_WString;

namespace {

// Builds the std::wstring from exactly Length() units rather than stopping at the first NUL, so a
// Length that disagrees with the text shows as a mismatch.
std::wstring W(const C_WString& s) { return std::wstring(s.GetString(), static_cast<size_t>(s.Length())); }

// Narrow conversions go through the ANSI code page; these expectations are written for 932.
void RequireJapaneseCodePage()
{
    // An ASSERT here returns only from this helper. The calling test goes on with its checks but
    // is already marked failed.
    ASSERT_EQ(932u, GetACP()) << "the narrow-text tests need ANSI code page 932 (run them through ./dev test)";
}

// ---------------------------------------------------------------- storage

TEST(WideStringStorage, ConstructionKeeps31UnitsInlineAndTakes256Spare)
{
    struct Case {
        int length;
        unsigned capacity;
    };
    // Up to 31 units stay inline with Capacity 0. Longer texts get a block of length + 256, so 32
    // gives 288 and 300 gives 556.
    const Case cases[] = {{0, 0}, {1, 0}, {31, 0}, {32, 288}, {300, 556}};
    for (const Case& c : cases) {
        std::wstring text(static_cast<size_t>(c.length), L'x');
        C_WString s(text.c_str());
        EXPECT_EQ(c.capacity, s.Capacity()) << c.length;
        EXPECT_EQ(c.length, s.Length());
        EXPECT_EQ(text, W(s));
        // The terminator sits at index Length in both inline and heap storage.
        EXPECT_EQ(L'\0', s.GetString()[c.length]);

        C_WString copy(s);
        EXPECT_EQ(c.capacity, copy.Capacity()) << c.length;
        // A copy gets its own storage with the same capacity, never a shared pointer.
        EXPECT_NE(copy.GetString(), s.GetString());
        EXPECT_EQ(text, W(copy));
    }
}

TEST(WideStringStorage, AssignmentReusesTheBlockAndNeverShrinks)
{
    C_WString s;
    // Assignment follows the construction rule: 31 units stay inline, and 40 take 40 + 256 = 296.
    s = std::wstring(31, L'a').c_str();
    EXPECT_EQ(0u, s.Capacity());
    s = std::wstring(40, L'b').c_str();
    EXPECT_EQ(296u, s.Capacity());
    const wchar_t* block = s.GetString();
    // A shorter text is copied into the existing block, whose address and capacity stay the same.
    s = L"short";
    EXPECT_EQ(296u, s.Capacity());
    EXPECT_EQ(block, s.GetString());
    EXPECT_EQ(L"short", W(s));
    s = std::wstring(295, L'c').c_str();  // 296 units with the terminator: still fits
    EXPECT_EQ(block, s.GetString());
    s = std::wstring(296, L'd').c_str();  // one more: a new block of length + 256
    // 296 + 256 = 552.
    EXPECT_EQ(552u, s.Capacity());
    EXPECT_EQ(std::wstring(296, L'd'), W(s));
}

TEST(WideStringStorage, AppendingKeeps30UnitsInlineThenTakesABlockThatClearKeeps)
{
    // The inline limit for appends is 30 units, one less than for construction. The 31st unit
    // takes a block of 31 + 256 = 287.
    C_WString s(std::wstring(29, L'a').c_str());
    s += L'b';
    EXPECT_EQ(0u, s.Capacity());  // 30 units
    s += L'c';
    EXPECT_EQ(287u, s.Capacity());  // 31 units + 256
    EXPECT_EQ(std::wstring(29, L'a') + L"bc", W(s));
    const wchar_t* block = s.GetString();
    // Clear empties the text but keeps the block for later appends.
    s.Clear();
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(L'\0', s.GetString()[0]);
    EXPECT_EQ(287u, s.Capacity());
    EXPECT_EQ(block, s.GetString());
    s += L"again";
    EXPECT_EQ(block, s.GetString());
    EXPECT_EQ(L"again", W(s));
}

TEST(WideStringStorage, RunsOfAppendsReallocateEvery255Units)
{
    C_WString s;
    std::wstring expected;
    int reallocations = 0;
    unsigned capacity = 0;
    for (int i = 0; i < 1000; ++i) {
        wchar_t unit = static_cast<wchar_t>(L'a' + i % 26);
        s += unit;
        expected += unit;
        if (s.Capacity() != capacity) {
            ++reallocations;
            capacity = s.Capacity();
        }
    }
    EXPECT_EQ(expected, W(s));
    // Each new block is sized length + 256. 287 + 256 = 543, and the last growth at 799 units
    // gives 799 + 256 = 1055.
    EXPECT_EQ(4, reallocations);  // at 31, 287, 543 and 799 units
    EXPECT_EQ(1055u, s.Capacity());
}

TEST(WideStringStorage, SelfAppendAndSelfAssignmentUseTheOldTextSafely)
{
    struct Case {
        int length;
    };
    const Case cases[] = {{3}, {20}, {100}, {300}};  // 300: the block must grow while read
    for (const Case& c : cases) {
        std::wstring text;
        for (int i = 0; i < c.length; ++i) text += static_cast<wchar_t>(L'A' + i % 26);
        C_WString s(text.c_str());
        // s += s and s << s read the string's own text, which must still be valid if the append
        // reallocates.
        s += s;
        EXPECT_EQ(text + text, W(s)) << c.length;
        s << s;
        EXPECT_EQ(text + text + text + text, W(s)) << c.length;

        C_WString t(text.c_str());
        // The raw pointer aliases s's own buffer, which at 300 units is replaced during the
        // append.
        t += t.GetString();
        EXPECT_EQ(text + text, W(t)) << c.length;
        // The source starts one unit into the destination's buffer, so the copy overlaps.
        t = t.GetString() + 1;
        EXPECT_EQ((text + text).substr(1), W(t)) << c.length;
        // Self-assignment must leave the text unchanged.
        t = t;
        EXPECT_EQ((text + text).substr(1), W(t)) << c.length;
    }
}

TEST(WideStringStorage, NullsAndNulUnitsChangeNothing)
{
    C_WString s(L"keep");
    // Null pointers of either width, a NUL unit, an empty text and an empty string all leave
    // "keep" unchanged.
    s = static_cast<const wchar_t*>(nullptr);
    s = static_cast<const char*>(nullptr);
    s += static_cast<const wchar_t*>(nullptr);
    s += static_cast<const char*>(nullptr);
    s += L'\0';
    s += L"";
    s += C_WString();
    EXPECT_EQ(L"keep", W(s));
    // ConcatWChar returns a new string and treats L'\0' as nothing to add.
    EXPECT_EQ(L"keep", W(s.ConcatWChar(L'\0')));
    EXPECT_EQ(L"keep!", W(s.ConcatWChar(L'!')));
    EXPECT_EQ(L"keep", W(s + static_cast<const char*>(nullptr)));
    EXPECT_EQ(0, C_WString(static_cast<const wchar_t*>(nullptr)).Length());
    EXPECT_EQ(0, C_WString(static_cast<const char*>(nullptr)).Length());
}

TEST(WideStringStorage, NumbersArePrintedInFull)
{
    C_WString s;
    // Integers and chars are printed in decimal or as the character, and doubles with six
    // decimals, like %f. INT_MIN keeps its full digits.
    s = 42;
    EXPECT_EQ(L"42", W(s));
    s = -2147483647 - 1;
    EXPECT_EQ(L"-2147483648", W(s));
    s = 'x';
    EXPECT_EQ(L"x", W(s));
    s = 1.5;
    EXPECT_EQ(L"1.500000", W(s));
    s += 7;
    s += 'y';
    s += -0.25;
    EXPECT_EQ(L"1.5000007y-0.250000", W(s));
    EXPECT_EQ(L"a12", W(C_WString(L"a") + 12));
    EXPECT_EQ(L"az", W(C_WString(L"a") + 'z'));
    EXPECT_EQ(L"a2.000000", W(C_WString(L"a") + 2.0));

    // A huge double does not fit a small print buffer; all of its digits must arrive.
    s = 1e300;
    // 1e300 prints as 1 followed by 300 zeros, then ".000000", so the '.' is at index 301 and the
    // length is 308.
    EXPECT_EQ(301, s.IndexOf(L'.'));  // 1 and 300 zeros
    EXPECT_EQ(301 + 7, s.Length());
    EXPECT_EQ(L'1', s.CharAt(0));
}

// ---------------------------------------------------------------- access and search

TEST(WideStringAccess, CharAtAndLengths)
{
    C_WString s(L"a\x00e9\x65e5");
    EXPECT_EQ(3, s.Length());
    // WByteLength counts two bytes per unit, so 3 units give 6.
    EXPECT_EQ(6, s.WByteLength());
    EXPECT_EQ(4, s.ByteLength());  // a and e-acute one byte each, the kanji two
    EXPECT_EQ(L'a', s.CharAt(0));
    EXPECT_EQ(0x65e5, s.CharAt(2));
    // An index outside the text gives -1.
    EXPECT_EQ(-1, s.CharAt(-1));
    EXPECT_EQ(-1, s.CharAt(3));
    // 0xFFFF comes back as 65535, not -1, so units are returned unsigned.
    EXPECT_EQ(0xFFFF, C_WString(L"\xFFFF").CharAt(0));
    EXPECT_TRUE(C_WString().Empty());
    EXPECT_FALSE(s.Empty());
}

TEST(WideStringSearch, IndexOfCases)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* find;
        int from;
        int expected;
    };
    // From must satisfy 0 <= from < length, and an empty search text never matches. A match must
    // also fit inside the text.
    const Case cases[] = {
        {L"abcabc", L"bc", 0, 1},       {L"abcabc", L"bc", 2, 4},
        {L"abcabc", L"bc", 5, -1},      {L"abcabc", L"abcabc", 0, 0},
        {L"abcabc", L"abcabcd", 0, -1}, {L"abcabc", L"cd", 0, -1},  // a match may not run past the end
        {L"abc", L"", 0, -1},           {L"abc", L"a", -1, -1},
        {L"abc", L"a", 3, -1},          {L"", L"a", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, C_WString(c.text).IndexOf(C_WString(c.find), c.from)) << c.text << " " << c.find;

    // The unit overload follows the same rules for from.
    C_WString s(L"abcabc");
    EXPECT_EQ(2, s.IndexOf(L'c'));
    EXPECT_EQ(5, s.IndexOf(L'c', 3));
    EXPECT_EQ(-1, s.IndexOf(L'c', 6));
    EXPECT_EQ(-1, s.IndexOf(L'c', -1));
    EXPECT_EQ(-1, s.IndexOf(L'z'));
    EXPECT_EQ(3, s.IndexOf(C_WString(L"a"), 1));
}

// The narrow overload differs: an empty text is found at from itself when from is inside the text,
// but at from == length it gives -1.
TEST(WideStringSearch, NarrowIndexOfFindsAnEmptyTextAtFrom)
{
    C_WString s(L"abc");
    EXPECT_EQ(-1, s.IndexOf(C_WString(L""), 0));
    EXPECT_EQ(1, s.IndexOf("", 1));
    EXPECT_EQ(0, s.IndexOf(""));
    EXPECT_EQ(-1, s.IndexOf("", 3));
    EXPECT_EQ(-1, s.IndexOf(static_cast<const char*>(nullptr), 0));
    EXPECT_EQ(2, s.IndexOf("c"));
    EXPECT_EQ(-1, s.IndexOf("c", -2));
}

TEST(WideStringSearch, LastIndexOfCases)
{
    C_WString banana(L"banana");
    struct UnitCase {
        int unit;
        int from;
        int expected;
    };
    // The search goes backward from from, clamped to the last index, so 100 acts like 5. A
    // negative from gives -1.
    const UnitCase units[] = {{L'a', 100, 5}, {L'a', 4, 3}, {L'a', 0, -1}, {L'b', 0, 0}, {L'a', -1, -1}, {L'z', 5, -1}};
    for (const UnitCase& c : units) EXPECT_EQ(c.expected, banana.LastIndexOf(c.unit, c.from)) << c.from;
    EXPECT_EQ(5, banana.LastIndexOf(L'a'));

    struct TextCase {
        const wchar_t* find;
        int from;
        int expected;
    };
    // A match may start at from or earlier, so "ana" from 2 finds 1 and from 5 finds 3. A longer
    // or empty search text gives -1.
    const TextCase texts[] = {
        {L"ana", 100, 3}, {L"ana", 5, 3},    {L"ana", 2, 1},      {L"ana", 0, -1}, {L"na", 5, 4},
        {L"", 3, -1},     {L"banana", 5, 0}, {L"bananas", 9, -1}, {L"a", -1, -1},
    };
    for (const TextCase& c : texts)
        EXPECT_EQ(c.expected, banana.LastIndexOf(C_WString(c.find), c.from)) << c.find << " " << c.from;
    EXPECT_EQ(4, banana.LastIndexOf(C_WString(L"na")));
    EXPECT_EQ(4, banana.LastIndexOf("na"));
    EXPECT_EQ(1, banana.LastIndexOf("ana", 2));
    EXPECT_EQ(-1, banana.LastIndexOf(""));
    EXPECT_EQ(-1, banana.LastIndexOf(static_cast<const char*>(nullptr)));
    EXPECT_EQ(-1, C_WString().LastIndexOf(L'a'));
}

TEST(WideStringSearch, StartsWithAndEndsWith)
{
    C_WString s(L"prefix-body");
    struct Case {
        const wchar_t* text;
        int from;
        bool expected;
    };
    // An empty text matches at any from up to the length, 11 here, but not at 12. A negative from
    // never matches.
    const Case cases[] = {
        {L"prefix", 0, true}, {L"body", 7, true}, {L"body", 8, false},         {L"", 11, true},
        {L"", 12, false},     {L"p", -1, false},  {L"prefix-body!", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, s.StartsWith(C_WString(c.text), c.from)) << c.text << " " << c.from;
    EXPECT_TRUE(s.StartsWith(C_WString(L"pre")));
    EXPECT_TRUE(s.StartsWith("pre"));
    EXPECT_TRUE(s.StartsWith("-", 6));
    EXPECT_FALSE(s.StartsWith("pre", -1));
    EXPECT_FALSE(s.StartsWith(static_cast<const char*>(nullptr)));

    // An empty suffix always matches, and a suffix longer than the string never does.
    EXPECT_TRUE(s.EndsWith(C_WString(L"body")));
    EXPECT_TRUE(s.EndsWith(C_WString(L"")));
    EXPECT_TRUE(s.EndsWith(C_WString(L"prefix-body")));
    EXPECT_FALSE(s.EndsWith(C_WString(L"xprefix-body")));
    EXPECT_FALSE(s.EndsWith(C_WString(L"bod")));
    EXPECT_TRUE(s.EndsWith("dy"));
    EXPECT_FALSE(s.EndsWith(static_cast<const char*>(nullptr)));
}

// Index and unit arguments near the int limits: the sum of from or position and a length must
// not wrap into a small number that lets the compare read far past the text.
TEST(WideStringSearch, ArgumentsNearTheIntLimitsGiveNeutralResults)
{
    const C_WString s(L"prefix-body");
    const C_WString aaa(L"aaa");
    struct Case {
        const char* what;
        int actual;
        int expected;
    };
    // Each call gives its neutral result: false, -1, the unchanged length, or an empty string.
    // IndexOfSkip with a huge unit returns from, 1, because no whole chunk fits to be skipped.
    const Case cases[] = {
        {"StartsWith at INT_MAX", s.StartsWith(C_WString(L"body"), INT_MAX), false},
        {"StartsWith at INT_MAX - 3", s.StartsWith(C_WString(L"body"), INT_MAX - 3), false},
        {"StartsWith narrow at INT_MAX - 1", s.StartsWith("dy", INT_MAX - 1), false},
        {"StartsWith at INT_MIN", s.StartsWith(C_WString(L"p"), INT_MIN), false},
        {"IndexOf at INT_MAX", s.IndexOf(C_WString(L"b"), INT_MAX), -1},
        {"IndexOfSkipQuote at INT_MAX", s.IndexOfSkipQuote(C_WString(L"b"), INT_MAX), -1},
        {"IndexOfWhich huge unit", aaa.IndexOfWhich(C_WString(L"a"), 1, INT_MAX), -1},
        {"IndexOfSkip huge unit", aaa.IndexOfSkip(C_WString(L"a"), 1, INT_MAX), 1},
        {"TrimChars huge unit", aaa.TrimChars(C_WString(L"a"), INT_MAX).Length(), 3},
        {"TrimLastChars huge unit", aaa.TrimLastChars(C_WString(L"a"), INT_MAX).Length(), 3},
        {"SubString to INT_MAX", s.SubString(0, INT_MAX).Length(), 0},
        {"LastIndexOf from INT_MIN", s.LastIndexOf(C_WString(L"p"), INT_MIN), -1},
        {"Enclose from INT_MAX", s.Enclose(C_WString(L"p"), C_WString(L"x"), INT_MAX, nullptr, 0).Length(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
}

TEST(WideStringSearch, ChunkedSetsAndQuotes)
{
    C_WString s(L"  \t key=value ");
    // IndexOfSkip returns the first position at or after from whose chunk is not in the set, 4 for
    // 'k'. IndexOfWhich returns the first chunk that is in the set, 7 for '='. An empty set or
    // unit 0 gives -1 from IndexOfWhich, and IndexOfSkip with an empty set returns from.
    EXPECT_EQ(4, s.IndexOfSkip(C_WString(L" \t"), 0, 1));
    EXPECT_EQ(7, s.IndexOfWhich(C_WString(L"=:"), 0, 1));
    EXPECT_EQ(-1, s.IndexOfWhich(C_WString(L"#"), 0, 1));
    EXPECT_EQ(-1, s.IndexOfWhich(C_WString(L""), 0, 1));
    EXPECT_EQ(-1, s.IndexOfWhich(C_WString(L"="), 0, 0));
    EXPECT_EQ(3, s.IndexOfSkip(C_WString(L""), 3, 1));
    EXPECT_EQ(-1, s.IndexOfSkip(C_WString(L""), 14, 1));
    // When every unit is skipped, -1 is returned.
    EXPECT_EQ(-1, C_WString(L"   ").IndexOfSkip(C_WString(L" "), 0, 1));

    // Two-unit chunks: a CR LF pair is one separator, a lone CR is not.
    C_WString lines(L"\r\n\r\nx\r\n");
    // With unit 2, CR LF forms a single chunk, so two pairs are skipped to reach index 4.
    EXPECT_EQ(4, lines.IndexOfSkip(C_WString(L"\r\n"), 0, 2));
    EXPECT_EQ(5, lines.IndexOfWhich(C_WString(L"\r\n"), 2 + 2 + 1, 2));
    // The search steps one unit at a time, not one chunk, so the pair starting at odd index 1 is
    // found.
    EXPECT_EQ(1, C_WString(L"\r\r\n").IndexOfWhich(C_WString(L"\r\n"), 0, 2));

    C_WString quoted(L"a \"b,c\" 'd,e' ,f");
    // Commas inside "..." and '...' are ignored, so the first bare comma is at 14. An unclosed
    // double quote hides every later comma, but a comma before an unclosed quote is still found.
    EXPECT_EQ(14, quoted.IndexOfSkipQuote(C_WString(L","), 0));
    EXPECT_EQ(-1, C_WString(L"a \"b,c").IndexOfSkipQuote(C_WString(L","), 0));
    EXPECT_EQ(1, C_WString(L"a,'b").IndexOfSkipQuote(C_WString(L","), 0));
}

// ---------------------------------------------------------------- new strings

TEST(WideStringNew, SubStringCases)
{
    C_WString s(L"abcdef");
    struct Case {
        int start;
        int end;
        const wchar_t* expected;
    };
    // The end index is inclusive, so (1, 3) gives "bcd" and (0, 0) gives "a". An end past the last
    // index, an end before start, or a negative index gives an empty string.
    const Case cases[] = {
        {1, 3, L"bcd"}, {2, 6, L"cdef"}, {3, 2, L""}, {2, 7, L""},  {0, 0, L"a"},
        {5, 5, L"f"},   {-1, 2, L""},    {6, 6, L""}, {0, -1, L""}, {0, 5, L"abcdef"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, W(s.SubString(c.start, c.end))) << c.start << "," << c.end;
    EXPECT_EQ(L"", W(s.SubString(6)));
    EXPECT_EQ(L"def", W(s.SubString(3)));
    EXPECT_EQ(L"", W(s.SubString(-1)));

    std::wstring longText(100, L'q');
    longText[50] = L'!';
    C_WString big(longText.c_str());
    C_WString part = big.SubString(10, 89);
    EXPECT_EQ(longText.substr(10, 80), W(part));
    // The result's block is exact: 80 units plus a terminator gives 81, with no 256 spare. Thirty
    // units fit inline.
    EXPECT_EQ(81u, part.Capacity());  // an exact block
    EXPECT_EQ(0u, big.SubString(0, 29).Capacity());
}

TEST(WideStringNew, CaseMappingTouchesAsciiLettersOnly)
{
    // Only ASCII A-Z and a-z change case. Accented Latin letters and full-width letters are left
    // alone.
    C_WString s(L"MiXed 123 \x00e9\x00c9 \xff41\xff21 _z");
    EXPECT_EQ(L"MIXED 123 \x00e9\x00c9 \xff41\xff21 _Z", W(s.ToUpper()));
    EXPECT_EQ(L"mixed 123 \x00e9\x00c9 \xff41\xff21 _z", W(s.ToLower()));
    EXPECT_EQ(L"", W(C_WString().ToUpper()));
}

TEST(WideStringNew, TrimCases)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    // Control units and spaces are removed at both ends, including 0x01. The ideographic space
    // U+3000 stays, even when it ends up outermost.
    const Case cases[] = {
        {L"  a b  ", L"a b"},
        {L" \t\r\n\x01 ", L""},
        {L"", L""},
        {L"\x3000x\x3000", L"\x3000x\x3000"},
        {L"\n\x3000 x \x3000\t", L"\x3000 x \x3000"},
        {L"x", L"x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, W(C_WString(c.text).Trim())) << c.text;
}

TEST(WideStringNew, TrimChunkCases)
{
    enum Mode { Both, First, Last };
    struct Case {
        Mode mode;
        const wchar_t* text;
        const wchar_t* set;
        int unit;
        const wchar_t* expected;
    };
    // With unit 2, only a whole CR LF pair is trimmed, so "\rx\n" stays as it is. Unit 0 or an
    // empty set changes nothing.
    const Case cases[] = {
        {Both, L"--x-y--", L"-", 1, L"x-y"},    {First, L"--x-y--", L"-", 1, L"x-y--"},
        {Last, L"--x-y--", L"-", 1, L"--x-y"},  {Both, L" ,a, ", L" ,", 1, L"a"},
        {Both, L"aaa", L"a", 1, L""},           {First, L"aaa", L"a", 1, L""},
        {Last, L"aaa", L"a", 1, L"a"},          {Both, L"\r\nx\r\n\r\n", L"\r\n", 2, L"x"},
        {Both, L"\rx\n", L"\r\n", 2, L"\rx\n"}, {Both, L"abc", L"a", 0, L"abc"},
        {Both, L"abc", L"", 1, L"abc"},         {Both, L"", L"a", 1, L""},
    };
    for (const Case& c : cases) {
        C_WString s(c.text);
        C_WString result = c.mode == Both    ? s.TrimChars(C_WString(c.set), c.unit)
                           : c.mode == First ? s.TrimFirstChars(C_WString(c.set), c.unit)
                                             : s.TrimLastChars(C_WString(c.set), c.unit);
        EXPECT_EQ(c.expected, W(result)) << c.mode << " " << c.text;
    }
    EXPECT_EQ(L"x", W(C_WString(L"..x..").TrimChars(".", 1)));
    EXPECT_EQ(L"x..", W(C_WString(L"..x..").TrimFirstChars(".", 1)));
    EXPECT_EQ(L"..x", W(C_WString(L"..x..").TrimLastChars(".", 1)));
}

TEST(WideStringNew, SqueezeCases)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* set;
        const wchar_t* expected;
    };
    // Squeeze collapses each run of one repeated unit to a single unit. An empty set applies this
    // to every unit; otherwise only the listed units are collapsed.
    const Case cases[] = {
        {L"aabbcc", L"", L"abc"},
        {L"aabbcc", L"b", L"aabcc"},
        {L"a  b\t\tc", L" \t", L"a b\tc"},
        {L"abab", L"", L"abab"},
        {L"", L"", L""},
        {L"xxxx", L"x", L"x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, W(C_WString(c.text).Squeeze(C_WString(c.set)))) << c.text;
    EXPECT_EQ(L"a b", W(C_WString(L"a   b").Squeeze(" ")));
    // A null narrow set acts as an empty one, so every run is collapsed.
    EXPECT_EQ(L"ab", W(C_WString(L"aabb").Squeeze(static_cast<const char*>(nullptr))));
}

TEST(WideStringNew, EncloseCases)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* open;
        const wchar_t* close;
        int from;
        int keep;
        const wchar_t* expected;
        int next;
    };
    // Returns the text between the first opener at or after from and the next closer, with keep 1
    // adding both delimiters. next is the index after the closer. An unclosed opener gives the
    // rest and next -1, and no opener gives an empty text.
    const Case cases[] = {
        {L"f(xy)z", L"(", L")", 0, 0, L"xy", 5},
        {L"f(xy)z", L"(", L")", 0, 1, L"(xy)", 5},
        {L"f(xy", L"(", L")", 0, 0, L"xy", -1},
        {L"f(xy", L"(", L")", 0, 1, L"(xy)", -1},
        {L"fxy", L"(", L")", 0, 0, L"", -1},
        {L"fxy", L"(", L")", 0, 1, L"()", -1},
        {L"a\"b c\"d", L"\"", L"\"", 0, 0, L"b c", 6},
        {L"()", L"(", L")", 0, 0, L"", 2},
        {L"<<a>> <<b>>", L"<<", L">>", 1, 0, L"b", 11},
        {L"[1][2]", L"[", L"]", 3, 1, L"[2]", 6},
    };
    for (const Case& c : cases) {
        // The 1234 seed proves that next is written in every case, including failures.
        int next = 1234;
        C_WString result = C_WString(c.text).Enclose(C_WString(c.open), C_WString(c.close), c.from, &next, c.keep);
        EXPECT_EQ(c.expected, W(result)) << c.text << " keep " << c.keep;
        EXPECT_EQ(c.next, next) << c.text << " keep " << c.keep;
    }
    EXPECT_EQ(L"xy", W(C_WString(L"f(xy)z").Enclose("(", ")", 0, nullptr, 0)));
}

TEST(WideStringNew, EncloseInt64Cases)
{
    struct Case {
        const wchar_t* text;
        int from;
        int flags;
        long long value;
        int next;
        int digits;
    };
    // Reads the first run of ASCII digits at or after from. Each '-' directly before the digits
    // flips the sign, so "--5" is 5 and "+-+7" is -7. Flag 1 skips '...' with backslash escapes, 2
    // skips "...", and 4 skips <...>. next points past the last digit; failure gives -1 with next
    // -1 and digits 0.
    const Case cases[] = {
        {L"pid 1234 x", 0, 0, 1234, 8, 4},
        {L"abc-12x", 0, 0, -12, 6, 2},
        {L"--5", 0, 0, 5, 3, 1},
        {L"+-+7;", 0, 0, -7, 4, 1},
        {L"-a5", 0, 0, 5, 3, 1},  // a unit between resets the sign
        {L"a1 b22", 2, 0, 22, 6, 2},
        {L"'12' 34", 0, 0, 12, 3, 2},
        {L"'12' 34", 0, 1, 34, 7, 2},
        {L"\"12\" 34", 0, 1, 12, 3, 2},
        {L"\"12\" 34", 0, 2, 34, 7, 2},
        {L"'a\\'1' 2", 0, 1, 2, 8, 1},
        {L"<a 5> 7", 0, 4, 7, 7, 1},
        {L"<a '>9' 5> 7", 0, 5, 7, 12, 1},
        {L"<a 5", 0, 4, -1, -1, 0},
        {L"-'x'5", 0, 1, 5, 5, 1},  // a skipped section resets the sign like any other unit
        {L"-<a>5", 0, 4, 5, 5, 1},
        {L"-'x'5", 0, 0, 5, 5, 1},
        {L"9223372036854775807", 0, 0, LLONG_MAX, 19, 19},
        {L"-9223372036854775807", 0, 0, -LLONG_MAX, 20, 19},
        {L"-9223372036854775808", 0, 0, LLONG_MIN, 20, 19},
        {L"9223372036854775808", 0, 0, LLONG_MIN, 19, 19},  // wraps as the unsigned sum does
        {L"no digits", 0, 0, -1, -1, 0},
        {L"12", 2, 0, -1, -1, 0},
        {L"12", -1, 0, -1, -1, 0},
        {L"", 0, 0, -1, -1, 0},
        {L"\xff11\x0032", 0, 0, 2, 2, 1},  // a full-width digit is not a digit
    };
    for (const Case& c : cases) {
        int next = 99;
        int digits = 99;
        EXPECT_EQ(c.value, C_WString(c.text).EncloseInt64(c.from, &next, c.flags, &digits)) << c.text;
        EXPECT_EQ(c.next, next) << c.text;
        EXPECT_EQ(c.digits, digits) << c.text;
    }
    EXPECT_EQ(-42, C_WString(L"x-42").EncloseInt(0, nullptr, 0, nullptr));
    // EncloseInt keeps only the low 32 bits, so 4294967295 becomes -1.
    EXPECT_EQ(-1, C_WString(L"4294967295").EncloseInt(0, nullptr, 0, nullptr));  // cut to 32 bits
}

TEST(WideStringNew, ReplaceCases)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* expected;
    };
    // Matches are replaced left to right without overlap, so "aaa" with "aa" becomes "ba". An
    // empty search text leaves the string as it is.
    const Case cases[] = {
        {L"a  b", L" ", L"\t", L"a\t\tb"},
        {L"x\r\ny\r\n", L"\r\n", L"\n", L"x\ny\n"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"abc", L"", L"z", L"abc"},
        {L"abc", L"x", L"z", L"abc"},
        {L"abcabc", L"b", L"", L"acac"},
        {L"ab", L"ab", L"a much longer replacement text", L"a much longer replacement text"},
        {L"", L"a", L"b", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, W(C_WString(c.text).Replace(C_WString(c.from), C_WString(c.to)))) << c.text;
    EXPECT_EQ(L"a-b-c", W(C_WString(L"a,b,c").Replace(L',', L'-')));
    EXPECT_EQ(L"a--b", W(C_WString(L"a, b").Replace(", ", "--")));
    // An empty or null narrow search text also leaves the string unchanged.
    EXPECT_EQ(L"a, b", W(C_WString(L"a, b").Replace("", "--")));
    EXPECT_EQ(L"a, b", W(C_WString(L"a, b").Replace(static_cast<const char*>(nullptr), "--")));
    EXPECT_EQ(L"a, b", W(C_WString(L"a, b").ToWString()));
}

TEST(WideStringNew, ConcatenationLeavesTheOperandsAlone)
{
    C_WString a(L"left");
    C_WString b(L"right");
    // operator+ builds a new string and leaves both operands untouched.
    C_WString c = a + b;
    EXPECT_EQ(L"leftright", W(c));
    EXPECT_EQ(L"left", W(a));
    EXPECT_EQ(L"leftnarrow", W(a + "narrow"));
    std::wstring longText(500, L'z');
    EXPECT_EQ(L"left" + longText, W(a + C_WString(longText.c_str())));
}

// ---------------------------------------------------------------- comparison

TEST(WideStringCompare, CompareToAndOrdering)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int compare;
        int order;  // sign of the unit-value ordering
    };
    // CompareTo returns the difference at the first differing unit, or the difference in lengths
    // when one is a prefix of the other: "" against "abc" gives -3. Units compare unsigned, so
    // 0x8000 is greater than 0x7fff.
    const Case cases[] = {
        {L"abc", L"abd", -1, -1},
        {L"abcd", L"abc", 1, 1},
        {L"", L"abc", -3, -1},
        {L"abc", L"", 3, 1},
        {L"", L"", 0, 0},
        {L"abc", L"abc", 0, 0},
        {L"B", L"a", L'B' - L'a', -1},
        {L"ab", L"abc", -1, -1},
        {L"\xff01", L"a", 0xff01 - L'a', 1},
        {L"x\x8000", L"x\x7fff", 1, 1},
    };
    for (const Case& c : cases) {
        C_WString a(c.a);
        C_WString b(c.b);
        EXPECT_EQ(c.compare, a.CompareTo(b)) << c.a << " / " << c.b;
        EXPECT_EQ(c.order < 0, a < b) << c.a << " / " << c.b;
        EXPECT_EQ(c.order <= 0, a <= b) << c.a << " / " << c.b;
        EXPECT_EQ(c.order > 0, a > b) << c.a << " / " << c.b;
        EXPECT_EQ(c.order >= 0, a >= b) << c.a << " / " << c.b;
        EXPECT_EQ(c.order == 0, a == b) << c.a << " / " << c.b;
        EXPECT_EQ(c.order != 0, a != b) << c.a << " / " << c.b;
        EXPECT_EQ(c.order == 0, a.Equals(b)) << c.a << " / " << c.b;
    }
    C_WString s(L"abc");
    EXPECT_TRUE(s == "abc");
    EXPECT_FALSE(s == "ab");
    // A null narrow text is never equal to any string.
    EXPECT_FALSE(s == static_cast<const char*>(nullptr));
    EXPECT_TRUE(s != static_cast<const char*>(nullptr));
    EXPECT_TRUE(s != "abd");
}

// ---------------------------------------------------------------- narrow text and formatting

TEST(WideStringNarrow, ConversionsUseTheAnsiCodePage)
{
    RequireJapaneseCodePage();
    const char nihongo[] = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語 in Shift_JIS
    C_WString s(nihongo);
    EXPECT_EQ(L"\x65e5\x672c\x8a9e", W(s));
    EXPECT_TRUE(s == nihongo);
    s += "abc";
    EXPECT_EQ(L"\x65e5\x672c\x8a9e"
              L"abc",
              W(s));
    EXPECT_EQ(1, s.IndexOf("\x96\x7b"));
    EXPECT_EQ(5, s.LastIndexOf("c"));

    char buffer[16];
    // The return is the byte count including the terminator: 6 + 3 + 1 = 10. A null buffer only
    // reports that count.
    EXPECT_EQ(10, s.ToCharArray(nullptr, 0));
    EXPECT_EQ(10, s.ToCharArray(buffer, sizeof(buffer)));
    EXPECT_STREQ("\x93\xfa\x96\x7b\x8c\xea"
                 "abc",
                 buffer);

    // A buffer one byte short (size equal to the byte count) receives nothing.
    char small[9];
    std::memset(small, '#', sizeof(small));
    EXPECT_EQ(10, s.ToCharArray(small, sizeof(small)));
    EXPECT_EQ(std::string(9, '#'), std::string(small, sizeof(small)));

    char empty[4] = "xx";
    // An empty string needs one byte and writes "".
    EXPECT_EQ(1, C_WString().ToCharArray(empty, sizeof(empty)));
    EXPECT_STREQ("", empty);
}

TEST(WideStringFormat, StringfCutsAt1023Units)
{
    std::wstring longText(1500, L'w');
    C_WString s = C_WString::Stringf(L"%s-%d", longText.c_str(), 5);
    // Output stops at 1023 units, so the "-5" after the long text is lost.
    EXPECT_EQ(1023, s.Length());
    EXPECT_EQ(longText.substr(0, 1023), W(s));
    EXPECT_EQ(L"x=7 y=ab \x65e5", W(C_WString::Stringf(L"x=%d y=%s %c", 7, L"ab", L'\x65e5')));
    EXPECT_EQ(0, C_WString::Stringf(nullptr).Length());
}

TEST(WideStringFormat, StringfExPrintsIntoTheCallersBuffer)
{
    wchar_t buffer[6];
    // The six-unit buffer holds five digits and a terminator. The returned string holds the same
    // cut text.
    C_WString s = C_WString::StringfEx(buffer, 6, L"%d", 1234567);
    EXPECT_EQ(L"12345", W(s));
    EXPECT_EQ(std::wstring(L"12345"), buffer);
    EXPECT_EQ(0, C_WString::StringfEx(static_cast<wchar_t*>(nullptr), 6, L"%d", 1).Length());
    EXPECT_EQ(0, C_WString::StringfEx(buffer, 6, nullptr).Length());

    // Eight bytes give four units: three characters and a terminator.
    C_Memory memory(8);  // four units
    EXPECT_EQ(L"abc", W(C_WString::StringfEx(&memory, L"%s", L"abcdef")));
    EXPECT_EQ(std::wstring(L"abc"), memory.GetString());
    EXPECT_EQ(0, C_WString::StringfEx(static_cast<C_Memory*>(nullptr), L"x").Length());
}

// ---------------------------------------------------------------- differential check

// Reference replace on std::wstring: left to right, matches do not overlap.
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    // An empty search text returns the text unchanged, matching C_WString's rule.
    if (from.empty()) return text;
    std::wstring result;
    size_t p = 0;
    while (p < text.size()) {
        if (text.compare(p, from.size(), from) == 0) {
            result += to;
            p += from.size();
        } else {
            result += text[p++];
        }
    }
    return result;
}

TEST(WideStringDifferential, SearchesAgreeWithTheStandardString)
{
    // A fixed seed makes the rounds repeatable. Texts use only 'a' to 'c' so that matches come
    // often.
    std::mt19937 random(20240611u);
    auto make = [&random](int maxLength) {
        std::uniform_int_distribution<int> length(0, maxLength);
        std::uniform_int_distribution<int> unit(0, 2);
        std::wstring text;
        int n = length(random);
        for (int i = 0; i < n; ++i) text += static_cast<wchar_t>(L'a' + unit(random));
        return text;
    };
    for (int round = 0; round < 400; ++round) {
        // The first 200 rounds use texts of up to 12 units, and the rest up to 80.
        std::wstring text = make(round < 200 ? 12 : 80);
        std::wstring find = make(3);
        C_WString s(text.c_str());
        C_WString f(find.c_str());
        int n = static_cast<int>(text.size());
        // from runs from -1 to n + 1 to cover both sides out of range. IndexOf needs 0 <= from <
        // n, while LastIndexOf clamps a large from as rfind does.
        for (int from = -1; from <= n + 1; ++from) {
            int expected = -1;
            if (!find.empty() && from >= 0 && from < n) {
                size_t at = text.find(find, static_cast<size_t>(from));
                expected = at == std::wstring::npos ? -1 : static_cast<int>(at);
            }
            ASSERT_EQ(expected, s.IndexOf(f, from)) << text << " / " << find << " from " << from;

            int last = -1;
            if (!find.empty() && from >= 0) {
                size_t at = text.rfind(find, static_cast<size_t>(from));
                last = at == std::wstring::npos ? -1 : static_cast<int>(at);
            }
            ASSERT_EQ(last, s.LastIndexOf(f, from)) << text << " / " << find << " from " << from;

            bool starts = from >= 0 && from + find.size() <= text.size() &&
                          text.compare(static_cast<size_t>(from), find.size(), find) == 0;
            ASSERT_EQ(starts, s.StartsWith(f, from)) << text << " / " << find << " from " << from;
        }
        // An empty find always ends the text, as EndsWith of an empty string does.
        bool ends = find.size() <= text.size() && text.compare(text.size() - find.size(), find.size(), find) == 0;
        ASSERT_EQ(ends, s.EndsWith(f)) << text << " / " << find;

        std::wstring to = make(4);
        // The random replacement can be empty, which turns replacement into deletion.
        ASSERT_EQ(ReplaceAll(text, find, to), W(s.Replace(f, C_WString(to.c_str()))))
            << text << " / " << find << " -> " << to;
    }
}

// ---------------------------------------------------------------- C_WArrayString

std::vector<std::wstring> Fields(const C_WArrayString& array)
{
    // Copies each element through W so that whole arrays compare as vectors.
    std::vector<std::wstring> fields;
    for (int i = 0; i < array.Length(); ++i) fields.push_back(W(array[i]));
    return fields;
}

TEST(WideArrayString, ParseStringCases)
{
    struct Case {
        const wchar_t* text;
        wchar_t separator;
        std::vector<std::wstring> fields;
    };
    // A trailing separator adds no empty field, but a leading or doubled one does. "," alone gives
    // a single empty field, and empty text gives none.
    const Case cases[] = {
        {L"p=1,n=2", L',', {L"p=1", L"n=2"}},
        {L"a,b", L',', {L"a", L"b"}},
        {L"a,b,", L',', {L"a", L"b"}},
        {L"a,,b", L',', {L"a", L"", L"b"}},
        {L",a", L',', {L"", L"a"}},
        {L",", L',', {L""}},
        {L"", L',', {}},
        {L"one", L',', {L"one"}},
        {L"x\ty\t\tz", L'\t', {L"x", L"y", L"", L"z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fields, Fields(C_WArrayString::ParseString(C_WString(c.text), c.separator))) << c.text;
}

TEST(WideArrayString, AppEndGrowsBy512BeyondWhatIsNeeded)
{
    C_WArrayString array;
    // A null array or a count of 0 returns false and allocates nothing. The first append allocates
    // 1 + 512 = 513 slots.
    EXPECT_FALSE(array.AppEnd(nullptr, 1));
    C_WString one(L"first");
    EXPECT_FALSE(array.AppEnd(&one, 0));
    EXPECT_EQ(0, array.Capacity());
    EXPECT_TRUE(array.AppEnd(one));
    EXPECT_EQ(513, array.Capacity());
    EXPECT_EQ(1, array.Length());
    for (int i = 1; i < 512; ++i) array << (C_WString(L"s") + i);
    EXPECT_EQ(513, array.Capacity());  // 512 strings: still room
    array += C_WString(L"513th");      // length + 1 reaches the capacity
    // Growth adds 512 slots: 513 + 512 = 1025.
    EXPECT_EQ(513 + 512, array.Capacity());
    EXPECT_EQ(513, array.Length());
    EXPECT_EQ(L"first", W(array[0]));
    EXPECT_EQ(L"s511", W(array[511]));
    EXPECT_EQ(L"513th", W(array.GetString(512)));

    C_WString batch[3] = {C_WString(L"x"), C_WString(L"y"), C_WString(L"z")};
    C_WArrayString other;
    EXPECT_TRUE(other.AppEnd(batch, 3));
    // Three strings in one call get 3 + 512 = 515 slots.
    EXPECT_EQ(515, other.Capacity());
}

TEST(WideArrayString, InsertReserveClearAndCopies)
{
    C_WArrayString array;
    // Insert puts the new string first.
    EXPECT_TRUE(array.Insert(C_WString(L"b")));
    EXPECT_EQ(513, array.Capacity());
    array << C_WString(L"c");
    EXPECT_TRUE(array.Insert(C_WString(L"a")));
    EXPECT_EQ(std::vector<std::wstring>({L"a", L"b", L"c"}), Fields(array));
    // Inserting one of its own elements means the string must be copied before the elements shift.
    EXPECT_TRUE(array.Insert(array[2]));  // an element of its own
    EXPECT_EQ(std::vector<std::wstring>({L"c", L"a", L"b", L"c"}), Fields(array));

    // The copy is deep, so changing array[0] leaves copy[0] as "c".
    C_WArrayString copy(array);
    array[0] = L"changed";
    EXPECT_EQ(L"c", W(copy[0]));
    EXPECT_TRUE(copy != array);
    copy = array;
    EXPECT_TRUE(copy == array);
    copy = copy;
    EXPECT_EQ(4, copy.Length());

    array += array;  // its own strings, appended once
    EXPECT_EQ(std::vector<std::wstring>({L"changed", L"a", L"b", L"c", L"changed", L"a", L"b", L"c"}), Fields(array));

    // A reservation below the capacity only records ReserveSize. Reserve(2000) raises the capacity
    // and keeps the contents.
    array.Reserve(100);
    EXPECT_EQ(100, array.ReserveSize());
    EXPECT_EQ(513, array.Capacity());
    array.Reserve(2000);
    EXPECT_EQ(2000, array.Capacity());
    EXPECT_EQ(L"changed", W(array[4]));
    // Clear resets the length and ReserveSize but keeps the slots. Destroy then frees them.
    array.Clear();
    EXPECT_EQ(0, array.Length());
    EXPECT_EQ(0, array.ReserveSize());
    EXPECT_EQ(2000, array.Capacity());
    array.Destroy();
    EXPECT_EQ(0, array.Capacity());
}

TEST(WideArrayString, CopiesAppendTheStringsOneByOne)
{
    // A copy grows as single appends do: 513 elements until the 513th string needs more.
    struct Case {
        int strings;
        int capacity;
    };
    const Case cases[] = {{0, 0}, {1, 513}, {3, 513}, {512, 513}, {513, 1025}};
    for (const Case& c : cases) {
        C_WArrayString source;
        for (int i = 0; i < c.strings; ++i) source << (C_WString(L"s") + i);
        C_WArrayString constructed(source);
        EXPECT_EQ(c.capacity, constructed.Capacity()) << c.strings;
        C_WArrayString assigned;
        assigned << C_WString(L"old");
        // Assignment drops the old contents: with 0 source strings, the capacity ends at 0 even
        // though "old" was there.
        assigned = source;
        EXPECT_EQ(c.capacity, assigned.Capacity()) << c.strings;
        EXPECT_EQ(c.strings, constructed.Length());
        EXPECT_TRUE(constructed == source);
        EXPECT_TRUE(assigned == source);
    }
}

TEST(WideArrayString, SelfAppendWhileGrowingKeepsTheStrings)
{
    C_WArrayString array;
    for (int i = 0; i < 300; ++i)
        array << (C_WString(L"a string long enough for a heap block of its own, number ") + i);
    array += array;  // room enough: no growth
    C_WArrayString big;
    for (int i = 0; i < 513; ++i) big << (C_WString(L"entry ") + i);
    big += big;  // 1026 strings: the element array moves while its own strings are read
    ASSERT_EQ(1026, big.Length());
    // Both halves are checked entry by entry, so no string was lost or moved while the array grew.
    for (int i = 0; i < 513; ++i) {
        EXPECT_EQ(W(C_WString(L"entry ") + i), W(big[i]));
        EXPECT_EQ(W(C_WString(L"entry ") + i), W(big[513 + i]));
    }
    ASSERT_EQ(600, array.Length());
    EXPECT_EQ(W(array[299]), W(array[599]));
}

TEST(WideArrayString, ParseStringOfManyLinesSizesOnceAndKeepsEveryField)
{
    // As one AppEnd of all the fields would: room for them plus 512, and no field lost or moved.
    std::wstring text;
    const int lines = 5000;
    for (int i = 0; i < lines; ++i)
        text +=
            (i % 3 ? L"line " : L"a line long enough to need a heap block of its own ") + std::to_wstring(i) + L"\n";
    C_WArrayString fields = C_WArrayString::ParseString(C_WString(text.c_str()), L'\n');
    ASSERT_EQ(lines, fields.Length());
    // One sizing for all fields: 5000 + 512.
    EXPECT_EQ(lines + 512, fields.Capacity());
    // Every 499th field is sampled, which covers both the short and the long line forms.
    for (int i = 0; i < lines; i += 499)
        EXPECT_EQ((i % 3 ? L"line " : L"a line long enough to need a heap block of its own ") + std::to_wstring(i),
                  W(fields[i]));
    // The spare slots accept a later append at index 5000.
    fields << C_WString(L"more");
    EXPECT_EQ(L"more", W(fields[lines]));
}

TEST(WideString, SwapExchangesInlineAndHeapContents)
{
    const std::wstring shortText = L"short";
    const std::wstring longText(300, L'x');
    struct Case {
        std::wstring a;
        std::wstring b;
    };
    // The rows pair inline and heap texts in both orders, two heap texts, and an empty string.
    const Case cases[] = {{shortText, L"other"},
                          {shortText, longText},
                          {longText, shortText},
                          {longText, longText + L"y"},
                          {L"", longText}};
    for (const Case& c : cases) {
        C_WString a(c.a.c_str());
        C_WString b(c.b.c_str());
        a.Swap(b);
        EXPECT_EQ(c.b, W(a));
        EXPECT_EQ(c.a, W(b));
        // Both stay usable: appends go to their own storage.
        a += L"!";
        b += L"?";
        EXPECT_EQ(c.b + L"!", W(a));
        EXPECT_EQ(c.a + L"?", W(b));
    }
    C_WString self(longText.c_str());
    // Swapping a string with itself leaves its text unchanged.
    self.Swap(self);
    EXPECT_EQ(longText, W(self));
}

}  // namespace
