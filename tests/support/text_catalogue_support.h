// Checks shared by the tests of the text catalogues: the printf conversions of a text, so that
// every language of a key takes the same arguments in the same order.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The conversions of a printf format in order, each as written ("%ls", "%-5d", "%%"); a '%' that
// starts no whole conversion is listed as far as it goes, so it differs from any good one.
inline std::vector<std::wstring> FormatConversions(const wchar_t* format)
{
    const std::wstring ends = L"diouxXeEfFgGaAcCsSpn%";
    std::vector<std::wstring> found;
    for (const wchar_t* p = format; p && *p; ++p) {
        if (*p != L'%') continue;
        const wchar_t* start = p++;
        // Flags, width, precision and size run up to the conversion's letter.
        while (*p && ends.find(*p) == std::wstring::npos) ++p;
        if (!*p) {
            found.push_back(std::wstring(start) + L"<cut>");
            break;
        }
        found.push_back(std::wstring(start, p + 1));
    }
    return found;
}

}  // namespace testsupport
