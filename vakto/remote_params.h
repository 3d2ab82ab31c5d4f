// Reading another process's command line and environment block out of its memory (PEB walk).
#pragma once
#include <windows.h>

#include <string>

// The longest text read out of a process's parameters, in units with the NUL that would end it:
// the system's bound for a command line. A counted length beyond it is not read.
const unsigned kMaxParameterTextUnits = 32767;

// Command line of `process` into `text`, whole, at the length its parameters give. Returns the
// units read (> 0), or 0 with `text` left as it was. The handle needs PROCESS_QUERY_INFORMATION
// and PROCESS_VM_READ.
int ReadProcessCommandLine(HANDLE process, std::wstring* text);

// Current directory of `process` into `text`, as ReadProcessCommandLine reads the command line.
// Same handle rights.
int ReadProcessCurrentDirectory(HANDLE process, std::wstring* text);

// Copy of the environment block of `process`, its terminating empty string included, in
// `*block` (released by the caller with delete[]). 1 on success; 0 with `*block` null.
int ReadProcessEnvironment(HANDLE process, wchar_t** block);

// The id of the process that created `process`, as the system recorded it (the same the process
// snapshot shows; it may name a process that has ended since). 1 and the id, or 0. The handle
// needs PROCESS_QUERY_LIMITED_INFORMATION.
int ReadParentProcessId(HANDLE process, DWORD* parent);

// Bytes from `address` to the end of its memory region in `process`: 1 and the size, or 0
// and 0 when the region cannot be read.
int ReadableBytesAt(HANDLE process, const void* address, unsigned* size);

// ---- The walk PEB -> process parameters -> texts, apart from how memory is reached ----

// Memory of one process as the walk sees it; addresses are the other process's.
class I_RemoteMemory {
public:
    virtual ~I_RemoteMemory() {}
    // Copies `size` bytes from `address` into `out`: 1 when all of them arrived, else 0.
    // `got` receives the bytes delivered either way.
    virtual int Read(ULONG64 address, void* out, unsigned size, unsigned* got) = 0;
    // As ReadableBytesAt.
    virtual int ReadableBytes(ULONG64 address, unsigned* size) = 0;
};

// Memory of a process reached through a handle that the caller keeps owning.
class C_ProcessMemory : public I_RemoteMemory {
public:
    explicit C_ProcessMemory(HANDLE process) : m_hProcess(process) {}
    virtual ~C_ProcessMemory() {}
    virtual int Read(ULONG64 address, void* out, unsigned size, unsigned* got);
    virtual int ReadableBytes(ULONG64 address, unsigned* size);

private:
    HANDLE m_hProcess;
};

// Where the walk finds its fields, for processes of one bitness (offsets in bytes).
struct tag_ParamsLayout {
    unsigned pointerSize;            // 4 or 8
    unsigned pebBytes;               // bytes of the PEB read
    unsigned parametersOffset;       // PEB: pointer to the process parameters
    unsigned commandLineBytes;       // bytes of the parameters the command-line reader reads
    unsigned environmentBytes;       // bytes of the parameters the environment reader reads
    unsigned commandLengthOffset;    // parameters: CommandLine.Length (16 bits, in bytes)
    unsigned commandBufferOffset;    // parameters: CommandLine.Buffer
    unsigned environmentOffset;      // parameters: Environment
    unsigned directoryLengthOffset;  // parameters: CurrentDirectory.DosPath.Length (16 bits)
    unsigned directoryBufferOffset;  // parameters: CurrentDirectory.DosPath.Buffer
};

extern const tag_ParamsLayout kParamsLayout32;
extern const tag_ParamsLayout kParamsLayout64;

// The units of text a counted length of the process parameters (in bytes) stands for: a stray
// odd byte belongs to no character. 0 for none, and for a length whose text with its NUL would
// exceed kMaxParameterTextUnits (the stray byte counted as a unit there).
unsigned ParameterTextUnits(unsigned lengthBytes);

// ReadProcessCommandLine on a process whose PEB is at `peb`.
int ReadCommandLineFrom(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, std::wstring* text);

// ReadProcessCurrentDirectory on a process whose PEB is at `peb`.
int ReadCurrentDirectoryFrom(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, std::wstring* text);

// ReadProcessEnvironment on a process whose PEB is at `peb`.
int ReadEnvironmentFrom(I_RemoteMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, wchar_t** block);

// Units of an environment block up to and including the NUL that ends it (the empty string
// after the last name=value), looking at `count` units only; -1 when that NUL is not among them.
int EnvironmentBlockUnits(const wchar_t* units, unsigned count);

// The size decision of ReadableBytesAt for one region as VirtualQueryEx describes it.
int RegionBytesFrom(const MEMORY_BASIC_INFORMATION& region, ULONG64 address, unsigned* size);

// Which PEB and layout to walk. `wow64Peb` is the 32-bit PEB of a WOW64 target (0 for none),
// `nativePeb` the one of the basic information. A 64-bit build walks a WOW64 target's 32-bit
// PEB and any other target's native one; a 32-bit build under WOW64 cannot read 64-bit
// targets. 1 with `peb` and `layout` set, or 0.
int ChoosePeb(bool build64, bool selfWow64, ULONG64 wow64Peb, ULONG64 nativePeb, ULONG64* peb,
              const tag_ParamsLayout** layout);
