// The UTF-16 value string C_WString and the growable string array C_WArrayString.
#pragma once

#include "foundation/containers.h"

namespace tarnel {

class C_String;
class C_Memory;

// Value string of UTF-16 units with a 32-unit inline buffer. Narrow text (char*) is taken and
// given in the ANSI code page. Indexes and lengths count units; searches give -1 for "none".
class C_WString {
public:
    C_WString();
    C_WString(const wchar_t* text);
    C_WString(const char* text);
    C_WString(const C_WString& other);
    C_WString(const C_String& text);  // defined with the narrow string
    virtual ~C_WString();

    C_WString& operator=(const C_WString& other);
    C_WString& operator=(const wchar_t* text);
    C_WString& operator=(const char* text);
    C_WString& operator=(const C_String& text);  // defined with the narrow string
    C_WString& operator=(const int& value);
    C_WString& operator=(const char& value);
    C_WString& operator=(const double& value);

    C_WString& operator+=(const C_WString& text);
    C_WString& operator+=(const wchar_t* text);
    C_WString& operator+=(const char* text);
    C_WString& operator+=(const wchar_t& unit);
    C_WString& operator+=(const int& value);
    C_WString& operator+=(const char& value);
    C_WString& operator+=(const double& value);
    C_WString& operator<<(const C_WString& text);
    // Exchanges the contents of two strings without copying heap blocks.
    void Swap(C_WString& other);
    void Clear();
    // Units of the heap block, terminator included; 0 while the inline buffer is in use.
    unsigned Capacity() const;

    int Length() const;
    int WByteLength() const;
    int ByteLength() const;
    const wchar_t* GetString() const;
    int CharAt(int index) const;
    bool Empty() const;

    int IndexOf(int unit, int from) const;
    int IndexOf(int unit) const;
    int IndexOf(const C_WString& text, int from) const;
    int IndexOf(const C_WString& text) const;
    int IndexOf(const char* text, int from) const;
    int IndexOf(const char* text) const;
    int IndexOfWhich(const C_WString& set, int from, int unit) const;
    int IndexOfSkip(const C_WString& set, int from, int unit) const;
    int IndexOfSkipQuote(const C_WString& text, int from) const;
    int LastIndexOf(int unit, int from) const;
    int LastIndexOf(int unit) const;
    int LastIndexOf(const C_WString& text, int from) const;
    int LastIndexOf(const C_WString& text) const;
    int LastIndexOf(const char* text, int from) const;
    int LastIndexOf(const char* text) const;
    bool StartsWith(const C_WString& text, int from) const;
    bool StartsWith(const C_WString& text) const;
    bool StartsWith(const char* text, int from) const;
    bool StartsWith(const char* text) const;
    bool EndsWith(const C_WString& text) const;
    bool EndsWith(const char* text) const;

    bool operator==(const C_WString& other) const;
    bool operator!=(const C_WString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;
    bool operator<(const C_WString& other) const;
    bool operator<=(const C_WString& other) const;
    bool operator>(const C_WString& other) const;
    bool operator>=(const C_WString& other) const;
    bool Equals(const C_WString& other) const;
    int CompareTo(const C_WString& other) const;

    C_WString operator+(const C_WString& text) const;
    C_WString operator+(const char* text) const;
    C_WString operator+(const int& value) const;
    C_WString operator+(const char& value) const;
    C_WString operator+(const double& value) const;
    C_WString ConcatWChar(wchar_t unit) const;
    C_WString SubString(int start) const;
    C_WString SubString(int start, int end) const;
    C_WString ToUpper() const;
    C_WString ToLower() const;
    C_WString Trim() const;
    C_WString TrimChars(const C_WString& set, const int& unit) const;
    C_WString TrimFirstChars(const C_WString& set, const int& unit) const;
    C_WString TrimLastChars(const C_WString& set, const int& unit) const;
    C_WString TrimChars(const char* set, const int& unit) const;
    C_WString TrimFirstChars(const char* set, const int& unit) const;
    C_WString TrimLastChars(const char* set, const int& unit) const;
    C_WString Squeeze(const C_WString& set) const;
    C_WString Squeeze(const char* set) const;
    C_WString Enclose(const C_WString& open, const C_WString& close, int from, int* next, const int& keepMarkers) const;
    C_WString Enclose(const char* open, const char* close, int from, int* next, const int& keepMarkers) const;
    long long EncloseInt64(int from, int* next, int flags, int* digits) const;
    int EncloseInt(int from, int* next, int flags, int* digits) const;
    C_WString Replace(wchar_t from, wchar_t to) const;
    C_WString Replace(const C_WString& from, const C_WString& to) const;
    C_WString Replace(const char* from, const char* to) const;
    C_WString ToWString() const;
    C_String ToString() const;      // defined with the narrow string
    C_String ToByteString() const;  // defined with the narrow string

    // Converts to the ANSI code page into buffer when it fits (size > byte count); returns the
    // size needed including the NUL either way, so ToCharArray(nullptr, 0) measures.
    int ToCharArray(char* buffer, unsigned size) const;

    // Formatting; output is cut to fit and always terminated.
    static C_WString Stringf(const wchar_t* format, ...);
    static C_WString StringfEx(wchar_t* buffer, unsigned count, const wchar_t* format, ...);
    static C_WString StringfEx(C_Memory* memory, const wchar_t* format, ...);

private:
    // The narrow twin hands over its byte-pair results (ToByteWString) through the private constructor.
    friend class C_String;

    // Result hand-over: adopt takes ownership of a block of length + 1 units, otherwise the text is copied.
    C_WString(wchar_t* buffer, const int& length, const bool& adopt);
    void _SetString(wchar_t* block, const int& length);
    void _SetStringStack(const wchar_t* buffer, const int& length);
    void _InitString();
    C_WString& _common_eq(common::Pointer<wchar_t> source, const unsigned& length);
    C_WString& _Append(const wchar_t* text, int count);
    C_WString& _AssignNarrow(const char* text);
    C_WString& _AppendNarrow(const char* text);
    wchar_t* _Buffer();
    bool _ChunkAt(int position, const wchar_t* set, int chunk, int unit) const;
    C_WString _Trim(const C_WString& set, int unit, bool leading, bool trailing) const;

    wchar_t m_szBuffer[32];
    wchar_t* m_pHeap;
    int m_nLength;
    unsigned m_nCapacity;
};

// Growable array of C_WString values.
class C_WArrayString {
public:
    C_WArrayString();
    C_WArrayString(const C_WArrayString& other);
    C_WArrayString& operator=(const C_WArrayString& other);
    virtual ~C_WArrayString();

    void Destroy();
    void Clear();
    void Reserve(const int& n);

    bool AppEnd(const C_WString* strings, const int& count);
    bool AppEnd(const C_WString& text);
    C_WArrayString& operator<<(const C_WString& text);
    C_WArrayString& operator+=(const C_WString& text);
    C_WArrayString& operator+=(const C_WArrayString& other);
    bool Insert(const C_WString& text);

    // The index must be below Length().
    C_WString& GetString(const int& index) const;
    C_WString& operator[](const int& index) const;

    int Length() const;
    int Capacity() const;
    int ReserveSize() const;

    bool operator==(const C_WArrayString& other) const;
    bool operator!=(const C_WArrayString& other) const;

    // Fields of text between separators; a trailing separator ends the last field.
    static C_WArrayString ParseString(C_WString text, const wchar_t& separator);

private:
    void _Grow(int capacity);
    void _MoveInto(C_WString* strings) const;
    void _AppendEach(const C_WArrayString& other);

    int m_nCapacity;
    int m_nLength;
    int m_nReserveSize;
    C_WString* m_pStrings;
};

}  // namespace tarnel
