// C_Trace: time-stamped UTF-16 trace lines and hex dumps appended to a file, optionally serialised
// between processes by a lock directory.
#pragma once
#include <time.h>

#include "foundation/file_stream.h"
#include "foundation/wide_string.h"

namespace tarnel {

// File format: UTF-16 LE without byte-order mark, one entry per line ended by U+000A, each line
// led by "[yyyy/mm/dd hh:mm:ss] " in local time. One object is used by one thread at a time.
class C_Trace {
public:
    C_Trace();
    // As TraceOFF: closes an open file and, in lock mode, removes the lock directory.
    virtual ~C_Trace();

    // Names change only while the trace is closed (1 changed, 0 refused).
    int SetTraceName(const C_WString& name);
    int SetLockName(const C_WString& name);
    C_WString GetTraceName() const;
    C_WString GetLockName() const;
    void OnLock(int on);
    int IsLockMode() const;

    // 1 opened; 2 not opened (already open, or the open failed); 0 the lock directory was not
    // had within `timeout` seconds (-1: wait without limit).
    int TraceON(const int& timeout);
    void TraceOFF();
    int IsOpen() const;

    void Trace(const wchar_t* text);
    void Tracef(const wchar_t* format, ...);
    // Rows of 16 bytes labelled by row number times 10; a last partial row for the rest.
    void TraceDump(const void* data, const unsigned& size);
    void TraceClear();

    // "[yyyy/mm/dd hh:mm:ss] " of a broken-down local time.
    static C_WString FormatTimePrefix(const struct tm& local);

private:
    C_Trace(const C_Trace&);
    C_Trace& operator=(const C_Trace&);
    int _TakeLockDirectory(const int& timeout);
    void _DumpRow(const unsigned char* bytes, unsigned count, unsigned row);

    C_FileStream m_cStream;
    C_WString m_strTraceName;
    C_WString m_strLockName;
    int m_bLockMode;
};

}  // namespace tarnel
