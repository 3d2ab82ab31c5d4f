// The build and test platform itself: code page, programs run under Wine, the target helper.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/harness.h"

using namespace testsupport;

TEST(Platform, RunsWithJapaneseCodePages)
{
    // Both the ANSI and the OEM code page must be 932, since the byte checks below expect the
    // narrow text in that encoding.
    EXPECT_EQ(932u, GetACP());
    EXPECT_EQ(932u, GetOEMCP());
}

TEST(Platform, ChildOutputBytesAndExitCodeArriveUnchanged)
{
    // The child writes its argument to standard error and exits with 7. The result must hold the
    // code, the child's raw bytes unchanged, and, once decoded, the argument again.
    RunResult r = RunProgram(Quote(BinPath(L"vakto_target.exe")) + L" --stderr 停止 --exit 7");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(7, r.Code());
    EXPECT_EQ(std::string("\x92\xe2\x8e\x7e"), r.output);
    EXPECT_EQ(L"停止", r.Text());
}

TEST(Platform, LongOutputArrivesComplete)
{
    RunResult r = RunProgram(Quote(BinPath(L"vakto_target.exe")) + L" --print-bytes 300000");
    ASSERT_TRUE(r.started);
    ASSERT_EQ(300000u, r.output.size());
    EXPECT_EQ('a', r.output[0]);
    // The expected pattern starts again at 'a' every 4096 bytes, so the last byte is 299999 % 4096
    // = 991 and 991 % 26 = 3, which gives 'd'.
    EXPECT_EQ(static_cast<char>('a' + 299999 % 4096 % 26), r.output.back());
}

TEST(TargetHelper, WindowsCarryTheTitle)
{
    // The process id in the title keeps windows of other test runs out of the count.
    std::wstring title = L"無題 platform " + std::to_wstring(GetCurrentProcessId());
    TargetProcess t;
    ASSERT_TRUE(t.Start(L"--windows 2 --title " + Quote(title)));
    ASSERT_TRUE(t.WaitReady());
    int found = 0;
    HWND w = nullptr;
    // With a null parent, FindWindowExW walks the top-level windows that have exactly this title,
    // each time starting after the last one found. Only windows owned by the target are counted.
    while ((w = FindWindowExW(nullptr, w, nullptr, title.c_str())) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == t.Pid()) ++found;
    }
    EXPECT_EQ(2, found);
    EXPECT_TRUE(t.IsBeating());
}

TEST(TargetHelper, HeartbeatStopsWhileSuspendedAndWorkerThreadsRun)
{
    TargetProcess t;
    ASSERT_TRUE(t.Start(L"--threads 3"));
    ASSERT_TRUE(t.WaitReady());
    // Worker threads may still be starting after the ready signal, so this polls for up to 2
    // seconds (200 × 10 ms).
    for (int i = 0; i < 200 && t.Threads() < 3; ++i) Sleep(10);
    EXPECT_EQ(3, t.Threads());
    HANDLE h = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, t.Pid());
    ASSERT_NE(nullptr, h);
    typedef LONG(NTAPI * SuspendFn)(HANDLE);
    // NtSuspendProcess is looked up in ntdll at run time. It suspends the target's threads
    // together, so its heartbeat must stop.
    SuspendFn suspend = reinterpret_cast<SuspendFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
    ASSERT_NE(nullptr, suspend);
    suspend(h);
    Sleep(50);
    EXPECT_TRUE(t.IsStill());
    t.ResumeAll();
    EXPECT_TRUE(t.IsBeating());
    CloseHandle(h);
}

TEST(TargetHelper, DumpsCommandLineDirectoryAndEnvironment)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dump = std::wstring(temp) + L"vakto_dump_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    // Two variables. The literal's own terminating NUL adds the empty string that ends the block.
    const wchar_t env[] = L"A=1\0B=2\0";
    RunOptions o;
    o.environment = env;
    o.directory = temp;
    std::wstring cmd = Quote(BinPath(L"vakto_target.exe")) + L" --dump " + Quote(dump) + L" --lifetime 1 \"x y\"";
    TargetProcess t;
    ASSERT_TRUE(t.StartRaw(cmd, o));
    ASSERT_TRUE(t.WaitExit(20000));
    std::ifstream in(dump.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(dump.c_str());
    // The dump is read as UTF-16: the command line, a NUL, the working directory, a NUL, then the
    // environment block.
    std::wstring all(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    size_t first = all.find(L'\0');
    ASSERT_NE(std::wstring::npos, first);
    EXPECT_EQ(cmd, all.substr(0, first));
    size_t second = all.find(L'\0', first + 1);
    std::wstring dir = all.substr(first + 1, second - first - 1);
    // GetTempPathW ends with a backslash and the reported directory does not, so one is added
    // before comparing.
    EXPECT_EQ(std::wstring(temp), dir + L"\\");
    std::wstring envPart = all.substr(second + 1);
    // Each search includes the NUL, so the entry must end right after "A=1" and a value such as
    // "A=10" does not match.
    EXPECT_NE(std::wstring::npos, envPart.find(std::wstring(L"A=1\0", 4)));
    EXPECT_NE(std::wstring::npos, envPart.find(std::wstring(L"B=2\0", 4)));
}
