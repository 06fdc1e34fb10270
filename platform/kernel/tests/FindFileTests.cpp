/*
 * Checks the wildcard file search against real files in a temporary directory. The fixture fills
 * the directory, and List drives one search from first match to close, turning it into a list of
 * names or an error text. One test compares lists for many patterns, another reads the find data
 * directly to check size, time, attributes and handle closing, and the last adds a name that
 * cannot be converted to UTF-16.
 */
#include "platform/kernel/Files.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

class FindFile : public ::testing::Test {
protected:
    FindFile()
    {
        // Case is mixed on purpose, so that matching and ordering can be seen to ignore it. The
        // five bytes written are the size checked later.
        for (const char* name : { "Clip1.MPG", "clip2.mpg", "movie.avi", "README", ".hidden", "a" })
            WriteWholeFile(m_dir.Path() / name, "12345");
        fs::create_directory(m_dir.Path() / "Sub");
    }

    // The names listed for `pattern` in order, or the last error as "error N".
    std::vector<std::string> List(const std::string& pattern)
    {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW(m_dir.Wide(pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return { "error " + std::to_string(GetLastError()) };
        std::vector<std::string> names;
        // FindFirstFileW has already filled data with the first match, so the body runs before the
        // first FindNextFileW.
        do {
            std::string name;
            Utf16ToUtf8(data.cFileName, name);
            names.push_back(name);
        } while (FindNextFileW(find, &data));
        // The error is read before FindClose, which could replace it.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return names;
    }

    CTempDir m_dir;
};

} // namespace

TEST_F(FindFile, PatternsMatchAsOnWindows)
{
    EXPECT_THAT(List("*.MPG"), ElementsAre("Clip1.MPG", "clip2.mpg"));
    EXPECT_THAT(List("CLIP?.mpg"), ElementsAre("Clip1.MPG", "clip2.mpg"));
    // A question mark takes exactly one character, so ".." is not listed.
    EXPECT_THAT(List("?"), ElementsAre(".", "a"));
    EXPECT_THAT(List("*"), ElementsAre(".", "..", ".hidden", "a", "Clip1.MPG", "clip2.mpg", "movie.avi", "README", "Sub"));
    EXPECT_EQ(List("*.*"), List("*")) << "*.* must also match names without a dot";
    EXPECT_THAT(List("readme.*"), ElementsAre("README"));
    // The first star takes "ovi" and the second "vi".
    EXPECT_THAT(List("m*e.a*"), ElementsAre("movie.avi"));
    EXPECT_THAT(List("readme"), ElementsAre("README"));
    EXPECT_THAT(List("*.mpg2"), ElementsAre("error 2"));
    EXPECT_THAT(List("?clip1.mpg"), ElementsAre("error 2"));
    // A missing folder, or a file used as one, gives 3; a folder without a match gives 2.
    EXPECT_THAT(List("nowhere/*"), ElementsAre("error 3"));
    EXPECT_THAT(List("README/*"), ElementsAre("error 3"));
    EXPECT_THAT(List("Sub\\*"), ElementsAre(".", ".."));
}

TEST_F(FindFile, FindDataDescribesEachEntry)
{
    const HANDLE file = CreateFileW(m_dir.Wide("movie.avi").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The last seven digits are a fraction of a second in 100 ns units, .7654321, so rounding to
    // microseconds would fail the comparison below.
    const FILETIME written = UInt64ToFileTime(133'100'000'007'654'321);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    ASSERT_TRUE(CloseHandle(file));

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(m_dir.Wide("MOVIE.AVI").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"movie.avi");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(FileTimeToUInt64(data.ftLastWriteTime), FileTimeToUInt64(written));
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    find = FindFirstFileW(m_dir.Wide("s*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 0u);
    EXPECT_TRUE(CloseHandle(find)) << "a find handle is an ordinary handle";

    find = FindFirstFileW(m_dir.Wide(".h*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(FindClose(find));
}

TEST_F(FindFile, NamesThatAreNotUtf8AreSkipped)
{
    // The byte 0xFF never occurs in UTF-8. The name fits the pattern, yet it must neither appear
    // nor end the search.
    WriteWholeFile(m_dir.Path() / "bad\xff.mpg", "");
    EXPECT_THAT(List("*.mpg"), UnorderedElementsAre("Clip1.MPG", "clip2.mpg"));
}
