// Byte buffers of the foundation library: the zero-filled block C_Memory and the append buffers
// C_StringMemory (narrow text), C_WStringMemory (UTF-16 text) and C_BinaryMemory (bytes).
#pragma once

namespace tarnel {

class C_String;
class C_WString;

// A zero-filled block of a given size. Not copyable: it owns its block alone.
class C_Memory {
public:
    C_Memory();
    explicit C_Memory(const unsigned long& size);
    virtual ~C_Memory();

    // 0 for size 0 (the old block stays); otherwise a new zero-filled block replaces the old one.
    int CreateBuffer(const unsigned long& size);
    // Resizes keeping the first min(old, new) bytes; added bytes are zero. 0 for size 0.
    int ReCreateBuffer(const unsigned long& size);
    // 0 when there is no block.
    int DeleteBuffer();
    // Copies count bytes to the start of the block; 0 (nothing copied) when they do not fit.
    int CopyBuffer(const void* source, const unsigned long& count);
    int CopyBuffer(const C_Memory& other, const unsigned long& count);
    int CopyBuffer(const C_Memory& other);
    int ZeroBuffer();

    void* GetMemory() const;
    const void* GetMemoryEx() const;
    wchar_t* GetString() const;
    unsigned long GetSize() const;

private:
    C_Memory(const C_Memory&);
    C_Memory& operator=(const C_Memory&);

    void* m_pBlock;
    unsigned long m_nSize;
};

// Common face of the append buffers.
class I_Memory {
public:
    virtual ~I_Memory() {}
    virtual void* GetPointer() = 0;
    // Units in use: bytes, or UTF-16 units for the wide buffer.
    virtual unsigned long Length() const = 0;
};

// Growable narrow text buffer; the byte at Length() is always NUL once a block exists.
class C_StringMemory : public I_Memory {
public:
    C_StringMemory();
    explicit C_StringMemory(const unsigned long& size);
    C_StringMemory(const C_StringMemory& other);
    C_StringMemory& operator=(const C_StringMemory& other);
    virtual ~C_StringMemory();

    int Create(const unsigned long& size);
    int ReCreate(const unsigned long& size);

    char* Add(const char* text);
    char* Add(const char* text, const int& offset, const int& count);
    char* Add(const C_String& text);  // defined with the narrow string
    C_StringMemory& operator<<(const char* text);
    C_StringMemory& operator+=(const char* text);
    C_StringMemory& operator<<(const C_String& text);  // defined with the narrow string
    C_StringMemory& operator+=(const C_String& text);  // defined with the narrow string

    char* Insert(const char* text);
    char* Insert(const char* text, const int& offset, const int& count);
    char* Insert(const C_String& text);  // defined with the narrow string

    C_StringMemory& operator=(const char* text);
    C_StringMemory& operator=(const C_String& text);  // defined with the narrow string

    char* Get();
    virtual void* GetPointer();
    virtual unsigned long Length() const;
    // Block size in bytes.
    unsigned long Capacity() const;
    int Clear();
    int Delete();

private:
    C_Memory m_Memory;
    unsigned long m_nUsed;
};

// Growable UTF-16 text buffer; the unit at Length() is always NUL once a block exists.
class C_WStringMemory : public I_Memory {
public:
    C_WStringMemory();
    explicit C_WStringMemory(const unsigned long& size);
    C_WStringMemory(const C_WStringMemory& other);
    C_WStringMemory& operator=(const C_WStringMemory& other);
    virtual ~C_WStringMemory();

    int Create(const unsigned long& size);
    int ReCreate(const unsigned long& size);

    wchar_t* Add(const wchar_t* text);
    wchar_t* Add(const wchar_t* text, const int& offset, const int& count);
    wchar_t* Add(const C_WString& text);
    C_WStringMemory& operator<<(const wchar_t* text);
    C_WStringMemory& operator+=(const wchar_t* text);
    C_WStringMemory& operator<<(const C_WString& text);
    C_WStringMemory& operator+=(const C_WString& text);

    wchar_t* Insert(const wchar_t* text);
    wchar_t* Insert(const wchar_t* text, const int& offset, const int& count);
    wchar_t* Insert(const C_WString& text);

    C_WStringMemory& operator=(const wchar_t* text);
    C_WStringMemory& operator=(const C_WString& text);

    wchar_t* Get();
    virtual void* GetPointer();
    // UTF-16 units in use.
    virtual unsigned long Length() const;
    // Block size in bytes.
    unsigned long Capacity() const;
    int Clear();
    int Delete();

private:
    C_Memory m_Memory;
    unsigned long m_nUsed;
};

// Growable byte buffer without terminator; grows exactly as much as an append needs.
class C_BinaryMemory : public I_Memory {
public:
    C_BinaryMemory();
    explicit C_BinaryMemory(const unsigned long& size);
    C_BinaryMemory(const C_BinaryMemory& other);
    C_BinaryMemory& operator=(const C_BinaryMemory& other);
    virtual ~C_BinaryMemory();

    int Create(const unsigned long& size);
    int ReCreate(const unsigned long& size);

    unsigned char* Add(const void* data, const int& count);
    unsigned char* Add(const unsigned char* data, const int& offset, const int& count);

    bool operator==(const C_BinaryMemory& other) const;
    bool operator!=(const C_BinaryMemory& other) const;

    // The content followed by a NUL byte (the block grows by one byte when full); null on failure.
    char* GetStringA();
    // The content followed by a two-byte NUL (the block grows when needed); null on failure.
    wchar_t* GetStringW();
    wchar_t* GetString();

    unsigned char* Get();
    virtual void* GetPointer();
    virtual unsigned long Length() const;
    unsigned long Capacity() const;
    int Clear();
    int Delete();

private:
    void _Assign(const C_BinaryMemory& other);

    C_Memory m_Memory;
    unsigned long m_nUsed;
};

}  // namespace tarnel
