// The hotkey that stops or resumes the program in front: its text form ("Pause", "Ctrl+Alt+F12"),
// and the per-user settings file it is read from ("%LOCALAPPDATA%\vakto\vaktogui.ini", a line
// "hotkey = Pause"; "none" turns it off).
#pragma once

#include <windows.h>

#include <string>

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

}  // namespace common

// The hotkey the user chose, or Pause. SettingsRead with the key (0 in *key for none);
// SettingsInvalid when the setting cannot be had as a key, with the text in *setting;
// SettingsUnreadable (with Pause) when the file is there but cannot be read.
E_SettingsRead tarnel_ReadHotkeySetting(UINT* modifiers, UINT* key, C_WString* setting);

}  // namespace tarnel
