// Tests of C_Process against real vakto_target children: pipes, chunked reads, writes, waits,
// close requests, termination and the exit code left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/memory.h"
#include "foundation/wide_string.h"
#include "tests/support/harness.h"

using tarnel::C_Memory;
using tarnel::C_Process;
using tarnel::C_WString;
using testsupport::BinPath;
using testsupport::Quote;

namespace {

// Same value as kForever but a different meaning: the process id given when no child is held.
const unsigned long kFailed = 0xFFFFFFFF;
// The wait limit meaning no limit.
const unsigned long kForever = 0xFFFFFFFF;

// The helper program's quoted path followed by its arguments, as one command line.
std::wstring Target(const std::wstring& arguments) { return Quote(BinPath(L"vakto_target.exe")) + L" " + arguments; }

// A title no other test process uses.
std::wstring UniqueTitle(const wchar_t* tag)
{
    // The process id keeps test processes running side by side apart.
    return std::wstring(L"child_process ") + tag + L" " + std::to_wstring(GetCurrentProcessId());
}

// The byte vakto_target --print-bytes writes at a position.
char PrintedByte(unsigned long position) { return static_cast<char>('a' + position % 4096 % 26); }

// Our own handle to a child by id: it sees the child independently of the C_Process and ends a
// child that a failed test left behind.
class ChildWatch {
public:
    // OpenProcess may fail and leave a null handle; every member checks for it.
    explicit ChildWatch(DWORD pid)
        : m_process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, pid))
    {}
    ~ChildWatch()
    {
        if (!m_process) return;
        // A child still running when the watch goes is killed with exit code 1.
        if (IsRunning()) TerminateProcess(m_process, 1);
        CloseHandle(m_process);
    }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    bool Opened() const { return m_process != nullptr; }
    // A zero-time wait that times out means the process has not ended.
    bool IsRunning() const { return m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT; }
    bool WaitEnd(DWORD ms) const { return m_process && WaitForSingleObject(m_process, ms) == WAIT_OBJECT_0; }

private:
    HANDLE m_process;
};

struct WindowSearch {
    DWORD pid;
    HWND found;
};

// Called for each top-level window; returning FALSE stops the enumeration at the first visible
// window of the process.
BOOL CALLBACK FindWindowOf(HWND window, LPARAM param)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

bool WaitForWindowOf(DWORD pid, DWORD timeoutMs)
{
    // Polls every 20 ms; a limit of 20000 allows up to 1000 rounds, plus the enumeration time.
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        WindowSearch search = {pid, nullptr};
        EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.found) return true;
        Sleep(20);
    }
    return false;
}

// Reads chunks until ReaderStream reports the end, recording each chunk's result.
std::vector<int> ReadAllChunks(C_Process& process, C_Memory& buffer, int chunkSize, std::string& bytes)
{
    std::vector<int> results;
    // The guard bounds the loop at 1000 chunks if the end is never reported.
    for (int guard = 0; guard < 1000; ++guard) {
        int n = process.ReaderStream(&buffer, chunkSize, 30000);
        results.push_back(n);
        // The -1 is recorded before the loop stops; a 0 appends nothing and the loop goes on.
        if (n < 0) break;
        bytes.append(static_cast<const char*>(buffer.GetMemory()), static_cast<size_t>(n));
    }
    return results;
}

// --- Pure logic -------------------------------------------------------------------------------

TEST(ChildProcessTimeLimit, PassesOnlyAfterTheLimitAcrossTheTimerWrap)
{
    // The cases show the rule: the time gone is now minus start in 32-bit unsigned arithmetic and
    // must exceed the limit, e.g. 0x10 - 0xFFFFFF00 wraps to 0x110, below 0x200.
    struct Case {
        unsigned long start, now, limit;
        bool passed;
    } cases[] = {
        {1000, 1000, 0, false},  // no time gone yet, even with limit 0
        {1000, 1001, 0, true},
        {1000, 1500, 500, false},  // exactly at the limit is not past it
        {1000, 1501, 500, true},
        {0xFFFFFF00u, 0x00000010u, 0x200, false},  // the timer wrapped: 0x110 ms gone
        {0xFFFFFF00u, 0x00000110u, 0x200, true},   // 0x210 ms gone
        {5, 4, 100, true},                         // now before start means nearly 2^32 ms have gone
        {1000, 0xFFFFFFF0u, 0xFFFFFFFFu, false},   // no limit never passes
    };
    for (const Case& c : cases) {
        // The message names the inputs so a failing case can be found.
        EXPECT_EQ(c.passed, tarnel::common::tarnel_TimeLimitPassed(c.start, c.now, c.limit))
            << c.start << " " << c.now << " " << c.limit;
    }
}

// --- Idle object ------------------------------------------------------------------------------

TEST(ChildProcessIdle, EveryOperationIsNeutralWithoutAChild)
{
    C_Process process;
    int flag = 7;
    // The flag is written even on failure: 7 becomes 0, meaning no code is known.
    EXPECT_EQ(-1, process.GetExitCode(&flag));
    EXPECT_EQ(0, flag);
    // A null flag pointer is accepted.
    EXPECT_EQ(-1, process.GetExitCode(nullptr));
    EXPECT_EQ(kFailed, process.GetProcessID());
    EXPECT_EQ(0, process.IsExist());
    // 2 is the result for having no child, for waits, close requests and their no-limit forms
    // alike.
    EXPECT_EQ(2, process.Join(0));
    EXPECT_EQ(2, process.Join(kForever));
    EXPECT_EQ(2, process.Exit(kForever));
    EXPECT_EQ(2, process.TryExit());
    C_Memory buffer;
    EXPECT_EQ(-1, process.ReaderStream(&buffer, 16, -1));
    EXPECT_EQ(0, process.Read(&buffer, kForever));
    EXPECT_EQ(0, process.Write("abc", 3, kForever));
    // Ending and cleaning up with nothing held leave the object idle.
    process.Terminate();
    process.Cleanup();
    EXPECT_EQ(kFailed, process.GetProcessID());
}

TEST(ChildProcessIdle, ReaderStreamArgumentsAndBufferSizing)
{
    C_Process process;
    // A null buffer is -1, as is a negative chunk size, which also leaves the buffer's size alone.
    EXPECT_EQ(-1, process.ReaderStream(nullptr, 16, 0));
    C_Memory buffer(4);
    EXPECT_EQ(-1, process.ReaderStream(&buffer, -1, 0));
    EXPECT_EQ(4u, buffer.GetSize());
    // A chunk size of 0 reads nothing and gives 0, not the end.
    EXPECT_EQ(0, process.ReaderStream(&buffer, 0, 0));
    EXPECT_EQ(4u, buffer.GetSize());
    // A buffer smaller than the chunk is replaced by one of exactly the chunk size.
    process.ReaderStream(&buffer, 100, 0);
    EXPECT_EQ(100u, buffer.GetSize());
    // A larger one is kept as it is.
    process.ReaderStream(&buffer, 10, 0);
    EXPECT_EQ(100u, buffer.GetSize());
    // Read with a null buffer gives 0.
    EXPECT_EQ(0, process.Read(nullptr, 0));
}

// --- Starting ---------------------------------------------------------------------------------

TEST(ChildProcessRun, EveryModeStartsAndJoinsWithTheChildsExitCode)
{
    struct Case {
        int mode;
        int show;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, SW_SHOWNORMAL}, {4, SW_SHOWMINNOACTIVE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " show " << c.show);
        C_Process process;
        unsigned long pid =
            process.Run(Target(L"--print-bytes 0 --exit 3").c_str(), c.show, c.mode, 0, nullptr, nullptr);
        ASSERT_NE(kFailed, pid);
        EXPECT_EQ(pid, process.GetProcessID());
        // 0 means the child ended within the limit.
        EXPECT_EQ(0, process.Join(30000));
        int flag = 0;
        EXPECT_EQ(3, process.GetExitCode(&flag));
        // Flag 1 marks the exit code as known.
        EXPECT_EQ(1, flag);
    }
}

TEST(ChildProcessRun, FailedStartLeavesTheObjectIdleAndReusable)
{
    // The process id keeps the name from matching any real program.
    const std::wstring missing = L"no_such_program_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        C_Process process;
        EXPECT_EQ(kFailed, process.Run(missing.c_str(), 0, mode, 0, nullptr, nullptr));
        EXPECT_EQ(kFailed, process.GetProcessID());
        EXPECT_EQ(2, process.Join(0));
        int flag = 1;
        EXPECT_EQ(-1, process.GetExitCode(&flag));
        EXPECT_EQ(0, flag);
        // Nothing of the failed start is held, so the next start works.
        ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes 0 --exit 4").c_str(), 0, mode, 0, nullptr, nullptr));
        EXPECT_EQ(0, process.Join(30000));
        EXPECT_EQ(4, process.GetExitCode(nullptr));
    }
}

TEST(ChildProcessRun, UnknownModeStartsNothing)
{
    // Modes outside 0..4 are refused and leave the object idle.
    for (int mode : {-1, 5, 100}) {
        C_Process process;
        EXPECT_EQ(kFailed, process.Run(Target(L"--print-bytes 0 --exit 0").c_str(), 0, mode, 0, nullptr, nullptr))
            << mode;
        EXPECT_EQ(kFailed, process.GetProcessID());
    }
}

TEST(ChildProcessRun, SecondRunWhileAChildIsHeldChangesNothing)
{
    C_Process process;
    // A child that stays running well past the test.
    unsigned long first = process.Run(Target(L"--lifetime 30000").c_str(), 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, first);
    ChildWatch watch(first);
    // Refused even with a different mode; the pid stays the first child's.
    EXPECT_EQ(kFailed, process.Run(Target(L"--print-bytes 0 --exit 9").c_str(), 0, 1, 0, nullptr, nullptr));
    EXPECT_EQ(first, process.GetProcessID());
    EXPECT_EQ(1, process.IsExist());
    EXPECT_TRUE(watch.IsRunning());
    // The held child is still the one that the waits and the kill reach.
    EXPECT_EQ(1, process.Join(50));
    process.Terminate();
    // Terminate on the object ends the first child, seen through the independent watch.
    EXPECT_TRUE(watch.WaitEnd(10000));
}

TEST(ChildProcessRun, ProgramAndArgumentsFormBuildsTheCommandLine)
{
    const std::wstring path = BinPath(L"vakto_target.exe");
    struct Case {
        std::wstring program;
        std::wstring expected;  // command line the child sees
    } cases[] = {
        {Quote(path), Quote(path) + L" --print-cmdline"},
        // A quoted program text without its closing quote is closed before the arguments.
        {L"\"" + path, Quote(path) + L" --print-cmdline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program.size());
        C_Process process;
        // The overload with separate program and arguments; mode 1 gives an output pipe to read
        // the child's report from.
        ASSERT_NE(kFailed, process.Run(c.program.c_str(), L"--print-cmdline", 0, 1, 0, nullptr, nullptr));
        C_Memory buffer;
        int n = process.Read(&buffer, 30000);
        // The helper reports its command line as UTF-16, so n bytes are n / 2 wide characters.
        std::wstring seen(static_cast<const wchar_t*>(buffer.GetMemory()), static_cast<size_t>(n) / 2);
        EXPECT_EQ(c.expected, seen);
        EXPECT_EQ(0, process.Join(30000));
    }
}

TEST(ChildProcessRun, PassesNarrowEnvironmentAndCurrentDirectory)
{
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    const std::wstring dir = std::wstring(temp) + L"child_process_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring dump = dir + L"\\dump.bin";
    // The block is in the system's narrow form: no Unicode flag is given at creation.
    const char environment[] = "CHILD_PROCESS_TEST=narrow value\0OTHER=1\0";

    C_Process process;
    // Run takes a non-const char pointer for the environment, hence the cast.
    ASSERT_NE(kFailed, process.Run(Target(L"--dump " + Quote(dump) + L" --print-bytes 0 --exit 0").c_str(), 0, 0, 0,
                                   const_cast<char*>(environment), dir.c_str()));
    EXPECT_EQ(0, process.Join(30000));

    HANDLE file = CreateFileW(dump.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // 32768 wide characters give room for 65536 bytes; got / 2 is the characters actually read.
    std::wstring content(32768, L'\0');
    DWORD got = 0;
    ReadFile(file, &content[0], static_cast<DWORD>(content.size() * 2), &got, nullptr);
    CloseHandle(file);
    content.resize(got / 2);
    DeleteFileW(dump.c_str());
    RemoveDirectoryW(dir.c_str());

    // Dump layout: command line NUL, current directory NUL, environment block.
    size_t cmdEnd = content.find(L'\0');
    ASSERT_NE(std::wstring::npos, cmdEnd);
    size_t dirEnd = content.find(L'\0', cmdEnd + 1);
    ASSERT_NE(std::wstring::npos, dirEnd);
    std::wstring seenDir = content.substr(cmdEnd + 1, dirEnd - cmdEnd - 1);
    // Compared without case, as the child may report the directory's letters in another case.
    EXPECT_EQ(0, _wcsicmp(dir.c_str(), seenDir.c_str())) << testsupport::ToUtf8(seenDir);
    std::wstring env = content.substr(dirEnd + 1);
    // Each entry is searched with its NUL, so a longer value with the same beginning does not
    // match.
    EXPECT_NE(std::wstring::npos, env.find(std::wstring(L"CHILD_PROCESS_TEST=narrow value") + L'\0'));
    EXPECT_NE(std::wstring::npos, env.find(std::wstring(L"OTHER=1") + L'\0'));
}

// --- Reading ----------------------------------------------------------------------------------

TEST(ChildProcessRead, OutputLongerThanAChunkComesInFullChunksThenTheRest)
{
    struct Case {
        long long bytes;
        int chunk;
        std::vector<int> results;
    } cases[] = {
        {25000, 10240, {10240, 10240, 4520, -1}},
        {10240, 10240, {10240, -1}},
        {1, 10240, {1, -1}},
        {0, 10240, {-1}},  // a child that prints nothing: the first chunk already says the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        C_Process process;
        ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes " + std::to_wstring(c.bytes) + L" --exit 6").c_str(), 0,
                                       1, 0, nullptr, nullptr));
        C_Memory buffer;
        std::string bytes;
        EXPECT_EQ(c.results, ReadAllChunks(process, buffer, c.chunk, bytes));
        ASSERT_EQ(static_cast<size_t>(c.bytes), bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Every byte is checked, but only the first mismatch is reported.
            if (bytes[i] != PrintedByte(static_cast<unsigned long>(i))) {
                ADD_FAILURE() << "byte " << i << " differs";
                break;
            }
        }
        // The end was seen, so the exit code is cached even before the handles are gone.
        int flag = 0;
        EXPECT_EQ(6, process.GetExitCode(&flag));
        EXPECT_EQ(1, flag);
        // Once the end has been seen, further calls keep giving -1.
        EXPECT_EQ(-1, process.ReaderStream(&buffer, c.chunk, -1));
    }
}

TEST(ChildProcessRead, ReadCollectsEverythingAndGrowsTheBuffer)
{
    struct Case {
        long long bytes;
        unsigned long initialSize;
    } cases[] = {{300000, 0}, {5000, 16}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        C_Process process;
        ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes " + std::to_wstring(c.bytes) + L" --exit 2").c_str(), 0,
                                       1, 0, nullptr, nullptr));
        C_Memory buffer;
        if (c.initialSize) buffer.CreateBuffer(c.initialSize);
        // With no limit, Read returns only at the end, giving the byte count.
        int n = process.Read(&buffer, kForever);
        ASSERT_EQ(c.bytes, n);
        if (n > 0) {
            // The buffer may be larger than what was read, never smaller.
            ASSERT_GE(buffer.GetSize(), static_cast<unsigned long>(n));
            const char* data = static_cast<const char*>(buffer.GetMemory());
            EXPECT_EQ(PrintedByte(0), data[0]);
            // First, middle and last bytes are enough to catch a shifted or cut result.
            EXPECT_EQ(PrintedByte(static_cast<unsigned long>(n / 2)), data[n / 2]);
            EXPECT_EQ(PrintedByte(static_cast<unsigned long>(n - 1)), data[n - 1]);
        }
        // Reaching the end leaves the exit code known.
        EXPECT_EQ(2, process.GetExitCode(nullptr));
    }
}

TEST(ChildProcessRead, DeadlineWithNothingReadGivesZeroNotTheEnd)
{
    C_Process process;
    unsigned long pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, 1, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    C_Memory buffer;
    // A silent child makes both a 100 ms and a 0 ms deadline give 0.
    EXPECT_EQ(0, process.ReaderStream(&buffer, 64, 100));
    EXPECT_EQ(0, process.ReaderStream(&buffer, 64, 0));
    EXPECT_EQ(0, process.Read(&buffer, 100));
    // A running child has no exit code yet, whatever the system reports for it.
    int flag = 1;
    EXPECT_EQ(-1, process.GetExitCode(&flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(1, process.IsExist());
    // Ended here; the watch would otherwise end it with code 1.
    process.Terminate();
}

// ReadArrived hands over what has arrived, up to the size, and -1 once the child has ended and
// the pipe is empty; the exit code is known then.
TEST(ChildProcessReadArrived, ReadsEverythingInBlocksThenTheEnd)
{
    const long long counts[] = {300000, 1, 0};
    for (long long count : counts) {
        SCOPED_TRACE(count);
        C_Process process;
        ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes " + std::to_wstring(count) + L" --exit 4").c_str(), 0, 1,
                                       0, nullptr, nullptr));
        C_Memory buffer;
        std::string bytes;
        int got = 0;
        // Blocks continue until -1; none may exceed the requested 65536 bytes.
        while ((got = process.ReadArrived(&buffer, 65536, 20000)) >= 0) {
            ASSERT_LE(got, 65536);
            bytes.append(static_cast<const char*>(buffer.GetMemory()), static_cast<size_t>(got));
        }
        ASSERT_EQ(static_cast<size_t>(count), bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != PrintedByte(static_cast<unsigned long>(i))) {
                ADD_FAILURE() << "byte " << i << " differs";
                break;
            }
        }
        int flag = 0;
        EXPECT_EQ(4, process.GetExitCode(&flag));
        EXPECT_EQ(1, flag);
        // After the end, even a one-second wait gives -1 at once.
        EXPECT_EQ(-1, process.ReadArrived(&buffer, 65536, 1000));
    }
}

// With nothing in the pipe, ReadArrived waits out its limit and gives 0 while the child runs;
// bytes that come during a long wait end it at once.
TEST(ChildProcessReadArrived, WaitsOnThePipeUntilBytesComeOrTheLimit)
{
    C_Process quiet;
    const unsigned long pid = quiet.Run(Target(L"--lifetime 30000").c_str(), 0, 1, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    C_Memory buffer;
    DWORD start = GetTickCount();
    // 0 after the whole 300 ms, with the child still running.
    EXPECT_EQ(0, quiet.ReadArrived(&buffer, 64, 300));
    // The unsigned difference survives a timer wrap; 250 instead of 300 allows for the tick's
    // coarse resolution.
    EXPECT_GE(GetTickCount() - start, 250u);
    EXPECT_EQ(1, quiet.IsExist());
    quiet.Terminate();

    // A copy of the stand-in netstat that writes 5 bytes every 700 ms.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base = std::wstring(temp) + L"child_process_pacer_" + std::to_wstring(GetCurrentProcessId());
    // Copied under a name unique to this test process, with its .txt and .pace files beside it.
    ASSERT_TRUE(CopyFileW(BinPath(L"fake_netstat.exe").c_str(), (base + L".exe").c_str(), FALSE));
    struct Files {
        std::wstring base;
        ~Files()
        {
            const wchar_t* endings[] = {L".exe", L".txt", L".pace", L".ran"};
            for (const wchar_t* ending : endings) {
                // Retries up to 50 times, 50 ms apart, while deletion fails for any reason other
                // than the file being absent.
                for (int attempt = 0;
                     attempt < 50 && !DeleteFileW((base + ending).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND;
                     ++attempt)
                    Sleep(50);
            }
        }
    } files = {base};
    // True only when the file opened and every byte of the text was written.
    auto write = [](const std::wstring& file, const std::string& text) {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        const bool ok =
            h != INVALID_HANDLE_VALUE && WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return ok && written == text.size();
    };
    ASSERT_TRUE(write(base + L".txt", "abcdefghij"));
    ASSERT_TRUE(write(base + L".pace", "5 700"));
    C_Process pacer;
    ASSERT_NE(kFailed, pacer.Run(Quote(base + L".exe").c_str(), 0, 1, 0, nullptr, nullptr));
    std::string bytes;
    int got = 0;
    // The first five bytes may come over several reads.
    while (bytes.size() < 5 && (got = pacer.ReadArrived(&buffer, 64, 20000)) >= 0)
        bytes.append(static_cast<const char*>(buffer.GetMemory()), static_cast<size_t>(got));
    ASSERT_EQ("abcde", bytes);
    start = GetTickCount();
    // Starts with an empty pipe, so it returns only when the next piece arrives.
    got = pacer.ReadArrived(&buffer, 64, 20000);
    const DWORD waited = GetTickCount() - start;
    ASSERT_EQ(5, got);
    EXPECT_EQ("fghij", std::string(static_cast<const char*>(buffer.GetMemory()), 5));
    // The second piece came 700 ms after the first: far from the 20-second limit.
    EXPECT_LT(waited, 10000u);
    // After the last piece the child ends and the empty pipe gives -1.
    EXPECT_EQ(-1, pacer.ReadArrived(&buffer, 64, 20000));
}

TEST(ChildProcessReadArrived, NothingToReadWithoutAnOutputPipe)
{
    C_Process idle;
    C_Memory buffer;
    // An idle object has no pipe, so -1.
    EXPECT_EQ(-1, idle.ReadArrived(&buffer, 64, 100));
    C_Process process;
    ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes 10").c_str(), 0, 1, 0, nullptr, nullptr));
    // A null buffer or a size of 0 is also -1, even with a pipe.
    EXPECT_EQ(-1, process.ReadArrived(nullptr, 64, 100));
    EXPECT_EQ(-1, process.ReadArrived(&buffer, 0, 100));
    // The child is awaited before the object goes.
    process.Join(20000);
}

TEST(ChildProcessRead, ErrorStreamSharesThePipeInModeOneOnly)
{
    struct Case {
        int mode;
        std::string expected;
    } cases[] = {{1, "\x92\xe2\x8e\x7e"}, {3, ""}};  // L"停止" in code page 932
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        C_Process process;
        ASSERT_NE(kFailed, process.Run(Target(L"--stderr 停止").c_str(), 0, c.mode, 0, nullptr, nullptr));
        C_Memory buffer;
        int n = process.Read(&buffer, 30000);
        // 4 bytes in mode 1, 0 in mode 3.
        ASSERT_EQ(static_cast<int>(c.expected.size()), n);
        EXPECT_EQ(c.expected, std::string(static_cast<const char*>(buffer.GetMemory()), static_cast<size_t>(n)));
        EXPECT_EQ(0, process.Join(30000));
    }
}

// --- Writing ----------------------------------------------------------------------------------

TEST(ChildProcessWrite, ModeThreeEchoesWhatWasWritten)
{
    C_Process process;
    // Mode 3 gives pipes for the child's input and output alike.
    unsigned long pid = process.Run(Target(L"--echo-stdin").c_str(), 0, 3, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    const char text[] = "echo through three pipes";
    const int size = static_cast<int>(sizeof(text) - 1);
    EXPECT_EQ(size, process.Write(text, size, 10000));
    C_Memory buffer;
    std::string echoed;
    // Each request asks only for what is still missing, so the read never waits for bytes that
    // will not come.
    while (static_cast<int>(echoed.size()) < size) {
        int n = process.ReaderStream(&buffer, size - static_cast<int>(echoed.size()), 10000);
        // 0 (deadline) or -1 (end) stops the loop.
        if (n <= 0) break;
        echoed.append(static_cast<const char*>(buffer.GetMemory()), static_cast<size_t>(n));
    }
    EXPECT_EQ(std::string(text), echoed);
    // The input is still open, so the echoing child has not ended.
    EXPECT_EQ(1, process.IsExist());
    // Closing our end of the input is the child's end of file.
    process.Cleanup();
    EXPECT_TRUE(watch.WaitEnd(10000));
}

TEST(ChildProcessWrite, ModeTwoFeedsTheInputAndSharesOurOutput)
{
    // Our standard output is a pipe for the moment of the start, so the child's echo lands in it.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
    // The read end stays with this process only, so the pipe ends when every write end is closed.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
    // Swapped only around the start and put back right after.
    SetStdHandle(STD_OUTPUT_HANDLE, outWrite);
    C_Process process;
    unsigned long pid = process.Run(Target(L"--echo-stdin").c_str(), 0, 2, 0, nullptr, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
    // Our copy of the write end is closed, so only the child's keeps the pipe open.
    CloseHandle(outWrite);
    // Closed before the assertion can return from the test.
    if (pid == kFailed) CloseHandle(outRead);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);

    const char text[] = "fed through the input pipe";
    const unsigned int size = sizeof(text) - 1;
    // The full size is returned when every byte was written.
    EXPECT_EQ(static_cast<int>(size), process.Write(text, size, kForever));
    // Closing our input end gives the child end of file, so it echoes and exits.
    process.Cleanup();
    EXPECT_TRUE(watch.WaitEnd(10000));

    std::string echoed;
    char chunk[256];
    DWORD n = 0;
    while (ReadFile(outRead, chunk, sizeof(chunk), &n, nullptr) && n > 0) echoed.append(chunk, n);
    CloseHandle(outRead);
    EXPECT_EQ(std::string(text), echoed);
}

TEST(ChildProcessWrite, NothingIsWrittenWithoutAnInputPipe)
{
    // Neither mode gives the child an input pipe.
    for (int mode : {0, 1}) {
        C_Process process;
        unsigned long pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, mode, 0, nullptr, nullptr);
        ASSERT_NE(kFailed, pid);
        ChildWatch watch(pid);
        EXPECT_EQ(0, process.Write("abc", 3, kForever)) << mode;
        process.Terminate();
    }
}

// --- Waiting, closing, ending -----------------------------------------------------------------

TEST(ChildProcessJoin, EndedChildLeavesItsExitCodeAndAnIdleObject)
{
    // -3 checks that a negative code comes back as the same int.
    for (int code : {0, 7, -3, 259}) {
        SCOPED_TRACE(code);
        C_Process process;
        ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes 0 --exit " + std::to_wstring(code)).c_str(), 0, 1, 0,
                                       nullptr, nullptr));
        EXPECT_EQ(0, process.Join(kForever));
        int flag = 0;
        EXPECT_EQ(code, process.GetExitCode(&flag));
        EXPECT_EQ(1, flag);
        // Joining leaves the object idle but keeps the exit code.
        EXPECT_EQ(kFailed, process.GetProcessID());
        EXPECT_EQ(0, process.IsExist());
        C_Memory buffer;
        EXPECT_EQ(-1, process.ReaderStream(&buffer, 16, -1));
        EXPECT_EQ(2, process.Join(0));
        // The cached code survives until the next start.
        EXPECT_EQ(code, process.GetExitCode(nullptr));
    }
}

TEST(ChildProcessJoin, RunningChildTimesOutWithOneAndStaysHeld)
{
    C_Process process;
    unsigned long pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    // A zero and a 50 ms limit both give 1 while the child runs.
    EXPECT_EQ(1, process.Join(0));
    EXPECT_EQ(1, process.Join(50));
    EXPECT_EQ(pid, process.GetProcessID());
    EXPECT_EQ(1, process.IsExist());
    process.Terminate();
}

TEST(ChildProcessLifetime, DestroyingTheObjectLeavesTheChildRunning)
{
    unsigned long pid = kFailed;
    {
        C_Process process;
        // The object is destroyed at the end of this scope with the child still running.
        pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, 3, 0, nullptr, nullptr);
        ASSERT_NE(kFailed, pid);
    }
    ChildWatch watch(pid);
    ASSERT_TRUE(watch.Opened());
    // The child outlives its object by at least 300 ms.
    EXPECT_FALSE(watch.WaitEnd(300));
    EXPECT_TRUE(watch.IsRunning());
}

TEST(ChildProcessLifetime, CleanupWhileRunningKeepsNoExitCode)
{
    C_Process process;
    unsigned long pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    // Cleanup lets go of the child without ending it, so no exit code is cached.
    process.Cleanup();
    EXPECT_TRUE(watch.IsRunning());
    EXPECT_EQ(kFailed, process.GetProcessID());
    int flag = 1;
    EXPECT_EQ(-1, process.GetExitCode(&flag));
    EXPECT_EQ(0, flag);
    // Cleaned up, it may start another child.
    ASSERT_NE(kFailed, process.Run(Target(L"--print-bytes 0 --exit 1").c_str(), 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(0, process.Join(30000));
    EXPECT_EQ(1, process.GetExitCode(nullptr));
}

TEST(ChildProcessExit, WindowedChildClosesOnRequest)
{
    // A unique title, and the wait for a visible window, give the close request a window to reach.
    const std::wstring title = UniqueTitle(L"exit");
    C_Process process;
    unsigned long pid = process.Run(Target(L"--windows 1 --exit 5 --lifetime 30000 --title " + Quote(title)).c_str(),
                                    SW_SHOWNOACTIVATE, 0, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    ASSERT_TRUE(WaitForWindowOf(pid, 20000));
    // 0 means the child closed within the limit; its code 5 then comes from the helper's own exit.
    EXPECT_EQ(0, process.Exit(20000));
    EXPECT_EQ(5, process.GetExitCode(nullptr));
    EXPECT_EQ(kFailed, process.GetProcessID());
    EXPECT_TRUE(watch.WaitEnd(5000));
}

TEST(ChildProcessExit, TryExitClosesAWindowedChild)
{
    const std::wstring title = UniqueTitle(L"tryexit");
    C_Process process;
    unsigned long pid = process.Run(Target(L"--windows 2 --exit 8 --lifetime 30000 --title " + Quote(title)).c_str(),
                                    SW_SHOWNOACTIVATE, 0, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    ASSERT_TRUE(WaitForWindowOf(pid, 20000));
    // 1 means the child was still running when the allowance ran out.
    int result = process.TryExit();
    // One second is the whole allowance; a slow machine may still be closing.
    if (result == 1) result = process.Join(20000);
    EXPECT_EQ(0, result);
    EXPECT_EQ(8, process.GetExitCode(nullptr));
}

TEST(ChildProcessExit, WindowlessChildGivesUpAtOnceAndStaysHeld)
{
    C_Process process;
    unsigned long pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(kFailed, pid);
    ChildWatch watch(pid);
    // With no limit a wait would only end with the child's lifetime and return 0.
    EXPECT_EQ(2, process.Exit(kForever));
    EXPECT_EQ(pid, process.GetProcessID());
    EXPECT_EQ(1, process.IsExist());
    EXPECT_TRUE(watch.IsRunning());
    process.Terminate();
}

TEST(ChildProcessTerminate, KillsTheChildWithMinusOneAndCleansUp)
{
    // Modes without pipes, with output only, and with input and output.
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        C_Process process;
        unsigned long pid = process.Run(Target(L"--lifetime 30000").c_str(), 0, mode, 0, nullptr, nullptr);
        ASSERT_NE(kFailed, pid);
        ChildWatch watch(pid);
        process.Terminate();
        EXPECT_TRUE(watch.WaitEnd(10000));
        EXPECT_EQ(kFailed, process.GetProcessID());
        EXPECT_EQ(0, process.IsExist());
        int flag = 0;
        // -1 is also the result when no code is known; only the flag tells the two apart.
        EXPECT_EQ(-1, process.GetExitCode(&flag));
        EXPECT_EQ(1, flag);  // the kill's own code, known
        // The terminated child leaves the object idle.
        EXPECT_EQ(2, process.Join(0));
    }
}

}  // namespace
