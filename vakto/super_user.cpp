// su mode of vakto: the debug privilege in the thread token.
#include "vakto/super_user.h"

#include <utility>

#include "foundation/on_demand.h"

BOOL SetDebugPrivilege(HANDLE token, BOOL enable)
{
    LUID luid;
    if (!tarnel::common::tarnel_LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &luid)) return FALSE;

    TOKEN_PRIVILEGES query = {};
    query.PrivilegeCount = 1;
    query.Privileges[0].Luid = luid;
    query.Privileges[0].Attributes = 0;
    // Zeroed: when the privilege does not change, the previous state comes back with no entry.
    TOKEN_PRIVILEGES previous = {};
    DWORD previousSize = sizeof previous;
    tarnel::common::tarnel_AdjustTokenPrivileges(token, FALSE, &query, sizeof query, &previous, &previousSize);
    if (GetLastError() != ERROR_SUCCESS) return FALSE;

    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = luid;
    if (enable)
        previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    else
        previous.Privileges[0].Attributes &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
    tarnel::common::tarnel_AdjustTokenPrivileges(token, FALSE, &previous, previousSize, nullptr, nullptr);
    return GetLastError() == ERROR_SUCCESS ? TRUE : FALSE;
}

C_SuperUserToken::C_SuperUserToken() {}

// The privilege is switched off before the owner closes the token.
C_SuperUserToken::~C_SuperUserToken()
{
    if (m_token.IsValid()) SetDebugPrivilege(m_token.Get(), FALSE);
}

bool C_SuperUserToken::Open(bool needPrivilege)
{
    if (m_token.IsValid()) return true;
    const DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    tarnel::C_Handle token;
    if (!tarnel::common::tarnel_OpenThreadToken(GetCurrentThread(), access, FALSE, token.Put())) {
        // A thread that does not impersonate has no token of its own: impersonate the process.
        if (GetLastError() != ERROR_NO_TOKEN || !tarnel::common::tarnel_ImpersonateSelf(SecurityImpersonation) ||
            !tarnel::common::tarnel_OpenThreadToken(GetCurrentThread(), access, FALSE, token.Put()))
            return false;
    }
    // An account without the privilege gets "success" with ERROR_NOT_ALL_ASSIGNED: su mode would
    // then reach nothing more than without it.
    if (!SetDebugPrivilege(token.Get(), TRUE) && needPrivilege) return false;
    m_token = std::move(token);
    return true;
}

HANDLE C_SuperUserToken::Token() const { return m_token.Get(); }
