// C_FileStream: a file opened through a runtime-library descriptor, written, truncated and closed.
#pragma once

namespace tarnel {

class C_WString;

class C_FileStream {
public:
    C_FileStream();
    // Closes an open file.
    virtual ~C_FileStream();

    // _wsopen_s with the given open flags, sharing mode and permission; 1 when opened, 0 when
    // already open or the open failed.
    int Open(const C_WString& path, const int& flags, const int& share, const int& permission);
    int IsOpen() const;
    // Bytes written, -1 when closed or on a write error.
    int Write(const void* data, const unsigned& size);
    // Cuts the file to length 0; 1 on success.
    int Truncate();
    void Close();

private:
    C_FileStream(const C_FileStream&);
    C_FileStream& operator=(const C_FileStream&);
    int m_nDescriptor;  // -1 when closed
};

}  // namespace tarnel
