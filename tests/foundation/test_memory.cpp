// Tests of the byte buffers: C_Memory and the append buffers for narrow text, UTF-16 text and bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "foundation/memory.h"
#include "foundation/wide_string.h"

using tarnel::C_BinaryMemory;
using tarnel::C_Memory;
using tarnel::C_StringMemory;
using tarnel::C_WString;
using tarnel::C_WStringMemory;

namespace {

// Reads GetSize bytes from GetMemoryEx, so NULs inside the block are compared too, and a block
// without a NUL can still be read.
std::string Bytes(const C_Memory& memory)
{
    return std::string(static_cast<const char*>(memory.GetMemoryEx()), memory.GetSize());
}

TEST(MemoryBlock, CreateAndReCreateKeepWhatTheySay)
{
    C_Memory memory;
    // Size 0 is refused: CreateBuffer returns 0 and no block is made. DeleteBuffer and ZeroBuffer
    // also return 0 when there is no block.
    EXPECT_EQ(0, memory.CreateBuffer(0));
    EXPECT_EQ(nullptr, memory.GetMemory());
    EXPECT_EQ(0, memory.DeleteBuffer());
    EXPECT_EQ(0, memory.ZeroBuffer());

    ASSERT_EQ(1, memory.CreateBuffer(6));
    // A new block starts zero-filled.
    EXPECT_EQ(std::string(6, '\0'), Bytes(memory));
    ASSERT_EQ(1, memory.CopyBuffer("abcdef", 6));
    void* block = memory.GetMemory();
    EXPECT_EQ(0, memory.CreateBuffer(0));  // the old block stays
    EXPECT_EQ(block, memory.GetMemory());
    EXPECT_EQ("abcdef", Bytes(memory));

    struct Case {
        unsigned long size;
        std::string bytes;
    };
    // ReCreateBuffer keeps the leading bytes. Shrinking to 4 cuts the block to abcd, growing to 7
    // keeps abcd and zero-fills the 3 new bytes, and then 2 keeps ab.
    const Case cases[] = {
        {4, "abcd"},
        {7, std::string("abcd\0\0\0", 7)},
        {2, "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, memory.ReCreateBuffer(c.size));
        EXPECT_EQ(c.size, memory.GetSize());
        EXPECT_EQ(c.bytes, Bytes(memory)) << c.size;
    }
    // Size 0 is refused and the 2-byte block stays as it was.
    EXPECT_EQ(0, memory.ReCreateBuffer(0));
    EXPECT_EQ("ab", Bytes(memory));

    C_Memory fresh;
    EXPECT_EQ(1, fresh.ReCreateBuffer(3));  // without a block: a new one
    EXPECT_EQ(std::string(3, '\0'), Bytes(fresh));
}

TEST(MemoryBlock, CopyBufferRefusesWhatDoesNotFit)
{
    C_Memory memory(4);
    memory.CopyBuffer("wxyz", 4);
    struct Case {
        const char* source;
        unsigned long count;
        int result;
        std::string bytes;
    };
    // CopyBuffer writes at offset 0. It returns 0 and leaves the bytes alone when the count is
    // larger than the block or the source is null. A shorter copy overwrites only its prefix, so
    // 12 over wxyz gives 12yz, and a count of 0 succeeds with nothing written.
    const Case cases[] = {
        {"12345", 5, 0, "wxyz"},
        {nullptr, 1, 0, "wxyz"},
        {"12", 2, 1, "12yz"},
        {"", 0, 1, "12yz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, memory.CopyBuffer(c.source, c.count)) << c.count;
        EXPECT_EQ(c.bytes, Bytes(memory)) << c.count;
    }

    // A C_Memory without a block takes no copy, and copying from one without a block fails too.
    C_Memory empty;
    EXPECT_EQ(0, empty.CopyBuffer("a", 1));
    EXPECT_EQ(0, memory.CopyBuffer(empty));
    C_Memory big(8);
    EXPECT_EQ(0, memory.CopyBuffer(big));  // 8 bytes into 4
    C_Memory small(2);
    small.CopyBuffer("AB", 2);
    EXPECT_EQ(1, memory.CopyBuffer(small));
    EXPECT_EQ("AByz", Bytes(memory));
    // The second argument is how many bytes to take from small. 1 fits, but 3 is more than the 2
    // bytes small holds, so it is refused.
    EXPECT_EQ(1, memory.CopyBuffer(small, 1));
    EXPECT_EQ(0, memory.CopyBuffer(small, 3));
    EXPECT_EQ(1, memory.ZeroBuffer());
    EXPECT_EQ(std::string(4, '\0'), Bytes(memory));
}

TEST(MemoryText, AddGrowsByHalfOfWhatIsNeeded)
{
    struct Case {
        unsigned long initial;  // 0: no block
        const char* before;
        const char* added;
        unsigned long capacity;
    };
    // When the text and its NUL no longer fit, the new capacity is what is needed plus half of it,
    // rounded down. For example, abcde then fghij needs 11 bytes: 11 + 5 = 16. Without a block,
    // abc needs 4: 4 + 2 = 6.
    const Case cases[] = {
        {10, "", "abcdefghijkl", 19},  // needed 13, plus 6
        {0, "", "abc", 6},             // needed 4, plus 2
        {10, "abcd", "efgh", 10},      // fits: no growth
        {10, "abcde", "fghij", 16},    // needed 11 > 10
        {5, "abcd", "", 5},            // nothing to add
    };
    for (const Case& c : cases) {
        C_StringMemory memory;
        if (c.initial) memory.Create(c.initial);
        memory.Add(c.before);
        memory.Add(c.added);
        std::string expected = std::string(c.before) + c.added;
        EXPECT_EQ(c.capacity, memory.Capacity()) << c.added;
        EXPECT_EQ(expected.size(), memory.Length());
        ASSERT_NE(nullptr, memory.Get());
        EXPECT_EQ(expected, std::string(memory.Get()));  // NUL right after the text
    }
}

TEST(MemoryText, RepeatedAppendsGrowGeometricallyAndKeepEverything)
{
    C_StringMemory memory;
    std::string expected;
    int reallocations = 0;
    unsigned long capacity = 0;
    // 2000 appends of 6 bytes make 12000 bytes. Growing by half each time gets there in fewer than
    // 25 reallocations, where growth by a fixed step would take far more.
    for (int i = 0; i < 2000; ++i) {
        memory << "chunk;";
        expected += "chunk;";
        if (memory.Capacity() != capacity) {
            ++reallocations;
            capacity = memory.Capacity();
        }
    }
    EXPECT_EQ(expected, std::string(memory.Get()));
    EXPECT_LT(reallocations, 25);
}

TEST(MemoryText, AddAndInsertCopyCountedPieces)
{
    C_StringMemory memory;
    // Adding null or empty text, or inserting 0 bytes, returns nullptr and makes no block.
    EXPECT_EQ(nullptr, memory.Add(nullptr));
    EXPECT_EQ(nullptr, memory.Add(""));
    EXPECT_EQ(nullptr, memory.Insert("x", 0, 0));
    memory.Add("cd");
    memory.Insert("ab");
    EXPECT_STREQ("abcd", memory.Get());
    // Add(text, from, count) copies count bytes from index from: 2 and 3 take 234.
    memory.Add("0123456789", 2, 3);
    EXPECT_STREQ("abcd234", memory.Get());
    // Insert(text, from, count) puts the piece at the front: 1 and 2 take YZ.
    memory.Insert("XYZ", 1, 2);
    EXPECT_STREQ("YZabcd234", memory.Get());
    memory += "!";
    EXPECT_STREQ("YZabcd234!", memory.Get());
    EXPECT_EQ(10u, memory.Length());

    // The text may come from the buffer itself, even when the block has to move.
    memory.Add(memory.Get());
    EXPECT_STREQ("YZabcd234!YZabcd234!", memory.Get());
    // The first two bytes, YZ, are read from the buffer before its text is moved up to make room.
    memory.Insert(memory.Get(), 0, 2);
    EXPECT_STREQ("YZYZabcd234!YZabcd234!", memory.Get());
}

TEST(MemoryText, AssignmentReusesABlockThatFitsElseTakesAnExactOne)
{
    C_StringMemory memory(20);
    // A text that fits is copied into the existing 20-byte block.
    memory = "hello";
    EXPECT_EQ(20u, memory.Capacity());
    EXPECT_STREQ("hello", memory.Get());
    // A text that does not fit gets a block of exactly its size plus the NUL, 30 + 1 = 31, not the
    // half-again growth that Add uses.
    memory = "a text of thirty bytes exactly";
    EXPECT_EQ(31u, memory.Capacity());
    EXPECT_EQ(30u, memory.Length());
    // The empty text empties the buffer but keeps the 31-byte block.
    memory = "";
    EXPECT_EQ(0u, memory.Length());
    EXPECT_EQ(31u, memory.Capacity());
    EXPECT_STREQ("", memory.Get());
    memory = memory.Get();  // empty source clears
    memory = "abc";
    // The source starts one byte into the buffer's own text, so the copy must read before it
    // overwrites: abc becomes bc.
    memory = memory.Get() + 1;
    EXPECT_STREQ("bc", memory.Get());

    C_StringMemory copy(memory);
    copy.Add("++");
    EXPECT_STREQ("bc", memory.Get());
    EXPECT_STREQ("bc++", copy.Get());
    memory = copy;
    EXPECT_STREQ("bc++", memory.Get());
    // Self-assignment must keep the text.
    memory = memory;
    EXPECT_STREQ("bc++", memory.Get());
    C_StringMemory none;
    // A copy of a buffer without a block has no block either.
    C_StringMemory copyOfNone(none);
    EXPECT_EQ(nullptr, copyOfNone.Get());
}

TEST(MemoryText, ReCreateShrinkCutsTheTextAndTerminatesIt)
{
    struct Case {
        unsigned long size;
        int result;
        const char* text;
        unsigned long capacity;
    };
    // ReCreate(size) makes the capacity size and cuts the text to size - 1 bytes plus its NUL, so
    // 4 gives abc and 1 gives an empty text. Size 0 is refused and everything is kept; a larger
    // size keeps the text.
    const Case cases[] = {
        {4, 1, "abc", 4}, {1, 1, "", 1}, {0, 0, "abcdef", 10}, {10, 1, "abcdef", 10}, {30, 1, "abcdef", 30},
    };
    for (const Case& c : cases) {
        C_StringMemory memory(10);
        memory.Add("abcdef");
        EXPECT_EQ(c.result, memory.ReCreate(c.size)) << c.size;
        EXPECT_STREQ(c.text, memory.Get()) << c.size;
        EXPECT_EQ(std::strlen(c.text), memory.Length()) << c.size;
        EXPECT_EQ(c.capacity, memory.Capacity()) << c.size;
    }
}

TEST(MemoryText, ClearKeepsTheBlockAndCreateStartsEmpty)
{
    C_StringMemory memory;
    memory.Add("some text");
    char* block = memory.Get();
    unsigned long capacity = memory.Capacity();
    // Clear keeps the block and zero-fills all of its capacity, not just the first byte.
    EXPECT_EQ(1, memory.Clear());
    EXPECT_EQ(block, memory.Get());
    EXPECT_EQ(capacity, memory.Capacity());
    EXPECT_EQ(0u, memory.Length());
    EXPECT_EQ(std::string(capacity, '\0'), std::string(memory.Get(), capacity));

    memory.Add("xyz");
    EXPECT_EQ(0, memory.Create(0));  // no new block, but the content is gone
    EXPECT_EQ(0u, memory.Length());
    EXPECT_STREQ("", memory.Get());
    // Delete returns 1 when it frees a block and 0 when there is none.
    EXPECT_EQ(1, memory.Delete());
    EXPECT_EQ(nullptr, memory.Get());
    EXPECT_EQ(0, memory.Delete());
}

TEST(MemoryWideText, CapacityInBytesLengthInUnits)
{
    struct Case {
        unsigned long initialBytes;
        const wchar_t* before;
        const wchar_t* added;
        unsigned long capacityBytes;
    };
    // Capacity counts bytes and Length counts wchar_t units of 2 bytes, while the half-again rule
    // works on units. abc needs 4 units, 4 + 2 = 6 units, shown as 12 bytes; 13 units give 13 + 6
    // = 19 units, 38 bytes.
    const Case cases[] = {
        {0, L"", L"abc", 12},            // 4 units needed, 6 taken
        {20, L"", L"0123456789AB", 38},  // 13 needed, 19 taken
        {20, L"abc", L"def", 20},
        {0, L"", L"\x65e5\x672c\x8a9e", 12},
    };
    for (const Case& c : cases) {
        C_WStringMemory memory;
        if (c.initialBytes) memory.Create(c.initialBytes);
        memory.Add(c.before);
        memory << c.added;
        std::wstring expected = std::wstring(c.before) + c.added;
        EXPECT_EQ(expected.size(), memory.Length());
        EXPECT_EQ(c.capacityBytes, memory.Capacity());
        EXPECT_EQ(expected, std::wstring(memory.Get()));
    }
}

TEST(MemoryWideText, InsertAssignAndStringForms)
{
    C_WStringMemory memory;
    memory.Add(C_WString(L"cd"));
    memory.Insert(C_WString(L"ab"));
    EXPECT_EQ(std::wstring(L"abcd"), memory.Get());
    // Insert(L"--xy--", 2, 2) puts xy in front, and Add(L"0123", 1, 2) appends 12.
    memory.Insert(L"--xy--", 2, 2);
    memory.Add(L"0123", 1, 2);
    EXPECT_EQ(std::wstring(L"xyabcd12"), memory.Get());
    memory.Add(memory.Get());
    EXPECT_EQ(std::wstring(L"xyabcd12xyabcd12"), memory.Get());

    memory = C_WString(L"new");
    EXPECT_EQ(3u, memory.Length());
    EXPECT_EQ(std::wstring(L"new"), memory.Get());
    memory = L"";
    EXPECT_EQ(0u, memory.Length());

    C_WStringMemory copy;
    copy = L"copied text";
    C_WStringMemory other(copy);
    copy += L"!";
    EXPECT_EQ(std::wstring(L"copied text"), other.Get());
    EXPECT_EQ(std::wstring(L"copied text!"), copy.Get());
}

TEST(MemoryWideText, ReCreateShrinkCountsUnits)
{
    C_WStringMemory memory;
    memory.Add(L"abcdef");
    EXPECT_EQ(1, memory.ReCreate(8));  // 4 units: 3 of text and the NUL
    EXPECT_EQ(3u, memory.Length());
    EXPECT_EQ(std::wstring(L"abc"), memory.Get());
    EXPECT_EQ(0, memory.ReCreate(1));  // no room for a terminator
    EXPECT_EQ(std::wstring(L"abc"), memory.Get());
}

TEST(MemoryWideText, ReCreateRefusesABlockWithoutRoomForTheTerminator)
{
    struct Case {
        const wchar_t* text;  // null: no block yet
        unsigned long size;
        int result;
        const wchar_t* after;
        unsigned long capacity;
    };
    // An odd byte count keeps its spare byte in Capacity but holds only whole units. 3 bytes hold
    // one unit, which is only room for the terminator; 6 bytes hold 3 units, so abc is cut to ab.
    const Case cases[] = {
        {nullptr, 1, 0, nullptr, 0},  // growing from nothing to one byte: no room either
        {nullptr, 2, 1, L"", 2},     {nullptr, 3, 1, L"", 3},
        {L"abc", 1, 0, L"abc", 12},  {L"abc", 3, 1, L"", 3},  // one unit: only the terminator
        {L"abc", 6, 1, L"ab", 6},
    };
    for (const Case& c : cases) {
        C_WStringMemory memory;
        if (c.text) memory.Add(c.text);
        EXPECT_EQ(c.result, memory.ReCreate(c.size)) << c.size;
        EXPECT_EQ(c.capacity, memory.Capacity()) << c.size;
        if (c.after) {
            ASSERT_NE(nullptr, memory.Get());
            EXPECT_EQ(std::wstring(c.after), memory.Get()) << c.size;
            EXPECT_EQ(std::wcslen(c.after), memory.Length());
        } else {
            EXPECT_EQ(nullptr, memory.Get());
        }
    }
}

// A wide text block of one byte could not hold the terminator: it is refused like size 0.
TEST(MemoryWideText, CreateRefusesABlockWithoutRoomForTheTerminator)
{
    struct Case {
        unsigned long size;
        int result;
        unsigned long capacity;
    };
    // Sizes 0 and 1 give no unit for the NUL and are refused with capacity 0. Even then the buffer
    // built with such a size takes text later through Add.
    const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {3, 1, 3}, {8, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        C_WStringMemory constructed(c.size);
        EXPECT_EQ(c.capacity, constructed.Capacity());
        if (c.capacity) {
            ASSERT_NE(nullptr, constructed.Get());
            EXPECT_EQ(L'\0', constructed.Get()[0]);
        } else {
            EXPECT_EQ(nullptr, constructed.Get());
        }
        constructed.Add(L"abc");
        EXPECT_EQ(std::wstring(L"abc"), constructed.Get());

        C_WStringMemory created;
        EXPECT_EQ(c.result, created.Create(c.size));
        EXPECT_EQ(c.capacity, created.Capacity());
        EXPECT_EQ(0u, created.Length());

        // Refused on a buffer that has a block: the old block stays, emptied.
        C_WStringMemory refilled(16);
        refilled.Add(L"xyz");
        EXPECT_EQ(c.result, refilled.Create(c.size));
        EXPECT_EQ(c.result ? c.capacity : 16u, refilled.Capacity());
        EXPECT_EQ(0u, refilled.Length());
        ASSERT_NE(nullptr, refilled.Get());
        EXPECT_EQ(L'\0', refilled.Get()[0]);
    }
}

TEST(MemoryBinary, GetStringAddsTheTerminatorThatIsMissing)
{
    struct Case {
        bool wide;
        unsigned long block;
        unsigned long capacity;
    };
    // GetStringA makes sure there is one NUL byte after the used bytes, and GetStringW makes sure
    // there are two. The block grows only when those bytes are missing: 3 used in 3 grows to 4
    // narrow or 5 wide, and 3 used in 5 does not grow.
    const Case cases[] = {
        {false, 3, 4}, {true, 3, 5}, {false, 4, 4},  // one byte free: no growth
        {true, 4, 5},  {true, 5, 5},
    };
    for (const Case& c : cases) {
        C_BinaryMemory memory(c.block);
        memory.Add("xyz", 3);
        if (c.wide) {
            wchar_t* text = memory.GetStringW();
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(0, memory.Get()[3]);
            EXPECT_EQ(0, memory.Get()[4]);
            // GetString gives the same address as GetStringW and does not grow the block again.
            EXPECT_EQ(text, memory.GetString());
        } else {
            char* text = memory.GetStringA();
            ASSERT_NE(nullptr, text);
            EXPECT_STREQ("xyz", text);
        }
        EXPECT_EQ(c.capacity, memory.Capacity()) << c.block;
        EXPECT_EQ(3u, memory.Length());
    }
}

TEST(MemoryBinary, AddGrowsExactlyAndCopiesAreDeep)
{
    C_BinaryMemory memory(4);
    memory.Add("ab", 2);
    memory.Add("cdef", 4);  // 2 bytes free, 4 needed: block + 4
    EXPECT_EQ(8u, memory.Capacity());
    EXPECT_EQ(6u, memory.Length());
    const unsigned char raw[] = {0, 1, 2, 0, 255};
    // From 6 used bytes in 8, Add(raw, 1, 3) copies raw[1..3], the bytes 1, 2 and 0. That needs 3
    // more bytes, so the capacity becomes 8 + 3 = 11.
    memory.Add(raw, 1, 3);
    EXPECT_EQ(11u, memory.Capacity());
    EXPECT_EQ(std::string("abcdef\x01\x02", 8) + std::string(1, '\0'),
              std::string(reinterpret_cast<char*>(memory.Get()), memory.Length()));
    // A null source or a count of 0 adds nothing; Length stays 9.
    memory.Add(nullptr, 3);
    memory.Add(raw, 0);
    EXPECT_EQ(9u, memory.Length());

    C_BinaryMemory copy(memory);
    EXPECT_EQ(9u, copy.Capacity());  // exactly the used bytes
    // == and != compare the used bytes; after the deep copy, changing copy leaves memory
    // unchanged.
    EXPECT_TRUE(copy == memory);
    copy.Get()[0] = 'A';
    EXPECT_TRUE(copy != memory);
    EXPECT_EQ('a', memory.Get()[0]);

    C_BinaryMemory shorter;
    shorter.Add("abcdef", 6);
    EXPECT_TRUE(shorter != memory);
    memory = shorter;
    EXPECT_TRUE(shorter == memory);
    C_BinaryMemory empty;
    memory = empty;
    EXPECT_EQ(0u, memory.Length());
    EXPECT_TRUE(memory == empty);
}

TEST(MemoryBinary, ReCreateCutsUsedAndClearNeedsABlock)
{
    C_BinaryMemory memory;
    // Clear returns 0 when there is no block.
    EXPECT_EQ(0, memory.Clear());
    memory.Add("abcdef", 6);
    // ReCreate cuts the used bytes to the new size: 6 becomes 4, with capacity 4.
    EXPECT_EQ(1, memory.ReCreate(4));
    EXPECT_EQ(4u, memory.Length());
    EXPECT_EQ(4u, memory.Capacity());
    // Growing keeps the 4 used bytes and zero-fills the rest; size 0 is then refused and nothing
    // changes.
    EXPECT_EQ(1, memory.ReCreate(9));
    EXPECT_EQ(4u, memory.Length());
    EXPECT_EQ(0, memory.ReCreate(0));
    EXPECT_EQ(4u, memory.Length());
    EXPECT_EQ(std::string("abcd\0\0\0\0\0", 9), std::string(reinterpret_cast<char*>(memory.Get()), 9));
    EXPECT_EQ(1, memory.Clear());
    EXPECT_EQ(0u, memory.Length());
    EXPECT_EQ(9u, memory.Capacity());
}

}  // namespace
