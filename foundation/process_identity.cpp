// Creation times of processes and the path of this process's own program.
#include "foundation/process_identity.h"

#include <vector>

namespace tarnel {
namespace common {

unsigned long long tarnel_ProcessCreationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!process || !GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool tarnel_IsSameCreationTime(unsigned long long recorded, unsigned long long read)
{
    return recorded != 0 && read == recorded;
}

bool tarnel_IsCreatedAt(HANDLE process, unsigned long long created)
{
    return tarnel_IsSameCreationTime(created, tarnel_ProcessCreationTime(process));
}

C_WString tarnel_OwnModulePath()
{
    // The longest path the system hands out; a full buffer means the path was cut.
    std::vector<wchar_t> path(32768, 0);
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return C_WString();
    return C_WString(&path[0]);
}

}  // namespace common
}  // namespace tarnel
