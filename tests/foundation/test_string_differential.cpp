// Seeded random operation sequences on C_WString, C_String and C_WArrayString, each checked
// step by step against a plain standard-library model of the documented behaviour.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/narrow_string.h"
#include "foundation/wide_string.h"

using tarnel::C_String;
using tarnel::C_WArrayString;
using tarnel::C_WString;

namespace {

// 4000 sequences of 32 steps each; the array test runs a quarter of them.
const int kSequences = 4000;
const int kStepsPerSequence = 32;
// Steps that double a text or an array are skipped beyond this size, so sequences stay small.
const int kGrowLimit = 200;

class Random {
public:
    explicit Random(unsigned seed) : m_engine(seed) {}
    // Both bounds are inclusive, as uniform_int_distribution draws them.
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }

    // Mostly indexes around the text, now and then negative ones and ones near the int limits.
    int Index(int length)
    {
        // One branch in twelve each gives a value near INT_MAX, near INT_MIN or small negative.
        // The other nine give 0 to length + 2, which includes the length itself and just past it.
        switch (Int(0, 11)) {
        case 0:
            return INT_MAX - Int(0, 3);
        case 1:
            return INT_MIN + Int(0, 3);
        case 2:
            return -Int(1, 3);
        default:
            return Int(0, length + 2);
        }
    }

    // Chunk sizes of the set searches: mostly 1 or 2, now and then nothing or far too much.
    int Unit()
    {
        // Of ten branches, five give 1, two give 2, one gives 3, one gives 0 or -1, and one gives
        // a value near INT_MAX.
        switch (Int(0, 9)) {
        case 0:
            return INT_MAX - Int(0, 2);
        case 1:
            return -Int(0, 1);
        case 2:
            return 3;
        case 3:
        case 4:
            return 2;
        default:
            return 1;
        }
    }

    // Few distinct units, so that searches hit; blanks and a tab for the trims, one unit above
    // the Latin range and (narrow) one byte from 0x80 up.
    template <class Text>
    Text Make(int maxLength, const Text& alphabet)
    {
        Text text;
        // The length is drawn from 0 to maxLength inclusive, so empty texts come up often.
        int n = Int(0, maxLength);
        for (int i = 0; i < n; ++i)
            text += alphabet[static_cast<size_t>(Int(0, static_cast<int>(alphabet.size()) - 1))];
        return text;
    }

private:
    std::mt19937 m_engine;
};

// 'a' and 'b' appear twice, so they are drawn more often and searches hit.
const std::wstring kWideAlphabet = L"aabbAc \t\x3042";
const std::string kNarrowAlphabet = "aabbAc \t\x82";

// ---------------------------------------------------------------- the model, for either width

template <class Text>
int Length(const Text& t)
{
    // Lengths as int, to compare with the int indexes (negative ones included) that the classes
    // take.
    return static_cast<int>(t.size());
}

template <class Text>
int RefIndexOfUnit(const Text& s, int unit, int from)
{
    // A start outside 0 to length - 1 finds nothing.
    if (from < 0 || from >= Length(s)) return -1;
    for (int i = from; i < Length(s); ++i) {
        // Units are compared unsigned, so narrow byte 0x82 matches 130 and not -126.
        if (static_cast<int>(static_cast<typename std::make_unsigned<typename Text::value_type>::type>(s[i])) == unit)
            return i;
    }
    return -1;
}

template <class Text>
int RefIndexOf(const Text& s, const Text& t, int from)
{
    // An empty needle is never found by the string form.
    if (from < 0 || from >= Length(s) || t.empty()) return -1;
    size_t at = s.find(t, static_cast<size_t>(from));
    return at == Text::npos ? -1 : static_cast<int>(at);
}

template <class Text>
int RefLastIndexOfUnit(const Text& s, int unit, int from)
{
    // A start past the end is clamped to the last unit: for "abc" and from 10 the scan starts at
    // 2. A negative start leaves the loop empty and returns -1.
    if (from >= Length(s)) from = Length(s) - 1;
    for (int i = from; i >= 0; --i) {
        if (static_cast<int>(static_cast<typename std::make_unsigned<typename Text::value_type>::type>(s[i])) == unit)
            return i;
    }
    return -1;
}

// emptyFound: the narrow form finds an empty text at the clamped start, the wide form never.
template <class Text>
int RefLastIndexOf(const Text& s, const Text& t, int from, bool emptyFound)
{
    // After clamping, an empty s gives from = -1 and no match; rfind lets a match begin at from
    // itself.
    if (from >= Length(s)) from = Length(s) - 1;
    if (from < 0) return -1;
    if (t.empty()) return emptyFound ? from : -1;
    size_t at = s.rfind(t, static_cast<size_t>(from));
    return at == Text::npos ? -1 : static_cast<int>(at);
}

template <class Text>
bool RefStartsWith(const Text& s, const Text& t, int from)
{
    // The sum is taken in long long, because from near INT_MAX plus the needle's length would
    // overflow int.
    if (from < 0 || static_cast<long long>(from) + Length(t) > Length(s)) return false;
    return s.compare(static_cast<size_t>(from), t.size(), t) == 0;
}

template <class Text>
bool RefEndsWith(const Text& s, const Text& t)
{
    // An empty t always matches, since a zero-length compare returns 0.
    return t.size() <= s.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

template <class Text>
Text RefSubString(const Text& s, int start, int end)
{
    int n = Length(s);
    // end is an inclusive index, and end equal to the length is accepted as the last unit. For
    // "abcd", (1,2) gives "bc", (1,4) gives "bcd", and (1,5) or (2,1) give empty.
    if (start < 0 || start >= n || end < start || end < 0 || end > n) return Text();
    if (end == n) end = n - 1;
    return s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
}

template <class Text>
Text RefSubString(const Text& s, int start)
{
    // The tail from start, or empty when start is out of range.
    if (start < 0 || start >= Length(s)) return Text();
    return s.substr(static_cast<size_t>(start));
}

template <class Text>
bool RefChunkAt(const Text& s, long long position, const Text& set, long long offset, long long unit)
{
    // Compares a unit-sized chunk of s with a chunk of set at offset; long long keeps units near
    // INT_MAX from overflowing. A chunk that runs past either end never matches.
    if (position < 0 || position + unit > Length(s) || offset + unit > Length(set)) return false;
    return s.compare(static_cast<size_t>(position), static_cast<size_t>(unit), set, static_cast<size_t>(offset),
                     static_cast<size_t>(unit)) == 0;
}

template <class Text>
bool RefAnyChunkAt(const Text& s, long long position, const Text& set, long long unit)
{
    // set is cut into whole chunks of unit length and a partial last chunk is ignored: "abc" with
    // unit 2 offers only "ab".
    for (long long offset = 0; offset + unit <= Length(set); offset += unit) {
        if (RefChunkAt(s, position, set, offset, unit)) return true;
    }
    return false;
}

template <class Text>
int RefIndexOfWhich(const Text& s, const Text& set, int from, int unit)
{
    if (unit <= 0 || set.empty() || from < 0) return -1;
    // The position moves by one each time, not by unit, so a match may start anywhere.
    for (int p = from; p < Length(s); ++p) {
        if (RefAnyChunkAt(s, p, set, unit)) return p;
    }
    return -1;
}

template <class Text>
int RefIndexOfSkip(const Text& s, const Text& set, int from, int unit)
{
    if (unit <= 0 || from < 0) return -1;
    // With an empty set nothing is skipped, so the answer is from itself when it lies inside s.
    if (set.empty()) return from < Length(s) ? from : -1;
    long long p = from;
    // Skips matching chunks a whole unit at a time. For "ababx", set "ab", unit 2 and from 0: 0
    // and 2 match, and at 4 the chunk runs past the end, so 4 is returned.
    while (p < Length(s)) {
        if (!RefAnyChunkAt(s, p, set, unit)) return static_cast<int>(p);
        p += unit;
    }
    return -1;
}

template <class Text>
Text RefTrimChunks(const Text& s, const Text& set, int unit, bool leading, bool trailing)
{
    if (unit <= 0 || s.empty() || set.empty()) return s;
    long long start = 0;
    long long end = Length(s);
    if (leading) {
        while (start < end && start + unit <= end && RefAnyChunkAt(s, start, set, unit)) start += unit;
    }
    if (trailing) {
        while (end - unit > start && RefAnyChunkAt(s, end - unit, set, unit)) end -= unit;
    }
    return start >= end ? Text() : s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

template <class Text>
Text RefTrim(const Text& s)
{
    size_t start = 0;
    size_t end = s.size();
    // Any unit up to 0x20, control units included, counts as blank; the unsigned cast keeps 0x82
    // from reading as negative and blank.
    auto blank = [](typename Text::value_type c) {
        return static_cast<unsigned>(static_cast<typename std::make_unsigned<typename Text::value_type>::type>(c)) <=
               0x20;
    };
    while (start < end && blank(s[start])) ++start;
    while (end > start && blank(s[end - 1])) --end;
    return s.substr(start, end - start);
}

template <class Text>
Text RefSqueeze(const Text& s, const Text& set)
{
    Text out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Collapses runs of equal units to one; an empty set applies to every unit, otherwise only
        // listed units collapse. "aab" with "" gives "ab".
        if (i > 0 && s[i] == s[i - 1] && (set.empty() || set.find(s[i]) != Text::npos)) continue;
        out += s[i];
    }
    return out;
}

template <class Text>
Text RefReplace(const Text& s, const Text& from, const Text& to)
{
    // An empty from gives a copy. Matches are taken left to right without overlap and replacements
    // are not rescanned: "aaa" with "aa" to "b" gives "ba".
    if (from.empty()) return s;
    Text out;
    size_t p = 0;
    while (p < s.size()) {
        if (s.compare(p, from.size(), from) == 0) {
            out += to;
            p += from.size();
        } else {
            out += s[p++];
        }
    }
    return out;
}

template <class Text>
Text RefEnclose(const Text& s, const Text& open, const Text& close, int from, int* next, bool keep)
{
    *next = -1;
    // For "x(ab)y" with "(" and ")" from 0: a is 1 and b is 4, so next is 5. keep gives "(ab)" and
    // without keep the result is "ab".
    int a = RefIndexOf(s, open, from);
    if (a < 0) return keep ? open + close : Text();
    // The search for close starts one past open's start, so a close may overlap a longer open.
    int b = RefIndexOf(s, close, a + 1);
    // With no close, next stays -1 and the rest of the text is returned, from open or from just
    // after it.
    if (b < 0) return keep ? RefSubString(s, a) + close : RefSubString(s, a + Length(open));
    *next = b + Length(close);
    return keep ? RefSubString(s, a, b - 1) + close : RefSubString(s, a + Length(open), b - 1);
}

// CompareTo: lengths first for an empty side, then the first differing units as the given type.
template <class Signed, class Text>
int RefCompareTo(const Text& a, const Text& b)
{
    // An empty side decides by lengths alone. Otherwise the first differing units are cast to
    // Signed, so narrow 'a' (97) against 0x82 (-126 as signed char) gives 223.
    if (b.empty()) return Length(a);
    if (a.empty()) return -Length(b);
    size_t shorter = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < shorter; ++i) {
        if (a[i] != b[i])
            return static_cast<int>(static_cast<Signed>(a[i])) - static_cast<int>(static_cast<Signed>(b[i]));
    }
    if (a.size() == b.size()) return 0;
    return a.size() > b.size() ? 1 : -1;
}

// ---------------------------------------------------------------- checks

std::wstring W(const C_WString& s) { return std::wstring(s.GetString(), static_cast<size_t>(s.Length())); }

std::string N(const C_String& s) { return std::string(s.GetString(), static_cast<size_t>(s.Length())); }

// Printable ASCII is shown as is and everything else as \x hex, so tabs and 0x3042 read plainly in
// failure messages.
std::string Show(const std::wstring& text)
{
    std::ostringstream out;
    out << '\'';
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F)
            out << static_cast<char>(c);
        else
            out << "\\x" << std::hex << static_cast<unsigned>(c) << std::dec;
    }
    out << '\'';
    return out.str();
}

std::string Show(const std::string& text)
{
    std::wstring wide;
    // Bytes are widened through unsigned char so 0x82 shows as \x82 and not sign-extended.
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return Show(wide);
}

// ---------------------------------------------------------------- C_WString

// One random step on the string and its model; queries are compared on the spot.
void WideStep(Random& r, C_WString& s, std::wstring& m, std::ostringstream& log)
{
    const std::wstring t = r.Make(4, kWideAlphabet);
    const C_WString ct(t.c_str());
    const int i = r.Index(Length(m));
    const int j = r.Index(Length(m));
    // Ops 19 to 27 change nothing, so about a third of the steps only run the queries below.
    int op = r.Int(0, 27);
    // The ops that double the text become a Clear once the model is longer than kGrowLimit.
    if (Length(m) > kGrowLimit && (op == 2 || op == 4 || op == 9)) op = 6;
    // The log keeps every op and input of the sequence so a failure report can show how the string
    // got there.
    log << " " << op << "(" << Show(t) << "," << i << "," << j << ")";
    switch (op) {
    case 0:
        s = ct;
        m = t;
        break;
    case 1:
        s += ct;
        m += t;
        break;
    case 2:  // the text doubles
        s += s;
        m += m;
        break;
    case 3:  // assigned from itself, and from a tail of its own buffer
        s = s;
        if (i >= 0 && i <= Length(m)) {
            // A pointer into the string's own buffer; with i equal to the length it points at the
            // terminator and gives empty.
            s = s.GetString() + i;
            m = m.substr(static_cast<size_t>(i));
        }
        break;
    case 4:  // appended from a tail of its own buffer
        if (i >= 0 && i <= Length(m)) {
            s += s.GetString() + i;
            m += m.substr(static_cast<size_t>(i));
        }
        break;
    case 5:
        // Appending L'\0' is expected to leave the string unchanged, since the model then appends
        // nothing.
        s += static_cast<wchar_t>(t.empty() ? L'\0' : t[0]);
        if (!t.empty()) m += t[0];
        break;
    case 6:
        s.Clear();
        m.clear();
        break;
    case 7:
        s = s.SubString(i, j);
        m = RefSubString(m, i, j);
        break;
    case 8:
        s = s.SubString(i);
        m = RefSubString(m, i);
        break;
    case 9:
        s = s + s + ct;
        m = m + m + t;
        break;
    case 10:  // the string's own text is what is replaced
        // When the string is not empty the whole text becomes t; an empty string stays empty,
        // because RefReplace copies on an empty from.
        s = s.Replace(s, ct);
        m = RefReplace(m, m, t);
        break;
    case 11: {
        const std::wstring to = r.Make(3, kWideAlphabet);
        s = s.Replace(ct, C_WString(to.c_str()));
        m = RefReplace(m, t, to);
        break;
    }
    case 12:
        s = s.Trim();
        m = RefTrim(m);
        break;
    case 13:
        s = s.Squeeze(ct);
        m = RefSqueeze(m, t);
        break;
    case 14: {
        const int unit = r.Unit();
        const int mode = r.Int(0, 2);
        // Mode 0 trims both ends, 1 only the start and 2 only the end, matching the two flags
        // passed to the model.
        s = mode == 0 ? s.TrimChars(ct, unit) : mode == 1 ? s.TrimFirstChars(ct, unit) : s.TrimLastChars(ct, unit);
        m = RefTrimChunks(m, t, unit, mode != 2, mode != 1);
        break;
    }
    case 15: {
        const std::wstring close = r.Make(2, kWideAlphabet);
        const bool keep = r.Int(0, 1) == 1;
        // 77 shows that next is always written, with -1 when no close is found.
        int next = 77;
        int expectedNext = 0;
        s = s.Enclose(ct, C_WString(close.c_str()), i, &next, keep ? 1 : 0);
        m = RefEnclose(m, t, close, i, &expectedNext, keep);
        ASSERT_EQ(expectedNext, next) << "Enclose next";
        break;
    }
    case 16:
        // ConcatWChar returns a new string; as with += above, L'\0' is expected to add nothing.
        s = s.ConcatWChar(t.empty() ? L'\0' : t[0]);
        if (!t.empty()) m += t[0];
        break;
    case 17:  // only the ASCII letters change
        s = s.ToUpper();
        // Only a to z change in the model; 0x3042, the tab and the blank stay as they are.
        for (wchar_t& c : m)
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        break;
    case 18:
        s = s.ToLower();
        for (wchar_t& c : m)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        break;
    default:
        break;  // queries only
    }

    ASSERT_EQ(Show(m), Show(W(s)));
    ASSERT_EQ(Length(m), s.Length());
    // A terminator must sit right after Length units after every op.
    ASSERT_EQ(L'\0', s.GetString()[s.Length()]) << "terminator";
    // CharAt outside the text is expected to give -1.
    ASSERT_EQ(i >= 0 && i < Length(m) ? static_cast<int>(m[static_cast<size_t>(i)]) : -1, s.CharAt(i));
    // The unit searched is t's first unit, or 'a' when t is empty.
    const int unit = t.empty() ? 'a' : static_cast<int>(t[0]);
    ASSERT_EQ(RefIndexOfUnit(m, unit, i), s.IndexOf(unit, i)) << "IndexOf unit";
    ASSERT_EQ(RefLastIndexOfUnit(m, unit, i), s.LastIndexOf(unit, i)) << "LastIndexOf unit";
    ASSERT_EQ(RefIndexOf(m, t, i), s.IndexOf(ct, i)) << "IndexOf";
    // false: the wide LastIndexOf never finds an empty text.
    ASSERT_EQ(RefLastIndexOf(m, t, i, false), s.LastIndexOf(ct, i)) << "LastIndexOf";
    ASSERT_EQ(RefStartsWith(m, t, i), s.StartsWith(ct, i)) << "StartsWith";
    ASSERT_EQ(RefEndsWith(m, t), s.EndsWith(ct)) << "EndsWith";
    const int chunk = r.Unit();
    ASSERT_EQ(RefIndexOfWhich(m, t, i, chunk), s.IndexOfWhich(ct, i, chunk)) << "IndexOfWhich unit " << chunk;
    ASSERT_EQ(RefIndexOfSkip(m, t, i, chunk), s.IndexOfSkip(ct, i, chunk)) << "IndexOfSkip unit " << chunk;
    // Wide units compare as unsigned short, so 0x3042 sorts after every Latin unit.
    ASSERT_EQ(RefCompareTo<unsigned short>(m, t), s.CompareTo(ct)) << "CompareTo";
    ASSERT_EQ(m < t, s < ct) << "operator<";
    ASSERT_EQ(m <= t, s <= ct) << "operator<=";
    ASSERT_EQ(m == t, s == ct) << "operator==";
}

TEST(StringDifferential, WideStringAgreesWithTheModel)
{
    Random r(0x5eed0001u);
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        C_WString s;
        std::wstring m;
        std::ostringstream log;
        for (int step = 0; step < kStepsPerSequence; ++step) {
            WideStep(r, s, m, log);
            // An ASSERT inside WideStep returns only from WideStep; this check stops the test and
            // adds the logged steps to the report.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "sequence " << sequence << ", steps:" << log.str();
                return;
            }
        }
    }
}

// ---------------------------------------------------------------- C_String

void NarrowStep(Random& r, C_String& s, std::string& m, std::ostringstream& log)
{
    const std::string t = r.Make(4, kNarrowAlphabet);
    const C_String ct(t.c_str());
    const int i = r.Index(Length(m));
    const int j = r.Index(Length(m));
    // Ops 17 to 24 change nothing.
    int op = r.Int(0, 24);
    if (Length(m) > kGrowLimit && (op == 2 || op == 4 || op == 8)) op = 5;
    log << " " << op << "(" << Show(t) << "," << i << "," << j << ")";
    switch (op) {
    case 0:
        s = ct;
        m = t;
        break;
    case 1:
        s += t.c_str();
        m += t;
        break;
    case 2:
        s += s;
        m += m;
        break;
    case 3:
        s = s;
        if (i >= 0 && i <= Length(m)) {
            s = s.GetString() + i;
            m = m.substr(static_cast<size_t>(i));
        }
        break;
    case 4:
        if (i >= 0 && i <= Length(m)) {
            s += s.GetString() + i;
            m += m.substr(static_cast<size_t>(i));
        }
        break;
    case 5:
        s.Clear();
        m.clear();
        break;
    case 6:
        s = s.SubString(i, j);
        m = RefSubString(m, i, j);
        break;
    case 7:
        s = s.SubString(i);
        m = RefSubString(m, i);
        break;
    case 8:
        s = s + s + ct;
        m = m + m + t;
        break;
    case 9: {  // pointer form: an empty replacement removes
        const std::string to = r.Make(3, kNarrowAlphabet);
        s = s.Replace(t.c_str(), to.c_str());
        m = RefReplace(m, t, to);
        break;
    }
    case 10: {  // string form: either side empty gives a copy
        const std::string to = r.Make(3, kNarrowAlphabet);
        s = s.Replace(ct, C_String(to.c_str()));
        // With an empty to the model is left as it is, since either empty side gives a copy.
        if (!to.empty()) m = RefReplace(m, t, to);
        break;
    }
    case 11:
        s = s.Trim();
        m = RefTrim(m);
        break;
    case 12:
        s = s.Squeeze(t.c_str());
        m = RefSqueeze(m, t);
        break;
    case 13: {
        const int unit = r.Unit();
        const int mode = r.Int(0, 2);
        s = mode == 0   ? s.TrimChars(t.c_str(), unit)
            : mode == 1 ? s.TrimFirstChars(t.c_str(), unit)
                        : s.TrimLastChars(t.c_str(), unit);
        m = RefTrimChunks(m, t, unit, mode != 2, mode != 1);
        break;
    }
    case 14: {
        const std::string close = r.Make(2, kNarrowAlphabet);
        const bool keep = r.Int(0, 1) == 1;
        int next = 77;
        int expectedNext = 0;
        s = s.Enclose(t.c_str(), close.c_str(), i, &next, keep ? 1 : 0);
        m = RefEnclose(m, t, close, i, &expectedNext, keep);
        ASSERT_EQ(expectedNext, next) << "Enclose next";
        break;
    }
    case 15:
        s = s.ToUpper();
        // toupper runs in the C locale, which is in effect at program start, so only a to z change
        // and 0x82 is kept.
        for (char& c : m) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        break;
    case 16:
        // Unlike the wide step, an empty t appends 'z', so the string always grows by one.
        s += static_cast<char>(t.empty() ? 'z' : t[0]);
        m += t.empty() ? 'z' : t[0];
        break;
    default:
        break;
    }

    ASSERT_EQ(Show(m), Show(N(s)));
    ASSERT_EQ(Length(m), s.Length());
    ASSERT_EQ('\0', s.GetString()[s.Length()]) << "terminator";
    // The narrow CharAt is expected to give byte 0xFF outside the text.
    ASSERT_EQ(i >= 0 && i < Length(m) ? m[static_cast<size_t>(i)] : static_cast<char>(0xFF), s.CharAt(i));
    // The byte is taken unsigned so 0x82 is searched as 130.
    const int byte = t.empty() ? 'a' : static_cast<unsigned char>(t[0]);
    ASSERT_EQ(RefIndexOfUnit(m, byte, i), s.IndexOf(byte, i)) << "IndexOf byte";
    ASSERT_EQ(RefLastIndexOfUnit(m, byte, i), s.LastIndexOf(byte, i)) << "LastIndexOf byte";
    ASSERT_EQ(RefIndexOf(m, t, i), s.IndexOf(ct, i)) << "IndexOf";
    // The pointer form finds an empty needle at i when i is inside the text, while the string form
    // above returns -1 for it.
    const int pointerIndex = t.empty() ? (i >= 0 && i < Length(m) ? i : -1) : RefIndexOf(m, t, i);
    ASSERT_EQ(pointerIndex, s.IndexOf(t.c_str(), i)) << "IndexOf pointer";
    // true: the narrow LastIndexOf finds an empty text at the clamped start, in both forms.
    ASSERT_EQ(RefLastIndexOf(m, t, i, true), s.LastIndexOf(ct, i)) << "LastIndexOf";
    ASSERT_EQ(RefLastIndexOf(m, t, i, true), s.LastIndexOf(t.c_str(), i)) << "LastIndexOf pointer";
    ASSERT_EQ(RefStartsWith(m, t, i), s.StartsWith(ct, i)) << "StartsWith";
    ASSERT_EQ(RefStartsWith(m, t, i), s.StartsWith(t.c_str(), i)) << "StartsWith pointer";
    ASSERT_EQ(RefEndsWith(m, t), s.EndsWith(ct)) << "EndsWith";
    const int chunk = r.Unit();
    ASSERT_EQ(RefIndexOfWhich(m, t, i, chunk), s.IndexOfWhich(ct, i, chunk)) << "IndexOfWhich unit " << chunk;
    ASSERT_EQ(RefIndexOfSkip(m, t, i, chunk), s.IndexOfSkip(ct, i, chunk)) << "IndexOfSkip unit " << chunk;
    // Bytes above 0x7F count as negative here, so 0x82 sorts before 'a' under CompareTo.
    ASSERT_EQ(RefCompareTo<signed char>(m, t), s.CompareTo(ct)) << "CompareTo";
    // std::string orders bytes as unsigned char, so the operators are expected to put 0x82 after
    // 'a', unlike CompareTo.
    ASSERT_EQ(m < t, s < ct) << "operator<";
    ASSERT_EQ(m >= t, s >= ct) << "operator>=";
    ASSERT_EQ(m == t, s == t.c_str()) << "operator== pointer";
}

TEST(StringDifferential, NarrowStringAgreesWithTheModel)
{
    Random r(0x5eed0002u);
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        C_String s;
        std::string m;
        std::ostringstream log;
        for (int step = 0; step < kStepsPerSequence; ++step) {
            NarrowStep(r, s, m, log);
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "sequence " << sequence << ", steps:" << log.str();
                return;
            }
        }
    }
}

// ---------------------------------------------------------------- C_WArrayString

std::vector<std::wstring> RefParse(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> fields;
    // Empty text has no fields. A missing final separator is added so the last field closes, and a
    // trailing one adds no empty field: "a,,b" gives a, empty, b; "a," gives just a; "," gives one
    // empty field.
    if (text.empty()) return fields;
    std::wstring local = text;
    if (local.back() != separator) local += separator;
    size_t start = 0;
    for (size_t p = 0; p < local.size(); ++p) {
        if (local[p] == separator) {
            fields.push_back(local.substr(start, p - start));
            start = p + 1;
        }
    }
    return fields;
}

void ArrayStep(Random& r, C_WArrayString& a, std::vector<std::wstring>& m, std::ostringstream& log)
{
    // The doubled comma makes empty fields common for ParseString.
    const std::wstring t = r.Make(5, std::wstring(L"ab,,c"));
    const int n = static_cast<int>(m.size());
    // k picks an existing element and count runs from 0 to n - k, so any slice stays inside the
    // array.
    const int k = n > 0 ? r.Int(0, n - 1) : 0;
    const int count = n > 0 ? r.Int(0, n - k) : 0;
    const int op = r.Int(0, 11);
    log << " " << op << "(" << Show(t) << "," << k << "," << count << ")";
    switch (op) {
    case 0:
    case 1:
        ASSERT_TRUE(a.AppEnd(C_WString(t.c_str())));
        m.push_back(t);
        break;
    case 2:  // a slice of its own elements, which may move while growing
        if (n > 0 && n < kGrowLimit) {
            // A count of 0 is expected to return false and append nothing.
            ASSERT_EQ(count >= 1, a.AppEnd(&a[k], count));
            std::vector<std::wstring> slice(m.begin() + k, m.begin() + k + count);
            m.insert(m.end(), slice.begin(), slice.end());
        }
        break;
    case 3:
        if (n >= kGrowLimit) break;
        // The array is appended to itself.
        a += a;
        {
            std::vector<std::wstring> copy = m;
            m.insert(m.end(), copy.begin(), copy.end());
        }
        break;
    case 4:
        ASSERT_TRUE(a.Insert(C_WString(t.c_str())));
        m.insert(m.begin(), t);
        break;
    case 5:  // one of its own elements, put in front
        if (n > 0) {
            // A reference to its own element is inserted at the front.
            ASSERT_TRUE(a.Insert(a[k]));
            std::wstring moved = m[static_cast<size_t>(k)];
            m.insert(m.begin(), moved);
        }
        break;
    case 6:
        // Only one time in four, so arrays get a chance to grow.
        if (r.Int(0, 3) == 0) {
            a.Clear();
            m.clear();
        }
        break;
    case 7: {
        // Values from -2 to n + 600; the contents must not change, which the checks at the end
        // confirm.
        const int reserve = r.Int(-2, n + 600);
        a.Reserve(reserve);
        break;
    }
    case 8: {
        C_WArrayString copy(a);
        // Assigning back from the copy, then from itself, must leave an equal array.
        a = copy;
        a = a;
        ASSERT_TRUE(copy == a);
        break;
    }
    case 9: {
        // ParseString leaves the array alone and is checked against RefParse field by field.
        C_WArrayString parsed = C_WArrayString::ParseString(C_WString(t.c_str()), L',');
        std::vector<std::wstring> fields = RefParse(t, L',');
        ASSERT_EQ(static_cast<int>(fields.size()), parsed.Length()) << "ParseString " << Show(t);
        for (int x = 0; x < parsed.Length(); ++x)
            ASSERT_EQ(fields[static_cast<size_t>(x)], W(parsed[x])) << "ParseString " << Show(t);
        break;
    }
    case 10:
        // A null source and counts from -3 to 0 are expected to be refused.
        ASSERT_FALSE(a.AppEnd(nullptr, 1));
        if (n > 0) {
            ASSERT_FALSE(a.AppEnd(&a[0], r.Int(-3, 0)));
        }
        break;
    case 11:  // an element changed in place through the reference
        if (n > 0) {
            // operator[] gives a writable element, changed in place.
            a[k] += C_WString(t.c_str());
            m[static_cast<size_t>(k)] += t;
        }
        break;
    }
    ASSERT_EQ(static_cast<int>(m.size()), a.Length());
    // Capacity never falls below Length, whatever Reserve was asked for.
    ASSERT_LE(a.Length(), a.Capacity());
    for (int x = 0; x < a.Length(); ++x) ASSERT_EQ(Show(m[static_cast<size_t>(x)]), Show(W(a[x]))) << "element " << x;
}

TEST(StringDifferential, ArrayStringAgreesWithTheModel)
{
    Random r(0x5eed0003u);
    for (int sequence = 0; sequence < kSequences / 4; ++sequence) {
        C_WArrayString a;
        std::vector<std::wstring> m;
        std::ostringstream log;
        for (int step = 0; step < kStepsPerSequence; ++step) {
            ArrayStep(r, a, m, log);
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "sequence " << sequence << ", steps:" << log.str();
                return;
            }
        }
    }
}

}  // namespace
