/*
 * Reads a PE image and finds resources in it. Parse checks the DOS and NT headers, takes the
 * resource data directory from the 32- or 64-bit optional header, and keeps the section table that
 * FileOffset uses to turn RVAs into file offsets. Find walks the three resource levels (type, id,
 * language) from the root, and Ids lists the numeric ids under one type. ParseVersionInfo and
 * ParseIconGroup decode the bytes Find returns. Reads are checked against the buffer size, so
 * malformed input gives 0 or an empty result.
 */
#include "tests/support/pe_resources_support.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

template <class T>
bool At(const std::vector<unsigned char>& bytes, size_t offset, T& value)
{
    // The subtraction comes after the offset check, so offset + sizeof(T) can never overflow. On
    // failure `value` is left unchanged.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    memcpy(&value, &bytes[offset], sizeof(T));
    return true;
}

WORD Word(const std::vector<unsigned char>& bytes, size_t offset)
{
    WORD value = 0;
    // Out-of-range reads yield 0.
    At(bytes, offset, value);
    return value;
}

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8.
size_t Align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

// A NUL-terminated UTF-16 text at `offset`, not past `end`; its end (after the NUL) in `*next`.
bool Text(const std::vector<unsigned char>& bytes, size_t offset, size_t end, std::wstring* text, size_t* next)
{
    text->clear();
    // Steps two bytes at a time. With no NUL before `end` the call fails, so a key never runs past
    // its node.
    for (size_t at = offset; at + 2 <= end; at += 2) {
        const wchar_t unit = static_cast<wchar_t>(Word(bytes, at));
        if (unit == 0) {
            *next = at + 2;
            return true;
        }
        text->push_back(unit);
    }
    return false;
}

// One node of a version block (length, value length, type, key, value, children) and all below it.
// `parent` is the key path above, e.g. "VS_VERSION_INFO/StringFileInfo/040904B0".
bool VersionNode(const std::vector<unsigned char>& bytes, size_t offset, size_t limit, const std::wstring& parent,
                 VersionInfo* info, size_t* next)
{
    const WORD length = Word(bytes, offset);
    const WORD valueLength = Word(bytes, offset + 2);
    const WORD type = Word(bytes, offset + 4);
    // A length under 6 cannot hold the three header words. The node must also fit inside its
    // parent's limit, which keeps recursion inside the block.
    if (length < 6 || offset + length > limit) return false;
    const size_t end = offset + length;
    std::wstring key;
    size_t at = 0;
    if (!Text(bytes, offset + 6, end, &key, &at)) return false;
    at = Align4(at);
    // Text values count UTF-16 units (with their NUL), binary ones count bytes.
    const size_t valueBytes = type == 1 ? valueLength * 2u : valueLength;
    if (at + valueBytes > end) return false;
    const std::wstring strings = L"VS_VERSION_INFO/StringFileInfo";
    if (parent.empty()) {
        // The root must carry the fixed info with the right signature, or the whole parse fails.
        if (key != L"VS_VERSION_INFO" || valueBytes != sizeof(VS_FIXEDFILEINFO)) return false;
        At(bytes, at, info->fixed);
        if (info->fixed.dwSignature != VS_FFI_SIGNATURE) return false;
    } else if (parent == strings) {
        // Direct children of StringFileInfo are string tables; only their keys are collected.
        info->tables.push_back(key);
    } else if (parent.compare(0, strings.size() + 1, strings + L"/") == 0) {
        // Up to its NUL, or all of it where a resource compiler left the NUL out.
        std::wstring value;
        for (size_t unit = at; unit + 2 <= at + valueBytes && Word(bytes, unit) != 0; unit += 2)
            value.push_back(static_cast<wchar_t>(Word(bytes, unit)));
        info->strings[key] = value;
    }
    const std::wstring path = parent.empty() ? key : parent + L"/" + key;
    // Children start at the next 4-byte boundary after the value, and each child's end is aligned
    // again.
    at = Align4(at + valueBytes);
    while (at < end) {
        size_t child = 0;
        // A failure in any child fails the whole parse.
        if (!VersionNode(bytes, at, end, path, info, &child)) return false;
        at = Align4(child);
    }
    *next = end;
    return true;
}

}  // namespace

int PeResources::Load(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    // A file that cannot be opened gives 0; otherwise the whole file is read into memory and
    // parsed.
    if (!in) return 0;
    return Parse(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

int PeResources::Parse(const std::vector<unsigned char>& image)
{
    // State is reset before any check, so after a failed parse m_root is 0 and Find and Ids give
    // nothing.
    m_image = image;
    m_sections.clear();
    m_root = 0;
    m_machine = 0;
    IMAGE_DOS_HEADER dos;
    // A negative e_lfanew is rejected before it is converted to size_t.
    if (!At(m_image, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return 0;
    const size_t nt = static_cast<size_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER file;
    if (!At(m_image, nt, signature) || signature != IMAGE_NT_SIGNATURE) return 0;
    if (!At(m_image, nt + 4, file)) return 0;
    const size_t optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
    // The data directories sit at different places in the 32- and 64-bit optional headers.
    IMAGE_DATA_DIRECTORY resources = {};
    const WORD magic = Word(m_image, optional);
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 header;
        if (!At(m_image, optional, header)) return 0;
        resources = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 header;
        if (!At(m_image, optional, header)) return 0;
        resources = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    } else {
        return 0;
    }
    // The section table follows the optional header at its declared SizeOfOptionalHeader, not at
    // the size of the struct read.
    const size_t table = optional + file.SizeOfOptionalHeader;
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!At(m_image, table + i * sizeof section, section)) return 0;
        m_sections.push_back(section);
    }
    m_machine = file.Machine;
    // m_root stays 0 when there is no resource directory or its RVA falls in no section, since
    // FileOffset uses 0 for not found.
    if (resources.VirtualAddress != 0) m_root = FileOffset(resources.VirtualAddress);
    return 1;
}

size_t PeResources::FileOffset(DWORD rva) const
{
    for (const IMAGE_SECTION_HEADER& section : m_sections) {
        // Only raw data counts. Example: VirtualAddress 0x3000, PointerToRawData 0x1400 and rva
        // 0x3010 give 0x1410.
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
            return rva - section.VirtualAddress + section.PointerToRawData;
    }
    return 0;
}

size_t PeResources::Entry(size_t directory, WORD id, bool* isDirectory) const
{
    IMAGE_RESOURCE_DIRECTORY header;
    if (!At(m_image, directory, header)) return 0;
    // Named entries come first, then numbered ones, right after the header. Offsets are relative
    // to the resource root, and the high bit marks a subdirectory.
    const size_t count = static_cast<size_t>(header.NumberOfNamedEntries) + header.NumberOfIdEntries;
    for (size_t i = 0; i < count; ++i) {
        IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
        if (!At(m_image, directory + sizeof header + i * sizeof entry, entry)) return 0;
        // Named entries have the high bit set and never match a number.
        if ((entry.Name & 0x80000000u) || (entry.Name & 0xFFFF) != id) continue;
        *isDirectory = (entry.OffsetToData & 0x80000000u) != 0;
        return m_root + (entry.OffsetToData & 0x7FFFFFFFu);
    }
    return 0;
}

int PeResources::Find(WORD type, WORD id, std::vector<unsigned char>* data) const
{
    // Walks type, then id, then language, and takes the first language entry, which must be a
    // leaf.
    if (m_root == 0) return 0;
    bool isDirectory = false;
    const size_t names = Entry(m_root, type, &isDirectory);
    if (!names || !isDirectory) return 0;
    const size_t languages = Entry(names, id, &isDirectory);
    if (!languages || !isDirectory) return 0;
    // The first language present.
    IMAGE_RESOURCE_DIRECTORY header;
    IMAGE_RESOURCE_DIRECTORY_ENTRY first;
    // An empty language directory fails.
    if (!At(m_image, languages, header) || header.NumberOfNamedEntries + header.NumberOfIdEntries == 0) return 0;
    if (!At(m_image, languages + sizeof header, first) || (first.OffsetToData & 0x80000000u)) return 0;
    IMAGE_RESOURCE_DATA_ENTRY leaf;
    if (!At(m_image, m_root + first.OffsetToData, leaf)) return 0;
    // The leaf's OffsetToData is an RVA, so it goes through the sections, and the data must lie
    // wholly inside the image.
    const size_t offset = FileOffset(leaf.OffsetToData);
    if (offset == 0 || offset > m_image.size() || m_image.size() - offset < leaf.Size) return 0;
    data->assign(m_image.begin() + offset, m_image.begin() + offset + leaf.Size);
    return 1;
}

std::vector<WORD> PeResources::Ids(WORD type) const
{
    std::vector<WORD> ids;
    bool isDirectory = false;
    const size_t names = m_root ? Entry(m_root, type, &isDirectory) : 0;
    IMAGE_RESOURCE_DIRECTORY header;
    if (!names || !isDirectory || !At(m_image, names, header)) return ids;
    const size_t count = static_cast<size_t>(header.NumberOfNamedEntries) + header.NumberOfIdEntries;
    for (size_t i = 0; i < count; ++i) {
        IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
        // Stops at the first entry out of bounds and keeps the ids found so far; named entries are
        // skipped.
        if (!At(m_image, names + sizeof header + i * sizeof entry, entry)) break;
        if (!(entry.Name & 0x80000000u)) ids.push_back(static_cast<WORD>(entry.Name & 0xFFFF));
    }
    return ids;
}

int ParseVersionInfo(const std::vector<unsigned char>& block, VersionInfo* info)
{
    *info = VersionInfo();
    size_t next = 0;
    // Starts from an empty VersionInfo; on failure it may still hold what was read before the
    // failing node.
    return VersionNode(block, 0, block.size(), L"", info, &next) ? 1 : 0;
}

int ParseIconGroup(const std::vector<unsigned char>& group, std::vector<IconGroupEntry>* entries)
{
    entries->clear();
    // GRPICONDIR: reserved, type (1 = icon), count; then 14-byte entries.
    if (group.size() < 6 || Word(group, 0) != 0 || Word(group, 2) != 1) return 0;
    const size_t count = Word(group, 4);
    // The size check covers every entry up front: a count of 3 needs 6 + 42 = 48 bytes.
    if (group.size() < 6 + count * 14) return 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + i * 14;
        IconGroupEntry entry;
        // A width or height byte of 0 stands for 256.
        entry.width = group[at] ? group[at] : 256;
        entry.height = group[at + 1] ? group[at + 1] : 256;
        entry.bitCount = Word(group, at + 6);
        // The entry's byte count is a DWORD at +8; the id follows at +12.
        At(group, at + 8, entry.bytes);
        entry.id = Word(group, at + 12);
        entries->push_back(entry);
    }
    return 1;
}

}  // namespace testsupport
