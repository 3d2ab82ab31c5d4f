// C_Process: one child process with optional pipes to its standard streams, polled reads and
// writes, waits, close requests and the exit code it leaves behind.
#pragma once
#include <windows.h>

#include "foundation/handle.h"

namespace tarnel {

class C_Memory;
class C_WString;

class C_Process {
public:
    C_Process();
    // Closes the handles only: the child keeps running.
    virtual ~C_Process();

    // Starts `commandLine` (the first token is the program, found by the system's search).
    // Modes: 0 no pipes; 1 output and error into one pipe; 2 a pipe to the input;
    // 3 pipes for input, output and error; 4 no pipes and a console of its own.
    // Returns the child's process id, or 0xFFFFFFFF when nothing was started.
    unsigned long Run(const C_WString& commandLine, const int& showCommand, const int& mode, const int& waitInputIdle,
                      void* environment, const wchar_t* currentDirectory,
                      LPSECURITY_ATTRIBUTES processAttributes = nullptr,
                      LPSECURITY_ATTRIBUTES threadAttributes = nullptr);
    // Same with the command line made of the program, one blank and the arguments.
    unsigned long Run(const C_WString& program, const C_WString& arguments, const int& showCommand, const int& mode,
                      const int& waitInputIdle, void* environment, const wchar_t* currentDirectory);

    // Everything the child writes until it ends (or the limit passes), from the buffer's start.
    int Read(C_Memory* buffer, const unsigned long& milliseconds);
    // One chunk of at most `chunkSize` bytes; 0 when the limit passed with nothing read,
    // -1 once the child has ended and the pipe is empty.
    int ReaderStream(C_Memory* buffer, const int& chunkSize, const int& milliseconds);
    // Waits on the output pipe up to `milliseconds` and reads what has arrived, at most `size`
    // bytes, into the buffer's start: the count, 0 when the limit passed with nothing, -1 once
    // the child has ended and the pipe is empty.
    int ReadArrived(C_Memory* buffer, const int& size, const unsigned long& milliseconds);
    int Write(const void* data, const unsigned int& size, const unsigned long& milliseconds);

    enum JoinResult {
        JoinEnded = 0,    // the child ended (and the object is cleaned up)
        JoinRunning = 1,  // the limit passed with the child still running
        JoinNoChild = 2   // no child, or the wait failed
    };
    JoinResult Join(const unsigned long& milliseconds);
    // Posts WM_CLOSE to the child's first top-level window, then waits as Join.
    // A child without a top-level window gives JoinNoChild at once.
    JoinResult Exit(const unsigned long& milliseconds);
    JoinResult TryExit();
    void Terminate();

    int IsExist() const;
    // The exit code, or -1 (flag 0) when the child has none yet or none can be had.
    int GetExitCode(int* success);
    unsigned long GetProcessID() const;
    void Cleanup();

private:
    // The pipe ends of one start: the parent's become fields once the child runs, the child's
    // are closed after creation (or on failure, with everything else).
    struct tag_Pipes {
        C_Handle parentInput;
        C_Handle parentOutput;
        C_Handle parentError;
        C_Handle childInput;
        C_Handle childOutput;
        C_Handle childError;
    };

    C_Process(const C_Process&);
    C_Process& operator=(const C_Process&);

    static int _MakePipe(C_Handle& parentEnd, C_Handle& childEnd, const bool& parentReads);
    static int _MakeOutputPipe(C_Handle& parentEnd, C_Handle& childEnd);
    static int _MakePipes(const int& mode, tag_Pipes& pipes, STARTUPINFOW& startup);
    int _Wait(const unsigned long& milliseconds);
    int _PeekAvailable(DWORD& available) const;
    int _ReadWaiting(void* into, const DWORD& size, DWORD& got);
    HANDLE _ReadEvent();
    unsigned long _PollMs() const;
    void _RefreshExitCode();

    C_Handle readHandle;
    C_Handle writeHandle;
    C_Handle errorHandle;
    C_Handle processHandle;
    // Signals the completion of reads on the output pipe.
    C_Handle readEvent;
    unsigned long processId;
    BOOL exitCodeKnown;
    int exitCode;
};

namespace common {

// True once more than `limit` ms have passed since `start`; unsigned arithmetic survives the
// wrap of the millisecond timer. A limit of 0xFFFFFFFF never passes.
bool tarnel_TimeLimitPassed(const unsigned long& start, const unsigned long& now, const unsigned long& limit);

}  // namespace common

}  // namespace tarnel
