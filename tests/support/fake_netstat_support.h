// The system's netstat replaced by tests/helpers/fake_netstat.exe, for tests and benchmarks of
// the port map, and the small file helpers they share.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace testsupport {

std::wstring SystemDirectory();
bool WriteBytes(const std::wstring& file, const std::string& bytes);
bool FileExists(const std::wstring& file);
// The whole file as UTF-16 text.
std::wstring ReadWide(const std::wstring& file);

class NetstatLoadOrder;

// Puts fake_netstat.exe in the place of the system's netstat.exe and puts everything back in
// its destructor. A named mutex keeps test processes that run at the same time apart; a backup
// left by a test process that died is restored first.
class FakeSystemNetstat {
public:
    FakeSystemNetstat();
    ~FakeSystemNetstat();
    FakeSystemNetstat(const FakeSystemNetstat&) = delete;
    FakeSystemNetstat& operator=(const FakeSystemNetstat&) = delete;

    // The fake prints `output` as its whole output; `pace` ("BYTES MILLISECONDS"), when given,
    // makes it write that many bytes at a time with that pause after each piece.
    bool Install(const std::string& output, const std::string& pace = std::string());
    // After Install: the fake then hangs (for a minute) after its output, as a stuck netstat would.
    bool Stall();
    // After Install: the fake writes only the first `bytes` bytes and ends with `exitCode`.
    bool CutAfter(size_t bytes, int exitCode);
    // No netstat at all: the system's netstat.exe is taken away (and put back in the destructor).
    bool Remove();
    bool Ran() const;
    // The command line the fake was started with.
    std::wstring CommandLine() const;

private:
    HANDLE m_mutex;
    bool m_locked;
    bool _TakeOriginalAway();

    std::wstring m_exe, m_backup, m_text, m_marker, m_pace, m_stall, m_cut;
    bool m_installed = false;
    bool m_hadOriginal = false;
    std::unique_ptr<NetstatLoadOrder> m_loadOrder;
};

}  // namespace testsupport
