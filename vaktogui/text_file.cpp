// Reading a small text file and decoding its bytes.
#include "vaktogui/text_file.h"

#include "foundation/handle.h"

namespace tarnel {

namespace {

bool IsHeld(const DWORD& error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Every way in which others may use the file is allowed: a reader must not fail because an editor
// or a scanner has it open for writing, nor keep it from being replaced.
HANDLE OpenForReading(const C_WString& path, const DWORD& holdWaitMs)
{
    const DWORD kPauseMs = 20;
    const DWORD start = GetTickCount();
    for (;;) {
        HANDLE file =
            CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        if (!IsHeld(error) || GetTickCount() - start >= holdWaitMs) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        Sleep(kPauseMs);
    }
}

std::wstring Widen(const UINT& codePage, const DWORD& flags, const char* bytes, const int& size, bool* ok)
{
    *ok = true;
    if (size <= 0) return std::wstring();
    int units = MultiByteToWideChar(codePage, flags, bytes, size, nullptr, 0);
    if (units <= 0) {
        *ok = false;
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, flags, bytes, size, &wide[0], units);
    return wide;
}

bool IsUtf16Le(const std::string& bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

}  // namespace

E_FileRead tarnel_ReadFileBytes(const C_WString& path, const DWORD& cap, const DWORD& holdWaitMs, std::string* bytes)
{
    bytes->clear();
    if (path.Empty()) return FileMissing;
    C_FileHandle file(OpenForReading(path, holdWaitMs));
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileMissing : FileUnreadable;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size)) return FileUnreadable;
    const bool longer = static_cast<ULONGLONG>(size.QuadPart) > cap;
    bytes->assign(longer ? cap : static_cast<size_t>(size.QuadPart), '\0');
    size_t have = 0;
    while (have < bytes->size()) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), &(*bytes)[have], static_cast<DWORD>(bytes->size() - have), &got, nullptr)) {
            bytes->clear();
            return FileUnreadable;
        }
        if (got == 0) break;  // shorter than it said: what is there is all there is
        have += got;
    }
    bytes->resize(have);
    return longer ? FileStart : FileWhole;
}

namespace common {

int tarnel_DecodeText(const std::string& bytes, std::wstring* text)
{
    text->clear();
    const size_t n = bytes.size();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return 0;  // UTF-16 BE
    if (IsUtf16Le(bytes)) {
        if (n % 2) return 0;
        text->reserve(n / 2);
        for (size_t i = 2; i + 1 < n; i += 2) *text += static_cast<wchar_t>(b[i] | (b[i + 1] << 8));
        return 1;
    }
    // A NUL is no part of a text of single bytes: UTF-16 without its BOM.
    if (bytes.find('\0') != std::string::npos) return 0;
    size_t skip = n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    bool ok = true;
    *text = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip, static_cast<int>(n - skip), &ok);
    if (!ok && skip) return 0;  // says UTF-8 and is not
    if (!ok) *text = Widen(CP_ACP, 0, bytes.data(), static_cast<int>(n), &ok);
    if (!ok) text->clear();
    return ok ? 1 : 0;
}

std::string tarnel_WholeLines(const std::string& bytes)
{
    if (!IsUtf16Le(bytes)) {
        const size_t end = bytes.rfind('\n');
        return end == std::string::npos ? std::string() : bytes.substr(0, end + 1);
    }
    // Line feeds at even offsets past the BOM are the text's own; a 0x0A byte elsewhere is half of
    // another character.
    for (size_t i = (bytes.size() - 2) & ~static_cast<size_t>(1); i >= 2; i -= 2) {
        if (bytes[i] == '\n' && bytes[i + 1] == '\0') return bytes.substr(0, i + 2);
    }
    return bytes.substr(0, 2);
}

}  // namespace common
}  // namespace tarnel
