// Tests of reading another process's command line and environment: the layout walk over
// synthetic memory images of 32- and 64-bit processes, and real processes under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/handle.h"
#include "tests/helpers/vakto_target_shared.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"
#include "vakto/remote_params.h"

using namespace testsupport;

namespace {

// ---------------------------------------------------------------------------------------------
// Synthetic process memory

// Memory of a pretend process: byte regions at chosen addresses, read like ReadProcessMemory
// (a read running off its region delivers what lies before the edge and fails).
class C_FakeMemory : public I_RemoteMemory {
public:
    // Regions are keyed by their base and start zeroed, so any byte not written later reads as 0;
    // adding again at a base already used replaces that region with a fresh zeroed one.
    void Add(ULONG64 base, size_t bytes) { m_regions[base].assign(bytes, 0); }
    // Takes a region away so reads at its addresses find nothing, as an unmapped page would; a
    // reach set for that base stays in m_reach but is consulted only for a base Find still finds.
    void Remove(ULONG64 base) { m_regions.erase(base); }

    // Host pointer to the byte at a pretend address, through the region that covers it; null when
    // no region does. Writes through it change what later Read calls deliver.
    unsigned char* At(ULONG64 address)
    {
        std::vector<unsigned char>* region = Find(address);
        return region ? region->data() + (address - Base(address)) : nullptr;
    }

    // Stores the low `width` bytes of `value` lowest byte first, as both pretend bitnesses lay out
    // integers: 0x1234 with width 2 becomes the bytes 34 12. A missing region fails the test at
    // the ASSERT, which returns only from this helper.
    void PutValue(ULONG64 address, ULONG64 value, unsigned width)
    {
        unsigned char* p = At(address);
        ASSERT_NE(nullptr, p) << std::hex << address;
        for (unsigned i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
    }

    // Copies the 2-byte units with no terminator of their own; the zeroes Add left behind serve as
    // one unless the region ends right after the units or other bytes were written there.
    void PutUnits(ULONG64 address, const std::wstring& units)
    {
        unsigned char* p = At(address);
        ASSERT_NE(nullptr, p) << std::hex << address;
        memcpy(p, units.data(), units.size() * sizeof(wchar_t));
    }

    // The region at `base` reaches `bytes` further than what it holds: pages that cannot be read.
    void Reach(ULONG64 base, unsigned bytes) { m_reach[base] = bytes; }
    // The largest size any Read was asked for, counted before the region is looked up so reads of
    // unmapped addresses count too; the huge-region test holds the environment reader to at most 1
    // MB per call through it.
    unsigned LargestRead() const { return m_largestRead; }

    // Copies whatever the region holds from the address up to its edge and reports that count in
    // *got, but returns 1 only when every byte asked for arrived. Example: with an 18-byte region
    // at B, a 32-byte read at B+10 copies 8 bytes, sets *got to 8 and returns 0. Bytes of a
    // neighbouring region are never joined on.
    int Read(ULONG64 address, void* out, unsigned size, unsigned* got) override
    {
        *got = 0;
        if (size > m_largestRead) m_largestRead = size;
        std::vector<unsigned char>* region = Find(address);
        if (!region) return 0;
        ULONG64 offset = address - Base(address);
        // At least 1, because Find has already rejected an address at or past the region's end.
        ULONG64 available = region->size() - offset;
        unsigned n = available < size ? static_cast<unsigned>(available) : size;
        memcpy(out, region->data() + offset, n);
        *got = n;
        return n == size ? 1 : 0;
    }

    // Counts from the address to the region's end plus the reach set for its base, so a reader can
    // be told of far more bytes than Read will deliver: an 18-byte block with a 256 MB reach
    // reports 268435474 bytes from its base. The operator[] of m_reach gives 0 for a base with no
    // reach set.
    int ReadableBytes(ULONG64 address, unsigned* size) override
    {
        *size = 0;
        std::vector<unsigned char>* region = Find(address);
        if (!region) return 0;
        *size = static_cast<unsigned>(region->size() - (address - Base(address)) + m_reach[Base(address)]);
        return 1;
    }

private:
    // Greatest base at or below the address; called only once Find has found a region there, so
    // stepping back from upper_bound lands on an entry.
    ULONG64 Base(ULONG64 address) const { return (--m_regions.upper_bound(address))->first; }

    // The region covering the address is the one with the greatest base at or below it, provided
    // the address lies before that region's end: with a 0x400-byte region at 0x20000, 0x203FF is
    // inside and 0x20400 is not.
    std::vector<unsigned char>* Find(ULONG64 address)
    {
        auto it = m_regions.upper_bound(address);
        // Every base lies above the address, so nothing can cover it.
        if (it == m_regions.begin()) return nullptr;
        --it;
        if (address - it->first >= it->second.size()) return nullptr;
        return &it->second;
    }

    // Pretend memory by base address, ordered so upper_bound finds the region just below an
    // address.
    std::map<ULONG64, std::vector<unsigned char>> m_regions;
    // Extra unreadable bytes per base, seen only by ReadableBytes.
    std::map<ULONG64, unsigned> m_reach;
    unsigned m_largestRead = 0;
};

// One pretend process: a parameter layout and the addresses where BuildImage places the PEB, the
// process parameters, the command-line text and the environment block.
struct tag_LayoutCase {
    const char* name;
    // One of the two shared layout constants; WrongLayoutFindsNothing pairs each image with the
    // other one.
    const tag_ParamsLayout* layout;
    ULONG64 peb, parameters, text, environment;  // where the image puts its pieces
};

// The 64-bit image lies above 4 GB so a pointer read as 32 bits would miss it.
const tag_LayoutCase kLayouts[] = {
    {"32-bit", &kParamsLayout32, 0x7FFDF000ULL, 0x00020000ULL, 0x00030000ULL, 0x00040000ULL},
    {"64-bit", &kParamsLayout64, 0x7FF6A0001000ULL, 0x1F5A0020000ULL, 0x1F5A0030000ULL, 0x1F5A0040000ULL},
};

// What the pretend process holds.
struct tag_Image {
    // 21 units, the count BrokenChainsTable's intact case expects.
    std::wstring commandLine = L"C:\\apps\\tool.exe /x 1";
    int lengthBytes = -1;      // CommandLine.Length; -1: the text's own length
    int textRegionUnits = -1;  // size of the region holding the text; -1: the text plus 16 units
    // Built with an explicit length of 9 because the literal's embedded NULs would end a plain
    // wstring at the first one: A=1, NUL, B=2, NUL and the block's final NUL.
    std::wstring environment = std::wstring(L"A=1\0B=2\0\0", 9);
    int environmentRegionBytes = -1;  // -1: the block plus 64 bytes of unrelated data
    // Large enough for either layout's PEB read; BrokenChainsTable shrinks it to 0x40 to cut the
    // command-line reader's whole-PEB read short.
    size_t pebRegionBytes = 0x1000;
    // Each null flag puts 0 where the pointer would go (for the PEB, PebOf hands the readers 0)
    // while every piece stays mapped, so a reader must stop on the null itself rather than on a
    // missing region.
    bool nullPeb = false, nullParameters = false, nullText = false, nullEnvironment = false;
};

// Lays `image` out in `memory` the way a process of `layout`'s bitness keeps it.
void BuildImage(const tag_LayoutCase& c, const tag_Image& image, C_FakeMemory* memory)
{
    const tag_ParamsLayout& l = *c.layout;
    // The PEB region comes first; every other piece is reached from the pointer written into it.
    memory->Add(c.peb, image.pebRegionBytes);
    // 0x400 bytes covers the 64-bit environment field at 0x80 plus 8 as well as the 32-bit one at
    // 0x48 plus 4.
    memory->Add(c.parameters, 0x400);
    // The pointer is written only when it fits inside the PEB region, so a shortened PEB never
    // makes PutValue fail; at 0x40 bytes both 0x10 plus 4 and 0x20 plus 8 still fit.
    if (c.peb + l.parametersOffset + l.pointerSize <= c.peb + image.pebRegionBytes)
        memory->PutValue(c.peb + l.parametersOffset, image.nullParameters ? 0 : c.parameters, l.pointerSize);
    // Length in bytes, two per unit by default; an explicit lengthBytes may disagree with the text
    // to test odd or oversized counts. It is stored in 16 bits just below.
    unsigned length = image.lengthBytes >= 0 ? static_cast<unsigned>(image.lengthBytes)
                                             : static_cast<unsigned>(image.commandLine.size() * 2);
    memory->PutValue(c.parameters + l.commandLengthOffset, length, 2);
    // Also 16 bits wide: for lengthBytes 0xFFFF the sum 0x10001 keeps only 0x0001.
    memory->PutValue(c.parameters + l.commandLengthOffset + 2, length + 2, 2);  // MaximumLength
    memory->PutValue(c.parameters + l.commandBufferOffset, image.nullText ? 0 : c.text, l.pointerSize);
    memory->PutValue(c.parameters + l.environmentOffset, image.nullEnvironment ? 0 : c.environment, l.pointerSize);
    // Region size in units: the text plus 16 zeroed units by default, or exactly textRegionUnits,
    // which can leave no NUL after the text or put Length's end past the region.
    size_t textUnits =
        image.textRegionUnits >= 0 ? static_cast<size_t>(image.textRegionUnits) : image.commandLine.size() + 16;
    memory->Add(c.text, textUnits * 2);
    // The text is cut to its region so the copy never writes past it; a 4-unit region keeps abcd
    // whole with nothing after it.
    memory->PutUnits(c.text, image.commandLine.substr(0, textUnits));
    // Environment region in bytes; by default the block plus 64 bytes that the loop below fills
    // with 0x41.
    size_t envBytes = image.environmentRegionBytes >= 0 ? static_cast<size_t>(image.environmentRegionBytes)
                                                        : image.environment.size() * 2 + 64;
    memory->Add(c.environment, envBytes);
    // Only whole units that fit are copied: an 11-byte region keeps 5 units in 10 bytes and its
    // last byte becomes 0x41, while a 1-byte region keeps no unit at all.
    std::wstring env = image.environment.substr(0, envBytes / 2);
    memory->PutUnits(c.environment, env);
    // Unrelated data after the block: a reader that runs past its end copies these.
    for (size_t i = env.size() * 2; i < envBytes; ++i) memory->At(c.environment)[i] = 0x41;
}

// Only the address handed to the readers becomes 0; the PEB region itself is still built.
ULONG64 PebOf(const tag_LayoutCase& c, const tag_Image& image) { return image.nullPeb ? 0 : c.peb; }

// What a caller's text holds before a read that must leave it as it was.
const std::wstring kUntouched = L"untouched";

// Strings of an environment block up to its terminating empty string.
std::vector<std::wstring> BlockStrings(const wchar_t* block)
{
    std::vector<std::wstring> strings;
    // Each string is pushed and the pointer moves past its NUL; the loop stops at the first empty
    // string, so the block must contain one.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) strings.push_back(p);
    return strings;
}

// ---------------------------------------------------------------------------------------------
// Pure pieces

TEST(RemoteParamsLayout, OffsetsOfBothBitnesses)
{
    // Pins the layout constants shared by the synthetic images and the readers, so a change to one
    // shows up here before it breaks the walks below.
    EXPECT_EQ(4u, kParamsLayout32.pointerSize);
    EXPECT_EQ(472u, kParamsLayout32.pebBytes);
    EXPECT_EQ(0x10u, kParamsLayout32.parametersOffset);
    EXPECT_EQ(72u, kParamsLayout32.commandLineBytes);
    EXPECT_EQ(100u, kParamsLayout32.environmentBytes);
    EXPECT_EQ(0x40u, kParamsLayout32.commandLengthOffset);
    EXPECT_EQ(0x44u, kParamsLayout32.commandBufferOffset);
    EXPECT_EQ(0x48u, kParamsLayout32.environmentOffset);
    EXPECT_EQ(8u, kParamsLayout64.pointerSize);
    EXPECT_EQ(0x20u, kParamsLayout64.parametersOffset);
    EXPECT_EQ(0x70u, kParamsLayout64.commandLengthOffset);
    EXPECT_EQ(0x78u, kParamsLayout64.commandBufferOffset);
    EXPECT_EQ(0x80u, kParamsLayout64.environmentOffset);
    EXPECT_EQ(0x24u, kParamsLayout32.directoryLengthOffset);
    EXPECT_EQ(0x28u, kParamsLayout32.directoryBufferOffset);
    EXPECT_EQ(0x38u, kParamsLayout64.directoryLengthOffset);
    EXPECT_EQ(0x40u, kParamsLayout64.directoryBufferOffset);
    // Each reader's read of the parameters reaches the fields it uses.
    for (const tag_ParamsLayout* l : {&kParamsLayout32, &kParamsLayout64}) {
        // In the 32-bit layout the buffer pointer ends exactly at the read's end: 0x44 plus 4 is
        // 72, commandLineBytes.
        EXPECT_LE(l->commandBufferOffset + l->pointerSize, l->commandLineBytes);
        EXPECT_LE(l->directoryBufferOffset + l->pointerSize, l->commandLineBytes);
        // 32-bit: 0x48 plus 4 is 76, within the 100-byte read.
        EXPECT_LE(l->environmentOffset + l->pointerSize, l->environmentBytes);
        // 32-bit: 0x10 plus 4 is 20 of the 472-byte PEB read.
        EXPECT_LE(l->parametersOffset + l->pointerSize, l->pebBytes);
    }
}

// The current directory is a counted text of its own beside the command line; the image puts it
// in a region of its own so a reader that takes the command line's fields instead reads the
// wrong text.
TEST(RemoteParamsCurrentDirectory, ReadFromBothLayouts)
{
    struct Case {
        const char* name;
        std::wstring directory;
        int lengthBytes;  // -1: the text's own length
        int expected;     // units read; 0: nothing
    } cases[] = {
        {"plain", L"C:\\work dir\\", -1, 12},
        {"Japanese", L"D:\\停止\\", -1, 6},
        {"519 units", std::wstring(519, L'd'), -1, 519},
        {"520 units", std::wstring(520, L'e'), -1, 520},
        {"32766 units fit", std::wstring(32766, L'f'), -1, 32766},
        {"32767 units do not", std::wstring(32767, L'g'), -1, 0},
        {"empty", L"", 0, 0},
    };
    // Each case runs on both layouts over a fresh image that still holds its default command line.
    for (const tag_LayoutCase& lc : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lc.name) + " " + c.name);
            C_FakeMemory memory;
            tag_Image image;
            BuildImage(lc, image, &memory);
            // 0x8000 bytes past the command-line text, beyond its default region of 21 plus 16
            // units, so the directory sits in a region of its own.
            const ULONG64 directoryText = lc.text + 0x8000;
            const unsigned length = c.lengthBytes >= 0 ? static_cast<unsigned>(c.lengthBytes)
                                                       : static_cast<unsigned>(c.directory.size() * 2);
            // The directory's own counted length and pointer, at offsets apart from the command
            // line's.
            memory.PutValue(lc.parameters + lc.layout->directoryLengthOffset, length, 2);
            memory.PutValue(lc.parameters + lc.layout->directoryBufferOffset, directoryText, lc.layout->pointerSize);
            // 32 spare zero bytes follow the text, so memory past the count is readable and only
            // the count can stop the reader.
            memory.Add(directoryText, c.directory.size() * 2 + 32);
            memory.PutUnits(directoryText, c.directory);
            std::wstring text = kUntouched;
            // 32766 units fit and 32767 do not, the same bound ParameterTextUnits sets for the
            // command line: 65532 bytes pass, 65534 do not.
            EXPECT_EQ(c.expected, ReadCurrentDirectoryFrom(memory, *lc.layout, lc.peb, &text));
            // On a 0 result the caller's text must still hold kUntouched.
            EXPECT_EQ(c.expected > 0 ? c.directory : kUntouched, text);
            // The command line is still where it was.
            std::wstring line;
            // Read after the directory, proving the two counted texts were not mixed up.
            EXPECT_GT(ReadCommandLineFrom(memory, *lc.layout, lc.peb, &line), 0);
            EXPECT_EQ(image.commandLine, line);
        }
    }
}

// The counted length decides how much is read, before anything is: whole units, the stray odd
// byte dropped, and nothing for a length whose text and NUL would pass the system's bound.
TEST(RemoteParamsTextLength, TableOfLengths)
{
    struct Case {
        unsigned lengthBytes;
        unsigned units;
    } cases[] = {
        {0, 0},      {1, 0},         {2, 1},         {7, 3},           {1038, 519},
        {1040, 520}, {64000, 32000}, {65531, 32765}, {65532, 32766},   {65533, 0},
        {65534, 0},  {65535, 0},     {65536, 0},     {0x7FFFFFFFu, 0}, {0xFFFFFFFFu, 0},
    };
    // Odd counts drop the last byte, so 7 bytes give 3 units. A count is refused when it plus 2
    // bytes for the NUL passes 65534, twice kMaxParameterTextUnits: 65532 plus 2 is 65534 and
    // gives 32766, while 65533 plus 2 is 65535 and gives 0 even though halving it would still give
    // 32766.
    for (const Case& c : cases) EXPECT_EQ(c.units, ParameterTextUnits(c.lengthBytes)) << c.lengthBytes;
    // The 32767 units include the terminating NUL, so the longest text is 32766 units.
    EXPECT_EQ(32767u, kMaxParameterTextUnits);
}

TEST(RemoteParamsEnvironmentEnd, TableOfBlocks)
{
    struct Case {
        const char* name;
        std::wstring units;
        int expected;
    } cases[] = {
        {"two strings", std::wstring(L"A=1\0B=2\0\0", 9), 9},
        {"data after the end is not counted", std::wstring(L"A=1\0\0XY\0\0", 9), 5},
        {"drive entry starting with =", std::wstring(L"=C:=C:\\\0P=q\0\0", 13), 13},
        {"empty block", std::wstring(L"\0\0", 2), 1},
        {"one string", std::wstring(L"PATH=x\0\0", 8), 8},
        {"last string without its empty successor", std::wstring(L"A=1\0B=2\0", 8), -1},
        {"ends inside a string", std::wstring(L"A=1\0B=", 6), -1},
        {"nothing", std::wstring(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result counts units up to and including the NUL of the empty string that ends the
        // block: A=1, NUL, B=2, NUL, NUL gives 4 plus 4 plus 1, that is 9. In a bare NUL NUL block
        // the first NUL is already that empty string, giving 1. Text after the end is not counted,
        // a leading = ends nothing, and no end within the count gives -1.
        EXPECT_EQ(c.expected, EnvironmentBlockUnits(c.units.data(), static_cast<unsigned>(c.units.size())));
    }
    // The count bounds the scan even when a terminator lies just past it.
    std::wstring block(L"A=1\0\0", 5);
    // A count of 4 covers A=1 and its NUL only; the empty string at index 4 lies outside it, so
    // -1.
    EXPECT_EQ(-1, EnvironmentBlockUnits(block.data(), 4));
    // A null block gives -1 whatever the count.
    EXPECT_EQ(-1, EnvironmentBlockUnits(nullptr, 4));
}

TEST(RemoteParamsRegion, TableOfRegions)
{
    // Base of the pretend region; the addresses in the table are offsets from it.
    const ULONG64 base = 0x10000;
    struct Case {
        const char* name;
        DWORD state, protect;
        SIZE_T regionSize;
        ULONG64 address;
        int expected;
        unsigned size;
    } cases[] = {
        {"read-write from its base", MEM_COMMIT, PAGE_READWRITE, 0x3000, base, 1, 0x3000},
        {"read-only inside", MEM_COMMIT, PAGE_READONLY, 0x3000, base + 0x1234, 1, 0x3000 - 0x1234},
        {"last byte", MEM_COMMIT, PAGE_READWRITE, 0x1000, base + 0xFFF, 1, 1},
        {"guard page counts as readable", MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, 0x1000, base, 1, 0x1000},
        {"execute-read", MEM_COMMIT, PAGE_EXECUTE_READ, 0x2000, base + 0x10, 1, 0x2000 - 0x10},
        {"write-copy", MEM_COMMIT, PAGE_WRITECOPY, 0x1000, base, 1, 0x1000},
        {"no access", MEM_COMMIT, PAGE_NOACCESS, 0x1000, base, 0, 0},
        {"execute only", MEM_COMMIT, PAGE_EXECUTE, 0x1000, base, 0, 0},
        {"reserved, not committed", MEM_RESERVE, 0, 0x1000, base, 0, 0},
        {"free", MEM_FREE, PAGE_NOACCESS, 0x1000, base, 0, 0},
        {"address past the region", MEM_COMMIT, PAGE_READWRITE, 0x1000, base + 0x1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MEMORY_BASIC_INFORMATION region = {};
        region.BaseAddress = reinterpret_cast<void*>(static_cast<ULONG_PTR>(base));
        region.AllocationBase = region.BaseAddress;
        region.RegionSize = c.regionSize;
        region.State = c.state;
        region.Protect = c.protect;
        unsigned size = 12345;
        // The readable bytes run from the address to the region's end, and only a committed region
        // with a readable protection counts, guard pages included: read-only at base+0x1234 of
        // 0x3000 gives 0x1DCC. On 0 the size is set to 0, which the preset 12345 makes visible.
        EXPECT_EQ(c.expected, RegionBytesFrom(region, c.address, &size));
        EXPECT_EQ(c.size, size);
    }
}

TEST(RemoteParamsRegion, HugeRegionIsCappedToTheSizeType)
{
    // SIZE_T cannot hold a 6 GB size in a 32-bit build.
    if (sizeof(SIZE_T) < 8) GTEST_SKIP() << "regions past 4 GB exist only in 64-bit builds";
    MEMORY_BASIC_INFORMATION region = {};
    region.BaseAddress = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0x10000));
    // 0x180000000 bytes is 6 GB, more than an unsigned count can hold.
    region.RegionSize = static_cast<SIZE_T>(0x180000000ULL);
    region.State = MEM_COMMIT;
    region.Protect = PAGE_READWRITE;
    unsigned size = 0;
    EXPECT_EQ(1, RegionBytesFrom(region, 0x10000, &size));
    // Capped at 0xFFFFFFFF rather than the truncated 0x80000000.
    EXPECT_EQ(0xFFFFFFFFu, size);
}

TEST(RemoteParamsChoosePeb, TableOfBitnesses)
{
    struct Case {
        const char* name;
        bool build64, selfWow64;
        ULONG64 wow64Peb, nativePeb;
        int expected;
        ULONG64 peb;
        const tag_ParamsLayout* layout;
    } cases[] = {
        {"64-bit reader, 64-bit target", true, false, 0, 0x7FF6A0001000ULL, 1, 0x7FF6A0001000ULL, &kParamsLayout64},
        {"64-bit reader, WOW64 target", true, false, 0x7EFDE000ULL, 0x7FF6A0001000ULL, 1, 0x7EFDE000ULL,
         &kParamsLayout32},
        {"32-bit reader on a 32-bit system", false, false, 0, 0x7FFDF000ULL, 1, 0x7FFDF000ULL, &kParamsLayout32},
        {"32-bit reader, WOW64 target", false, true, 0x7EFDE000ULL, 0x7EFDE000ULL, 1, 0x7EFDE000ULL, &kParamsLayout32},
        {"32-bit reader, 64-bit target", false, true, 0, 0x7FF6A0001000ULL, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs are preset to values no case expects, so each case shows they were written.
        ULONG64 peb = 99;
        const tag_ParamsLayout* layout = &kParamsLayout64;
        // A nonzero WOW64 PEB means the target runs 32-bit and is read with the 32-bit layout;
        // otherwise a 64-bit reader takes the native PEB with the 64-bit layout. A 32-bit reader
        // under WOW64 facing a target with no WOW64 PEB gets 0, PEB 0 and a null layout.
        EXPECT_EQ(c.expected, ChoosePeb(c.build64, c.selfWow64, c.wow64Peb, c.nativePeb, &peb, &layout));
        EXPECT_EQ(c.peb, peb);
        EXPECT_EQ(c.layout, layout);
    }
}

// ---------------------------------------------------------------------------------------------
// The walk over synthetic images of both bitnesses

TEST(RemoteParamsImage, CommandLineTable)
{
    struct Case {
        const char* name;
        std::wstring text;
        int lengthBytes;
        int textRegionUnits;
        int expected;  // units read; the text is then the first `expected` units
    } cases[] = {
        {"plain", L"C:\\apps\\tool.exe /x 1", -1, -1, 21},
        {"Japanese text", L"\"C:\\ツール\\停止.exe\" 再開", -1, -1, 18},
        {"519 units", std::wstring(519, L'a'), -1, -1, 519},
        {"520 units", std::wstring(520, L'b'), -1, -1, 520},
        {"32000 units", std::wstring(32000, L'b'), -1, -1, 32000},
        {"32766 units, the longest", std::wstring(32766, L'b'), -1, -1, 32766},
        {"32767 units are beyond the bound", std::wstring(32767, L'b'), -1, -1, 0},
        {"the largest length there is", std::wstring(32768, L'b'), 0xFFFF, -1, 0},
        {"length 0", L"abc", 0, -1, 0},
        {"odd length drops the stray byte", L"abcd", 7, -1, 3},
        {"a single byte is no character", L"abcd", 1, -1, 0},
        {"odd length just past 519 units", std::wstring(525, L'c'), 1039, -1, 519},
        {"odd length of 518 units and a byte", std::wstring(525, L'c'), 1037, -1, 518},
        {"odd length of 32765 units and a byte", std::wstring(32767, L'c'), 65531, -1, 32765},
        {"odd length just past the bound", std::wstring(32767, L'c'), 65533, -1, 0},
        {"length beyond the text's region", L"abcd", 40, 4, 0},
        {"text exactly fills its region", L"abcd", -1, 4, 4},
    };
    for (const tag_LayoutCase& lc : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lc.name) + ": " + c.name);
            tag_Image image;
            // -1 in either field keeps BuildImage's defaults: the text's own byte length and 16
            // spare units after it.
            image.commandLine = c.text;
            image.lengthBytes = c.lengthBytes;
            image.textRegionUnits = c.textRegionUnits;
            C_FakeMemory memory;
            BuildImage(lc, image, &memory);
            std::wstring text = kUntouched;
            int n = ReadCommandLineFrom(memory, *lc.layout, lc.peb, &text);
            // The Japanese case counts 18 UTF-16 units, quotes and space included; 1039 bytes give
            // 519 units; 0xFFFF is refused like any length past 65532; 40 bytes over a 4-unit
            // region fail because Read delivers only 8 of them; and a text that fills its region
            // exactly still reads whole, so the count ends it, not a NUL.
            EXPECT_EQ(c.expected, n);
            if (c.expected > 0)
                EXPECT_EQ(c.text.substr(0, static_cast<size_t>(c.expected)), text);
            else
                EXPECT_EQ(kUntouched, text) << "failed read left text behind";
        }
    }
}

TEST(RemoteParamsImage, EnvironmentTable)
{
    struct Case {
        const char* name;
        std::wstring block;
        int regionBytes;
        int expectedUnits;  // 0: the reader fails
    } cases[] = {
        {"A=1 and B=2", std::wstring(L"A=1\0B=2\0\0", 9), -1, 9},
        {"region ends right after the block", std::wstring(L"A=1\0B=2\0\0", 9), 18, 9},
        {"Japanese value", std::wstring(L"名前=値\0X=\0\0", 9), -1, 9},
        {"odd region size", std::wstring(L"A=1\0\0", 5), 11, 5},
        {"empty block", std::wstring(L"\0\0", 2), -1, 1},
        {"no empty string before the region ends", std::wstring(L"A=1\0B=2\0", 8), 16, 0},
        {"region ends inside a string", std::wstring(L"A=1\0B=2", 7), 12, 0},
        {"region of one byte", std::wstring(L"\0", 1), 1, 0},
    };
    for (const tag_LayoutCase& lc : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lc.name) + ": " + c.name);
            tag_Image image;
            image.environment = c.block;
            image.environmentRegionBytes = c.regionBytes;
            C_FakeMemory memory;
            BuildImage(lc, image, &memory);
            // Preset to a non-null value so a failing reader must visibly set the output back to
            // null.
            wchar_t* block = reinterpret_cast<wchar_t*>(1);
            int ok = ReadEnvironmentFrom(memory, *lc.layout, lc.peb, &block);
            // Failing cases end the region before any block-ending empty string: 16 bytes of A=1
            // NUL B=2 NUL, 12 bytes cut inside B=2, or one byte that holds no whole unit.
            if (c.expectedUnits == 0) {
                EXPECT_EQ(0, ok);
                EXPECT_EQ(nullptr, block);
                continue;
            }
            ASSERT_EQ(1, ok);
            ASSERT_NE(nullptr, block);
            // Only the counted units are compared; the 0x41 bytes after the block in the region
            // must not matter.
            EXPECT_EQ(c.block.substr(0, static_cast<size_t>(c.expectedUnits)),
                      std::wstring(block, static_cast<size_t>(c.expectedUnits)));
            // The copy ends in two NULs, as a new process's environment must.
            EXPECT_EQ(0, block[c.expectedUnits - 1]);
            // One unit past the count: for the 18-byte region nothing lies there to copy, and in
            // the default region that unit would read as 0x4141, so this NUL comes from the reader
            // itself.
            EXPECT_EQ(0, block[c.expectedUnits]);
            // The block is released with delete[], so the reader allocates it with new[].
            delete[] block;
        }
    }
}

// A block at the start of a huge region: only the block is read. The fuzzing harness found the
// whole region allocated, zeroed and read at once (a region of 800 MB held vakto for seconds; one
// of gigabytes asked for that much memory).
TEST(RemoteParamsImage, EnvironmentAtTheStartOfAHugeRegion)
{
    // One MB, the most any single Read may ask for in this test.
    const unsigned kMegabyte = 1024 * 1024;
    struct Case {
        const char* name;
        std::wstring block;
        unsigned reach;  // bytes of the region past what it holds
        int units;       // 0: the reader fails
    } cases[] = {
        {"256 MB region", std::wstring(L"A=1\0B=2\0\0", 9), 256 * kMegabyte, 9},
        {"64 MB region", std::wstring(L"A=1\0\0", 5), 64 * kMegabyte, 5},
        {"no end before the readable part ends", std::wstring(L"A=1\0B", 6), 64 * kMegabyte, 0},
    };
    for (const tag_LayoutCase& lc : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lc.name) + ": " + c.name);
            tag_Image image;
            image.environment = c.block;
            // The region holds exactly the block; the rest of its reported size comes from the
            // reach, which ReadableBytes counts but Read never delivers.
            image.environmentRegionBytes = static_cast<int>(c.block.size() * 2);
            C_FakeMemory memory;
            BuildImage(lc, image, &memory);
            memory.Reach(lc.environment, c.reach);
            wchar_t* block = nullptr;
            const int ok = ReadEnvironmentFrom(memory, *lc.layout, lc.peb, &block);
            // Checked before the outcome, so a read that asked for the whole region fails the case
            // even when the block was found.
            EXPECT_LE(memory.LargestRead(), kMegabyte);
            // A=1 NUL B never ends within its 12 readable bytes, so the reader must fail though 64
            // MB more are reported.
            if (c.units == 0) {
                EXPECT_EQ(0, ok);
                continue;
            }
            ASSERT_EQ(1, ok);
            EXPECT_EQ(c.block, std::wstring(block, static_cast<size_t>(c.units)));
            delete[] block;
        }
    }
}

// Broken chains PEB -> parameters -> texts fail the readers that need the broken link.
TEST(RemoteParamsImage, BrokenChainsTable)
{
    enum Piece { kNone, kPeb, kParameters, kText, kEnvironment };
    struct Case {
        const char* name;
        void (*change)(tag_Image*);
        Piece unmapped;
        int commandLine, environment;  // expected results
    } cases[] = {
        {"intact", [](tag_Image*) {}, kNone, 21, 1},
        {"null PEB", [](tag_Image* i) { i->nullPeb = true; }, kNone, 0, 0},
        {"PEB not mapped", [](tag_Image*) {}, kPeb, 0, 0},
        {"null parameters", [](tag_Image* i) { i->nullParameters = true; }, kNone, 0, 0},
        {"parameters not mapped", [](tag_Image*) {}, kParameters, 0, 0},
        {"null command-line text", [](tag_Image* i) { i->nullText = true; }, kNone, 0, 1},
        {"command-line text not mapped", [](tag_Image*) {}, kText, 0, 1},
        {"null environment", [](tag_Image* i) { i->nullEnvironment = true; }, kNone, 21, 0},
        {"environment not mapped", [](tag_Image*) {}, kEnvironment, 21, 0},
        // The command-line reader wants the whole PEB; the environment reader whatever arrived.
        {"PEB region shorter than the read", [](tag_Image* i) { i->pebRegionBytes = 0x40; }, kNone, 0, 1},
    };
    for (const tag_LayoutCase& lc : kLayouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lc.name) + ": " + c.name);
            tag_Image image;
            c.change(&image);
            C_FakeMemory memory;
            BuildImage(lc, image, &memory);
            // Index 0 is used by no case; each other piece's base is removed again after
            // BuildImage laid it out.
            const ULONG64 bases[] = {0, lc.peb, lc.parameters, lc.text, lc.environment};
            if (c.unmapped != kNone) memory.Remove(bases[c.unmapped]);
            std::wstring text = kUntouched;
            // The null and unmapped text cases fail only the command line and the environment ones
            // only the environment, since each reader follows its own pointer out of the
            // parameters. With a 0x40-byte PEB the command-line reader's whole-PEB read comes up
            // short, while the parameters pointer at 0x10 or 0x20 is among the bytes that arrived,
            // so the environment reader still succeeds.
            EXPECT_EQ(c.commandLine, ReadCommandLineFrom(memory, *lc.layout, PebOf(lc, image), &text));
            EXPECT_TRUE(c.commandLine != 0 || text == kUntouched) << "failed read left text behind";
            wchar_t* block = nullptr;
            EXPECT_EQ(c.environment, ReadEnvironmentFrom(memory, *lc.layout, PebOf(lc, image), &block));
            // The block is non-null exactly when the reader reports success.
            EXPECT_EQ(c.environment == 1, block != nullptr);
            delete[] block;
        }
    }
}

// A null output pointer gives 0 from both synthetic readers and from both readers of a real
// process.
TEST(RemoteParamsImage, NullOutputArgumentsGiveZero)
{
    C_FakeMemory memory;
    BuildImage(kLayouts[0], tag_Image(), &memory);
    EXPECT_EQ(0, ReadCommandLineFrom(memory, kParamsLayout32, kLayouts[0].peb, nullptr));
    EXPECT_EQ(0, ReadEnvironmentFrom(memory, kParamsLayout32, kLayouts[0].peb, nullptr));
    EXPECT_EQ(0, ReadProcessEnvironment(GetCurrentProcess(), nullptr));
    EXPECT_EQ(0, ReadProcessCommandLine(GetCurrentProcess(), nullptr));
}

// A 32-bit image read with the 64-bit layout (or the reverse) must not yield text.
TEST(RemoteParamsImage, WrongLayoutFindsNothing)
{
    // Images keep the parameters pointer at 0x10 for 32-bit and 0x20 for 64-bit, and the rest of
    // the PEB stays zero, so the other layout reads its pointer at the other offset, finds 0 and
    // must stop.
    for (int i = 0; i < 2; ++i) {
        const tag_LayoutCase& built = kLayouts[i];
        const tag_ParamsLayout& other = *kLayouts[1 - i].layout;
        SCOPED_TRACE(built.name);
        C_FakeMemory memory;
        BuildImage(built, tag_Image(), &memory);
        std::wstring text = kUntouched;
        EXPECT_EQ(0, ReadCommandLineFrom(memory, other, built.peb, &text));
        EXPECT_EQ(kUntouched, text);
        wchar_t* block = nullptr;
        EXPECT_EQ(0, ReadEnvironmentFrom(memory, other, built.peb, &block));
        delete[] block;
    }
}

// ---------------------------------------------------------------------------------------------
// Real processes

// Owns the handles of a process started by the test itself (for start-ups the harness lacks).
struct C_OwnChild {
    // Zeroed so the destructor finds no handles when Start was never called.
    PROCESS_INFORMATION pi = {};
    // The program path goes separately, so the command line may be empty; it is taken by value and
    // given a NUL because CreateProcessW needs a writable buffer, which for an empty line is that
    // single NUL.
    bool Start(const std::wstring& application, std::wstring commandLine)
    {
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        commandLine.push_back(L'\0');
        return CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                              &pi) != 0;
    }
    // Waits, bounded, until the helper has come up and says so in its heartbeat: by then its
    // process parameters are in place.
    bool WaitReady() const
    {
        wchar_t name[64];
        // The heartbeat mapping is named after the child's process id through the shared helper
        // header.
        vakto_target::MappingName(pi.dwProcessId, name, 64);
        // At most 2000 rounds of a 10 ms wait on the process, about 20 seconds, ending early with
        // false once the child has exited.
        for (int i = 0; i < 2000; ++i) {
            // Opened anew each round, since the child may not have created the mapping yet.
            tarnel::C_Handle map(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
            if (map.IsValid()) {
                const vakto_target::Heartbeat* beat = static_cast<const vakto_target::Heartbeat*>(
                    MapViewOfFile(map.Get(), FILE_MAP_READ, 0, 0, sizeof(vakto_target::Heartbeat)));
                // A view that fails to map counts as not ready for this round.
                const bool ready = beat && beat->ready;
                if (beat) UnmapViewOfFile(beat);
                if (ready) return true;
            }
            if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) return false;
        }
        return false;
    }
    ~C_OwnChild()
    {
        // Terminates the child, waits up to 5 seconds for its exit, then closes both handles.
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, 5000);
            CloseHandle(pi.hProcess);
        }
        if (pi.hThread) CloseHandle(pi.hThread);
    }
};

// Wine adds its own variables to every child's environment, even to an explicit block.
bool AddedByWine(const std::wstring& entry)
{
    // Prefix tests through compare: an entry shorter than the prefix compares unequal, so no
    // length check is needed first.
    return entry.compare(0, 4, L"WINE") == 0 || entry.compare(0, 12, L"SystemDrive=") == 0 ||
           entry.compare(0, 11, L"SystemRoot=") == 0;
}

std::wstring TargetPath() { return BinPath(L"vakto_target.exe"); }

TEST(RemoteParamsProcess, OwnCommandLine)
{
    // For its own process the reader's count is GetCommandLineW's length in units and the text is
    // equal to it.
    std::wstring own = GetCommandLineW();
    std::wstring text;
    EXPECT_EQ(static_cast<int>(own.size()), ReadProcessCommandLine(GetCurrentProcess(), &text));
    EXPECT_EQ(own, text);
}

TEST(RemoteParamsProcess, CommandLineOfATargetTable)
{
    // Every case below begins with this prefix.
    std::wstring prefix = Quote(TargetPath()) + L" --lifetime 60000 ";
    // The paddings are 519, 520, 600 or 32000 minus the prefix length; a prefix of 500 units or
    // more would leave the 519-unit case without room.
    ASSERT_LT(prefix.size(), 500u) << "build directory too deep for the 519-unit case";
    // Every one is read whole (-1: its own length).
    struct Case {
        const char* name;
        std::wstring commandLine;
        int expected;
    } cases[] = {
        {"short with Japanese and spaces", prefix + L"\"停止 再開\" x", -1},
        {"519 units", prefix + std::wstring(519 - prefix.size(), L'p'), 519},
        {"520 units", prefix + std::wstring(520 - prefix.size(), L'q'), 520},
        {"about 600 units", prefix + std::wstring(600 - prefix.size(), L'q'), 600},
        {"over 2000 units", prefix + std::wstring(2000, L'r'), -1},
        {"about 32000 units", prefix + std::wstring(32000 - prefix.size(), L's'), 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetProcess target;
        // The target gets the complete line, program path included, which is the text the reader
        // must find.
        ASSERT_TRUE(target.StartRaw(c.commandLine));
        ASSERT_TRUE(target.WaitReady());
        std::wstring text;
        int n = ReadProcessCommandLine(target.Handle(), &text);
        // -1 stands for the line's own length, as for the short line and prefix plus 2000 units.
        int expected = c.expected < 0 ? static_cast<int>(c.commandLine.size()) : c.expected;
        EXPECT_EQ(expected, n);
        // The read text must equal the whole line passed to the target.
        EXPECT_EQ(c.commandLine, text);
    }
}

TEST(RemoteParamsProcess, CurrentDirectoryOfATarget)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps concurrent runs apart; ERROR_ALREADY_EXISTS lets a rerun reuse the
    // directory.
    const std::wstring directory = std::wstring(temp) + L"vakto rp dir " + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    {
        RunOptions options;
        options.directory = directory.c_str();
        TargetProcess target;
        ASSERT_TRUE(target.Start(L"--lifetime 60000", options));
        ASSERT_TRUE(target.WaitReady());
        std::wstring read;
        // Trailing backslashes are stripped next and the comparison ignores case, so only the path
        // itself has to match.
        ASSERT_GT(ReadProcessCurrentDirectory(target.Handle(), &read), 0);
        while (!read.empty() && read.back() == L'\\') read.pop_back();
        EXPECT_EQ(0, lstrcmpiW(directory.c_str(), read.c_str())) << ToUtf8(read);
    }
    // Runs after the block, once the target is out of scope.
    RemoveDirectoryW(directory.c_str());
}

TEST(RemoteParamsProcess, EnvironmentOfATarget)
{
    // The literal's own terminating NUL follows B=2's NUL and gives the block its ending empty
    // string.
    const wchar_t env[] = L"A=1\0B=2\0";
    RunOptions options;
    options.environment = env;
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--lifetime 60000", options));
    ASSERT_TRUE(target.WaitReady());
    wchar_t* block = nullptr;
    ASSERT_EQ(1, ReadProcessEnvironment(target.Handle(), &block));
    ASSERT_NE(nullptr, block);
    std::vector<std::wstring> all = BlockStrings(block), ours;
    size_t ourUnits = 0;
    for (const std::wstring& s : all) {
        // Entries Wine adds are left out of both the comparison and the unit count.
        if (AddedByWine(s)) continue;
        ours.push_back(s);
        ourUnits += s.size() + 1;
    }
    // Sorted so the comparison ignores the order the target's block keeps.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ((std::vector<std::wstring>{L"A=1", L"B=2"}), ours);
    // Our two strings and the final empty string: 9 units.
    EXPECT_EQ(9u, ourUnits + 1);
    delete[] block;
}

TEST(RemoteParamsProcess, EnvironmentMatchesWhatTheTargetSees)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A dump named after this process's id in the temp directory, deleted first so no earlier
    // run's dump can be read back.
    std::wstring dump = std::wstring(temp) + L"vakto_rp_dump_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    DeleteFileW(dump.c_str());
    // A non-ASCII value and a PATH entry among the strings the target is given.
    const wchar_t env[] = L"ONE=1\0TWO=二\0PATH=C:\\windows\0";
    RunOptions options;
    options.environment = env;
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--dump " + Quote(dump), options));
    ASSERT_TRUE(target.WaitReady());
    wchar_t* block = nullptr;
    ASSERT_EQ(1, ReadProcessEnvironment(target.Handle(), &block));
    // The strings are copied out before the block is released.
    std::vector<std::wstring> read = BlockStrings(block);
    delete[] block;

    // The dump holds: command line, NUL, directory, NUL, environment block.
    HANDLE file = CreateFileW(dump.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::vector<wchar_t> bytes(65536, 0);
    DWORD got = 0;
    // Reads 4 bytes short of the buffer, so its last two units stay 0 and every wcslen and
    // BlockStrings walk below stops inside it.
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size() * sizeof(wchar_t)) - 4, &got, nullptr);
    CloseHandle(file);
    DeleteFileW(dump.c_str());
    const wchar_t* p = bytes.data();
    // Skips the command line and its NUL, then the directory and its NUL.
    p += wcslen(p) + 1;
    p += wcslen(p) + 1;
    std::vector<std::wstring> seen = BlockStrings(p);
    // The same strings in the same order as the target itself sees them.
    EXPECT_EQ(seen, read);
    // The value 二 arrives intact as its UTF-16 unit.
    EXPECT_NE(read.end(), std::find(read.begin(), read.end(), L"TWO=二"));
}

TEST(RemoteParamsProcess, StartedWithEmptyCommandLine)
{
    C_OwnChild child;
    // An empty command line, with the program named apart from it.
    ASSERT_TRUE(child.Start(TargetPath(), L""));
    ASSERT_TRUE(child.WaitReady());
    std::wstring text = kUntouched;
    int n = ReadProcessCommandLine(child.pi.hProcess, &text);
    // A nonzero count means the system put text there; it is checked as the quoted program path
    // before the case is skipped.
    if (n > 0) {
        // Wine gives a process started with an empty command line its quoted program path.
        EXPECT_EQ(Quote(TargetPath()), text);
        GTEST_SKIP() << "this system replaces an empty command line with the program path";
    }
    // An empty command line has length 0 and so counts as a failed read, leaving the caller's text
    // alone.
    EXPECT_EQ(0, n);
    EXPECT_EQ(kUntouched, text);
}

TEST(RemoteParamsProcess, ParametersReportingAnEmptyCommandLine)
{
    // PatchCommandLineLength writes into the 64-bit parameters, so 32-bit builds skip.
    if (sizeof(void*) != 8) GTEST_SKIP() << "patches the 64-bit layout";
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--lifetime 60000"));
    ASSERT_TRUE(target.WaitReady());
    std::wstring text;
    // A first read shows the target is readable before its length is changed.
    ASSERT_GT(ReadProcessCommandLine(target.Handle(), &text), 0);
    ASSERT_TRUE(actionsupport::PatchCommandLineLength(target.Handle(), 0));
    text = kUntouched;
    // Length 0 gives 0 units.
    EXPECT_EQ(0, ReadProcessCommandLine(target.Handle(), &text));
    EXPECT_EQ(kUntouched, text);
    // A length beyond the bound is refused before anything is read.
    ASSERT_TRUE(actionsupport::PatchCommandLineLength(target.Handle(), 0xFFFE));
    // 0xFFFE plus 2 is 0x10000, past 65534.
    EXPECT_EQ(0, ReadProcessCommandLine(target.Handle(), &text));
    EXPECT_EQ(kUntouched, text);
    // An odd length reads the whole units before the stray byte.
    ASSERT_TRUE(actionsupport::PatchCommandLineLength(target.Handle(), 9));
    // 9 bytes are 4 whole units and a stray byte; the text is the first four units of the quoted
    // program path that begins the target's line.
    EXPECT_EQ(4, ReadProcessCommandLine(target.Handle(), &text));
    EXPECT_EQ(Quote(TargetPath()).substr(0, 4), text);
}

TEST(RemoteParamsProcess, EndedProcessGivesZero)
{
    TargetProcess target;
    // A lifetime of 1 lets the target end on its own, while its handle stays open after the exit.
    ASSERT_TRUE(target.Start(L"--lifetime 1"));
    ASSERT_TRUE(target.WaitExit(20000));
    std::wstring text = kUntouched;
    EXPECT_EQ(0, ReadProcessCommandLine(target.Handle(), &text));
    EXPECT_EQ(kUntouched, text);
    // Non-null preset, so the failure must be seen to reset it.
    wchar_t* block = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(0, ReadProcessEnvironment(target.Handle(), &block));
    EXPECT_EQ(nullptr, block);
}

TEST(RemoteParamsProcess, HandleWithoutTheRightsGivesZero)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--lifetime 60000"));
    ASSERT_TRUE(target.WaitReady());
    struct Case {
        const char* name;
        DWORD access;
    } cases[] = {
        {"limited query only", PROCESS_QUERY_LIMITED_INFORMATION},
        {"query without read", PROCESS_QUERY_INFORMATION},
        {"synchronize only", SYNCHRONIZE},
    };
    // Each handle lacks PROCESS_VM_READ, and the first and last lack PROCESS_QUERY_INFORMATION as
    // well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = OpenProcess(c.access, FALSE, target.Pid());
        ASSERT_NE(nullptr, h);
        std::wstring text = kUntouched;
        EXPECT_EQ(0, ReadProcessCommandLine(h, &text));
        EXPECT_EQ(kUntouched, text);
        wchar_t* block = reinterpret_cast<wchar_t*>(1);
        EXPECT_EQ(0, ReadProcessEnvironment(h, &block));
        EXPECT_EQ(nullptr, block);
        CloseHandle(h);
    }
    // The same process through a handle with both rights is readable.
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, target.Pid());
    ASSERT_NE(nullptr, h);
    std::wstring text;
    EXPECT_GT(ReadProcessCommandLine(h, &text), 0);
    CloseHandle(h);
}

TEST(RemoteParamsProcess, ReadableBytesAtTable)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // Regions are made in pages of the system's own size.
    const unsigned page = si.dwPageSize;
    struct Case {
        const char* name;
        DWORD allocation, protect;
        unsigned offset;
        int expected;
        unsigned size;
    } cases[] = {
        {"read-write from the base", MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, 0, 1, 3 * page},
        {"read-write inside", MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, 100, 1, 3 * page - 100},
        {"read-only", MEM_COMMIT | MEM_RESERVE, PAGE_READONLY, page + 8, 1, 2 * page - 8},
        {"guarded", MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE | PAGE_GUARD, 0, 1, 3 * page},
        {"no access", MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS, 0, 0, 0},
        {"execute only", MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE, 0, 0, 0},
        {"reserved only", MEM_RESERVE, PAGE_READWRITE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three pages per case, committed and protected as the case asks, or only reserved.
        unsigned char* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 3 * page, c.allocation, c.protect));
        ASSERT_NE(nullptr, base);
        unsigned size = 777;
        // The readable bytes run from the address to the region's end: page plus 8 into three
        // read-only pages leaves two pages minus 8. A guard page counts as readable and is not
        // touched. The preset 777 shows the size is written on failure too.
        EXPECT_EQ(c.expected, ReadableBytesAt(GetCurrentProcess(), base + c.offset, &size));
        EXPECT_EQ(c.size, size);
        // Size 0 with MEM_RELEASE frees the whole allocation.
        VirtualFree(base, 0, MEM_RELEASE);
    }
    unsigned size = 777;
    // A null address finds no readable region and gives size 0.
    EXPECT_EQ(0, ReadableBytesAt(GetCurrentProcess(), nullptr, &size));
    EXPECT_EQ(0u, size);
}

}  // namespace
