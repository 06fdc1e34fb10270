/*
 * Checks the helpers for paths, volume labels, palette sizes and files. The first two tests
 * compare plain results with small sets of samples. The third works in a temporary folder, where
 * later steps lean on earlier ones: the folder "a" made at the start must be refused as a file at
 * the end.
 */
#include "discwright/engine/FileUtils.h"

#include "platform/kernel/Files.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

TEST(FileUtils, SplitsAndJoinsPaths)
{
    // Folders come out with forward slashes and keep the last one. The title loses only the last
    // extension, so "clip.tar.gz" gives "clip.tar" and ".hidden" gives an empty title.
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* title;
        const char16_t* folder;
    } cases[] = {
        { u"/video/clip.mpg", u"clip.mpg", u"clip", u"/video/" },
        { u"\\video\\clip.tar.gz", u"clip.tar.gz", u"clip.tar", u"/video/" },
        { u"clip", u"clip", u"clip", u"" },
        { u"/video/", u"", u"", u"/video/" },
        { u"/.hidden", u".hidden", u"", u"/" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileNameOfPath(c.path), c.name) << CString(c.path).GetLength();
        EXPECT_EQ(GetFileTitleOfPath(c.path), c.title);
        EXPECT_EQ(GetFolderOfPath(c.path), c.folder);
    }
    EXPECT_EQ(JoinPath(u"/video", u"a.mpg"), u"/video/a.mpg");
    EXPECT_EQ(JoinPath(u"/video/", u"a.mpg"), u"/video/a.mpg");
    EXPECT_EQ(JoinPath(u"\\video\\", u"a.mpg"), u"/video/a.mpg");
    EXPECT_EQ(JoinPath(u"", u"a.mpg"), u"a.mpg");
}

TEST(FileUtils, ChecksVolumeLabelsAndPaletteSizes)
{
    EXPECT_TRUE(IsValidVolumeLabel(u"MY_DISC_01"));
    EXPECT_TRUE(IsValidVolumeLabel(u""));
    EXPECT_FALSE(IsValidVolumeLabel(u"MY DISC"));
    EXPECT_FALSE(IsValidVolumeLabel(u"Disc"));
    EXPECT_FALSE(IsValidVolumeLabel(u"DISC-1"));
    // Depth 2 gives 0, not 4: in this table only 1, 4 and 8 bits have a palette.
    const int depths[][2] = { { 1, 2 }, { 4, 16 }, { 8, 256 }, { 16, 0 }, { 24, 0 }, { 32, 0 }, { 2, 0 } };
    for (const auto& d : depths)
        EXPECT_EQ(GetDibColorCount(d[0]), d[1]);
}

TEST(FileUtils, CreatesFolderTreesAndDeletesReadOnlyFiles)
{
    CTempDir dir;
    EXPECT_FALSE(CreateFolderTree(dir.Wide())); // there already: nothing to do
    EXPECT_TRUE(CreateFolderTree(dir.Wide("a")));
    EXPECT_TRUE(CreateFolderTree(dir.Wide("b/c/d")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "b/c/d"));
    EXPECT_TRUE(CreateFolderTree(dir.Wide("e/f/")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "e/f"));
    // A plain file standing where a parent folder is needed makes the creation fail.
    WriteWholeFile(dir.Path() / "plain", "x");
    EXPECT_FALSE(CreateFolderTree(dir.Wide("plain/g")));

    WriteWholeFile(dir.Path() / "ro.txt", "x");
    chmod((dir.Path() / "ro.txt").c_str(), 0444);
    EXPECT_TRUE(IsExistingFile(dir.Wide("ro.txt")));
    EXPECT_FALSE(DeleteFileW(dir.Wide("ro.txt").c_str())); // read-only holds for root too
    EXPECT_TRUE(ForceDeleteFile(dir.Wide("ro.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "ro.txt"));
    // A file that is not there counts as deleted, while a folder is refused.
    EXPECT_TRUE(ForceDeleteFile(dir.Wide("missing")));
    EXPECT_FALSE(ForceDeleteFile(dir.Wide("a")));
    EXPECT_FALSE(IsExistingFile(dir.Wide("a")));
}
