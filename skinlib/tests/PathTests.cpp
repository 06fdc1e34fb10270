/*
 * Checks path parsing, path building, folder creation and the settings folder lookup against
 * literal inputs and real directories. The parsing tests are tables of strings: a row goes through
 * a fresh path object and its parts are compared one by one. The folder tests work below a
 * temporary directory. The last test also redirects XDG_CONFIG_HOME, which belongs to the whole
 * process, so it has to put the variable back before it ends.
 */
#include "skinlib/CVekPath.h"
#include "skinlib/VekSettingsFolder.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Failure messages and traces take narrow text, so wide strings are turned into UTF-8 first.
std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

TEST(VekPathTest, LongPathKinds)
{
    const struct {
        const char16_t* text;
        // Two leading separators make kind 1, a question mark and a third separator after them
        // make kind 2, and UNC with a separator of its own makes kind 3. So \\?x stays at 1,
        // because no separator follows the question mark, and \\?\UNC without a closing separator
        // stays at 2.
        int kind;
    } cases[] = {
        { u"C:\\a", 0 }, { u"/tmp", 0 }, { u"", 0 }, { u"\\", 0 },
        { u"\\\\srv\\share", 1 }, { u"//?", 1 }, { u"\\\\?x", 1 },
        { u"\\\\?\\C:\\a", 2 }, { u"//?/tmp", 2 }, { u"\\\\?\\UNCX", 2 }, { u"\\\\?\\UNC", 2 },
        { u"\\\\?\\UNC\\srv\\share", 3 }, { u"//?/UNC/srv", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetLongPathKind(c.text), c.kind) << Narrow(c.text);
    EXPECT_EQ(GetLongPathKind(nullptr), 0);
    EXPECT_TRUE(IsPathSeparator(u'/') && IsPathSeparator(u'\\'));
    EXPECT_FALSE(IsPathSeparator(u':'));
}

TEST(VekPathTest, ParsesFilePaths)
{
    const struct {
        const char16_t* path;
        // The long prefix is gone from the stored path; for a share, \\?\UNC\srv becomes \\srv.
        const char16_t* full;
        // Only a letter with a colon at the very start is a drive: in 1:/x the "1:/" goes to the
        // directory, and in \\srv\C:x the colon stays in the name.
        const char16_t* drive;
        // Keeps its closing separator, so drive, directory, name and extension put together give
        // the full path again.
        const char16_t* directory;
        const char16_t* name;
        // Starts at the last dot of the last component and includes it: .cfg is all extension with
        // an empty name, while the dot in dot.d belongs to the directory.
        const char16_t* extension;
    } cases[] = {
        { u"C:/dir/name.tar.gz", u"C:/dir/name.tar.gz", u"C:", u"/dir/", u"name.tar", u".gz" },
        { u"\\\\?\\C:\\a\\b.txt", u"C:\\a\\b.txt", u"C:", u"\\a\\", u"b", u".txt" },
        { u"\\\\?\\UNC\\srv\\share\\f", u"\\\\srv\\share\\f", u"", u"\\\\srv\\share\\", u"f", u"" },
        { u"\\dir\\.cfg", u"\\dir\\.cfg", u"", u"\\dir\\", u"", u".cfg" },
        { u"/home/u/dot.d/file", u"/home/u/dot.d/file", u"", u"/home/u/dot.d/", u"file", u"" },
        { u"name.ext", u"name.ext", u"", u"", u"name", u".ext" },
        { u"\\\\srv\\C:x", u"\\\\srv\\C:x", u"", u"\\\\srv\\", u"C:x", u"" },
        { u"1:/x", u"1:/x", u"", u"1:/", u"x", u"" },
        { u"", u"", u"", u"", u"", u"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        CVekPath path(c.path);
        EXPECT_EQ(path.FullPath(), CString(c.full));
        EXPECT_EQ(CString(path.Drive()), CString(c.drive));
        EXPECT_EQ(path.Directory(), CString(c.directory));
        EXPECT_EQ(path.FileName(), CString(c.name));
        EXPECT_EQ(path.Extension(), CString(c.extension));
    }
    // A null path parses like an empty one: it succeeds and leaves nothing stored.
    CVekPath none;
    EXPECT_TRUE(none.ParseFile(nullptr));
    EXPECT_TRUE(none.FullPath().IsEmpty());
}

TEST(VekPathTest, BuildsFoldersAndFullPaths)
{
    const struct {
        const char16_t* folder;
        // One closing separator is dropped, except from the root, and a drive without a separator
        // gains a '/': C:tmp becomes C:/tmp.
        const char16_t* plain;
        // The prefix goes in front even of a path without a drive. For a share, UNC takes the
        // place of the first of its two leading separators.
        const char16_t* longForm;
    } cases[] = {
        { u"C:\\tmp\\", u"C:\\tmp", u"\\\\?\\C:\\tmp" },
        { u"C:tmp", u"C:/tmp", u"\\\\?\\C:/tmp" },
        { u"/var/lib", u"/var/lib", u"\\\\?\\/var/lib" },
        { u"/", u"/", u"\\\\?\\/" },
        { u"\\\\?\\UNC\\srv\\share", u"\\\\srv\\share", u"\\\\?\\UNC\\srv\\share" },
        { u"\\\\srv\\share\\", u"\\\\srv\\share", u"\\\\?\\UNC\\srv\\share" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.folder));
        CVekPath path;
        EXPECT_TRUE(path.ParseFolder(c.folder));
        EXPECT_EQ(path.BuildFolder(FALSE), CString(c.plain));
        EXPECT_EQ(path.BuildFolder(TRUE), CString(c.longForm));
    }

    // A folder keeps the file name parsed before; the full path joins with '/'.
    CVekPath path(u"C:\\old\\clip.mpg");
    path.ParseFolder(u"/media/disc");
    EXPECT_EQ(path.BuildFull(), CString(u"\\\\?\\/media/disc/clip.mpg"));
    EXPECT_EQ(path.FileNameWithExtension(), CString(u"clip.mpg"));
    // With neither drive nor directory there is no folder to prefix, so the bare name comes back
    // unchanged.
    CVekPath bare(u"clip.mpg");
    EXPECT_EQ(bare.BuildFull(), CString(u"clip.mpg"));

    // One call takes off one separator, not the whole run.
    CString text = u"/a//";
    StripTrailingSeparator(text);
    EXPECT_EQ(text, CString(u"/a/"));
}

TEST(VekPathTest, FolderExistsAndTreesAreMade)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "file", "x");
    const struct {
        std::u16string path;
        // Neither a trailing backslash nor the long prefix may change the answer, and a regular
        // file does not count as a folder.
        BOOL exists;
    } exists[] = {
        { dir.Wide(), TRUE },
        { dir.Wide() + u"\\", TRUE },
        { u"\\\\?\\" + dir.Wide(), TRUE },
        { u"/", TRUE },
        { dir.Wide("file"), FALSE },
        { dir.Wide("none"), FALSE },
        { u"", FALSE },
    };
    for (const auto& e : exists)
        EXPECT_EQ(VekFolderExists(e.path.c_str()), e.exists) << Narrow(CString(e.path));
    EXPECT_FALSE(VekFolderExists(nullptr));

    // Either separator, trailing ones or none.
    EXPECT_TRUE(VekCreateFolderTree(CString(dir.Wide() + u"/a\\b\\")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b"));
    // A tree that is already there counts as success.
    EXPECT_TRUE(VekCreateFolderTree(CString(dir.Wide() + u"/a/b")));
    EXPECT_TRUE(VekCreateFolderTree(CString(dir.Wide() + u"/c/d//")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "c" / "d"));
    // A file in the way of a level.
    EXPECT_FALSE(VekCreateFolderTree(CString(dir.Wide() + u"/file/sub")));
    // Empty text names no folder and fails, whereas the root exists already and succeeds.
    EXPECT_FALSE(VekCreateFolderTree(CString()));
    EXPECT_TRUE(VekCreateFolderTree(CString(u"/")));
}

TEST(VekPathTest, SettingsFolderIsMadeBelowTheApplicationData)
{
    CTempDir dir;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the text that getenv returned; afterwards the pointer
    // serves only as a null check.
    const std::string saved = before != nullptr ? before : "";
    // The two upper levels exist beforehand, which leaves only 5.00 for the call to make.
    std::filesystem::create_directories(dir.Path() / "Orvane" / "Kavel");
    setenv("XDG_CONFIG_HOME", dir.Narrow().c_str(), 1);
    WCHAR folder[VEK_SETTINGS_FOLDER_SIZE] {};
    EXPECT_EQ(GetVekSettingsFolder(folder), S_OK);
    EXPECT_EQ(std::u16string(folder), dir.Wide() + u"/Orvane/Kavel/5.00");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "Orvane" / "Kavel" / "5.00"));
    EXPECT_EQ(GetVekSettingsFolder(nullptr), E_POINTER);

    // A path that would not fit is refused rather than cut: the folder
    // itself fits in 260 characters, the settings folder below it not.
    ASSERT_LT(dir.Narrow().size(), 240u);
    // The assertion above keeps the subtraction from wrapping below zero. The folder is 251
    // characters long, and /Orvane/Kavel/5.00 adds 18, which makes 269 and exceeds the limit.
    const std::string deep = dir.Narrow() + "/" + std::string(250 - dir.Narrow().size(), 'x');
    std::filesystem::create_directories(deep);
    setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
    EXPECT_EQ(GetVekSettingsFolder(folder), MakeHResult(0x800700CE));
    // A variable that was unset must be removed again, because setting it to an empty text would
    // leave it defined.
    if (before != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
