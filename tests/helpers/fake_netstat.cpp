// Stand-in for netstat.exe in port map tests: prints the bytes of the .txt file beside it and
// leaves a .ran file holding its command line (UTF-16), so a test can tell that it ran. With a
// .stall file beside it, it then hangs for a minute without ending, as a stuck netstat would.
#include <windows.h>

#include <string>

namespace {

std::wstring OwnPathWithoutExtension() {
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    size_t dot = p.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) p.erase(dot);
    return p;
}

void WriteMarker(const std::wstring& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const wchar_t* commandLine = GetCommandLineW();
    DWORD written = 0;
    WriteFile(h, commandLine, static_cast<DWORD>(lstrlenW(commandLine) * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(h);
}

int CopyToOutput(const std::wstring& file) {
    HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0;
    int rc = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD done = 0;
        while (done < got) {
            DWORD written = 0;
            if (!WriteFile(out, buffer + done, got - done, &written, nullptr) || written == 0) {
                rc = 3;
                break;
            }
            done += written;
        }
        if (rc) break;
    }
    CloseHandle(in);
    return rc;
}

}  // namespace

int wmain(int, wchar_t**) {
    std::wstring base = OwnPathWithoutExtension();
    WriteMarker(base + L".ran");
    int rc = CopyToOutput(base + L".txt");
    if (GetFileAttributesW((base + L".stall").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(60000);
    return rc;
}
