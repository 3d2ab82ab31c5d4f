// The journal: its text form, its file (replaced whole through a new file and a rename) and the
// lock that a guard and a starting GUI share.
#include "vaktogui/journal.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "vaktogui/gui_texts.h"
#include "vaktogui/text_file.h"

namespace tarnel {

namespace {

const wchar_t kJournalFolder[] = L"vakto";
const wchar_t kJournalFile[] = L"vaktogui-journal.txt";
const wchar_t kLockName[] = L"vaktogui_journal_mutex";
const DWORD kMaxJournalBytes = 16 * 1024 * 1024;  // far beyond any real list
// A program that holds the journal (an editor, a virus scanner) mostly lets go within this.
const DWORD kHoldWaitMs = 1000;
// Journals put aside get the first free number up to this one.
const int kMaxAsideNumber = 1000;
const char kToolWord[] = "tool\t";

std::string ToUtf8(const wchar_t* text, const int& length)
{
    if (length <= 0) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

std::string ToUtf8(const C_WString& text) { return ToUtf8(text.GetString(), text.Length()); }

C_WString FromUtf8(const std::string& text)
{
    if (text.empty()) return C_WString();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return C_WString();
    std::vector<wchar_t> out(static_cast<size_t>(size) + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return C_WString(&out[0]);
}

// Moves a file. A program that reads the journal (a second GUI, an editor, a virus scanner) may
// hold it open without letting it be replaced or renamed; such a hold is brief, so the move is
// tried again for a while before it counts as failed. GetLastError tells why it failed.
bool MoveWaitingOutHolds(const C_WString& from, const C_WString& to, const DWORD& flags)
{
    const DWORD kPauseMs = 20;
    const DWORD start = GetTickCount();
    for (;;) {
        if (MoveFileExW(from.GetString(), to.GetString(), flags | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = GetLastError();
        const bool held =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!held || GetTickCount() - start >= kHoldWaitMs) {
            SetLastError(error);
            return false;
        }
        Sleep(kPauseMs);
    }
}

// Puts the new file in the journal's place.
bool ReplaceWithFresh(const C_WString& fresh, const C_WString& path)
{
    return MoveWaitingOutHolds(fresh, path, MOVEFILE_REPLACE_EXISTING);
}

// A whole decimal number of at most `maxDigits` digits; false for anything else, and for a
// number beyond 64 bits, which would otherwise wrap into another (a time of 2^64 read as 0).
bool ParseDecimal(const std::string& text, const size_t& maxDigits, ULONGLONG* value)
{
    if (text.empty() || text.size() > maxDigits) return false;
    ULONGLONG v = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const ULONGLONG digit = static_cast<ULONGLONG>(text[i] - '0');
        if (v > (~0ULL - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool ParseLine(const std::string& line, tag_JournalEntry* entry)
{
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    ULONGLONG pid = 0, created = 0;
    if (!ParseDecimal(line.substr(0, tab1), 10, &pid) || pid == 0 || pid > 0xFFFFFFFFull) return false;
    if (!ParseDecimal(line.substr(tab1 + 1, tab2 - tab1 - 1), 20, &created)) return false;
    entry->dwPid = static_cast<DWORD>(pid);
    entry->ullCreated = created;
    entry->title = FromUtf8(line.substr(tab2 + 1));
    return true;
}

// "tool<TAB>target<TAB>tool pid<TAB>tool created".
bool ParseToolLine(const std::string& line, tag_RunningTool* tool)
{
    const size_t word = sizeof kToolWord - 1;
    if (line.compare(0, word, kToolWord) != 0) return false;
    size_t tab1 = line.find('\t', word);
    size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    ULONGLONG target = 0, pid = 0, created = 0;
    if (!ParseDecimal(line.substr(word, tab1 - word), 10, &target) || target == 0 || target > 0xFFFFFFFFull ||
        !ParseDecimal(line.substr(tab1 + 1, tab2 - tab1 - 1), 10, &pid) || pid == 0 || pid > 0xFFFFFFFFull ||
        !ParseDecimal(line.substr(tab2 + 1), 20, &created) || created == 0)
        return false;
    tool->dwTargetPid = static_cast<DWORD>(target);
    tool->dwToolPid = static_cast<DWORD>(pid);
    tool->ullToolCreated = created;
    return true;
}

// Each line of the text without its line break, in order.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool SameProcess(const tag_JournalEntry& a, const tag_JournalEntry& b)
{
    return a.dwPid == b.dwPid && a.ullCreated == b.ullCreated;
}

C_WString EnvironmentValue(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? C_WString(value) : C_WString();
}

// Makes the folder and every missing folder above it; what already exists is fine, and what
// cannot be made shows when the file in it cannot be written.
void MakeFolders(const C_WString& folder)
{
    if (CreateDirectoryW(folder.GetString(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return;
    const wchar_t* text = folder.GetString();
    // Past the drive ("C:\\") or the share ("\\\\server\\share\\"), each level in turn.
    int start = folder.Length() > 2 && text[1] == L':' ? 3 : 2;
    for (int i = start; i < folder.Length(); ++i) {
        if (text[i] != L'\\' && text[i] != L'/') continue;
        CreateDirectoryW(folder.SubString(0, i - 1).GetString(), nullptr);  // its end is inclusive
    }
    CreateDirectoryW(text, nullptr);
}

}  // namespace

namespace common {

std::string tarnel_FormatJournal(const std::vector<tag_JournalEntry>& entries)
{
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        const tag_JournalEntry& e = entries[i];
        C_WString title = e.title.Replace(L'\r', L' ').Replace(L'\n', L' ').Replace(L'\t', L' ');
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%lu\t%llu\t", static_cast<unsigned long>(e.dwPid),
                      static_cast<unsigned long long>(e.ullCreated));
        text += numbers;
        text += ToUtf8(title);
        text += "\r\n";
    }
    return text;
}

std::string tarnel_FormatJournal(const std::vector<tag_JournalEntry>& entries,
                                 const std::vector<tag_RunningTool>& tools)
{
    std::string text;
    for (size_t i = 0; i < tools.size(); ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%s%lu\t%lu\t%llu\r\n", kToolWord,
                      static_cast<unsigned long>(tools[i].dwTargetPid), static_cast<unsigned long>(tools[i].dwToolPid),
                      static_cast<unsigned long long>(tools[i].ullToolCreated));
        text += line;
    }
    return text + tarnel_FormatJournal(entries);
}

std::vector<tag_JournalEntry> tarnel_ParseJournal(const std::string& text)
{
    std::vector<tag_JournalEntry> entries;
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        tag_JournalEntry entry = {0, 0, C_WString()};
        if (ParseLine(lines[i], &entry)) entries.push_back(entry);
    }
    return entries;
}

std::vector<tag_RunningTool> tarnel_ParseRunningTools(const std::string& text)
{
    std::vector<tag_RunningTool> tools;
    std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        tag_RunningTool tool = {0, 0, 0};
        if (ParseToolLine(lines[i], &tool)) tools.push_back(tool);
    }
    return tools;
}

std::vector<tag_JournalEntry> tarnel_UsableEntries(const std::vector<tag_JournalEntry>& entries, const size_t& limit,
                                                   size_t* cut)
{
    // Sorted copies of (id, time) find a duplicate in log time, so a journal of many thousand
    // lines is sorted out before any process is opened.
    std::vector<std::pair<DWORD, ULONGLONG>> seen;
    std::vector<tag_JournalEntry> usable;
    size_t over = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const tag_JournalEntry& e = entries[i];
        if (e.ullCreated == 0) continue;  // no process can be proved to be this one
        std::pair<DWORD, ULONGLONG> key(e.dwPid, e.ullCreated);
        std::vector<std::pair<DWORD, ULONGLONG>>::iterator at = std::lower_bound(seen.begin(), seen.end(), key);
        if (at != seen.end() && *at == key) continue;
        seen.insert(at, key);
        if (usable.size() < limit) {
            usable.push_back(e);
        } else {
            ++over;
        }
    }
    if (cut) *cut = over;
    return usable;
}

std::vector<tag_JournalEntry> tarnel_RemoveEntries(const std::vector<tag_JournalEntry>& current,
                                                   const std::vector<tag_JournalEntry>& done)
{
    std::vector<tag_JournalEntry> left;
    for (size_t i = 0; i < current.size(); ++i) {
        bool handled = false;
        for (size_t j = 0; j < done.size() && !handled; ++j) handled = SameProcess(current[i], done[j]);
        if (!handled) left.push_back(current[i]);
    }
    return left;
}

C_WString tarnel_PartlyStoppedTitle(const C_WString& title)
{
    C_WString marked(GuiText(GuiTextPartlyStoppedMark));
    marked += title;
    return marked;
}

namespace {

// The length of the partly-stopped mark the title starts with; 0 when it has none.
int MarkLength(const C_WString& title)
{
    // A journal written by a GUI that spoke another language carries that language's mark.
    for (int language = 0; language < LanguageCount; ++language) {
        const C_WString mark(GuiTextIn(GuiTextPartlyStoppedMark, static_cast<E_Language>(language)));
        if (!mark.Empty() && title.StartsWith(mark)) return mark.Length();
    }
    return 0;
}

}  // namespace

int tarnel_IsPartlyStoppedTitle(const C_WString& title) { return MarkLength(title) ? 1 : 0; }

C_WString tarnel_WhollyStoppedTitle(const C_WString& title)
{
    const int mark = MarkLength(title);
    return mark ? title.SubString(mark) : title;
}

C_WString tarnel_TitleWithOwnMark(const C_WString& title)
{
    return tarnel_IsPartlyStoppedTitle(title) ? tarnel_PartlyStoppedTitle(tarnel_WhollyStoppedTitle(title)) : title;
}

int tarnel_CopyTitle(const std::vector<tag_JournalEntry>& entries, const int& row, wchar_t* buffer, const int& size)
{
    if (row < 0 || row >= static_cast<int>(entries.size()) || !buffer || size <= 0) return 0;
    lstrcpynW(buffer, entries[row].title.GetString(), size);
    return 1;
}

C_WString tarnel_AsidePath(const C_WString& path, const int& number)
{
    const std::wstring whole(path.GetString());
    const size_t folder = whole.find_last_of(L"\\/");
    size_t dot = whole.rfind(L'.');
    if (dot == std::wstring::npos || (folder != std::wstring::npos && dot < folder)) dot = whole.size();
    const std::wstring aside = whole.substr(0, dot) + L".unread-" + std::to_wstring(number) + whole.substr(dot);
    return C_WString(aside.c_str());
}

int tarnel_FindEntry(const std::vector<tag_JournalEntry>& entries, const DWORD& pid)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].dwPid == pid) return static_cast<int>(i);
    }
    return -1;
}

int tarnel_FindEntry(const std::vector<tag_JournalEntry>& entries, const tag_JournalEntry& entry)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const tag_JournalEntry& listed = entries[i];
        bool timesKnown = listed.ullCreated != 0 && entry.ullCreated != 0;
        if (listed.dwPid == entry.dwPid && (!timesKnown || listed.ullCreated == entry.ullCreated))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace common

C_Journal::C_Journal() : m_path(DefaultPath()), m_bUnread(0) {}

C_Journal::C_Journal(const C_WString& path) : m_path(path), m_bUnread(0) {}

C_Journal::~C_Journal() {}

C_WString C_Journal::DefaultPath() { return tarnel_UserFile(kJournalFile); }

C_WString tarnel_UserFile(const wchar_t* name)
{
    C_WString base = EnvironmentValue(L"LOCALAPPDATA");
    if (base.Empty()) base = EnvironmentValue(L"APPDATA");
    if (base.Empty()) base = EnvironmentValue(L"TEMP");
    if (base.Empty()) {
        wchar_t temp[MAX_PATH + 1] = {};
        DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        if (n > 0 && n <= MAX_PATH) base = C_WString(temp);
    }
    if (base.Empty()) return C_WString();
    int last = base.CharAt(base.Length() - 1);
    if (last != L'\\' && last != L'/') base += L'\\';
    C_WString folder = base;
    folder += kJournalFolder;
    MakeFolders(folder);
    folder += L'\\';
    folder += name;
    return folder;
}

E_JournalRead C_Journal::Load(std::vector<tag_JournalEntry>& entries)
{
    std::vector<tag_RunningTool> tools;
    return Load(entries, tools);
}

E_JournalRead C_Journal::Load(std::vector<tag_JournalEntry>& entries, std::vector<tag_RunningTool>& tools)
{
    entries.clear();
    tools.clear();
    m_bUnread = 1;
    std::string bytes;
    const E_FileRead file = tarnel_ReadFileBytes(m_path, kMaxJournalBytes, kHoldWaitMs, &bytes);
    if (file == FileMissing) {
        m_bUnread = 0;
        return JournalWhole;
    }
    if (file == FileUnreadable) return JournalUnreadable;
    // A line cut by the cap is no entry; the rest of the file is what stays unread.
    if (file == FileStart) bytes = common::tarnel_WholeLines(bytes);
    // The GUI writes UTF-8 without a BOM; an editor may have saved it with one, or as UTF-16.
    std::wstring text;
    if (!common::tarnel_DecodeText(bytes, &text)) return JournalUnreadable;
    const std::string utf8 = ToUtf8(text.data(), static_cast<int>(text.size()));
    entries = common::tarnel_ParseJournal(utf8);
    tools = common::tarnel_ParseRunningTools(utf8);
    if (file == FileStart) return JournalStart;
    m_bUnread = 0;
    return JournalWhole;
}

int C_Journal::SetAside(C_WString* aside)
{
    aside->Clear();
    if (GetFileAttributesW(m_path.GetString()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return 0;
        m_bUnread = 0;  // nothing there to lose
        return 1;
    }
    for (int number = 1; number <= kMaxAsideNumber; ++number) {
        const C_WString to = common::tarnel_AsidePath(m_path, number);
        if (MoveWaitingOutHolds(m_path, to, 0)) {
            *aside = to;
            m_bUnread = 0;
            return 1;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return 0;
    }
    return 0;
}

int C_Journal::Save(const std::vector<tag_JournalEntry>& entries) const
{
    return Save(entries, std::vector<tag_RunningTool>());
}

int C_Journal::Save(const std::vector<tag_JournalEntry>& entries, const std::vector<tag_RunningTool>& tools) const
{
    if (m_path.Empty() || m_bUnread) return 0;
    C_WString fresh = m_path;
    fresh += L".new";
    std::string text = common::tarnel_FormatJournal(entries, tools);
    {
        C_Handle file(
            CreateFileW(fresh.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid()) return 0;
        DWORD written = 0;
        if (!text.empty() && (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
                              written != text.size()))
            return 0;
        FlushFileBuffers(file.Get());
    }
    return ReplaceWithFresh(fresh, m_path) ? 1 : 0;
}

C_JournalLock::C_JournalLock() : m_mutex(CreateMutexW(nullptr, FALSE, kLockName)), m_bHeld(0) {}

C_JournalLock::~C_JournalLock() { Unlock(); }

int C_JournalLock::Lock(const DWORD& milliseconds)
{
    if (m_bHeld) return 1;
    if (!m_mutex.IsValid()) return 0;
    DWORD result = WaitForSingleObject(m_mutex.Get(), milliseconds);
    // An abandoned lock was held by a guard that died: the journal is still whole.
    m_bHeld = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return m_bHeld;
}

void C_JournalLock::Unlock()
{
    if (!m_bHeld) return;
    ReleaseMutex(m_mutex.Get());
    m_bHeld = 0;
}

}  // namespace tarnel
