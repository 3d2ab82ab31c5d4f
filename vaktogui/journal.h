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

// A console tool that was stopping a listed process when the journal was written: whoever resumes
// the list after the GUI has died waits for it first, or its stop would land after the resume.
struct tag_RunningTool {
    DWORD dwTargetPid;
    DWORD dwToolPid;
    ULONGLONG ullToolCreated;
};

// A journal holds at most this many entries that are read back; the rest are reported and dropped.
// Far beyond any real list, small enough that checking each process stays quick.
enum { kMaxJournalEntries = 1000 };
// The journal's lock is waited for this long at most: long enough for a guard to finish a whole
// list (a new GUI would otherwise list again what is being resumed).
const DWORD kJournalLockMs = 60000;

namespace common {

// "pid<TAB>created<TAB>title" lines in UTF-8, CR LF after each. Line breaks and tabs in a title
// become blanks, so every entry stays one line.
std::string tarnel_FormatJournal(const std::vector<tag_JournalEntry>& entries);
// The same, with a "tool<TAB>target pid<TAB>tool pid<TAB>tool created" line first for each running
// tool (a line that an older reader skips).
std::string tarnel_FormatJournal(const std::vector<tag_JournalEntry>& entries,
                                 const std::vector<tag_RunningTool>& tools);
// The entries of a journal's text; lines that do not read as an entry are skipped.
std::vector<tag_JournalEntry> tarnel_ParseJournal(const std::string& text);
// The running tools of a journal's text.
std::vector<tag_RunningTool> tarnel_ParseRunningTools(const std::string& text);

// What a reader acts on: entries with a known creation time, each process once (the first entry
// wins), at most `limit` of them. *cut gets how many distinct entries were left over the limit.
std::vector<tag_JournalEntry> tarnel_UsableEntries(const std::vector<tag_JournalEntry>& entries, const size_t& limit,
                                                   size_t* cut);
// The entries of `current` that are not in `done` (same id and creation time): what a journal
// holds now minus what a reader has dealt with, so newer rows written meanwhile are kept.
std::vector<tag_JournalEntry> tarnel_RemoveEntries(const std::vector<tag_JournalEntry>& current,
                                                   const std::vector<tag_JournalEntry>& done);
// The title of a row whose stop left some threads running: marked so that the user sees it (the
// mark in the process's language).
C_WString tarnel_PartlyStoppedTitle(const C_WString& title);
// 1 when the title carries that mark, in any of the languages.
int tarnel_IsPartlyStoppedTitle(const C_WString& title);
// The title without the mark (as it is when it has none): its process is wholly held now.
C_WString tarnel_WhollyStoppedTitle(const C_WString& title);
// The title with its mark (if it has one) in the process's language: a journal may come from a GUI
// that spoke another.
C_WString tarnel_TitleWithOwnMark(const C_WString& title);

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
    int Load(std::vector<tag_JournalEntry>& entries, std::vector<tag_RunningTool>& tools) const;
    // Writes a new file beside the journal, then puts it in the journal's place. 1 on success.
    int Save(const std::vector<tag_JournalEntry>& entries) const;
    int Save(const std::vector<tag_JournalEntry>& entries, const std::vector<tag_RunningTool>& tools) const;
    const C_WString& GetPath() const { return m_path; }

    static C_WString DefaultPath();

private:
    C_WString m_path;
};

// A file of this user's in "%LOCALAPPDATA%\\vakto" (APPDATA, TEMP, then the system's temporary
// folder when that is not set); the folders are made when missing. Empty when none is known.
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
