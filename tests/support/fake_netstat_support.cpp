// The system's netstat replaced by tests/helpers/fake_netstat.exe, and the file helpers.
#include "tests/support/fake_netstat_support.h"

#include "tests/support/harness.h"

namespace testsupport {

std::wstring SystemDirectory()
{
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir, n);
}

bool WriteBytes(const std::wstring& file, const std::string& bytes)
{
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

bool FileExists(const std::wstring& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ReadWide(const std::wstring& file)
{
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring text(GetFileSize(h, nullptr) / sizeof(wchar_t), L'\0');
    DWORD got = 0;
    if (!text.empty()) ReadFile(h, &text[0], static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got, nullptr);
    CloseHandle(h);
    return text;
}

// The Wine load-order override of netstat.exe in the registry. A program started from Wine
// reads WINEDLLOVERRIDES from the Unix environment Wine began with, so a value set in a test's
// own environment never reaches netstat; the registry value is read by every new process.
class NetstatLoadOrder {
public:
    NetstatLoadOrder() : m_key(nullptr), m_hadValue(false), m_set(false)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key, nullptr);
    }
    ~NetstatLoadOrder()
    {
        if (m_set) {
            if (m_hadValue)
                RegSetValueExW(m_key, kName, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old.c_str()),
                               static_cast<DWORD>((m_old.size() + 1) * sizeof(wchar_t)));
            else
                RegDeleteValueW(m_key, kName);
        }
        if (m_key) RegCloseKey(m_key);
    }
    // Makes Wine run the file in system32 instead of its own netstat.
    bool SetNative()
    {
        if (!m_key) return false;
        wchar_t old[256] = {0};
        DWORD size = sizeof old - sizeof(wchar_t);
        DWORD type = 0;
        m_hadValue =
            RegQueryValueExW(m_key, kName, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        if (m_hadValue) m_old = old;
        const wchar_t native[] = L"native";
        m_set = RegSetValueExW(m_key, kName, 0, REG_SZ, reinterpret_cast<const BYTE*>(native), sizeof native) ==
                ERROR_SUCCESS;
        return m_set;
    }

private:
    NetstatLoadOrder(const NetstatLoadOrder&);
    NetstatLoadOrder& operator=(const NetstatLoadOrder&);

    static constexpr const wchar_t* kName = L"netstat.exe";
    HKEY m_key;
    bool m_hadValue;
    bool m_set;
    std::wstring m_old;
};

FakeSystemNetstat::FakeSystemNetstat()
    : m_mutex(CreateMutexW(nullptr, FALSE, L"vakto_port_map_test_netstat")),
      m_locked(m_mutex && WaitForSingleObject(m_mutex, 120000) != WAIT_TIMEOUT),
      m_exe(SystemDirectory() + L"\\netstat.exe"), m_backup(SystemDirectory() + L"\\netstat.exe.port_map_test"),
      m_text(SystemDirectory() + L"\\netstat.txt"), m_marker(SystemDirectory() + L"\\netstat.ran"),
      m_pace(SystemDirectory() + L"\\netstat.pace"), m_stall(SystemDirectory() + L"\\netstat.stall"),
      m_cut(SystemDirectory() + L"\\netstat.cut")
{}

FakeSystemNetstat::~FakeSystemNetstat()
{
    if (m_installed) {
        // The fake may take a moment to let go of its file after it ended. The backup stays
        // when the original could not be put back, so the next run restores it.
        bool restored = false;
        for (int attempt = 0; attempt < 50 && !restored; ++attempt) {
            restored = m_hadOriginal ? CopyFileW(m_backup.c_str(), m_exe.c_str(), FALSE) != 0
                                     : DeleteFileW(m_exe.c_str()) != 0 || !FileExists(m_exe);
            if (!restored) Sleep(50);
        }
        if (restored && m_hadOriginal) DeleteFileW(m_backup.c_str());
    }
    DeleteFileW(m_text.c_str());
    DeleteFileW(m_marker.c_str());
    DeleteFileW(m_pace.c_str());
    DeleteFileW(m_stall.c_str());
    DeleteFileW(m_cut.c_str());
    m_loadOrder.reset();
    if (m_locked) ReleaseMutex(m_mutex);
    if (m_mutex) CloseHandle(m_mutex);
}

// Backs the original up once (a backup left by a test process that died is restored first) and
// makes Wine run whatever file is in its place.
bool FakeSystemNetstat::_TakeOriginalAway()
{
    if (!m_locked) return false;
    if (!m_installed) {
        if (FileExists(m_backup)) CopyFileW(m_backup.c_str(), m_exe.c_str(), FALSE);
        m_hadOriginal = FileExists(m_exe);
        if (m_hadOriginal && !FileExists(m_backup) && !CopyFileW(m_exe.c_str(), m_backup.c_str(), TRUE)) return false;
        m_installed = true;
        m_loadOrder.reset(new NetstatLoadOrder);
        if (!m_loadOrder->SetNative()) return false;
    }
    DeleteFileW(m_marker.c_str());
    DeleteFileW(m_pace.c_str());
    DeleteFileW(m_stall.c_str());
    DeleteFileW(m_cut.c_str());
    return true;
}

bool FakeSystemNetstat::Install(const std::string& output, const std::string& pace)
{
    if (!_TakeOriginalAway()) return false;
    if (!pace.empty() && !WriteBytes(m_pace, pace)) return false;
    return CopyFileW(BinPath(L"fake_netstat.exe").c_str(), m_exe.c_str(), FALSE) && WriteBytes(m_text, output);
}

bool FakeSystemNetstat::Stall() { return m_installed && WriteBytes(m_stall, ""); }

bool FakeSystemNetstat::CutAfter(size_t bytes, int exitCode)
{
    return m_installed && WriteBytes(m_cut, std::to_string(bytes) + " " + std::to_string(exitCode));
}

bool FakeSystemNetstat::Remove()
{
    if (!_TakeOriginalAway()) return false;
    DeleteFileW(m_text.c_str());
    return (DeleteFileW(m_exe.c_str()) || !FileExists(m_exe)) && !FileExists(m_exe);
}

bool FakeSystemNetstat::Ran() const { return FileExists(m_marker); }

std::wstring FakeSystemNetstat::CommandLine() const { return ReadWide(m_marker); }

}  // namespace testsupport
