// The language of the programs' texts: Japanese or English, chosen once at start.
#pragma once
#include <windows.h>

namespace tarnel {

enum E_Language {
    LanguageJapanese = 0,  // the programs' first language; also what a program speaks before a choice
    LanguageEnglish = 1,
    LanguageCount = 2
};

// Where a language word came from when it was not taken (for the one message of a settings file).
enum E_LanguageWord {
    LanguageWordNone = -1,  // empty, unknown or too long: ignored
    LanguageWordJapanese = LanguageJapanese,
    LanguageWordEnglish = LanguageEnglish
};

namespace common {

// The environment variable that names the language ("ja" or "en").
extern const wchar_t kLanguageVariable[];

// ---- Decisions, apart from the system ----

// "ja" or "en", without regard to case, blanks around allowed; anything else (empty, another word,
// longer than a word can be) is LanguageWordNone.
E_LanguageWord tarnel_ParseLanguageWord(const wchar_t* text);

// Japanese for a Japanese UI language of any region, English for every other.
E_Language tarnel_LanguageOfUi(LANGID uiLanguage);

// The choice, in this order: an explicit setting (LanguageWordNone when there is none), the
// environment variable's word, the UI language.
E_Language tarnel_ChooseLanguage(E_LanguageWord setting, E_LanguageWord variable, LANGID uiLanguage);

// ---- System side ----

// The variable's word; LanguageWordNone when it is not set, empty, unknown or overlong.
E_LanguageWord tarnel_LanguageVariable();

// Reads the variable and the user's UI language and makes the result the process's language.
E_Language tarnel_ChooseProcessLanguage(E_LanguageWord setting = LanguageWordNone);

// The process's language: set once at start, Japanese until then.
E_Language tarnel_Language();
void tarnel_SetLanguage(E_Language language);

}  // namespace common
}  // namespace tarnel
