// Byte buffers: C_Memory and the append buffers C_StringMemory, C_WStringMemory, C_BinaryMemory.
#include "foundation/memory.h"

#include <cstring>
#include <cwchar>
#include <cstdint>

#include "foundation/wide_string.h"

namespace tarnel {

namespace {

unsigned long Min(unsigned long a, unsigned long b)
{
    return a < b ? a : b;
}

// True when [p, p + bytes) lies inside the block: such a source must be copied aside before the block moves.
bool Inside(const void* p, unsigned long bytes, const C_Memory& memory)
{
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(memory.GetMemoryEx());
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    return begin != 0 && at + bytes > begin && at < begin + memory.GetSize();
}

// A source that may lie in the destination's block is taken from a private copy.
class C_SafeSource
{
public:
    C_SafeSource(const void* source, unsigned long bytes, const C_Memory& destination) : m_pSource(source)
    {
        if (Inside(source, bytes, destination)) {
            m_Copy.CreateBuffer(bytes);
            m_Copy.CopyBuffer(source, bytes);
            m_pSource = m_Copy.GetMemoryEx();
        }
    }
    const void* Get() const { return m_pSource; }

private:
    const void* m_pSource;
    C_Memory m_Copy;
};

// Text buffers grow by half again of what is needed, so long accumulations reallocate rarely.
unsigned long GrownUnits(unsigned long needed)
{
    return needed + needed / 2;
}

} // namespace

// ---------------------------------------------------------------- C_Memory

C_Memory::C_Memory() : m_pBlock(nullptr), m_nSize(0)
{
}

C_Memory::C_Memory(const unsigned long& size) : m_pBlock(nullptr), m_nSize(0)
{
    CreateBuffer(size);
}

C_Memory::~C_Memory()
{
    DeleteBuffer();
}

int C_Memory::CreateBuffer(const unsigned long& size)
{
    if (size == 0)
        return 0;
    unsigned char* block = new unsigned char[size];
    std::memset(block, 0, size);
    DeleteBuffer();
    m_pBlock = block;
    m_nSize = size;
    return 1;
}

int C_Memory::ReCreateBuffer(const unsigned long& size)
{
    if (size == 0)
        return 0;
    if (!m_pBlock)
        return CreateBuffer(size);
    unsigned char* block = new unsigned char[size];
    std::memset(block, 0, size);
    std::memcpy(block, m_pBlock, Min(m_nSize, size));
    delete[] static_cast<unsigned char*>(m_pBlock);
    m_pBlock = block;
    m_nSize = size;
    return 1;
}

int C_Memory::DeleteBuffer()
{
    if (!m_pBlock)
        return 0;
    delete[] static_cast<unsigned char*>(m_pBlock);
    m_pBlock = nullptr;
    m_nSize = 0;
    return 1;
}

int C_Memory::CopyBuffer(const void* source, const unsigned long& count)
{
    if (!source || !m_pBlock || count > m_nSize)
        return 0;
    std::memmove(m_pBlock, source, count);
    return 1;
}

int C_Memory::CopyBuffer(const C_Memory& other, const unsigned long& count)
{
    if (!other.m_pBlock || count > other.m_nSize)
        return 0;
    return CopyBuffer(other.m_pBlock, count);
}

int C_Memory::CopyBuffer(const C_Memory& other)
{
    return CopyBuffer(other, other.m_nSize);
}

int C_Memory::ZeroBuffer()
{
    if (!m_pBlock)
        return 0;
    std::memset(m_pBlock, 0, m_nSize);
    return 1;
}

void* C_Memory::GetMemory() const
{
    return m_pBlock;
}

const void* C_Memory::GetMemoryEx() const
{
    return m_pBlock;
}

wchar_t* C_Memory::GetString() const
{
    return static_cast<wchar_t*>(m_pBlock);
}

unsigned long C_Memory::GetSize() const
{
    return m_nSize;
}

// ---------------------------------------------------------------- C_StringMemory

C_StringMemory::C_StringMemory() : m_nUsed(0)
{
}

C_StringMemory::C_StringMemory(const unsigned long& size) : m_Memory(size), m_nUsed(0)
{
}

C_StringMemory::C_StringMemory(const C_StringMemory& other) : I_Memory(), m_nUsed(0)
{
    if (other.m_Memory.GetMemory())
        _Assign(static_cast<const char*>(other.m_Memory.GetMemory()), other.m_nUsed);
}

C_StringMemory& C_StringMemory::operator=(const C_StringMemory& other)
{
    if (this == &other)
        return *this;
    Clear();
    if (other.m_Memory.GetMemory())
        _Assign(static_cast<const char*>(other.m_Memory.GetMemory()), other.m_nUsed);
    return *this;
}

C_StringMemory::~C_StringMemory()
{
}

int C_StringMemory::Create(const unsigned long& size)
{
    m_nUsed = 0;
    int result = m_Memory.CreateBuffer(size);
    if (Get())
        Get()[0] = '\0';
    return result;
}

int C_StringMemory::ReCreate(const unsigned long& size)
{
    if (size == 0)
        return 0;
    if (size >= m_Memory.GetSize())
        return m_Memory.ReCreateBuffer(size);
    if (m_nUsed > size - 1)
        m_nUsed = size - 1;
    if (!m_Memory.ReCreateBuffer(size)) {
        m_nUsed = 0;
        return 0;
    }
    Get()[m_nUsed] = '\0';
    return 1;
}

// Makes room for needed bytes (NUL included), keeping the content.
bool C_StringMemory::_Reserve(unsigned long needed)
{
    if (m_Memory.GetSize() >= needed)
        return true;
    return m_Memory.ReCreateBuffer(GrownUnits(needed)) != 0;
}

char* C_StringMemory::Add(const char* text)
{
    if (!text || !*text)
        return Get();
    return Add(text, 0, static_cast<int>(std::strlen(text)));
}

char* C_StringMemory::Add(const char* text, const int& offset, const int& count)
{
    if (!text || count <= 0 || offset < 0)
        return Get();
    unsigned long n = static_cast<unsigned long>(count);
    // The text may lie inside this buffer: copy it aside before the block moves.
    C_SafeSource copy(text + offset, n, m_Memory);
    if (!_Reserve(m_nUsed + n + 1))
        return Get();
    char* block = Get();
    std::memcpy(block + m_nUsed, copy.Get(), n);
    m_nUsed += n;
    block[m_nUsed] = '\0';
    return block;
}

C_StringMemory& C_StringMemory::operator<<(const char* text)
{
    Add(text);
    return *this;
}

C_StringMemory& C_StringMemory::operator+=(const char* text)
{
    Add(text);
    return *this;
}

char* C_StringMemory::Insert(const char* text)
{
    if (!text || !*text)
        return Get();
    return Insert(text, 0, static_cast<int>(std::strlen(text)));
}

char* C_StringMemory::Insert(const char* text, const int& offset, const int& count)
{
    if (!text || count <= 0 || offset < 0)
        return Get();
    unsigned long n = static_cast<unsigned long>(count);
    C_SafeSource copy(text + offset, n, m_Memory);
    if (!_Reserve(m_nUsed + n + 1))
        return Get();
    char* block = Get();
    std::memmove(block + n, block, m_nUsed);
    std::memcpy(block, copy.Get(), n);
    m_nUsed += n;
    block[m_nUsed] = '\0';
    return block;
}

// Replaces the content with count bytes; a block too small is replaced by one of the exact size.
void C_StringMemory::_Assign(const char* text, unsigned long count)
{
    if (count == 0) {
        Clear();
        return;
    }
    C_SafeSource copy(text, count, m_Memory);
    if (m_Memory.GetSize() < count + 1) {
        m_Memory.CreateBuffer(count + 1);
    }
    char* block = Get();
    std::memcpy(block, copy.Get(), count);
    block[count] = '\0';
    m_nUsed = count;
}

C_StringMemory& C_StringMemory::operator=(const char* text)
{
    if (!text || !*text)
        Clear();
    else
        _Assign(text, static_cast<unsigned long>(std::strlen(text)));
    return *this;
}

char* C_StringMemory::Get()
{
    return static_cast<char*>(m_Memory.GetMemory());
}

void* C_StringMemory::GetPointer()
{
    return m_Memory.GetMemory();
}

unsigned long C_StringMemory::Length() const
{
    return m_nUsed;
}

unsigned long C_StringMemory::Capacity() const
{
    return m_Memory.GetSize();
}

int C_StringMemory::Clear()
{
    m_Memory.ZeroBuffer();
    m_nUsed = 0;
    return 1;
}

int C_StringMemory::Delete()
{
    m_nUsed = 0;
    return m_Memory.DeleteBuffer();
}

// ---------------------------------------------------------------- C_WStringMemory

C_WStringMemory::C_WStringMemory() : m_nUsed(0)
{
}

C_WStringMemory::C_WStringMemory(const unsigned long& size) : m_Memory(size), m_nUsed(0)
{
}

C_WStringMemory::C_WStringMemory(const C_WStringMemory& other) : I_Memory(), m_nUsed(0)
{
    if (other.m_Memory.GetMemory())
        _Assign(other.m_Memory.GetString(), other.m_nUsed);
}

C_WStringMemory& C_WStringMemory::operator=(const C_WStringMemory& other)
{
    if (this == &other)
        return *this;
    Clear();
    if (other.m_Memory.GetMemory())
        _Assign(other.m_Memory.GetString(), other.m_nUsed);
    return *this;
}

C_WStringMemory::~C_WStringMemory()
{
}

int C_WStringMemory::Create(const unsigned long& size)
{
    m_nUsed = 0;
    int result = m_Memory.CreateBuffer(size);
    if (Get() && m_Memory.GetSize() >= sizeof(wchar_t))
        Get()[0] = L'\0';
    return result;
}

int C_WStringMemory::ReCreate(const unsigned long& size)
{
    if (size == 0)
        return 0;
    if (size >= m_Memory.GetSize())
        return m_Memory.ReCreateBuffer(size);
    unsigned long units = size / sizeof(wchar_t);
    // A block without room for the terminator would break the buffer's invariant.
    if (units == 0)
        return 0;
    if (m_nUsed > units - 1)
        m_nUsed = units - 1;
    if (!m_Memory.ReCreateBuffer(size)) {
        m_nUsed = 0;
        return 0;
    }
    Get()[m_nUsed] = L'\0';
    return 1;
}

// Makes room for needed units (NUL included), keeping the content.
bool C_WStringMemory::_Reserve(unsigned long needed)
{
    if (m_Memory.GetSize() / sizeof(wchar_t) >= needed)
        return true;
    return m_Memory.ReCreateBuffer(GrownUnits(needed) * sizeof(wchar_t)) != 0;
}

wchar_t* C_WStringMemory::Add(const wchar_t* text)
{
    if (!text || !*text)
        return Get();
    return Add(text, 0, static_cast<int>(std::wcslen(text)));
}

wchar_t* C_WStringMemory::Add(const wchar_t* text, const int& offset, const int& count)
{
    if (!text || count <= 0 || offset < 0)
        return Get();
    unsigned long n = static_cast<unsigned long>(count);
    C_SafeSource copy(text + offset, n * sizeof(wchar_t), m_Memory);
    if (!_Reserve(m_nUsed + n + 1))
        return Get();
    wchar_t* block = Get();
    std::memcpy(block + m_nUsed, copy.Get(), n * sizeof(wchar_t));
    m_nUsed += n;
    block[m_nUsed] = L'\0';
    return block;
}

wchar_t* C_WStringMemory::Add(const C_WString& text)
{
    return Add(text.GetString(), 0, text.Length());
}

C_WStringMemory& C_WStringMemory::operator<<(const wchar_t* text)
{
    Add(text);
    return *this;
}

C_WStringMemory& C_WStringMemory::operator+=(const wchar_t* text)
{
    Add(text);
    return *this;
}

C_WStringMemory& C_WStringMemory::operator<<(const C_WString& text)
{
    Add(text);
    return *this;
}

C_WStringMemory& C_WStringMemory::operator+=(const C_WString& text)
{
    Add(text);
    return *this;
}

wchar_t* C_WStringMemory::Insert(const wchar_t* text)
{
    if (!text || !*text)
        return Get();
    return Insert(text, 0, static_cast<int>(std::wcslen(text)));
}

wchar_t* C_WStringMemory::Insert(const wchar_t* text, const int& offset, const int& count)
{
    if (!text || count <= 0 || offset < 0)
        return Get();
    unsigned long n = static_cast<unsigned long>(count);
    C_SafeSource copy(text + offset, n * sizeof(wchar_t), m_Memory);
    if (!_Reserve(m_nUsed + n + 1))
        return Get();
    wchar_t* block = Get();
    std::memmove(block + n, block, m_nUsed * sizeof(wchar_t));
    std::memcpy(block, copy.Get(), n * sizeof(wchar_t));
    m_nUsed += n;
    block[m_nUsed] = L'\0';
    return block;
}

wchar_t* C_WStringMemory::Insert(const C_WString& text)
{
    return Insert(text.GetString(), 0, text.Length());
}

void C_WStringMemory::_Assign(const wchar_t* text, unsigned long count)
{
    if (count == 0) {
        Clear();
        return;
    }
    C_SafeSource copy(text, count * sizeof(wchar_t), m_Memory);
    if (m_Memory.GetSize() / sizeof(wchar_t) < count + 1)
        m_Memory.CreateBuffer((count + 1) * sizeof(wchar_t));
    wchar_t* block = Get();
    std::memcpy(block, copy.Get(), count * sizeof(wchar_t));
    block[count] = L'\0';
    m_nUsed = count;
}

C_WStringMemory& C_WStringMemory::operator=(const wchar_t* text)
{
    if (!text || !*text)
        Clear();
    else
        _Assign(text, static_cast<unsigned long>(std::wcslen(text)));
    return *this;
}

C_WStringMemory& C_WStringMemory::operator=(const C_WString& text)
{
    _Assign(text.GetString(), static_cast<unsigned long>(text.Length()));
    return *this;
}

wchar_t* C_WStringMemory::Get()
{
    return m_Memory.GetString();
}

void* C_WStringMemory::GetPointer()
{
    return m_Memory.GetMemory();
}

unsigned long C_WStringMemory::Length() const
{
    return m_nUsed;
}

unsigned long C_WStringMemory::Capacity() const
{
    return m_Memory.GetSize();
}

int C_WStringMemory::Clear()
{
    m_Memory.ZeroBuffer();
    m_nUsed = 0;
    return 1;
}

int C_WStringMemory::Delete()
{
    m_nUsed = 0;
    return m_Memory.DeleteBuffer();
}

// ---------------------------------------------------------------- C_BinaryMemory

C_BinaryMemory::C_BinaryMemory() : m_nUsed(0)
{
}

C_BinaryMemory::C_BinaryMemory(const unsigned long& size) : m_Memory(size), m_nUsed(0)
{
}

C_BinaryMemory::C_BinaryMemory(const C_BinaryMemory& other) : I_Memory(), m_nUsed(0)
{
    _Assign(other);
}

C_BinaryMemory& C_BinaryMemory::operator=(const C_BinaryMemory& other)
{
    if (this != &other)
        _Assign(other);
    return *this;
}

C_BinaryMemory::~C_BinaryMemory()
{
}

// A fresh block of exactly the other's used bytes; an empty other clears this one.
void C_BinaryMemory::_Assign(const C_BinaryMemory& other)
{
    if (other.m_nUsed == 0) {
        Clear();
        m_nUsed = 0;
        return;
    }
    m_Memory.CreateBuffer(other.m_nUsed);
    m_Memory.CopyBuffer(other.m_Memory, other.m_nUsed);
    m_nUsed = other.m_nUsed;
}

int C_BinaryMemory::Create(const unsigned long& size)
{
    m_nUsed = 0;
    return m_Memory.CreateBuffer(size);
}

int C_BinaryMemory::ReCreate(const unsigned long& size)
{
    if (size == 0)
        return 0;
    if (m_nUsed > size)
        m_nUsed = size;
    return m_Memory.ReCreateBuffer(size);
}

unsigned char* C_BinaryMemory::Add(const void* data, const int& count)
{
    return Add(static_cast<const unsigned char*>(data), 0, count);
}

unsigned char* C_BinaryMemory::Add(const unsigned char* data, const int& offset, const int& count)
{
    if (!data || count <= 0 || offset < 0)
        return Get();
    unsigned long n = static_cast<unsigned long>(count);
    C_SafeSource copy(data + offset, n, m_Memory);
    if (m_Memory.GetSize() - m_nUsed < n) {
        if (!m_Memory.ReCreateBuffer(m_Memory.GetSize() + n))
            return Get();
    }
    std::memcpy(Get() + m_nUsed, copy.Get(), n);
    m_nUsed += n;
    return Get();
}

bool C_BinaryMemory::operator==(const C_BinaryMemory& other) const
{
    if (m_nUsed != other.m_nUsed)
        return false;
    if (m_nUsed == 0)
        return true;
    return std::memcmp(m_Memory.GetMemoryEx(), other.m_Memory.GetMemoryEx(), m_nUsed) == 0;
}

bool C_BinaryMemory::operator!=(const C_BinaryMemory& other) const
{
    return !(*this == other);
}

char* C_BinaryMemory::GetStringA()
{
    if (m_Memory.GetSize() - m_nUsed < 1) {
        if (!m_Memory.ReCreateBuffer(m_nUsed + 1))
            return nullptr;
    }
    char* block = static_cast<char*>(m_Memory.GetMemory());
    block[m_nUsed] = '\0';
    return block;
}

wchar_t* C_BinaryMemory::GetStringW()
{
    if (m_Memory.GetSize() - m_nUsed < 2) {
        if (!m_Memory.ReCreateBuffer(m_nUsed + 2))
            return nullptr;
    }
    unsigned char* block = Get();
    block[m_nUsed] = 0;
    block[m_nUsed + 1] = 0;
    return reinterpret_cast<wchar_t*>(block);
}

wchar_t* C_BinaryMemory::GetString()
{
    return GetStringW();
}

unsigned char* C_BinaryMemory::Get()
{
    return static_cast<unsigned char*>(m_Memory.GetMemory());
}

void* C_BinaryMemory::GetPointer()
{
    return m_Memory.GetMemory();
}

unsigned long C_BinaryMemory::Length() const
{
    return m_nUsed;
}

unsigned long C_BinaryMemory::Capacity() const
{
    return m_Memory.GetSize();
}

int C_BinaryMemory::Clear()
{
    m_nUsed = 0;
    return m_Memory.ZeroBuffer();
}

int C_BinaryMemory::Delete()
{
    m_nUsed = 0;
    return m_Memory.DeleteBuffer();
}

} // namespace tarnel
