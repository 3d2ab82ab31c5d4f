// Choice of the programs' language.
#include "foundation/language.h"

#include <cwctype>

namespace tarnel {
namespace common {

const wchar_t kLanguageVariable[] = L"VAKTO_LANG";

namespace {

// Written once at start, before any text is asked for; read everywhere after.
E_Language processLanguage = LanguageJapanese;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

E_LanguageWord tarnel_ParseLanguageWord(const wchar_t* text)
{
    if (!text) return LanguageWordNone;
    while (IsBlank(*text)) ++text;
    wchar_t word[3] = {0, 0, 0};
    int length = 0;
    for (; *text && !IsBlank(*text); ++text) {
        if (length == 2) return LanguageWordNone;
        word[length++] = static_cast<wchar_t>(towlower(*text));
    }
    while (IsBlank(*text)) ++text;
    if (*text || length != 2) return LanguageWordNone;
    if (word[0] == L'j' && word[1] == L'a') return LanguageWordJapanese;
    if (word[0] == L'e' && word[1] == L'n') return LanguageWordEnglish;
    return LanguageWordNone;
}

E_Language tarnel_LanguageOfUi(LANGID uiLanguage)
{
    return PRIMARYLANGID(uiLanguage) == LANG_JAPANESE ? LanguageJapanese : LanguageEnglish;
}

E_Language tarnel_ChooseLanguage(E_LanguageWord setting, E_LanguageWord variable, LANGID uiLanguage)
{
    if (setting != LanguageWordNone) return static_cast<E_Language>(setting);
    if (variable != LanguageWordNone) return static_cast<E_Language>(variable);
    return tarnel_LanguageOfUi(uiLanguage);
}

E_LanguageWord tarnel_LanguageVariable()
{
    // A value longer than this is no language word; it is not read in full.
    wchar_t value[16];
    const DWORD units = GetEnvironmentVariableW(kLanguageVariable, value, sizeof value / sizeof value[0]);
    if (units == 0 || units >= sizeof value / sizeof value[0]) return LanguageWordNone;
    return tarnel_ParseLanguageWord(value);
}

E_Language tarnel_ChooseProcessLanguage(E_LanguageWord setting)
{
    // The UI language is asked only when nothing else decides.
    E_LanguageWord chosen = setting != LanguageWordNone ? setting : tarnel_LanguageVariable();
    const E_Language language =
        tarnel_ChooseLanguage(chosen, LanguageWordNone, chosen == LanguageWordNone ? GetUserDefaultUILanguage() : 0);
    processLanguage = language;
    return language;
}

E_Language tarnel_Language() { return processLanguage; }

void tarnel_SetLanguage(E_Language language)
{
    if (language == LanguageJapanese || language == LanguageEnglish) processLanguage = language;
}

}  // namespace common
}  // namespace tarnel
