// Stand-in for netstat.exe in port map tests: prints the bytes of the .txt file beside it and
// leaves a .ran file holding its command line (UTF-16), so a test can tell that it ran. With a
// .stall file beside it, it then hangs for a minute without ending, as a stuck netstat would.
// With a .pace file ("BYTES MILLISECONDS") it writes its output BYTES at a time with a pause of
// MILLISECONDS after each piece, as a slow netstat would.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring OwnPathWithoutExtension()
{
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    size_t dot = p.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) p.erase(dot);
    return p;
}

void WriteMarker(const std::wstring& file)
{
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const wchar_t* commandLine = GetCommandLineW();
    DWORD written = 0;
    WriteFile(h, commandLine, static_cast<DWORD>(lstrlenW(commandLine) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
}

struct Pace {
    DWORD bytes = 4096;
    DWORD pauseMs = 0;
};

Pace ReadPace(const std::wstring& file)
{
    Pace pace;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return pace;
    char text[64] = {0};
    DWORD got = 0;
    ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    unsigned long bytes = 0, pauseMs = 0;
    if (sscanf(text, "%lu %lu", &bytes, &pauseMs) == 2 && bytes > 0 && bytes <= 4096) {
        pace.bytes = bytes;
        pace.pauseMs = pauseMs;
    }
    return pace;
}

int CopyToOutput(const std::wstring& file, const Pace& pace)
{
    HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0;
    int rc = 0;
    bool first = true;
    while (ReadFile(in, buffer, pace.bytes, &got, nullptr) && got > 0) {
        // The pause comes between pieces: the last one is followed by the end at once.
        if (!first && pace.pauseMs) Sleep(pace.pauseMs);
        first = false;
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

int wmain(int, wchar_t**)
{
    std::wstring base = OwnPathWithoutExtension();
    WriteMarker(base + L".ran");
    int rc = CopyToOutput(base + L".txt", ReadPace(base + L".pace"));
    if (GetFileAttributesW((base + L".stall").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(60000);
    return rc;
}
