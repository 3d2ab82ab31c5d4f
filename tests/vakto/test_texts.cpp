// vakto's catalogue: both languages for every key, the same conversions in both, English in
// ASCII, the Japanese texts the program has always printed, and docs/usage.txt as /h's English.
#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "vakto/texts.h"

using tarnel::LanguageEnglish;
using tarnel::LanguageJapanese;
using testsupport::ToUtf8;

namespace {

// The printf conversions of a format, in order ("%ls", "%02d", ...); "%%" and a '%' that starts
// no conversion are none.
std::vector<std::wstring> Conversions(const wchar_t* format)
{
    std::vector<std::wstring> found;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') continue;
        if (p[1] == L'%') {
            ++p;
            continue;
        }
        const wchar_t* end = p + 1;
        while (*end && wcschr(L"-+ #0123456789.", *end)) ++end;
        while (*end && wcschr(L"hlI", *end)) ++end;
        if (*end && wcschr(L"diouxXeEfgGcsp", *end)) {
            found.push_back(std::wstring(p, end + 1));
            p = end;
        }
    }
    return found;
}

}  // namespace

TEST(Texts, EveryKeyHasBothLanguagesWithTheSameConversions)
{
    for (int k = 0; k < TextCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(k, TextKeyAt(k)) << "the table is out of key order";
        const E_Text key = static_cast<E_Text>(k);
        const wchar_t* ja = TextIn(key, LanguageJapanese);
        const wchar_t* en = TextIn(key, LanguageEnglish);
        ASSERT_NE(nullptr, ja);
        ASSERT_NE(nullptr, en);
        EXPECT_NE(L'\0', ja[0]);
        EXPECT_NE(L'\0', en[0]);
        EXPECT_EQ(Conversions(ja), Conversions(en)) << ToUtf8(ja) << " / " << ToUtf8(en);
        for (const wchar_t* p = en; *p; ++p) EXPECT_LT(*p, 0x80) << ToUtf8(en);
        // A format's line break is in the text in both languages or in neither.
        EXPECT_EQ(wcslen(ja) > 0 && ja[wcslen(ja) - 1] == L'\n', en[wcslen(en) - 1] == L'\n') << ToUtf8(en);
    }
    EXPECT_STREQ(L"", TextIn(TextCount, LanguageEnglish));
    EXPECT_STREQ(L"", TextIn(TextUsage, static_cast<tarnel::E_Language>(5)));
}

// The texts that were Japanese only: Japanese mode prints them as it always did.
TEST(Texts, JapaneseTextsAreThoseOfEarlierVersions)
{
    struct {
        E_Text key;
        const wchar_t* japanese;
    } const cases[] = {
        {TextOptionInvalid, L"%lc%lc 無効なオプションです。\n"},
        {TextOptionNeedsArgument, L"%lc%lc オプションに引数が必要です。\n"},
        {TextPidIgnoredAfterType, L"/t が先に指定されている為 /p オプションは無視されます。"},
        {TextTypeIgnoredAfterPid, L"/p が先に指定されている為 /t に関わるオプションは無視されます。"},
        {TextTreeCommandsOnly, L"/r オプションは %ls とだけ併用できます。\n"},
        {TextRevertFrom, L"%d/%02d/%02d %02d:%02d:%02d から "},
        {TextWaitHoursMinutesSeconds, L"%d 時間 %d 分 %d 秒待機します。\n"},
        {TextWaitSeconds, L"%d 秒待機します。\n"},
        {TextListHeader, L"PID\t親PID\t優先度\tThread\tProcessName"},
        {TextEnvironmentHeader, L"<環境変数>"},
        {TextStoppedHeader, L"PID\t停止/Thread\t状態\tProcessName"},
        {TextStoppedWhole, L"全停止"},
        {TextStoppedPartly, L"一部停止"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.japanese, TextIn(c.key, LanguageJapanese)) << c.key;
}

// docs/usage.txt is the English usage text, line for line.
TEST(Texts, DocsUsageIsTheEnglishUsage)
{
    std::ifstream in(VAKTO_SOURCE_DIR "/docs/usage.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string normalised;
    for (char c : file)
        if (c != '\r') normalised += c;
    const std::wstring english = TextIn(TextUsage, LanguageEnglish);
    EXPECT_EQ(std::string(english.begin(), english.end()), normalised);
}
