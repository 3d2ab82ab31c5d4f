// The journal of stopped processes: one line per process the GUI has stopped and not yet
// resumed, kept in a per-user file so that a GUI that dies leaves a record its guard (or the next
// GUI) can act on. The file is always replaced whole, so a crash at any moment leaves a readable one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "foundation/handle.h"
#include "foundation/wide_string.h"

namespace tarnel {

struct tag_JournalEntry {
    DWORD dwPid;
    ULONGLONG ullCreated;  // the process's creation time (FILETIME units); 0 when unknown
    C_WString title;
};

namespace common {

// "pid<TAB>created<TAB>title" lines in UTF-8, CR LF after each. Line breaks and tabs in a title
// become blanks, so every entry stays one line.
std::string tarnel_FormatJournal(const std::vector<tag_JournalEntry>& entries);
// The entries of a journal's text; lines that do not read as an entry are skipped.
std::vector<tag_JournalEntry> tarnel_ParseJournal(const std::string& text);

// The tip of a row: its whole title, cut to the buffer (always terminated). 0 for no such row.
int tarnel_CopyTitle(const std::vector<tag_JournalEntry>& entries, const int& row, wchar_t* buffer, const int& size);
// The index of the first entry for exactly this id, or -1.
int tarnel_FindEntry(const std::vector<tag_JournalEntry>& entries, const DWORD& pid);
// The index of the first entry for the same process: the same id and, where both creation times
// are known, the same time; or -1.
int tarnel_FindEntry(const std::vector<tag_JournalEntry>& entries, const tag_JournalEntry& entry);

}  // namespace common

class C_Journal {
public:
    // The file in the user's local application data ("...\vakto\vaktogui-journal.txt").
    C_Journal();
    explicit C_Journal(const C_WString& path);
    virtual ~C_Journal();

    // 1 with the entries (none when there is no file yet), 0 when the file cannot be read.
    int Load(std::vector<tag_JournalEntry>& entries) const;
    // Writes a new file beside the journal, then puts it in the journal's place. 1 on success.
    int Save(const std::vector<tag_JournalEntry>& entries) const;
    const C_WString& GetPath() const { return m_path; }

    static C_WString DefaultPath();

private:
    C_WString m_path;
};

// A file of this user's in "%LOCALAPPDATA%\\vakto" (APPDATA or TEMP when that is not set); the
// folder is made when missing. Empty when none of them is set.
C_WString tarnel_UserFile(const wchar_t* name);

// Held while a journal is read and acted on, so that a new GUI does not list again what a guard
// is resuming at that moment.
class C_JournalLock {
public:
    C_JournalLock();
    virtual ~C_JournalLock();
    // 1 when held; waits at most `milliseconds`.
    int Lock(const DWORD& milliseconds);
    void Unlock();

private:
    C_JournalLock(const C_JournalLock&);
    C_JournalLock& operator=(const C_JournalLock&);
    C_Handle m_mutex;
    int m_bHeld;
};

}  // namespace tarnel
