// Reading the resources of a built program file (either architecture) without loading it: the PE
// resource directory, version blocks and icon groups, as bytes from the file.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A program or DLL read from disk; 32-bit (PE32) and 64-bit (PE32+) files alike.
class PeResources {
public:
    // 1 when the file is a PE image whose section table could be read, else 0.
    int Load(const std::wstring& path);
    // Same from bytes already in memory.
    int Parse(const std::vector<unsigned char>& image);

    WORD Machine() const { return m_machine; }
    // The data of resource `type`/`id` in its first language: 1 found, 0 not.
    int Find(WORD type, WORD id, std::vector<unsigned char>* data) const;
    // Numeric ids present for `type`, in directory order.
    std::vector<WORD> Ids(WORD type) const;

private:
    size_t FileOffset(DWORD rva) const;
    // File offset of the subdirectory or data entry under `directory` for numeric `id`; 0 if none.
    size_t Entry(size_t directory, WORD id, bool* isDirectory) const;

    std::vector<unsigned char> m_image;
    std::vector<IMAGE_SECTION_HEADER> m_sections;
    size_t m_root = 0;
    WORD m_machine = 0;
};

// A version resource (VS_VERSIONINFO) taken apart: the fixed part and the strings of every table.
struct VersionInfo {
    VS_FIXEDFILEINFO fixed = {};
    std::map<std::wstring, std::wstring> strings;  // key -> value, of all string tables
    std::vector<std::wstring> tables;              // string-table names such as 040904B0
};
// 1 when the block is well formed (lengths inside it, fixed part with its signature), else 0.
int ParseVersionInfo(const std::vector<unsigned char>& block, VersionInfo* info);

// One entry of an icon group (RT_GROUP_ICON): the picture's size, colour depth, byte count and
// the id of its RT_ICON resource.
struct IconGroupEntry {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    DWORD bytes = 0;
    WORD id = 0;
};
// 1 when the group is well formed, else 0.
int ParseIconGroup(const std::vector<unsigned char>& group, std::vector<IconGroupEntry>* entries);

}  // namespace testsupport
