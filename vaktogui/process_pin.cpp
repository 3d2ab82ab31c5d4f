// C_ProcessPin: opening a running process by id and reading its creation time and program name.
#include "vaktogui/process_pin.h"

namespace tarnel {

C_ProcessPin::C_ProcessPin() : m_ullCreated(0) {}

C_ProcessPin::~C_ProcessPin() {}

int C_ProcessPin::Open(const DWORD& pid)
{
    Close();
    if (pid == 0) return 0;
    m_handle.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    FILETIME created, exited, kernel, user;
    // An ended process stays openable while anyone holds a handle to it: it no longer runs.
    if (!m_handle.IsValid() || WaitForSingleObject(m_handle.Get(), 0) != WAIT_TIMEOUT ||
        !GetProcessTimes(m_handle.Get(), &created, &exited, &kernel, &user)) {
        Close();
        return 0;
    }
    m_ullCreated = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return 1;
}

int C_ProcessPin::OpenSame(const DWORD& pid, const ULONGLONG& created)
{
    if (created == 0 || !Open(pid)) return 0;
    if (m_ullCreated == created) return 1;
    Close();
    return 0;
}

void C_ProcessPin::WaitEnd() const
{
    if (m_handle.IsValid()) WaitForSingleObject(m_handle.Get(), INFINITE);
}

C_WString C_ProcessPin::GetFileName() const
{
    if (!m_handle.IsValid()) return C_WString();
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(m_handle.Get(), 0, path, &size)) return C_WString();
    C_WString full(path);
    int slash = full.LastIndexOf(L'\\');
    return slash < 0 ? full : full.SubString(slash + 1);
}

void C_ProcessPin::Close()
{
    m_handle.Close();
    m_ullCreated = 0;
}

}  // namespace tarnel
