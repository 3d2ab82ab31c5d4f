// The hotkey that stops or resumes the program in front: its text form ("Pause", "Ctrl+Alt+F12"),
// and the per-user settings file it is read from ("%LOCALAPPDATA%\vakto\vaktogui.ini", a line
// "hotkey = Pause"; "none" turns it off).
#pragma once

#include <windows.h>

#include <string>

#include "foundation/wide_string.h"

namespace tarnel {

enum E_HotkeyParse { HotkeyInvalid = 0, HotkeyValid = 1, HotkeyNone = -1 };

namespace common {

// Modifiers (Ctrl, Alt, Shift, Win, joined by '+', any case) and one key: a letter, a digit, F1 to
// F24, or one of Pause, ScrollLock, Insert, Delete, Home, End, PageUp, PageDown, Space, Tab.
E_HotkeyParse tarnel_ParseHotkey(const C_WString& text, UINT* modifiers, UINT* key);
// The value of `key` in a settings text of "name = value" lines ('#' or ';' starts a comment
// line), trimmed; empty when the name is not there. Names are matched in any case.
C_WString tarnel_SettingValue(const std::string& text, const char* key);

}  // namespace common

// The hotkey the user chose, or Pause. 1 with the key (0 in *key for none); 0 when the setting
// cannot be read as a key, with the text in *setting.
int tarnel_ReadHotkeySetting(UINT* modifiers, UINT* key, C_WString* setting);

}  // namespace tarnel
