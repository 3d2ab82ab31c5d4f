// The GUI's catalogue of texts: every text a user reads in vaktogui, keyed by name, in each
// language the programs speak.
#pragma once

#include "foundation/language.h"

namespace tarnel {

// One key per text. A new text is a key here and a row, at the same place, in gui_texts.cpp.
enum E_GuiText {
    // The main window's title and the caption of its notes.
    GuiTextProgramName,
    // The buttons and the list's column headers.
    GuiTextStopButton,
    GuiTextStartButton,
    GuiTextPidColumn,
    GuiTextTitleColumn,
    // Put before the title of a row whose process is only partly held.
    GuiTextPartlyStoppedMark,
    // Boxes of a press that did not go through, under the error caption.
    GuiTextErrorCaption,
    GuiTextStopNotFound,
    GuiTextStartNotFound,
    GuiTextResumeFailed,
    GuiTextNoCreationTime,  // %lu: the process id
    GuiTextJournalUnsaved,  // %ls: the journal's path
    GuiTextVitalRefused,    // %lu: the process id, %ls: its program
    // The question before a close resumes the list.
    GuiTextCloseCaption,
    GuiTextCloseQuestion,
    // Notes on the settings and the journal, under the program's name.
    GuiTextHotkeyRefused,       // %ls: the hotkey as written
    GuiTextLanguageRefused,     // %ls: the language setting as written
    GuiTextSettingsUnreadable,  // %ls: the settings file's path
    GuiTextJournalCut,          // %d: the entries read, %d: those left over
    GuiTextJournalNotWhole,     // %ls: the journal's path
    GuiTextJournalSetAside,     // %ls: where the journal's file went
    GuiTextJournalKeptInPlace,
    GuiTextCount
};

// One row of the catalogue: a key and its text in each language (E_Language order).
struct tag_GuiTextRow {
    E_GuiText key;
    const wchar_t* text[LanguageCount];
};

// The catalogue, in key order, one row per key.
extern const tag_GuiTextRow kGuiTexts[];

// The text in the language given; the key's Japanese text for a language without one.
const wchar_t* GuiTextIn(E_GuiText key, E_Language language);
// The text in the process's language (common::tarnel_Language()).
const wchar_t* GuiText(E_GuiText key);

}  // namespace tarnel
