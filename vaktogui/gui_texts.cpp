// The GUI's texts in Japanese and English, side by side.
#include "vaktogui/gui_texts.h"

namespace tarnel {

// Rows are looked up by position in GuiTextIn, never by their key field, so each row must sit at
// its key's enum value. In each pair the Japanese text comes first and the English second. Both
// texts of a row keep the same printf placeholders in the same order, because the caller passes
// one set of arguments whichever language is chosen.
const tag_GuiTextRow kGuiTexts[] = {
    {GuiTextProgramName, {L"vaktoGUI", L"vaktoGUI"}},
    {GuiTextStopButton, {L"停止", L"Stop"}},
    {GuiTextStartButton, {L"再開", L"Start"}},
    {GuiTextPidColumn, {L"pid", L"PID"}},
    {GuiTextTitleColumn, {L"name", L"Name"}},
    {GuiTextPartlyStoppedMark, {L"(一部停止) ", L"(partly stopped) "}},
    {GuiTextErrorCaption, {L"エラー", L"Error"}},
    {GuiTextStopNotFound,
     {L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールに設置してください",
      L"vakto was not found.\r\nPut vakto.exe beside this program or in a folder on PATH."}},
    {GuiTextStartNotFound,
     {L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールのディレクトリに設置してください",
      L"vakto was not found.\r\nPut vakto.exe in this program's folder or in a folder on PATH."}},
    {GuiTextResumeFailed,
     {L"再開できなかったプロセスがあります。一覧に残しています。",
      L"Some processes could not be resumed. They stay in the list."}},
    {GuiTextNoCreationTime,
     {L"プロセス [%lu] の作成時刻を読めないため、停止しません。",
      L"Process [%lu] is not stopped: its creation time cannot be read."}},
    {GuiTextJournalUnsaved,
     {L"停止の記録を保存できないため、停止しません。\r\n%ls",
      L"Not stopped: the record of stops cannot be saved.\r\n%ls"}},
    {GuiTextVitalRefused,
     {L"プロセス [%lu] %ls はシステムに必要なため、停止しません。",
      L"Process [%lu] %ls is vital to the system: it is not stopped."}},
    {GuiTextCloseCaption, {L"確認", L"Confirm"}},
    {GuiTextCloseQuestion,
     {L"停止中のウィンドウがあるので、プロセス再開後終了します。",
      L"Some windows are stopped: their processes are resumed, then vaktoGUI ends."}},
    {GuiTextHotkeyRefused,
     {L"ホットキー %ls "
      L"を登録できません（他のプログラムが使用中か、設定が正しくありません）。\r\nホットキーなしで動作します。",
      L"The hotkey %ls cannot be registered (another program uses it, or the setting is not valid).\r\n"
      L"vaktoGUI runs without a hotkey."}},
    {GuiTextLanguageRefused,
     {L"設定 language = %ls は使えません（ja か en を指定してください）。\r\n言語の設定なしで動作します。",
      L"The setting language = %ls is not valid (use ja or en).\r\nvaktoGUI runs without it."}},
    {GuiTextSettingsUnreadable,
     {L"設定ファイル %ls を読めません。\r\nホットキー Pause で動作します。",
      L"The settings file %ls cannot be read.\r\nvaktoGUI runs with the hotkey Pause."}},
    {GuiTextJournalCut,
     {L"停止の記録が多すぎるため、先頭の %d 件だけを読み込みました（残り %d 件は読み込んでいません）。",
      L"The record of stops is too long: only its first %d entries were read (%d more were not)."}},
    {GuiTextJournalNotWhole,
     {L"停止の記録 %ls を全部は読み込めませんでした。読み込めた分だけを一覧に戻しています。",
      L"The record of stops %ls could not be read whole: what could be read is listed again."}},
    {GuiTextJournalSetAside, {L"記録のファイルは %ls として残しています。", L"The record's file is kept as %ls."}},
    {GuiTextJournalKeptInPlace,
     {L"記録のファイルを移せないため、そのまま残しています。記録を保存できるようになるまで停止しません。",
      L"The record's file cannot be moved, so it is left as it is: nothing is stopped until the record can be "
      L"saved."}},
};

// Only the row count is checked, so a row added or dropped without its key fails to build, but two
// swapped rows still build.
static_assert(sizeof kGuiTexts / sizeof kGuiTexts[0] == GuiTextCount, "one row per key");

const wchar_t* GuiTextIn(E_GuiText key, E_Language language)
{
    // A key cast from an out-of-range int gives an empty text instead of a read past the array.
    if (key < 0 || key >= GuiTextCount) return L"";
    // An unknown language, such as LanguageCount itself, reads the Japanese column.
    const int column = language >= 0 && language < LanguageCount ? language : LanguageJapanese;
    const wchar_t* text = kGuiTexts[key].text[column];
    // A row written with fewer texts than LanguageCount leaves the later cells null by aggregate
    // initialization; such a cell falls back to the Japanese text.
    return text ? text : kGuiTexts[key].text[LanguageJapanese];
}

// The language is read again on every call, so a pointer fetched earlier still holds the earlier
// language's text.
const wchar_t* GuiText(E_GuiText key) { return GuiTextIn(key, common::tarnel_Language()); }

}  // namespace tarnel
