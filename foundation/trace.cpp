// C_Trace: trace lines and hex dumps in a UTF-16 file, with an optional lock directory.
#include "foundation/trace.h"

#include <windows.h>

#include <fcntl.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdarg>

#include "foundation/tarnel_time.h"
#include "foundation/text_helpers.h"

namespace tarnel {

namespace {

// Append mode places every write at the current end of the file. The _SH_DENYWR share mode used in
// TraceON lets other processes read the file but not open it for writing while this object holds
// it.
const int kOpenFlags = _O_BINARY | _O_CREAT | _O_APPEND | _O_RDWR;  // 0x810A
// Pause between attempts to create the lock directory, so a waiting process does not spin on the
// file system.
const int kLockPollMs = 20;

// Formats into a 260-unit stack buffer. The returned text is deleted here only when the call
// reports it as allocated, after it has been copied into the result.
C_WString FormatW(const wchar_t* format, ...)
{
    wchar_t buffer[260];
    int allocated = 0, length = 0;
    va_list arguments;
    va_start(arguments, format);
    wchar_t* text = common::tarnel_safe_vsnprintf(buffer, 260, format, arguments, &allocated, &length);
    va_end(arguments);
    C_WString result(text ? text : L"");
    if (allocated) delete[] text;
    return result;
}

}  // namespace

// The default lock name is "_lock_" followed by the default trace name, the same rule SetTraceName
// applies.
C_Trace::C_Trace() : m_strTraceName(L"Trace.trc"), m_strLockName(L"_lock_Trace.trc"), m_bLockMode(0) {}

// An object that goes while open gives its lock back, or every later lock-mode trace would wait
// for a directory nobody removes.
C_Trace::~C_Trace() { TraceOFF(); }

// The lock name is rebuilt from the trace name, so a SetLockName call must come after this one to
// keep its effect.
int C_Trace::SetTraceName(const C_WString& name)
{
    if (m_cStream.IsOpen()) return 0;
    m_strTraceName = name;
    m_strLockName = C_WString(L"_lock_") + name;
    return 1;
}

int C_Trace::SetLockName(const C_WString& name)
{
    if (m_cStream.IsOpen()) return 0;
    m_strLockName = name;
    return 1;
}

C_WString C_Trace::GetTraceName() const { return m_strTraceName; }

C_WString C_Trace::GetLockName() const { return m_strLockName; }

void C_Trace::OnLock(int on) { m_bLockMode = on; }

int C_Trace::IsLockMode() const { return m_bLockMode; }

int C_Trace::IsOpen() const { return m_cStream.IsOpen(); }

// Creating a directory succeeds for one process only: that is the lock between processes.
int C_Trace::_TakeLockDirectory(const int& timeout)
{
    // Elapsed time is the unsigned difference of two readings, which stays right across a wrap of
    // the DWORD counter. The timeout is multiplied by 1000 for the comparison, and -1 never gives
    // up.
    DWORD start = common::tarnel_get_time();
    while (!common::tarnel_CreateDirectory(m_strLockName, 0)) {
        if (timeout != -1 && common::tarnel_get_time() - start > static_cast<DWORD>(timeout) * 1000u) return 0;
        Sleep(kLockPollMs);
    }
    return 1;
}

int C_Trace::TraceON(const int& timeout)
{
    // An open trace returns 2 before the lock is touched, so a second TraceON never waits for a
    // lock this object already holds.
    if (m_cStream.IsOpen()) return 2;
    if (m_bLockMode && !_TakeLockDirectory(timeout)) return 0;
    // Only a lock taken in this call can reach the removal below. It is removed when the open
    // fails, so other processes are not left waiting for it.
    if (m_cStream.Open(m_strTraceName, kOpenFlags, _SH_DENYWR, _S_IREAD | _S_IWRITE)) return 1;
    if (m_bLockMode) RemoveDirectoryW(m_strLockName.GetString());
    return 2;
}

void C_Trace::TraceOFF()
{
    if (!m_cStream.IsOpen()) return;
    m_cStream.Close();
    // The lock goes only after the file is closed, so the next holder finds the file free.
    if (m_bLockMode) RemoveDirectoryW(m_strLockName.GetString());
}

C_WString C_Trace::FormatTimePrefix(const struct tm& local)
{
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    return FormatW(L"[%d/%02d/%02d %02d:%02d:%02d] ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec);
}

void C_Trace::Trace(const wchar_t* text)
{
    if (!m_cStream.IsOpen() || !text) return;
    struct tm local = {};
    C_Time().GetLocalTime(&local);
    // One write per line, so a reader never sees half of one.
    C_WString line = FormatTimePrefix(local);
    line += text;
    line += L'\n';
    // Length in units times two bytes. No terminator is written, so lines are separated only by
    // the newline.
    m_cStream.Write(line.GetString(), static_cast<unsigned>(line.Length()) * sizeof(wchar_t));
}

void C_Trace::Tracef(const wchar_t* format, ...)
{
    if (!m_cStream.IsOpen() || !format) return;
    wchar_t buffer[260];
    int allocated = 0, length = 0;
    va_list arguments;
    va_start(arguments, format);
    wchar_t* text = common::tarnel_safe_vsnprintf(buffer, 260, format, arguments, &allocated, &length);
    va_end(arguments);
    // A null result from the formatter writes nothing.
    if (text) Trace(text);
    if (allocated) delete[] text;
}

void C_Trace::_DumpRow(const unsigned char* b, unsigned count, unsigned row)
{
    // The label counts rows in tens, not byte offsets: row 3 is labelled 000030 although it starts
    // at byte 48.
    int label = static_cast<int>(row * 10);
    if (count == 16) {
        // A full row is written with one format call taking sixteen byte arguments.
        Tracef(L"%06d\t%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X", label, b[0],
               b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return;
    }
    // Each byte takes three units, two hex digits and a space. A partial row of at most 15 bytes
    // fills 45 units plus the terminator, inside the 128.
    wchar_t bytes[128];
    for (unsigned i = 0; i < count; ++i) {
        static const wchar_t kHex[] = L"0123456789ABCDEF";
        bytes[i * 3] = kHex[b[i] >> 4];
        bytes[i * 3 + 1] = kHex[b[i] & 15];
        bytes[i * 3 + 2] = L' ';
    }
    bytes[count * 3] = 0;
    Tracef(L"%06d\t%s", label, bytes);
}

void C_Trace::TraceDump(const void* data, const unsigned& size)
{
    if (!m_cStream.IsOpen() || !data) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Example: a size of 40 gives rows 0 and 1 of 16 bytes, labelled 000000 and 000010, then an
    // 8-byte row labelled 000020. A size of 0 writes nothing.
    unsigned rows = size / 16;
    for (unsigned row = 0; row < rows; ++row) _DumpRow(bytes + row * 16, 16, row);
    if (size % 16) _DumpRow(bytes + rows * 16, size % 16, rows);
}

void C_Trace::TraceClear()
{
    // Empties the file while it stays open and locked. A closed trace is left as it is.
    if (m_cStream.IsOpen()) m_cStream.Truncate();
}

}  // namespace tarnel
