/*
 * Checks version information that comes from the text of a VERSIONINFO resource script. One test
 * parses the script directly and looks at the resulting fields and the messages for malformed
 * input. The other registers the same text as the running program's resources and asks for it by
 * path through the Windows calls: size first, then the block, then single values inside the block.
 * Registration has to come before those lookups, and a library on disk answers only once it has
 * been loaded.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/FileVersion.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/ResourceScript.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The parts of each version number are mostly different, so swapped halves would show in the
// packed values. VS_VERSION_INFO has no #define in this text, yet the first test expects id 1 for
// it.
constexpr char kVersionScript[] = "#define IDS_NAME 1\n"
                                  "VS_VERSION_INFO VERSIONINFO\n"
                                  " FILEVERSION 1,5,2,7\n"
                                  " PRODUCTVERSION 2,0,0,1\n"
                                  " FILEFLAGSMASK 0x3fL\n"
                                  " FILEOS 0x4L\n"
                                  " FILETYPE 0x1\n"
                                  "BEGIN\n"
                                  "  BLOCK \"StringFileInfo\"\n"
                                  "  BEGIN\n"
                                  "    BLOCK \"040904b0\"\n"
                                  "    BEGIN\n"
                                  "      VALUE \"FileVersion\", \"1.5.2.7\"\n"
                                  "      VALUE \"OriginalFilename\", \"Tool.exe\"\n"
                                  "      VALUE \"Comments\", \"\"\n"
                                  "    END\n"
                                  "  END\n"
                                  "  BLOCK \"VarFileInfo\"\n"
                                  "  BEGIN\n"
                                  "    VALUE \"Translation\", 0x409, 1200\n"
                                  "  END\n"
                                  "END\n";

// The whole block of a path; empty with the last error when there is none.
std::vector<BYTE> Block(const std::u16string& path)
{
    // Starts at 7 to show that the call sets it to zero. The check comes before the size test, so
    // it holds for paths without version information too.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    // Returns without another version call in between, so the caller can still read the last
    // error.
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    return block;
}

// VerQueryValueW gives a pointer and a length, and the characters are copied into a string of
// their own. The length counts the closing zero, hence the - 1; it must be at least 1, or the
// subtraction would wrap round. A name that is not found gives "(none)", which differs from a
// value that is there but has no characters.
std::u16string Text(const std::vector<BYTE>& block, const char16_t* name)
{
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), name, &value, &length))
        return u"(none)";
    EXPECT_GT(length, 0u);
    return std::u16string(static_cast<const char16_t*>(value), length - 1);
}

} // namespace

TEST(FileVersion, TheScriptGivesTheNumbersTablesAndTranslations)
{
    CResourceScript script;
    std::string error;
    ASSERT_TRUE(CResourceScript::Parse(kVersionScript, script, error)) << error;
    const CVersionResource* version = script.FindVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->id, 1u);
    // Each 32-bit half packs two parts, the first in the upper 16 bits: 1,5 becomes 0x00010005 and
    // 2,7 becomes 0x00020007.
    EXPECT_EQ(version->fileVersionMS, 0x00010005u);
    EXPECT_EQ(version->fileVersionLS, 0x00020007u);
    EXPECT_EQ(version->productVersionMS, 0x00020000u);
    EXPECT_EQ(version->productVersionLS, 0x00000001u);
    EXPECT_EQ(version->fileFlagsMask, 0x3fu);
    EXPECT_EQ(version->fileOS, 4u);
    ASSERT_EQ(version->stringTables.size(), 1u);
    EXPECT_EQ(version->stringTables[0].key, u"040904b0");
    // Asked in lower case although the script writes "OriginalFilename": names are matched without
    // regard to case.
    ASSERT_NE(version->FindText(u"originalfilename"), nullptr);
    EXPECT_EQ(*version->FindText(u"OriginalFilename"), u"Tool.exe");
    // A language and a code page. The table key 040904b0 is the same pair in hexadecimal, since
    // 0x04b0 is 1200.
    EXPECT_EQ(version->translations, (std::vector<WORD> { 0x409, 1200 }));

    // Each row holds a broken script and a piece of the message it should give. Some texts simply
    // stop where the error is expected. 70000 is used because it does not fit in the 16 bits of a
    // version part or a translation number.
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        { "1 VERSIONINFO\nBEGIN\nEND\n2 VERSIONINFO\nBEGIN\nEND\n", "line 4: a second VERSIONINFO" },
        { "1 VERSIONINFO\nFILEVERSION 1,70000\nBEGIN\nEND\n", "line 2: a version part is above 65535" },
        { "1 VERSIONINFO\nFILEDATE 1\nBEGIN\nEND\n", "VERSIONINFO needs BEGIN" },
        { "1 VERSIONINFO\nBEGIN\nBLOCK \"Other\"\nBEGIN\nEND\nEND\n", "line 3: unknown version block" },
        { "1 VERSIONINFO\nBEGIN\nBLOCK \"StringFileInfo\"\nBEGIN\nBLOCK \"040904b0\"\nBEGIN\nVALUE \"A\" 3\n",
            "line 7: ',' expected" },
        { "1 VERSIONINFO\nBEGIN\nBLOCK \"VarFileInfo\"\nBEGIN\nVALUE \"Translation\", 0x409, 70000\n",
            "line 5: a translation number" },
        { "1 VERSIONINFO\nBEGIN\nBLOCK \"VarFileInfo\"\nBEGIN\nVALUE \"Other\", 1\n", "Translation value only" },
        { "1 VERSIONINFO\nBEGIN\nBLOCK \"StringFileInfo\"\nBEGIN\nBLOCK \"040904b0\"\nBEGIN\nVALUE \"A\", \"b\"\n",
            "" },
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(CResourceScript::Parse(c.text, script, error)) << c.text;
        // Searches for a part of the message, so a row may leave out the line number.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(FileVersion, TheProgramAndItsModulesAnswerFromTheirScripts)
{
    // The - 1 leaves out the literal's closing zero, which is not part of the script.
    const CEmbeddedScript scripts[] = { { "en", kVersionScript, sizeof kVersionScript - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    const std::u16string folder = GetProgramFolder();

    // Under the name it is installed by, and under its own file's name.
    char16_t own[4096] = {};
    // With a null module this gives the path of the running test binary, which the loop uses as
    // the third name.
    ASSERT_GT(GetModuleFileNameW(nullptr, own, 4096), 0u);
    // The first two paths differ from each other in letter case and separator and must still find
    // the same program.
    for (const std::u16string& path : { folder + u"/TOOL.EXE", folder + u"\\Tool.exe", std::u16string(own) }) {
        const std::vector<BYTE> block = Block(path);
        ASSERT_FALSE(block.empty());
        // The key in the query may differ in case, the leading backslash is optional and a
        // trailing one is ignored. A forward slash does not separate the parts, although it is
        // accepted in the file paths above.
        EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\FileVersion"), u"1.5.2.7");
        EXPECT_EQ(Text(block, u"StringFileInfo\\040904b0\\FileVersion\\"), u"1.5.2.7");
        EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\Comments"), u"");
        EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904b0\\Missing"), u"(none)");
        EXPECT_EQ(Text(block, u"/StringFileInfo/040904b0/FileVersion"), u"(none)");

        LPVOID value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        VS_FIXEDFILEINFO fixed {};
        // Copied out instead of read through a cast, so the position of the structure inside the
        // byte block need not suit its alignment.
        std::memcpy(&fixed, value, sizeof fixed);
        EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
        EXPECT_EQ(fixed.dwFileVersionMS, 0x00010005u);
        EXPECT_EQ(fixed.dwProductVersionLS, 1u);
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
        // One pair of two 16-bit numbers, so 4 bytes.
        ASSERT_EQ(length, 4u);
        EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x409);
        EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);
    }

    // A block too small is refused; a block that is not one answers nothing.
    const DWORD size = GetFileVersionInfoSizeW((folder + u"/Tool.exe").c_str(), nullptr);
    // One byte short, the closest size that must still be refused.
    std::vector<BYTE> small(size - 1);
    EXPECT_FALSE(GetFileVersionInfoW((folder + u"/Tool.exe").c_str(), 0, size - 1, small.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> zeros(64);
    // Starts as a non-null pointer, with a length of 5, so the checks below prove that a failed
    // query resets both.
    LPVOID value = &zeros;
    UINT length = 5;
    EXPECT_FALSE(VerQueryValueW(zeros.data(), u"\\", &value, &length));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(length, 0u);

    // The name elsewhere, an existing file and a missing one have none.
    CTempDir dir;
    // The right name in the wrong folder: the file exists but has no version information, which
    // gives ERROR_RESOURCE_TYPE_NOT_FOUND. A path that leads to no file gives
    // ERROR_FILE_NOT_FOUND, also inside the program folder.
    WriteWholeFile(dir.Path() / "Tool.exe", "MZ");
    EXPECT_TRUE(Block(dir.Wide("Tool.exe")).empty());
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_TRUE(Block(dir.Wide("Gone.exe")).empty());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Block(folder + u"/Other.exe").empty());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A language library on disk, once loaded, answers with its own.
    WriteWholeFile(dir.Path() / "ToolJPN.dll", std::string(kVersionScript) + "\n");
    // The script text is already in the file, but the answer depends on the library being loaded,
    // so at this point there is none.
    EXPECT_TRUE(Block(dir.Wide("ToolJPN.dll")).empty());
    const HMODULE library = LoadLibraryW(dir.Wide("ToolJPN.dll").c_str());
    ASSERT_NE(library, nullptr);
    // The name comes from the script, which is the same one the program uses, so "Tool.exe" is
    // right even though the file is called ToolJPN.dll. The query has to run before FreeLibrary.
    EXPECT_EQ(Text(Block(dir.Wide("ToolJPN.dll")), u"\\StringFileInfo\\040904b0\\OriginalFilename"), u"Tool.exe");
    FreeLibrary(library);
}
