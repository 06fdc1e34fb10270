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
    EXPECT_TRUE(FileLib::EnsureFolderExists(Wide(three.string())));
    EXPECT_TRUE(FileLib::EnsureFolderExists(u"/"));
    EXPECT_FALSE(FileLib::EnsureFolderExists(u""));

    // A file where a folder should be: the first level that cannot be made.
    WriteWholeFile(dir.Path() / "file", "x");
    EXPECT_FALSE(FileLib::EnsureFolderExists(Wide((dir.Path() / "file" / "x" / "y" / "z").string())));
    EXPECT_FALSE(fs::exists(dir.Path() / "x"));
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "file"));
}

TEST(PathFunctions, FileSizesAreSixtyFourBitsOrMinusOne)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "five", "12345");
    EXPECT_EQ(FileLib::GetFileSize64(Wide((dir.Path() / "five").string())), 5);
    EXPECT_EQ(FileLib::GetFileSize64(Wide((dir.Path() / "missing").string())), -1);
}

} // namespace

TEST(PathFunctions, NamesFromOutsideJoinOnlyBelowTheirBase)
{
    struct CCase {
        const char* relative;
        const char* joined; // null: refused
    };
    const CCase cases[] = {
        { "CLIP.XML", "/card/CLIP.XML" },
        { "BIN01/C0001.XML", "/card/BIN01/C0001.XML" },
        { "BIN01\\VIDEO\\A.MXF", "/card/BIN01/VIDEO/A.MXF" },
        { "./a//b/.", "/card/a/b" },
        { "a..b/c.", "/card/a..b/c." },
        { "", nullptr },
        { ".", nullptr },
        { "/etc/passwd", nullptr },
        { "\\etc\\passwd", nullptr },
        { "..", nullptr },
        { "../a.XML", nullptr },
        { "x/../../a.XML", nullptr },
        { "x\\..\\a.XML", nullptr },
        { "a/..", nullptr },
        { "C:\\a.XML", nullptr },
        { "C:a.XML", nullptr },
        { "a:stream", nullptr },
        { "\\\\server\\share", nullptr },
        { "a\x01" "b", nullptr },
        { "a\nb", nullptr },
        { "a\x7f", nullptr },
    };
    for (const CCase& c : cases) {
        CString joined;
        const bool ok = FileLib::JoinBelowFolder(u"/card", Wide(c.relative), joined);
        EXPECT_EQ(ok, c.joined != nullptr) << c.relative;
        if (ok && c.joined != nullptr) {
            EXPECT_EQ(Narrow(joined), c.joined) << c.relative;
        }
    }
    for (const char* name : { "a", "A.XML", "a..b" })
        EXPECT_TRUE(FileLib::IsPlainName(Wide(name))) << name;
    for (const char* name : { "", ".", "..", "a/b", "a\\b", "C:", "a\tb" })
        EXPECT_FALSE(FileLib::IsPlainName(Wide(name))) << name;
}

TEST(PathFunctions, LookupsTolerateCaseButNotTwoMatches)
{
    CTempDir dir;
    fs::create_directories(dir.Path() / "Bin01" / "VIDEO");
    WriteWholeFile(dir.Path() / "Bin01" / "VIDEO" / "a.mxf", "v");
    WriteWholeFile(dir.Path() / "Bin01" / "Twin.xml", "1");
    WriteWholeFile(dir.Path() / "Bin01" / "TWIN.XML", "2");
    const CString base(dir.Wide().c_str());
    CString found;
    ASSERT_TRUE(FileLib::FindBelowFolder(base, u"BIN01/video/A.MXF", found));
    EXPECT_EQ(Narrow(found), "Bin01/VIDEO/a.mxf");
    ASSERT_TRUE(FileLib::FindBelowFolder(base, u"Bin01\\TWIN.XML", found)) << "the exact name comes first";
    EXPECT_EQ(Narrow(found), "Bin01/TWIN.XML");
    EXPECT_FALSE(FileLib::FindBelowFolder(base, u"Bin01/twin.xml", found)) << "two entries match without case";
    EXPECT_FALSE(FileLib::FindBelowFolder(base, u"Bin01/none.xml", found));
    EXPECT_FALSE(FileLib::FindBelowFolder(base, u"../x", found));
    CString path;
    EXPECT_TRUE(FileLib::FindFileBelowFolder(base, u"bin01/video/a.MXF", path));
    EXPECT_FALSE(FileLib::FindFileBelowFolder(base, u"bin01/video", path)) << "a folder is no file";
}
