// The narrow value string C_String: the byte twin of C_WString, without a code-page conversion of its own.
#pragma once

namespace tarnel {

class C_WString;
class C_Memory;

// Value string of bytes with a 32-byte inline buffer. Indexes and lengths count bytes; searches
// give -1 for "none". Lengths are tracked explicitly, so SetBytes may store NUL bytes inside.
class C_String {
public:
    C_String();
    C_String(const char* text);
    C_String(const C_String& other);
    virtual ~C_String();

    C_String& operator=(const C_String& other);
    C_String& operator=(const char* text);
    C_String& operator=(const int& value);
    C_String& operator=(const char& value);

    C_String& operator+=(const C_String& text);
    C_String& operator+=(const char* text);
    C_String& operator+=(const int& value);
    C_String& operator+=(const char& value);
    C_String& operator<<(const C_String& text);
    void Clear();

    int Length() const;
    int ByteLength() const;
    const char* GetString() const;
    // The byte (0x80 and up come back negative), or the byte 0xFF for an index out of range.
    char CharAt(int index) const;
    bool Empty() const;

    // Byte searches compare the low 8 bits of `byte` as an unsigned value.
    int IndexOf(int byte, int from) const;
    int IndexOf(int byte) const;
    // An empty pointer text is found at `from`; an empty C_String is never found.
    int IndexOf(const char* text, int from) const;
    int IndexOf(const char* text) const;
    int IndexOf(const C_String& text, int from) const;
    int IndexOf(const C_String& text) const;
    int IndexOfWhich(const C_String& set, int from, int unit) const;
    int IndexOfSkip(const C_String& set, int from, int unit) const;
    int IndexOfSkipQuote(const C_String& text, int from) const;
    int LastIndexOf(int byte, int from) const;
    int LastIndexOf(int byte) const;
    // An empty text is found at the clamped start index.
    int LastIndexOf(const char* text, int from) const;
    int LastIndexOf(const char* text) const;
    int LastIndexOf(const C_String& text, int from) const;
    int LastIndexOf(const C_String& text) const;
    bool StartsWith(const char* text, int from) const;
    bool StartsWith(const char* text) const;
    bool StartsWith(const C_String& text, int from) const;
    bool StartsWith(const C_String& text) const;
    bool EndsWith(const char* text) const;
    bool EndsWith(const C_String& text) const;

    bool operator==(const C_String& other) const;
    bool operator!=(const C_String& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;
    // Ordering by unsigned byte values; CompareTo subtracts the first differing bytes as signed values.
    bool operator<(const C_String& other) const;
    bool operator<=(const C_String& other) const;
    bool operator>(const C_String& other) const;
    bool operator>=(const C_String& other) const;
    int CompareTo(const C_String& other) const;
    bool Equals(const C_String& other) const;

    C_String operator+(const C_String& text) const;
    C_String operator+(const char* text) const;
    C_String operator+(const int& value) const;
    C_String operator+(const char& value) const;
    C_String SubString(int start) const;
    C_String SubString(int start, int end) const;
    C_String ToUpper() const;
    C_String ToLower() const;
    C_String Trim() const;
    C_String TrimChars(const char* set, const int& unit) const;
    C_String TrimFirstChars(const char* set, const int& unit) const;
    C_String TrimLastChars(const char* set, const int& unit) const;
    C_String Squeeze(const char* set) const;
    C_String Enclose(const char* open, const char* close, int from, int* next, const int& keepMarkers) const;
    int EncloseInt(int from, int* next, int flags, int* digits) const;
    long long EncloseInt64(int from, int* next, int flags, int* digits) const;
    C_String Replace(char from, char to) const;
    C_String Replace(const char* from, const char* to) const;
    C_String Replace(const C_String& from, const C_String& to) const;
    C_String ToString() const;

    // Copies `count` bytes from source + offset and sets the length to `length` (count >= length).
    bool SetBytes(const void* source, int offset, int count, int length);
    // The bytes read in little-endian pairs as UTF-16 units; the inverse of C_WString::ToByteString.
    C_WString ToByteWString() const;
    // Copies the text and its NUL; returns Length() + 1 (0 for a null buffer).
    int ToCharArray(char* buffer) const;
    // Copies only when `size` is at least Length() + 1; returns Length() + 1 either way.
    int ToCharArrayEx(char* buffer, unsigned size) const;
    bool IsSJIS_1(int index) const;
    bool IsSJIS_2(int index) const;

    // Never cuts the output.
    static C_String Stringf(const char* format, ...);
    // Cut to the buffer's size - 1 bytes plus NUL.
    static C_String StringfEx(char* buffer, unsigned size, const char* format, ...);
    static C_String StringfEx(C_Memory* memory, const char* format, ...);

private:
    // Result hand-over: adopt takes ownership of a block of length + 1 bytes, otherwise the text is copied.
    C_String(char* buffer, const int& length, const bool& adopt);
    void _SetString(char* block, const int& length);
    void _SetString(char* block);
    void _SetStringStack(char*& buffer, const int& length);
    void _InitString();

    static C_String _Make(const char* text, int length);
    static C_String _Concat(const char* first, int firstLength, const char* second, int secondLength);
    char* _Buffer();
    void _Construct(const char* text, int length);
    C_String& _Assign(const char* text, int length);
    C_String& _Append(const char* text, int length);
    int _Find(const char* text, int length, int from) const;
    int _FindLast(const char* text, int length, int from) const;
    bool _StartsWith(const char* text, int length, int from) const;
    bool _EndsWith(const char* text, int length) const;
    int _Order(const C_String& other) const;
    bool _ChunkAt(int position, const C_String& set, int offset, int unit) const;
    bool _AnyChunkAt(int position, const C_String& set, int unit) const;
    C_String _Trim(const char* set, int unit, bool leading, bool trailing) const;
    C_String _Replace(const char* from, int fromLength, const char* to, int toLength) const;
    int _SkipQuoted(int position) const;

    char m_szBuffer[32];
    char* m_pHeap;
    int m_nLength;
    unsigned m_nCapacity;
};

}  // namespace tarnel
