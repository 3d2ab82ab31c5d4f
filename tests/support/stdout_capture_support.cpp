// Capturing what the running test program itself writes to standard output through the runtime library.
#include "tests/support/stdout_capture_support.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>

#include "foundation/console_text.h"
#include "tests/support/harness.h"

namespace testsupport {

std::string CaptureStdout(const std::function<void()>& action)
{
    wchar_t dir[MAX_PATH];
    wchar_t path[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"cap", 0, path)) return std::string();
    // Text mode, as a console or pipe: wide output is converted to the code page and gets CR LF.
    int file = _wopen(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (file < 0) return std::string();

    std::string previousLocale = setlocale(LC_CTYPE, nullptr);
    fflush(stdout);
    const int out = _fileno(stdout);
    const int saved = _dup(out);
    _dup2(file, out);
    setlocale(LC_CTYPE, "japanese");
    // A file, as a pipe: the text goes out as bytes of the language's code page.
    const tarnel::common::S_TextRoute redirected = tarnel::common::tarnel_ChooseTextRoute(
        false, tarnel::common::tarnel_Language(), GetConsoleOutputCP(), GetOEMCP());
    tarnel::common::tarnel_SetTextRoute(stdout, &redirected);

    action();

    fflush(stdout);
    tarnel::common::tarnel_SetTextRoute(stdout, nullptr);
    setlocale(LC_CTYPE, previousLocale.c_str());
    _dup2(saved, out);
    _close(saved);

    std::string bytes;
    _setmode(file, _O_BINARY);
    _lseek(file, 0, SEEK_SET);
    char buffer[4096];
    int n;
    while ((n = _read(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    _close(file);
    DeleteFileW(path);
    return bytes;
}

std::wstring CaptureStdoutText(const std::function<void()>& action) { return FromCodePage(CaptureStdout(action)); }

}  // namespace testsupport
