// The resources of the built files, read back from the files themselves: the 64-bit build beside
// this test and, in builds made by ./dev, the 32-bit one (which cannot run here but can be read).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/icon_art.h"
#include "tests/support/harness.h"
#include "tests/support/pe_resources_support.h"
#include "vakto_version.h"

// Two levels are needed so that a macro argument such as VAKTO_SOURCE_DIR is expanded before L is
// pasted onto it. A single level would paste L onto the macro's name.
#define WIDEN2(text) L##text
#define WIDEN(text) WIDEN2(text)

namespace {

using testsupport::PeResources;

// When the file cannot be opened, the stream yields no characters and the result is empty. Callers
// check for that.
std::vector<unsigned char> ReadBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The wide source folder literal and L"/resources/" join as adjacent literals before the file name
// is appended.
std::wstring SourcePath(const std::wstring& file) { return WIDEN(VAKTO_SOURCE_DIR) L"/resources/" + file; }

std::string AsText(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One build folder to inspect, together with the PE machine value its files must carry.
struct Build {
    const char* name;
    std::wstring dir;
    WORD machine;
};

// The first entry is always the build this test runs in, chosen by pointer size.
// ReaderAgreesWithTheSystem relies on it being at the front. The 32-bit folder is added only when
// the build defines VAKTO_X86_BIN_DIR.
std::vector<Build> Builds()
{
    std::vector<Build> builds;
    builds.push_back({sizeof(void*) == 8 ? "x64" : "x86", testsupport::BinDir(),
                      static_cast<WORD>(sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386)});
#ifdef VAKTO_X86_BIN_DIR
    builds.push_back({"x86", WIDEN(VAKTO_X86_BIN_DIR), IMAGE_FILE_MACHINE_I386});
#endif
    return builds;
}

// One file expected in every build folder: its manifest source, the dwFileType its version
// resource must declare, and whether it must carry an icon group.
struct ShippedFile {
    const wchar_t* name;
    const wchar_t* manifest;  // source of its embedded manifest, or null for none
    DWORD fileType;
    bool icon;
};

const ShippedFile kFiles[] = {
    {L"vakto.exe", L"vakto.manifest", VFT_APP, true},
    {L"vaktogui.exe", L"vaktogui.manifest", VFT_APP, true},
    {L"vaktogui_hook.dll", nullptr, VFT_DLL, false},
};

// Every file of every build, read; a missing 32-bit build is a failure with the way to make it.
class ProgramResources : public ::testing::Test {
protected:
    // The build and file fields point into m_builds and kFiles. Those pointers stay valid because
    // m_builds is filled completely before the loop takes any addresses.
    struct Loaded {
        std::string label;
        const Build* build;
        const ShippedFile* file;
        PeResources pe;
    };

    void SetUp() override
    {
        m_builds = Builds();
        for (const Build& build : m_builds) {
            for (const ShippedFile& file : kFiles) {
                Loaded loaded;
                loaded.label = std::string(build.name) + " " + testsupport::ToUtf8(file.name);
                loaded.build = &build;
                loaded.file = &file;
                const std::wstring path = build.dir + L"/" + file.name;
                // A fatal failure here ends SetUp, and googletest then skips the test body. A
                // missing or unreadable file therefore fails every test of this fixture with the
                // hint shown.
                ASSERT_EQ(1, loaded.pe.Load(path)) << loaded.label << ": cannot read " << testsupport::ToUtf8(path)
                                                   << " (./dev test builds both architectures; ./dev build does too)";
                // The machine check confirms that the file found in the folder really is of that
                // build's architecture.
                ASSERT_EQ(build.machine, loaded.pe.Machine()) << loaded.label;
                m_files.push_back(loaded);
            }
        }
    }

    std::vector<Build> m_builds;
    std::vector<Loaded> m_files;
};

TEST_F(ProgramResources, EveryFileCarriesTheProjectVersion)
{
    // MAKELONG puts its second argument in the high word. For version 1.2.3, for example, the MS
    // half is 0x00010002 and the LS half is 0x00030000; the fourth part is always 0.
    const DWORD high = MAKELONG(VAKTO_VERSION_MINOR, VAKTO_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, VAKTO_VERSION_PATCH);
    for (const Loaded& f : m_files) {
        SCOPED_TRACE(f.label);
        std::vector<unsigned char> block;
        // The version resource is looked up under id 1.
        ASSERT_EQ(1, f.pe.Find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_VERSION)), 1, &block));
        testsupport::VersionInfo info;
        ASSERT_EQ(1, testsupport::ParseVersionInfo(block, &info));
        EXPECT_EQ(high, info.fixed.dwFileVersionMS);
        EXPECT_EQ(low, info.fixed.dwFileVersionLS);
        EXPECT_EQ(high, info.fixed.dwProductVersionMS);
        EXPECT_EQ(low, info.fixed.dwProductVersionLS);
        EXPECT_EQ(f.file->fileType, info.fixed.dwFileType);
        // There must be exactly one string table, the 040904B0 one that the system query in
        // ReaderAgreesWithTheSystem also reads.
        EXPECT_EQ(std::vector<std::wstring>{L"040904B0"}, info.tables);
        EXPECT_EQ(WIDEN(VAKTO_VERSION_TEXT), info.strings[L"FileVersion"]);
        EXPECT_EQ(WIDEN(VAKTO_VERSION_TEXT), info.strings[L"ProductVersion"]);
        EXPECT_EQ(L"vakto", info.strings[L"ProductName"]);
        EXPECT_EQ(f.file->name, info.strings[L"OriginalFilename"]);
        EXPECT_EQ(WIDEN(VAKTO_COPYRIGHT_TEXT), info.strings[L"LegalCopyright"]);
        // The description differs per file, so it is only required to be present.
        EXPECT_FALSE(info.strings[L"FileDescription"].empty());
    }
}

TEST_F(ProgramResources, ProgramsEmbedTheirManifestAsWritten)
{
    for (const Loaded& f : m_files) {
        SCOPED_TRACE(f.label);
        const WORD manifestType = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_MANIFEST));
        if (!f.file->manifest) {
            // A file without a manifest source must carry no RT_MANIFEST resource of any id.
            EXPECT_TRUE(f.pe.Ids(manifestType).empty());
            continue;
        }
        // Id 1: the manifest the loader reads when the program starts.
        EXPECT_EQ(std::vector<WORD>{1}, f.pe.Ids(manifestType));
        std::vector<unsigned char> manifest;
        ASSERT_EQ(1, f.pe.Find(manifestType, 1, &manifest));
        // The source must be non-empty so that a wrong path cannot pass as a match. The comparison
        // is byte for byte, line endings included.
        const std::vector<unsigned char> source = ReadBytes(SourcePath(f.file->manifest));
        ASSERT_FALSE(source.empty());
        EXPECT_EQ(AsText(source), AsText(manifest));
    }
}

// What each manifest must declare, looked for in the text embedded in each build.
TEST_F(ProgramResources, ManifestsDeclareExecutionLevelSystemsDpiAndControls)
{
    const char* const both[] = {
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
    };
    const char* const gui[] = {
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>",
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
        "PerMonitor</dpiAwareness>",
    };
    const char* const console[] = {
        "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
    };
    for (const Loaded& f : m_files) {
        if (!f.file->manifest) continue;
        SCOPED_TRACE(f.label);
        std::vector<unsigned char> bytes;
        ASSERT_EQ(1, f.pe.Find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_MANIFEST)), 1, &bytes));
        std::string text = AsText(bytes);
        // The source keeps long lines wrapped; compare with single blanks.
        std::string flat;
        // Each CR or LF becomes a blank, and a blank that follows another blank is dropped. For
        // example, "a>\r\n   <b" flattens to "a> <b". Tabs are left as they are.
        for (char c : text) {
            const char put = (c == '\r' || c == '\n') ? ' ' : c;
            if (put == ' ' && !flat.empty() && flat.back() == ' ') continue;
            flat.push_back(put);
        }
        // Only vaktogui.exe gets the GUI entries. Files without a manifest were skipped above, so
        // every other file here takes the console entries.
        const bool isGui = std::wstring(f.file->name) == L"vaktogui.exe";
        std::vector<const char*> wanted(std::begin(both), std::end(both));
        if (isGui)
            wanted.insert(wanted.end(), std::begin(gui), std::end(gui));
        else
            wanted.insert(wanted.end(), std::begin(console), std::end(console));
        // The missing entry is printed with the failure.
        for (const char* entry : wanted) EXPECT_NE(std::string::npos, flat.find(entry)) << entry;
        // The console tool draws no controls and is not DPI-aware: its text is the console's.
        if (!isGui) {
            EXPECT_EQ(std::string::npos, flat.find("Common-Controls"));
        }
    }
}

// The icon group of each program: 16, 32 and 48 pixels at 32 bits, each picture exactly the one
// in resources/vakto.ico.
TEST_F(ProgramResources, ProgramsCarryTheIconAtEverySize)
{
    // An .ico file has at least its 6-byte header; this is also needed before reading directory
    // entries.
    const std::vector<unsigned char> ico = ReadBytes(SourcePath(L"vakto.ico"));
    ASSERT_GE(ico.size(), 6u);
    const WORD groupType = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_GROUP_ICON));
    const WORD iconType = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_ICON));
    for (const Loaded& f : m_files) {
        SCOPED_TRACE(f.label);
        const std::vector<WORD> groups = f.pe.Ids(groupType);
        if (!f.file->icon) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        // Exactly one icon group, with id 1.
        ASSERT_EQ(std::vector<WORD>{1}, groups);
        std::vector<unsigned char> group;
        ASSERT_EQ(1, f.pe.Find(groupType, 1, &group));
        std::vector<testsupport::IconGroupEntry> entries;
        ASSERT_EQ(1, testsupport::ParseIconGroup(group, &entries));
        // Entry i of the group must have size i of IconSizes. This assumes the group lists the
        // pictures in that order.
        ASSERT_EQ(vakto_icon::IconSizes().size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const int size = vakto_icon::IconSizes()[i];
            EXPECT_EQ(size, entries[i].width);
            EXPECT_EQ(size, entries[i].height);
            EXPECT_EQ(32, entries[i].bitCount);
            std::vector<unsigned char> picture;
            ASSERT_EQ(1, f.pe.Find(iconType, entries[i].id, &picture)) << size;
            // The byte count recorded in the group entry must equal the size of the RT_ICON
            // resource it names.
            EXPECT_EQ(entries[i].bytes, picture.size());
            // The same picture in the .ico file: its directory entry i gives length and offset.
            DWORD length = 0, offset = 0;
            // The directory entries are 16 bytes each and follow the 6-byte header. An entry's
            // length is at byte 8 and its offset at byte 12, so for i = 1 they are read at bytes
            // 30 and 34.
            memcpy(&length, &ico[6 + 16 * i + 8], 4);
            memcpy(&offset, &ico[6 + 16 * i + 12], 4);
            // The bounds are checked before slicing, so a short or damaged .ico fails instead of
            // reading past the end.
            ASSERT_LE(static_cast<size_t>(offset) + length, ico.size());
            EXPECT_TRUE(picture == std::vector<unsigned char>(ico.begin() + offset, ico.begin() + offset + length))
                << size;
        }
    }
}

// The reader agrees with the system's own resource and version calls on the files they can open.
TEST_F(ProgramResources, ReaderAgreesWithTheSystem)
{
    for (const Loaded& f : m_files) {
        // Only files of the front build, which is this process's own architecture, are compared.
        if (f.build->machine != m_builds.front().machine) continue;
        SCOPED_TRACE(f.label);
        const std::wstring path = f.build->dir + L"/" + f.file->name;
        if (f.file->manifest) {
            // Loaded as a data file, so none of its code runs.
            HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            ASSERT_NE(nullptr, module);
            HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
            ASSERT_NE(nullptr, found);
            const DWORD size = SizeofResource(module, found);
            const unsigned char* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
            ASSERT_NE(nullptr, data);
            // The bytes are copied before FreeLibrary because the data pointer points into the
            // loaded image.
            const std::vector<unsigned char> system(data, data + size);
            FreeLibrary(module);
            std::vector<unsigned char> ours;
            ASSERT_EQ(1, f.pe.Find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_MANIFEST)), 1, &ours));
            EXPECT_EQ(AsText(system), AsText(ours));
        }
        DWORD handle = 0;
        // A size of 0 means the system found no version resource.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
        ASSERT_GT(size, 0u);
        std::vector<unsigned char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                                   reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(WIDEN(VAKTO_VERSION_TEXT), std::wstring(value));
    }
}

TEST(IconArt, CommittedIconIsTheDrawing)
{
    const std::vector<unsigned char> committed = ReadBytes(SourcePath(L"vakto.ico"));
    // The committed .ico must match, byte for byte, what the drawing code encodes.
    EXPECT_TRUE(committed == vakto_icon::IconFile())
        << "resources/vakto.ico differs from the drawing in resources/icon_art.cpp: run ./dev icon and commit it";
}

// Corners see through, the disc is opaque, the pause sign is pure white on whole pixels.
TEST(IconArt, PicturesAreTransparentRoundAndSharp)
{
    for (int size : vakto_icon::IconSizes()) {
        SCOPED_TRACE(size);
        const vakto_icon::Picture p = vakto_icon::Draw(size);
        ASSERT_EQ(size, p.size);
        // With corner 0 and size-1, the two checks cover all four corners. The top byte is alpha
        // and must be 0.
        for (int corner : {0, size - 1}) {
            EXPECT_EQ(0u, p.At(corner, corner) >> 24);
            EXPECT_EQ(0u, p.At(size - 1 - corner, corner) >> 24);
        }
        const uint32_t middle = p.At(size / 2, size / 2);  // between the bars
        EXPECT_EQ(0xFFu, middle >> 24);
        // The low byte (blue) must exceed byte 2.
        EXPECT_GT(middle & 0xFF, (middle >> 16) & 0xFF);  // blue
        int white = 0;
        for (uint32_t pixel : p.pixels) white += pixel == 0xFFFFFFFFu;
        // Two bars of 3/16 of the width, half the height tall.
        const int bar = (size * 3 + 8) / 16;
        EXPECT_EQ(2 * bar * (size / 2), white);
    }
    // A size this small gives an empty picture with size 0, and encoding an empty picture gives no
    // bytes.
    EXPECT_EQ(0, vakto_icon::Draw(4).size);
    EXPECT_TRUE(vakto_icon::EncodeIco({vakto_icon::Picture()}).empty());
}

}  // namespace
