// C_String, and the members of C_WString, C_StringMemory and C_Integer that take or give a C_String.
#ifdef _MSC_VER
#define _CRT_SECURE_NO_WARNINGS
#endif

#include "foundation/narrow_string.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "foundation/option_parser.h"
#include "foundation/text_helpers.h"
#include "foundation/wide_string.h"

namespace tarnel {

namespace {

// Texts up to this length are kept inline when constructed or assigned (one byte for the NUL).
const int kInlineAssign = 31;
// Appending keeps the inline buffer only up to one byte less.
const int kInlineAppend = 30;
// Spare bytes of a heap block beyond the needed length.
const int kHeapSpare = 256;

// Null counts as length 0, so null can pass through to _Append, which then appends nothing.
int TextLength(const char* text) { return text == nullptr ? 0 : static_cast<int>(strlen(text)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Ends the text at `length` in a buffer of `room` bytes. A second NUL follows wherever there is
// room, so a byte string of UTF-16 units (ToByteString) stays readable as a wide text through
// every copy and assignment.
void EndText(char* buffer, int length, unsigned room)
{
    buffer[length] = 0;
    // Example: length 5 in a 32-byte room sets bytes 5 and 6 to NUL. Length 31 in the same room
    // sets only byte 31, because 32 < 32 fails.
    if (static_cast<unsigned>(length) + 1 < room) buffer[length + 1] = 0;
}

}  // namespace

// ---- storage ----------------------------------------------------------------------------------

C_String::C_String() { _InitString(); }

C_String::C_String(const char* text)
{
    _InitString();
    // A null text leaves the string empty.
    if (text != nullptr) _Construct(text, TextLength(text));
}

C_String::C_String(const C_String& other)
{
    _InitString();
    // Uses the other's length, so NUL bytes inside are copied too.
    _Construct(other.GetString(), other.m_nLength);
}

C_String::C_String(char* buffer, const int& length, const bool& adopt)
{
    _InitString();
    // Adopting takes ownership. The destructor frees the block with delete[], so it must come from
    // new[] and hold at least length + 1 bytes. Without adopting, the text is copied.
    if (adopt) {
        _SetString(buffer, length);
    } else {
        _SetStringStack(buffer, length);
    }
}

// Only the heap block is owned; the inline buffer needs no freeing.
C_String::~C_String() { delete[] m_pHeap; }

void C_String::_InitString()
{
    // Zeroing makes a fresh empty string a terminated text without any further write.
    memset(m_szBuffer, 0, sizeof(m_szBuffer));
    m_pHeap = nullptr;
    m_nLength = 0;
    m_nCapacity = 0;
}

void C_String::_SetString(char* block, const int& length)
{
    delete[] m_pHeap;
    m_pHeap = block;
    m_nLength = length;
    // Capacity counts only length + 1 bytes, whatever the adopted block's real size. Growth beyond
    // that allocates a new block.
    m_nCapacity = static_cast<unsigned>(length) + 1;
    m_pHeap[length] = 0;
}

void C_String::_SetString(char* block) { _SetString(block, TextLength(block)); }

void C_String::_SetStringStack(char*& buffer, const int& length)
{
    // Up to 30 bytes stay inline. Longer text goes to a new block of length + 2 bytes: its last
    // byte is zeroed here, and byte `length` by _SetString.
    if (length <= kInlineAppend) {
        memcpy(m_szBuffer, buffer, static_cast<size_t>(length));
        EndText(m_szBuffer, length, sizeof(m_szBuffer));
        m_nLength = length;
        return;
    }
    char* block = new char[length + 2];
    memcpy(block, buffer, static_cast<size_t>(length));
    block[length + 1] = 0;
    _SetString(block, length);
}

// Writable counterpart of GetString, for the in-place edits of ToUpper, ToLower and Replace.
char* C_String::_Buffer() { return m_pHeap != nullptr ? m_pHeap : m_szBuffer; }

void C_String::_Construct(const char* text, int length)
{
    if (length <= kInlineAssign) {
        memcpy(m_szBuffer, text, static_cast<size_t>(length));
        EndText(m_szBuffer, length, sizeof(m_szBuffer));
        m_nLength = length;
        return;
    }
    // Example: 40 bytes give a 296-byte block, with 255 bytes spare after the NUL.
    char* block = new char[length + kHeapSpare];
    memcpy(block, text, static_cast<size_t>(length));
    EndText(block, length, static_cast<unsigned>(length + kHeapSpare));
    m_pHeap = block;
    m_nLength = length;
    m_nCapacity = static_cast<unsigned>(length + kHeapSpare);
}

// `text` may point into this string's own storage, so copies use memmove and the old block is
// freed only after the copy.
C_String& C_String::_Assign(const char* text, int length)
{
    // The inline buffer is used only while the string has never gone to the heap. Once on the
    // heap, even a short text stays in the heap block.
    if (m_pHeap == nullptr && length <= kInlineAssign) {
        memmove(m_szBuffer, text, static_cast<size_t>(length));
        EndText(m_szBuffer, length, sizeof(m_szBuffer));
    } else if (m_pHeap != nullptr && m_nCapacity >= static_cast<unsigned>(length) + 1) {
        memmove(m_pHeap, text, static_cast<size_t>(length));
        EndText(m_pHeap, length, m_nCapacity);
    } else {
        // Example: capacity 296 and 300 bytes to assign need 301, so a new 556-byte block.
        char* block = new char[length + kHeapSpare];
        memcpy(block, text, static_cast<size_t>(length));
        EndText(block, length, static_cast<unsigned>(length + kHeapSpare));
        delete[] m_pHeap;
        m_pHeap = block;
        m_nCapacity = static_cast<unsigned>(length + kHeapSpare);
    }
    m_nLength = length;
    return *this;
}

C_String& C_String::_Append(const char* text, int length)
{
    if (text == nullptr || length <= 0) return *this;
    const int total = m_nLength + length;
    // Example: 20 inline bytes plus 15 make 35, which is over the inline limit, so a 291-byte heap
    // block.
    if (m_pHeap == nullptr && total <= kInlineAppend) {
        memmove(m_szBuffer + m_nLength, text, static_cast<size_t>(length));
        EndText(m_szBuffer, total, sizeof(m_szBuffer));
    } else if (m_pHeap != nullptr && m_nCapacity >= static_cast<unsigned>(total) + 1) {
        memmove(m_pHeap + m_nLength, text, static_cast<size_t>(length));
        EndText(m_pHeap, total, m_nCapacity);
    } else {
        char* block = new char[total + kHeapSpare];
        // The old content and the new text are both copied before the old block is freed, so a
        // text pointing into this string is still readable.
        memcpy(block, GetString(), static_cast<size_t>(m_nLength));
        memcpy(block + m_nLength, text, static_cast<size_t>(length));
        EndText(block, total, static_cast<unsigned>(total + kHeapSpare));
        delete[] m_pHeap;
        m_pHeap = block;
        m_nCapacity = static_cast<unsigned>(total + kHeapSpare);
    }
    m_nLength = total;
    return *this;
}

C_String C_String::_Make(const char* text, int length)
{
    if (length <= 0) return C_String();
    // Below 32 bytes the text goes through a stack copy and _SetStringStack. That keeps up to 30
    // bytes inline and puts 31 in a heap block.
    if (length < 32) {
        char local[32];
        memcpy(local, text, static_cast<size_t>(length));
        local[length] = 0;
        char* stack = local;
        return C_String(stack, length, false);
    }
    // Longer text gets a block of length + 2 that is adopted without a second copy. Its last byte
    // is zeroed here, and byte `length` by _SetString.
    char* block = new char[length + 2];
    memcpy(block, text, static_cast<size_t>(length));
    block[length + 1] = 0;
    return C_String(block, length, true);
}

C_String C_String::_Concat(const char* first, int firstLength, const char* second, int secondLength)
{
    const int total = firstLength + secondLength;
    if (total <= 0) return C_String();
    // Scratch join: _Make copies from it, and the vector is freed on return.
    std::vector<char> block(static_cast<size_t>(total) + 1);
    if (firstLength > 0) memcpy(&block[0], first, static_cast<size_t>(firstLength));
    if (secondLength > 0) memcpy(&block[firstLength], second, static_cast<size_t>(secondLength));
    return _Make(&block[0], total);
}

// ---- assignment and appending ---------------------------------------------------------------

C_String& C_String::operator=(const C_String& other)
{
    if (this == &other) return *this;
    return _Assign(other.GetString(), other.m_nLength);
}

C_String& C_String::operator=(const char* text)
{
    // Null leaves the current text unchanged.
    if (text == nullptr) return *this;
    return _Assign(text, TextLength(text));
}

C_String& C_String::operator=(const int& value)
{
    char local[32];
    snprintf(local, sizeof(local), "%d", value);
    return _Assign(local, TextLength(local));
}

C_String& C_String::operator=(const char& value)
{
    char local[8];
    // A char 0 prints as NUL, so strlen gives 0 and the string becomes empty.
    snprintf(local, sizeof(local), "%c", value);
    return _Assign(local, TextLength(local));
}

C_String& C_String::operator+=(const C_String& text) { return _Append(text.GetString(), text.m_nLength); }

C_String& C_String::operator+=(const char* text) { return _Append(text, TextLength(text)); }

C_String& C_String::operator+=(const int& value)
{
    char local[32];
    snprintf(local, sizeof(local), "%d", value);
    return _Append(local, TextLength(local));
}

C_String& C_String::operator+=(const char& value)
{
    char local[8];
    snprintf(local, sizeof(local), "%c", value);
    return _Append(local, TextLength(local));
}

C_String& C_String::operator<<(const C_String& text) { return *this += text; }

void C_String::Clear()
{
    // Keeps any heap block and its capacity; only the length and the first byte change.
    m_nLength = 0;
    _Buffer()[0] = 0;
}

// ---- access -----------------------------------------------------------------------------------

int C_String::Length() const { return m_nLength; }

// For this narrow string the byte count and the length are the same number.
int C_String::ByteLength() const { return m_nLength; }

const char* C_String::GetString() const { return m_pHeap != nullptr ? m_pHeap : m_szBuffer; }

char C_String::CharAt(int index) const
{
    // Out of range gives the byte 0xFF instead of reading outside the text.
    if (index < 0 || index >= m_nLength) return static_cast<char>(0xFF);
    return GetString()[index];
}

bool C_String::Empty() const { return m_nLength == 0; }

// ---- search -----------------------------------------------------------------------------------

int C_String::_Find(const char* text, int length, int from) const
{
    const char* s = GetString();
    // Plain scan. A needle longer than the rest of the text makes the bound fall below from, so
    // the loop never runs and gives -1. Example: "ca" in "abcabc" from 1 is found at 2.
    for (int p = from; p <= m_nLength - length; ++p) {
        if (memcmp(s + p, text, static_cast<size_t>(length)) == 0) return p;
    }
    return -1;
}

int C_String::_FindLast(const char* text, int length, int from) const
{
    // A from past the end starts at the last byte; a negative from gives -1. The scan begins no
    // later than m_nLength - length, so the compare stays inside. Example: "bc" in "abcabc" from 5
    // starts at 4 and finds 4.
    const int start = from >= m_nLength ? m_nLength - 1 : from;
    if (start < 0) return -1;
    // An empty needle matches at the start position.
    if (length == 0) return start;
    const char* s = GetString();
    for (int p = start < m_nLength - length ? start : m_nLength - length; p >= 0; --p) {
        if (memcmp(s + p, text, static_cast<size_t>(length)) == 0) return p;
    }
    return -1;
}

int C_String::IndexOf(int byte, int from) const
{
    if (from < 0 || from >= m_nLength) return -1;
    // Only the low byte counts, so -1 and 255 search for the same byte.
    const unsigned char wanted = static_cast<unsigned char>(byte & 0xFF);
    const char* s = GetString();
    for (int i = from; i < m_nLength; ++i) {
        if (static_cast<unsigned char>(s[i]) == wanted) return i;
    }
    return -1;
}

int C_String::IndexOf(int byte) const { return IndexOf(byte, 0); }

int C_String::IndexOf(const char* text, int from) const
{
    // from must be a valid index, so searching an empty string always gives -1.
    if (text == nullptr || from < 0 || from >= m_nLength) return -1;
    const int length = TextLength(text);
    // An empty C text matches at from. An empty C_String gives -1 instead.
    if (length == 0) return from;
    return _Find(text, length, from);
}

int C_String::IndexOf(const char* text) const { return IndexOf(text, 0); }

int C_String::IndexOf(const C_String& text, int from) const
{
    if (from < 0 || from >= m_nLength || text.m_nLength == 0) return -1;
    return _Find(text.GetString(), text.m_nLength, from);
}

int C_String::IndexOf(const C_String& text) const { return IndexOf(text, 0); }

// A chunk occurs only when it lies completely inside both the text and the set. The room left is
// compared instead of a sum, which a huge unit would wrap.
bool C_String::_ChunkAt(int position, const C_String& set, int offset, int unit) const
{
    if (position < 0 || position > m_nLength || unit > m_nLength - position) return false;
    if (offset < 0 || offset > set.m_nLength || unit > set.m_nLength - offset) return false;
    return memcmp(GetString() + position, set.GetString() + offset, static_cast<size_t>(unit)) == 0;
}

bool C_String::_AnyChunkAt(int position, const C_String& set, int unit) const
{
    // Only whole chunks can occur; stepping this way never wraps the offset.
    for (int offset = 0; unit <= set.m_nLength - offset; offset += unit) {
        // Example: set "abcde" with unit 2 tries "ab" and "cd"; the trailing "e" is never a chunk.
        if (_ChunkAt(position, set, offset, unit)) return true;
    }
    return false;
}

int C_String::IndexOfWhich(const C_String& set, int from, int unit) const
{
    // An empty set or a unit below 1 finds nothing.
    if (unit <= 0 || set.m_nLength == 0 || from < 0) return -1;
    // Steps one byte at a time, so a chunk can be found at any position, not only at multiples of
    // unit.
    for (int p = from; p < m_nLength; ++p) {
        if (_AnyChunkAt(p, set, unit)) return p;
    }
    return -1;
}

int C_String::IndexOfSkip(const C_String& set, int from, int unit) const
{
    if (unit <= 0 || from < 0) return -1;
    // Steps by whole chunks. With an empty set no chunk matches, so any from below the length is
    // returned. Example: "  x" with set " ", unit 1, from 0 gives 2.
    int p = from;
    while (p < m_nLength) {
        if (!_AnyChunkAt(p, set, unit)) return p;
        p += unit;
    }
    return -1;
}

int C_String::IndexOfSkipQuote(const C_String& text, int from) const
{
    if (from < 0 || text.m_nLength == 0) return -1;
    const char* s = GetString();
    int p = from;
    while (p < m_nLength) {
        // A quoted section is jumped over whole, with no backslash escapes. A match inside quotes
        // is never found, and an unclosed quote ends the search with -1.
        if (s[p] == '"' || s[p] == '\'') {
            const int close = IndexOf(static_cast<unsigned char>(s[p]), p + 1);
            if (close < 0) return -1;
            p = close + 1;
            continue;
        }
        // Example: searching "x=" in `"x=" x=` skips the quoted one and returns 5.
        if (_StartsWith(text.GetString(), text.m_nLength, p)) return p;
        ++p;
    }
    return -1;
}

int C_String::LastIndexOf(int byte, int from) const
{
    // A negative from makes the loop run zero times, giving -1.
    const int start = from >= m_nLength ? m_nLength - 1 : from;
    const unsigned char wanted = static_cast<unsigned char>(byte & 0xFF);
    const char* s = GetString();
    for (int i = start; i >= 0; --i) {
        if (static_cast<unsigned char>(s[i]) == wanted) return i;
    }
    return -1;
}

int C_String::LastIndexOf(int byte) const { return LastIndexOf(byte, m_nLength - 1); }

int C_String::LastIndexOf(const char* text, int from) const
{
    if (text == nullptr) return -1;
    return _FindLast(text, TextLength(text), from);
}

int C_String::LastIndexOf(const char* text) const { return LastIndexOf(text, m_nLength - 1); }

int C_String::LastIndexOf(const C_String& text, int from) const
{
    return _FindLast(text.GetString(), text.m_nLength, from);
}

int C_String::LastIndexOf(const C_String& text) const { return LastIndexOf(text, m_nLength - 1); }

bool C_String::_StartsWith(const char* text, int length, int from) const
{
    // from + length could wrap for a from near INT_MAX: compare against the room left instead.
    if (from < 0 || from > m_nLength - length) return false;
    // An empty text is a prefix at any from up to the length.
    return memcmp(GetString() + from, text, static_cast<size_t>(length)) == 0;
}

bool C_String::_EndsWith(const char* text, int length) const
{
    // An empty text is always a suffix.
    if (length > m_nLength) return false;
    return memcmp(GetString() + m_nLength - length, text, static_cast<size_t>(length)) == 0;
}

bool C_String::StartsWith(const char* text, int from) const
{
    // Null is never a prefix.
    return text != nullptr && _StartsWith(text, TextLength(text), from);
}

bool C_String::StartsWith(const char* text) const { return StartsWith(text, 0); }

bool C_String::StartsWith(const C_String& text, int from) const
{
    return _StartsWith(text.GetString(), text.m_nLength, from);
}

bool C_String::StartsWith(const C_String& text) const { return StartsWith(text, 0); }

bool C_String::EndsWith(const char* text) const { return text != nullptr && _EndsWith(text, TextLength(text)); }

bool C_String::EndsWith(const C_String& text) const { return _EndsWith(text.GetString(), text.m_nLength); }

// ---- comparison -------------------------------------------------------------------------------

bool C_String::operator==(const C_String& other) const { return Equals(other); }

bool C_String::operator!=(const C_String& other) const { return !Equals(other); }

bool C_String::operator==(const char* text) const
{
    // Null compares unequal. Because the lengths must match, a C text never equals a stored text
    // that has NUL bytes inside.
    if (text == nullptr) return false;
    const int length = TextLength(text);
    return length == m_nLength && memcmp(GetString(), text, static_cast<size_t>(length)) == 0;
}

bool C_String::operator!=(const char* text) const { return !(*this == text); }

bool C_String::Equals(const C_String& other) const
{
    // Length first, then every byte, so NUL bytes inside take part.
    return m_nLength == other.m_nLength && memcmp(GetString(), other.GetString(), static_cast<size_t>(m_nLength)) == 0;
}

// Unsigned bytes over the longer length; the shorter text's NUL makes a proper prefix order first.
int C_String::_Order(const C_String& other) const
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(GetString());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other.GetString());
    const int longer = m_nLength > other.m_nLength ? m_nLength : other.m_nLength;
    for (int i = 0; i < longer; ++i) {
        // Example: for "ab" against "abc", at i = 2 the shorter side reads 0 against 'c', giving
        // -1.
        const unsigned x = i < m_nLength ? a[i] : 0u;
        const unsigned y = i < other.m_nLength ? b[i] : 0u;
        if (x != y) return x < y ? -1 : 1;
    }
    // Only texts with NUL bytes inside get here unequal; the length keeps the order total.
    if (m_nLength == other.m_nLength) return 0;
    // Example: "a\0" against "a" agree byte for byte over 2 bytes, so the longer one orders last.
    return m_nLength < other.m_nLength ? -1 : 1;
}

bool C_String::operator<(const C_String& other) const { return _Order(other) < 0; }

bool C_String::operator<=(const C_String& other) const { return _Order(other) <= 0; }

bool C_String::operator>(const C_String& other) const { return _Order(other) > 0; }

bool C_String::operator>=(const C_String& other) const { return _Order(other) >= 0; }

int C_String::CompareTo(const C_String& other) const
{
    // An empty side gives the other's length: "" against "abc" gives -3, and "abc" against ""
    // gives 3.
    if (other.m_nLength == 0) return m_nLength;
    if (m_nLength == 0) return -other.m_nLength;
    // Signed bytes, unlike _Order: a byte of 0x80 or above orders below ASCII. The byte difference
    // itself is returned, e.g. "abc" against "abd" gives -1.
    const signed char* a = reinterpret_cast<const signed char*>(GetString());
    const signed char* b = reinterpret_cast<const signed char*>(other.GetString());
    const int shorter = m_nLength < other.m_nLength ? m_nLength : other.m_nLength;
    for (int i = 0; i < shorter; ++i) {
        if (a[i] != b[i]) return a[i] - b[i];
    }
    if (m_nLength == other.m_nLength) return 0;
    // After an equal common prefix only the sign of the length difference is returned: "ab"
    // against "abcd" gives -1.
    return m_nLength > other.m_nLength ? 1 : -1;
}

// ---- new strings ------------------------------------------------------------------------------

C_String C_String::operator+(const C_String& text) const
{
    return _Concat(GetString(), m_nLength, text.GetString(), text.m_nLength);
}

C_String C_String::operator+(const char* text) const
{
    // Null appends nothing; the result is a copy.
    if (text == nullptr) return *this;
    return _Concat(GetString(), m_nLength, text, TextLength(text));
}

C_String C_String::operator+(const int& value) const
{
    char local[32];
    snprintf(local, sizeof(local), "%d", value);
    return _Concat(GetString(), m_nLength, local, TextLength(local));
}

C_String C_String::operator+(const char& value) const
{
    char local[8];
    snprintf(local, sizeof(local), "%c", value);
    return _Concat(GetString(), m_nLength, local, TextLength(local));
}

C_String C_String::SubString(int start) const
{
    if (start < 0 || start >= m_nLength) return C_String();
    return _Make(GetString() + start, m_nLength - start);
}

C_String C_String::SubString(int start, int end) const
{
    // end is an inclusive last index, but end equal to the length is taken as the last byte.
    // Example: "hello" (1, 3) is "ell"; (1, 4) and (1, 5) both give "ello"; start equal to end
    // gives one byte.
    if (start < 0 || start >= m_nLength || end < start || end < 0 || end > m_nLength) return C_String();
    if (end == m_nLength) end = m_nLength - 1;
    return _Make(GetString() + start, end - start + 1);
}

C_String C_String::ToUpper() const
{
    // Works on a copy, passing each byte through toupper on its own.
    C_String result(*this);
    char* s = result._Buffer();
    for (int i = 0; i < result.m_nLength; ++i) {
        s[i] = static_cast<char>(toupper(static_cast<unsigned char>(s[i])));
    }
    return result;
}

C_String C_String::ToLower() const
{
    C_String result(*this);
    char* s = result._Buffer();
    for (int i = 0; i < result.m_nLength; ++i) {
        s[i] = static_cast<char>(tolower(static_cast<unsigned char>(s[i])));
    }
    return result;
}

C_String C_String::Trim() const
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(GetString());
    // Every byte at or below 0x20, spaces and control bytes alike, is cut from both ends.
    int start = 0;
    int end = m_nLength;
    while (start < end && s[start] <= 0x20) ++start;
    while (end > start && s[end - 1] <= 0x20) --end;
    return _Make(GetString() + start, end - start);
}

// The trailing scan stops when its candidate reaches the start, so TrimLastChars alone keeps a
// first chunk; TrimChars has already stripped leading chunks by then.
C_String C_String::_Trim(const char* set, int unit, bool leading, bool trailing) const
{
    // A null or empty set, a unit below 1 or an empty text returns an unchanged copy.
    if (set == nullptr || unit <= 0 || m_nLength == 0 || set[0] == 0) return *this;
    const C_String chunks(set);
    int start = 0;
    int end = m_nLength;
    // Example: "xxaxx" with set "x" and unit 1: start moves to 2. The trailing scan drops bytes 4
    // and 3 and stops when end - 1 reaches start, giving "a".
    if (leading) {
        while (start < end && unit <= end - start && _AnyChunkAt(start, chunks, unit)) start += unit;
    }
    if (trailing) {
        while (end - unit > start && _AnyChunkAt(end - unit, chunks, unit)) end -= unit;
    }
    return _Make(GetString() + start, end - start);
}

C_String C_String::TrimChars(const char* set, const int& unit) const { return _Trim(set, unit, true, true); }

C_String C_String::TrimFirstChars(const char* set, const int& unit) const { return _Trim(set, unit, true, false); }

C_String C_String::TrimLastChars(const char* set, const int& unit) const { return _Trim(set, unit, false, true); }

C_String C_String::Squeeze(const char* set) const
{
    // A null set counts as empty, and an empty set squeezes runs of every byte.
    const int setLength = TextLength(set);
    const char* s = GetString();
    std::vector<char> kept;
    kept.reserve(static_cast<size_t>(m_nLength) + 1);
    for (int i = 0; i < m_nLength; ++i) {
        // Example: "aabbb" with set "b" keeps "aab"; with an empty set it gives "ab".
        if (i > 0 && s[i] == s[i - 1] &&
            (setLength == 0 || memchr(set, s[i], static_cast<size_t>(setLength)) != nullptr)) {
            continue;
        }
        kept.push_back(s[i]);
    }
    if (kept.empty()) return C_String();
    return _Make(&kept[0], static_cast<int>(kept.size()));
}

C_String C_String::Enclose(const char* open, const char* close, int from, int* next, const int& keepMarkers) const
{
    const C_String openText(open);
    const C_String closeText(close);
    if (next != nullptr) *next = -1;
    // The close marker is searched from one byte after the open marker's start.
    const int a = IndexOf(openText, from);
    // Without an open marker, keepMarkers gives open plus close alone; otherwise the result is
    // empty. next stays -1.
    if (a < 0) return keepMarkers != 0 ? openText + closeText : C_String();
    const int b = IndexOf(closeText, a + 1);
    // Without a close marker the result is the rest from the open marker on (with kept markers,
    // plus the close marker appended), and next stays -1.
    if (b < 0) {
        if (keepMarkers != 0) return SubString(a) + closeText;
        return SubString(a + openText.m_nLength);
    }
    // Example: "x[ab]y" with "[" and "]" gives a = 1, b = 4, next = 5 and "ab"; with kept markers,
    // "[ab]".
    if (next != nullptr) *next = b + closeText.m_nLength;
    if (keepMarkers != 0) return SubString(a, b - 1) + closeText;
    return SubString(a + openText.m_nLength, b - 1);
}

// Skips the quoted section opening at `position`; a backslash escapes the byte after it.
// Returns the index after the closing quote (the length when it is missing).
int C_String::_SkipQuoted(int position) const
{
    const char* s = GetString();
    const char quote = s[position];
    int p = position + 1;
    while (p < m_nLength && s[p] != quote) {
        // A backslash makes the next byte, even a quote, part of the section. Example: in 'a\'b'
        // the escaped quote is passed and the final quote closes it.
        if (s[p] == '\\') ++p;
        ++p;
    }
    return p < m_nLength ? p + 1 : m_nLength;
}

long long C_String::EncloseInt64(int from, int* next, int flags, int* digits) const
{
    const char* s = GetString();
    unsigned long long value = 0;
    bool negative = false;
    int count = 0;
    // A negative from scans nothing, so the result is -1.
    int p = from < 0 ? m_nLength : from;
    while (p < m_nLength) {
        const char c = s[p];
        if (IsDigit(c)) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            ++count;
            ++p;
            continue;
        }
        // The first non-digit after a digit run ends the scan, and next points at it.
        if (count > 0) break;
        if (c == '+') {
            ++p;
        } else if (c == '-') {
            // Each '-' flips the sign, so "--5" gives 5. Any other byte in between resets it, so
            // "- 3" gives 3.
            negative = !negative;
            ++p;
        } else if (((flags & 1) != 0 && c == '\'') || ((flags & 2) != 0 && c == '"')) {
            // A skipped section counts as other bytes: the sign starts again, as in C_WString.
            negative = false;
            p = _SkipQuoted(p);
        } else if ((flags & 4) != 0 && c == '<') {
            negative = false;
            ++p;
            while (p < m_nLength && s[p] != '>') {
                if (((flags & 1) != 0 && s[p] == '\'') || ((flags & 2) != 0 && s[p] == '"')) {
                    p = _SkipQuoted(p);
                } else {
                    ++p;
                }
            }
            if (p < m_nLength) ++p;
        } else {
            negative = false;
            ++p;
        }
    }
    if (digits != nullptr) *digits = count;
    // No digit gives -1 with next -1. A parsed value of -1 is told apart by *digits being nonzero.
    if (count == 0) {
        if (next != nullptr) *next = -1;
        return -1;
    }
    if (next != nullptr) *next = p;
    // Example: "a-12b" from 0: 'a' resets the sign, '-' sets it, and the digits make 12 before
    // 'b'. The result is -12 with next 4.
    return static_cast<long long>(negative ? 0 - value : value);
}

int C_String::EncloseInt(int from, int* next, int flags, int* digits) const
{
    // The 64-bit value is narrowed to int.
    return static_cast<int>(EncloseInt64(from, next, flags, digits));
}

C_String C_String::Replace(char from, char to) const
{
    C_String result(*this);
    // Edits a copy in place over Length() bytes.
    char* s = result._Buffer();
    for (int i = 0; i < result.m_nLength; ++i) {
        if (s[i] == from) s[i] = to;
    }
    return result;
}

C_String C_String::_Replace(const char* from, int fromLength, const char* to, int toLength) const
{
    const char* s = GetString();
    std::vector<char> out;
    out.reserve(static_cast<size_t>(m_nLength) + 1);
    bool found = false;
    int p = 0;
    while (p < m_nLength) {
        // Matches are replaced left to right without overlap: "aaa" with "aa" to "b" gives "ba".
        if (_StartsWith(from, fromLength, p)) {
            out.insert(out.end(), to, to + toLength);
            p += fromLength;
            found = true;
        } else {
            out.push_back(s[p]);
            ++p;
        }
    }
    // No match returns a copy. A result left with no bytes is the empty string.
    if (!found) return *this;
    if (out.empty()) return C_String();
    return _Make(&out[0], static_cast<int>(out.size()));
}

C_String C_String::Replace(const char* from, const char* to) const
{
    // An empty `from` leaves the text as it is; an empty `to` deletes each match.
    if (from == nullptr || to == nullptr || from[0] == 0) return *this;
    return _Replace(from, TextLength(from), to, TextLength(to));
}

C_String C_String::Replace(const C_String& from, const C_String& to) const
{
    // Here an empty `to` also leaves the text unchanged, and so does an empty `from`.
    if (from.m_nLength == 0 || to.m_nLength == 0) return *this;
    return _Replace(from.GetString(), from.m_nLength, to.GetString(), to.m_nLength);
}

C_String C_String::ToString() const { return *this; }

// ---- byte access ------------------------------------------------------------------------------

bool C_String::SetBytes(const void* source, int offset, int count, int length)
{
    // count is the number of bytes copied and length the number counted as text. count must be at
    // least length, and the bytes between stay after the text.
    if (offset < 0 || length < 0 || count < 1 || source == nullptr || count < length) return false;
    const char* bytes = static_cast<const char*>(source) + offset;
    char* target;
    // Inline only while count + 1 fits in 31 bytes and the string has not gone to the heap yet.
    if (m_pHeap == nullptr && count + 1 <= kInlineAssign) {
        target = m_szBuffer;
        memmove(target, bytes, static_cast<size_t>(count));
    } else if (m_pHeap != nullptr && m_nCapacity >= static_cast<unsigned>(count) + 1) {
        target = m_pHeap;
        memmove(target, bytes, static_cast<size_t>(count));
    } else {
        // The source may be this string's own block: copy before the old block goes.
        target = new char[count + 1];
        memcpy(target, bytes, static_cast<size_t>(count));
        delete[] m_pHeap;
        m_pHeap = target;
        // The new block holds exactly count + 1 bytes, with no spare.
        m_nCapacity = static_cast<unsigned>(count) + 1;
    }
    // The spare byte after the copy keeps the text terminated even when the caller left out the NUL.
    target[count] = 0;
    m_nLength = length;
    return true;
}

C_WString C_String::ToByteWString() const
{
    // Pairs of bytes, low byte first. An odd last byte is dropped, so 5 bytes give 2 units.
    const int units = m_nLength / 2;
    if (units == 0) return C_WString();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(GetString());
    // Handed over with its length, so a zero unit inside does not cut the text.
    wchar_t* block = new wchar_t[units + 1];
    for (int i = 0; i < units; ++i) {
        block[i] = static_cast<wchar_t>(s[2 * i] | (s[2 * i + 1] << 8));
    }
    block[units] = L'\0';
    return C_WString(block, units, true);
}

int C_String::ToCharArray(char* buffer) const
{
    if (buffer == nullptr) return 0;
    // Copies the NUL as well, so buffer needs Length() + 1 bytes; the return value counts them.
    memcpy(buffer, GetString(), static_cast<size_t>(m_nLength) + 1);
    return m_nLength + 1;
}

int C_String::ToCharArrayEx(char* buffer, unsigned size) const
{
    // The needed size is returned even when nothing is copied, so a caller can ask with a null
    // buffer and then allocate.
    const int needed = m_nLength + 1;
    if (buffer != nullptr && size >= static_cast<unsigned>(needed)) {
        memcpy(buffer, GetString(), static_cast<size_t>(needed));
    }
    return needed;
}

bool C_String::IsSJIS_1(int index) const
{
    // Out of range gives false without calling the check.
    if (index < 0 || index >= m_nLength) return false;
    return common::System::is_sjis_kanji(static_cast<unsigned char>(GetString()[index])) != 0;
}

bool C_String::IsSJIS_2(int index) const
{
    if (index < 0 || index >= m_nLength) return false;
    return common::System::is_sjis_kanji2(static_cast<unsigned char>(GetString()[index])) != 0;
}

// ---- formatting -------------------------------------------------------------------------------

C_String C_String::Stringf(const char* format, ...)
{
    if (format == nullptr) return C_String();
    // Output that fits goes into local. `allocated` says whether the returned text is a heap block
    // that has to be freed here.
    char local[1024];
    memset(local, 0, sizeof(local));
    int allocated = 0;
    int length = 0;
    va_list arguments;
    va_start(arguments, format);
    char* output = common::tarnel_safe_vsnprintf_a(local, sizeof(local), format, arguments, &allocated, &length);
    va_end(arguments);
    if (output == nullptr) return C_String();
    // The result copies the output before that block is freed.
    C_String result = _Make(output, length);
    if (allocated != 0) delete[] output;
    return result;
}

namespace {

// Prints cut to size - 1 bytes and always terminates.
void PrintCut(char* buffer, unsigned size, const char* format, va_list arguments)
{
    // Prints at most size - 1 bytes, and the last byte is forced to NUL because a cut output may
    // end without one. Example: size 8 and output "abcdefghij" leave "abcdefg".
    _vsnprintf(buffer, size - 1, format, arguments);
    buffer[size - 1] = 0;
}

}  // namespace

C_String C_String::StringfEx(char* buffer, unsigned size, const char* format, ...)
{
    if (buffer == nullptr || format == nullptr || size == 0) return C_String();
    va_list arguments;
    va_start(arguments, format);
    PrintCut(buffer, size, format, arguments);
    va_end(arguments);
    // The result is a copy; the caller's buffer also keeps the printed text.
    return C_String(static_cast<const char*>(buffer));
}

C_String C_String::StringfEx(C_Memory* memory, const char* format, ...)
{
    // The block serves as the print buffer, so its old content is overwritten.
    if (memory == nullptr || format == nullptr || memory->GetMemory() == nullptr || memory->GetSize() == 0) {
        return C_String();
    }
    char* buffer = static_cast<char*>(memory->GetMemory());
    va_list arguments;
    va_start(arguments, format);
    PrintCut(buffer, static_cast<unsigned>(memory->GetSize()), format, arguments);
    va_end(arguments);
    return C_String(static_cast<const char*>(buffer));
}

// ---- C_WString members with narrow strings -----------------------------------------------------

C_WString::C_WString(const C_String& text) : C_WString(text.GetString()) {}

C_WString& C_WString::operator=(const C_String& text) { return *this = text.GetString(); }

C_String C_WString::ToString() const { return common::System::utf16_to_sjis(*this); }

C_String C_WString::ToByteString() const
{
    const int units = Length();
    if (units == 0) return C_String();
    const wchar_t* s = GetString();
    // Two extra zero bytes end the text. SetBytes copies all of them but counts only units * 2, so
    // both NULs stay after the text. Example: 3 units give 8 bytes with length 6.
    std::vector<char> bytes(static_cast<size_t>(units) * 2 + 2, 0);
    for (int i = 0; i < units; ++i) {
        bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((s[i] >> 8) & 0xFF);
    }
    C_String result;
    result.SetBytes(&bytes[0], 0, static_cast<int>(bytes.size()), units * 2);
    return result;
}

// ---- C_StringMemory members with narrow strings ------------------------------------------------

char* C_StringMemory::Add(const C_String& text) { return Add(text.GetString(), 0, text.Length()); }

C_StringMemory& C_StringMemory::operator<<(const C_String& text)
{
    Add(text);
    return *this;
}

C_StringMemory& C_StringMemory::operator+=(const C_String& text)
{
    Add(text);
    return *this;
}

char* C_StringMemory::Insert(const C_String& text) { return Insert(text.GetString(), 0, text.Length()); }

C_StringMemory& C_StringMemory::operator=(const C_String& text) { return *this = text.GetString(); }

// ---- C_Integer members with narrow strings -----------------------------------------------------

int C_Integer::ParseIntA(const C_String& text)
{
    // An empty text gives -1. Otherwise atoi reads a leading number and gives 0 when there is
    // none.
    if (text.Empty()) return -1;
    return atoi(text.GetString());
}

int C_Integer::IsInt(const C_String& text)
{
    if (text.Empty()) return 0;
    // Only ASCII digits count, so a sign or a blank gives 0.
    for (int i = 0; i < text.Length(); ++i) {
        if (!IsDigit(text.CharAt(i))) return 0;
    }
    return 1;
}

C_String C_Integer::ToString(int value) { return C_String::Stringf("%d", value); }

C_String C_Integer::ToString(unsigned int value) { return C_String::Stringf("%u", value); }

C_String C_Integer::ToHexString(int value) { return C_String::Stringf("%x", value); }

}  // namespace tarnel
