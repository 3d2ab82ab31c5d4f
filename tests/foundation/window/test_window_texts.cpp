// The window classes' catalogue of texts: complete in both languages, in key order, the same
// arguments in every language, and the Japanese exactly as the windows have always said it.
#include <gtest/gtest.h>

#include "foundation/window/window_texts.h"
#include "tests/support/text_catalogue_support.h"

namespace common = tarnel::common;

namespace {

// Walks every key from 0 up to WindowTextCount - 1; the row at index key must carry that same key,
// because lookups index the table by key directly.
TEST(WindowTexts, EveryKeyHasARowInKeyOrderWithEveryLanguage)
{
    for (int key = 0; key < tarnel::WindowTextCount; ++key) {
        // Loop assertions would not otherwise say which row failed; the trace adds the key to
        // every message below.
        SCOPED_TRACE(key);
        EXPECT_EQ(key, tarnel::kWindowTexts[key].key) << "the rows are out of key order";
        for (int language = 0; language < tarnel::LanguageCount; ++language) {
            const wchar_t* text = tarnel::kWindowTexts[key].text[language];
            // ASSERT rather than EXPECT: a null text ends the test here, before text[0] below
            // reads it.
            ASSERT_NE(nullptr, text) << "language " << language;
            EXPECT_NE(L'\0', text[0]) << "language " << language;
            // Every column's FormatConversions must equal the Japanese column's, so a caller
            // passes the same arguments whatever language is chosen.
            EXPECT_EQ(testsupport::FormatConversions(tarnel::kWindowTexts[key].text[tarnel::LanguageJapanese]),
                      testsupport::FormatConversions(text))
                << "language " << language;
        }
        // English in plain ASCII: no Japanese left in its column.
        for (const wchar_t* c = tarnel::kWindowTexts[key].text[tarnel::LanguageEnglish]; *c; ++c)
            EXPECT_LT(static_cast<unsigned>(*c), 0x80u) << "English " << key;
    }
}

TEST(WindowTexts, TheJapaneseIsWhatTheWindowsAlwaysSaid)
{
    struct Row {
        tarnel::E_WindowText key;
        const wchar_t* text;
    } rows[] = {
        {tarnel::WindowTextDebugCaption, L"デバッグ Ver1.07"},
        {tarnel::WindowTextDebugClear, L"バッファのクリア"},
        {tarnel::WindowTextDebugCopyLine, L"選択行のコピー"},
        {tarnel::WindowTextDebugCopyAll, L"すべての行の全コピー"},
        {tarnel::WindowTextDebugLineNumbers, L"行番号の表示の切り替え"},
        {tarnel::WindowTextDebugFont, L"フォント選択"},
    };
    // Ties the list to the enum: a key added without its Japanese text here makes the count differ
    // and the test stop.
    ASSERT_EQ(tarnel::WindowTextCount, static_cast<int>(sizeof rows / sizeof rows[0]));
    // The language is named in the call, so the process's current language does not affect this
    // check.
    for (const Row& row : rows) EXPECT_STREQ(row.text, common::tarnel_WindowTextIn(row.key, tarnel::LanguageJapanese));
}

TEST(WindowTexts, TheProcesssLanguageChoosesTheColumn)
{
    // Relies on the process starting in Japanese.
    EXPECT_STREQ(L"デバッグ Ver1.07", common::tarnel_WindowText(tarnel::WindowTextDebugCaption));
    common::tarnel_SetLanguage(tarnel::LanguageEnglish);
    EXPECT_STREQ(L"Debug Ver1.07", common::tarnel_WindowText(tarnel::WindowTextDebugCaption));
    // Restored to Japanese so that tests run after this one see the starting state.
    common::tarnel_SetLanguage(tarnel::LanguageJapanese);
    // A key one past the last row must give an empty string rather than read outside the table.
    EXPECT_STREQ(L"", common::tarnel_WindowTextIn(tarnel::WindowTextCount, tarnel::LanguageEnglish));
}

}  // namespace
