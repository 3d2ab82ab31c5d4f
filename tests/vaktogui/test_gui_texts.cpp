// The GUI's catalogue of texts: complete in both languages, in key order, the same arguments in
// every language, the Japanese exactly as the GUI has always said it; the language's settings
// line; and the partly-stopped mark, which the journal keeps in the language that wrote it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/text_catalogue_support.h"
#include "vaktogui/gui_texts.h"
#include "vaktogui/hotkey.h"
#include "vaktogui/journal.h"

using tarnel::C_WString;
using tarnel::E_GuiText;
using tarnel::GuiTextIn;
using tarnel::LanguageEnglish;
using tarnel::LanguageJapanese;
namespace common = tarnel::common;

namespace {

std::wstring W(const C_WString& s) { return s.GetString(); }
std::string N(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Sets the process's language for one test and puts Japanese back after it.
class InLanguage {
public:
    explicit InLanguage(tarnel::E_Language language) { common::tarnel_SetLanguage(language); }
    ~InLanguage() { common::tarnel_SetLanguage(LanguageJapanese); }
};

TEST(GuiTexts, EveryKeyHasARowInKeyOrderWithEveryLanguage)
{
    for (int key = 0; key < tarnel::GuiTextCount; ++key) {
        SCOPED_TRACE(key);
        EXPECT_EQ(key, tarnel::kGuiTexts[key].key) << "the rows are out of key order";
        for (int language = 0; language < tarnel::LanguageCount; ++language) {
            const wchar_t* text = tarnel::kGuiTexts[key].text[language];
            ASSERT_NE(nullptr, text) << "language " << language;
            EXPECT_NE(L'\0', text[0]) << "language " << language;
        }
        // English in plain ASCII: no Japanese left in its column, and it draws in any font.
        for (const wchar_t* c = tarnel::kGuiTexts[key].text[LanguageEnglish]; *c; ++c)
            EXPECT_LT(static_cast<unsigned>(*c), 0x80u) << "English " << key;
    }
}

TEST(GuiTexts, EveryLanguageTakesTheSameArgumentsInTheSameOrder)
{
    for (int key = 0; key < tarnel::GuiTextCount; ++key) {
        const wchar_t* japanese = tarnel::kGuiTexts[key].text[LanguageJapanese];
        for (int language = 1; language < tarnel::LanguageCount; ++language) {
            const wchar_t* other = tarnel::kGuiTexts[key].text[language];
            EXPECT_EQ(testsupport::FormatConversions(japanese), testsupport::FormatConversions(other))
                << "key " << key << ", language " << language;
        }
    }
}

// What the GUI said before it spoke two languages, byte for byte.
TEST(GuiTexts, TheJapaneseIsWhatTheGuiAlwaysSaid)
{
    struct Row {
        E_GuiText key;
        const wchar_t* text;
    } rows[] = {
        {tarnel::GuiTextProgramName, L"vaktoGUI"},
        {tarnel::GuiTextStopButton, L"停止"},
        {tarnel::GuiTextStartButton, L"再開"},
        {tarnel::GuiTextPidColumn, L"pid"},
        {tarnel::GuiTextTitleColumn, L"name"},
        {tarnel::GuiTextPartlyStoppedMark, L"(一部停止) "},
        {tarnel::GuiTextErrorCaption, L"エラー"},
        {tarnel::GuiTextStopNotFound,
         L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールに設置してください"},
        {tarnel::GuiTextStartNotFound,
         L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールのディレクトリに設置してください"},
        {tarnel::GuiTextResumeFailed, L"再開できなかったプロセスがあります。一覧に残しています。"},
        {tarnel::GuiTextNoCreationTime, L"プロセス [%lu] の作成時刻を読めないため、停止しません。"},
        {tarnel::GuiTextJournalUnsaved, L"停止の記録を保存できないため、停止しません。\r\n%ls"},
        {tarnel::GuiTextVitalRefused, L"プロセス [%lu] %ls はシステムに必要なため、停止しません。"},
        {tarnel::GuiTextCloseCaption, L"確認"},
        {tarnel::GuiTextCloseQuestion, L"停止中のウィンドウがあるので、プロセス再開後終了します。"},
        {tarnel::GuiTextHotkeyRefused,
         L"ホットキー %ls を登録できません（他のプログラムが使用中か、設定が正しくありませ"
         L"ん）。\r\nホットキーなしで動作します。"},
        {tarnel::GuiTextSettingsUnreadable, L"設定ファイル %ls を読めません。\r\nホットキー Pause で動作します。"},
        {tarnel::GuiTextJournalCut,
         L"停止の記録が多すぎるため、先頭の %d 件だけを読み込みました（残り %d 件は読み込んでいません）。"},
    };
    for (const Row& row : rows) EXPECT_STREQ(row.text, GuiTextIn(row.key, LanguageJapanese)) << row.key;
    // Every key but the new ones (the language setting's note, the three notes of a journal not read
    // whole) is one of them.
    EXPECT_EQ(tarnel::GuiTextCount - 4, static_cast<int>(sizeof rows / sizeof rows[0]));
}

TEST(GuiTexts, TheProcesssLanguageChoosesTheColumn)
{
    EXPECT_STREQ(L"停止", tarnel::GuiText(tarnel::GuiTextStopButton)) << "Japanese before any choice";
    {
        InLanguage english(LanguageEnglish);
        EXPECT_STREQ(GuiTextIn(tarnel::GuiTextStopButton, LanguageEnglish), tarnel::GuiText(tarnel::GuiTextStopButton));
    }
    // Out of range: the first language, and nothing at all for a key that is none.
    EXPECT_STREQ(L"停止", GuiTextIn(tarnel::GuiTextStopButton, tarnel::LanguageCount));
    EXPECT_STREQ(L"", GuiTextIn(tarnel::GuiTextCount, LanguageJapanese));
}

// ---- the settings file's language line

TEST(GuiSettings, TheLanguageLineIsTakenOrRefusedBesideTheHotkey)
{
    struct Case {
        const wchar_t* text;
        tarnel::E_LanguageWord word;
        int refused;
    } cases[] = {
        {L"hotkey = F9\r\n", tarnel::LanguageWordNone, 0},  // no line: nothing to say
        {L"language = en\r\nhotkey = F9\r\n", tarnel::LanguageWordEnglish, 0},
        {L"hotkey = F9\r\n  Language =  JA  \r\n", tarnel::LanguageWordJapanese, 0},
        {L"# language = xx\r\nhotkey = F9\r\n", tarnel::LanguageWordNone, 0},
        {L"language =\r\nhotkey = F9\r\n", tarnel::LanguageWordNone, 1},
        {L"language = fr\r\nhotkey = F9\r\n", tarnel::LanguageWordNone, 1},
        {L"language = english\r\nhotkey = F9\r\n", tarnel::LanguageWordNone, 1},
        {L"language = en gb\r\nhotkey = F9\r\n", tarnel::LanguageWordNone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.text));
        const tarnel::tag_GuiSettings settings = common::tarnel_ParseGuiSettings(c.text);
        int refused = -1;
        EXPECT_EQ(c.word, common::tarnel_LanguageOfSettings(settings, &refused));
        EXPECT_EQ(c.refused, refused);
        // The other lines are read as before, whatever the language line says.
        UINT modifiers = 1, key = 0;
        C_WString setting;
        EXPECT_EQ(tarnel::SettingsRead, common::tarnel_HotkeyOfSettings(settings, &modifiers, &key, &setting));
        EXPECT_EQ(static_cast<UINT>(VK_F9), key);
        EXPECT_EQ(0u, modifiers);
    }
}

TEST(GuiSettings, AnUnreadableFileChoosesNoLanguageAndKeepsPause)
{
    tarnel::tag_GuiSettings settings = common::tarnel_ParseGuiSettings(L"language = en\r\nhotkey = F9\r\n");
    settings.read = tarnel::SettingsUnreadable;
    UINT modifiers = 1, key = 0;
    C_WString setting;
    EXPECT_EQ(tarnel::SettingsUnreadable, common::tarnel_HotkeyOfSettings(settings, &modifiers, &key, &setting));
    EXPECT_EQ(static_cast<UINT>(VK_PAUSE), key);
    EXPECT_EQ(L"Pause", W(setting));
}

TEST(GuiSettings, ANoteShowsALongValueCut)
{
    const std::wstring forty(40, L'x');
    EXPECT_EQ(forty, W(common::tarnel_ShownSetting(C_WString(forty.c_str()))));
    EXPECT_EQ(forty + L"...", W(common::tarnel_ShownSetting(C_WString((forty + L"yz").c_str()))));
    EXPECT_EQ(L"", W(common::tarnel_ShownSetting(C_WString())));
    // A character outside the basic plane is kept whole or left out whole.
    const std::wstring pair = std::wstring(39, L'x') + L"\xD83D\xDE00" + L"tail";
    EXPECT_EQ(std::wstring(39, L'x') + L"...", W(common::tarnel_ShownSetting(C_WString(pair.c_str()))));
}

// ---- the partly-stopped mark

TEST(GuiTexts, ThePartlyStoppedMarkOfEitherLanguageIsKnownAndTakenIntoTheProcesssOwn)
{
    const C_WString japanese(L"(一部停止) メモ帳"), english(L"(partly stopped) メモ帳"), plain(L"メモ帳");
    for (tarnel::E_Language language : {LanguageJapanese, LanguageEnglish}) {
        InLanguage speaking(language);
        SCOPED_TRACE(language);
        const std::wstring own = std::wstring(GuiTextIn(tarnel::GuiTextPartlyStoppedMark, language)) + L"メモ帳";
        EXPECT_EQ(own, W(common::tarnel_PartlyStoppedTitle(plain)));
        for (const C_WString& marked : {japanese, english}) {
            EXPECT_EQ(1, common::tarnel_IsPartlyStoppedTitle(marked)) << N(W(marked));
            EXPECT_EQ(L"メモ帳", W(common::tarnel_WhollyStoppedTitle(marked)));
            EXPECT_EQ(own, W(common::tarnel_TitleWithOwnMark(marked)));
        }
        EXPECT_EQ(0, common::tarnel_IsPartlyStoppedTitle(plain));
        EXPECT_EQ(L"メモ帳", W(common::tarnel_TitleWithOwnMark(plain)));
        EXPECT_EQ(L"メモ帳 (partly stopped) ",
                  W(common::tarnel_TitleWithOwnMark(C_WString(L"メモ帳 (partly stopped) "))));
    }
}

}  // namespace
