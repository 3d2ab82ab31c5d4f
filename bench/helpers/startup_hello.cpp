// Reference for the start-up benchmark: a statically linked program that prints one line.
#include <clocale>
#include <cstdio>

int wmain(int, wchar_t**)
{
    setlocale(LC_CTYPE, "japanese");
    _putws(L"hello");
    return 0;
}
