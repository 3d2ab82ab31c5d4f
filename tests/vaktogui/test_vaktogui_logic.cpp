// The GUI's decisions without windows: console-tool arguments, row ids read back, and the places
// the console tool is looked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vaktogui/app_logic.h"

using tarnel::C_WArrayString;
using tarnel::C_WString;

namespace {

std::wstring W(const C_WString& s) { return s.GetString(); }

std::vector<std::wstring> Items(const C_WArrayString& a)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < a.Length(); ++i) out.push_back(a[i].GetString());
    return out;
}

TEST(VaktoArguments, StopAndStartCarryTheDecimalId)
{
    EXPECT_EQ(L"/p 1234 /c stop", W(tarnel::common::tarnel_VaktoArguments(1234, true)));
    EXPECT_EQ(L"/p 1234 /c start", W(tarnel::common::tarnel_VaktoArguments(1234, false)));
    EXPECT_EQ(L"/p 4294967294 /c start", W(tarnel::common::tarnel_VaktoArguments(4294967294UL, false)));
}

TEST(ParsePidText, LeadingDigitsOnly)
{
    struct Case {
        const wchar_t* text;
        unsigned long pid;
    } cases[] = {
        {L"1234", 1234}, {L"12ab", 12}, {L"", 0}, {L"abc", 0}, {L"0", 0}, {L"007", 7},
        {L"4294967295", 4294967295UL}, {L" 12", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pid, tarnel::common::tarnel_ParsePidText(c.text)) << c.text;
    EXPECT_EQ(0UL, tarnel::common::tarnel_ParsePidText(nullptr));
}

TEST(IsAbsoluteDirectory, DriveAndShareOnly)
{
    struct Case {
        const wchar_t* dir;
        bool absolute;
    } cases[] = {
        {L"C:\\tools", true}, {L"c:/tools", true}, {L"Z:\\", true}, {L"\\\\server\\share", true},
        {L"C:tools", false}, {L".", false}, {L"..\\bin", false}, {L"bin", false}, {L"\\tools", false},
        {L"", false}, {L"\\\\", false}, {L"1:\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.absolute, tarnel::common::tarnel_IsAbsoluteDirectory(c.dir)) << c.dir;
}

TEST(VaktoCandidates, OwnDirectoryFirstThenAbsolutePathEntries)
{
    struct Case {
        const wchar_t* own;
        const wchar_t* path;
        std::vector<std::wstring> expected;
    } cases[] = {
        {L"C:\\app", L"C:\\windows\\system32;C:\\windows",
         {L"C:\\app\\vakto.exe", L"C:\\windows\\system32\\vakto.exe", L"C:\\windows\\vakto.exe"}},
        // The current directory, in any spelling, is never searched.
        {L"C:\\app", L".;;bin;..\\x; ;D:\\tools\\", {L"C:\\app\\vakto.exe", L"D:\\tools\\vakto.exe"}},
        {L"C:\\app\\", L"\"C:\\Program Files\\t\";\\\\srv\\share",
         {L"C:\\app\\vakto.exe", L"C:\\Program Files\\t\\vakto.exe", L"\\\\srv\\share\\vakto.exe"}},
        {L"", L"C:\\t", {L"C:\\t\\vakto.exe"}},
        {L"C:\\app", L"", {L"C:\\app\\vakto.exe"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Items(tarnel::common::tarnel_VaktoCandidates(c.own, c.path))) << c.path;
    }
}

TEST(QuoteProgram, KeepsBlanksInOneToken)
{
    EXPECT_EQ(L"\"C:\\Program Files\\vakto.exe\"",
              W(tarnel::common::tarnel_QuoteProgram(C_WString(L"C:\\Program Files\\vakto.exe"))));
}

}  // namespace
