// The choice of the programs' language and the console text's route and code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "foundation/console_text.h"
#include "foundation/language.h"

using namespace tarnel;
using namespace tarnel::common;

// The parser ignores case and surrounding blanks and tabs, but it takes only the exact words ja
// and en. Any other text, including one with two words, a trailing character or an empty text,
// gives LanguageWordNone, and so does null.
TEST(Language, WordsAreJaOrEnAndNothingElse)
{
    // 5000 units, each one 'e': the text is no word, however it is cut.
    const std::wstring overlong(5000, L'e');
    struct {
        const wchar_t* text;
        E_LanguageWord want;
    } const cases[] = {
        {L"ja", LanguageWordJapanese},
        {L"en", LanguageWordEnglish},
        {L" EN\t", LanguageWordEnglish},
        {L"Ja", LanguageWordJapanese},
        {L"", LanguageWordNone},
        {L"  ", LanguageWordNone},
        {L"jp", LanguageWordNone},
        {L"english", LanguageWordNone},
        {L"e", LanguageWordNone},
        {L"ja en", LanguageWordNone},
        {L"en=", LanguageWordNone},
        {L"\x65e5\x672c", LanguageWordNone},
        {overlong.c_str(), LanguageWordNone},
        {nullptr, LanguageWordNone},
    };
    // The failure message gives only the length of the text, because the overlong case would fill
    // the output.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, tarnel_ParseLanguageWord(c.text)) << (c.text ? std::wstring(c.text).size() : 0);
}

// Precedence: a setting word wins over the variable, and the variable wins over the UI language.
// With neither word, a UI language whose primary language is Japanese gives Japanese, whatever its
// sublanguage (even SUBLANG_NEUTRAL); any other primary language, such as German, gives English.
TEST(Language, SettingThenVariableThenUiLanguage)
{
    const LANGID japanese = MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN);
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const LANGID german = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);
    struct {
        E_LanguageWord setting, variable;
        LANGID ui;
        E_Language want;
    } const cases[] = {
        {LanguageWordNone, LanguageWordNone, japanese, LanguageJapanese},
        {LanguageWordNone, LanguageWordNone, english, LanguageEnglish},
        {LanguageWordNone, LanguageWordNone, german, LanguageEnglish},
        {LanguageWordNone, LanguageWordNone, MAKELANGID(LANG_JAPANESE, SUBLANG_NEUTRAL), LanguageJapanese},
        {LanguageWordNone, LanguageWordEnglish, japanese, LanguageEnglish},
        {LanguageWordNone, LanguageWordJapanese, german, LanguageJapanese},
        {LanguageWordJapanese, LanguageWordEnglish, english, LanguageJapanese},
        {LanguageWordEnglish, LanguageWordJapanese, japanese, LanguageEnglish},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, tarnel_ChooseLanguage(c.setting, c.variable, c.ui));
}

// The variable is read as it stands in the environment; a value that is no word is passed over.
TEST(Language, VariableValues)
{
    // 40000 units: far longer than any word the reader takes.
    const std::wstring overlong(40000, L'a');
    struct {
        const wchar_t* value;  // null: not set
        E_LanguageWord want;
    } const cases[] = {
        {L"en", LanguageWordEnglish},
        {L"ja", LanguageWordJapanese},
        {L"fr", LanguageWordNone},
        {L"", LanguageWordNone},
        {nullptr, LanguageWordNone},
        {overlong.c_str(), LanguageWordNone},
        {L"en                    ", LanguageWordNone},  // longer than the reader takes
    };
    for (const auto& c : cases) {
        // A null value deletes the variable, which is the not-set case.
        SetEnvironmentVariableW(kLanguageVariable, c.value);
        EXPECT_EQ(c.want, tarnel_LanguageVariable()) << (c.value ? std::wstring(c.value).size() : 0);
    }
    // Deletes the variable so that no value is left for later tests that read it.
    SetEnvironmentVariableW(kLanguageVariable, nullptr);
}

TEST(Language, ProcessLanguageFollowsTheChoice)
{
    // The process language is shared state, so it is saved here and put back at the end.
    const E_Language before = tarnel_Language();
    SetEnvironmentVariableW(kLanguageVariable, L"en");
    // With no argument the choice reads the variable, so en gives English and also becomes the
    // process language.
    EXPECT_EQ(LanguageEnglish, tarnel_ChooseProcessLanguage());
    EXPECT_EQ(LanguageEnglish, tarnel_Language());
    // A setting word passed in wins over the variable, which still holds en.
    EXPECT_EQ(LanguageJapanese, tarnel_ChooseProcessLanguage(LanguageWordJapanese));
    EXPECT_EQ(LanguageJapanese, tarnel_Language());
    SetEnvironmentVariableW(kLanguageVariable, nullptr);
    tarnel_SetLanguage(static_cast<E_Language>(7));  // no language: ignored
    EXPECT_EQ(LanguageJapanese, tarnel_Language());
    tarnel_SetLanguage(before);
}

// With a console the route is RouteConsole, whatever the code pages. Without one it is RouteBytes:
// Japanese always uses 932. English uses the console output code page when it is nonzero and the
// OEM code page when it is 0.
TEST(ConsoleText, RouteByConsoleLanguageAndCodePages)
{
    struct {
        bool console;
        E_Language language;
        UINT consoleCp, oemCp;
        E_TextRoute route;
        UINT codePage;  // for RouteBytes
    } const cases[] = {
        {true, LanguageJapanese, 437, 437, RouteConsole, 0},
        {true, LanguageEnglish, 65001, 437, RouteConsole, 0},
        {false, LanguageJapanese, 437, 437, RouteBytes, 932},  // scripts read code page 932 bytes
        {false, LanguageJapanese, 0, 850, RouteBytes, 932},
        {false, LanguageEnglish, 65001, 437, RouteBytes, 65001},  // a console's output code page
        {false, LanguageEnglish, 1252, 437, RouteBytes, 1252},
        {false, LanguageEnglish, 0, 850, RouteBytes, 850},  // no console: the OEM code page
    };
    for (const auto& c : cases) {
        const S_TextRoute route = tarnel_ChooseTextRoute(c.console, c.language, c.consoleCp, c.oemCp);
        EXPECT_EQ(c.route, route.route);
        // codePage is compared only for RouteBytes; on the console route it carries no meaning.
        if (c.route == RouteBytes) {
            EXPECT_EQ(c.codePage, route.codePage);
        }
    }
}

// A character the code page cannot hold is one '?', and the rest of the text is kept.
TEST(ConsoleText, UnheldCharactersBecomeOneQuestionMarkEach)
{
    struct {
        UINT codePage;
        std::wstring text;
        std::string want;
    } const cases[] = {
        {437, L"bars\xD55C\xAD6D.exe", "bars??.exe"},
        {932, L"bars\xD55C\xAD6D.exe", "bars??.exe"},
        {932, L"\x505C\x6B62", "\x92\xe2\x8e\x7e"},
        {437,
         L"a\xD83D\xDE00"
         L"b",
         "a?b"},  // a pair is one character
        {932, L"\xD83D\xDE00\xD83D\xDE00\n", "??\n"},
        {932, L"x\xD800y\xDC00z", "x?y?z"},  // lone halves
        {1252, L"caf\xE9 \x20AC", "caf\xE9 \x80"},
        {65001, L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {65001, L"a\xD800", "a\xEF\xBF\xBD"},
        {932, L"", ""},
    };
    // The converter takes a pointer and a count of UTF-16 units. In the single-byte and 932 code
    // pages, a surrogate pair or a lone half becomes one '?'. In 65001 a lone half becomes a
    // three-byte sequence instead of '?', and an empty text gives an empty result.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, tarnel_WideToCodePage(c.text.data(), c.text.size(), c.codePage))
            << "code page " << c.codePage << ", " << c.text.size() << " units";
}
