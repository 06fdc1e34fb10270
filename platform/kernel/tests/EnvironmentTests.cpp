#include "platform/kernel/Environment.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Puts the named variables back as they were when the test ends.
class CSavedEnvironment {
public:
    explicit CSavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = getenv(name);
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~CSavedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::u16string TempPath()
{
    char16_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    EXPECT_EQ(length, WideLength(buffer));
    return buffer;
}

} // namespace

TEST(Environment, VariablesFollowTheBufferContract)
{
    CSavedEnvironment saved { "SUITE_TEST_VAR" };
    ASSERT_TRUE(SetEnvironmentVariableW(u"SUITE_TEST_VAR", u"vidéo"));
    EXPECT_STREQ(getenv("SUITE_TEST_VAR"), "vid\xc3\xa9o");

    char16_t buffer[8] = { u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#' };
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", nullptr, 0), 6u);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 5), 6u);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 6), 5u);
    EXPECT_EQ(std::u16string(buffer), u"vidéo");
    // Names match without regard to case, as on Windows.
    EXPECT_EQ(GetEnvironmentVariableW(u"suite_test_var", buffer, 8), 5u);

    ASSERT_TRUE(SetEnvironmentVariableW(u"SUITE_TEST_VAR", u""));
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "an empty value is not a missing one";

    ASSERT_TRUE(SetEnvironmentVariableW(u"suite_test_VAR", nullptr));
    EXPECT_EQ(getenv("SUITE_TEST_VAR"), nullptr);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Environment, TempPathTakesTheFirstVariableSet)
{
    CSavedEnvironment saved { "TMPDIR", "TEMP", "TMP" };
    unsetenv("TMPDIR");
    unsetenv("TEMP");
    unsetenv("TMP");
    EXPECT_EQ(TempPath(), u"/tmp/");
    setenv("TMP", "/var/tmp/", 1);
    EXPECT_EQ(TempPath(), u"/var/tmp/");
    setenv("TEMP", "/srv/temp", 1);
    EXPECT_EQ(TempPath(), u"/srv/temp/");
    setenv("TMPDIR", "/scratch/x", 1);
    EXPECT_EQ(TempPath(), u"/scratch/x/");

    char16_t small[4] = {};
    EXPECT_EQ(GetTempPathW(4, small), 12u);
    EXPECT_EQ(GetTempPathW(0, nullptr), 12u);
    char16_t exact[12] = {};
    EXPECT_EQ(GetTempPathW(12, exact), 11u);
}

TEST(Environment, TempFileNamesAreFreshFiles)
{
    CTempDir dir;
    const std::u16string folder = dir.Wide();
    char16_t first[MAX_PATH] = {};
    char16_t second[MAX_PATH] = {};
    const UINT a = GetTempFileNameW(folder.c_str(), u"vidXYZ", 0, first);
    const UINT b = GetTempFileNameW(folder.c_str(), u"vidXYZ", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    std::string name;
    ASSERT_TRUE(Utf16ToUtf8(first, name));
    EXPECT_EQ(fs::path(name).parent_path(), dir.Path());
    const std::string fileName = fs::path(name).filename().string();
    EXPECT_EQ(fileName.substr(0, 3), "vid");
    EXPECT_EQ(std::stoul(fileName.substr(3, fileName.size() - 7), nullptr, 16), a);
    EXPECT_EQ(fileName.substr(fileName.size() - 4), ".tmp");
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0u);

    // A number of our own only names the file.
    EXPECT_EQ(GetTempFileNameW((folder + u"\\").c_str(), u"ab", 0x1A2B, first), 0x1A2Bu);
    EXPECT_EQ(std::u16string(first), folder + u"/ab1A2B.tmp");
    EXPECT_FALSE(fs::exists(dir.Path() / "ab1A2B.tmp"));

    EXPECT_EQ(GetTempFileNameW((folder + u"/none").c_str(), u"ab", 0, first), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    const std::u16string tooLong(MAX_PATH - 13, u'x');
    EXPECT_EQ(GetTempFileNameW(tooLong.c_str(), u"ab", 0, first), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Environment, CurrentDirectoryRoundTrip)
{
    CTempDir dir;
    const fs::path before = fs::current_path();
    struct CRestore {
        fs::path path;
        ~CRestore() { fs::current_path(path); }
    } restore { before };

    ASSERT_TRUE(SetCurrentDirectoryW(dir.Wide().c_str()));
    const std::u16string expected = dir.Wide();
    char16_t buffer[MAX_PATH] = {};
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), expected.size() + 1);
    EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);

    WriteWholeFile(dir.Path() / "file", "");
    EXPECT_FALSE(SetCurrentDirectoryW(u"missing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectoryW(u"file"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), expected.size());
}
