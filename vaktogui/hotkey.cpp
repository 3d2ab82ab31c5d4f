// The hotkey's text form and its settings file.
#include "vaktogui/hotkey.h"

#include <cwctype>

#include "vaktogui/journal.h"
#include "vaktogui/text_file.h"

namespace tarnel {

namespace {

// Used when the hotkey line is missing or empty, and when the file could not be read.
const wchar_t kDefaultHotkey[] = L"Pause";
const DWORD kMaxSettingsBytes = 64 * 1024;

struct tag_KeyName {
    const wchar_t* name;
    UINT key;
};

// The names are lower case because tarnel_ParseHotkey lowers the whole text before any lookup. The
// values are virtual-key codes, returned through *key.
const tag_KeyName kKeyNames[] = {
    {L"pause", VK_PAUSE}, {L"scrolllock", VK_SCROLL}, {L"insert", VK_INSERT}, {L"delete", VK_DELETE},
    {L"home", VK_HOME},   {L"end", VK_END},           {L"pageup", VK_PRIOR},  {L"pagedown", VK_NEXT},
    {L"space", VK_SPACE}, {L"tab", VK_TAB},           {L"enter", VK_RETURN},  {L"backspace", VK_BACK},
    {L"left", VK_LEFT},   {L"right", VK_RIGHT},       {L"up", VK_UP},         {L"down", VK_DOWN},
};

// Keys that typing text uses: alone (or with Shift) they are no hotkey.
bool IsTypingKey(const UINT& key)
{
    // Letter and digit virtual-key codes equal their upper-case ASCII codes, which KeyOf returns
    // for one-character names.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return true;
    const UINT typing[] = {VK_SPACE, VK_TAB, VK_RETURN, VK_DELETE, VK_BACK, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
    for (UINT k : typing)
        if (key == k) return true;
    return false;
}

// "ctrl" and "control" both give MOD_CONTROL, so "Ctrl+Control+X" is refused as a repeated
// modifier.
const tag_KeyName kModifierNames[] = {
    {L"ctrl", MOD_CONTROL}, {L"control", MOD_CONTROL}, {L"alt", MOD_ALT}, {L"shift", MOD_SHIFT}, {L"win", MOD_WIN},
};

std::wstring Lower(const std::wstring& text)
{
    std::wstring lower(text);
    for (size_t i = 0; i < lower.size(); ++i) lower[i] = static_cast<wchar_t>(towlower(lower[i]));
    return lower;
}

std::wstring Trim(const std::wstring& text)
{
    size_t start = text.find_first_not_of(L" \t\r\n");
    if (start == std::wstring::npos) return std::wstring();
    size_t end = text.find_last_not_of(L" \t\r\n");
    return text.substr(start, end - start + 1);
}

UINT KeyOf(const std::wstring& name)
{
    // Only ASCII letters and digits count here: "a" gives 'A'.
    if (name.size() == 1 && ((name[0] >= L'a' && name[0] <= L'z') || (name[0] >= L'0' && name[0] <= L'9')))
        return static_cast<UINT>(towupper(name[0]));
    // For "f12" the digits give 12, so the key is VK_F1 + 11, which is VK_F12. "f0", "f25" and
    // "fx" give 0. A four-character name such as "f100" skips this branch, matches no table name
    // and also gives 0.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == L'f') {
        int number = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < L'0' || name[i] > L'9') return 0;
            number = number * 10 + (name[i] - L'0');
        }
        return number >= 1 && number <= 24 ? static_cast<UINT>(VK_F1 + number - 1) : 0;
    }
    for (const tag_KeyName& k : kKeyNames)
        if (name == k.name) return k.key;
    return 0;
}

UINT ModifierOf(const std::wstring& name)
{
    for (const tag_KeyName& m : kModifierNames)
        if (name == m.name) return m.key;
    return 0;
}

}  // namespace

namespace common {

E_HotkeyParse tarnel_ParseHotkey(const C_WString& text, UINT* modifiers, UINT* key)
{
    if (!modifiers || !key) return HotkeyInvalid;
    std::wstring whole = Lower(Trim(text.GetString()));
    // Returns before the out-parameters are written; tarnel_HotkeyOfSettings zeroes them for this
    // case.
    if (whole == L"none" || whole == L"off") return HotkeyNone;
    UINT mods = 0;
    size_t start = 0;
    for (;;) {
        // Each part before a '+' must be a modifier, and the part after the last '+' is the key.
        // For example, "Ctrl + Alt + F12" gives MOD_CONTROL|MOD_ALT and VK_F12. A trailing '+'
        // leaves an empty key part, which KeyOf rejects.
        size_t plus = whole.find(L'+', start);
        std::wstring part = Trim(whole.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start));
        if (plus == std::wstring::npos) {
            UINT vk = KeyOf(part);
            if (vk == 0) return HotkeyInvalid;
            // Shift does not count. "Shift+A" needs a modifier, while "Pause" or "Shift+F5" is
            // valid. The out-parameters are written only on success.
            if (IsTypingKey(vk) && !(mods & (MOD_CONTROL | MOD_ALT | MOD_WIN))) return HotkeyNeedsModifier;
            *modifiers = mods;
            *key = vk;
            return HotkeyValid;
        }
        UINT mod = ModifierOf(part);
        // An unknown word or a modifier named twice makes the whole text invalid.
        if (mod == 0 || (mods & mod)) return HotkeyInvalid;
        mods |= mod;
        start = plus + 1;
    }
}

E_SettingsRead tarnel_DecodeSettings(const std::string& bytes, std::wstring* text)
{
    return tarnel_DecodeText(bytes, text) ? SettingsRead : SettingsUnreadable;
}

C_WString tarnel_SettingValue(const std::wstring& text, const char* key)
{
    C_WString value;
    tarnel_FindSetting(text, key, &value);
    return value;
}

int tarnel_FindSetting(const std::wstring& text, const char* key, C_WString* value)
{
    *value = C_WString();
    std::wstring wanted;
    // The key is widened one char at a time, so only ASCII names match as intended.
    for (const char* p = key; p && *p; ++p) wanted += static_cast<wchar_t>(*p);
    wanted = Lower(wanted);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        line = Trim(line);
        // A line is a comment only when its first non-blank character is '#' or ';'. A '#' later
        // in a line stays part of the value.
        if (line.empty() || line[0] == L'#' || line[0] == L';') continue;
        size_t equals = line.find(L'=');
        // The name is split at the first '=', so the value may itself contain '='. The first
        // matching line wins and later duplicates are ignored: "Hotkey = Ctrl+F9" gives "Ctrl+F9"
        // for the key "hotkey".
        if (equals == std::wstring::npos || Lower(Trim(line.substr(0, equals))) != wanted) continue;
        *value = C_WString(Trim(line.substr(equals + 1)).c_str());
        return 1;
    }
    return 0;
}

tag_GuiSettings tarnel_ParseGuiSettings(const std::wstring& text)
{
    tag_GuiSettings settings;
    settings.read = SettingsRead;
    settings.hotkey = tarnel_SettingValue(text, "hotkey");
    // An empty "language =" line still sets bLanguage, so it can be refused. An empty hotkey value
    // simply means the default.
    settings.bLanguage = tarnel_FindSetting(text, "language", &settings.language);
    return settings;
}

E_LanguageWord tarnel_LanguageOfSettings(const tag_GuiSettings& settings, int* refused)
{
    *refused = 0;
    if (!settings.bLanguage) return LanguageWordNone;
    E_LanguageWord word = tarnel_ParseLanguageWord(settings.language.GetString());
    *refused = word == LanguageWordNone ? 1 : 0;
    return word;
}

E_SettingsRead tarnel_HotkeyOfSettings(const tag_GuiSettings& settings, UINT* modifiers, UINT* key, C_WString* setting)
{
    // When the file was unreadable the hotkey is Pause, and the settings' read value is returned,
    // so the caller learns of the failure while still getting a key.
    C_WString value = settings.read == SettingsRead ? settings.hotkey : C_WString();
    if (value.Empty()) value = C_WString(kDefaultHotkey);
    if (setting) *setting = value;
    switch (tarnel_ParseHotkey(value, modifiers, key)) {
    case HotkeyValid:
        return settings.read;
    case HotkeyNone:
        *modifiers = 0;
        *key = 0;
        return settings.read;
    // Covers both HotkeyInvalid and HotkeyNeedsModifier.
    default:
        return SettingsInvalid;
    }
}

C_WString tarnel_ShownSetting(const C_WString& value)
{
    // Lengths are counted in UTF-16 units.
    if (value.Length() <= kShownSettingLength) return value;
    // Never half a surrogate pair.
    const int last = kShownSettingLength - 1;
    const int c = value.CharAt(last);
    // SubString's end is inclusive, so with a 50-unit value the cut keeps units 0 to 39. If unit
    // 39 is a high surrogate, only units 0 to 38 are kept.
    C_WString shown = value.SubString(0, c >= 0xD800 && c <= 0xDBFF ? last - 1 : last);
    shown += L"...";
    return shown;
}

}  // namespace common

tag_GuiSettings tarnel_ReadGuiSettings()
{
    std::string bytes;
    std::wstring text;
    // A file that is there but cannot be read whole is said to be unreadable, as is a longer one.
    const E_FileRead file = tarnel_ReadFileBytes(tarnel_UserFile(L"vaktogui.ini"), kMaxSettingsBytes, 0, &bytes);
    // A missing file reads as an empty one, which gives the defaults. A file cut at the cap or
    // failing to open counts as unreadable.
    E_SettingsRead read = file == FileWhole || file == FileMissing ? SettingsRead : SettingsUnreadable;
    if (read == SettingsRead) read = common::tarnel_DecodeSettings(bytes, &text);
    // An unreadable file is parsed as empty text, which leaves hotkey empty and bLanguage 0. read
    // is set afterwards because the parse always reports SettingsRead.
    tag_GuiSettings settings = common::tarnel_ParseGuiSettings(read == SettingsRead ? text : std::wstring());
    settings.read = read;
    return settings;
}

}  // namespace tarnel
