/*
 * Checks the path helpers for slashes and backslashes alike. The tests of removing and adding a
 * separator edit a MAX_PATH buffer in place and compare both the text and the return value. The
 * last test asks about real entries in a temporary folder. No test depends on another.
 */
#include "platform/shell/ShellPaths.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <string>

namespace {

struct CRemoveCase {
    std::u16string path;
    std::u16string expected;
    BOOL removed;
};

TEST(ShellPaths, RemoveFileSpecTakesTheLastPartAndItsSeparator)
{
    // A trailing separator counts as an empty last part, so "/opt/suite\bin/" loses only its
    // slash. The root slash stays, and "/a//b" loses both slashes before "b".
    const CRemoveCase cases[] = {
        { u"/opt/suite/bin/pressbox", u"/opt/suite/bin", TRUE },
        { u"C:\\Program Files\\Pressbox.exe", u"C:\\Program Files", TRUE },
        { u"/opt/suite\\bin/", u"/opt/suite\\bin", TRUE },
        { u"/pressbox", u"/", TRUE },
        { u"/", u"/", FALSE },
        { u"pressbox", u"", TRUE },
        { u"", u"", FALSE },
        { u"/a//b", u"/a", TRUE },
    };
    for (const CRemoveCase& c : cases) {
        WCHAR buffer[MAX_PATH] {};
        // copy adds no terminator; the zeroed buffer supplies it.
        c.path.copy(buffer, c.path.size());
        EXPECT_EQ(PathRemoveFileSpecW(buffer), c.removed) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(std::u16string(buffer), c.expected) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(ShellPaths, AddBackslashWritesOneSlashWhereNoneEnds)
{
    WCHAR buffer[MAX_PATH] = u"/opt/suite";
    // "/opt/suite" has 10 characters, so the slash goes to index 10 and the result points at the
    // terminator at 11.
    EXPECT_EQ(PathAddBackslashW(buffer), buffer + 11);
    EXPECT_EQ(std::u16string(buffer), u"/opt/suite/");
    EXPECT_EQ(PathAddBackslashW(buffer), buffer + 11);

    WCHAR windows[MAX_PATH] = u"C:\\Data\\";
    // The closing backslash already counts as a separator, so nothing is added.
    EXPECT_EQ(PathAddBackslashW(windows), windows + 8);
    EXPECT_EQ(std::u16string(windows), u"C:\\Data\\");

    WCHAR empty[MAX_PATH] {};
    // An empty path stays empty, since a lone slash would name the root.
    EXPECT_EQ(PathAddBackslashW(empty), empty);
    EXPECT_EQ(empty[0], 0);
}

TEST(ShellPaths, AddBackslashKeepsToTheShellsBuffer)
{
    // 258 characters take the separator (259 and the terminator fill the
    // buffer); 259 do not.
    WCHAR fits[MAX_PATH] {};
    std::u16string(MAX_PATH - 2, u'a').copy(fits, MAX_PATH - 2);
    EXPECT_NE(PathAddBackslashW(fits), nullptr);
    EXPECT_EQ(fits[MAX_PATH - 2], u'/');

    WCHAR full[MAX_PATH] {};
    std::u16string(MAX_PATH - 1, u'a').copy(full, MAX_PATH - 1);
    EXPECT_EQ(PathAddBackslashW(full), nullptr);
    EXPECT_EQ(full[MAX_PATH - 1], 0);
}

TEST(ShellPaths, FileExistsForEveryKindOfEntryALinkIncluded)
{
    CTempDir dir;
    std::ofstream(dir.Narrow("file")) << "x";
    std::filesystem::create_directory(dir.Path() / "folder");
    // Opening a fifo for reading blocks until a writer comes, so a check that did so would hang
    // here.
    ASSERT_EQ(mkfifo(dir.Narrow("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.Path() / "file", dir.Path() / "link");
    // The target is never made: the link itself counts as the entry.
    std::filesystem::create_symlink(dir.Path() / "gone", dir.Path() / "dangling");
    for (const char* name : { "file", "folder", "fifo", "link", "dangling" })
        EXPECT_TRUE(PathFileExistsW(dir.Wide(name).c_str())) << name;
    EXPECT_FALSE(PathFileExistsW(dir.Wide("missing").c_str()));
    EXPECT_FALSE(PathFileExistsW(u""));
    EXPECT_FALSE(PathFileExistsW(nullptr));
}

} // namespace
