// vakto.exe in either language: which language a run speaks, what English runs print, and the
// bytes a redirected run writes in each language.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "foundation/handle.h"
#include "vakto/texts.h"

using testsupport::BinPath;
using testsupport::FromCodePage;
using testsupport::Lines;
using testsupport::Quote;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::RunVakto;
using testsupport::TargetProcess;
using testsupport::ToUtf8;

namespace {

// This process's environment with the named variables taken out and `extra` ("NAME=value") put in.
std::wstring Environment(const std::vector<std::wstring>& removed, const std::vector<std::wstring>& extra)
{
    std::wstring block;
    const tarnel::C_EnvironmentStrings env(GetEnvironmentStringsW());
    for (const wchar_t* s = env.Get(); *s; s += wcslen(s) + 1) {
        const std::wstring entry(s);
        bool drop = false;
        for (const std::wstring& name : removed)
            drop = drop || _wcsnicmp(entry.c_str(), (name + L"=").c_str(), name.size() + 1) == 0;
        if (!drop) block += entry + L'\0';
    }
    for (const std::wstring& e : extra) block += e + L'\0';
    return block + L'\0';
}

const std::vector<std::wstring> kLocaleVariables = {L"VAKTO_LANG", L"LC_ALL", L"LANG", L"LC_CTYPE", L"LC_MESSAGES"};

std::wstring JapaneseLocale(const std::wstring& language)
{
    std::vector<std::wstring> extra = {L"LC_ALL=ja_JP.UTF-8"};
    if (!language.empty()) extra.push_back(L"VAKTO_LANG=" + language);
    return Environment(kLocaleVariables, extra);
}

RunResult RunIn(const std::wstring& environment, const std::wstring& arguments)
{
    RunOptions options;
    options.environment = environment.c_str();
    return RunVakto(arguments, options);
}

bool IsAscii(const std::string& bytes)
{
    for (unsigned char c : bytes)
        if (c > 0x7F) return false;
    return true;
}

// The usage text as a redirected run writes it: CR LF line ends.
std::string UsageBytes(tarnel::E_Language language, UINT codePage)
{
    const std::wstring text = TextIn(TextUsage, language);
    const int bytes =
        WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0], bytes, nullptr, nullptr);
    std::string out;
    for (char c : narrow) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

// The variable decides over the UI language; a value that is no language word is passed over.
// (A Windows parent cannot hand a child another Unix locale under Wine: the English locale's runs
// are in english_locale.sh.)
TEST(LanguageChoice, VariableThenUiLanguage)
{
    const std::string japanese = UsageBytes(tarnel::LanguageJapanese, 932);
    const std::string english = UsageBytes(tarnel::LanguageEnglish, 437);
    const std::wstring overlong(5000, L'x');
    struct {
        std::wstring environment;
        const std::string* usage;
    } const cases[] = {
        {JapaneseLocale(L""), &japanese},
        {JapaneseLocale(L"en"), &english},
        {JapaneseLocale(L"EN"), &english},
        {JapaneseLocale(L"fr"), &japanese},
        {JapaneseLocale(L"ja"), &japanese},
        {JapaneseLocale(overlong), &japanese},
        {Environment(kLocaleVariables, {L"LC_ALL=ja_JP.UTF-8", L"VAKTO_LANG="}), &japanese},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const RunResult run = RunIn(cases[i].environment, L"/h");
        ASSERT_TRUE(run.started);
        EXPECT_EQ(0, run.Code());
        EXPECT_TRUE(*cases[i].usage == run.output) << run.output.substr(0, 200);
    }
}

// Everything an English run says of the line, a search or a wait is plain ASCII, also under a
// Japanese locale; the lines it prints are those of the catalogue.
TEST(LanguageChoice, EnglishRunsPrintAscii)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L""));
    ASSERT_TRUE(target.WaitReady());
    const std::wstring pid = std::to_wstring(target.Pid());
    struct {
        std::wstring arguments;
        int exitCode;
        std::wstring firstLine;
        size_t linesChecked;  // 0: all (a list's rows name other programs)
    } const cases[] = {
        {L"/x", 1, L"/x is not a valid option.", 0},
        {L"/n", 1, L"/n needs a value.", 0},
        {L"/p 1 /t mp /n a.exe /c kill", 1, L"/t and its options are ignored: /p was given before them.", 0},
        {L"/c list /r", 1, L"/r can be used with stop, start, kill, limit only.", 0},
        {L"/c bogus /p 1", 1, L"/c command is unknown error!", 0},
        {L"/p 999999 /c stop", 1, L"pid '999999' not found", 0},
        {L"/n no_such_program_zz.exe /c stop", 1, L"process 'no_such_program_zz.exe' not found", 0},
        {L"/c stop", 1, L"Please input the process. Help is /h option!", 0},
        {L"/c list", 0, L"PID\tPPID\tPrio\tThread\tProcessName", 2},
        {L"/c stopped", 0, L"PID\tStopped/Thread\tState\tProcessName", 2},
        {L"/p " + pid + L" /c stop /l 0", 0, L"sucess! pid [" + pid + L"] suspend ok", 0},
    };
    {
        const std::wstring environment = JapaneseLocale(L"en");
        for (const auto& c : cases) {
            SCOPED_TRACE(ToUtf8(c.arguments));
            const RunResult run = RunIn(environment, c.arguments);
            ASSERT_TRUE(run.started);
            EXPECT_EQ(c.exitCode, run.Code());
            const std::vector<std::wstring> lines = Lines(run.Text());
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(c.firstLine, lines[0]);
            std::string checked;
            for (size_t i = 0; i < lines.size() && (c.linesChecked == 0 || i < c.linesChecked); ++i)
                checked += ToUtf8(lines[i]) + "\n";
            EXPECT_TRUE(IsAscii(checked)) << checked;
        }
    }
    EXPECT_TRUE(target.IsBeating());
}

// The revert's two lines in English: when the wait starts and how long it is.
TEST(LanguageChoice, EnglishRevertLines)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L""));
    ASSERT_TRUE(target.WaitReady());
    const std::wstring pid = std::to_wstring(target.Pid());
    const RunResult run = RunIn(JapaneseLocale(L"en"), L"/p " + pid + L" /c stop /l 0");
    ASSERT_EQ(0, run.Code()) << run.output;
    const std::vector<std::wstring> lines = Lines(run.Text());
    ASSERT_EQ(3u, lines.size()) << run.output;
    // "2026/12/14 16:00:00: waiting 0 s."
    EXPECT_EQ(L": waiting 0 s.", lines[1].substr(19)) << ToUtf8(lines[1]);
    EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[2]);
    EXPECT_TRUE(target.IsBeating());
}

// Redirected, Japanese writes code page 932 and English the OEM code page (932 under a Japanese
// locale; english_locale.sh runs the 437 of an English one). A character the code page lacks is
// one '?', and the line goes on: the name keeps its ".exe" and the next rows follow.
TEST(LanguageChoice, RedirectedNamesKeepTheirLineInEveryCodePage)
{
    const std::wstring name = L"bars\xD55C\xAD6D\x505C.exe";  // two Korean characters and 停
    const std::wstring copy = BinPath(name);
    ASSERT_TRUE(CopyFileW(BinPath(L"vakto_target.exe").c_str(), copy.c_str(), FALSE));
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"", RunOptions(), name));
    ASSERT_TRUE(target.WaitReady());
    struct {
        std::wstring environment;
        UINT codePage;
        std::wstring shown;
    } const cases[] = {
        {JapaneseLocale(L""), 932, L"bars??\x505C.exe"},
        {JapaneseLocale(L"en"), 932, L"bars??\x505C.exe"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const RunResult run = RunIn(cases[i].environment, L"/c list");
        ASSERT_EQ(0, run.Code());
        const std::vector<std::wstring> lines = Lines(FromCodePage(run.output, cases[i].codePage));
        const std::wstring ending = L"\t" + cases[i].shown;
        size_t at = lines.size();
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k].size() >= ending.size() &&
                lines[k].compare(lines[k].size() - ending.size(), ending.size(), ending) == 0 &&
                lines[k].compare(0, std::to_wstring(target.Pid()).size() + 1, std::to_wstring(target.Pid()) + L"\t") ==
                    0)
                at = k;
        ASSERT_LT(at, lines.size()) << ToUtf8(FromCodePage(run.output, cases[i].codePage));
        // Every row has its five fields: none ran into the next.
        for (size_t k = 2; k < lines.size(); ++k) EXPECT_EQ(4, std::count(lines[k].begin(), lines[k].end(), L'\t'));
    }
    target.Kill();
    target.WaitExit(10000);
    DeleteFileW(copy.c_str());
}
