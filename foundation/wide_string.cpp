// The UTF-16 value string C_WString and the string array C_WArrayString.
#include "foundation/wide_string.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "foundation/memory.h"

namespace tarnel {

namespace {

// Size of the inline buffer in units, terminator included. The constructor from wide text keeps up
// to 31 units inline, while _SetStringStack and _Append keep up to 30.
const int kInlineUnits = 32;
// Heap blocks carry this many units beyond the text, terminator included: 255 spare units.
const int kHeapSlack = 256;
// Stringf cuts its output at 1023 units plus the terminator.
const int kFormatUnits = 1024;
// Room for any "%d", "%c" or "%f" result; "%f" of the largest double needs over 300 bytes.
const int kNumberBytes = 512;
// Arrays that grow get this many element slots beyond the count they need.
const int kArrayGrowth = 512;

// Narrow text (ANSI code page) to a fresh block owned by the returned handle. An empty or
// unconvertible text gives an empty handle and length 0.
common::Pointer<wchar_t> NarrowToWide(const char* text, int* length)
{
    common::Pointer<wchar_t> result;
    *length = 0;
    if (!text || !*text) return result;
    int bytes = static_cast<int>(std::strlen(text));
    // An ANSI code page conversion yields at most one UTF-16 unit per input byte, so bytes + 1
    // units hold the result and its terminator.
    wchar_t* block = new wchar_t[bytes + 1];
    int units = MultiByteToWideChar(CP_ACP, 0, text, bytes, block, bytes + 1);
    if (units <= 0) {
        delete[] block;
        return result;
    }
    block[units] = L'\0';
    // The block is handed to the returned handle, which, as the comment above says, owns it.
    // length receives only the units, without the terminator.
    result.Attach(block, true, units + 1, true);
    *length = units;
    return result;
}

bool IsQuote(wchar_t unit) { return unit == L'"' || unit == L'\''; }

// Index just after the quoted section opened at 'open' (a backslash skips the unit after it);
// length when it is never closed.
int SkipQuoted(const wchar_t* text, int length, int open)
{
    wchar_t quote = text[open];
    int p = open + 1;
    while (p < length) {
        // A backslash skips the unit after it, even an escaped quote. Example: in 'a\'b' x the
        // walk goes 1, 2, 4, 5 and returns 6. A trailing backslash can push p past length, and the
        // loop then ends with length.
        if (text[p] == L'\\') {
            p += 2;
            continue;
        }
        if (text[p] == quote) return p + 1;
        ++p;
    }
    return length;
}

// Flag bit 1 selects single quotes and bit 2 double quotes. EncloseInt64 uses bit 4 for angle
// sections.
bool QuoteFlagged(wchar_t unit, int flags) { return ((flags & 1) && unit == L'\'') || ((flags & 2) && unit == L'"'); }

// Index just after the '>' closing the section opened at 'open', skipping flagged quotes inside.
int SkipAngle(const wchar_t* text, int length, int open, int flags)
{
    int p = open + 1;
    while (p < length) {
        if (QuoteFlagged(text[p], flags)) {
            p = SkipQuoted(text, length, p);
            continue;
        }
        if (text[p] == L'>') return p + 1;
        ++p;
    }
    return length;
}

// Counted wide printing that always terminates and cuts what does not fit.
void PrintInto(wchar_t* buffer, unsigned count, const wchar_t* format, va_list args)
{
    // Callers pass a count of at least 1. _TRUNCATE cuts output that does not fit instead of
    // failing, and the last unit is forced to a terminator either way.
    buffer[0] = L'\0';
    _vsnwprintf_s(buffer, count, _TRUNCATE, format, args);
    buffer[count - 1] = L'\0';
}

}  // namespace

// ---------------------------------------------------------------- storage

void C_WString::_InitString()
{
    // Used by every constructor before anything else, so the destructor's delete[] m_pHeap and
    // _Buffer() always see a defined pointer.
    std::memset(m_szBuffer, 0, sizeof(m_szBuffer));
    m_pHeap = nullptr;
    m_nLength = 0;
    m_nCapacity = 0;
}

// The heap block takes precedence once it exists; a string never returns to the inline buffer by
// assignment.
wchar_t* C_WString::_Buffer() { return m_pHeap ? m_pHeap : m_szBuffer; }

// Adopts a block of length + 1 units holding the text and its terminator.
void C_WString::_SetString(wchar_t* block, const int& length)
{
    // block must come from new[] with length + 1 units. Its capacity is exact, with no slack, so
    // the next append that grows the string reallocates.
    delete[] m_pHeap;
    m_pHeap = block;
    m_nLength = length;
    m_nCapacity = static_cast<unsigned>(length) + 1;
    m_pHeap[length] = L'\0';
}

// Copies a short text inline, a longer one into a heap block of exactly its size.
void C_WString::_SetStringStack(const wchar_t* buffer, const int& length)
{
    // Short text goes inline. Longer text is copied into an exact-size block adopted through
    // _SetString.
    if (length < kInlineUnits - 1) {
        std::wmemcpy(m_szBuffer, buffer, length);
        m_szBuffer[length] = L'\0';
        m_nLength = length;
        return;
    }
    wchar_t* block = new wchar_t[length + 1];
    std::wmemcpy(block, buffer, length);
    _SetString(block, length);
}

C_WString::C_WString() { _InitString(); }

C_WString::C_WString(const wchar_t* text)
{
    _InitString();
    if (!text) return;
    int length = static_cast<int>(std::wcslen(text));
    // Texts of up to 31 units go inline. Longer ones get a block with 256 spare units, so later
    // appends can grow in place.
    if (length < kInlineUnits) {
        std::wmemcpy(m_szBuffer, text, length);
    } else {
        m_pHeap = new wchar_t[length + kHeapSlack];
        m_nCapacity = static_cast<unsigned>(length + kHeapSlack);
        std::wmemcpy(m_pHeap, text, length);
    }
    _Buffer()[length] = L'\0';
    m_nLength = length;
}

C_WString::C_WString(const char* text)
{
    _InitString();
    _AssignNarrow(text);
}

C_WString::C_WString(const C_WString& other)
{
    _InitString();
    common::Pointer<wchar_t> source;
    // Wraps the other string's text so the shared assignment path copies it; the other string is
    // left unchanged.
    source.Attach(const_cast<wchar_t*>(other.GetString()), false, other.m_nLength + 1, true);
    _common_eq(source, static_cast<unsigned>(other.m_nLength));
}

C_WString::C_WString(wchar_t* buffer, const int& length, const bool& adopt)
{
    _InitString();
    // adopt takes over a new[] block of length + 1 units. Otherwise the text is copied, so buffer
    // may be a stack array.
    if (adopt)
        _SetString(buffer, length);
    else
        _SetStringStack(buffer, length);
}

C_WString::~C_WString() { delete[] m_pHeap; }

// Every assignment ends here. The source may lie in this object's own buffer.
C_WString& C_WString::_common_eq(common::Pointer<wchar_t> source, const unsigned& length)
{
    const wchar_t* text = source.Get();
    int n = static_cast<int>(length);
    if (!text) {
        text = L"";
        n = 0;
    }
    // Three cases decide where the text lands. Example: a string with a 300-unit heap block that
    // is given 100 units reuses the block; an inline string that is given 40 units gets a new
    // 296-unit block. A heap string stays on the heap even when the new text is short.
    if (!m_pHeap && n < kInlineUnits) {
        // wmemmove, not wmemcpy, because the source may overlap this buffer.
        std::wmemmove(m_szBuffer, text, n);
    } else if (m_pHeap && m_nCapacity >= length + 1) {
        std::wmemmove(m_pHeap, text, n);
    } else {
        // The new block is filled before the old one is deleted, since the text may lie in the old
        // block.
        wchar_t* block = new wchar_t[n + kHeapSlack];
        std::wmemcpy(block, text, n);
        delete[] m_pHeap;
        m_pHeap = block;
        m_nCapacity = static_cast<unsigned>(n + kHeapSlack);
    }
    m_nLength = n;
    _Buffer()[n] = L'\0';
    return *this;
}

C_WString& C_WString::_AssignNarrow(const char* text)
{
    // A null pointer leaves the string unchanged. An empty narrow text converts to an empty
    // handle, which _common_eq turns into an empty string.
    if (!text) return *this;
    int length = 0;
    common::Pointer<wchar_t> converted = NarrowToWide(text, &length);
    return _common_eq(converted, static_cast<unsigned>(length));
}

C_WString& C_WString::operator=(const C_WString& other)
{
    if (this == &other) return *this;
    common::Pointer<wchar_t> source;
    source.Attach(const_cast<wchar_t*>(other.GetString()), false, other.m_nLength + 1, true);
    return _common_eq(source, static_cast<unsigned>(other.m_nLength));
}

C_WString& C_WString::operator=(const wchar_t* text)
{
    if (!text) return *this;
    int length = static_cast<int>(std::wcslen(text));
    common::Pointer<wchar_t> source;
    source.Attach(const_cast<wchar_t*>(text), false, length + 1, true);
    return _common_eq(source, static_cast<unsigned>(length));
}

C_WString& C_WString::operator=(const char* text) { return _AssignNarrow(text); }

C_WString& C_WString::operator=(const int& value)
{
    char text[kNumberBytes];
    std::snprintf(text, sizeof(text), "%d", value);
    return _AssignNarrow(text);
}

C_WString& C_WString::operator=(const char& value)
{
    // A value of '\0' gives an empty text, so the string becomes empty.
    char text[8] = {value, '\0'};
    return _AssignNarrow(text);
}

C_WString& C_WString::operator=(const double& value)
{
    char text[kNumberBytes];
    std::snprintf(text, sizeof(text), "%f", value);
    return _AssignNarrow(text);
}

// Appends count units; the text may lie in this object's own buffer.
C_WString& C_WString::_Append(const wchar_t* text, int count)
{
    // Example: 20 inline units plus 15 make 35, so the text moves to a new block of 35 + 256 = 291
    // units.
    if (!text || count <= 0) return *this;
    int length = m_nLength + count;
    // Inline storage is kept only while the total stays below 31 units.
    if (!m_pHeap && length < kInlineUnits - 1) {
        std::wmemmove(m_szBuffer + m_nLength, text, count);
    } else if (m_pHeap && m_nCapacity >= static_cast<unsigned>(length) + 1) {
        std::wmemmove(m_pHeap + m_nLength, text, count);
    } else {
        wchar_t* block = new wchar_t[length + kHeapSlack];
        std::wmemcpy(block, GetString(), m_nLength);
        std::wmemcpy(block + m_nLength, text, count);  // before the old block goes
        delete[] m_pHeap;
        m_pHeap = block;
        m_nCapacity = static_cast<unsigned>(length + kHeapSlack);
    }
    m_nLength = length;
    _Buffer()[length] = L'\0';
    return *this;
}

C_WString& C_WString::_AppendNarrow(const char* text)
{
    int length = 0;
    common::Pointer<wchar_t> converted = NarrowToWide(text, &length);
    return _Append(converted.Get(), length);
}

C_WString& C_WString::operator+=(const C_WString& text) { return _Append(text.GetString(), text.m_nLength); }

C_WString& C_WString::operator+=(const wchar_t* text)
{
    if (!text) return *this;
    return _Append(text, static_cast<int>(std::wcslen(text)));
}

C_WString& C_WString::operator+=(const char* text) { return _AppendNarrow(text); }

C_WString& C_WString::operator+=(const wchar_t& unit)
{
    // A null unit is ignored, so the length always matches the position of the terminator.
    if (unit == L'\0') return *this;
    wchar_t text[8] = {unit, L'\0'};
    return _Append(text, 1);
}

C_WString& C_WString::operator+=(const int& value)
{
    char text[kNumberBytes];
    std::snprintf(text, sizeof(text), "%d", value);
    return _AppendNarrow(text);
}

C_WString& C_WString::operator+=(const char& value)
{
    char text[8] = {value, '\0'};
    return _AppendNarrow(text);
}

C_WString& C_WString::operator+=(const double& value)
{
    char text[kNumberBytes];
    std::snprintf(text, sizeof(text), "%f", value);
    return _AppendNarrow(text);
}

C_WString& C_WString::operator<<(const C_WString& text) { return *this += text; }

void C_WString::Swap(C_WString& other)
{
    if (this == &other) return;
    // Only fixed-size members are exchanged: the whole inline buffers, the heap pointers, lengths
    // and capacities. No text block is allocated or freed.
    wchar_t inline_[kInlineUnits];
    std::wmemcpy(inline_, m_szBuffer, kInlineUnits);
    std::wmemcpy(m_szBuffer, other.m_szBuffer, kInlineUnits);
    std::wmemcpy(other.m_szBuffer, inline_, kInlineUnits);
    wchar_t* heap = m_pHeap;
    m_pHeap = other.m_pHeap;
    other.m_pHeap = heap;
    const int length = m_nLength;
    m_nLength = other.m_nLength;
    other.m_nLength = length;
    const unsigned capacity = m_nCapacity;
    m_nCapacity = other.m_nCapacity;
    other.m_nCapacity = capacity;
}

void C_WString::Clear()
{
    // The heap block and its capacity stay, so refilling the string up to that capacity does not
    // allocate.
    m_nLength = 0;
    _Buffer()[0] = L'\0';
}

// 0 while the text is inline; after that it is the unit count of the heap block.
unsigned C_WString::Capacity() const { return m_nCapacity; }

// ---------------------------------------------------------------- access

int C_WString::Length() const { return m_nLength; }

// Two bytes per UTF-16 unit.
int C_WString::WByteLength() const { return m_nLength * 2; }

int C_WString::ByteLength() const
{
    const wchar_t* text = GetString();
    int bytes = 0;
    // An estimate, not a conversion: one byte for each unit up to 0xFF and two above it. Example:
    // "aé€" counts 1 + 1 + 2 = 4.
    for (int i = 0; i < m_nLength; ++i) bytes += text[i] > 0xFF ? 2 : 1;
    return bytes;
}

const wchar_t* C_WString::GetString() const { return m_pHeap ? m_pHeap : m_szBuffer; }

int C_WString::CharAt(int index) const
{
    // -1 for any index outside the text, so an empty string always answers -1.
    if (index < 0 || index >= m_nLength) return -1;
    return GetString()[index];
}

bool C_WString::Empty() const { return m_nLength == 0; }

// ---------------------------------------------------------------- search

int C_WString::IndexOf(int unit, int from) const
{
    // A from outside the text gives -1, so an empty string never matches.
    if (from < 0 || from >= m_nLength) return -1;
    const wchar_t* text = GetString();
    for (int i = from; i < m_nLength; ++i) {
        if (static_cast<int>(text[i]) == unit) return i;
    }
    return -1;
}

int C_WString::IndexOf(int unit) const { return IndexOf(unit, 0); }

int C_WString::IndexOf(const C_WString& text, int from) const
{
    if (from < 0 || from >= m_nLength || text.m_nLength == 0) return -1;
    const wchar_t* mine = GetString();
    const wchar_t* theirs = text.GetString();
    // Last start position where the pattern still fits. A pattern longer than this string makes it
    // negative and the loop never runs.
    int last = m_nLength - text.m_nLength;
    for (int i = from; i <= last; ++i) {
        if (std::wmemcmp(mine + i, theirs, text.m_nLength) == 0) return i;
    }
    return -1;
}

int C_WString::IndexOf(const C_WString& text) const { return IndexOf(text, 0); }

int C_WString::IndexOf(const char* text, int from) const
{
    if (!text || from < 0 || from >= m_nLength) return -1;
    C_WString converted(text);
    // An empty narrow pattern matches at from, whereas the wide overload answers -1 for an empty
    // pattern.
    if (converted.Empty()) return from;
    return IndexOf(converted, from);
}

int C_WString::IndexOf(const char* text) const { return IndexOf(text, 0); }

// Chunk k of set (unit units from k * unit) equals the text at position. Compared as a
// difference so that a huge unit cannot wrap the sum past the length.
bool C_WString::_ChunkAt(int position, const wchar_t* set, int chunk, int unit) const
{
    // Rejects a position where fewer than unit units remain, so the comparison never reads past
    // the terminator.
    if (position < 0 || position > m_nLength || unit > m_nLength - position) return false;
    return std::wmemcmp(GetString() + position, set + chunk * unit, unit) == 0;
}

int C_WString::IndexOfWhich(const C_WString& set, int from, int unit) const
{
    if (unit <= 0 || set.Empty() || from < 0) return -1;
    // Only whole chunks take part: a partial last chunk would be compared past the set's end.
    int chunks = set.m_nLength / unit;
    // Every unit position is tried, not only multiples of unit. Example: set L"\r\n" with unit 2
    // is one chunk and finds only the pair; with unit 1 it finds either unit alone.
    for (int p = from; p < m_nLength; ++p) {
        for (int k = 0; k < chunks; ++k) {
            if (_ChunkAt(p, set.GetString(), k, unit)) return p;
        }
    }
    return -1;
}

int C_WString::IndexOfSkip(const C_WString& set, int from, int unit) const
{
    if (unit <= 0 || from < 0) return -1;
    // An empty set skips nothing, so the answer is from itself while it lies inside the text.
    if (set.Empty()) return from < m_nLength ? from : -1;
    int chunks = set.m_nLength / unit;
    int p = from;
    while (p < m_nLength) {
        bool skipped = false;
        for (int k = 0; k < chunks; ++k) {
            if (_ChunkAt(p, set.GetString(), k, unit)) {
                skipped = true;
                break;
            }
        }
        if (!skipped) return p;
        // Steps by whole chunks. Example: text "  ab", set " ", unit 1, from 0 gives 2.
        p += unit;
    }
    return -1;
}

int C_WString::IndexOfSkipQuote(const C_WString& text, int from) const
{
    if (from < 0 || text.Empty()) return -1;
    const wchar_t* mine = GetString();
    int p = from;
    while (p < m_nLength) {
        // A quote runs to the next identical quote, with no backslash escapes here. Example:
        // searching `a "b" b` for "b" skips the quoted b and returns 6. An unclosed quote gives
        // -1, even if the text appears after it.
        if (IsQuote(mine[p])) {
            int close = IndexOf(mine[p], p + 1);
            if (close < 0) return -1;
            p = close + 1;
            continue;
        }
        if (StartsWith(text, p)) return p;
        ++p;
    }
    return -1;
}

int C_WString::LastIndexOf(int unit, int from) const
{
    // from is clamped to the last unit. A negative from, or an empty string, leaves the loop unrun
    // and gives -1.
    if (from >= m_nLength) from = m_nLength - 1;
    const wchar_t* text = GetString();
    for (int i = from; i >= 0; --i) {
        if (static_cast<int>(text[i]) == unit) return i;
    }
    return -1;
}

int C_WString::LastIndexOf(int unit) const { return LastIndexOf(unit, m_nLength - 1); }

int C_WString::LastIndexOf(const C_WString& text, int from) const
{
    if (text.m_nLength == 0) return -1;
    if (from >= m_nLength) from = m_nLength - 1;
    // A match must lie completely inside the string.
    int last = m_nLength - text.m_nLength;
    // Example: in "abcab", searching "ab" from 4 is clamped to 3 and returns 3.
    if (from > last) from = last;
    const wchar_t* mine = GetString();
    for (int i = from; i >= 0; --i) {
        if (std::wmemcmp(mine + i, text.GetString(), text.m_nLength) == 0) return i;
    }
    return -1;
}

int C_WString::LastIndexOf(const C_WString& text) const { return LastIndexOf(text, m_nLength - 1); }

int C_WString::LastIndexOf(const char* text, int from) const
{
    if (!text) return -1;
    return LastIndexOf(C_WString(text), from);
}

int C_WString::LastIndexOf(const char* text) const { return LastIndexOf(text, m_nLength - 1); }

bool C_WString::StartsWith(const C_WString& text, int from) const
{
    // from + length could wrap for a from near INT_MAX: compare against the room left instead.
    if (from < 0 || from > m_nLength - text.m_nLength) return false;
    // An empty pattern matches at any from between 0 and the length.
    return std::wmemcmp(GetString() + from, text.GetString(), text.m_nLength) == 0;
}

bool C_WString::StartsWith(const C_WString& text) const { return StartsWith(text, 0); }

bool C_WString::StartsWith(const char* text, int from) const
{
    if (!text || from < 0) return false;
    return StartsWith(C_WString(text), from);
}

bool C_WString::StartsWith(const char* text) const { return StartsWith(text, 0); }

bool C_WString::EndsWith(const C_WString& text) const
{
    // Compares the last units; an empty pattern always matches.
    if (text.m_nLength > m_nLength) return false;
    return std::wmemcmp(GetString() + m_nLength - text.m_nLength, text.GetString(), text.m_nLength) == 0;
}

bool C_WString::EndsWith(const char* text) const
{
    if (!text) return false;
    return EndsWith(C_WString(text));
}

// ---------------------------------------------------------------- comparison

bool C_WString::operator==(const C_WString& other) const { return Equals(other); }

bool C_WString::operator!=(const C_WString& other) const { return !Equals(other); }

bool C_WString::operator==(const char* text) const
{
    // A null text is unequal to every string, including an empty one.
    if (!text) return false;
    return Equals(C_WString(text));
}

bool C_WString::operator!=(const char* text) const { return !(*this == text); }

bool C_WString::Equals(const C_WString& other) const
{
    // Lengths are compared first, so wmemcmp only runs on equal lengths.
    return m_nLength == other.m_nLength && std::wmemcmp(GetString(), other.GetString(), m_nLength) == 0;
}

namespace {

// Unsigned unit order; a proper prefix orders first.
int Order(const wchar_t* a, int aLength, const wchar_t* b, int bLength)
{
    // Units are compared as unsigned 16-bit values, so the order follows code unit values, not any
    // locale.
    int shorter = aLength < bLength ? aLength : bLength;
    for (int i = 0; i < shorter; ++i) {
        unsigned ua = static_cast<unsigned short>(a[i]);
        unsigned ub = static_cast<unsigned short>(b[i]);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

}  // namespace

bool C_WString::operator<(const C_WString& other) const
{
    return Order(GetString(), m_nLength, other.GetString(), other.m_nLength) < 0;
}

bool C_WString::operator<=(const C_WString& other) const
{
    return Order(GetString(), m_nLength, other.GetString(), other.m_nLength) <= 0;
}

bool C_WString::operator>(const C_WString& other) const
{
    return Order(GetString(), m_nLength, other.GetString(), other.m_nLength) > 0;
}

bool C_WString::operator>=(const C_WString& other) const
{
    return Order(GetString(), m_nLength, other.GetString(), other.m_nLength) >= 0;
}

int C_WString::CompareTo(const C_WString& other) const
{
    // Example results: "abc" against "" gives 3, "" against "ab" gives -2, "a" against "c" gives
    // -2, and "ab" against "abc" gives -1. Only the sign agrees with Order; the magnitude varies.
    if (other.m_nLength == 0) return m_nLength;
    if (m_nLength == 0) return -other.m_nLength;
    const wchar_t* a = GetString();
    const wchar_t* b = other.GetString();
    int shorter = m_nLength < other.m_nLength ? m_nLength : other.m_nLength;
    for (int i = 0; i < shorter; ++i) {
        if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    if (m_nLength == other.m_nLength) return 0;
    return m_nLength > other.m_nLength ? 1 : -1;
}

// ---------------------------------------------------------------- new strings

namespace {

// A block of exactly length + 1 units for a result that will be adopted.
wchar_t* ResultBlock(int length)
{
    // Callers fill the first length units and pass the block to the adopting constructor, so every
    // result is exactly sized.
    wchar_t* block = new wchar_t[length + 1];
    block[length] = L'\0';
    return block;
}

}  // namespace

C_WString C_WString::operator+(const C_WString& text) const
{
    int length = m_nLength + text.m_nLength;
    wchar_t* block = ResultBlock(length);
    std::wmemcpy(block, GetString(), m_nLength);
    std::wmemcpy(block + m_nLength, text.GetString(), text.m_nLength);
    return C_WString(block, length, true);
}

C_WString C_WString::operator+(const char* text) const
{
    if (!text) return *this;
    return *this + C_WString(text);
}

C_WString C_WString::operator+(const int& value) const
{
    C_WString number;
    number = value;
    return *this + number;
}

C_WString C_WString::operator+(const char& value) const
{
    C_WString unit;
    unit = value;
    return *this + unit;
}

C_WString C_WString::operator+(const double& value) const
{
    C_WString number;
    number = value;
    return *this + number;
}

C_WString C_WString::ConcatWChar(wchar_t unit) const
{
    // A null unit would end the text early, so the copy is returned unchanged.
    if (unit == L'\0') return *this;
    wchar_t* block = ResultBlock(m_nLength + 1);
    std::wmemcpy(block, GetString(), m_nLength);
    block[m_nLength] = unit;
    return C_WString(block, m_nLength + 1, true);
}

// The end index is inclusive, so passing the last index returns everything from start on.
C_WString C_WString::SubString(int start) const { return SubString(start, m_nLength - 1); }

C_WString C_WString::SubString(int start, int end) const
{
    // Example with "hello": (1,3) gives "ell"; (1,5) gives "ello" because an end equal to the
    // length is clamped to the last unit; (2,1) gives an empty string.
    if (start < 0 || start >= m_nLength || end < start || end < 0 || end > m_nLength) return C_WString();
    if (end == m_nLength) end = m_nLength - 1;
    int length = end - start + 1;
    // Short results are built on the stack and copied, not adopted.
    if (length < kInlineUnits) {
        wchar_t stack[kInlineUnits];
        std::wmemcpy(stack, GetString() + start, length);
        stack[length] = L'\0';
        return C_WString(stack, length, false);
    }
    wchar_t* block = ResultBlock(length);
    std::wmemcpy(block, GetString() + start, length);
    return C_WString(block, length, true);
}

C_WString C_WString::ToUpper() const
{
    wchar_t* block = ResultBlock(m_nLength);
    const wchar_t* text = GetString();
    for (int i = 0; i < m_nLength; ++i)
        block[i] = (text[i] >= L'a' && text[i] <= L'z') ? static_cast<wchar_t>(text[i] - L'a' + L'A') : text[i];
    return C_WString(block, m_nLength, true);
}

C_WString C_WString::ToLower() const
{
    wchar_t* block = ResultBlock(m_nLength);
    const wchar_t* text = GetString();
    for (int i = 0; i < m_nLength; ++i)
        block[i] = (text[i] >= L'A' && text[i] <= L'Z') ? static_cast<wchar_t>(text[i] - L'A' + L'a') : text[i];
    return C_WString(block, m_nLength, true);
}

C_WString C_WString::Trim() const
{
    const wchar_t* text = GetString();
    int start = 0;
    int end = m_nLength;
    while (start < end && text[start] <= 0x20) ++start;
    while (end > start && text[end - 1] <= 0x20) --end;
    if (start == end) return C_WString();
    return SubString(start, end - 1);
}

C_WString C_WString::_Trim(const C_WString& set, int unit, bool leading, bool trailing) const
{
    // An empty set, a non-positive unit or an empty text returns an unchanged copy.
    if (unit <= 0 || Empty() || set.Empty()) return *this;
    int chunks = set.m_nLength / unit;
    int start = 0;
    int end = m_nLength;
    if (leading) {
        bool found = true;
        while (found && start < end) {
            found = false;
            for (int k = 0; k < chunks; ++k) {
                // Example: "--a--" with set "-" and unit 1 moves start to 2; the trailing pass
                // then moves end to 3, giving "a". With unit 2, set L"\r\n" trims only whole CRLF
                // pairs.
                if (unit <= end - start && _ChunkAt(start, set.GetString(), k, unit)) {
                    start += unit;
                    found = true;
                    break;
                }
            }
        }
    }
    if (trailing) {
        // The candidate never reaches the start: a text of chunks only keeps its first chunk here.
        bool found = true;
        while (found && end - unit > start) {
            found = false;
            for (int k = 0; k < chunks; ++k) {
                if (_ChunkAt(end - unit, set.GetString(), k, unit)) {
                    end -= unit;
                    found = true;
                    break;
                }
            }
        }
    }
    if (start >= end) return C_WString();
    return SubString(start, end - 1);
}

C_WString C_WString::TrimChars(const C_WString& set, const int& unit) const { return _Trim(set, unit, true, true); }

C_WString C_WString::TrimFirstChars(const C_WString& set, const int& unit) const
{
    return _Trim(set, unit, true, false);
}

C_WString C_WString::TrimLastChars(const C_WString& set, const int& unit) const
{
    return _Trim(set, unit, false, true);
}

C_WString C_WString::TrimChars(const char* set, const int& unit) const
{
    return _Trim(C_WString(set), unit, true, true);
}

C_WString C_WString::TrimFirstChars(const char* set, const int& unit) const
{
    return _Trim(C_WString(set), unit, true, false);
}

C_WString C_WString::TrimLastChars(const char* set, const int& unit) const
{
    return _Trim(C_WString(set), unit, false, true);
}

C_WString C_WString::Squeeze(const C_WString& set) const
{
    const wchar_t* text = GetString();
    bool anyUnit = set.Empty();
    // A unit repeating its predecessor goes when any unit may shrink or it belongs to the set.
    int kept = 0;
    for (int i = 0; i < m_nLength; ++i) {
        // Example: "aaabcc" with an empty set gives "abc", and with set "c" it gives "aaabc". The
        // first pass counts the kept units so the second pass fills an exactly sized block.
        bool drop = i > 0 && text[i] == text[i - 1] && (anyUnit || set.IndexOf(text[i]) >= 0);
        if (!drop) ++kept;
    }
    wchar_t* block = ResultBlock(kept);
    int at = 0;
    for (int i = 0; i < m_nLength; ++i) {
        bool drop = i > 0 && text[i] == text[i - 1] && (anyUnit || set.IndexOf(text[i]) >= 0);
        if (!drop) block[at++] = text[i];
    }
    return C_WString(block, kept, true);
}

C_WString C_WString::Squeeze(const char* set) const { return Squeeze(C_WString(set)); }

C_WString C_WString::Enclose(const C_WString& open, const C_WString& close, int from, int* next,
                             const int& keepMarkers) const
{
    // Example: `x[ab]y` with "[" and "]" gives "ab" and next 5. With keepMarkers it gives "[ab]".
    // When no open marker is found, the result is the two markers joined, or empty without
    // keepMarkers.
    int a = IndexOf(open, from);
    if (a < 0) {
        if (next) *next = -1;
        return keepMarkers ? open + close : C_WString();
    }
    // The close marker is searched from one unit after the open one: a quote pair works.
    int b = IndexOf(close, a + 1);
    if (b < 0) {
        if (next) *next = -1;
        // Without a close marker the rest of the text is returned, and next is -1.
        return keepMarkers ? SubString(a) + close : SubString(a + open.m_nLength);
    }
    if (next) *next = b + close.m_nLength;
    return keepMarkers ? SubString(a, b - 1) + close : SubString(a + open.m_nLength, b - 1);
}

C_WString C_WString::Enclose(const char* open, const char* close, int from, int* next, const int& keepMarkers) const
{
    return Enclose(C_WString(open), C_WString(close), from, next, keepMarkers);
}

long long C_WString::EncloseInt64(int from, int* next, int flags, int* digits) const
{
    const wchar_t* text = GetString();
    unsigned long long value = 0;
    bool negative = false;
    int count = 0;
    // A negative from skips the scan and reports no number.
    int p = from < 0 ? m_nLength : from;
    while (p < m_nLength) {
        wchar_t unit = text[p];
        if (unit >= L'0' && unit <= L'9') {
            // Digits beyond the 64-bit range wrap modulo 2^64, since the arithmetic is unsigned.
            value = value * 10 + static_cast<unsigned>(unit - L'0');
            ++count;
            ++p;
            continue;
        }
        // The first non-digit after a digit ends the number, and p is left on it.
        if (count > 0) break;
        if (unit == L'+') {
            ++p;
        } else if (unit == L'-') {
            // Each minus toggles the sign, and any other unit clears it. So "--5" gives 5, "- 5"
            // gives 5, and "id: -42;" gives -42 with next at the semicolon.
            negative = !negative;
            ++p;
        } else if (QuoteFlagged(unit, flags)) {
            negative = false;
            p = SkipQuoted(text, m_nLength, p);
        } else if ((flags & 4) && unit == L'<') {
            negative = false;
            p = SkipAngle(text, m_nLength, p, flags);
        } else {
            negative = false;
            ++p;
        }
    }
    if (digits) *digits = count;
    // A found number may itself be -1, so callers tell "no number" apart by digits being 0 or next
    // being -1.
    if (count == 0) {
        if (next) *next = -1;
        return -1;
    }
    if (next) *next = p;
    // Negated as unsigned: the signed negation of the lowest value is undefined.
    return static_cast<long long>(negative ? 0 - value : value);
}

int C_WString::EncloseInt(int from, int* next, int flags, int* digits) const
{
    // The 64-bit result is cut to int by the cast.
    return static_cast<int>(EncloseInt64(from, next, flags, digits));
}

C_WString C_WString::Replace(wchar_t from, wchar_t to) const
{
    wchar_t* block = ResultBlock(m_nLength);
    const wchar_t* text = GetString();
    for (int i = 0; i < m_nLength; ++i) block[i] = text[i] == from ? to : text[i];
    return C_WString(block, m_nLength, true);
}

C_WString C_WString::Replace(const C_WString& from, const C_WString& to) const
{
    if (from.Empty()) return *this;
    const wchar_t* text = GetString();
    int matches = 0;
    // Matches are counted left to right without overlap before the block is sized. Example: "aaa"
    // with "aa" to "b" has one match, so the length is 3 + 1 * (1 - 2) = 2 and the result is "ba".
    for (int p = 0; p < m_nLength;) {
        if (StartsWith(from, p)) {
            ++matches;
            p += from.m_nLength;
        } else {
            ++p;
        }
    }
    if (matches == 0) return *this;
    int length = m_nLength + matches * (to.m_nLength - from.m_nLength);
    wchar_t* block = ResultBlock(length);
    int at = 0;
    for (int p = 0; p < m_nLength;) {
        if (StartsWith(from, p)) {
            std::wmemcpy(block + at, to.GetString(), to.m_nLength);
            at += to.m_nLength;
            p += from.m_nLength;
        } else {
            block[at++] = text[p++];
        }
    }
    return C_WString(block, length, true);
}

C_WString C_WString::Replace(const char* from, const char* to) const
{
    // A null pattern or replacement returns an unchanged copy.
    if (!from || !to) return *this;
    return Replace(C_WString(from), C_WString(to));
}

C_WString C_WString::ToWString() const { return *this; }

// ---------------------------------------------------------------- narrow output, formatting

int C_WString::ToCharArray(char* buffer, unsigned size) const
{
    int bytes = 0;
    if (m_nLength > 0) {
        // Measure first: other code pages may need more than two bytes a unit.
        int needed = WideCharToMultiByte(CP_ACP, 0, GetString(), m_nLength, nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            C_Memory converted(static_cast<unsigned long>(needed) + 1);
            bytes = WideCharToMultiByte(CP_ACP, 0, GetString(), m_nLength, static_cast<char*>(converted.GetMemory()),
                                        needed, nullptr, nullptr);
            if (bytes < 0) bytes = 0;
            // bytes < size leaves room for the terminator.
            if (buffer && static_cast<unsigned>(bytes) < size) {
                std::memcpy(buffer, converted.GetMemory(), static_cast<size_t>(bytes));
                buffer[bytes] = '\0';
            }
            return bytes + 1;
        }
    }
    // An empty string, or one that cannot be converted, writes an empty text when there is room
    // and returns 1.
    if (buffer && size > 0) buffer[0] = '\0';
    return bytes + 1;
}

C_WString C_WString::Stringf(const wchar_t* format, ...)
{
    if (!format) return C_WString();
    wchar_t buffer[kFormatUnits] = {0};
    va_list args;
    va_start(args, format);
    PrintInto(buffer, kFormatUnits, format, args);
    va_end(args);
    return C_WString(buffer);
}

C_WString C_WString::StringfEx(wchar_t* buffer, unsigned count, const wchar_t* format, ...)
{
    if (!buffer || !format || count == 0) return C_WString();
    va_list args;
    va_start(args, format);
    PrintInto(buffer, count, format, args);
    va_end(args);
    return C_WString(buffer);
}

C_WString C_WString::StringfEx(C_Memory* memory, const wchar_t* format, ...)
{
    if (!memory || !format || !memory->GetString()) return C_WString();
    // The byte size is turned into units. A block smaller than one unit gives an empty string
    // without formatting.
    unsigned count = static_cast<unsigned>(memory->GetSize() / sizeof(wchar_t));
    if (count == 0) return C_WString();
    va_list args;
    va_start(args, format);
    PrintInto(memory->GetString(), count, format, args);
    va_end(args);
    return C_WString(memory->GetString());
}

// ---------------------------------------------------------------- C_WArrayString

C_WArrayString::C_WArrayString() : m_nCapacity(0), m_nLength(0), m_nReserveSize(0), m_pStrings(nullptr) {}

// Starts empty, then copies element by element through AppEnd.
C_WArrayString::C_WArrayString(const C_WArrayString& other)
    : m_nCapacity(0), m_nLength(0), m_nReserveSize(0), m_pStrings(nullptr)
{
    _AppendEach(other);
}

C_WArrayString& C_WArrayString::operator=(const C_WArrayString& other)
{
    if (this == &other) return *this;
    // The self check above matters, since Destroy frees the elements that would be copied.
    Destroy();
    _AppendEach(other);
    return *this;
}

// A copy is built one string at a time, so it grows as appends do (513 elements for a short array).
void C_WArrayString::_AppendEach(const C_WArrayString& other)
{
    for (int i = 0; i < other.m_nLength; ++i) AppEnd(other.m_pStrings[i]);
}

C_WArrayString::~C_WArrayString() { Destroy(); }

void C_WArrayString::Destroy()
{
    // Frees the elements and their text. Clear below keeps both.
    delete[] m_pStrings;
    m_pStrings = nullptr;
    m_nCapacity = 0;
    m_nLength = 0;
    m_nReserveSize = 0;
}

void C_WArrayString::Clear()
{
    // The element array and each element's memory stay. Elements past the length keep their old
    // text until they are overwritten.
    m_nLength = 0;
    m_nReserveSize = 0;
}

// Hands the current strings over to the first elements of `strings` (default-constructed):
// a swap, so growing never copies the strings' text.
void C_WArrayString::_MoveInto(C_WString* strings) const
{
    // The old elements are left with the empty strings swapped out of strings, so deleting the old
    // array frees no text twice.
    for (int i = 0; i < m_nLength; ++i) strings[i].Swap(m_pStrings[i]);
}

// New element array of the given capacity holding the current strings.
void C_WArrayString::_Grow(int capacity)
{
    // capacity must be at least the current length, or _MoveInto would write past the new array.
    C_WString* strings = new C_WString[capacity];
    _MoveInto(strings);
    delete[] m_pStrings;
    m_pStrings = strings;
    m_nCapacity = capacity;
}

void C_WArrayString::Reserve(const int& n)
{
    if (n < 0) return;
    // Reserve only ever grows the array, but the requested size is recorded even when it is
    // smaller than the capacity.
    if (m_nCapacity < n) _Grow(n);
    m_nReserveSize = n;
}

bool C_WArrayString::AppEnd(const C_WString* strings, const int& count)
{
    if (!strings || count < 1) return false;
    // Growth starts once length plus count reaches capacity. Example: the first single append to
    // an empty array makes room for 0 + 1 + 512 = 513 elements.
    if (m_nLength + count >= m_nCapacity) {
        // strings may be this array's own elements: copy them before the old array goes.
        int capacity = m_nLength + count + kArrayGrowth;
        C_WString* grown = new C_WString[capacity];
        for (int i = 0; i < count; ++i) grown[m_nLength + i] = strings[i];
        _MoveInto(grown);
        delete[] m_pStrings;
        m_pStrings = grown;
        m_nCapacity = capacity;
    } else {
        // Assignment into existing elements reuses their buffers where the text fits.
        for (int i = 0; i < count; ++i) m_pStrings[m_nLength + i] = strings[i];
    }
    m_nLength += count;
    return true;
}

bool C_WArrayString::AppEnd(const C_WString& text) { return AppEnd(&text, 1); }

C_WArrayString& C_WArrayString::operator<<(const C_WString& text)
{
    AppEnd(&text, 1);
    return *this;
}

C_WArrayString& C_WArrayString::operator+=(const C_WString& text)
{
    AppEnd(&text, 1);
    return *this;
}

C_WArrayString& C_WArrayString::operator+=(const C_WArrayString& other)
{
    // count is read before AppEnd, so appending an array to itself adds each element once.
    int count = other.m_nLength;
    AppEnd(other.m_pStrings, count);
    return *this;
}

bool C_WArrayString::Insert(const C_WString& text)
{
    if (m_nLength == 0) return AppEnd(&text, 1);
    C_WString copy(text);  // text may be one of the elements that move
    // Elements are shifted one place by assignment from the back, so each insert copies every
    // element's text.
    if (m_nLength + 1 >= m_nCapacity) _Grow(m_nLength + kArrayGrowth);
    for (int i = m_nLength; i > 0; --i) m_pStrings[i] = m_pStrings[i - 1];
    m_pStrings[0] = copy;
    ++m_nLength;
    return true;
}

// No range check: index must lie in [0, Length()). operator[] below has the same rule.
C_WString& C_WArrayString::GetString(const int& index) const { return m_pStrings[index]; }

C_WString& C_WArrayString::operator[](const int& index) const { return m_pStrings[index]; }

int C_WArrayString::Length() const { return m_nLength; }

int C_WArrayString::Capacity() const { return m_nCapacity; }

int C_WArrayString::ReserveSize() const { return m_nReserveSize; }

bool C_WArrayString::operator==(const C_WArrayString& other) const
{
    if (m_nLength != other.m_nLength) return false;
    for (int i = 0; i < m_nLength; ++i) {
        // Equality goes element by element through CompareTo.
        if (m_pStrings[i].CompareTo(other.m_pStrings[i]) != 0) return false;
    }
    return true;
}

bool C_WArrayString::operator!=(const C_WArrayString& other) const { return !(*this == other); }

C_WArrayString C_WArrayString::ParseString(C_WString text, const wchar_t& separator)
{
    C_WArrayString fields;
    if (text.Empty()) return fields;
    // text is a copy, so appending a final separator leaves the caller's string as it was, and it
    // lets the loop cut the last field too. Example: "a,b" becomes "a,b," and yields "a" and "b";
    // "a," yields only "a".
    if (text.CharAt(text.Length() - 1) != static_cast<int>(separator)) text += separator;
    const wchar_t* units = text.GetString();
    // Room for every field at once, as one AppEnd of all of them would make: appending a long
    // command output line by line would otherwise regrow the array once per 512 lines.
    int count = 0;
    for (int i = 0; i < text.Length(); ++i) {
        // One field per separator, counted before any field is cut.
        if (units[i] == separator) ++count;
    }
    fields._Grow(count + kArrayGrowth);
    int start = 0;
    for (int i = 0; i < text.Length(); ++i) {
        if (units[i] == separator) {
            // Each field is cut once and handed to its element, not cut and copied.
            C_WString field = text.SubString(start, i - 1);
            fields.m_pStrings[fields.m_nLength++].Swap(field);
            start = i + 1;
        }
    }
    return fields;
}

}  // namespace tarnel
