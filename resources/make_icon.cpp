// Writes the programs' icon (resources/vakto.ico) from its drawing: make_icon PATH. ./dev icon
// runs it; commit the file it writes.
#include <cstdio>
#include <vector>

#include "resources/icon_art.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        fputws(L"usage: make_icon PATH (the .ico to write)\n", stderr);
        return 2;
    }
    const std::vector<unsigned char> bytes = vakto_icon::IconFile();
    FILE* file = _wfopen(argv[1], L"wb");
    if (!file) {
        fwprintf(stderr, L"make_icon: cannot write %ls\n", argv[1]);
        return 1;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        fwprintf(stderr, L"make_icon: writing %ls failed\n", argv[1]);
        return 1;
    }
    return 0;
}
