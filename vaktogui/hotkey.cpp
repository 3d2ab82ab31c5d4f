// The hotkey's text form and its settings file.
#include "vaktogui/hotkey.h"

#include <cwctype>
#include <vector>

#include "foundation/handle.h"
#include "vaktogui/journal.h"

namespace tarnel {

namespace {

const wchar_t kDefaultHotkey[] = L"Pause";
const DWORD kMaxSettingsBytes = 64 * 1024;

struct tag_KeyName {
    const wchar_t* name;
    UINT key;
};

const tag_KeyName kKeyNames[] = {
    {L"pause", VK_PAUSE}, {L"scrolllock", VK_SCROLL}, {L"insert", VK_INSERT}, {L"delete", VK_DELETE},
    {L"home", VK_HOME},   {L"end", VK_END},           {L"pageup", VK_PRIOR},  {L"pagedown", VK_NEXT},
    {L"space", VK_SPACE}, {L"tab", VK_TAB},
};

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
    if (name.size() == 1 && ((name[0] >= L'a' && name[0] <= L'z') || (name[0] >= L'0' && name[0] <= L'9')))
        return static_cast<UINT>(towupper(name[0]));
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

std::string ReadSmallFile(const C_WString& path)
{
    if (path.Empty()) return std::string();
    C_Handle file(CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return std::string();
    std::string text(kMaxSettingsBytes, '\0');
    DWORD got = 0;
    if (!ReadFile(file.Get(), &text[0], kMaxSettingsBytes, &got, nullptr)) return std::string();
    text.resize(got);
    return text;
}

}  // namespace

namespace common {

E_HotkeyParse tarnel_ParseHotkey(const C_WString& text, UINT* modifiers, UINT* key)
{
    if (!modifiers || !key) return HotkeyInvalid;
    std::wstring whole = Lower(Trim(text.GetString()));
    if (whole == L"none" || whole == L"off") return HotkeyNone;
    UINT mods = 0;
    size_t start = 0;
    for (;;) {
        size_t plus = whole.find(L'+', start);
        std::wstring part = Trim(whole.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start));
        if (plus == std::wstring::npos) {
            UINT vk = KeyOf(part);
            if (vk == 0) return HotkeyInvalid;
            *modifiers = mods;
            *key = vk;
            return HotkeyValid;
        }
        UINT mod = ModifierOf(part);
        if (mod == 0 || (mods & mod)) return HotkeyInvalid;
        mods |= mod;
        start = plus + 1;
    }
}

C_WString tarnel_SettingValue(const std::string& text, const char* key)
{
    std::wstring wanted;
    for (const char* p = key; p && *p; ++p) wanted += static_cast<wchar_t>(*p);
    wanted = Lower(wanted);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::wstring line;
        for (size_t i = start; i < end; ++i) line += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
        start = end + 1;
        line = Trim(line);
        if (line.empty() || line[0] == L'#' || line[0] == L';') continue;
        size_t equals = line.find(L'=');
        if (equals == std::wstring::npos || Lower(Trim(line.substr(0, equals))) != wanted) continue;
        return C_WString(Trim(line.substr(equals + 1)).c_str());
    }
    return C_WString();
}

}  // namespace common

int tarnel_ReadHotkeySetting(UINT* modifiers, UINT* key, C_WString* setting)
{
    C_WString value = common::tarnel_SettingValue(ReadSmallFile(tarnel_UserFile(L"vaktogui.ini")), "hotkey");
    if (value.Empty()) value = C_WString(kDefaultHotkey);
    if (setting) *setting = value;
    switch (common::tarnel_ParseHotkey(value, modifiers, key)) {
    case HotkeyValid:
        return 1;
    case HotkeyNone:
        *modifiers = 0;
        *key = 0;
        return 1;
    default:
        return 0;
    }
}

}  // namespace tarnel
