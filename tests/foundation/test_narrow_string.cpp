// Tests of the narrow string C_String and of the C_String members of C_WString, C_StringMemory
// and C_Integer.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>

#include "foundation/memory.h"
#include "foundation/narrow_string.h"
#include "foundation/option_parser.h"
#include "foundation/wide_string.h"

using tarnel::C_Integer;
using tarnel::C_Memory;
using tarnel::C_String;
using tarnel::C_StringMemory;
using tarnel::C_WString;

namespace {

// Uses Length, not the first NUL, so bytes after a NUL inside the text are compared too.
std::string Text(const C_String& s) { return std::string(s.GetString(), static_cast<size_t>(s.Length())); }

// The text lives in the object's inline buffer rather than a heap block.
bool IsInline(const C_String& s)
{
    // True when the text's address lies inside the object's own bytes.
    const char* p = s.GetString();
    const char* object = reinterpret_cast<const char*>(&s);
    return p >= object && p < object + sizeof(s);
}

// ---- storage ----------------------------------------------------------------------------------

TEST(NarrowStringStorage, ConstructionKeepsUpTo31BytesInline)
{
    // 31 bytes and their NUL fit inline; 32 bytes go to a heap block.
    EXPECT_TRUE(IsInline(C_String(std::string(31, 'a').c_str())));
    EXPECT_FALSE(IsInline(C_String(std::string(32, 'a').c_str())));
    C_String assigned;
    assigned = std::string(31, 'b').c_str();
    EXPECT_TRUE(IsInline(assigned));
    EXPECT_EQ(std::string(31, 'b'), Text(assigned));
}

TEST(NarrowStringStorage, HeapBlockHas255SpareBytesAndIsReused)
{
    struct Case {
        int start;     // bytes before the first heap block
        int capacity;  // heap block size, NUL included
    };
    // Constructed from 32 bytes: 32 + 256; appended from 30 inline bytes to 31: 31 + 256.
    const Case cases[] = {{32, 288}, {30, 287}};
    // A heap block is the text's size at that moment plus 256. Starting from 32 bytes gives 288,
    // which holds 287 bytes and the NUL. Filling it to 287 keeps the block, and one more byte
    // moves the text to a new block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        C_String s(std::string(static_cast<size_t>(c.start), 'x').c_str());
        if (c.start == 30) {
            EXPECT_TRUE(IsInline(s));
            s += 'y';
        }
        ASSERT_FALSE(IsInline(s));
        const char* block = s.GetString();
        s += std::string(static_cast<size_t>(c.capacity - 1 - s.Length()), 'z').c_str();
        EXPECT_EQ(c.capacity - 1, s.Length());
        EXPECT_EQ(block, s.GetString()) << "the block holds capacity - 1 bytes without growing";
        s += 'w';
        EXPECT_NE(block, s.GetString()) << "one more byte needs a new block";
        EXPECT_EQ(c.capacity, s.Length());
        EXPECT_EQ('w', s.CharAt(c.capacity - 1));
    }
}

TEST(NarrowStringStorage, ClearAndShortAssignmentKeepTheBlock)
{
    C_String s(std::string(40, 'q').c_str());
    const char* block = s.GetString();
    // Clear and a short assignment reuse the heap block; the text does not go back inline.
    s.Clear();
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(block, s.GetString());
    EXPECT_EQ('\0', s.GetString()[0]);
    s = "short";
    EXPECT_EQ(block, s.GetString());
    EXPECT_EQ("short", Text(s));
}

TEST(NarrowStringStorage, SelfAppendAndAliasedAssignment)
{
    C_String s(std::string(200, 'a').c_str());
    s += 'b';
    const std::string once = Text(s);
    // 200 bytes make a block of 456, so after the first append 201 + 201 = 402 bytes still fit.
    s += s;  // fits the block
    EXPECT_EQ(once + once, Text(s));
    // 804 bytes do not fit the 456-byte block. The new block is filled from the old one, which
    // must stay readable until the copy ends.
    s += s;  // needs a new block while reading from the old one
    EXPECT_EQ(once + once + once + once, Text(s));

    C_String small("abc");
    small << small;
    EXPECT_EQ("abcabc", Text(small));

    C_String alias("0123456789");
    // The source points into the string's own text, 3 bytes in.
    alias = alias.GetString() + 3;
    EXPECT_EQ("3456789", Text(alias));
    C_String big(std::string(300, 'm').c_str());
    big += "tail";
    // big holds 304 bytes; index 290 starts its last 14.
    big = big.GetString() + 290;
    EXPECT_EQ("mmmmmmmmmmtail", Text(big));
}

TEST(NarrowStringStorage, CopiesAreIndependent)
{
    C_String a(std::string(50, 'a').c_str());
    C_String b(a);
    C_String c;
    c = a;
    a += "more";
    EXPECT_EQ(std::string(50, 'a'), Text(b));
    EXPECT_EQ(std::string(50, 'a'), Text(c));
    C_String self("self");
    self = self;
    EXPECT_EQ("self", Text(self));
}

TEST(NarrowStringStorage, AssignAndAppendValues)
{
    C_String s("keep");
    // Null is ignored by assignment and append alike. Ints are written in decimal, appending a NUL
    // byte adds nothing, and assigning a char gives a one-byte string.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ("keep", Text(s));
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ("keep", Text(s));
    s = 42;
    EXPECT_EQ("42", Text(s));
    s += -7;
    EXPECT_EQ("42-7", Text(s));
    s += 'x';
    EXPECT_EQ("42-7x", Text(s));
    s += '\0';
    EXPECT_EQ("42-7x", Text(s));
    s = 'z';
    EXPECT_EQ("z", Text(s));
}

// ---- access and search ------------------------------------------------------------------------

TEST(NarrowStringAccess, CharAtGivesSignedBytesAndFFOutOfRange)
{
    const C_String s("\x82\xa0"
                     "a");
    struct Case {
        int index;
        char byte;
    };
    // Any index outside 0..Length-1, negative ones included, gives the byte 0xFF.
    const Case cases[] = {{0, static_cast<char>(0x82)}, {1, static_cast<char>(0xA0)},  {2, 'a'},
                          {3, static_cast<char>(0xFF)}, {10, static_cast<char>(0xFF)}, {-1, static_cast<char>(0xFF)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.byte, s.CharAt(c.index));
    }
    // CharAt returns plain char, and on this compiler a byte from 0x80 upward reads as negative.
    EXPECT_LT(static_cast<signed char>(s.CharAt(0)), 0);
    EXPECT_EQ(3, s.Length());
    EXPECT_EQ(3, s.ByteLength());
}

TEST(NarrowStringSearch, IndexOfAndLastIndexOf)
{
    const C_String banana("banana");
    const C_String abc("abc");
    const C_String empty;
    const C_String high("x\x82y\x82");
    struct Case {
        const char* what;
        int actual;
        int expected;
    };
    // A negative from gives -1, not a search from 0. An empty text is found at from while from is
    // below the length, but not at 3 in abc. An empty C_String is never found by IndexOf, yet
    // LastIndexOf finds it at the last index. A from past the end is lowered to the last index.
    const Case cases[] = {
        {"IndexOf('n')", banana.IndexOf('n'), 2},
        {"IndexOf('a', 2)", banana.IndexOf('a', 2), 3},
        {"IndexOf('a', -1)", banana.IndexOf('a', -1), -1},
        {"IndexOf('a', 6)", banana.IndexOf('a', 6), -1},
        {"IndexOf(0x82)", high.IndexOf(0x82), 1},
        {"IndexOf(char 0x82)", high.IndexOf(static_cast<char>(0x82), 2), 3},
        {"IndexOf(\"na\", 3)", banana.IndexOf("na", 3), 4},
        {"IndexOf(\"nab\")", banana.IndexOf("nab"), -1},
        {"IndexOf(\"\", 1)", abc.IndexOf("", 1), 1},
        {"IndexOf(\"\", 3)", abc.IndexOf("", 3), -1},
        {"IndexOf(null)", abc.IndexOf(static_cast<const char*>(nullptr)), -1},
        {"IndexOf(C_String empty)", abc.IndexOf(empty), -1},
        {"IndexOf(C_String ana, 2)", banana.IndexOf(C_String("ana"), 2), 3},
        {"LastIndexOf('a', 100)", banana.LastIndexOf('a', 100), 5},
        {"LastIndexOf('a', 4)", banana.LastIndexOf('a', 4), 3},
        {"LastIndexOf('b', -1)", banana.LastIndexOf('b', -1), -1},
        {"LastIndexOf(0x82)", high.LastIndexOf(0x82), 3},
        {"LastIndexOf(\"an\")", banana.LastIndexOf("an"), 3},
        {"LastIndexOf(\"an\", 2)", banana.LastIndexOf("an", 2), 1},
        {"LastIndexOf(\"nana\", 5)", banana.LastIndexOf("nana", 5), 2},
        {"LastIndexOf(\"ab\")", banana.LastIndexOf("ab"), -1},
        {"LastIndexOf(\"\") on abc", abc.LastIndexOf(""), 2},
        {"LastIndexOf(\"\", 1) on abc", abc.LastIndexOf("", 1), 1},
        {"LastIndexOf(C_String empty) on abc", abc.LastIndexOf(empty), 2},
        {"LastIndexOf(\"\") on empty", empty.LastIndexOf(""), -1},
        {"LastIndexOf(null)", abc.LastIndexOf(static_cast<const char*>(nullptr)), -1},
        {"LastIndexOf(C_String na, 100)", banana.LastIndexOf(C_String("na"), 100), 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.actual) << c.what;
    }
}

TEST(NarrowStringSearch, ChunkedAndQuotedSearches)
{
    const C_String fields("ab\tc d");
    const C_String runs("ab   c");
    const C_String quoted("'x' \"x\" x");
    const C_String pairs("\r\n\r\nz");
    struct Case {
        const char* what;
        int actual;
        int expected;
    };
    // IndexOfWhich cuts the set into chunks of unit bytes and returns the first index where any
    // chunk starts; unit 0 or a negative from gives -1. IndexOfSkip returns the first index, at
    // from or later, where no chunk starts: ab followed by three blanks and c, searched from 2,
    // gives 5. IndexOfSkipQuote skips single- and double-quoted sections, and an unclosed quote
    // gives -1.
    const Case cases[] = {
        {"IndexOfWhich blank/tab", fields.IndexOfWhich(C_String(" \t"), 0, 1), 2},
        {"IndexOfWhich from 3", fields.IndexOfWhich(C_String(" \t"), 3, 1), 4},
        {"IndexOfWhich empty set", fields.IndexOfWhich(C_String(), 0, 1), -1},
        {"IndexOfWhich unit 0", fields.IndexOfWhich(C_String(" "), 0, 0), -1},
        {"IndexOfWhich negative from", fields.IndexOfWhich(C_String(" "), -3, 1), -1},
        {"IndexOfSkip blanks", runs.IndexOfSkip(C_String(" "), 2, 1), 5},
        {"IndexOfSkip none to skip", runs.IndexOfSkip(C_String(" "), 0, 1), 0},
        {"IndexOfSkip pairs", pairs.IndexOfSkip(C_String("\r\n"), 0, 2), 4},
        {"IndexOfSkip only separators", C_String("   ").IndexOfSkip(C_String(" "), 0, 1), -1},
        {"IndexOfSkip empty set", runs.IndexOfSkip(C_String(), 1, 1), 1},
        {"IndexOfSkipQuote", quoted.IndexOfSkipQuote(C_String("x"), 0), 8},
        {"IndexOfSkipQuote unclosed", C_String("a 'x").IndexOfSkipQuote(C_String("x"), 0), -1},
        {"IndexOfSkipQuote before quote", C_String("x 'x'").IndexOfSkipQuote(C_String("x"), 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.actual) << c.what;
    }
}

TEST(NarrowStringSearch, StartsWithAndEndsWith)
{
    const C_String s("netstat -ano");
    struct Case {
        const char* what;
        bool actual;
        bool expected;
    };
    // An empty text matches at the length itself (12) but not past it. A negative position or a
    // null text gives false, and EndsWith with an empty text is true.
    const Case cases[] = {
        {"StartsWith net", s.StartsWith("net"), true},
        {"StartsWith stat at 3", s.StartsWith("stat", 3), true},
        {"StartsWith -ano at 8", s.StartsWith(C_String("-ano"), 8), true},
        {"StartsWith past end", s.StartsWith("anox", 9), false},
        {"StartsWith negative", s.StartsWith("n", -1), false},
        {"StartsWith empty at length", s.StartsWith("", 12), true},
        {"StartsWith empty past length", s.StartsWith(C_String(), 13), false},
        {"StartsWith null", s.StartsWith(static_cast<const char*>(nullptr)), false},
        {"EndsWith ano", s.EndsWith("ano"), true},
        {"EndsWith C_String", s.EndsWith(C_String(" -ano")), true},
        {"EndsWith longer", C_String("ano").EndsWith("-ano"), false},
        {"EndsWith empty", s.EndsWith(""), true},
        {"EndsWith null", s.EndsWith(static_cast<const char*>(nullptr)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.actual) << c.what;
    }
}

// Index and unit arguments near the int limits: the sums of from or position and a length must
// not wrap into a small number that lets the compare read far past the text.
TEST(NarrowStringSearch, ArgumentsNearTheIntLimitsGiveNeutralResults)
{
    const C_String s("netstat -ano");
    const C_String aaa("aaa");
    struct Case {
        const char* what;
        int actual;
        int expected;
    };
    // A unit longer than the set leaves no chunk to match: IndexOfWhich gives -1, IndexOfSkip
    // gives from back, and the trims remove nothing. SubString to INT_MAX gives an empty string,
    // as any end past the text does.
    const Case cases[] = {
        {"StartsWith at INT_MAX", s.StartsWith("ano", INT_MAX), false},
        {"StartsWith at INT_MAX - 2", s.StartsWith("ano", INT_MAX - 2), false},
        {"StartsWith C_String at INT_MAX - 1", s.StartsWith(C_String("-a"), INT_MAX - 1), false},
        {"StartsWith at INT_MIN", s.StartsWith("n", INT_MIN), false},
        {"IndexOf at INT_MAX", s.IndexOf("a", INT_MAX), -1},
        {"IndexOfSkipQuote at INT_MAX", s.IndexOfSkipQuote(C_String("a"), INT_MAX), -1},
        {"IndexOfWhich huge unit", aaa.IndexOfWhich(C_String("a"), 1, INT_MAX), -1},
        {"IndexOfSkip huge unit", aaa.IndexOfSkip(C_String("a"), 1, INT_MAX), 1},
        {"IndexOfSkip huge unit, long set", aaa.IndexOfSkip(C_String("aaaa"), 2, INT_MAX - 1), 2},
        {"TrimChars huge unit", aaa.TrimChars("a", INT_MAX).Length(), 3},
        {"TrimLastChars huge unit", aaa.TrimLastChars("a", INT_MAX).Length(), 3},
        {"EncloseInt at INT_MAX", C_String("12").EncloseInt(INT_MAX, nullptr, 0, nullptr), -1},
        {"SubString INT_MAX", C_String("12").SubString(0, INT_MAX).Length(), 0},
        {"LastIndexOf INT_MIN", s.LastIndexOf("n", INT_MIN), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.actual) << c.what;
    }
}

// ---- comparison -------------------------------------------------------------------------------

TEST(NarrowStringCompare, CompareToIsSignedWhileOrderingIsUnsigned)
{
    struct Case {
        const char* left;
        const char* right;
        int compareTo;
        bool less;
    };
    // CompareTo returns the first differing pair of bytes as signed chars subtracted: 0x82 reads
    // as -126, and -126 - 97 = -223. The operators order by unsigned bytes, so the same text sorts
    // after a. When one text is a prefix of the other, the result is the length difference, such
    // as -3. Upper case sorts before lower case.
    const Case cases[] = {
        {"\x82", "a", 0x82 - 256 - 'a', false},  // negative difference, yet ordered after 'a'
        {"a", "\x82", 'a' - (0x82 - 256), true},
        {"abc", "abd", -1, true},
        {"abcd", "abc", 1, false},
        {"abc", "abcd", -1, true},
        {"", "abc", -3, true},
        {"abc", "", 3, false},
        {"B", "a", 'B' - 'a', true},
        {"same", "same", 0, false},
        {"", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const C_String left(c.left);
        const C_String right(c.right);
        const bool equal = std::string(c.left) == c.right;
        EXPECT_EQ(c.compareTo, left.CompareTo(right));
        EXPECT_EQ(c.less, left < right);
        EXPECT_EQ(c.less || equal, left <= right);
        EXPECT_EQ(!c.less && !equal, left > right);
        EXPECT_EQ(!c.less, left >= right);
        EXPECT_EQ(equal, left == right);
        EXPECT_EQ(equal, left.Equals(right));
        EXPECT_EQ(!equal, left != right);
        EXPECT_EQ(equal, left == c.right);
        EXPECT_EQ(!equal, left != c.right);
    }
    // An empty C_String does not equal a null pointer.
    EXPECT_FALSE(C_String() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(C_String() != static_cast<const char*>(nullptr));
}

// ---- new strings ------------------------------------------------------------------------------

TEST(NarrowStringNew, SubString)
{
    const C_String s("abcdef");
    struct Case {
        int start;
        int end;  // -100: the one-argument form
        const char* result;
    };
    // end is an inclusive index, so (1, 3) gives bcd. A start past end, a negative start, an end
    // past the last index, or a start at the length gives an empty string.
    const Case cases[] = {
        {1, 3, "bcd"},    {2, 6, "cdef"}, {3, 2, ""},        {2, 7, ""},    {-1, 2, ""},    {5, 5, "f"},
        {0, 5, "abcdef"}, {6, 6, ""},     {2, -100, "cdef"}, {6, -100, ""}, {-1, -100, ""}, {0, -100, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        const C_String result = c.end == -100 ? s.SubString(c.start) : s.SubString(c.start, c.end);
        EXPECT_EQ(c.result, Text(result));
    }
    const std::string longText(100, 'L');
    EXPECT_EQ(std::string(60, 'L'), Text(C_String(longText.c_str()).SubString(40)));
}

TEST(NarrowStringNew, ReplaceAndSqueeze)
{
    struct Case {
        const char* what;
        C_String actual;
        const char* expected;
    };
    const C_String blanks("a  b");
    // A null or empty from, or a null to, leaves the text unchanged. An empty char text removes
    // matches, but an empty C_String gives a copy unchanged. Matches are replaced left to right
    // without overlap, so aaa with aa gives ba. Squeeze shortens each run of one byte from the set
    // to one byte, and with an empty or null set it does so for every run.
    const Case cases[] = {
        {"blanks to tabs", blanks.Replace(" ", "\t"), "a\t\tb"},
        {"then squeeze tabs", blanks.Replace(" ", "\t").Squeeze("\t"), "a\tb"},
        {"CRLF to LF", C_String("x\r\ny").Replace("\r\n", "\n"), "x\ny"},
        {"empty from", C_String("abc").Replace("", "z"), "abc"},
        {"null from", C_String("abc").Replace(nullptr, "z"), "abc"},
        {"null to", C_String("abc").Replace("a", nullptr), "abc"},
        {"empty to removes", C_String("a b c").Replace(" ", ""), "abc"},
        {"C_String empty to copies", C_String("a b c").Replace(C_String(" "), C_String()), "a b c"},
        {"C_String form", C_String("a.b.c").Replace(C_String("."), C_String("::")), "a::b::c"},
        {"no overlap", C_String("aaa").Replace("aa", "b"), "ba"},
        {"no match", C_String("abc").Replace("x", "y"), "abc"},
        {"byte form", C_String("banana").Replace('a', 'o'), "bonono"},
        {"squeeze every run", C_String("aabbcc").Squeeze(""), "abc"},
        {"squeeze null set", C_String("aabbcc").Squeeze(nullptr), "abc"},
        {"squeeze set", C_String("aabbcc").Squeeze("b"), "aabcc"},
        {"squeeze netstat line", C_String("  TCP    0.0.0.0:135  ").Squeeze(" "), " TCP 0.0.0.0:135 "},
        {"squeeze empty", C_String().Squeeze(" "), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.expected), Text(c.actual)) << c.what;
    }
    const std::string wide(100, ' ');
    EXPECT_EQ(std::string(100, '-'), Text(C_String(wide.c_str()).Replace(" ", "-")));
}

TEST(NarrowStringNew, ConcatenationAndCase)
{
    const C_String ab("ab");
    struct Case {
        const char* what;
        C_String actual;
        const char* expected;
    };
    const std::string longPart(40, 'z');
    // Adding an int writes it in decimal. Trim removes blanks and control bytes at both ends but
    // keeps bytes from 0x80 upward.
    const Case cases[] = {
        {"+ C_String", ab + C_String("cd"), "abcd"},
        {"+ text", ab + "cd", "abcd"},
        {"+ null", ab + static_cast<const char*>(nullptr), "ab"},
        {"+ int", ab + -15, "ab-15"},
        {"+ char", ab + 'z', "abz"},
        {"+ long", ab + longPart.c_str(), "abzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
        {"ToUpper", C_String("aBc1-x").ToUpper(), "ABC1-X"},
        {"ToLower", C_String("aBc1-X").ToLower(), "abc1-x"},
        {"ToString", ab.ToString(), "ab"},
        {"Trim", C_String("  \t ab c \r\n").Trim(), "ab c"},
        {"Trim controls only", C_String(" \t\r\n").Trim(), ""},
        {"Trim keeps high bytes", C_String("\x81\x40x\xa0").Trim(), "\x81\x40x\xa0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.expected), Text(c.actual)) << c.what;
    }
}

TEST(NarrowStringNew, TrimChunks)
{
    struct Case {
        const char* text;
        const char* set;
        int unit;
        const char* both;
        const char* first;
        const char* last;
    };
    // The set is cut into chunks of unit bytes, and whole chunks are removed: xy with unit 2 trims
    // xyaxy to a. Unit 0, an empty set or an empty text leaves the text as it is.
    const Case cases[] = {
        {"--a--", "-", 1, "a", "a--", "--a"},
        {"aaa", "a", 1, "", "", "a"},  // the trailing scan alone keeps the first chunk
        {"\r\nab\r\n", "\r\n", 2, "ab", "ab\r\n", "\r\nab"},
        {"xyaxy", "xy", 2, "a", "axy", "xya"},
        {"-a-", "-", 0, "-a-", "-a-", "-a-"},
        {"-a-", "", 1, "-a-", "-a-", "-a-"},
        {"", "-", 1, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.set);
        const C_String s(c.text);
        EXPECT_EQ(c.both, Text(s.TrimChars(c.set, c.unit)));
        EXPECT_EQ(c.first, Text(s.TrimFirstChars(c.set, c.unit)));
        EXPECT_EQ(c.last, Text(s.TrimLastChars(c.set, c.unit)));
    }
    EXPECT_EQ("-a-", Text(C_String("-a-").TrimChars(nullptr, 1)));
}

TEST(NarrowStringNew, Enclose)
{
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        int keep;
        const char* result;
        int next;
    };
    // Enclose returns the text between the first opening mark at or after from and the closing
    // mark after it. next is set to the index just past the closing mark, and keep adds the marks
    // back. Without a closing mark it returns the rest, and keep still adds the close; next is
    // then -1. Without an opening mark it returns empty, or () with keep.
    const Case cases[] = {
        {"f(xy)z", "(", ")", 0, "xy", 5},   {"f(xy)z", "(", ")", 1, "(xy)", 5}, {"f(xy", "(", ")", 0, "xy", -1},
        {"f(xy", "(", ")", 1, "(xy)", -1},  {"fxy", "(", ")", 0, "", -1},       {"fxy", "(", ")", 1, "()", -1},
        {"a\"b\"c", "\"", "\"", 0, "b", 4}, {"f()z", "(", ")", 0, "", 3},       {"<<in>>", "<<", ">>", 0, "in", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " keep " + std::to_string(c.keep));
        int next = -7;
        EXPECT_EQ(c.result, Text(C_String(c.text).Enclose(c.open, c.close, 0, &next, c.keep)));
        EXPECT_EQ(c.next, next);
    }
    EXPECT_EQ("xy", Text(C_String("f(xy)z").Enclose("(", ")", 0, nullptr, 0)));
}

TEST(NarrowStringNew, EncloseInt)
{
    struct Case {
        const char* text;
        int from;
        int flags;
        long long value;
        int next;
        int digits;
    };
    // The value is the first run of digits at or after from, negated by a minus sign right before
    // it. next is the index past the digits and digits is their count: abc-12x gives -12, 6, 2.
    // With no digits the result is -1, -1, 0. Flag 1 skips single-quoted sections and flag 2
    // double-quoted ones with backslash escapes. Flag 4 skips angle-bracket sections, and with 1
    // as well, a quoted > does not end one. Two minus signs give a plain 5.
    const Case cases[] = {
        {"abc-12x", 0, 0, -12, 6, 2},
        {"x+-5", 0, 0, -5, 4, 1},
        {"--5", 0, 0, 5, 3, 1},
        {"-a5", 0, 0, 5, 3, 1},  // another byte resets the sign
        {"none", 0, 0, -1, -1, 0},
        {"12 34", 2, 0, 34, 5, 2},
        {"12", 5, 0, -1, -1, 0},
        {"'12' 34", 0, 1, 34, 7, 2},
        {"'12' 34", 0, 0, 12, 3, 2},
        {"\"1\\\"2\" 9", 0, 2, 9, 8, 1},
        {"<a 1> 7", 0, 4, 7, 7, 1},
        {"<a '>' 1> 7", 0, 5, 7, 11, 1},
        {"-'x'5", 0, 1, 5, 5, 1},  // a skipped section resets the sign like any other byte
        {"-<a>5", 0, 4, 5, 5, 1},
        {"-'x'5", 0, 0, 5, 5, 1},
        {"port 12345678901", 0, 0, 12345678901LL, 16, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " flags " + std::to_string(c.flags));
        int next = -7;
        int digits = -7;
        EXPECT_EQ(c.value, C_String(c.text).EncloseInt64(c.from, &next, c.flags, &digits));
        EXPECT_EQ(c.next, next);
        EXPECT_EQ(c.digits, digits);
        // EncloseInt gives the same value cut to int and takes null for both out pointers.
        EXPECT_EQ(static_cast<int>(c.value), C_String(c.text).EncloseInt(c.from, nullptr, c.flags, nullptr));
    }
}

// ---- formatting -------------------------------------------------------------------------------

TEST(NarrowStringFormat, StringfNeverCuts)
{
    // Lengths on both sides of 1024 and far beyond: the result is never cut. A null format gives
    // an empty string.
    const int lengths[] = {0, 1023, 1024, 3000};
    for (int n : lengths) {
        SCOPED_TRACE(n);
        const std::string text(static_cast<size_t>(n), 'k');
        const C_String s = C_String::Stringf("%s", text.c_str());
        EXPECT_EQ(n, s.Length());
        EXPECT_EQ(text, Text(s));
    }
    EXPECT_EQ("5-x-ff", Text(C_String::Stringf("%d-%s-%x", 5, "x", 255)));
    EXPECT_TRUE(C_String::Stringf(nullptr).Empty());
}

TEST(NarrowStringFormat, StringfExCutsToTheBuffer)
{
    struct Case {
        unsigned size;
        const char* expected;
    };
    // StringfEx writes at most size bytes, NUL included: 8 leaves 7 characters, 11 the whole 10,
    // and 1 only the NUL.
    const Case cases[] = {{8, "abcdefg"}, {11, "abcdefghij"}, {64, "abcdefghij"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[80];
        memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(c.expected, Text(C_String::StringfEx(buffer, c.size, "%s", "abcdefghij")));
        EXPECT_EQ('#', buffer[c.size]) << "nothing is written past the given size";
    }
    C_Memory memory(6);
    // The 6-byte block holds abc12 and its NUL; a null buffer, C_Memory or format gives an empty
    // string.
    EXPECT_EQ("abc12", Text(C_String::StringfEx(&memory, "%s%d", "abc", 1234)));
    EXPECT_TRUE(C_String::StringfEx(static_cast<C_Memory*>(nullptr), "%d", 1).Empty());
    char buffer[8];
    EXPECT_TRUE(C_String::StringfEx(buffer, sizeof(buffer), nullptr).Empty());
    EXPECT_TRUE(C_String::StringfEx(static_cast<char*>(nullptr), 8, "x").Empty());
}

// ---- bytes ------------------------------------------------------------------------------------

TEST(NarrowStringBytes, ShiftJisLeadAndTrailTests)
{
    const C_String bytes("\x81\x9f\xe0\xfc\xa0\xfd\x40\x7e\x80\x7f");
    struct Case {
        int index;
        bool lead;
        bool trail;
    };
    // Each index is tested against the lead-byte and the trail-byte ranges separately; an index
    // outside the text gives false for both.
    const Case cases[] = {
        {0, true, true},  {1, true, true},  {2, true, true},  {3, true, true},   {4, false, true},   {5, false, false},
        {6, false, true}, {7, false, true}, {8, false, true}, {9, false, false}, {-1, false, false}, {10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.lead, bytes.IsSJIS_1(c.index));
        EXPECT_EQ(c.trail, bytes.IsSJIS_2(c.index));
    }
}

TEST(NarrowStringBytes, SetBytes)
{
    struct Case {
        const char* source;
        int offset;
        int count;
        int length;
        bool ok;
        std::string text;  // expected content after the call
    };
    // SetBytes(source, offset, count, length) copies count bytes from source + offset and makes
    // length the Length; length may be less than count but not more. A negative offset or length,
    // a count of 0 or a null source returns false and keeps the old text.
    const Case cases[] = {
        {"hello", 0, 6, 5, true, "hello"},
        {"xxhi", 2, 3, 2, true, "hi"},
        {"a\0b", 0, 4, 3, true, std::string("a\0b", 3)},  // a NUL inside is kept
        {"abc", 0, 3, 3, true, "abc"},                    // caller left out the NUL
        {"abc", -1, 3, 2, false, "old"},
        {"abc", 0, 3, -1, false, "old"},
        {"abc", 0, 0, 0, false, "old"},
        {nullptr, 0, 3, 2, false, "old"},
        {"abc", 0, 2, 3, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.count));
        C_String s("old");
        EXPECT_EQ(c.ok, s.SetBytes(c.source, c.offset, c.count, c.length));
        EXPECT_EQ(c.text, Text(s));
        // On success the byte at index count is NUL; on failure the old NUL at 3 is still there.
        EXPECT_EQ('\0', s.GetString()[c.ok ? c.count : 3]) << "the text stays terminated";
    }
}

TEST(NarrowStringBytes, SetBytesStorage)
{
    const std::string big(100, 'b');
    C_String s;
    ASSERT_TRUE(s.SetBytes("0123456789012345678901234567890", 0, 30, 30));  // 31 with the NUL
    EXPECT_TRUE(IsInline(s));
    // 101 bytes no longer fit inline, so they go to a heap block of exactly 101 bytes.
    ASSERT_TRUE(s.SetBytes(big.c_str(), 0, 101, 100));
    EXPECT_FALSE(IsInline(s));
    const char* block = s.GetString();
    ASSERT_TRUE(s.SetBytes(big.c_str(), 0, 100, 100));
    EXPECT_EQ(block, s.GetString()) << "a block of 101 bytes holds 100 + 1";
    ASSERT_TRUE(s.SetBytes("tiny", 0, 5, 4));
    EXPECT_EQ(block, s.GetString()) << "once on the heap the block is reused";
    EXPECT_EQ("tiny", Text(s));
}

TEST(NarrowStringBytes, ByteStringRoundTrip)
{
    const C_WString wide(L"A停");
    const C_String bytes = wide.ToByteString();
    // Each UTF-16 unit becomes two bytes, low byte first, so A gives A then NUL. Two NUL bytes
    // follow the 4 bytes of text.
    EXPECT_EQ(std::string("A\0\x5c\x50", 4), Text(bytes));
    EXPECT_EQ('\0', bytes.GetString()[4]);
    EXPECT_EQ('\0', bytes.GetString()[5]);
    EXPECT_EQ(std::wstring(L"A停"), bytes.ToByteWString().GetString());
    EXPECT_TRUE(C_WString().ToByteString().Empty());

    const std::wstring longText(40, L'\x3042');
    EXPECT_EQ(longText, C_WString(longText.c_str()).ToByteString().ToByteWString().GetString());

    const C_WString odd = C_String("abc").ToByteWString();  // the last odd byte is dropped
    EXPECT_EQ(1, odd.Length());
    // The odd third byte is dropped: a is the low byte and b the high byte of the one unit, giving
    // 0x6261.
    EXPECT_EQ(0x6261, odd.CharAt(0));
}

// The result is read as a wchar_t* text, so its two-byte NUL must survive copies and
// assignments, also into strings whose storage held other bytes before.
TEST(NarrowStringBytes, ByteStringKeepsItsWideTerminatorThroughCopies)
{
    // The texts are 2, 30, 32 and 200 bytes, so both an inline result and a heap result are
    // checked, each with the two NULs after it.
    const int unitCounts[] = {1, 15, 16, 100};
    for (int units : unitCounts) {
        const C_String bytes = C_WString(std::wstring(static_cast<size_t>(units), L'\x3042').c_str()).ToByteString();
        ASSERT_EQ(units * 2, bytes.Length());
        const C_String copied(bytes);
        C_String intoInline(std::string(31, 'x').c_str());
        intoInline = bytes;
        C_String intoHeap(std::string(400, 'x').c_str());
        intoHeap = bytes;
        struct Case {
            const char* what;
            const C_String* s;
        };
        const Case cases[] = {
            {"result", &bytes},
            {"copy", &copied},
            {"assigned over inline", &intoInline},
            {"assigned over a heap block", &intoHeap},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(units));
            const char* p = c.s->GetString();
            EXPECT_EQ(units * 2, c.s->Length());
            EXPECT_EQ('\0', p[units * 2]);
            EXPECT_EQ('\0', p[units * 2 + 1]);
            EXPECT_EQ(static_cast<size_t>(units), wcslen(reinterpret_cast<const wchar_t*>(p)));
        }
    }
}

TEST(NarrowStringBytes, ToByteWStringKeepsZeroUnits)
{
    struct Case {
        std::string bytes;
        std::wstring units;
    };
    // Zero units inside the length are kept. Two NUL bytes and then x give one zero unit, with the
    // odd byte dropped, and a single byte gives no unit at all.
    const Case cases[] = {
        {std::string("A\0\x5c\x50", 4), std::wstring(L"A\x505c")},
        {std::string("a\0\0\0b\0", 6), std::wstring(L"a\0b", 3)},
        {std::string("\0\0", 2), std::wstring(1, L'\0')},
        {std::string("\0\0x", 3), std::wstring(1, L'\0')},
        {std::string("abc"), std::wstring(L"\x6261")},
        {std::string("a"), std::wstring()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        C_String s;
        ASSERT_TRUE(s.SetBytes(c.bytes.data(), 0, static_cast<int>(c.bytes.size()), static_cast<int>(c.bytes.size())));
        const C_WString wide = s.ToByteWString();
        EXPECT_EQ(c.units, std::wstring(wide.GetString(), static_cast<size_t>(wide.Length())));
        EXPECT_EQ(L'\0', wide.GetString()[wide.Length()]);
    }

    // A wide string with a zero unit inside survives the round trip whole.
    const C_WString withZero = C_WString(L"ab-cd").Replace(L'-', L'\0');
    ASSERT_EQ(5, withZero.Length());
    const C_WString back = withZero.ToByteString().ToByteWString();
    EXPECT_EQ(std::wstring(L"ab\0cd", 5), std::wstring(back.GetString(), static_cast<size_t>(back.Length())));
}

TEST(NarrowStringBytes, SetBytesFromItsOwnBlockWhileGrowing)
{
    // 40 bytes in a heap block of exactly 41; then all 41 bytes of that block (the NUL too) are
    // set again, which needs a new block while the old one is the source.
    std::string text;
    for (int i = 0; i < 40; ++i) text += static_cast<char>('A' + i % 26);
    C_String s;
    ASSERT_TRUE(s.SetBytes(text.c_str(), 0, 40, 40));
    ASSERT_FALSE(IsInline(s));
    const char* block = s.GetString();
    ASSERT_TRUE(s.SetBytes(s.GetString(), 0, 41, 40));
    EXPECT_NE(block, s.GetString());
    EXPECT_EQ(text, Text(s));
    ASSERT_TRUE(s.SetBytes(s.GetString(), 5, 10, 10));  // fits: copied inside the block
    EXPECT_EQ(text.substr(5, 10), Text(s));
}

TEST(NarrowStringBytes, ToCharArray)
{
    const C_String s("abc");
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    // ToCharArray returns Length + 1 and copies the text with its NUL; with a null buffer it
    // returns 0.
    EXPECT_EQ(4, s.ToCharArray(buffer));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(0, s.ToCharArray(nullptr));

    struct Case {
        unsigned size;
        bool copied;
    };
    // ToCharArrayEx always returns 4, the size needed. It copies only when the size is at least 4
    // and otherwise leaves the buffer untouched.
    const Case cases[] = {{3, false}, {4, true}, {8, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(4, s.ToCharArrayEx(buffer, c.size));
        EXPECT_EQ(c.copied, strcmp(buffer, "abc") == 0);
        if (!c.copied) {
            EXPECT_EQ('#', buffer[0]);
        }
    }
    EXPECT_EQ(4, s.ToCharArrayEx(nullptr, 0));
}

// ---- agreement with the wide twin ------------------------------------------------------------

// The units of a wide string of ASCII text, as bytes.
std::string Narrowed(const C_WString& s)
{
    std::string bytes;
    // Each unit is cast to char, which keeps ASCII text exact.
    for (int i = 0; i < s.Length(); ++i) bytes += static_cast<char>(s.CharAt(i));
    return bytes;
}

// Both twins implement the same unit-level algorithms; on ASCII text, where none of their
// documented differences applies, they must give the same answers.
TEST(NarrowStringTwin, AlgorithmsAgreeWithTheWideStringOnAsciiText)
{
    // The fixed seed gives the same 300 texts on every run, so a failure repeats.
    std::mt19937 random(913u);
    const std::string alphabet = "ab-+12'\"<>\\ ,\t";
    // The alphabet holds the quote, bracket, backslash, sign, digit, comma, blank and tab bytes
    // that the searches, trims and EncloseInt64 flags react to.
    auto make = [&](int maxLength) {
        std::uniform_int_distribution<int> length(0, maxLength);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i) text += alphabet[static_cast<size_t>(pick(random))];
        return text;
    };
    // Built unit by unit, not through the code page.
    auto wide = [](const std::string& text) { return C_WString(std::wstring(text.begin(), text.end()).c_str()); };
    for (int round = 0; round < 300; ++round) {
        const std::string text = make(round < 150 ? 8 : 16);
        const std::string set = make(2);
        const std::string other = make(2);
        const C_String n(text.c_str());
        const C_WString w = wide(text);
        const C_String nSet(set.c_str());
        const C_WString wSet = wide(set);
        const C_WString wOther = wide(other);
        SCOPED_TRACE("text [" + text + "] set [" + set + "] other [" + other + "]");
        const int length = static_cast<int>(text.size());
        // from runs from -1 to length + 1, covering starts before the text, inside it and past it.
        for (int from = -1; from <= length + 1; ++from) {
            SCOPED_TRACE(from);
            // Flags 0 to 7 cover every mix of the three flag bits.
            for (int flags = 0; flags < 8; ++flags) {
                int wNext = 0, wDigits = 0, nNext = 0, nDigits = 0;
                ASSERT_EQ(w.EncloseInt64(from, &wNext, flags, &wDigits), n.EncloseInt64(from, &nNext, flags, &nDigits))
                    << "flags " << flags;
                ASSERT_EQ(wNext, nNext) << "flags " << flags;
                ASSERT_EQ(wDigits, nDigits) << "flags " << flags;
            }
            for (int unit = 0; unit <= 2; ++unit) {
                ASSERT_EQ(w.IndexOfWhich(wSet, from, unit), n.IndexOfWhich(nSet, from, unit)) << unit;
                ASSERT_EQ(w.IndexOfSkip(wSet, from, unit), n.IndexOfSkip(nSet, from, unit)) << unit;
            }
            ASSERT_EQ(w.IndexOfSkipQuote(wSet, from), n.IndexOfSkipQuote(nSet, from));
            for (int keep = 0; keep <= 1; ++keep) {
                int wNext = 0, nNext = 0;
                ASSERT_EQ(Narrowed(w.Enclose(wSet, wOther, from, &wNext, keep)),
                          Text(n.Enclose(set.c_str(), other.c_str(), from, &nNext, keep)))
                    << "keep " << keep;
                ASSERT_EQ(wNext, nNext) << "keep " << keep;
            }
            // end starts at from - 1, so the case of an end before the start is compared too.
            for (int end = from - 1; end <= length + 1; ++end) {
                ASSERT_EQ(Narrowed(w.SubString(from, end)), Text(n.SubString(from, end))) << end;
            }
        }
        for (int unit = 0; unit <= 2; ++unit) {
            ASSERT_EQ(Narrowed(w.TrimChars(wSet, unit)), Text(n.TrimChars(set.c_str(), unit))) << unit;
            ASSERT_EQ(Narrowed(w.TrimFirstChars(wSet, unit)), Text(n.TrimFirstChars(set.c_str(), unit))) << unit;
            ASSERT_EQ(Narrowed(w.TrimLastChars(wSet, unit)), Text(n.TrimLastChars(set.c_str(), unit))) << unit;
        }
        ASSERT_EQ(Narrowed(w.Trim()), Text(n.Trim()));
        ASSERT_EQ(Narrowed(w.Squeeze(wSet)), Text(n.Squeeze(set.c_str())));
        ASSERT_EQ(Narrowed(w.Replace(wSet, wOther)), Text(n.Replace(set.c_str(), other.c_str())));
    }
}

// ---- members of other classes -----------------------------------------------------------------

TEST(NarrowStringWide, ConversionsThroughTheAnsiCodePage)
{
    // C_WString converts to and from C_String through the ANSI code page, and the expected text
    // here assumes 932.
    ASSERT_EQ(932u, GetACP()) << "these tests need the ANSI code page 932 (run them through ./dev test)";
    const C_String narrow("\x92\xe2\x8e\x7e"
                          "abc");  // 停止abc
    const C_WString wide(narrow);
    EXPECT_EQ(std::wstring(L"停止abc"), wide.GetString());
    C_WString assigned(L"before");
    assigned = narrow;
    EXPECT_EQ(std::wstring(L"停止abc"), assigned.GetString());
    EXPECT_EQ(Text(narrow), Text(wide.ToString()));
    EXPECT_TRUE(C_WString().ToString().Empty());
}

TEST(NarrowStringMemory, StringMemoryTakesNarrowStrings)
{
    C_StringMemory memory;
    // Add, <<, += and Insert all take C_String. An empty C_String adds nothing, and assigning an
    // empty C_String clears the text.
    memory.Add(C_String("cd"));
    memory << C_String("ef");
    memory += C_String("gh");
    memory.Add(C_String());
    memory.Insert(C_String("ab"));
    EXPECT_EQ(8u, memory.Length());
    EXPECT_STREQ("abcdefgh", memory.Get());
    memory = C_String("new");
    EXPECT_EQ(3u, memory.Length());
    EXPECT_STREQ("new", memory.Get());
    memory = C_String();
    EXPECT_EQ(0u, memory.Length());
}

TEST(NarrowStringInteger, ParseAndPrint)
{
    struct ParseCase {
        const char* text;
        int parsed;
        int isInt;
    };
    // ParseIntA skips leading blanks, takes a sign and stops at the first byte that is not a
    // digit. Empty text gives -1, while x gives 0. IsInt is 1 only for text made of digits alone,
    // so -7 and +3 give 0.
    const ParseCase cases[] = {
        {"", -1, 0},  {" 42x", 42, 0}, {"x", 0, 0}, {"-7", -7, 0},
        {"+3", 3, 0}, {"123", 123, 1}, {"0", 0, 1}, {"12a", 12, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.parsed, C_Integer::ParseIntA(C_String(c.text)));
        EXPECT_EQ(c.isInt, C_Integer::IsInt(C_String(c.text)));
    }
    EXPECT_EQ("-5", Text(C_Integer::ToString(-5)));
    // The unsigned overload prints 4000000000 without wrapping. ToHexString uses lower case and
    // gives -1 as its 32-bit pattern, ffffffff.
    EXPECT_EQ("4000000000", Text(C_Integer::ToString(4000000000u)));
    EXPECT_EQ("ff", Text(C_Integer::ToHexString(255)));
    EXPECT_EQ("ffffffff", Text(C_Integer::ToHexString(-1)));
}

}  // namespace
