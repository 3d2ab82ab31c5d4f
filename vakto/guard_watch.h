// The notice that a console guard has ended before vakto dismissed it: from then on, what vakto
// froze is thawed only if vakto itself lives to its end.
#pragma once
#include <windows.h>

// Watches one guard and says once that it has ended.
class C_GuardWatch {
public:
    C_GuardWatch() : m_bTold(false) {}
    // `guard` is the guard's process (null while none runs). The first call that finds it ended
    // prints the notice; true from then on.
    bool Check(HANDLE guard);

private:
    bool m_bTold;
};
