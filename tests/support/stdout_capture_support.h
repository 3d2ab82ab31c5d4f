// Capturing what the running test program itself writes to standard output through the runtime library.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs `action` with the runtime library's standard output sent to a temporary file, under the
// "japanese" character-type locale the programs use, and returns the raw bytes written (code page
// 932, CR LF line ends). Standard output and the locale are restored afterwards.
std::string CaptureStdout(const std::function<void()>& action);
// The same, decoded from code page 932.
std::wstring CaptureStdoutText(const std::function<void()>& action);

}  // namespace testsupport
