// C_Process: starting a child with optional pipes, polling its output and input, waiting for it,
// closing or killing it, and keeping its exit code.
#include "foundation/child_process.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "foundation/memory.h"
#include "foundation/on_demand.h"
#include "foundation/wide_string.h"

namespace tarnel {

namespace {

const unsigned long kNoChild = 0xFFFFFFFF;
const unsigned long kNoLimit = 0xFFFFFFFF;
const DWORD kPollMs = 10;
// A child writes ahead into this much pipe while the reader is between polls; the system's
// default of one page makes a chatty child wait for every poll.
const DWORD kPipeBytes = 1024 * 1024;
// TerminateProcess only starts the end; a short wait lets the exit code be read afterwards.
const DWORD kTerminateSettleMs = 2000;

struct tag_CloseSearch {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindFirstWindowOf(HWND window, LPARAM param)
{
    tag_CloseSearch* search = reinterpret_cast<tag_CloseSearch*>(param);
    DWORD owner = 0;
    common::tarnel_GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId) return TRUE;
    search->window = window;
    return FALSE;
}

}  // namespace

namespace common {

bool tarnel_TimeLimitPassed(const unsigned long& start, const unsigned long& now, const unsigned long& limit)
{
    if (limit == kNoLimit) return false;
    return static_cast<unsigned long>(now - start) > limit;
}

}  // namespace common

C_Process::C_Process() : processId(kNoChild), exitCodeKnown(FALSE), exitCode(0) {}

C_Process::~C_Process() { Cleanup(); }

// Makes one anonymous pipe whose ends are both inheritable, then swaps the parent's end for a
// private duplicate so the child inherits only its own end.
int C_Process::_MakePipe(C_Handle& parentEnd, C_Handle& childEnd, const bool& parentReads)
{
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &attributes, kPipeBytes)) return 0;
    C_Handle inheritableParentEnd;
    inheritableParentEnd.Reset(parentReads ? readEnd : writeEnd);
    childEnd.Reset(parentReads ? writeEnd : readEnd);
    HANDLE self = GetCurrentProcess();
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(self, inheritableParentEnd.Get(), self, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        childEnd.Close();
        return 0;
    }
    parentEnd.Reset(duplicate);
    return 1;
}

// The output pipe is a named pipe whose parent end is open for overlapped reads, so that a reader
// can wait on the pipe itself with a time limit; the child's end is an ordinary synchronous
// handle, which is what a child expects of its standard output. One instance only, made by us
// (first instance) and connected at once, local clients only: no other process can take it.
int C_Process::_MakeOutputPipe(C_Handle& parentEnd, C_Handle& childEnd)
{
    static volatile LONG serial = 0;
    wchar_t name[96];
    _snwprintf_s(name, sizeof name / sizeof name[0], _TRUNCATE, L"\\\\.\\pipe\\tarnel.%lu.%ld.%lu",
                 GetCurrentProcessId(), InterlockedIncrement(&serial), GetTickCount());
    HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                     kPipeBytes, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return 0;
    C_Handle serverEnd(server);
    SECURITY_ATTRIBUTES inherit = {};
    inherit.nLength = sizeof(inherit);
    inherit.lpSecurityDescriptor = nullptr;
    inherit.bInheritHandle = TRUE;
    HANDLE client = CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE) return 0;
    childEnd.Reset(client);
    parentEnd.Reset(serverEnd.Release());
    return 1;
}

int C_Process::_MakePipes(const int& mode, tag_Pipes& pipes, STARTUPINFOW& startup)
{
    switch (mode) {
    case 1:
        if (!_MakeOutputPipe(pipes.parentOutput, pipes.childOutput)) return 0;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = pipes.childOutput.Get();
        startup.hStdError = pipes.childOutput.Get();
        break;
    case 2:
        if (!_MakePipe(pipes.parentInput, pipes.childInput, false)) return 0;
        startup.hStdInput = pipes.childInput.Get();
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        break;
    case 3:
        if (!_MakePipe(pipes.parentInput, pipes.childInput, false)) return 0;
        if (!_MakeOutputPipe(pipes.parentOutput, pipes.childOutput)) return 0;
        if (!_MakePipe(pipes.parentError, pipes.childError, true)) return 0;
        startup.hStdInput = pipes.childInput.Get();
        startup.hStdOutput = pipes.childOutput.Get();
        startup.hStdError = pipes.childError.Get();
        break;
    default:
        return 0;
    }
    startup.dwFlags |= STARTF_USESTDHANDLES;
    return 1;
}

unsigned long C_Process::Run(const C_WString& commandLine, const int& showCommand, const int& mode,
                             const int& waitInputIdle, void* environment, const wchar_t* currentDirectory,
                             LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes)
{
    if (processHandle.IsValid()) return kNoChild;
    if (mode < 0 || mode > 4) return kNoChild;

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand & 0xFFFF);

    // Every handle of this start is local until the child exists, so a failure leaks nothing.
    tag_Pipes pipes;
    const bool usesPipes = mode >= 1 && mode <= 3;
    if (usesPipes && !_MakePipes(mode, pipes, startup)) return kNoChild;

    DWORD flags = 0;
    if (showCommand == 0)
        flags = DETACHED_PROCESS;
    else if (mode == 4)
        flags = CREATE_NEW_CONSOLE;

    // CreateProcessW may write into the command line, so it gets a copy of its own.
    const int length = commandLine.Length();
    std::vector<wchar_t> line(static_cast<size_t>(length) + 1, L'\0');
    if (length > 0) {
        const wchar_t* text = commandLine.GetString();
        for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = text[i];
    }

    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], processAttributes, threadAttributes, usesPipes ? TRUE : FALSE, flags,
                        environment, currentDirectory, &startup, &info)) {
        return kNoChild;
    }
    S_ProcessInformation started;
    started.Take(info);
    // The child has its own copies now; ours would keep the pipes from ever reporting an end.
    pipes.childInput.Close();
    pipes.childOutput.Close();
    pipes.childError.Close();
    writeHandle.Reset(pipes.parentInput.Release());
    readHandle.Reset(pipes.parentOutput.Release());
    errorHandle.Reset(pipes.parentError.Release());
    processHandle = std::move(started.process);
    processId = started.processId;
    exitCodeKnown = FALSE;

    if (waitInputIdle) common::tarnel_WaitForInputIdle(processHandle.Get(), INFINITE);
    return processId;
}

unsigned long C_Process::Run(const C_WString& program, const C_WString& arguments, const int& showCommand,
                             const int& mode, const int& waitInputIdle, void* environment,
                             const wchar_t* currentDirectory)
{
    C_WString line(program);
    // A quoted program text that lacks its closing quote would swallow the arguments.
    if (line.CharAt(0) == L'"' && line.IndexOf(static_cast<int>(L'"'), 1) < 0) line += L'"';
    line += L' ';
    line += arguments;
    return Run(line, showCommand, mode, waitInputIdle, environment, currentDirectory, nullptr, nullptr);
}

int C_Process::_Wait(const unsigned long& milliseconds)
{
    if (!processHandle.IsValid()) return static_cast<int>(WAIT_FAILED);
    return static_cast<int>(WaitForSingleObject(processHandle.Get(), milliseconds));
}

// While output is waiting in the pipe, a pass reads it at once; only an empty pipe waits (for
// the child to end or to write more).
unsigned long C_Process::_PollMs() const
{
    DWORD available = 0;
    return _PeekAvailable(available) && available > 0 ? 0 : kPollMs;
}

int C_Process::_PeekAvailable(DWORD& available) const
{
    available = 0;
    if (!readHandle.IsValid()) return 0;
    return PeekNamedPipe(readHandle.Get(), nullptr, 0, nullptr, &available, nullptr) ? 1 : 0;
}

HANDLE C_Process::_ReadEvent()
{
    if (!readEvent.IsValid()) readEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return readEvent.Get();
}

// Reads bytes that a peek has shown to be waiting: the read completes at once, but the pipe is
// open for overlapped reads, which always take an OVERLAPPED record.
int C_Process::_ReadWaiting(void* into, const DWORD& size, DWORD& got)
{
    got = 0;
    HANDLE event = _ReadEvent();
    if (!event || !readHandle.IsValid()) return 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    if (!ReadFile(readHandle.Get(), into, size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) return 0;
    return GetOverlappedResult(readHandle.Get(), &overlapped, &got, TRUE) ? 1 : 0;
}

// Caches the exit code once the system has a final one; the still-active value of a running
// child is not an exit code.
void C_Process::_RefreshExitCode()
{
    if (exitCodeKnown || !processHandle.IsValid()) return;
    DWORD code = 0;
    if (!GetExitCodeProcess(processHandle.Get(), &code)) return;
    if (code == STILL_ACTIVE && WaitForSingleObject(processHandle.Get(), 0) == WAIT_TIMEOUT) return;
    exitCode = static_cast<int>(code);
    exitCodeKnown = TRUE;
}

int C_Process::Read(C_Memory* buffer, const unsigned long& milliseconds)
{
    if (!buffer) return 0;
    const unsigned long start = common::tarnel_TickCount();
    unsigned long count = 0;
    for (;;) {
        if (common::tarnel_TimeLimitPassed(start, common::tarnel_TickCount(), milliseconds)) {
            return static_cast<int>(count);
        }
        const int waited = _Wait(_PollMs());
        DWORD available = 0;
        if (_PeekAvailable(available) && available > 0) {
            if (buffer->GetSize() < count + available + 1) {
                buffer->ReCreateBuffer(buffer->GetSize() + available + 1);
            }
            const unsigned long room = buffer->GetSize() > count ? buffer->GetSize() - count : 0;
            const DWORD wanted = available < room ? available : static_cast<DWORD>(room);
            DWORD got = 0;
            if (wanted > 0 && _ReadWaiting(static_cast<char*>(buffer->GetMemory()) + count, wanted, got)) {
                count += got;
            }
        }
        if (waited != static_cast<int>(WAIT_TIMEOUT)) break;
    }
    _RefreshExitCode();
    return static_cast<int>(count);
}

int C_Process::ReaderStream(C_Memory* buffer, const int& chunkSize, const int& milliseconds)
{
    if (!buffer || chunkSize < 0) return -1;
    const unsigned long chunk = static_cast<unsigned long>(chunkSize);
    if (buffer->GetSize() < chunk && !buffer->CreateBuffer(chunk)) return -1;
    if (chunkSize == 0) return 0;

    const unsigned long limit = static_cast<unsigned long>(milliseconds);
    const unsigned long start = common::tarnel_TickCount();
    unsigned long count = 0;
    for (;;) {
        if (milliseconds != -1 && common::tarnel_TimeLimitPassed(start, common::tarnel_TickCount(), limit)) {
            return static_cast<int>(count);
        }
        const int waited = _Wait(_PollMs());
        DWORD available = 0;
        if (_PeekAvailable(available) && available > 0) {
            const unsigned long room = chunk - count;
            const DWORD wanted = available < room ? available : static_cast<DWORD>(room);
            DWORD got = 0;
            if (_ReadWaiting(static_cast<char*>(buffer->GetMemory()) + count, wanted, got)) count += got;
        }
        if (waited != static_cast<int>(WAIT_TIMEOUT)) break;
        if (count >= chunk) return static_cast<int>(count);
    }
    _RefreshExitCode();
    return count ? static_cast<int>(count) : -1;
}

int C_Process::ReadArrived(C_Memory* buffer, const int& size, const unsigned long& milliseconds)
{
    if (!buffer || size <= 0 || !readHandle.IsValid()) return -1;
    const unsigned long bytes = static_cast<unsigned long>(size);
    if (buffer->GetSize() < bytes && !buffer->CreateBuffer(bytes)) return -1;
    HANDLE event = _ReadEvent();
    if (!event) return -1;

    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    DWORD got = 0;
    DWORD waited = WAIT_OBJECT_0;
    if (!ReadFile(readHandle.Get(), buffer->GetMemory(), bytes, nullptr, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            // Broken pipe: every writer has closed its end and nothing is left.
            _RefreshExitCode();
            return -1;
        }
        // The child's end counts as an end even while a process it started still holds the pipe.
        HANDLE waits[2] = {event, processHandle.Get()};
        waited = WaitForMultipleObjects(processHandle.IsValid() ? 2 : 1, waits, FALSE, milliseconds);
        if (waited != WAIT_OBJECT_0) CancelIo(readHandle.Get());
    }
    // A cancelled read may still have completed with data; it is never left pending.
    const BOOL done = GetOverlappedResult(readHandle.Get(), &overlapped, &got, TRUE);
    if (done && got > 0) return static_cast<int>(got);
    if (!done && GetLastError() != ERROR_OPERATION_ABORTED) {
        _RefreshExitCode();
        return -1;
    }
    if (waited == WAIT_TIMEOUT || waited == WAIT_OBJECT_0) return 0;
    // The child has ended: what it wrote last may have come after the read was cancelled.
    DWORD available = 0;
    if (_PeekAvailable(available) && available > 0) {
        const DWORD wanted = available < bytes ? available : bytes;
        if (_ReadWaiting(buffer->GetMemory(), wanted, got) && got > 0) return static_cast<int>(got);
    }
    _RefreshExitCode();
    return -1;
}

int C_Process::Write(const void* data, const unsigned int& size, const unsigned long& milliseconds)
{
    // Without an input pipe nothing can ever be written; do not poll until the child ends.
    if (!data || size == 0 || !writeHandle.IsValid()) return 0;
    const char* bytes = static_cast<const char*>(data);
    const unsigned long start = common::tarnel_TickCount();
    unsigned int count = 0;
    for (;;) {
        if (common::tarnel_TimeLimitPassed(start, common::tarnel_TickCount(), milliseconds)) {
            return static_cast<int>(count);
        }
        const int waited = _Wait(kPollMs);
        DWORD written = 0;
        if (WriteFile(writeHandle.Get(), bytes + count, size - count, &written, nullptr)) {
            count += written;
        }
        if (waited != static_cast<int>(WAIT_TIMEOUT)) return static_cast<int>(count);
        if (count >= size) return static_cast<int>(count);
    }
}

C_Process::JoinResult C_Process::Join(const unsigned long& milliseconds)
{
    if (!processHandle.IsValid()) return JoinNoChild;
    const DWORD result = WaitForSingleObject(processHandle.Get(), milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        Cleanup();
        return JoinEnded;
    }
    return result == WAIT_TIMEOUT ? JoinRunning : JoinNoChild;
}

C_Process::JoinResult C_Process::Exit(const unsigned long& milliseconds)
{
    if (!processHandle.IsValid()) return JoinNoChild;
    tag_CloseSearch search = {processId, nullptr};
    common::tarnel_EnumWindows(FindFirstWindowOf, reinterpret_cast<LPARAM>(&search));
    // Nothing to ask: waiting out the limit would only delay the caller's fallback.
    if (!search.window) return JoinNoChild;
    common::tarnel_PostMessageW(search.window, WM_CLOSE, 0, 0);
    return Join(milliseconds);
}

C_Process::JoinResult C_Process::TryExit() { return Exit(1000); }

void C_Process::Terminate()
{
    if (!processHandle.IsValid()) return;
    if (!TerminateProcess(processHandle.Get(), 0xFFFFFFFF)) return;
    WaitForSingleObject(processHandle.Get(), kTerminateSettleMs);
    Cleanup();
}

int C_Process::IsExist() const
{
    if (!processHandle.IsValid()) return 0;
    return WaitForSingleObject(processHandle.Get(), 0) == WAIT_TIMEOUT ? 1 : 0;
}

int C_Process::GetExitCode(int* success)
{
    _RefreshExitCode();
    if (success) *success = exitCodeKnown ? 1 : 0;
    return exitCodeKnown ? exitCode : -1;
}

unsigned long C_Process::GetProcessID() const { return processId; }

void C_Process::Cleanup()
{
    _RefreshExitCode();
    readHandle.Close();
    writeHandle.Close();
    errorHandle.Close();
    processHandle.Close();
    readEvent.Close();
    processId = kNoChild;
}

}  // namespace tarnel
