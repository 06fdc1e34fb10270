/*
 * Checks the path helpers on plain text and on a temporary directory. The text cases run one path
 * through five functions at once, so that their answers for roots, doubled separators and both
 * slash forms can be compared row by row. The folder and size cases look at the file system
 * afterwards, to show what was made and what was left alone.
 */
#include "ingest/framework/PathFunctions.h"

#include "ingest/framework/tests/TestText.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

TEST(PathFunctions, FoldersAndSeparatorsInEitherForm)
{
    struct CCase {
        const char* path;
        int lastSeparator;
        const char* parent;
        const char* withoutTrailing;
        bool root;
        const char* withTrailing;
    };
    const CCase cases[] = {
        { "", -1, "", "", false, "" },
        { "/", 0, "/", "/", true, "/" },
        { "\\", 0, "/", "\\", true, "\\" },
        { "/a/b.txt", 2, "/a/", "/a/b.txt", false, "/a/b.txt/" },
        { "a\\b\\c.txt", 3, "a/b/", "a\\b\\c.txt", false, "a\\b\\c.txt/" },
        { "/a/", 2, "/a/", "/a", false, "/a/" },
        { "/a//", 3, "/a//", "/a//", true, "/a//" },
        { "C:\\", 2, "C:/", "C:\\", true, "C:\\" },
        { "C:\\a\\", 4, "C:/a/", "C:\\a", false, "C:\\a\\" },
        { "name", -1, "", "name", false, "name/" },
    };
    for (const CCase& c : cases) {
        const CString path = Wide(c.path);
        EXPECT_EQ(FileLib::FindLastSeparator(path), c.lastSeparator) << c.path;
        EXPECT_EQ(Narrow(FileLib::GetParentFolder(path)), c.parent) << c.path;
        EXPECT_EQ(Narrow(FileLib::RemoveTrailingSeparator(path)), c.withoutTrailing) << c.path;
        EXPECT_EQ(FileLib::IsRootFolder(path), c.root) << c.path;
        EXPECT_EQ(Narrow(FileLib::EnsureTrailingSeparator(path)), c.withTrailing) << c.path;
    }
    EXPECT_EQ(Narrow(FileLib::AppendToFolder(u"/work", u"clip.mxf")), "/work/clip.mxf");
    EXPECT_EQ(Narrow(FileLib::AppendToFolder(u"/work/", u"clip.mxf")), "/work/clip.mxf");
}

TEST(PathFunctions, FoldersAreMadeLevelByLevelAndNothingBeyondAFailure)
{
    CTempDir dir;
    const fs::path three = dir.Path() / "a" / "b" / "c";
    EXPECT_TRUE(FileLib::EnsureFolderExists(Wide(three.string() + "/")));
    EXPECT_TRUE(fs::is_directory(three));
    // Folders that exist already count as success, so the call can be repeated.
    EXPECT_TRUE(FileLib::EnsureFolderExists(Wide(three.string())));
    EXPECT_TRUE(FileLib::EnsureFolderExists(u"/"));
    EXPECT_FALSE(FileLib::EnsureFolderExists(u""));

    // A file where a folder should be: the first level that cannot be made.
    WriteWholeFile(dir.Path() / "file", "x");
    EXPECT_FALSE(FileLib::EnsureFolderExists(Wide((dir.Path() / "file" / "x" / "y" / "z").string())));
    // The levels below the failing one must not turn up elsewhere, such as an "x" beside the file.
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "file"));
}

TEST(PathFunctions, FileSizesAreSixtyFourBitsOrMinusOne)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "five", "12345");
    EXPECT_EQ(FileLib::GetFileSize64(Wide((dir.Path() / "five").string())), 5);
    // -1 keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(FileLib::GetFileSize64(Wide((dir.Path() / "missing").string())), -1);
}

} // namespace
