// Reference for the port-map benchmark: the least a program can do with netstat's output. It runs
// the system's netstat -ano with its output in a pipe, reads the pipe in large blocks until it
// ends, and prints how many bytes came. By default through C_Process, the same pipe and reads
// as vakto's; with --anonymous through a plain anonymous pipe and blocking reads.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/memory.h"
#include "foundation/wide_string.h"

// The same pipe as vakto's (C_Process), read in the same blocks as they arrive, doing nothing else.
static int ReadThroughProcess(const wchar_t* commandLine)
{
    tarnel::C_Process netstat;
    if (netstat.Run(tarnel::C_WString(commandLine), 0, 1, 0, nullptr, nullptr) == 0xFFFFFFFFUL) return 2;
    tarnel::C_Memory block(64 * 1024);
    long long total = 0;
    for (int got; (got = netstat.ReadArrived(&block, 64 * 1024, 0xFFFFFFFFUL)) >= 0;) total += got;
    wprintf(L"%lld\n", total);
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    wchar_t commandLine[MAX_PATH + 32];
    _snwprintf_s(commandLine, MAX_PATH + 32, _TRUNCATE, L"\"%ls\\netstat.exe\" -ano", directory);
    // A blocking read of an anonymous pipe is several times slower under Wine: only on request.
    if (argc < 2 || wcscmp(argv[1], L"--anonymous") != 0) return ReadThroughProcess(commandLine);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // As large a pipe as vakto's, so that netstat is held up by neither reader.
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1024 * 1024)) return 2;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info = {};
    const BOOL started = CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                        nullptr, &startup, &info);
    CloseHandle(writeEnd);
    if (!started) return 2;
    CloseHandle(info.hThread);

    std::vector<char> block(64 * 1024);
    long long total = 0;
    DWORD got = 0;
    while (ReadFile(readEnd, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) && got > 0) total += got;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(readEnd);
    wprintf(L"%lld\n", total);
    return 0;
}
