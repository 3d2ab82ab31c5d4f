// Byte buffers: C_Memory and the append buffers C_StringMemory, C_WStringMemory, C_BinaryMemory.
#include "foundation/memory.h"

#include <cstring>
#include <cwchar>
#include <cstdint>

#include "foundation/wide_string.h"

namespace tarnel {

namespace {

// Limits the bytes ReCreateBuffer keeps to the smaller of the old and new sizes.
unsigned long Min(unsigned long a, unsigned long b) { return a < b ? a : b; }

// True when [p, p + bytes) lies inside the block: such a source must be copied aside before the block moves.
bool Inside(const void* p, unsigned long bytes, const C_Memory& memory)
{
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(memory.GetMemoryEx());
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    // A null block holds nothing. Otherwise the range overlaps when it ends past the block's start
    // and begins before its end. Example: a 16-byte block at 1000 and a 4-byte source at 1010 give
    // 1014 > 1000 and 1010 < 1016, so the source is inside. Partial overlap at either end also
    // counts.
    return begin != 0 && at + bytes > begin && at < begin + memory.GetSize();
}

// A source that may lie in the destination's block is taken from a private copy.
class C_SafeSource {
public:
    // Meant to live as a local across the whole copy. While it lives, Get stays valid even after
    // the destination's block has been replaced and freed.
    C_SafeSource(const void* source, unsigned long bytes, const C_Memory& destination) : m_pSource(source)
    {
        if (Inside(source, bytes, destination)) {
            m_Copy.CreateBuffer(bytes);
            // m_Copy was just made exactly `bytes` long, so the bytes fit at its start.
            m_Copy.CopyBuffer(source, bytes);
            m_pSource = m_Copy.GetMemoryEx();
        }
    }
    const void* Get() const { return m_pSource; }

private:
    const void* m_pSource;
    // Owns the private copy; it has no block when the source lies outside the destination.
    C_Memory m_Copy;
};

// Length without the NUL. strlen needs a non-null text, so C_TextBuffer tests for null before
// calling either overload.
unsigned long TextLength(const char* text) { return static_cast<unsigned long>(std::strlen(text)); }

unsigned long TextLength(const wchar_t* text) { return static_cast<unsigned long>(std::wcslen(text)); }

// The one implementation of the narrow and the wide text buffer, over their unit type. It works
// on the buffer's own fields: the block (its size is the capacity in bytes) and the units in use.
// Invariant: once a block exists, the unit at index `used` is NUL.
template <class Unit>
class C_TextBuffer {
public:
    // A short-lived view. Each wrapper method builds one around its own m_Memory and m_nUsed, so
    // every change lands directly in the owning object's fields.
    C_TextBuffer(C_Memory& memory, unsigned long& used) : m_Memory(memory), m_nUsed(used) {}

    Unit* Get() const { return static_cast<Unit*>(m_Memory.GetMemory()); }

    int Create(unsigned long size)
    {
        // used is reset first, so a refused size still leaves an empty text.
        m_nUsed = 0;
        // A block without room for the terminator would break the invariant: refused as size 0.
        int result = size / sizeof(Unit) == 0 ? 0 : m_Memory.CreateBuffer(size);
        // Also when the size was refused: the old block then holds no text any more.
        if (Get() && m_Memory.GetSize() >= sizeof(Unit)) Get()[0] = Unit(0);
        return result;
    }

    int ReCreate(unsigned long size)
    {
        // A block without room for the terminator would break the invariant.
        unsigned long units = size / sizeof(Unit);
        if (units == 0) return 0;
        // Growing, or keeping the same size, keeps every unit and zero-fills the rest, so used and
        // its NUL stay valid. Without a block this is a plain zero-filled CreateBuffer.
        if (size >= m_Memory.GetSize()) return m_Memory.ReCreateBuffer(size);
        // Shrinking cuts the text to what fits before the terminator. Example: a wide buffer with
        // used 5 resized to 6 bytes has 3 units, so used becomes 2.
        if (m_nUsed > units - 1) m_nUsed = units - 1;
        if (!m_Memory.ReCreateBuffer(size)) {
            m_nUsed = 0;
            return 0;
        }
        // The kept prefix ends at the cut, so the terminator is written at the new used.
        Get()[m_nUsed] = Unit(0);
        return 1;
    }

    Unit* Add(const Unit* text)
    {
        // Null and empty texts append nothing; the current block is returned, which is null when
        // there is none.
        if (!text || !*text) return Get();
        return Add(text, 0, static_cast<int>(TextLength(text)));
    }

    Unit* Add(const Unit* text, int offset, int count)
    {
        // offset is not checked against the text. Precondition: text + offset must point at count
        // readable units.
        if (!text || count <= 0 || offset < 0) return Get();
        unsigned long n = static_cast<unsigned long>(count);
        // The text may lie inside this buffer: copy it aside before the block moves.
        C_SafeSource copy(text + offset, n * sizeof(Unit), m_Memory);
        // Example: used 3 and count 4 need 8 units. With room for 5 the block grows to 12 units (8
        // + 4). When the growth is refused nothing is appended.
        if (!_Reserve(m_nUsed + n + 1)) return Get();
        Unit* block = Get();
        // copy.Get is used instead of text + offset, because the block may be a new allocation and
        // the text may have been inside the old one.
        std::memcpy(block + m_nUsed, copy.Get(), n * sizeof(Unit));
        m_nUsed += n;
        block[m_nUsed] = Unit(0);
        return block;
    }

    Unit* Insert(const Unit* text)
    {
        if (!text || !*text) return Get();
        return Insert(text, 0, static_cast<int>(TextLength(text)));
    }

    Unit* Insert(const Unit* text, int offset, int count)
    {
        if (!text || count <= 0 || offset < 0) return Get();
        unsigned long n = static_cast<unsigned long>(count);
        C_SafeSource copy(text + offset, n * sizeof(Unit), m_Memory);
        if (!_Reserve(m_nUsed + n + 1)) return Get();
        Unit* block = Get();
        // Shifts the old content right by n units. memmove is needed because the ranges overlap.
        // The shifted NUL is overwritten below.
        std::memmove(block + n, block, m_nUsed * sizeof(Unit));
        std::memcpy(block, copy.Get(), n * sizeof(Unit));
        m_nUsed += n;
        block[m_nUsed] = Unit(0);
        return block;
    }

    // Replaces the content with the text up to its NUL; null or empty clears.
    void Assign(const Unit* text)
    {
        if (!text || !*text)
            Clear();
        else
            Assign(text, TextLength(text));
    }

    // Replaces the content with count units; a block too small is replaced by one of the exact size.
    void Assign(const Unit* text, unsigned long count)
    {
        if (count == 0) {
            Clear();
            return;
        }
        // Has to come before CreateBuffer, which frees the old block the text may lie in.
        C_SafeSource copy(text, count * sizeof(Unit), m_Memory);
        // Grows to exactly count + 1 units, with no spare. A block big enough is reused and not
        // shrunk. Example: 10 wide units into a 16-byte block: 8 < 11, so a new 22-byte block.
        if (m_Memory.GetSize() / sizeof(Unit) < count + 1) m_Memory.CreateBuffer((count + 1) * sizeof(Unit));
        Unit* block = Get();
        std::memcpy(block, copy.Get(), count * sizeof(Unit));
        block[count] = Unit(0);
        m_nUsed = count;
    }

    // Copy of another buffer's content (copy construction and assignment).
    void AssignFrom(const C_Memory& memory, unsigned long used)
    {
        // Clear first, so an other without a block leaves this buffer empty but keeps this
        // buffer's block.
        Clear();
        // Only the other's used units are copied, not its spare capacity, so the copy's block may
        // be smaller.
        if (memory.GetMemory()) Assign(static_cast<const Unit*>(memory.GetMemoryEx()), used);
    }

    int Clear()
    {
        // Zeroes the whole block and keeps its size, so every unit is a terminator. Without a
        // block nothing happens, yet 1 is returned.
        m_Memory.ZeroBuffer();
        m_nUsed = 0;
        return 1;
    }

    int Delete()
    {
        m_nUsed = 0;
        // Returns 0 when there was no block; used is reset either way.
        return m_Memory.DeleteBuffer();
    }

private:
    // Makes room for needed units (NUL included), keeping the content. Text buffers grow by half
    // again of what is needed, so long accumulations reallocate rarely.
    bool _Reserve(unsigned long needed)
    {
        if (m_Memory.GetSize() / sizeof(Unit) >= needed) return true;
        // Example: needed 10 units gives a block of 15 units.
        return m_Memory.ReCreateBuffer((needed + needed / 2) * sizeof(Unit)) != 0;
    }

    C_TextBuffer& operator=(const C_TextBuffer&);

    // References into the owner's fields; the view stores nothing of its own.
    C_Memory& m_Memory;
    unsigned long& m_nUsed;
};

}  // namespace

// ---------------------------------------------------------------- C_Memory

C_Memory::C_Memory() : m_pBlock(nullptr), m_nSize(0) {}

// Size 0 leaves the object without a block, since CreateBuffer refuses it.
C_Memory::C_Memory(const unsigned long& size) : m_pBlock(nullptr), m_nSize(0) { CreateBuffer(size); }

C_Memory::~C_Memory() { DeleteBuffer(); }

int C_Memory::CreateBuffer(const unsigned long& size)
{
    if (size == 0) return 0;
    // The new block is allocated before the old one is freed, so if new throws, the old block and
    // its size remain.
    unsigned char* block = new unsigned char[size];
    std::memset(block, 0, size);
    DeleteBuffer();
    m_pBlock = block;
    m_nSize = size;
    return 1;
}

int C_Memory::ReCreateBuffer(const unsigned long& size)
{
    if (size == 0) return 0;
    if (!m_pBlock) return CreateBuffer(size);
    unsigned char* block = new unsigned char[size];
    std::memset(block, 0, size);
    // Example: 8 bytes resized to 4 keep bytes 0 to 3. Resized to 12 they keep all 8 and zero
    // bytes 8 to 11.
    std::memcpy(block, m_pBlock, Min(m_nSize, size));
    delete[] static_cast<unsigned char*>(m_pBlock);
    m_pBlock = block;
    m_nSize = size;
    return 1;
}

int C_Memory::DeleteBuffer()
{
    if (!m_pBlock) return 0;
    delete[] static_cast<unsigned char*>(m_pBlock);
    m_pBlock = nullptr;
    m_nSize = 0;
    return 1;
}

int C_Memory::CopyBuffer(const void* source, const unsigned long& count)
{
    // Always copies to offset 0. A count larger than the block is refused whole, not cut.
    if (!source || !m_pBlock || count > m_nSize) return 0;
    // memmove lets the source lie inside this same block.
    std::memmove(m_pBlock, source, count);
    return 1;
}

int C_Memory::CopyBuffer(const C_Memory& other, const unsigned long& count)
{
    // Checks the count against the other's size. The overload it calls then checks it against this
    // block's size.
    if (!other.m_pBlock || count > other.m_nSize) return 0;
    return CopyBuffer(other.m_pBlock, count);
}

int C_Memory::CopyBuffer(const C_Memory& other) { return CopyBuffer(other, other.m_nSize); }

int C_Memory::ZeroBuffer()
{
    if (!m_pBlock) return 0;
    std::memset(m_pBlock, 0, m_nSize);
    return 1;
}

void* C_Memory::GetMemory() const { return m_pBlock; }

const void* C_Memory::GetMemoryEx() const { return m_pBlock; }

// The same block viewed as UTF-16 units, with no conversion.
wchar_t* C_Memory::GetString() const { return static_cast<wchar_t*>(m_pBlock); }

unsigned long C_Memory::GetSize() const { return m_nSize; }

// ---------------------------------------------------------------- C_StringMemory

C_StringMemory::C_StringMemory() : m_nUsed(0) {}

// The block is zero-filled, so byte 0 is already the NUL that goes with used 0.
C_StringMemory::C_StringMemory(const unsigned long& size) : m_Memory(size), m_nUsed(0) {}

C_StringMemory::C_StringMemory(const C_StringMemory& other) : I_Memory(), m_nUsed(0)
{
    // m_Memory starts without a block. An other without a block leaves this one without a block
    // too.
    C_TextBuffer<char>(m_Memory, m_nUsed).AssignFrom(other.m_Memory, other.m_nUsed);
}

C_StringMemory& C_StringMemory::operator=(const C_StringMemory& other)
{
    // Self-assignment is skipped because AssignFrom clears first, which would wipe the source.
    if (this != &other) C_TextBuffer<char>(m_Memory, m_nUsed).AssignFrom(other.m_Memory, other.m_nUsed);
    return *this;
}

C_StringMemory::~C_StringMemory() {}

int C_StringMemory::Create(const unsigned long& size) { return C_TextBuffer<char>(m_Memory, m_nUsed).Create(size); }

int C_StringMemory::ReCreate(const unsigned long& size) { return C_TextBuffer<char>(m_Memory, m_nUsed).ReCreate(size); }

char* C_StringMemory::Add(const char* text) { return C_TextBuffer<char>(m_Memory, m_nUsed).Add(text); }

char* C_StringMemory::Add(const char* text, const int& offset, const int& count)
{
    return C_TextBuffer<char>(m_Memory, m_nUsed).Add(text, offset, count);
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

char* C_StringMemory::Insert(const char* text) { return C_TextBuffer<char>(m_Memory, m_nUsed).Insert(text); }

char* C_StringMemory::Insert(const char* text, const int& offset, const int& count)
{
    return C_TextBuffer<char>(m_Memory, m_nUsed).Insert(text, offset, count);
}

C_StringMemory& C_StringMemory::operator=(const char* text)
{
    C_TextBuffer<char>(m_Memory, m_nUsed).Assign(text);
    return *this;
}

char* C_StringMemory::Get() { return static_cast<char*>(m_Memory.GetMemory()); }

void* C_StringMemory::GetPointer() { return m_Memory.GetMemory(); }

unsigned long C_StringMemory::Length() const { return m_nUsed; }

unsigned long C_StringMemory::Capacity() const { return m_Memory.GetSize(); }

int C_StringMemory::Clear() { return C_TextBuffer<char>(m_Memory, m_nUsed).Clear(); }

int C_StringMemory::Delete() { return C_TextBuffer<char>(m_Memory, m_nUsed).Delete(); }

// ---------------------------------------------------------------- C_WStringMemory

C_WStringMemory::C_WStringMemory() : m_nUsed(0) {}

// Goes through Create, so a size below one wide unit gives no block. The narrow constructor makes
// a block of any nonzero size.
C_WStringMemory::C_WStringMemory(const unsigned long& size) : m_nUsed(0) { Create(size); }

C_WStringMemory::C_WStringMemory(const C_WStringMemory& other) : I_Memory(), m_nUsed(0)
{
    C_TextBuffer<wchar_t>(m_Memory, m_nUsed).AssignFrom(other.m_Memory, other.m_nUsed);
}

C_WStringMemory& C_WStringMemory::operator=(const C_WStringMemory& other)
{
    if (this != &other) C_TextBuffer<wchar_t>(m_Memory, m_nUsed).AssignFrom(other.m_Memory, other.m_nUsed);
    return *this;
}

C_WStringMemory::~C_WStringMemory() {}

int C_WStringMemory::Create(const unsigned long& size) { return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Create(size); }

int C_WStringMemory::ReCreate(const unsigned long& size)
{
    return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).ReCreate(size);
}

wchar_t* C_WStringMemory::Add(const wchar_t* text) { return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Add(text); }

wchar_t* C_WStringMemory::Add(const wchar_t* text, const int& offset, const int& count)
{
    return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Add(text, offset, count);
}

// Uses the length, not a NUL scan, so NUL units inside the text are copied. An empty text appends
// nothing.
wchar_t* C_WStringMemory::Add(const C_WString& text) { return Add(text.GetString(), 0, text.Length()); }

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

wchar_t* C_WStringMemory::Insert(const wchar_t* text) { return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Insert(text); }

wchar_t* C_WStringMemory::Insert(const wchar_t* text, const int& offset, const int& count)
{
    return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Insert(text, offset, count);
}

wchar_t* C_WStringMemory::Insert(const C_WString& text) { return Insert(text.GetString(), 0, text.Length()); }

C_WStringMemory& C_WStringMemory::operator=(const wchar_t* text)
{
    C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Assign(text);
    return *this;
}

C_WStringMemory& C_WStringMemory::operator=(const C_WString& text)
{
    // Also by length, so NUL units inside are kept. An empty C_WString clears the buffer.
    C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Assign(text.GetString(), static_cast<unsigned long>(text.Length()));
    return *this;
}

wchar_t* C_WStringMemory::Get() { return m_Memory.GetString(); }

void* C_WStringMemory::GetPointer() { return m_Memory.GetMemory(); }

unsigned long C_WStringMemory::Length() const { return m_nUsed; }

unsigned long C_WStringMemory::Capacity() const { return m_Memory.GetSize(); }

int C_WStringMemory::Clear() { return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Clear(); }

int C_WStringMemory::Delete() { return C_TextBuffer<wchar_t>(m_Memory, m_nUsed).Delete(); }

// ---------------------------------------------------------------- C_BinaryMemory

C_BinaryMemory::C_BinaryMemory() : m_nUsed(0) {}

C_BinaryMemory::C_BinaryMemory(const unsigned long& size) : m_Memory(size), m_nUsed(0) {}

C_BinaryMemory::C_BinaryMemory(const C_BinaryMemory& other) : I_Memory(), m_nUsed(0) { _Assign(other); }

C_BinaryMemory& C_BinaryMemory::operator=(const C_BinaryMemory& other)
{
    if (this != &other) _Assign(other);
    return *this;
}

C_BinaryMemory::~C_BinaryMemory() {}

// A fresh block of exactly the other's used bytes; an empty other clears this one.
void C_BinaryMemory::_Assign(const C_BinaryMemory& other)
{
    if (other.m_nUsed == 0) {
        Clear();
        m_nUsed = 0;
        return;
    }
    // The new block is exactly the other's used size, so Capacity then equals Length.
    m_Memory.CreateBuffer(other.m_nUsed);
    // Cannot be refused: the block just made holds other.m_nUsed bytes.
    m_Memory.CopyBuffer(other.m_Memory, other.m_nUsed);
    m_nUsed = other.m_nUsed;
}

int C_BinaryMemory::Create(const unsigned long& size)
{
    // A refused size 0 keeps the old block but empties it.
    m_nUsed = 0;
    return m_Memory.CreateBuffer(size);
}

int C_BinaryMemory::ReCreate(const unsigned long& size)
{
    if (size == 0) return 0;
    // Keeps used at or below the capacity. Add, GetStringA and GetStringW rely on this when they
    // subtract the two.
    if (m_nUsed > size) m_nUsed = size;
    return m_Memory.ReCreateBuffer(size);
}

unsigned char* C_BinaryMemory::Add(const void* data, const int& count)
{
    return Add(static_cast<const unsigned char*>(data), 0, count);
}

unsigned char* C_BinaryMemory::Add(const unsigned char* data, const int& offset, const int& count)
{
    if (!data || count <= 0 || offset < 0) return Get();
    unsigned long n = static_cast<unsigned long>(count);
    C_SafeSource copy(data + offset, n, m_Memory);
    // Grows by the whole count, not only by the shortfall. Example: capacity 10, used 8, append 5:
    // 2 < 5, so the block becomes 15 bytes and 2 stay spare.
    if (m_Memory.GetSize() - m_nUsed < n) {
        if (!m_Memory.ReCreateBuffer(m_Memory.GetSize() + n)) return Get();
    }
    std::memcpy(Get() + m_nUsed, copy.Get(), n);
    m_nUsed += n;
    return Get();
}

bool C_BinaryMemory::operator==(const C_BinaryMemory& other) const
{
    // Only used bytes count, so equal contents in blocks of different capacities compare equal.
    if (m_nUsed != other.m_nUsed) return false;
    if (m_nUsed == 0) return true;
    return std::memcmp(m_Memory.GetMemoryEx(), other.m_Memory.GetMemoryEx(), m_nUsed) == 0;
}

bool C_BinaryMemory::operator!=(const C_BinaryMemory& other) const { return !(*this == other); }

char* C_BinaryMemory::GetStringA()
{
    // The NUL sits after the content and is not counted in Length, so the next Add overwrites it.
    // Example: capacity 4 and used 4 give a 5-byte block.
    if (m_Memory.GetSize() - m_nUsed < 1) {
        if (!m_Memory.ReCreateBuffer(m_nUsed + 1)) return nullptr;
    }
    char* block = static_cast<char*>(m_Memory.GetMemory());
    block[m_nUsed] = '\0';
    return block;
}

wchar_t* C_BinaryMemory::GetStringW()
{
    // Grows to exactly used + 2 bytes when fewer than two bytes are spare. The two zero bytes are
    // not counted in Length.
    if (m_Memory.GetSize() - m_nUsed < 2) {
        if (!m_Memory.ReCreateBuffer(m_nUsed + 2)) return nullptr;
    }
    unsigned char* block = Get();
    block[m_nUsed] = 0;
    block[m_nUsed + 1] = 0;
    return reinterpret_cast<wchar_t*>(block);
}

wchar_t* C_BinaryMemory::GetString() { return GetStringW(); }

unsigned char* C_BinaryMemory::Get() { return static_cast<unsigned char*>(m_Memory.GetMemory()); }

void* C_BinaryMemory::GetPointer() { return m_Memory.GetMemory(); }

unsigned long C_BinaryMemory::Length() const { return m_nUsed; }

unsigned long C_BinaryMemory::Capacity() const { return m_Memory.GetSize(); }

int C_BinaryMemory::Clear()
{
    m_nUsed = 0;
    // Keeps the block and zeroes it. Returns 0 when there is no block.
    return m_Memory.ZeroBuffer();
}

int C_BinaryMemory::Delete()
{
    m_nUsed = 0;
    return m_Memory.DeleteBuffer();
}

}  // namespace tarnel
