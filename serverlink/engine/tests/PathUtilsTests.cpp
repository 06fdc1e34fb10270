/*
 * Checks the path helpers, first on plain text and then against real folders. A backslash as
 * separator selects the local rules, where both slashes are read and '/' is written; '/' selects
 * the server rules, where a backslash is an ordinary character. A null path gives an empty string
 * or FALSE. The folder tests work in a temporary directory, and the UserFolders tests also point
 * the home and XDG variables into it and put them back afterwards.
 */
#include "serverlink/engine/AppFolders.h"
#include "serverlink/engine/PathUtils.h"

#include "platform/shell/ShellFolders.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Widens byte by byte, which is right for ASCII only, so the temporary paths have to be ASCII.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(PathUtils, JoinsAppendsAndStrips)
{
    struct Case {
        const char16_t* base;
        const char16_t* relative;
        WCHAR separator;
        const char16_t* joined;
    };
    // Separators at the start of the relative part are dropped, and one is added only if the base
    // does not end in one. An empty side adds none, so a lone name does not become a path from the
    // root.
    const Case cases[] = {
        { u"/work/", u"\\\\clip.gxf", u'\\', u"/work/clip.gxf" }, // a local join writes '/'
        { u"/work", u"clip.gxf", u'\\', u"/work/clip.gxf" },
        { u"/work\\", u"/clip.gxf", u'\\', u"/work\\clip.gxf" },  // both separators are read
        { u"", u"a", u'\\', u"a" },
        { u"/work", u"", u'\\', u"/work" },
        { u"/GXF", u"clip.gxf", u'/', u"/GXF/clip.gxf" },
        { u"/GXF/", u"//clip.gxf", u'/', u"/GXF/clip.gxf" },
        { u"/GXF", u"\\clip.gxf", u'/', u"/GXF/\\clip.gxf" },   // on a server only '/' separates
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPathWithSeparator(c.base, c.relative, c.separator), c.joined) << "base " << testing::PrintToString(CString(c.base));
    // Unlike an empty base, a null one gives nothing at all, even with a relative part.
    EXPECT_EQ(JoinPathWithSeparator(nullptr, u"a", u'\\'), u"");

    EXPECT_EQ(AppendSeparator(u"/a", u'\\'), u"/a/");
    // By local rules the backslash already ends the path; by server rules, in the next line, it
    // does not, and a '/' follows it.
    EXPECT_EQ(AppendSeparator(u"/a\\", u'\\'), u"/a\\");
    EXPECT_EQ(AppendSeparator(u"/a\\", u'/'), u"/a\\/");
    // Stays empty, since a '/' here would mean the root.
    EXPECT_EQ(AppendSeparator(u"", u'/'), u"");
    EXPECT_EQ(AppendSeparator(nullptr, u'/'), u"");

    // Takes off at most one '/', and no backslash. The root becomes an empty string, and a double
    // slash keeps its first.
    EXPECT_EQ(StripTrailingSlash(u"/GXF/"), u"/GXF");
    EXPECT_EQ(StripTrailingSlash(u"/"), u"");
    EXPECT_EQ(StripTrailingSlash(u"/GXF//"), u"/GXF/");
    EXPECT_EQ(StripTrailingSlash(u"C\\"), u"C\\");
    EXPECT_EQ(StripTrailingSlash(nullptr), u"");
}

TEST(PathUtils, SplitsAndReplacesExtensions)
{
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
    };
    // The extension starts at the last dot after the last separator: the dot in "/a.b/c" belongs
    // to the folder, and "clip." has the extension ".". The folder keeps its closing separator, so
    // the three parts joined give the path again.
    const Case cases[] = {
        { u"/GXF/clip.gxf", u"/GXF/", u"clip", u".gxf" },
        { u"/a.b/c", u"/a.b/", u"c", u"" },
        { u"C:\\work\\clip.tar.gz", u"C:\\work\\", u"clip.tar", u".gz" },
        { u"clip.", u"", u"clip", u"." },
        { u"/work/", u"/work/", u"", u"" },
        { u"", u"", u"", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CString(c.path)));
        // Preset so that the check below proves it was cleared. Even for "C:\work" the drive stays
        // part of the folder.
        CString drive(u"x");
        CString folder;
        CString name;
        CString extension;
        ASSERT_TRUE(SplitPath(c.path, &drive, &folder, &name, &extension));
        EXPECT_EQ(drive, u"");
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
        EXPECT_EQ(GetPathFolder(c.path), c.folder);
        EXPECT_EQ(GetPathFileName(c.path), CString(c.name) + c.extension);
        EXPECT_EQ(GetPathExtension(c.path), c.extension);
    }
    EXPECT_FALSE(SplitPath(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetPathFolder(nullptr), u"");

    EXPECT_EQ(ReplacePathExtension(u"/GXF/clip.gxf", u".mxf"), u"/GXF/clip.mxf");
    EXPECT_EQ(ReplacePathExtension(u"/GXF/clip", u".avi"), u"/GXF/clip.avi");

    // A folder far longer than the old fixed buffers is kept whole.
    const CString deep = CString(u"/") + CString(u'd', 600) + u"/" + CString(u'n', 300) + u".gxf";
    EXPECT_EQ(ReplacePathExtension(deep, u".mxf"), deep.Left(deep.GetLength() - 4) + u".mxf");
    // One slash, 600 letters and the closing slash make 602.
    EXPECT_EQ(GetPathFolder(deep).GetLength(), 602);
}

TEST(PathUtils, FolderTestsAndCreation)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "file", "x");
    const CString root(dir.Wide());
    EXPECT_TRUE(FolderExists(root));
    EXPECT_TRUE(FolderExists(u"/"));
    EXPECT_FALSE(FolderExists(W(dir.Narrow("file")).c_str())) << "a file is no folder";
    EXPECT_FALSE(FolderExists(W(dir.Narrow("missing")).c_str()));
    EXPECT_FALSE(FolderExists(nullptr));
    EXPECT_FALSE(FolderExists(u""));
    EXPECT_TRUE(PathExists(W(dir.Narrow("file")).c_str()));
    // PathExists takes a pattern too: "f*" matches "file".
    EXPECT_TRUE(PathExists(W(dir.Narrow("f*")).c_str()));
    EXPECT_FALSE(PathExists(W(dir.Narrow("missing")).c_str()));

    // Nested levels for a file's path, with either separator.
    const std::u16string clip = W(dir.Narrow("a")) + u"\\b/c\\clip.mxf";
    // TRUE says that the last part is a file name, so a, b and c are made but clip.mxf is not.
    // With FALSE the last part is a folder as well.
    EXPECT_TRUE(CreateFolderPath(clip.c_str(), TRUE));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b" / "c"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a" / "b" / "c" / "clip.mxf"));
    EXPECT_TRUE(CreateFolderPath(clip.c_str(), TRUE)) << "levels that exist are fine";
    // Doubled and closing slashes add no empty level.
    EXPECT_TRUE(CreateFolderPath(W(dir.Narrow("x//y/")).c_str(), FALSE));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "x" / "y"));
    EXPECT_TRUE(CreateFolderPath(u"/", FALSE));

    struct Refused {
        const char* why;
        std::u16string path;
    };
    // The first two fail in the file system: a file cannot hold a folder, and a name of 300
    // letters is over the usual limit of 255. The others fail for want of an absolute folder to
    // start from.
    const Refused refused[] = {
        { "a file in the way", W(dir.Narrow("file")) + u"/sub" },
        { "a level that cannot be made", W(dir.Narrow(std::string(300, 'n'))) + u"/sub" },
        { "a relative path", u"relative/sub" },
        { "a file path without a folder", u"clip.mxf" },
    };
    // Only "clip.mxf" is passed as a file path; the rest are folders.
    for (const Refused& r : refused)
        EXPECT_FALSE(CreateFolderPath(r.path.c_str(), r.path == u"clip.mxf")) << r.why;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "file" / "sub"));
    EXPECT_FALSE(CreateFolderPath(nullptr, FALSE));
}

// A fresh set of the user's folders for one test.
class UserFolders : public ::testing::Test {
protected:
    // The old values are saved before any is changed. An unset variable is kept as nullopt, apart
    // from one that is set but empty, so that TearDown can unset it again.
    void SetUp() override
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", m_dir.Narrow("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.Narrow("config").c_str(), 1);
        // Only the home folder is made, since it is the last resort for the output folder and has
        // to exist.
        std::filesystem::create_directory(m_dir.Path() / "home");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

    // Lists the videos and documents variables too: SetUp leaves them alone, but the tests set
    // them.
    static constexpr const char* kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_VIDEOS_DIR", "XDG_DOCUMENTS_DIR" };
    CTempDir m_dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(UserFolders, DefaultOutputFolderFallsBackButNeverToTheRoot)
{
    WriteWholeFile(m_dir.Path() / "file", "x");
    // A path below a regular file can be neither found nor made, which forces the next fallback.
    const std::string impossible = m_dir.Narrow("file") + "/below";

    setenv("XDG_VIDEOS_DIR", m_dir.Narrow("videos").c_str(), 1);
    EXPECT_EQ(GetDefaultOutputFolder(), CString(W(m_dir.Narrow("videos"))));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() / "videos")) << "made when missing";

    setenv("XDG_VIDEOS_DIR", impossible.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", m_dir.Narrow("docs").c_str(), 1);
    std::filesystem::create_directory(m_dir.Path() / "docs");
    // With the videos folder out of reach, a Videos folder is made inside the documents folder.
    EXPECT_EQ(GetDefaultOutputFolder(), CString(W(m_dir.Narrow("docs") + "/Videos")));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Path() / "docs" / "Videos"));

    setenv("XDG_DOCUMENTS_DIR", impossible.c_str(), 1);
    // Both are out of reach now, so the home folder itself is the answer, with nothing added.
    EXPECT_EQ(GetDefaultOutputFolder(), CString(W(m_dir.Narrow("home"))));
}

TEST_F(UserFolders, ModuleAndSpecialFolders)
{
    const CString program = GetModuleFolder();
    ASSERT_FALSE(program.IsEmpty());
    // The closing slash lets callers append a file name directly.
    EXPECT_EQ(program[program.GetLength() - 1], u'/');
    EXPECT_TRUE(FolderExists(program));
    char16_t buffer[kFolderBufferChars];
    EXPECT_TRUE(GetModuleFolderPath(nullptr, buffer));
    EXPECT_EQ(CString(buffer), program);
    // A made-up handle that belongs to no loaded module.
    EXPECT_FALSE(GetModuleFolderPath(reinterpret_cast<HMODULE>(std::uintptr_t { 0x5 }), buffer));

    setenv("XDG_DOCUMENTS_DIR", m_dir.Narrow("docs").c_str(), 1);
    // This has to come before the call with TRUE, which makes the folder.
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL, FALSE), u"") << "missing and not to be made";
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL, TRUE), CString(W(m_dir.Narrow("docs"))));
    EXPECT_TRUE(GetSpecialFolderBuffer(CSIDL_PERSONAL, buffer));
    EXPECT_EQ(CString(buffer), CString(W(m_dir.Narrow("docs"))));
}

} // namespace
