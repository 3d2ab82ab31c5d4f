// Stand-in for netstat.exe in port map tests: prints the bytes of the .txt file beside it and
// leaves a .ran file holding its command line (UTF-16), so a test can tell that it ran. With a
// .stall file beside it, it then hangs for a minute without ending, as a stuck netstat would.
// With a .pace file ("BYTES MILLISECONDS") it writes its output BYTES at a time with a pause of
// MILLISECONDS after each piece, as a slow netstat would. With a .cut file ("BYTES CODE") it writes
// only the first BYTES bytes and ends at once with exit code CODE, as a netstat that fails midway
// would.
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

struct Cut {
    bool active = false;
    unsigned long bytes = 0;
    int code = 0;
};

Cut ReadCut(const std::wstring& file)
{
    Cut cut;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return cut;
    char text[64] = {0};
    DWORD got = 0;
    ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    cut.active = sscanf(text, "%lu %d", &cut.bytes, &cut.code) == 2;
    return cut;
}

int CopyToOutput(const std::wstring& file, const Pace& pace, const Cut& cut)
{
    HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return 2;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0;
    int rc = 0;
    bool first = true;
    unsigned long left = cut.active ? cut.bytes : 0xFFFFFFFFUL;
    while (left > 0 && ReadFile(in, buffer, pace.bytes < left ? pace.bytes : left, &got, nullptr) && got > 0) {
        left -= got;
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
    const Cut cut = ReadCut(base + L".cut");
    int rc = CopyToOutput(base + L".txt", ReadPace(base + L".pace"), cut);
    if (cut.active) return rc ? rc : cut.code;
    if (GetFileAttributesW((base + L".stall").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(60000);
    return rc;
}
