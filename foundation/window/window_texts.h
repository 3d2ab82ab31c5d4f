// The window classes' catalogue of texts: what a person reads in the library's own windows (the
// debug window's caption and menu), keyed by name, in each language the programs speak.
#pragma once

#include "foundation/language.h"

namespace tarnel {

// One key per text. A new text is a key here and a row, at the same place, in window_texts.cpp.
enum E_WindowText {
    WindowTextDebugCaption,  // the debug window's title when its creator gives none
    WindowTextDebugClear,    // the debug window's popup menu, top to bottom
    WindowTextDebugCopyLine,
    WindowTextDebugCopyAll,
    WindowTextDebugLineNumbers,
    WindowTextDebugFont,
    WindowTextCount
};

// One row of the catalogue: a key and its text in each language (E_Language order).
struct tag_WindowTextRow {
    E_WindowText key;
    const wchar_t* text[LanguageCount];
};

// The catalogue, in key order, one row per key.
extern const tag_WindowTextRow kWindowTexts[];

namespace common {

// The text in the language given; the key's Japanese text for a language without one.
const wchar_t* tarnel_WindowTextIn(E_WindowText key, E_Language language);
// The text in the process's language (tarnel_Language()).
const wchar_t* tarnel_WindowText(E_WindowText key);

}  // namespace common
}  // namespace tarnel
