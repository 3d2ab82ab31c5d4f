// vaktogui end to end: the real program, the real hook and real helper processes, driven the way
// a user would drive them (activation, moves, button clicks, the list, message boxes).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/actions_support.h"
#include "tests/support/harness.h"
#include "foundation/handle.h"
#include "foundation/vital_process.h"
#include "vaktogui/gui_texts.h"
#include "vaktogui/layout.h"

using testsupport::BinPath;
using testsupport::Quote;
using testsupport::RunOptions;
using testsupport::TargetProcess;

namespace {

const int kStopId = tarnel::gui::ID_STOP;
const int kStartId = tarnel::gui::ID_START;
const int kListId = tarnel::gui::ID_LIST;
// A bound, not a measure: a guard that runs vakto once per row took more than 15 s on a host under
// heavy load, and every wait ends as soon as its condition holds.
const DWORD kWaitMs = 40000;
const wchar_t kStopNotFound[] = L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールに設置してください";
const wchar_t kStartNotFound[] =
    L"vakto が見つかりません。\r\nvakto への PATH を通すか、本ツールのディレクトリに設置してください";
const wchar_t kCloseQuestion[] = L"停止中のウィンドウがあるので、プロセス再開後終了します。";

// Waits for a condition that another process brings about; false when it never holds.
bool WaitFor(const std::function<bool()>& condition, DWORD ms = kWaitMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start >= ms) return false;
        Sleep(10);
    }
}

std::wstring ClassOf(HWND hWnd)
{
    wchar_t name[256] = {};
    GetClassNameW(hWnd, name, 256);
    return name;
}

std::wstring TextOf(HWND hWnd)
{
    wchar_t text[1024] = {};
    GetWindowTextW(hWnd, text, 1024);
    return text;
}

// Top-level windows of a process (any process when pid is 0) of one class, in the system's order.
std::vector<HWND> TopWindows(DWORD pid, const std::wstring& className)
{
    struct Context {
        DWORD pid;
        std::wstring className;
        std::vector<HWND> found;
    } context = {pid, className, {}};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            Context* c = reinterpret_cast<Context*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(hWnd, &owner);
            if ((c->pid == 0 || owner == c->pid) && ClassOf(hWnd) == c->className) c->found.push_back(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&context));
    return context.found;
}

// A block of memory in another process: list-view messages carry pointers that are not
// marshalled, so their records and texts must live in the list's own process.
class RemoteBlock {
public:
    RemoteBlock(HANDLE process, SIZE_T size) : m_process(process)
    {
        m_base = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~RemoteBlock()
    {
        if (m_base) VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
    }
    bool Ok() const { return m_base != nullptr; }
    char* At(SIZE_T offset) const { return m_base + offset; }
    bool Write(SIZE_T offset, const void* data, SIZE_T size) const
    {
        SIZE_T done = 0;
        return WriteProcessMemory(m_process, At(offset), data, size, &done) && done == size;
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) const
    {
        SIZE_T done = 0;
        return ReadProcessMemory(m_process, At(offset), data, size, &done) && done == size;
    }

private:
    RemoteBlock(const RemoteBlock&);
    RemoteBlock& operator=(const RemoteBlock&);
    HANDLE m_process;
    char* m_base;
};

const SIZE_T kRecord = 0;  // offset of the LVITEMW / LVCOLUMNW record in a block
const SIZE_T kText = 512;  // offset of its text buffer
const int kTextUnits = 260;

LRESULT Send(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD ms = 60000)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hWnd, msg, wParam, lParam, SMTO_NORMAL, ms, &result)) return -2;
    return static_cast<LRESULT>(result);
}

// One vaktogui process. Ending the object ends the program (no resume is left to it: the
// helpers' own owners resume and end them).
class Gui {
public:
    // The program is asked to go as at a log-off (it resumes what it listed, takes its hook out
    // and ends) before it is killed: Wine keeps the global hook of a killed process, and that
    // hook would report every later event a second time to whoever installs the hook next.
    ~Gui() { End(); }
    void End()
    {
        HWND main = MainWindow();
        if (!main || !m_process.IsRunning()) return;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &result);
        PostMessageW(main, WM_CLOSE, 0, 0);
        m_process.WaitExit(5000);
    }
    bool Start(const std::wstring& exe = BinPath(L"vaktogui.exe"), const RunOptions& options = RunOptions())
    {
        if (!m_process.StartRaw(Quote(exe), options)) return false;
        if (!WaitFor([this] { return MainWindow() != nullptr && IsWindowVisible(MainWindow()); })) return false;
        // At start-up the GUI hands the foreground back to the window that had it, which the hook
        // may report: let that report arrive now rather than in the middle of a test.
        HWND foreground = GetForegroundWindow();
        if (foreground) Send(foreground, WM_NULL, 0, 0, 5000);
        return Send(MainWindow(), WM_NULL, 0, 0, 5000) != -2;
    }
    // Still where it was made (centred on the screen): no window has been followed yet.
    bool IsCentred() const
    {
        RECT rect;
        return GetWindowRect(MainWindow(), &rect) && rect.left == (GetSystemMetrics(SM_CXSCREEN) - 200) / 2 &&
               rect.top == (GetSystemMetrics(SM_CYSCREEN) - 100) / 2;
    }
    TargetProcess& Process() { return m_process; }
    HWND MainWindow() const
    {
        std::vector<HWND> found = TopWindows(m_process.Pid(), L"vaktogui");
        return found.empty() ? nullptr : found[0];
    }
    HWND Control(int id) const { return GetDlgItem(MainWindow(), id); }
    HWND List() const { return Control(kListId); }

    bool IsBeside(HWND target) const
    {
        RECT gui, rect;
        if (!GetWindowRect(MainWindow(), &gui) || !GetWindowRect(target, &rect)) return false;
        return gui.left == rect.right && gui.top == rect.top;
    }
    // Activates the window as a user would and waits for the GUI to move beside it.
    bool Follow(HWND target) const
    {
        SetForegroundWindow(target);
        return WaitFor([&] { return IsBeside(target); });
    }

    // The buttons are greyed while the console tool runs.
    bool Idle() const { return IsWindowEnabled(Control(kStopId)) && IsWindowEnabled(Control(kStartId)); }
    // Clicks a button and returns once the GUI has handled the click and the console tool ended.
    bool Press(int id) const
    {
        return Send(Control(id), BM_CLICK, 0, 0) != -2 && WaitFor([this] { return Idle(); });
    }
    // Clicks without waiting, for clicks that end in a message box.
    void PressAsync(int id) const { PostMessageW(Control(id), BM_CLICK, 0, 0); }

    int Count() const { return static_cast<int>(Send(List(), LVM_GETITEMCOUNT, 0, 0)); }
    std::wstring Text(int row, int column) const
    {
        RemoteBlock block(m_process.Handle(), 4096);
        if (!block.Ok()) return L"<no memory>";
        LVITEMW item = {};
        item.iSubItem = column;
        item.cchTextMax = kTextUnits;
        item.pszText = reinterpret_cast<LPWSTR>(block.At(kText));
        wchar_t text[kTextUnits] = {};
        if (!block.Write(kRecord, &item, sizeof item) || !block.Write(kText, text, sizeof text)) return L"<write>";
        Send(List(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(block.At(kRecord)));
        if (!block.Read(kText, text, sizeof text)) return L"<read>";
        text[kTextUnits - 1] = 0;
        return text;
    }
    // Every row as "id|title", row 0 first.
    std::vector<std::wstring> Rows() const
    {
        std::vector<std::wstring> rows;
        for (int row = 0, n = Count(); row < n; ++row) rows.push_back(Text(row, 0) + L"|" + Text(row, 1));
        return rows;
    }
    bool Select(int row) const
    {
        RemoteBlock block(m_process.Handle(), 1024);
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        return block.Ok() && block.Write(kRecord, &item, sizeof item) &&
               Send(List(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(block.At(kRecord))) == TRUE;
    }
    // Width in pixels of a text in the list's font, as the list measures it.
    int StringWidth(const std::wstring& text) const
    {
        RemoteBlock block(m_process.Handle(), 4096);
        if (!block.Ok() || !block.Write(kText, text.c_str(), (text.size() + 1) * sizeof(wchar_t))) return -1;
        return static_cast<int>(Send(List(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(block.At(kText))));
    }
    // Header text and width of a column.
    std::wstring Column(int column, int* width) const
    {
        RemoteBlock block(m_process.Handle(), 4096);
        LVCOLUMNW record = {};
        record.mask = LVCF_TEXT | LVCF_WIDTH;
        record.cchTextMax = kTextUnits;
        record.pszText = reinterpret_cast<LPWSTR>(block.At(kText));
        wchar_t text[kTextUnits] = {};
        if (!block.Ok() || !block.Write(kRecord, &record, sizeof record) || !block.Write(kText, text, sizeof text))
            return L"<write>";
        Send(List(), LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(block.At(kRecord)));
        block.Read(kRecord, &record, sizeof record);
        block.Read(kText, text, sizeof text);
        text[kTextUnits - 1] = 0;
        *width = record.cx;
        return text;
    }

    // The texts of both buttons and both column headers.
    std::vector<std::wstring> Labels() const
    {
        int width = 0;
        return {TextOf(Control(kStopId)), TextOf(Control(kStartId)), Column(0, &width), Column(1, &width)};
    }

    // A message box of the GUI with this caption, once it is shown; null when none comes.
    HWND WaitBox(const std::wstring& caption, DWORD ms = kWaitMs) const
    {
        HWND box = nullptr;
        WaitFor(
            [&] {
                for (HWND w : TopWindows(m_process.Pid(), L"#32770"))
                    if (IsWindowVisible(w) && TextOf(w) == caption) box = w;
                return box != nullptr;
            },
            ms);
        return box;
    }
    // The GUI's top-level windows as "class:title", for failure messages.
    std::string Windows() const
    {
        std::pair<DWORD, std::string> context(m_process.Pid(), std::string());
        EnumWindows(
            [](HWND hWnd, LPARAM lParam) -> BOOL {
                std::pair<DWORD, std::string>* c = reinterpret_cast<std::pair<DWORD, std::string>*>(lParam);
                DWORD owner = 0;
                GetWindowThreadProcessId(hWnd, &owner);
                if (owner == c->first)
                    c->second += testsupport::ToUtf8(ClassOf(hWnd) + L":" + TextOf(hWnd)) +
                                 (IsWindowVisible(hWnd) ? " " : "(hidden) ");
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&context));
        return context.second;
    }
    bool HasBox() const
    {
        for (HWND w : TopWindows(m_process.Pid(), L"#32770"))
            if (IsWindowVisible(w)) return true;
        return false;
    }

private:
    TargetProcess m_process;
};

// The text of a message box: its longest static text (the other static holds the icon).
std::wstring BoxText(HWND box)
{
    std::wstring longest;
    EnumChildWindows(
        box,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            std::wstring* best = reinterpret_cast<std::wstring*>(lParam);
            if (_wcsicmp(ClassOf(hWnd).c_str(), L"Static") == 0 && TextOf(hWnd).size() > best->size())
                *best = TextOf(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return longest;
}

// Presses a button of a message box and waits for the box to go.
bool Answer(HWND box, int buttonId)
{
    HWND button = GetDlgItem(box, buttonId);
    if (!button) return false;
    PostMessageW(button, BM_CLICK, 0, 0);
    return WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); });
}

// A helper with one titled window and a busy thread; its owner resumes and ends it.
class Helper {
public:
    bool Start(const std::wstring& title)
    {
        m_title = title;
        if (!m_process.Start(L"--windows 1 --threads 1 --title " + Quote(title)) || !m_process.WaitReady())
            return false;
        std::vector<HWND> windows = TopWindows(m_process.Pid(), L"vakto_target_wnd");
        m_hWnd = windows.empty() ? nullptr : windows[0];
        if (!m_hWnd) return false;
        // Every helper window in a place of its own, so that being beside one is not being
        // beside another; five places, all with room for the GUI at their right on a 1280-wide
        // screen (the sixth had none).
        static int placed = 0;
        int n = placed++ % 5;
        return SetWindowPos(m_hWnd, nullptr, 30 + 150 * n, 30 + 90 * n, 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
    }
    HWND Window() const { return m_hWnd; }
    DWORD Pid() const { return m_process.Pid(); }
    std::wstring Id() const { return std::to_wstring(m_process.Pid()); }
    std::wstring Row() const { return Id() + L"|" + m_title; }
    bool IsBeating() const { return m_process.IsBeating(); }
    // Frozen: no beat for a while (a resume would show at once).
    bool IsFrozen() const { return m_process.IsStill(400); }
    // The process's creation time, as the journal records it.
    ULONGLONG Created() const
    {
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(m_process.Handle(), &created, &exited, &kernel, &user)) return 0;
        return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    void Kill() { m_process.Kill(); }

private:
    TargetProcess m_process;
    HWND m_hWnd = nullptr;
    std::wstring m_title;
};

// A scratch directory that holds copies of built programs; removed with what it holds.
class ScratchDir {
public:
    explicit ScratchDir(const wchar_t* tag)
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"vaktogui_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 std::to_wstring(GetTickCount());
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchDir()
    {
        for (const std::wstring& f : m_files) DeleteFileW(f.c_str());
        // The hook DLL may still be mapped by other programs; what cannot go stays in TEMP.
        RemoveDirectoryW(m_path.c_str());
    }
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }
    bool Copy(const std::wstring& builtName, const std::wstring& asName)
    {
        m_files.push_back(File(asName));
        return CopyFileW(BinPath(builtName).c_str(), File(asName).c_str(), FALSE) != 0;
    }
    void Forget(const std::wstring& name) { m_files.push_back(File(name)); }

private:
    std::wstring m_path;
    std::vector<std::wstring> m_files;
};

// The environment of this process with some variables replaced or added, as a Unicode block.
std::wstring Environment(const std::vector<std::pair<std::wstring, std::wstring>>& changes)
{
    std::wstring block;
    const tarnel::C_EnvironmentStrings env(GetEnvironmentStringsW());
    for (const wchar_t* p = env.Get(); *p; p += wcslen(p) + 1) {
        std::wstring entry(p);
        bool replaced = false;
        for (const auto& c : changes)
            if (_wcsnicmp(entry.c_str(), (c.first + L"=").c_str(), c.first.size() + 1) == 0) replaced = true;
        if (!replaced) block += entry + L'\0';
    }
    for (const auto& c : changes) block += c.first + L"=" + c.second + L'\0';
    block += L'\0';
    return block;
}

std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string Narrow(const std::wstring& text) { return testsupport::ToUtf8(text); }

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? value : L"";
}

// Every GUI this test program starts keeps its journal in a folder of the program's own, so what
// another run left behind is never read here.
class PrivateJournalHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::wstring home = Variable(L"TEMP") + L"\\vaktogui_home_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(home.c_str(), nullptr);
        SetEnvironmentVariableW(L"LOCALAPPDATA", home.c_str());
    }
};
::testing::Environment* const g_journalHome = ::testing::AddGlobalTestEnvironment(new PrivateJournalHome);

std::wstring JournalPath() { return Variable(L"LOCALAPPDATA") + L"\\vakto\\vaktogui-journal.txt"; }

// The journal's entries as "id|title", first line first (the creation time is checked apart).
std::vector<std::wstring> JournalRows()
{
    std::vector<std::wstring> rows;
    for (const std::string& line : ReadLines(JournalPath())) {
        std::string text = line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        size_t tab1 = text.find('\t'), tab2 = text.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
        int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str() + tab2 + 1, -1, nullptr, 0);
        std::wstring title(size > 0 ? size - 1 : 0, L'\0');
        if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str() + tab2 + 1, -1, &title[0], size);
        rows.push_back(std::wstring(text.begin(), text.begin() + tab1) + L"|" + title);
    }
    return rows;
}

bool WriteJournal(const std::string& text)
{
    CreateDirectoryW((Variable(L"LOCALAPPDATA") + L"\\vakto").c_str(), nullptr);
    std::ofstream out(JournalPath().c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string JournalLine(DWORD pid, ULONGLONG created, const std::string& titleUtf8)
{
    return std::to_string(pid) + "\t" + std::to_string(created) + "\t" + titleUtf8 + "\r\n";
}

std::string FileBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the GUI puts a journal it could not read whole.
std::wstring AsidePath() { return Variable(L"LOCALAPPDATA") + L"\\vakto\\vaktogui-journal.unread-1.txt"; }

// UTF-16 LE with its BOM, as Notepad saves it, of a text of ASCII.
std::string Utf16Le(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) bytes += std::string(1, c) + '\0';
    return bytes;
}

// A journal of more than 16 MB whose first line is `first`.
std::string PastTheCap(const std::string& first)
{
    std::string text = first;
    const std::string filler = JournalLine(0x7FFF0000, 5, "long gone, the same line again and again");
    while (text.size() < 17u * 1024 * 1024) text += filler;
    return text + JournalLine(0x7FFF0004, 5, "the tail");
}

// The journal held open by a program that writes it (it lets others read, write and rename it).
HANDLE HoldJournalForWriting()
{
    return CreateFileW(JournalPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The guard that a GUI started: a vaktogui process whose parent is the GUI; 0 when there is none.
DWORD GuardOf(DWORD guiPid)
{
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == guiPid && _wcsicmp(entry.szExeFile, L"vaktogui.exe") == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

bool KillProcess(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    bool killed = TerminateProcess(process, 9) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return killed;
}

// ---- the main window

TEST(GuiWindow, ClassTitleSizeStylesAndControls)
{
    Gui gui;
    ASSERT_TRUE(gui.Start());
    HWND main = gui.MainWindow();
    EXPECT_EQ(L"vaktoGUI", TextOf(main));
    RECT client;
    ASSERT_TRUE(GetClientRect(main, &client));
    EXPECT_EQ(200, client.right - client.left);
    EXPECT_EQ(100, client.bottom - client.top);
    LONG style = GetWindowLongW(main, GWL_STYLE), exStyle = GetWindowLongW(main, GWL_EXSTYLE);
    EXPECT_EQ(static_cast<LONG>(WS_POPUP | WS_SYSMENU), style & static_cast<LONG>(WS_POPUP | WS_SYSMENU | WS_CAPTION));
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    EXPECT_TRUE(exStyle & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(main, &key, &alpha, &flags));
    EXPECT_EQ(200, alpha);
    EXPECT_TRUE(flags & LWA_ALPHA);

    struct Control {
        int id;
        const wchar_t* className;
        const wchar_t* text;
        RECT rect;  // in the main window's client area
    } controls[] = {
        {kStopId, L"Button", L"停止", {1, 10, 41, 36}},
        {kStartId, L"Button", L"再開", {1, 60, 41, 86}},
        {kListId, L"SysListView32", L"", {50, 1, 198, 91}},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        HWND control = gui.Control(c.id);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(0, _wcsicmp(c.className, ClassOf(control).c_str())) << Narrow(ClassOf(control));
        EXPECT_EQ(c.text, TextOf(control));
        EXPECT_TRUE(IsWindowVisible(control));
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(c.rect.left, rect.left);
        EXPECT_EQ(c.rect.top, rect.top);
        EXPECT_EQ(c.rect.right, rect.right);
        EXPECT_EQ(c.rect.bottom, rect.bottom);
    }
    for (int id : {kStopId, kStartId})
        EXPECT_EQ(BS_PUSHBUTTON, GetWindowLongW(gui.Control(id), GWL_STYLE) & BS_TYPEMASK) << id;

    LONG listStyle = GetWindowLongW(gui.List(), GWL_STYLE);
    EXPECT_EQ(LVS_REPORT, listStyle & LVS_TYPEMASK);
    EXPECT_TRUE(listStyle & LVS_SINGLESEL);
    LRESULT ex = Send(gui.List(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    EXPECT_EQ(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT, ex & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
    // The id column holds a 5-digit id whole (with the list's margins); the title takes the rest.
    int pidWidth = 0, nameWidth = 0;
    EXPECT_EQ(L"pid", gui.Column(0, &pidWidth));
    EXPECT_EQ(L"name", gui.Column(1, &nameWidth));
    int fiveDigits = gui.StringWidth(L"99999");
    ASSERT_GT(fiveDigits, 0);
    EXPECT_GE(pidWidth, fiveDigits + 12);
    RECT listClient;
    ASSERT_TRUE(GetClientRect(gui.List(), &listClient));
    EXPECT_EQ(listClient.right, pidWidth + nameWidth);
    EXPECT_EQ(0, gui.Count());
}

TEST(GuiWindow, SecondInstanceEndsAtOnceAndLeavesTheFirstFollowing)
{
    Helper a;
    Gui first;
    ASSERT_TRUE(first.Start());
    TargetProcess second;
    ASSERT_TRUE(second.StartRaw(Quote(BinPath(L"vaktogui.exe"))));
    ASSERT_TRUE(second.WaitExit(kWaitMs));
    EXPECT_EQ(static_cast<DWORD>(-1), second.ExitCode());
    EXPECT_EQ(1u, TopWindows(0, L"vaktogui").size());
    // The refused instance did not take the running one's hook with it.
    ASSERT_TRUE(a.Start(L"gui_second_A"));
    EXPECT_TRUE(first.Follow(a.Window()));
}

// ---- following

TEST(GuiFollow, ActivationPlacesTheGuiAtTheTopRightAndMovesFollow)
{
    Helper a, b;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_follow_A"));
    ASSERT_TRUE(b.Start(L"gui_follow_B"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    struct Move {
        HWND hWnd;
        int x, y;
    } moves[] = {{a.Window(), 300, 250}, {a.Window(), 20, 500}};
    for (const Move& m : moves) {
        SetWindowPos(m.hWnd, nullptr, m.x, m.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT r = {}, g = {};
        EXPECT_TRUE(WaitFor([&] { return gui.IsBeside(m.hWnd); }))
            << m.x << "," << m.y << " target " << (GetWindowRect(m.hWnd, &r), r.left) << "," << r.top << "-" << r.right
            << " gui " << (GetWindowRect(gui.MainWindow(), &g), g.left) << "," << g.top;
    }
    ASSERT_TRUE(gui.Follow(b.Window()));
    // Only the target's moves are followed now.
    SetWindowPos(a.Window(), nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(b.Window(), nullptr, 400, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitFor([&] { return gui.IsBeside(b.Window()); }));
    EXPECT_FALSE(gui.IsBeside(a.Window()));
}

TEST(GuiFollow, OwnWindowsAreNeverTheTarget)
{
    const UINT kHookActivate = WM_USER + 999;
    Helper a;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_own_A"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    // Reports of the GUI's own windows, as a hook that reports everything would send them.
    HWND own[] = {gui.MainWindow(), gui.List()};
    for (HWND w : own) Send(gui.MainWindow(), kHookActivate, 0, reinterpret_cast<LPARAM>(w));
    EXPECT_TRUE(gui.IsBeside(a.Window()));
    // The target is still A: a stop lists A (and does not suspend the GUI).
    ASSERT_TRUE(gui.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({a.Row()}), gui.Rows());
    // A report sent straight to the window is followed like the hook's.
    Helper b;
    ASSERT_TRUE(b.Start(L"gui_own_B"));
    Send(gui.MainWindow(), kHookActivate, 0, reinterpret_cast<LPARAM>(b.Window()));
    EXPECT_TRUE(gui.IsBeside(b.Window()));
}

// ---- stop

TEST(GuiStop, FreezesTheTargetAndListsItOnceNewestFirst)
{
    Helper a, b;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_stop_A 停止対象"));
    ASSERT_TRUE(b.Start(L"gui_stop_B"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({a.Row()}), gui.Rows());
    EXPECT_TRUE(a.IsFrozen());
    EXPECT_TRUE(b.IsBeating());
    // Pressing again on the same window neither lists nor stops it twice.
    ASSERT_TRUE(gui.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({a.Row()}), gui.Rows());
    ASSERT_TRUE(gui.Follow(b.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({b.Row(), a.Row()}), gui.Rows());
    EXPECT_TRUE(b.IsFrozen());
}

// ---- resume

TEST(GuiResume, WithoutSelectionResumesTheTargetAndRemovesOnlyItsRow)
{
    Helper a, b;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_resume_A"));
    ASSERT_TRUE(b.Start(L"gui_resume_B"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    ASSERT_TRUE(gui.Follow(b.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    ASSERT_EQ(std::vector<std::wstring>({b.Row(), a.Row()}), gui.Rows());
    // B, just stopped, is still the target (a frozen window is never reported again).
    ASSERT_TRUE(gui.Press(kStartId));
    EXPECT_TRUE(b.IsBeating());
    EXPECT_TRUE(a.IsFrozen());
    EXPECT_EQ(std::vector<std::wstring>({a.Row()}), gui.Rows());
    EXPECT_EQ(std::vector<std::wstring>({a.Row()}), JournalRows());
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == b.Window(); }));
    EXPECT_TRUE(gui.IsBeside(b.Window()));
}

TEST(GuiResume, SelectedRowWinsAndItsWindowComesForwardAndIsFollowed)
{
    Helper a, b;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_select_A"));
    ASSERT_TRUE(b.Start(L"gui_select_B"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    ASSERT_TRUE(gui.Follow(b.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    ASSERT_EQ(std::vector<std::wstring>({b.Row(), a.Row()}), gui.Rows());
    ASSERT_TRUE(gui.Select(1));
    ASSERT_TRUE(gui.Press(kStartId));
    EXPECT_TRUE(a.IsBeating());
    EXPECT_TRUE(b.IsFrozen());
    EXPECT_EQ(std::vector<std::wstring>({b.Row()}), gui.Rows());
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == a.Window(); }));
    EXPECT_TRUE(WaitFor([&] { return gui.IsBeside(a.Window()); }));
    // A is the target now: a stop lists it again.
    ASSERT_TRUE(gui.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({a.Row(), b.Row()}), gui.Rows());
}

// ---- closing

TEST(GuiClose, QuestionCancelKeepsAllOkResumesAllAndEndsWithZero)
{
    Helper helpers[3];
    Gui gui;
    ASSERT_TRUE(gui.Start());
    std::vector<std::wstring> expected;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helpers[i].Start(L"gui_close_" + std::to_wstring(i)));
        ASSERT_TRUE(gui.Follow(helpers[i].Window()));
        ASSERT_TRUE(gui.Press(kStopId));
        expected.insert(expected.begin(), helpers[i].Row());
    }
    ASSERT_EQ(expected, gui.Rows());

    PostMessageW(gui.MainWindow(), WM_CLOSE, 0, 0);
    HWND box = gui.WaitBox(L"確認");
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(kCloseQuestion, BoxText(box));
    ASSERT_TRUE(Answer(box, IDCANCEL));
    EXPECT_EQ(expected, gui.Rows());
    EXPECT_TRUE(gui.Process().IsRunning());
    for (const Helper& h : helpers) EXPECT_TRUE(h.IsFrozen());

    PostMessageW(gui.MainWindow(), WM_CLOSE, 0, 0);
    box = gui.WaitBox(L"確認");
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(Answer(box, IDOK));
    ASSERT_TRUE(gui.Process().WaitExit(30000));
    EXPECT_EQ(0u, gui.Process().ExitCode());
    for (const Helper& h : helpers) EXPECT_TRUE(h.IsBeating());
}

TEST(GuiClose, EmptyListClosesWithoutQuestion)
{
    Gui gui;
    ASSERT_TRUE(gui.Start());
    PostMessageW(gui.MainWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(gui.Process().WaitExit(kWaitMs));
    EXPECT_EQ(0u, gui.Process().ExitCode());
}

TEST(GuiClose, EndOfSessionResumesWithoutAsking)
{
    Helper a;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_session_A"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    ASSERT_TRUE(a.IsFrozen());
    EXPECT_EQ(TRUE, Send(gui.MainWindow(), WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(a.IsBeating());
    EXPECT_EQ(0, gui.Count());
    EXPECT_FALSE(gui.HasBox());
}

// ---- the console tool: where it is looked for and what its exit code means

// A GUI run from a scratch copy, with a stand-in console tool that logs its arguments.
class GuiWithFakeTool : public ::testing::Test {
protected:
    GuiWithFakeTool() : m_dir(L"fake") {}
    // The programs are copied once: a GUI started again uses the same copies (its DLL may still be
    // mapped by other programs).
    bool CopyPrograms(const wchar_t* tool)
    {
        if (m_copied) return true;
        m_dir.Forget(L"log.txt");
        m_copied = m_dir.Copy(L"vaktogui.exe", L"vaktogui.exe") &&
                   m_dir.Copy(L"vaktogui_hook.dll", L"vaktogui_hook.dll") && m_dir.Copy(tool, L"vakto.exe");
        return m_copied;
    }
    // With the real console tool, from a copy of the GUI whose hook is its own: a GUI killed here
    // leaves its hook behind, which must not report to later tests' GUIs.
    bool StartGuiWithRealTool(Gui& gui) { return CopyPrograms(L"vakto.exe") && gui.Start(m_dir.File(L"vaktogui.exe")); }
    bool StartGui(const wchar_t* exitCode, const wchar_t* startExitCode = nullptr, const wchar_t* hold = nullptr,
                  const std::vector<std::pair<std::wstring, std::wstring>>& more = {})
    {
        if (!CopyPrograms(L"gui_fake_vakto.exe")) return false;
        std::vector<std::pair<std::wstring, std::wstring>> variables = {{L"GUI_FAKE_VAKTO_LOG", m_dir.File(L"log.txt")},
                                                                        {L"GUI_FAKE_VAKTO_EXIT", exitCode}};
        if (startExitCode) variables.push_back({L"GUI_FAKE_VAKTO_START_EXIT", startExitCode});
        if (hold) variables.push_back({L"GUI_FAKE_VAKTO_HOLD", hold});
        variables.insert(variables.end(), more.begin(), more.end());
        m_env = Environment(variables);
        return StartAnother(m_gui);
    }
    // The environment of the next StartAnother: that of the last StartGui with these changed.
    void ChangeEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& changes)
    {
        std::vector<std::pair<std::wstring, std::wstring>> variables;
        for (const wchar_t* p = m_env.c_str(); *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            size_t equals = entry.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            std::wstring name = entry.substr(0, equals);
            bool changed = false;
            for (const auto& c : changes) changed = changed || _wcsicmp(c.first.c_str(), name.c_str()) == 0;
            if (!changed) variables.push_back({name, entry.substr(equals + 1)});
        }
        for (const auto& c : changes) variables.push_back(c);
        m_env = Environment(variables);
    }
    // Another GUI with the environment of the last StartGui (after the first has gone).
    bool StartAnother(Gui& gui)
    {
        RunOptions options;
        options.environment = m_env.c_str();
        return gui.Start(m_dir.File(L"vaktogui.exe"), options);
    }
    // From now on the GUI runs the real console tool: what the stand-in refused to resume can go.
    bool UseRealTool()
    {
        return CopyFileW(BinPath(L"vakto.exe").c_str(), m_dir.File(L"vakto.exe").c_str(), FALSE) != 0;
    }
    std::vector<std::string> Log() const { return ReadLines(m_dir.File(L"log.txt")); }
    static std::string Line(const Helper& h, const char* command)
    {
        return "/p " + std::to_string(h.Pid()) + " /c " + command;
    }

    ScratchDir m_dir;
    bool m_copied = false;
    std::wstring m_env;
    Helper m_a, m_b, m_c;
    Gui m_gui;
};

// An event the stand-in tool waits for before it ends, so a test decides how long a run lasts.
class Hold {
public:
    Hold() : m_name(L"gui_fake_hold_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount()))
    {
        m_event = CreateEventW(nullptr, TRUE, FALSE, m_name.c_str());
    }
    ~Hold()
    {
        Release();
        if (m_event) CloseHandle(m_event);
    }
    const wchar_t* Name() const { return m_name.c_str(); }
    void Release() const
    {
        if (m_event) SetEvent(m_event);
    }

private:
    std::wstring m_name;
    HANDLE m_event;
};

// Milliseconds a call took.
DWORD Took(const std::function<void()>& call)
{
    DWORD start = GetTickCount();
    call();
    return GetTickCount() - start;
}

TEST_F(GuiWithFakeTool, CommandLinesAndCloseResumesEveryRow)
{
    ASSERT_TRUE(StartGui(L"0"));
    Helper* helpers[] = {&m_a, &m_b, &m_c};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helpers[i]->Start(L"gui_order_" + std::to_wstring(i)));
        ASSERT_TRUE(m_gui.Follow(helpers[i]->Window()));
        ASSERT_TRUE(m_gui.Press(kStopId));
    }
    ASSERT_EQ(3, m_gui.Count());
    PostMessageW(m_gui.MainWindow(), WM_CLOSE, 0, 0);
    HWND box = m_gui.WaitBox(L"確認");
    ASSERT_NE(nullptr, box);
    ASSERT_TRUE(Answer(box, IDOK));
    ASSERT_TRUE(m_gui.Process().WaitExit(kWaitMs));
    EXPECT_EQ(0u, m_gui.Process().ExitCode());
    // The resumes run side by side: their lines come in any order.
    std::vector<std::string> log = Log();
    ASSERT_EQ(6u, log.size());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_b, "stop"), Line(m_c, "stop")}),
              std::vector<std::string>(log.begin(), log.begin() + 3));
    std::vector<std::string> starts(log.begin() + 3, log.end()),
        expected = {Line(m_a, "start"), Line(m_b, "start"), Line(m_c, "start")};
    std::sort(starts.begin(), starts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, starts);
    EXPECT_TRUE(JournalRows().empty());
}

TEST_F(GuiWithFakeTool, WithoutTargetTheButtonsDoNothing)
{
    ASSERT_TRUE(StartGui(L"0"));
    // The foreground handed back at start-up may have been reported (and followed) already.
    if (!m_gui.IsCentred()) GTEST_SKIP() << "a window was reported at start-up: there is a target";
    ASSERT_TRUE(m_gui.Press(kStopId));
    ASSERT_TRUE(m_gui.Press(kStartId));
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_FALSE(m_gui.HasBox());
    std::vector<std::string> log = Log();
    EXPECT_TRUE(log.empty()) << (log.empty() ? "" : log[0]);
}

// A stop that left some threads running (exit n >= 1) is listed, marked and journaled, so that it
// can be resumed (and the guard covers it).
TEST_F(GuiWithFakeTool, PartialStopIsListedMarkedAndCanBeResumed)
{
    ASSERT_TRUE(StartGui(L"2", L"0", nullptr, {{L"GUI_FAKE_VAKTO_SUSPEND_ONE", L"1"}}));
    ASSERT_TRUE(m_a.Start(L"gui_partial_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    const std::vector<std::wstring> marked = {m_a.Id() + L"|(一部停止) gui_partial_A"};
    EXPECT_EQ(marked, m_gui.Rows());
    EXPECT_EQ(marked, JournalRows());
    EXPECT_FALSE(m_gui.HasBox());
    // The target is still A: a second stop does nothing, a resume takes the row out.
    ASSERT_TRUE(m_gui.Press(kStopId));
    ASSERT_TRUE(m_gui.Press(kStartId));
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_TRUE(JournalRows().empty());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
}

// A failed stop that left every thread running (nothing found, a refusal) froze nothing: no row.
TEST_F(GuiWithFakeTool, AFailedStopThatHeldNothingListsNothing)
{
    ASSERT_TRUE(StartGui(L"1"));
    ASSERT_TRUE(m_a.Start(L"gui_failed_stop_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_TRUE(JournalRows().empty());
    EXPECT_FALSE(m_gui.HasBox());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop")}), Log());
}

TEST_F(GuiWithFakeTool, FailedResumeKeepsTheRowButBringsTheWindowForward)
{
    // The stand-in holds one thread only: a wholly frozen window cannot come to the front under
    // Wine. The list's check marks the row for it.
    ASSERT_TRUE(StartGui(L"0", L"3", nullptr, {{L"GUI_FAKE_VAKTO_SUSPEND_ONE", L"1"}}));
    ASSERT_TRUE(m_a.Start(L"gui_fail_resume_A"));
    ASSERT_TRUE(m_b.Start(L"gui_fail_resume_B"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    const std::vector<std::wstring> marked = {m_a.Id() + L"|(一部停止) gui_fail_resume_A"};
    ASSERT_TRUE(WaitFor([&] { return m_gui.Rows() == marked; }));
    ASSERT_TRUE(m_gui.Follow(m_b.Window()));
    ASSERT_TRUE(m_gui.Select(0));
    ASSERT_TRUE(m_gui.Press(kStartId));
    EXPECT_EQ(marked, m_gui.Rows());
    EXPECT_EQ(marked, JournalRows());
    EXPECT_FALSE(m_gui.HasBox());
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == m_a.Window(); }));
    EXPECT_TRUE(WaitFor([&] { return m_gui.IsBeside(m_a.Window()); }));
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
}

// A tool that ran and ended with -1 (cancelled) was found: no "not found" box, nothing listed.
TEST_F(GuiWithFakeTool, ExitCodeMinusOneIsAFailureNotAMissingTool)
{
    ASSERT_TRUE(StartGui(L"-1"));
    ASSERT_TRUE(m_a.Start(L"gui_minus_one_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    for (int button : {kStopId, kStartId}) {
        ASSERT_TRUE(m_gui.Press(button)) << button;
        EXPECT_FALSE(m_gui.HasBox()) << button << " " << m_gui.Windows();
    }
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
}

const wchar_t kResumeFailed[] = L"再開できなかったプロセスがあります。一覧に残しています。";

// Resumes that fail (exit code not 0) keep their rows and journal entries, at the end of a session
// and at a close, which then leaves the window open with them; each says so once.
TEST_F(GuiWithFakeTool, FailedResumesStayListedAtEndOfSessionAndClose)
{
    ASSERT_TRUE(StartGui(L"0", L"3"));
    ASSERT_TRUE(m_a.Start(L"gui_keep_A"));
    ASSERT_TRUE(m_b.Start(L"gui_keep_B"));
    for (Helper* h : {&m_a, &m_b}) {
        ASSERT_TRUE(m_gui.Follow(h->Window()));
        ASSERT_TRUE(m_gui.Press(kStopId));
    }
    const std::vector<std::wstring> rows = {m_b.Row(), m_a.Row()};
    ASSERT_EQ(rows, m_gui.Rows());

    EXPECT_EQ(TRUE, Send(m_gui.MainWindow(), WM_QUERYENDSESSION, 0, 0));
    HWND box = m_gui.WaitBox(L"エラー");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    EXPECT_EQ(kResumeFailed, BoxText(box));
    EXPECT_EQ(rows, m_gui.Rows());
    EXPECT_EQ(rows, JournalRows());
    ASSERT_TRUE(Answer(box, IDOK));

    PostMessageW(m_gui.MainWindow(), WM_CLOSE, 0, 0);
    box = m_gui.WaitBox(L"確認");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    ASSERT_TRUE(Answer(box, IDOK));
    box = m_gui.WaitBox(L"エラー");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    EXPECT_EQ(kResumeFailed, BoxText(box));
    ASSERT_TRUE(Answer(box, IDOK));
    EXPECT_TRUE(m_gui.Process().IsRunning());
    EXPECT_EQ(rows, m_gui.Rows());
    EXPECT_EQ(rows, JournalRows());
    EXPECT_TRUE(m_gui.Idle()) << "the buttons work again";
    EXPECT_FALSE(m_gui.HasBox());

    // A close that resumes them all ends as ever.
    ASSERT_TRUE(UseRealTool());
    PostMessageW(m_gui.MainWindow(), WM_CLOSE, 0, 0);
    box = m_gui.WaitBox(L"確認");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    ASSERT_TRUE(Answer(box, IDOK));
    ASSERT_TRUE(m_gui.Process().WaitExit(kWaitMs));
    EXPECT_EQ(0u, m_gui.Process().ExitCode());
    EXPECT_TRUE(JournalRows().empty());
}

// A journal that cannot be written refuses the stop: nothing is stopped that nothing records. A
// folder that is missing is made.
TEST_F(GuiWithFakeTool, AStopIsRefusedWhenItsJournalCannotBeSaved)
{
    ScratchDir home(L"home");
    const std::wstring blocked = home.File(L"blocked"), fresh = home.File(L"new") + L"\\deeper";
    // A file where the journal's folder should be.
    ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
    {
        std::ofstream file((blocked + L"\\vakto").c_str());
        file << "not a folder";
    }
    home.Forget(L"blocked\\vakto");
    ASSERT_TRUE(StartGui(L"0", nullptr, nullptr, {{L"LOCALAPPDATA", blocked}}));
    ASSERT_TRUE(m_a.Start(L"gui_unsaved_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    m_gui.PressAsync(kStopId);
    HWND box = m_gui.WaitBox(L"エラー");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    EXPECT_EQ(0u, BoxText(box).find(L"停止の記録を保存できないため、停止しません。")) << Narrow(BoxText(box));
    ASSERT_TRUE(Answer(box, IDOK));
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_TRUE(Log().empty()) << "the tool never ran";
    m_gui.End();

    Gui second;
    ChangeEnvironment({{L"LOCALAPPDATA", fresh}});
    ASSERT_TRUE(StartAnother(second));
    ASSERT_TRUE(second.Follow(m_a.Window()));
    ASSERT_TRUE(second.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({m_a.Row()}), second.Rows());
    std::vector<std::string> journal = ReadLines(fresh + L"\\vakto\\vaktogui-journal.txt");
    ASSERT_EQ(1u, journal.size());
    EXPECT_EQ(0u, journal[0].find(std::to_string(m_a.Pid()) + "\t" + std::to_string(m_a.Created()) + "\t"));
    home.Forget(L"new\\deeper\\vakto\\vaktogui-journal.txt");
}

// A journal far longer than any real list is deduplicated and read in its first part, with a note.
TEST_F(GuiWithFakeTool, AHugeJournalIsReadInItsFirstPartAndSaysSo)
{
    ASSERT_TRUE(m_a.Start(L"gui_huge_A"));
    // Frozen, as a listed process is: the list's check drops one that runs.
    ASSERT_EQ(0, testsupport::RunVakto(L"/p " + m_a.Id() + L" /c stop").Code());
    std::string text;
    for (int i = 0; i < 5000; ++i) text += JournalLine(m_a.Pid(), m_a.Created(), "listed");
    for (DWORD i = 0; i < 1500; ++i) text += JournalLine(0x7FFF0000 + i * 4, 5, "long gone");
    ASSERT_TRUE(WriteJournal(text));
    ASSERT_TRUE(StartGui(L"0"));
    HWND box = m_gui.WaitBox(L"vaktoGUI");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    std::wstring said = BoxText(box);
    EXPECT_NE(std::wstring::npos, said.find(L"1000")) << Narrow(said);
    EXPECT_NE(std::wstring::npos, said.find(L"501")) << Narrow(said);
    ASSERT_TRUE(Answer(box, IDOK));
    EXPECT_EQ(std::vector<std::wstring>({m_a.Id() + L"|listed"}), m_gui.Rows());
    EXPECT_EQ(std::vector<std::wstring>({m_a.Id() + L"|listed"}), JournalRows());
    // What was left over is not lost: the old journal is kept whole beside the new one.
    EXPECT_NE(std::wstring::npos, said.find(AsidePath())) << Narrow(said);
    EXPECT_TRUE(FileBytes(AsidePath()) == text);
    DeleteFileW(AsidePath().c_str());
}

// A journal planted as a GUI (and its guard) that died, or an editor, left it.
struct PlantedJournal {
    const char* name;
    std::string bytes;
    bool held;                       // held open by a program that writes it
    std::vector<std::wstring> rows;  // what the GUI lists, and its new journal holds
    const wchar_t* said;             // the start of the box's text; null for no box
};

class GuiWithPlantedJournal : public GuiWithFakeTool {
protected:
    // Starts a GUI on each journal in turn; the helper is frozen, as a listed process is (the
    // stand-in tool resumed it when the last GUI ended).
    void Check(const std::vector<PlantedJournal>& cases)
    {
        ASSERT_TRUE(CopyPrograms(L"gui_fake_vakto.exe"));
        m_env = Environment({{L"GUI_FAKE_VAKTO_LOG", m_dir.File(L"log.txt")}});
        for (const PlantedJournal& c : cases) {
            if (!m_a.IsFrozen()) {
                ASSERT_EQ(0, testsupport::RunVakto(L"/p " + m_a.Id() + L" /c stop").Code()) << c.name;
            }
            DeleteFileW(AsidePath().c_str());
            ASSERT_TRUE(WriteJournal(c.bytes)) << c.name;
            HANDLE holder = c.held ? HoldJournalForWriting() : INVALID_HANDLE_VALUE;
            ASSERT_EQ(c.held, holder != INVALID_HANDLE_VALUE) << c.name;
            Gui gui;
            ASSERT_TRUE(StartAnother(gui)) << c.name;
            if (c.said) {
                HWND box = gui.WaitBox(L"vaktoGUI");
                ASSERT_NE(nullptr, box) << c.name << ": " << gui.Windows() << gui.Count() << " rows, journal "
                                        << JournalRows().size() << ", aside "
                                        << (GetFileAttributesW(AsidePath().c_str()) != INVALID_FILE_ATTRIBUTES);
                const std::wstring said = BoxText(box);
                EXPECT_EQ(0u, said.find(c.said)) << c.name << ": " << Narrow(said);
                EXPECT_NE(std::wstring::npos, said.find(AsidePath())) << c.name << ": " << Narrow(said);
                ASSERT_TRUE(Answer(box, IDOK)) << c.name;
                EXPECT_TRUE(FileBytes(AsidePath()) == c.bytes) << c.name << ": the file is kept whole";
            } else {
                EXPECT_FALSE(gui.HasBox()) << c.name << ": " << gui.Windows();
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(AsidePath().c_str())) << c.name;
            }
            EXPECT_EQ(c.rows, gui.Rows()) << c.name;
            if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
            EXPECT_EQ(c.rows, JournalRows()) << c.name;
            // The next case's journal is planted once this GUI's guard has gone.
            HANDLE guard = OpenProcess(SYNCHRONIZE, FALSE, GuardOf(gui.Process().Pid()));
            gui.End();
            if (guard) {
                EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(guard, kWaitMs)) << c.name;
                CloseHandle(guard);
            }
        }
        DeleteFileW(AsidePath().c_str());
    }
    std::string Line() const { return JournalLine(m_a.Pid(), m_a.Created(), "listed"); }
    std::vector<std::wstring> Listed() const { return {m_a.Id() + L"|listed"}; }
};

// A journal an editor saved with a BOM or as UTF-16, or one that another program holds open for
// writing, is read whole: its frozen process is listed again and its file rewritten.
TEST_F(GuiWithPlantedJournal, EditedOrHeldJournalsAreReadWhole)
{
    ASSERT_TRUE(m_a.Start(L"gui_edited_A"));
    Check({
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + Line(), false, Listed(), nullptr},
        {"UTF-16 LE with BOM", Utf16Le(Line()), false, Listed(), nullptr},
        {"held open by a program that writes it", Line(), true, Listed(), nullptr},
    });
}

// One that cannot be read whole (more entries than are read, longer than 16 MB) lists what can be
// read, says so, and is kept whole beside the new journal instead of being saved over.
TEST_F(GuiWithPlantedJournal, AJournalNotReadWholeIsSetAsideAndSaysSo)
{
    ASSERT_TRUE(m_a.Start(L"gui_unread_A"));
    std::string dead;
    for (DWORD i = 0; i < 1000; ++i) dead += JournalLine(0x7FFF0000 + i * 4, 5, "long gone");
    Check({
        {"1000 dead entries before the live one", dead + Line(), false, {}, L"停止の記録が多すぎるため"},
        {"longer than 16 MB", PastTheCap(Line()), false, Listed(), L"停止の記録 "},
    });
}

TEST(GuiVaktoMissing, NotFoundBoxesAndAToolInTheCurrentDirectoryIsNotRun)
{
    ScratchDir program(L"alone"), current(L"cwd");
    ASSERT_TRUE(program.Copy(L"vaktogui.exe", L"vaktogui.exe"));
    ASSERT_TRUE(program.Copy(L"vaktogui_hook.dll", L"vaktogui_hook.dll"));
    ASSERT_TRUE(current.Copy(L"gui_fake_vakto.exe", L"vakto.exe"));
    current.Forget(L"log.txt");
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring path = std::wstring(windows) + L"\\system32;" + windows;
    std::wstring env = Environment({{L"PATH", path}, {L"GUI_FAKE_VAKTO_LOG", current.File(L"log.txt")}});
    RunOptions options;
    options.environment = env.c_str();
    options.directory = current.Path().c_str();

    // A listed process comes from the journal (its own list, left as if by a GUI that died).
    Helper a, b;
    ASSERT_TRUE(a.Start(L"gui_missing_A"));
    ASSERT_TRUE(b.Start(L"gui_missing_B"));
    ASSERT_EQ(0, testsupport::RunVakto(L"/p " + b.Id() + L" /c stop").Code());
    ASSERT_TRUE(WriteJournal(JournalLine(b.Pid(), b.Created(), "listed")));
    Gui gui;
    ASSERT_TRUE(gui.Start(program.File(L"vaktogui.exe"), options));
    ASSERT_EQ(std::vector<std::wstring>({b.Id() + L"|listed"}), gui.Rows());
    ASSERT_TRUE(gui.Follow(a.Window()));
    // Stop: nothing listed. Resume of the listed process: nothing removed.
    struct Case {
        int button;
        const wchar_t* text;
        bool select;
    } cases[] = {{kStopId, kStopNotFound, false}, {kStartId, kStartNotFound, true}};
    for (const Case& c : cases) {
        if (c.select) {
            ASSERT_TRUE(gui.Select(0));
        }
        std::vector<std::wstring> before = gui.Rows();
        gui.PressAsync(c.button);
        HWND box = gui.WaitBox(L"エラー");
        ASSERT_NE(nullptr, box) << c.button << " " << gui.Windows();
        EXPECT_EQ(c.text, BoxText(box));
        ASSERT_TRUE(Answer(box, IDOK));
        EXPECT_EQ(before, gui.Rows());
    }
    EXPECT_TRUE(a.IsBeating());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(current.File(L"log.txt").c_str()));
}

// ---- while the console tool runs

TEST_F(GuiWithFakeTool, WhileTheToolRunsNoProgramWaitsAndPressesDoNothing)
{
    Hold hold;
    ASSERT_TRUE(StartGui(L"0", nullptr, hold.Name()));
    ASSERT_TRUE(m_a.Start(L"gui_busy_A"));
    ASSERT_TRUE(m_b.Start(L"gui_busy_B"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    m_gui.PressAsync(kStopId);
    ASSERT_TRUE(WaitFor([&] { return !m_gui.Idle() && Log().size() == 1; })) << "the stop never started";

    // Another program moving the followed window, activating a window, or talking to the GUI
    // goes on at once (a report or an answer that waited would hold it until the tool ends).
    RECT r = {};
    GetWindowRect(m_a.Window(), &r);
    EXPECT_LT(Took([&] {
                  SetWindowPos(m_a.Window(), nullptr, r.left + 20, r.top + 10, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
              }),
              1000u);
    EXPECT_TRUE(WaitFor([&] { return m_gui.IsBeside(m_a.Window()); })) << "moves are followed during a run";
    EXPECT_LT(Took([&] { SetForegroundWindow(m_b.Window()); }), 1000u);
    DWORD_PTR result = 0;
    EXPECT_NE(0, SendMessageTimeoutW(m_gui.MainWindow(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_TRUE(WaitFor([&] { return m_gui.IsBeside(m_b.Window()); })) << "activations are followed during a run";

    // Presses of either button, clicked or sent as commands, start nothing while the run lasts.
    Send(m_gui.Control(kStopId), BM_CLICK, 0, 0);
    Send(m_gui.Control(kStartId), BM_CLICK, 0, 0);
    Send(m_gui.MainWindow(), WM_COMMAND, kStopId, 0);
    Send(m_gui.MainWindow(), WM_COMMAND, kStartId, 0);
    EXPECT_EQ(1u, Log().size());

    hold.Release();
    ASSERT_TRUE(WaitFor([&] { return m_gui.Idle(); }));
    // The run was for the window followed when it was pressed.
    EXPECT_EQ(std::vector<std::wstring>({m_a.Row()}), m_gui.Rows());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop")}), Log());
}

TEST_F(GuiWithFakeTool, CloseDuringARunWaitsForItThenAsksAndResumes)
{
    Hold hold;
    ASSERT_TRUE(StartGui(L"0", nullptr, hold.Name()));
    ASSERT_TRUE(m_a.Start(L"gui_busy_close_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    m_gui.PressAsync(kStopId);
    ASSERT_TRUE(WaitFor([&] { return !m_gui.Idle(); }));
    PostMessageW(m_gui.MainWindow(), WM_CLOSE, 0, 0);
    Send(m_gui.MainWindow(), WM_NULL, 0, 0, 1000);
    EXPECT_FALSE(m_gui.HasBox());
    EXPECT_TRUE(m_gui.Process().IsRunning());

    hold.Release();
    HWND box = m_gui.WaitBox(L"確認");
    ASSERT_NE(nullptr, box) << m_gui.Windows();
    EXPECT_EQ(std::vector<std::wstring>({m_a.Row()}), m_gui.Rows());
    ASSERT_TRUE(Answer(box, IDOK));
    ASSERT_TRUE(m_gui.Process().WaitExit(kWaitMs));
    EXPECT_EQ(0u, m_gui.Process().ExitCode());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
    EXPECT_TRUE(JournalRows().empty());
}

TEST_F(GuiWithFakeTool, EndOfSessionDuringARunWaitsForItThenResumes)
{
    Hold hold;
    ASSERT_TRUE(StartGui(L"0", nullptr, hold.Name()));
    ASSERT_TRUE(m_a.Start(L"gui_busy_session_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    m_gui.PressAsync(kStopId);
    ASSERT_TRUE(WaitFor([&] { return !m_gui.Idle(); }));
    LRESULT answer = 0;
    std::thread ask([&] { answer = Send(m_gui.MainWindow(), WM_QUERYENDSESSION, 0, 0); });
    // The stop is let go only once the GUI is seen inside its answer, waiting for the run: hung,
    // that is taking no message for 5 s while not waiting for one (it was idle before).
    const bool waiting = WaitFor([&] { return IsHungAppWindow(m_gui.MainWindow()) != FALSE; }, 30000);
    hold.Release();
    ask.join();
    ASSERT_TRUE(waiting) << "the GUI answered the end of the session without waiting for the run";
    EXPECT_EQ(TRUE, answer);
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_FALSE(m_gui.HasBox());
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
    EXPECT_TRUE(JournalRows().empty());
}

// ---- rows

// A press reaches rows whose process has ended: they go, with no run of the tool. A selected row
// is resumed even though the followed window has gone.
TEST_F(GuiWithFakeTool, EndedProcessesLoseTheirRowsAndASelectedRowNeedsNoTarget)
{
    ASSERT_TRUE(StartGui(L"0"));
    ASSERT_TRUE(m_a.Start(L"gui_ended_A"));
    ASSERT_TRUE(m_b.Start(L"gui_ended_B"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    ASSERT_TRUE(m_gui.Follow(m_b.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    std::string stopA = Line(m_a, "stop"), stopB = Line(m_b, "stop"), startA = Line(m_a, "start");
    ASSERT_EQ(std::vector<std::wstring>({m_b.Row(), m_a.Row()}), m_gui.Rows());
    m_b.Kill();  // the followed window goes with it
    ASSERT_TRUE(m_gui.Select(1));
    ASSERT_TRUE(m_gui.Press(kStartId));
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_TRUE(JournalRows().empty());
    EXPECT_EQ(std::vector<std::string>({stopA, stopB, startA}), Log());
}

// The list is checked every few seconds against what is really held: a row goes when another tool
// resumes its process or the process ends; a row is marked when one of its threads is resumed behind
// the GUI's back, and loses the mark once that thread is held again. The journal follows each time.
TEST_F(GuiWithFakeTool, TheListFollowsWhatIsReallyHeld)
{
    Gui gui;
    ASSERT_TRUE(StartGuiWithRealTool(gui));
    Helper* helpers[] = {&m_a, &m_b, &m_c};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helpers[i]->Start(L"gui_check_" + std::to_wstring(i)));
        ASSERT_TRUE(gui.Follow(helpers[i]->Window()));
        ASSERT_TRUE(gui.Press(kStopId));
    }
    ASSERT_EQ(std::vector<std::wstring>({m_c.Row(), m_b.Row(), m_a.Row()}), gui.Rows());
    const std::vector<DWORD> tids = actionsupport::ThreadIds(m_c.Pid());
    ASSERT_FALSE(tids.empty());
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tids.back());
    ASSERT_NE(nullptr, thread);
    const std::wstring partlyC = m_c.Id() + L"|(一部停止) gui_check_2";

    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::wstring> rows;
    } steps[] = {
        {"one thread of C resumed by another program", [&] { ResumeThread(thread); }, {partlyC, m_b.Row(), m_a.Row()}},
        {"that thread held again", [&] { SuspendThread(thread); }, {m_c.Row(), m_b.Row(), m_a.Row()}},
        {"A resumed by another vakto",
         [&] { testsupport::RunVakto(L"/p " + m_a.Id() + L" /c start"); },
         {m_c.Row(), m_b.Row()}},
        {"B ended", [&] { m_b.Kill(); }, {m_c.Row()}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_TRUE(WaitFor([&] { return gui.Rows() == step.rows && JournalRows() == step.rows; }))
            << step.what << ": " << testsupport::ToUtf8(gui.Rows().empty() ? L"" : gui.Rows()[0]) << " and "
            << gui.Count() - 1 << " more";
    }
    CloseHandle(thread);
    EXPECT_TRUE(m_a.IsBeating());
    EXPECT_TRUE(m_c.IsFrozen()) << "the check never resumes";
}

TEST_F(GuiWithFakeTool, AnEmptyTitleShowsTheProgramAndEveryIdShowsWhole)
{
    ASSERT_TRUE(StartGui(L"0"));
    const std::wstring longTitle = L"gui_tip_" + std::wstring(150, L'x') + L" 長いタイトルの終わり";
    ASSERT_TRUE(m_a.Start(L""));
    ASSERT_TRUE(m_b.Start(longTitle));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    ASSERT_TRUE(m_gui.Follow(m_b.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    EXPECT_EQ(std::vector<std::wstring>({m_b.Row(), m_a.Id() + L"|vakto_target.exe"}), m_gui.Rows());
    // The list asks for a tip of the row under the mouse (Wine's list view never asks, so what the
    // tip says is checked without windows).
    EXPECT_TRUE(Send(m_gui.List(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_INFOTIP);
    // Every id is shown whole: its column is wider than the widest id with the list's margins.
    int pidWidth = 0;
    m_gui.Column(0, &pidWidth);
    for (const Helper* h : {&m_a, &m_b}) EXPECT_GE(pidWidth, m_gui.StringWidth(h->Id()) + 12) << h->Pid();
}

// ---- when the GUI dies

TEST_F(GuiWithFakeTool, AKilledGuiLeavesNothingFrozen)
{
    Gui gui;
    ASSERT_TRUE(StartGuiWithRealTool(gui));
    Helper helpers[3];
    std::vector<std::wstring> rows;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helpers[i].Start(L"gui_guard_" + std::to_wstring(i)));
        ASSERT_TRUE(gui.Follow(helpers[i].Window()));
        ASSERT_TRUE(gui.Press(kStopId));
        rows.insert(rows.begin(), helpers[i].Row());
    }
    ASSERT_EQ(rows, gui.Rows());
    ASSERT_EQ(rows, JournalRows());
    for (const Helper& h : helpers) ASSERT_TRUE(h.IsFrozen());
    ASSERT_NE(0u, GuardOf(gui.Process().Pid()));

    ASSERT_TRUE(TerminateProcess(gui.Process().Handle(), 9));
    for (const Helper& h : helpers) EXPECT_TRUE(WaitFor([&] { return h.IsBeating(); })) << h.Pid();
    EXPECT_TRUE(WaitFor([] { return JournalRows().empty(); }));
}

TEST_F(GuiWithFakeTool, WhenGuardAndGuiAreKilledTheNextGuiListsAgainAndCloseResumes)
{
    Helper helpers[3];
    std::vector<std::wstring> rows;
    {
        Gui gui;
        ASSERT_TRUE(StartGuiWithRealTool(gui));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(helpers[i].Start(L"gui_relist_" + std::to_wstring(i)));
            ASSERT_TRUE(gui.Follow(helpers[i].Window()));
            ASSERT_TRUE(gui.Press(kStopId));
            rows.insert(rows.begin(), helpers[i].Row());
        }
        ASSERT_EQ(rows, gui.Rows());
        DWORD guard = GuardOf(gui.Process().Pid());
        ASSERT_NE(0u, guard);
        ASSERT_TRUE(KillProcess(guard));
        ASSERT_TRUE(TerminateProcess(gui.Process().Handle(), 9));
        ASSERT_TRUE(gui.Process().WaitExit(kWaitMs));
    }
    for (const Helper& h : helpers) EXPECT_TRUE(h.IsFrozen());

    Gui next;
    ASSERT_TRUE(StartGuiWithRealTool(next));
    EXPECT_EQ(rows, next.Rows());
    PostMessageW(next.MainWindow(), WM_CLOSE, 0, 0);
    HWND box = next.WaitBox(L"確認");
    ASSERT_NE(nullptr, box) << next.Windows() << " answers: " << Send(next.MainWindow(), WM_NULL, 0, 0, 2000);
    ASSERT_TRUE(Answer(box, IDOK));
    ASSERT_TRUE(next.Process().WaitExit(30000));
    for (const Helper& h : helpers) EXPECT_TRUE(h.IsBeating()) << h.Pid();
    EXPECT_TRUE(JournalRows().empty());
}

// A guard that cannot resume (the tool fails) leaves the entries for the next GUI, which lists them.
TEST_F(GuiWithFakeTool, AGuardThatCannotResumeLeavesTheEntriesForTheNextGui)
{
    ASSERT_TRUE(StartGui(L"0", L"3"));
    ASSERT_TRUE(m_a.Start(L"gui_guard_fails_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    ASSERT_TRUE(m_gui.Press(kStopId));
    DWORD guardPid = GuardOf(m_gui.Process().Pid());
    ASSERT_NE(0u, guardPid);
    HANDLE guard = OpenProcess(SYNCHRONIZE, FALSE, guardPid);
    ASSERT_NE(nullptr, guard);
    ASSERT_TRUE(TerminateProcess(m_gui.Process().Handle(), 9));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(guard, kWaitMs));
    CloseHandle(guard);
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
    EXPECT_EQ(std::vector<std::wstring>({m_a.Row()}), JournalRows());

    Gui next;
    ASSERT_TRUE(UseRealTool());
    ASSERT_TRUE(StartAnother(next));
    EXPECT_EQ(std::vector<std::wstring>({m_a.Row()}), next.Rows());
}

// The GUI dies while its stop still runs: the guard waits for that stop to end before it resumes,
// or the stop would land after the resume and leave the process frozen with no record.
TEST_F(GuiWithFakeTool, TheGuardWaitsForAStopThatWasRunning)
{
    Hold hold;
    ASSERT_TRUE(StartGui(L"0", nullptr, hold.Name(), {{L"GUI_FAKE_VAKTO_LOG_END", L"1"}}));
    ASSERT_TRUE(m_a.Start(L"gui_guard_race_A"));
    ASSERT_TRUE(m_gui.Follow(m_a.Window()));
    m_gui.PressAsync(kStopId);
    ASSERT_TRUE(WaitFor([&] { return Log().size() == 1; })) << "the stop never started";
    // The journal names the running tool beside the process it stops.
    std::vector<std::string> journal = ReadLines(JournalPath());
    ASSERT_EQ(2u, journal.size());
    EXPECT_EQ(0u, journal[0].find("tool\t" + std::to_string(m_a.Pid()) + "\t")) << journal[0];
    DWORD guardPid = GuardOf(m_gui.Process().Pid());
    ASSERT_NE(0u, guardPid);
    HANDLE guard = OpenProcess(SYNCHRONIZE, FALSE, guardPid);
    ASSERT_NE(nullptr, guard);
    ASSERT_TRUE(TerminateProcess(m_gui.Process().Handle(), 9));

    // While the stop is held, no resume begins.
    EXPECT_FALSE(WaitFor([&] { return Log().size() > 1; }, 2000)) << Log().size();
    hold.Release();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(guard, kWaitMs));
    CloseHandle(guard);
    std::string stop = Line(m_a, "stop"), start = Line(m_a, "start");
    EXPECT_EQ(std::vector<std::string>({stop, stop + " ended", start, start + " ended"}), Log());
    EXPECT_TRUE(JournalRows().empty());
    EXPECT_TRUE(ReadLines(JournalPath()).empty()) << "the tool's line went with its process";
}

// The guard reads the journal as the GUI does: an editor's encodings and a file another program
// holds open are read and resumed; of a file longer than 16 MB it resumes what it read and leaves
// the file as it is, since saving over it would lose the rest.
TEST(GuiGuard, ResumesWhatItCanReadAndNeverSavesOverWhatItDidNotRead)
{
    Helper a;
    ASSERT_TRUE(a.Start(L"gui_guard_reads_A"));
    const std::string line = JournalLine(a.Pid(), a.Created(), "listed");
    struct Case {
        const char* name;
        std::string bytes;
        bool held, rewritten;
    } cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + line, false, true},
        {"UTF-16 LE with BOM", Utf16Le(line), false, true},
        {"held open by a program that writes it", line, true, true},
        {"longer than 16 MB", PastTheCap(line), false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, testsupport::RunVakto(L"/p " + a.Id() + L" /c stop").Code()) << c.name;
        ASSERT_TRUE(a.IsFrozen()) << c.name;
        ASSERT_TRUE(WriteJournal(c.bytes)) << c.name;
        HANDLE holder = c.held ? HoldJournalForWriting() : INVALID_HANDLE_VALUE;
        ASSERT_EQ(c.held, holder != INVALID_HANDLE_VALUE) << c.name;
        // As the guard of a GUI that has gone (this process, created at another time).
        TargetProcess guard;
        ASSERT_TRUE(guard.StartRaw(Quote(BinPath(L"vaktogui.exe")) + L" /guard " +
                                   std::to_wstring(GetCurrentProcessId()) + L" 1"))
            << c.name;
        ASSERT_TRUE(guard.WaitExit(kWaitMs)) << c.name;
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        EXPECT_TRUE(a.IsBeating()) << c.name;
        if (c.held) {
            // Saving over a file held open fails on some systems: then the rows stay, none is lost.
            EXPECT_TRUE(JournalRows().empty() || FileBytes(JournalPath()) == c.bytes) << c.name;
        } else if (c.rewritten) {
            EXPECT_TRUE(JournalRows().empty()) << c.name;
        } else {
            EXPECT_TRUE(FileBytes(JournalPath()) == c.bytes) << c.name << ": the file is left whole";
            EXPECT_EQ(1u, guard.ExitCode()) << c.name;
        }
    }
    DeleteFileW(JournalPath().c_str());
}

// An entry whose id now names a process created at another time is never listed or resumed.
TEST_F(GuiWithFakeTool, AJournalEntryForAnotherProcessWithItsIdIsLeftAlone)
{
    Helper other;
    ASSERT_TRUE(other.Start(L"gui_imposter"));
    ASSERT_EQ(0, testsupport::RunVakto(L"/p " + other.Id() + L" /c stop").Code());
    ASSERT_TRUE(other.IsFrozen());
    const std::string entry = JournalLine(other.Pid(), other.Created() + 1, "imposter");

    ASSERT_TRUE(WriteJournal(entry));
    Gui gui;
    ASSERT_TRUE(StartGuiWithRealTool(gui));
    EXPECT_EQ(0, gui.Count());
    EXPECT_TRUE(JournalRows().empty()) << "the start drops what it does not list";

    // Left for the guard, as by a GUI that dies with that entry.
    ASSERT_TRUE(WriteJournal(entry));
    ASSERT_TRUE(TerminateProcess(gui.Process().Handle(), 9));
    EXPECT_TRUE(WaitFor([] { return JournalRows().empty(); }));
    EXPECT_TRUE(other.IsFrozen());
}

// ---- where the window goes

TEST_F(GuiWithFakeTool, AtStartTheWindowInFrontIsFollowed)
{
    ASSERT_TRUE(m_a.Start(L"gui_front_A"));
    SetForegroundWindow(m_a.Window());
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == m_a.Window(); }));
    // One thread held: the window of a wholly frozen process could not be moved (a move waits
    // for its thread). The list's check marks the row for it.
    ASSERT_TRUE(StartGui(L"0", nullptr, nullptr, {{L"GUI_FAKE_VAKTO_SUSPEND_ONE", L"1"}}));
    EXPECT_TRUE(WaitFor([&] { return m_gui.IsBeside(m_a.Window()); }));
    ASSERT_TRUE(m_gui.Press(kStopId));
    const std::vector<std::wstring> marked = {m_a.Id() + L"|(一部停止) gui_front_A"};
    EXPECT_TRUE(WaitFor([&] { return m_gui.Rows() == marked; }));
    // Its moves are followed without a new activation.
    SetWindowPos(m_a.Window(), nullptr, 333, 222, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitFor([&] { return m_gui.IsBeside(m_a.Window()); }));
}

TEST(GuiPlacement, TheWholeWindowStaysInsideTheScreen)
{
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const int w = work.right, h = work.bottom;
    ASSERT_EQ(0, work.left);
    ASSERT_EQ(0, work.top);
    struct Case {
        const char* name;
        RECT target;  // left, top, right, bottom
        POINT gui;    // where the GUI's top-left must be
    } cases[] = {
        {"beside", {100, 100, 400, 300}, {400, 100}},
        {"maximised", {0, 0, w, h}, {w - 200, 0}},
        {"at the right edge", {w - 100, 200, w + 200, 500}, {w - 200, 200}},
        {"above the top", {100, -50, 400, 250}, {400, 0}},
        {"at the bottom", {100, h - 50, 400, h + 100}, {400, h - 100}},
    };
    Helper a;
    Gui gui;
    ASSERT_TRUE(gui.Start());
    ASSERT_TRUE(a.Start(L"gui_place_A"));
    ASSERT_TRUE(gui.Follow(a.Window()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowPos(a.Window(), nullptr, c.target.left, c.target.top, c.target.right - c.target.left,
                     c.target.bottom - c.target.top, SWP_NOZORDER | SWP_NOACTIVATE);
        RECT g = {};
        EXPECT_TRUE(WaitFor([&] {
            return GetWindowRect(gui.MainWindow(), &g) && g.left == c.gui.x && g.top == c.gui.y;
        })) << "gui at "
            << g.left << "," << g.top;
    }
}

// ---- the hotkey

// A key pressed on the X display, as a user's keyboard would, on the X window of the window that
// has this title. Global hotkeys fire under Wine only for X-level input.
bool PressKeyOnDisplay(const std::wstring& title, const std::wstring& key)
{
    // Started without pipes: the output pipe of a Linux program started from Wine is not closed
    // when it ends.
    std::wstring line =
        L"Z:\\bin\\sh -c \"xdotool key --window $(xdotool search --name '" + title + L"' | head -1) " + key + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "xdotool could not be started: " << GetLastError();
        return false;
    }
    CloseHandle(info.hThread);
    // What Wine reports of a Linux program's end is not its exit code: the key's effect is what
    // the caller checks.
    WaitForSingleObject(info.hProcess, 20000);
    CloseHandle(info.hProcess);
    return true;
}

bool WriteSettings(const std::string& text)
{
    CreateDirectoryW((Variable(L"LOCALAPPDATA") + L"\\vakto").c_str(), nullptr);
    std::ofstream out((Variable(L"LOCALAPPDATA") + L"\\vakto\\vaktogui.ini").c_str(),
                      std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

TEST_F(GuiWithFakeTool, PauseStopsTheProgramInFrontAndAgainResumesIt)
{
    ASSERT_TRUE(m_a.Start(L"gui_hotkey_A"));
    ASSERT_TRUE(m_b.Start(L"gui_hotkey_B"));
    // One thread held: a wholly frozen window could not come to the front again under Wine. The
    // list's check marks the row for it.
    ASSERT_TRUE(StartGui(L"0", nullptr, nullptr, {{L"GUI_FAKE_VAKTO_SUSPEND_ONE", L"1"}}));
    ASSERT_FALSE(m_gui.HasBox()) << m_gui.Windows();
    SetForegroundWindow(m_a.Window());
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == m_a.Window(); }));
    ASSERT_TRUE(PressKeyOnDisplay(L"gui_hotkey_A", L"Pause"));
    ASSERT_TRUE(WaitFor([&] { return m_gui.Count() == 1 && m_gui.Idle(); }));
    const std::vector<std::wstring> marked = {m_a.Id() + L"|(一部停止) gui_hotkey_A"};
    EXPECT_TRUE(WaitFor([&] { return m_gui.Rows() == marked; }));
    EXPECT_TRUE(m_gui.IsBeside(m_a.Window()));
    // The key acts on the window in front, not on the one followed before.
    SetForegroundWindow(m_b.Window());
    ASSERT_TRUE(WaitFor([&] { return m_gui.IsBeside(m_b.Window()); }));
    SetForegroundWindow(m_a.Window());
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == m_a.Window(); }));
    ASSERT_TRUE(PressKeyOnDisplay(L"gui_hotkey_A", L"Pause"));
    ASSERT_TRUE(WaitFor([&] { return m_gui.Count() == 0 && m_gui.Idle(); }));
    EXPECT_EQ(std::vector<std::string>({Line(m_a, "stop"), Line(m_a, "start")}), Log());
}

// A key another program holds (or a setting that names no key) leaves vaktogui without one: it
// says so once and works on.
TEST_F(GuiWithFakeTool, AKeyThatIsTakenIsToldOnceAndTheWindowWorksOn)
{
    std::string utf16 = "\xFF\xFE", utf16be = "\xFE\xFF";
    for (char c : std::string("hotkey = Ctrl+Alt+F12\r\n")) {
        utf16 += std::string(1, c) + '\0';
        utf16be += std::string(1, '\0') + c;
    }
    struct Case {
        std::string setting;  // the settings file's bytes; empty for none (Pause)
        UINT modifiers, key;  // what this test holds first; 0 for nothing
        const wchar_t* named;
    } cases[] = {
        {"", 0, VK_PAUSE, L"Pause"},
        {"hotkey = Ctrl+Alt+F12\r\n", MOD_CONTROL | MOD_ALT, VK_F12, L"Ctrl+Alt+F12"},
        {"hotkey = Hyper+Q\r\n", 0, 0, L"Hyper+Q"},
        // A letter alone would stop the program in front at every "s" typed.
        {"hotkey = s\r\n", 0, 0, L"s"},
        // Notepad's UTF-16 is read: the key it names is the one found taken.
        {utf16, MOD_CONTROL | MOD_ALT, VK_F12, L"Ctrl+Alt+F12"},
        // A file that cannot be read is said, never passed over.
        {utf16be, 0, 0, L"vaktogui.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.named));
        ASSERT_TRUE(WriteSettings(c.setting));
        if (c.key) {
            ASSERT_TRUE(RegisterHotKey(nullptr, 1, c.modifiers, c.key));
        }
        Gui gui;
        ASSERT_TRUE(gui.Start(BinPath(L"vaktogui.exe")));
        HWND box = gui.WaitBox(L"vaktoGUI");
        ASSERT_NE(nullptr, box) << gui.Windows();
        EXPECT_NE(std::wstring::npos, BoxText(box).find(c.named)) << Narrow(BoxText(box));
        // The note does not hold the window up.
        EXPECT_NE(-2, Send(gui.MainWindow(), WM_NULL, 0, 0, 1000));
        Helper a;
        ASSERT_TRUE(a.Start(L"gui_hotkey_busy"));
        EXPECT_TRUE(gui.Follow(a.Window()));
        ASSERT_TRUE(Answer(box, IDOK));
        EXPECT_FALSE(gui.HasBox());
        if (c.key) UnregisterHotKey(nullptr, 1);
    }
    ASSERT_TRUE(WriteSettings(""));
}

// ---- vital processes

// 停止 on a window of the shell (under Wine the desktop's process, explorer.exe): a box, nothing
// listed, nothing run. (The hotkey takes the same stop; under Wine without a window manager the
// desktop cannot be put in front of a key press.)
// The process of the desktop: the shell under Wine.
DWORD ShellPid()
{
    DWORD pid = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &pid);
    return pid;
}

// The windows of the shell's process other than the desktop (which is never followed).
std::vector<HWND> ShellWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(hWnd, &pid);
            if (pid == ShellPid() && hWnd != GetDesktopWindow())
                reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

TEST_F(GuiWithFakeTool, TheShellIsNeverStopped)
{
    const DWORD shellPid = ShellPid();
    ASSERT_NE(0u, shellPid);
    // A window of that process other than the desktop (which is never followed).
    std::vector<HWND> windows = ShellWindows();
    ASSERT_FALSE(windows.empty()) << "the shell has no window but the desktop";
    ASSERT_TRUE(StartGui(L"0"));
    const std::wstring said = L"プロセス [" + std::to_wstring(shellPid) + L"] explorer.exe はシステムに必要なため";
    // Followed as the hook reports an activation.
    const UINT kHookActivate = WM_USER + 999;
    Send(m_gui.MainWindow(), kHookActivate, 0, reinterpret_cast<LPARAM>(windows[0]));
    m_gui.PressAsync(kStopId);
    HWND box = m_gui.WaitBox(L"エラー");
    ASSERT_NE(nullptr, box) << m_gui.Windows() << " rows " << m_gui.Count() << " runs " << Log().size();
    EXPECT_EQ(0u, BoxText(box).find(said)) << Narrow(BoxText(box));
    ASSERT_TRUE(Answer(box, IDOK));

    EXPECT_EQ(0, m_gui.Count());
    EXPECT_TRUE(Log().empty()) << "the tool never ran";
    EXPECT_NE(-2, Send(GetDesktopWindow(), WM_NULL, 0, 0, 5000)) << "the shell still answers";
}

// The taskbar of a second display belongs to the shell as much as the first: its owner is refused
// whatever its program is called.
TEST_F(GuiWithFakeTool, ASecondTaskbarsOwnerIsNeverStopped)
{
    const wchar_t title[] = L"gui second taskbar";
    TargetProcess shell;
    ASSERT_TRUE(
        shell.StartRaw(Quote(BinPath(L"shell_stand_in.exe")) + L" " + Quote(title) + L" Shell_SecondaryTrayWnd"));
    HWND taskbar = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (taskbar = FindWindowW(L"Shell_SecondaryTrayWnd", title)) != nullptr; }));
    ASSERT_TRUE(StartGui(L"0"));
    const UINT kHookActivate = WM_USER + 999;
    Send(m_gui.MainWindow(), kHookActivate, 0, reinterpret_cast<LPARAM>(taskbar));
    ASSERT_TRUE(m_gui.IsBeside(taskbar));
    m_gui.PressAsync(kStopId);
    HWND box = m_gui.WaitBox(L"エラー");
    ASSERT_NE(nullptr, box) << m_gui.Windows() << " runs " << Log().size();
    const std::wstring said =
        L"プロセス [" + std::to_wstring(shell.Pid()) + L"] shell_stand_in.exe はシステムに必要なため";
    EXPECT_EQ(0u, BoxText(box).find(said)) << Narrow(BoxText(box));
    ASSERT_TRUE(Answer(box, IDOK));
    EXPECT_EQ(0, m_gui.Count());
    EXPECT_TRUE(Log().empty()) << "the tool never ran";
}

// ---- the language

const wchar_t kHotkeyCaption[] = L"vaktoGUI";

// What a GUI shows in a language: its buttons and headers, a stop's partly-stopped row (whose
// title is also its tip: a list's request for a tip cannot be sent from another process), the box of a refused stop (a window of the shell, as the hook reports it) and the close
// question, which it answers: the GUI then resumes and ends.
struct tag_Speech {
    std::vector<std::wstring> labels;
    const wchar_t* mark;
    const wchar_t* errorCaption;
    const wchar_t* vital;  // the start of the refusal, after "[id] explorer.exe"
    const wchar_t* closeCaption;
    const wchar_t* close;
};
const tag_Speech kJapanese = {{L"停止", L"再開", L"pid", L"name"}, L"(一部停止) ", L"エラー",
                              L" はシステムに必要なため",          L"確認",        kCloseQuestion};
const tag_Speech kEnglish = {{L"Stop", L"Start", L"PID", L"Name"},
                             L"(partly stopped) ",
                             L"Error",
                             L" is vital to the system",
                             L"Confirm",
                             L"Some windows are stopped: their processes are resumed, then vaktoGUI ends."};

void ExpectSpeech(Gui& gui, Helper& target, const tag_Speech& speech)
{
    EXPECT_EQ(speech.labels, gui.Labels());
    ASSERT_TRUE(gui.Follow(target.Window()));
    ASSERT_TRUE(gui.Press(kStopId));
    const std::wstring row = target.Id() + L"|" + speech.mark + TextOf(target.Window());
    EXPECT_EQ(std::vector<std::wstring>({row}), gui.Rows());

    const std::vector<HWND> shell = ShellWindows();
    ASSERT_FALSE(shell.empty()) << "the shell has no window but the desktop";
    const UINT kHookActivate = WM_USER + 999;
    Send(gui.MainWindow(), kHookActivate, 0, reinterpret_cast<LPARAM>(shell[0]));
    gui.PressAsync(kStopId);
    HWND box = gui.WaitBox(speech.errorCaption);
    ASSERT_NE(nullptr, box) << gui.Windows();
    const std::wstring pid = std::to_wstring(ShellPid());
    EXPECT_NE(std::wstring::npos, BoxText(box).find(L"[" + pid + L"] explorer.exe" + speech.vital))
        << Narrow(BoxText(box));
    ASSERT_TRUE(Answer(box, IDOK));

    PostMessageW(gui.MainWindow(), WM_CLOSE, 0, 0);
    box = gui.WaitBox(speech.closeCaption);
    ASSERT_NE(nullptr, box) << gui.Windows();
    EXPECT_EQ(speech.close, BoxText(box));
    ASSERT_TRUE(Answer(box, IDOK));
    ASSERT_TRUE(gui.Process().WaitExit(kWaitMs));
    EXPECT_EQ(0u, gui.Process().ExitCode());
}

// A stop held one thread of two (exit code 2): the row is marked, in the GUI's language.
const std::vector<std::pair<std::wstring, std::wstring>> kPartialStop = {{L"GUI_FAKE_VAKTO_SUSPEND_ONE", L"1"}};

// The environment variable, on a Japanese system: English, and Japanese as before without it.
TEST_F(GuiWithFakeTool, TheVariableChoosesTheLanguageOnAJapaneseSystem)
{
    ASSERT_EQ(LANG_JAPANESE, PRIMARYLANGID(GetUserDefaultUILanguage())) << "the tests run on a Japanese system";
    ASSERT_TRUE(WriteSettings(""));
    struct Case {
        const wchar_t* variable;  // empty: not set
        const tag_Speech* speech;
    } cases[] = {{L"en", &kEnglish}, {L"EN", &kEnglish}, {L"", &kJapanese}, {L"ja", &kJapanese}, {L"fr", &kJapanese}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.variable));
        std::vector<std::pair<std::wstring, std::wstring>> variables = kPartialStop;
        variables.push_back({L"VAKTO_LANG", c.variable});
        ASSERT_TRUE(StartGui(L"2", L"0", nullptr, variables));
        EXPECT_FALSE(m_gui.HasBox()) << m_gui.Windows();
        Helper target;
        ASSERT_TRUE(target.Start(L"gui_language_variable"));
        ExpectSpeech(m_gui, target, *c.speech);
    }
}

// Without a word in the settings file or the variable, the system's UI language decides: Japanese
// for Japanese, English for any other. (Run again under an English locale by a script of its own:
// Wine takes a process's UI language from the Unix locale it was started in.)
TEST_F(GuiWithFakeTool, WithoutAWordTheSystemsLanguageDecides)
{
    const LANGID ui = GetUserDefaultUILanguage();
    const char* expected = getenv("VAKTOGUI_TEST_UI_LANGUAGE");
    if (expected) {
        ASSERT_EQ(strtoul(expected, nullptr, 16), ui) << "the test was not started in that locale";
    }
    ASSERT_TRUE(WriteSettings("hotkey = Pause\r\n"));
    std::vector<std::pair<std::wstring, std::wstring>> variables = kPartialStop;
    variables.push_back({L"VAKTO_LANG", L""});
    ASSERT_TRUE(StartGui(L"2", L"0", nullptr, variables));
    Helper target;
    ASSERT_TRUE(target.Start(L"gui_language_system"));
    ExpectSpeech(m_gui, target, PRIMARYLANGID(ui) == LANG_JAPANESE ? kJapanese : kEnglish);
    ASSERT_TRUE(WriteSettings(""));
}

// The settings file's word is the user's choice for the GUI: it wins over the variable.
TEST_F(GuiWithFakeTool, TheSettingsFilesWordWinsOverTheVariable)
{
    struct Case {
        const char* settings;
        const wchar_t* variable;
        const tag_Speech* speech;
    } cases[] = {
        {"language = en\r\n", L"ja", &kEnglish},
        {"hotkey = none\r\n  Language = JA \r\n", L"en", &kJapanese},
        {"language = en\r\n", L"", &kEnglish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(WriteSettings(c.settings));
        std::vector<std::pair<std::wstring, std::wstring>> variables = kPartialStop;
        variables.push_back({L"VAKTO_LANG", c.variable});
        ASSERT_TRUE(StartGui(L"2", L"0", nullptr, variables));
        EXPECT_FALSE(m_gui.HasBox()) << m_gui.Windows();
        Helper target;
        ASSERT_TRUE(target.Start(L"gui_language_setting"));
        ExpectSpeech(m_gui, target, *c.speech);
    }
    ASSERT_TRUE(WriteSettings(""));
}

// A language line that names no language is said once, in the settings' note (with the hotkey's
// trouble when there is one), and passed over: the variable and the system decide, and the file's
// other lines hold.
TEST_F(GuiWithFakeTool, ABadLanguageLineIsSaidOnceAndPassedOver)
{
    const std::string overlong(300, 'x');
    struct Case {
        std::string settings;
        const wchar_t* variable;
        std::wstring said;  // the note's text
        bool keyTaken;      // the file's hotkey (Ctrl+Alt+F11) is the GUI's
    } cases[] = {
        {"language =\r\nhotkey = Ctrl+Alt+F11\r\n", L"",
         L"設定 language =  は使えません（ja か en を指定してください）。\r\n言語の設定なしで動作します。", true},
        {"hotkey = Ctrl+Alt+F11\r\nlanguage = fr\r\n", L"",
         L"設定 language = fr は使えません（ja か en を指定してください）。\r\n言語の設定なしで動作します。", true},
        {"language = " + overlong + "\r\nhotkey = Ctrl+Alt+F11\r\n", L"",
         L"設定 language = " + std::wstring(40, L'x') +
             L"... は使えません（ja か en を指定してください）。\r\n言語の設定なしで動作します。",
         true},
        {"language = english\r\nhotkey = Ctrl+Alt+F11\r\n", L"en",
         L"The setting language = english is not valid (use ja or en).\r\nvaktoGUI runs without it.", true},
        {"language = fr\r\nhotkey = Hyper+Q\r\n", L"",
         L"設定 language = fr は使えません（ja か en を指定してください）。\r\n言語の設定なしで動作します。\r\n"
         L"ホットキー Hyper+Q を登録できません（他のプログラムが使用中か、設定が正しくありません）。\r\n"
         L"ホットキーなしで動作します。",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.substr(0, 40));
        ASSERT_TRUE(WriteSettings(c.settings));
        ASSERT_TRUE(StartGui(L"0", nullptr, nullptr, {{L"VAKTO_LANG", c.variable}}));
        HWND box = m_gui.WaitBox(kHotkeyCaption);
        ASSERT_NE(nullptr, box) << m_gui.Windows();
        EXPECT_EQ(c.said, BoxText(box)) << Narrow(BoxText(box));
        EXPECT_EQ(*c.variable ? kEnglish.labels : kJapanese.labels, m_gui.Labels());
        // One note: a second would be up by the time a later report has been followed.
        Helper a;
        ASSERT_TRUE(a.Start(L"gui_language_bad"));
        EXPECT_TRUE(m_gui.Follow(a.Window()));
        int boxes = 0;
        for (HWND w : TopWindows(m_gui.Process().Pid(), L"#32770")) boxes += IsWindowVisible(w) ? 1 : 0;
        EXPECT_EQ(1, boxes) << m_gui.Windows();
        ASSERT_TRUE(Answer(box, IDOK));
        EXPECT_FALSE(m_gui.HasBox());
        // The hotkey line was read: the key is the GUI's, so no one else can have it.
        const BOOL registered = RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, VK_F11);
        if (registered) UnregisterHotKey(nullptr, 1);
        EXPECT_EQ(c.keyTaken, registered == FALSE);
        m_gui.End();
    }
    ASSERT_TRUE(WriteSettings(""));
}

// ---- DPI

// The display's DPI as the user set it (LogPixels); 96 when it is not set.
int DisplayDpi()
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) == ERROR_SUCCESS &&
        value > 0)
        return static_cast<int>(value);
    return 96;
}

// Everything vaktogui places grows with the display's DPI; at 96 DPI every figure is as it always
// was. (Run again by the 192-DPI test in a prefix of its own.)
TEST(GuiDpi, TheLayoutScalesWithTheDisplay)
{
    const int dpi = DisplayDpi();
    const char* expected = getenv("VAKTOGUI_TEST_DPI");
    if (expected) {
        ASSERT_EQ(atoi(expected), dpi) << "the prefix was not set to this DPI";
    }
    auto scale = [dpi](int value) { return (value * dpi + 48) / 96; };
    Gui gui;
    ASSERT_TRUE(gui.Start());
    RECT client;
    ASSERT_TRUE(GetClientRect(gui.MainWindow(), &client));
    EXPECT_EQ(scale(200), client.right);
    EXPECT_EQ(scale(100), client.bottom);
    struct Control {
        int id;
        RECT rect;  // at 96 DPI, in the main window's client area
    } controls[] = {
        {kStopId, {1, 10, 41, 36}},
        {kStartId, {1, 60, 41, 86}},
        {kListId, {50, 1, 198, 91}},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        RECT rect;
        GetWindowRect(gui.Control(c.id), &rect);
        MapWindowPoints(nullptr, gui.MainWindow(), reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(scale(c.rect.left), rect.left);
        EXPECT_EQ(scale(c.rect.top), rect.top);
        EXPECT_EQ(scale(c.rect.right - c.rect.left), rect.right - rect.left);
        EXPECT_EQ(scale(c.rect.bottom - c.rect.top), rect.bottom - rect.top);
    }
    // The list's text grows too: a 5-digit id is about twice as wide at twice the DPI.
    int pidWidth = 0;
    gui.Column(0, &pidWidth);
    EXPECT_GE(pidWidth, gui.StringWidth(L"99999") + scale(12));
    EXPECT_GE(gui.StringWidth(L"99999"), scale(20));
}

// The buttons' labels, in either language, fit inside their buttons (whose size is fixed by the
// layout) with the margin a push button keeps around its text. The GUI gives its buttons the dialog
// font, which is measured here as the display's DPI makes it.
TEST(GuiDpi, TheLabelsOfEitherLanguageFitTheirButtons)
{
    const int dpi = DisplayDpi();
    auto scale = [dpi](int value) { return (value * dpi + 48) / 96; };
    HDC screen = GetDC(nullptr);
    ASSERT_NE(nullptr, screen);
    HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    for (const wchar_t* language : {L"en", L"ja"}) {
        SCOPED_TRACE(Narrow(language));
        const std::wstring env = Environment({{L"VAKTO_LANG", language}});
        RunOptions options;
        options.environment = env.c_str();
        Gui gui;
        ASSERT_TRUE(gui.Start(BinPath(L"vaktogui.exe"), options));
        for (int id : {kStopId, kStartId}) {
            const std::wstring label = TextOf(gui.Control(id));
            SIZE text = {};
            ASSERT_TRUE(GetTextExtentPoint32W(screen, label.c_str(), static_cast<int>(label.size()), &text));
            RECT button;
            ASSERT_TRUE(GetClientRect(gui.Control(id), &button));
            EXPECT_LE(text.cx + 2 * scale(3), button.right) << Narrow(label) << " at " << dpi << " DPI";
            EXPECT_LE(text.cy + 2 * scale(2), button.bottom) << Narrow(label) << " at " << dpi << " DPI";
        }
    }
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
}

}  // namespace
