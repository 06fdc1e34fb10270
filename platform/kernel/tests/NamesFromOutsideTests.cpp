/*
 * Checks how relative names are joined and looked up below a base folder, and which are refused.
 * The first test works on text alone through JoinBelowFolder and IsPlainFileName. The second
 * builds a real tree and looks names up in it, and the last covers the colon, which the second
 * argument of IsPlainFileName decides. Wide() and Narrow() convert through UTF-8, so that the
 * tables can hold plain literals.
 */
#include "platform/kernel/NamesFromOutside.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

CString Wide(const char* text)
{
    CString wide;
    CString::FromUtf8(text, wide);
    return wide;
}

std::string Narrow(const CString& text)
{
    std::string narrow;
    text.ToUtf8(narrow);
    return narrow;
}

} // namespace

TEST(NamesFromOutside, NamesFromOutsideJoinOnlyBelowTheirBase)
{
    struct CCase {
        const char* relative;
        const char* joined; // null: refused
    };
    // Either separator is accepted, and empty and "." parts vanish: "./a//b/." leaves a/b. A ".."
    // part is refused even where it would stay below the base, as in "x\..\a.XML", while dots
    // within a part, as in "a..b", are ordinary characters. A name that leaves nothing to join,
    // such as ".", is refused too.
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
        const bool ok = JoinBelowFolder(u"/card", Wide(c.relative), joined);
        EXPECT_EQ(ok, c.joined != nullptr) << c.relative;
        // `joined` is compared only after a success, so the test expects nothing of its content
        // after a refusal.
        if (ok && c.joined != nullptr) {
            EXPECT_EQ(Narrow(joined), c.joined) << c.relative;
        }
    }
    for (const char* name : { "a", "A.XML", "a..b" })
        EXPECT_TRUE(IsPlainFileName(Wide(name).View(), true)) << name;
    for (const char* name : { "", ".", "..", "a/b", "a\\b", "C:", "a\tb" })
        EXPECT_FALSE(IsPlainFileName(Wide(name).View(), true)) << name;
}

TEST(NamesFromOutside, LookupsTolerateCaseButNotTwoMatches)
{
    // Twin.xml and TWIN.XML side by side need a file system that distinguishes case.
    CTempDir dir;
    fs::create_directories(dir.Path() / "Bin01" / "VIDEO");
    WriteWholeFile(dir.Path() / "Bin01" / "VIDEO" / "a.mxf", "v");
    WriteWholeFile(dir.Path() / "Bin01" / "Twin.xml", "1");
    WriteWholeFile(dir.Path() / "Bin01" / "TWIN.XML", "2");
    const CString base(dir.Wide().c_str());
    CString found;
    // The result is relative to the base and spelled as on disk, not as asked for.
    ASSERT_TRUE(FindBelowFolder(base, u"BIN01/video/A.MXF", found));
    EXPECT_EQ(Narrow(found), "Bin01/VIDEO/a.mxf");
    ASSERT_TRUE(FindBelowFolder(base, u"Bin01\\TWIN.XML", found)) << "the exact name comes first";
    EXPECT_EQ(Narrow(found), "Bin01/TWIN.XML");
    // "twin.xml" equals neither entry exactly and matches both without case, so the lookup fails
    // rather than picking one.
    EXPECT_FALSE(FindBelowFolder(base, u"Bin01/twin.xml", found)) << "two entries match without case";
    EXPECT_FALSE(FindBelowFolder(base, u"Bin01/none.xml", found));
    EXPECT_FALSE(FindBelowFolder(base, u"../x", found));
    CString path;
    EXPECT_TRUE(FindFileBelowFolder(base, u"bin01/video/a.MXF", path));
    EXPECT_FALSE(FindFileBelowFolder(base, u"bin01/video", path)) << "a folder is no file";
}

TEST(NamesFromOutside, APlainNameMayHoldAColonUnlessItIsRefused)
{
    EXPECT_TRUE(IsPlainFileName(u"a:b"));
    EXPECT_FALSE(IsPlainFileName(u"a:b", true));
    // The last two hold the control characters DEL and ESC, which are refused even where a colon
    // is allowed.
    for (const char16_t* name : { u"", u".", u"..", u"a/b", u"a\\b", u"a\x7f", u"\x1b[1m" })
        EXPECT_FALSE(IsPlainFileName(name));
}
