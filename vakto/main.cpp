// Entry routine of vakto (placeholder until the command line is built).
#include <windows.h>

#include <clocale>
#include <cstdio>

int wmain(int, wchar_t**) {
    setlocale(LC_CTYPE, "japanese");
    _putws(L"vakto version 1.04");
    return 0;
}
