/*
 * Checks the lookups of a file's write time and size, and the choice of the interface language.
 * The file tests set a known time through an open handle and read it back by path, then go through
 * the error codes for paths and pointers that cannot work. The language test drives the choice
 * through LC_ALL and feeds the resulting LANGID to the abbreviation lookup.
 */
#include "serverlink/engine/FileInfo.h"
#include "skinlib/UiLanguage.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(FileInfo, ReadsTheTimeOfAFileHeldOpenWithoutSharing)
{
    CTempDir dir;
    const std::u16string path = dir.Wide("output.mxf");
    // Share mode 0 refuses others read and write access, so the lookups must manage without
    // opening the file for reading.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "12345", 5, &written, nullptr));
    const FILETIME stamp = UInt64ToFileTime(133'642'764'001'234'567ULL); // not a whole second or millisecond
    // Set after the write, since a later write would move the time again.
    ASSERT_TRUE(SetFileTime(writer, nullptr, nullptr, &stamp));

    FILETIME read {};
    ASSERT_EQ(GetFileWriteTime(path.c_str(), &read), S_OK);
    EXPECT_EQ(FileTimeToUInt64(read), FileTimeToUInt64(stamp));
    ULONGLONG size = 0;
    ASSERT_EQ(GetFileTimeAndSize(path.c_str(), &size, &read), S_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(FileTimeToUInt64(read), FileTimeToUInt64(stamp));

    // The writer's refusal to share still holds after those looks.
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                  nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(CloseHandle(writer));
}

TEST(FileInfo, FailuresCarryTheSystemError)
{
    CTempDir dir;
    FILETIME time {};
    EXPECT_EQ(GetFileWriteTime(dir.Wide("missing").c_str(), &time), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Here the parent folder is missing too, which gives the path error instead of the file error.
    EXPECT_EQ(GetFileWriteTime(dir.Wide("no/such").c_str(), &time), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileWriteTime(dir.Wide().c_str(), &time), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << "a folder";
    EXPECT_EQ(GetFileWriteTime(nullptr, &time), E_POINTER);
    // The file is missing as well, so E_POINTER shows that the null outputs win over the file
    // error.
    EXPECT_EQ(GetFileTimeAndSize(dir.Wide("missing").c_str(), nullptr, nullptr), E_POINTER);
}

TEST(Language, SupportedInterfaceLanguages)
{
    struct Case {
        const char* locale;
        LANGID language;
        const char16_t* abbreviation;
    };
    // Some regions share a language: Hong Kong gets 0x0404, Singapore 0x0804, and Brazil the same
    // 0x0816 as Portugal.
    const Case cases[] = {
        { "ja_JP.UTF-8", 0x0411, u"JPN" },
        { "en_US.UTF-8", 0x0409, u"ENU" },
        { "en_GB.UTF-8", 0x0809, u"ENG" },
        { "zh_HK.UTF-8", 0x0404, u"CHT" },
        { "zh_SG.UTF-8", 0x0804, u"CHS" },
        { "es_ES.UTF-8", 0x040A, u"ESP" },
        { "pt_BR.UTF-8", 0x0816, u"PTG" },
        { "pt_PT.UTF-8", 0x0816, u"PTG" },
        { "de_DE.UTF-8", 0x0407, u"DEU" },
    };
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        const LANGID language = GetSupportedUiLanguage();
        EXPECT_EQ(language, c.language) << c.locale;
        EXPECT_EQ(GetLanguageAbbreviation(language), c.abbreviation) << c.locale;
    }
    // The variable belongs to the whole process and would reach later tests.
    unsetenv("LC_ALL");
    EXPECT_EQ(GetLanguageAbbreviation(0x7777), u"");
}

} // namespace
