// The journal of stopped processes: one line per process the GUI has stopped and not yet
// resumed, kept in a per-user file so that a GUI that dies leaves a record its guard (or the next
// GUI) can act on. The file is always replaced whole, so a crash at any moment leaves a readable one.
// A file that was not read whole is never replaced: what was not read would be lost with it.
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

// How much of the journal's file a load read.
enum E_JournalRead {
    JournalUnreadable = 0,  // there, but held by another program or not a text: nothing read
    JournalWhole = 1,       // every line (none when there is no file)
    JournalStart = 2,       // the lines of its first part: the rest of a longer file lies unread
};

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
// The name under which a journal not read whole is put aside, beside it: "vaktogui-journal.txt"
// becomes "vaktogui-journal.unread-2.txt" for number 2.
C_WString tarnel_AsidePath(const C_WString& path, const int& number);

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

    // The entries (none when there is no file yet), read as far as the file can be read. After any
    // load but a whole one the file is not replaced until it has been put aside.
    E_JournalRead Load(std::vector<tag_JournalEntry>& entries);
    E_JournalRead Load(std::vector<tag_JournalEntry>& entries, std::vector<tag_RunningTool>& tools);
    // A reader that leaves entries of a whole file unread (past its limit) says so: the file then
    // counts as not read whole.
    void LeaveUnread() { m_bUnread = 1; }
    // 1 when a save may replace the file: the last load read it whole (or found none), or the
    // file that was not read whole has been put aside.
    int MayReplace() const { return m_bUnread ? 0 : 1; }
    // Writes a new file beside the journal, then puts it in the journal's place. 1 on success; 0
    // also when the file in place was not read whole (nothing is written then).
    int Save(const std::vector<tag_JournalEntry>& entries) const;
    int Save(const std::vector<tag_JournalEntry>& entries, const std::vector<tag_RunningTool>& tools) const;
    // Renames the file to the first free name of tarnel_AsidePath, so that the next save starts a
    // new journal and nothing in the old one is lost; *aside gets that name (empty when there was
    // no file). 1 when the file is out of the way.
    int SetAside(C_WString* aside);
    const C_WString& GetPath() const { return m_path; }

    static C_WString DefaultPath();

private:
    C_WString m_path;
    int m_bUnread;  // the file in place holds what the last load did not read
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
