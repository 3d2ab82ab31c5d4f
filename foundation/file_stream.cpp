// C_FileStream: runtime-library file descriptor owner.
#include "foundation/file_stream.h"

#include <io.h>

#include "foundation/wide_string.h"

namespace tarnel {

C_FileStream::C_FileStream() : m_nDescriptor(-1) {}

C_FileStream::~C_FileStream() { Close(); }

int C_FileStream::Open(const C_WString& path, const int& flags, const int& share, const int& permission)
{
    // A second Open is refused rather than losing the first descriptor, and an empty path never
    // reaches _wsopen_s.
    if (m_nDescriptor != -1 || path.Empty()) return 0;
    int descriptor = -1;
    if (_wsopen_s(&descriptor, path.GetString(), flags, share, permission) != 0 || descriptor == -1) return 0;
    // Stored only on success, so a failed Open leaves the object closed and ready for another try.
    m_nDescriptor = descriptor;
    return 1;
}

int C_FileStream::IsOpen() const { return m_nDescriptor != -1 ? 1 : 0; }

int C_FileStream::Write(const void* data, const unsigned& size)
{
    if (m_nDescriptor == -1 || !data) return -1;
    return _write(m_nDescriptor, data, size);
}

int C_FileStream::Truncate()
{
    if (m_nDescriptor == -1) return 0;
    // _chsize_s answers 0 on success; any error code becomes 0 here.
    return _chsize_s(m_nDescriptor, 0) == 0 ? 1 : 0;
}

void C_FileStream::Close()
{
    if (m_nDescriptor == -1) return;
    _close(m_nDescriptor);
    // Reset to -1 so a second Close, and the destructor after it, do nothing.
    m_nDescriptor = -1;
}

}  // namespace tarnel
