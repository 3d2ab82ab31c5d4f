// The hotkey that stops or resumes the program in front: its text form ("Pause", "Ctrl+Alt+F12"),
// and the per-user settings file it is read from ("%LOCALAPPDATA%\vakto\vaktogui.ini", a line
// "hotkey = Pause"; "none" turns it off), which also names the GUI's language ("language = en").
#pragma once

#include <windows.h>

#include <string>

#include "foundation/language.h"
#include "foundation/wide_string.h"

namespace tarnel {

enum E_HotkeyParse {
    HotkeyInvalid = 0,
    HotkeyValid = 1,
    HotkeyNone = -1,
    // A key that is typed in text (a letter, a digit, Space, Tab, Enter, Delete, Backspace, an
    // arrow) without Ctrl, Alt or Win: every press of it anywhere would stop a program.
    HotkeyNeedsModifier = 2,
};

// How the settings file was read.
enum E_SettingsRead { SettingsUnreadable = -1, SettingsInvalid = 0, SettingsRead = 1 };

// What the settings file says, read once at start.
struct tag_GuiSettings {
    E_SettingsRead read;  // SettingsRead (also when there is no file) or SettingsUnreadable
    C_WString hotkey;     // the hotkey line's value; empty when there is none
    int bLanguage;        // a language line is there (its value may be empty)
    C_WString language;   // its value, trimmed
};

// The longest part of a bad setting's value that a note shows; a longer one is cut there.
const int kShownSettingLength = 40;

namespace common {

// Modifiers (Ctrl, Alt, Shift, Win, joined by '+', any case) and one key: a letter, a digit, F1 to
// F24, or one of Pause, ScrollLock, Insert, Delete, Home, End, PageUp, PageDown, Space, Tab,
// Enter, Backspace, Left, Right, Up, Down.
E_HotkeyParse tarnel_ParseHotkey(const C_WString& text, UINT* modifiers, UINT* key);
// The text of a settings file's bytes: UTF-8 with or without its BOM, UTF-16 LE with its BOM (both
// as Notepad writes them), else the system's code page. SettingsUnreadable for UTF-16 BE, UTF-16
// without a BOM or a UTF-16 text cut in a character.
E_SettingsRead tarnel_DecodeSettings(const std::string& bytes, std::wstring* text);
// The value of `key` in a settings text of "name = value" lines ('#' or ';' starts a comment
// line), trimmed; empty when the name is not there. Names are matched in any case.
C_WString tarnel_SettingValue(const std::wstring& text, const char* key);
// The same, and 1 when the line is there at all (with an empty value too), else 0.
int tarnel_FindSetting(const std::wstring& text, const char* key, C_WString* value);
// The settings of a settings text (read is SettingsRead).
tag_GuiSettings tarnel_ParseGuiSettings(const std::wstring& text);
// The language the settings choose: LanguageWordNone without a language line or with a bad one
// (empty, unknown, overlong), which sets *refused to 1 (else 0).
E_LanguageWord tarnel_LanguageOfSettings(const tag_GuiSettings& settings, int* refused);
// The hotkey the settings choose, or Pause. SettingsRead with the key (0 in *key for none);
// SettingsInvalid when the setting cannot be had as a key, with the text in *setting;
// SettingsUnreadable (with Pause) when the file was there but could not be read.
E_SettingsRead tarnel_HotkeyOfSettings(const tag_GuiSettings& settings, UINT* modifiers, UINT* key, C_WString* setting);
// A setting's value as a note shows it: whole up to kShownSettingLength characters, else cut
// there with "..." after it.
C_WString tarnel_ShownSetting(const C_WString& value);

}  // namespace common

// The settings file of this user; SettingsUnreadable (and nothing set) when it is there but cannot
// be read.
tag_GuiSettings tarnel_ReadGuiSettings();

}  // namespace tarnel
