// The window classes' texts in Japanese and English, side by side.
#include "foundation/window/window_texts.h"

namespace tarnel {

// Rows are indexed by key value in tarnel_WindowTextIn, so each row must stand at its key's
// position; the row's own key field is not read there.
const tag_WindowTextRow kWindowTexts[] = {
    {WindowTextDebugCaption, {L"デバッグ Ver1.07", L"Debug Ver1.07"}},
    {WindowTextDebugClear, {L"バッファのクリア", L"Clear"}},
    {WindowTextDebugCopyLine, {L"選択行のコピー", L"Copy selected line"}},
    {WindowTextDebugCopyAll, {L"すべての行の全コピー", L"Copy all lines"}},
    {WindowTextDebugLineNumbers, {L"行番号の表示の切り替え", L"Show or hide line numbers"}},
    {WindowTextDebugFont, {L"フォント選択", L"Font..."}},
};

// A key without a row, or a row without a key, stops the build here.
static_assert(sizeof kWindowTexts / sizeof kWindowTexts[0] == WindowTextCount, "one row per key");

namespace common {

const wchar_t* tarnel_WindowTextIn(E_WindowText key, E_Language language)
{
    if (key < 0 || key >= WindowTextCount) return L"";
    // A language outside 0..LanguageCount-1 reads the Japanese column.
    const int column = language >= 0 && language < LanguageCount ? language : LanguageJapanese;
    const wchar_t* text = kWindowTexts[key].text[column];
    // A null cell in the chosen column falls back to the row's Japanese text.
    return text ? text : kWindowTexts[key].text[LanguageJapanese];
}

const wchar_t* tarnel_WindowText(E_WindowText key) { return tarnel_WindowTextIn(key, tarnel_Language()); }

}  // namespace common
}  // namespace tarnel
