// Reading another process's command line and environment block out of its memory (PEB walk).
#include "vakto/remote_params.h"
#include "vakto/texts.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

const tag_ParamsLayout kParamsLayout32 = {4, 472, 0x10, 72, 100, 0x40, 0x44, 0x48, 0x24, 0x28};
const tag_ParamsLayout kParamsLayout64 = {8, 472, 0x20, 0x80, 0x88, 0x70, 0x78, 0x80, 0x38, 0x40};

namespace {

// The query writes its answer here: 24 bytes in a 32-bit build, 48 in a 64-bit one.
struct tag_BasicInformation {
    LONG_PTR exitStatus;
    ULONG_PTR pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG_PTR basePriority;
    ULONG_PTR uniqueProcessId;
    ULONG_PTR parentProcessId;
};

const ULONG kProcessBasicInformation = 0;
const ULONG kProcessWow64Information = 26;

typedef LONG(NTAPI* QueryInformationFn)(HANDLE, ULONG, PVOID, ULONG, PULONG);
typedef ULONG(NTAPI* StatusToDosErrorFn)(LONG);

struct tag_NativeEntries {
    QueryInformationFn query;
    StatusToDosErrorFn toDosError;
};

// The program does not link against ntdll's native entries; they are looked up per call.
int LookUpNativeEntries(tag_NativeEntries* entries)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return 0;
    entries->query = reinterpret_cast<QueryInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
    entries->toDosError =
        reinterpret_cast<StatusToDosErrorFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    return entries->query && entries->toDosError ? 1 : 0;
}

// Severity "error": both top bits of the status set.
bool IsErrorStatus(LONG status) { return static_cast<ULONG>(status) >= 0xC0000000UL; }

// 32-bit PEB of a WOW64 process (0 for a native one).
int QueryWow64Peb(const tag_NativeEntries& entries, HANDLE process, ULONG64* peb)
{
    ULONG_PTR value = 0;
    ULONG returned = 0;
    if (IsErrorStatus(entries.query(process, kProcessWow64Information, &value, sizeof value, &returned))) return 0;
    *peb = value;
    return 1;
}

int LocatePeb(const tag_NativeEntries& entries, HANDLE process, ULONG64* peb, const tag_ParamsLayout** layout)
{
    tag_BasicInformation info;
    memset(&info, 0, sizeof info);
    ULONG returned = 0;
    LONG status = entries.query(process, kProcessBasicInformation, &info, sizeof info, &returned);
    // The status stays in the thread's last error for whoever wants it.
    SetLastError(entries.toDosError(status));
    if (IsErrorStatus(status)) return 0;
    ULONG64 wow64Peb = 0;
#ifdef _WIN64
    const bool build64 = true;
    const bool selfWow64 = false;
    if (!QueryWow64Peb(entries, process, &wow64Peb)) return 0;
#else
    const bool build64 = false;
    // On a 32-bit system the query fails or answers 0: both mean "not under WOW64".
    ULONG64 ownWow64Peb = 0;
    const bool selfWow64 = QueryWow64Peb(entries, GetCurrentProcess(), &ownWow64Peb) && ownWow64Peb != 0;
    if (selfWow64 && !QueryWow64Peb(entries, process, &wow64Peb)) return 0;
#endif
    return ChoosePeb(build64, selfWow64, wow64Peb, info.pebBaseAddress, peb, layout);
}

}  // namespace

int ReadParentProcessId(HANDLE process, DWORD* parent)
{
    *parent = 0;
    tag_NativeEntries entries;
    if (!LookUpNativeEntries(&entries)) return 0;
    tag_BasicInformation info;
    memset(&info, 0, sizeof info);
    ULONG returned = 0;
    if (IsErrorStatus(entries.query(process, kProcessBasicInformation, &info, sizeof info, &returned))) return 0;
    *parent = static_cast<DWORD>(info.parentProcessId);
    return 1;
}

namespace {

// The environment is read this many units at first, twice as many each step after.
const unsigned kEnvironmentStepUnits = 16 * 1024;
// No block longer than this is read: far beyond any real environment (32 MB).
const unsigned kMaxEnvironmentUnits = 16 * 1024 * 1024;

// Fixed-size piece of the other process's memory; bytes that did not arrive stay zero.
struct tag_Block {
    unsigned char bytes[512];
    unsigned got;
};

int ReadBlock(I_RemoteMemory& memory, ULONG64 address, unsigned size, tag_Block* block)
{
    memset(block, 0, sizeof *block);
    if (size > sizeof block->bytes) size = sizeof block->bytes;
    return memory.Read(address, block->bytes, size, &block->got);
}

// Little-endian unsigned value of `width` bytes at `offset`; 0 when it lies outside the block.
ULONG64 LoadValue(const tag_Block& block, unsigned offset, unsigned width)
{
    if (offset + width > sizeof block.bytes) return 0;
    ULONG64 value = 0;
    for (unsigned i = width; i > 0; --i) value = (value << 8) | block.bytes[offset + i - 1];
    return value;
}

// Address as a pointer of this process's width; 0 when this build cannot name it.
int ToPointer(ULONG64 address, const void** pointer)
{
    *pointer = nullptr;
    if (address > static_cast<ULONG64>(static_cast<ULONG_PTR>(-1))) return 0;
    *pointer = reinterpret_cast<const void*>(static_cast<ULONG_PTR>(address));
    return 1;
}

}  // namespace

int C_ProcessMemory::Read(ULONG64 address, void* out, unsigned size, unsigned* got)
{
    unsigned ignored = 0;
    if (!got) got = &ignored;
    *got = 0;
    const void* pointer = nullptr;
    if (!out || !ToPointer(address, &pointer)) return 0;
    SIZE_T done = 0;
    BOOL ok = ReadProcessMemory(m_hProcess, pointer, out, size, &done);
    *got = static_cast<unsigned>(done);
    return ok && done == size ? 1 : 0;
}

int C_ProcessMemory::ReadableBytes(ULONG64 address, unsigned* size)
{
    if (size) *size = 0;
    const void* pointer = nullptr;
    if (!size || !ToPointer(address, &pointer)) return 0;
    return ReadableBytesAt(m_hProcess, pointer, size);
}

int ReadableBytesAt(HANDLE process, const void* address, unsigned* size)
{
    if (!size) return 0;
    *size = 0;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQueryEx(process, address, &region, sizeof region) == 0) return 0;
    return RegionBytesFrom(region, static_cast<ULONG64>(reinterpret_cast<ULONG_PTR>(address)), size);
}

int RegionBytesFrom(const MEMORY_BASIC_INFORMATION& region, ULONG64 address, unsigned* size)
{
    if (!size) return 0;
    *size = 0;
    // Guard, no-cache and write-combine modifiers do not change whether a page can be read.
    DWORD protect = region.Protect & 0xFF;
    if (region.State != MEM_COMMIT || protect == PAGE_NOACCESS || protect == PAGE_EXECUTE) return 0;
    ULONG64 base = static_cast<ULONG64>(reinterpret_cast<ULONG_PTR>(region.BaseAddress));
    ULONG64 end = base + region.RegionSize;
    if (address < base || address >= end) return 0;
    ULONG64 bytes = end - address;
    *size = bytes > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<unsigned>(bytes);
    return 1;
}

int ChoosePeb(bool build64, bool selfWow64, ULONG64 wow64Peb, ULONG64 nativePeb, ULONG64* peb,
              const tag_ParamsLayout** layout)
{
    if (!peb || !layout) return 0;
    *peb = 0;
    *layout = nullptr;
    if (build64) {
        *peb = wow64Peb ? wow64Peb : nativePeb;
        *layout = wow64Peb ? &kParamsLayout32 : &kParamsLayout64;
        return 1;
    }
    // Under WOW64 a target without a 32-bit PEB is a 64-bit process: its layout is out of reach.
    if (selfWow64 && !wow64Peb) return 0;
    *peb = nativePeb;
    *layout = &kParamsLayout32;
    return 1;
}

int EnvironmentBlockUnits(const wchar_t* units, unsigned count)
{
    if (!units) return -1;
    // The block ends at the first NUL that begins a string: at the start, or right after the
    // NUL that ended the previous one.
    for (unsigned i = 0; i < count; ++i) {
        if (units[i] == 0 && (i == 0 || units[i - 1] == 0)) return static_cast<int>(i + 1);
    }
    return -1;
}

namespace {

// One counted text of the process parameters (length in bytes at `lengthOffset`, address at
// `bufferOffset`) into `text`, at the length the parameters give.
int ReadParameterText(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, unsigned lengthOffset,
                      unsigned bufferOffset, std::wstring* text)
{
    if (!text || peb == 0) return 0;
    tag_Block block;
    if (!ReadBlock(memory, peb, layout.pebBytes, &block)) return 0;
    ULONG64 parameters = LoadValue(block, layout.parametersOffset, layout.pointerSize);
    if (parameters == 0 || !ReadBlock(memory, parameters, layout.commandLineBytes, &block)) return 0;
    const unsigned units = ParameterTextUnits(static_cast<unsigned>(LoadValue(block, lengthOffset, 2)));
    const ULONG64 textAddress = LoadValue(block, bufferOffset, layout.pointerSize);
    if (units == 0 || textAddress == 0) return 0;
    // Read aside, all of it or nothing, so a failed read leaves the caller's text as it was.
    std::wstring read(units, L'\0');
    const unsigned bytes = units * static_cast<unsigned>(sizeof(wchar_t));
    unsigned got = 0;
    if (!memory.Read(textAddress, &read[0], bytes, &got) || got != bytes) return 0;
    text->swap(read);
    return static_cast<int>(units);
}

}  // namespace

unsigned ParameterTextUnits(unsigned lengthBytes)
{
    // The bound is checked with a stray odd byte taken as a whole unit, and the NUL beside it.
    if (lengthBytes / 2 + (lengthBytes & 1) >= kMaxParameterTextUnits) return 0;
    return lengthBytes / 2;
}

int ReadCommandLineFrom(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, std::wstring* text)
{
    return ReadParameterText(memory, layout, peb, layout.commandLengthOffset, layout.commandBufferOffset, text);
}

int ReadCurrentDirectoryFrom(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, std::wstring* text)
{
    return ReadParameterText(memory, layout, peb, layout.directoryLengthOffset, layout.directoryBufferOffset, text);
}

int ReadEnvironmentFrom(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, wchar_t** block)
{
    if (!block) return 0;
    *block = nullptr;
    if (peb == 0) return 0;
    tag_Block piece;
    ReadBlock(memory, peb, layout.pebBytes, &piece);
    if (piece.got == 0) return 0;
    ULONG64 parameters = LoadValue(piece, layout.parametersOffset, layout.pointerSize);
    unsigned size = 0;
    if (parameters == 0 || !memory.ReadableBytes(parameters, &size)) return 0;
    ReadBlock(memory, parameters, layout.environmentBytes, &piece);
    if (piece.got == 0) return 0;
    ULONG64 environment = LoadValue(piece, layout.environmentOffset, layout.pointerSize);
    if (environment == 0 || !memory.ReadableBytes(environment, &size)) return 0;

    // Whole units only: a trailing odd byte of the region holds no character.
    const unsigned regionUnits = size / 2;
    if (regionUnits == 0) return 0;
    // Read in growing steps until the block's end is among the units read: a block sits at the
    // start of a region that may be gigabytes long, and only the block itself is copied.
    std::unique_ptr<wchar_t[]> raw;
    unsigned have = 0;
    int units = -1;
    for (unsigned step = kEnvironmentStepUnits; units < 0 && have < regionUnits && have < kMaxEnvironmentUnits;
         step *= 2) {
        unsigned want = regionUnits - have < step ? regionUnits : have + step;
        if (want > kMaxEnvironmentUnits) want = kMaxEnvironmentUnits;
        // Without throwing: a block too large to copy is a failed read, not the end of vakto.
        std::unique_ptr<wchar_t[]> grown(new (std::nothrow) wchar_t[want]());
        if (!grown) return 0;
        if (have) memcpy(grown.get(), raw.get(), have * sizeof(wchar_t));
        raw.swap(grown);
        unsigned got = 0;
        memory.Read(environment + 2ULL * have, raw.get() + have, (want - have) * sizeof(wchar_t), &got);
        const bool whole = got == (want - have) * sizeof(wchar_t);
        have += got / 2;
        // Only what arrived is looked at; a block whose end is not in it is not returned cut short.
        units = EnvironmentBlockUnits(raw.get(), have);
        if (!whole) break;
    }
    if (units <= 0) return 0;
    // One unit more than the block, always NUL, so even an empty block ends in two NULs as a
    // new process's environment must. The caller owns the copy, as an array.
    wchar_t* copy = new (std::nothrow) wchar_t[units + 1];
    if (!copy) return 0;
    memcpy(copy, raw.get(), static_cast<size_t>(units) * sizeof(wchar_t));
    copy[units] = 0;
    *block = copy;
    return 1;
}

namespace {

typedef int (*ParameterReader)(I_RemoteMemory&, const tag_ParamsLayout&, ULONG64, std::wstring*);

int ReadProcessText(HANDLE process, std::wstring* text, ParameterReader reader)
{
    if (!text) return 0;
    tag_NativeEntries entries;
    if (!LookUpNativeEntries(&entries)) return 0;
    ULONG64 peb = 0;
    const tag_ParamsLayout* layout = nullptr;
    if (!LocatePeb(entries, process, &peb, &layout)) return 0;
    C_ProcessMemory memory(process);
    return reader(memory, *layout, peb, text);
}

}  // namespace

int ReadProcessCommandLine(HANDLE process, std::wstring* text)
{
    return ReadProcessText(process, text, ReadCommandLineFrom);
}

int ReadProcessCurrentDirectory(HANDLE process, std::wstring* text)
{
    return ReadProcessText(process, text, ReadCurrentDirectoryFrom);
}

int ReadProcessEnvironment(HANDLE process, wchar_t** block)
{
    if (!block) return 0;
    *block = nullptr;
    tag_NativeEntries entries;
    if (!LookUpNativeEntries(&entries)) {
        SayText(TextEnvironmentFailed);
        return 0;
    }
    ULONG64 peb = 0;
    const tag_ParamsLayout* layout = nullptr;
    if (!LocatePeb(entries, process, &peb, &layout)) return 0;
    C_ProcessMemory memory(process);
    return ReadEnvironmentFrom(memory, *layout, peb, block);
}
