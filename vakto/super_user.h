// su mode of vakto: the debug privilege in the thread token.
#pragma once

#include <windows.h>

#include "foundation/handle.h"

// Switches SeDebugPrivilege on or off in the token.
BOOL SetDebugPrivilege(HANDLE token, BOOL enable);

// Owner of the thread token of su mode. Open impersonates the process itself when the thread has no
// token yet and switches the debug privilege on; the destructor switches it off and closes the token.
class C_SuperUserToken {
public:
    C_SuperUserToken();
    ~C_SuperUserToken();
    // False when the token cannot be had, or, with needPrivilege, when the debug privilege cannot
    // be switched on (the account does not hold it); nothing is kept then.
    bool Open(bool needPrivilege = true);
    HANDLE Token() const;

private:
    C_SuperUserToken(const C_SuperUserToken&) = delete;
    C_SuperUserToken& operator=(const C_SuperUserToken&) = delete;

    tarnel::C_Handle m_token;
};
