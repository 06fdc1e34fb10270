#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Profile.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u16string Read(const std::u16string& file, const char16_t* section, const char16_t* key,
    const char16_t* def = u"<none>")
{
    char16_t buffer[256];
    const DWORD n = GetPrivateProfileStringW(section, key, def, buffer, 256, file.c_str());
    return std::u16string(buffer, n);
}

const char* const kFixture = "\xEF\xBB\xBF"
                             "; project settings\r\n"
                             "[General]\r\n"
                             "Name=First\r\n"
                             "  Spaced Key  =   padded value   \r\n"
                             "Quoted=\"  kept  \"\r\n"
                             "Empty=\r\n"
                             "Name=Second\r\n"
                             "\r\n"
                             "[Output]\r\n"
                             ";Name=commented\r\n"
                             "Title=日本語\r\n"
                             "\r\n";

} // namespace

TEST(Profile, LooksUpNamesWithoutCaseAndFallsBackToDefaults)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.ini", kFixture);
    const auto file = dir.Wide("a.ini");

    EXPECT_EQ(Read(file, u"general", u"NAME"), u"First"); // the first of two wins
    EXPECT_EQ(Read(file, u"GENERAL", u"spaced key"), u"padded value");
    EXPECT_EQ(Read(file, u"General", u"Quoted"), u"  kept  ");
    EXPECT_EQ(Read(file, u"General", u"Empty"), u"");
    EXPECT_EQ(Read(file, u"output", u"title"), u"日本語");
    EXPECT_EQ(Read(file, u"Output", u"Name"), u"<none>"); // a comment is no key
    EXPECT_EQ(Read(file, u"Missing", u"Name"), u"<none>");
    EXPECT_EQ(Read(file, u"General", u"Missing", u"dflt  "), u"dflt");
    EXPECT_EQ(Read(file, u"General", u"Missing", nullptr), u"");
    EXPECT_EQ(Read(dir.Wide("none.ini"), u"General", u"Name"), u"<none>");
    EXPECT_EQ(Read(dir.Wide("no/folder.ini"), u"General", u"Name"), u"<none>");
}

TEST(Profile, CutsValuesToTheBuffer)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.ini", "[S]\nK=0123456789\n");
    const auto file = dir.Wide("a.ini");
    char16_t buffer[8];
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 5, file.c_str()), 4u);
    EXPECT_EQ(std::u16string(buffer), u"0123");
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 1, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", buffer, 0, file.c_str()), 0u);
}

TEST(Profile, ReadsIntegersAsWindowsDoes)
{
    CTempDir dir;
    const auto file = dir.Wide("n.ini");
    struct Case {
        const char16_t* value;
        UINT expected;
    } cases[] = {
        { u"4294967295", 0xFFFFFFFFu },
        { u"-1", 0xFFFFFFFFu },
        { u"0x1f", 31 },
        { u"0X1F", 31 },
        { u"12ab", 12 },
        { u"+7", 7 },
        { u"4294967297", 1 }, // wraps to 32 bits
        { u"abc", 0 },
        { u"0x", 0 },
        { u"-0x10", 0 }, // a sign goes with decimal digits only
        { u"  42  ", 42 },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WritePrivateProfileStringW(u"N", u"V", c.value, file.c_str()));
        EXPECT_EQ(GetPrivateProfileIntW(u"N", u"V", 99, file.c_str()), c.expected) << std::string(c.value, c.value + 1);
    }
    ASSERT_TRUE(WritePrivateProfileStringW(u"N", u"V", u"", file.c_str()));
    EXPECT_EQ(GetPrivateProfileIntW(u"N", u"V", 99, file.c_str()), 99u); // empty gives the default
    EXPECT_EQ(GetPrivateProfileIntW(u"N", u"Missing", -5, file.c_str()), static_cast<UINT>(-5));
}

TEST(Profile, WritesInPlaceAppendsAndCreates)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.ini", kFixture);
    const auto file = dir.Wide("a.ini");

    ASSERT_TRUE(WritePrivateProfileStringW(u"GENERAL", u"name", u"Changed", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"general", u"Added", u"1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Output", u"Title", u"Neu", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Fresh", u"Key", u"v", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"),
        "\xEF\xBB\xBF"
        "; project settings\r\n"
        "[General]\r\n"
        "Name=Changed\r\n"
        "  Spaced Key  =   padded value   \r\n"
        "Quoted=\"  kept  \"\r\n"
        "Empty=\r\n"
        "Name=Second\r\n"
        "Added=1\r\n"
        "\r\n"
        "[Output]\r\n"
        ";Name=commented\r\n"
        "Title=Neu\r\n"
        "\r\n"
        "[Fresh]\r\n"
        "Key=v\r\n");

    const auto created = dir.Wide("new.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"x", u"1", created.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"y", u"2", created.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"z", u"3", created.c_str()));
    WritePendingProfiles();
    EXPECT_EQ(ReadWholeFile(dir.Path() / "new.ini"), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST(Profile, KeepsLfFilesAsLf)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "lf.ini", "[S]\nK=1\n");
    const auto file = dir.Wide("lf.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"L", u"2", file.c_str()));
    WritePendingProfiles();
    EXPECT_EQ(ReadWholeFile(dir.Path() / "lf.ini"), "[S]\nK=1\nL=2\n");
}

TEST(Profile, FailedWritesLeaveFilesIntact)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "plain", "not a folder");
    const auto below = dir.Wide("plain/a.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"v", below.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(ReadWholeFile(dir.Path() / "plain"), "not a folder");

    WriteWholeFile(dir.Path() / "ro.ini", "[S]\r\nK=old\r\n");
    chmod((dir.Path() / "ro.ini").c_str(), 0444);
    const auto ro = dir.Wide("ro.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"new", ro.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadWholeFile(dir.Path() / "ro.ini"), "[S]\r\nK=old\r\n");
    EXPECT_EQ(Read(ro, u"S", u"K"), u"old");

    // A text that would read back as further lines is refused.
    WriteWholeFile(dir.Path() / "a.ini", "[S]\r\nK=old\r\n");
    const auto file = dir.Wide("a.ini");
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"x\r\n[Other]\r\nK=y", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K=", u"x", file.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S]", u"K", u"x", file.c_str()));
    WritePendingProfiles();
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=old\r\n");
    // No temporary files are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 3);
}

TEST(Profile, SeesChangesMadeByOthers)
{
    CTempDir dir;
    const auto file = dir.Wide("a.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"mine", file.c_str()));
    EXPECT_EQ(Read(file, u"S", u"K"), u"mine");
    // Written by the writer thread without being asked.
    for (int i = 0; i < 100 && !std::filesystem::exists(dir.Path() / "a.ini"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.ini"), "[S]\r\nK=mine\r\n");
    WriteWholeFile(dir.Path() / "a.ini", "[S]\r\nK=someone else's\r\n");
    EXPECT_EQ(Read(file, u"S", u"K"), u"someone else's");
    std::filesystem::remove(dir.Path() / "a.ini");
    EXPECT_EQ(Read(file, u"S", u"K"), u"<none>");
}

TEST(Profile, ManyKeysFromManyThreads)
{
    CTempDir dir;
    const auto file = dir.Wide("big.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&file, t] {
            for (int i = 0; i < 500; ++i) {
                const std::u16string section = u"MOVIE" + std::u16string(1, static_cast<char16_t>(u'0' + t));
                std::string key = "Key" + std::to_string(i);
                std::u16string wideKey(key.begin(), key.end());
                WritePrivateProfileStringW(section.c_str(), wideKey.c_str(), wideKey.c_str(), file.c_str());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        const std::u16string section = u"movie" + std::u16string(1, static_cast<char16_t>(u'0' + t));
        for (int i = 0; i < 500; i += 37) {
            std::string key = "Key" + std::to_string(i);
            std::u16string wideKey(key.begin(), key.end());
            EXPECT_EQ(Read(file, section.c_str(), wideKey.c_str()), wideKey);
        }
    }
    WritePendingProfiles();
    const std::string bytes = ReadWholeFile(dir.Path() / "big.ini");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '['), 4);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '='), 2000);
}

TEST(Profile, FileCallsSeeWhatWasJustWritten)
{
    CTempDir dir;
    const auto file = dir.Wide("a.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"v", file.c_str()));
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char bytes[64] {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
    CloseHandle(h);
    EXPECT_EQ(std::string(bytes, read), "[S]\r\nK=v\r\n");
}
