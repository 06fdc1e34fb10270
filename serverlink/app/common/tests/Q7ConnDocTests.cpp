// Connection documents' virtual paths and path IDs on POSIX folders, and the
// list filter test.
#include "serverlink/app/common/Q7ConnDoc.h"

#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include <gtest/gtest.h>

namespace {

// Returns the text by value, so a test can compare it within one expression.
CString VirtualPath(const CQ7ConnDoc& doc, LPCWSTR relative, BOOL folder)
{
    CString out;
    return doc.MakeVirtualPath(out, relative, folder);
}

} // namespace

// Each row joins a root path and a relative path. For a folder the expected text has ":" after the
// root, so "/media/clips/" with "\sub\deeper" becomes "*LOCAL/media/clips/:/sub/deeper/". A file
// gets neither the ":" nor a closing slash.
TEST(Q7ConnDoc, VirtualPathsOfPosixFolders)
{
    struct Case {
        int kind;
        const char16_t* rootPath;
        const char16_t* relative;
        BOOL folder;
        const char16_t* path;
    };
    // The second and third rows differ only in the root's closing slash and must give the same
    // text. Backslashes in the relative path come out as "/".
    const Case cases[] = {
        { kConnDocLocal, u"/media/clips/", u"", TRUE, u"*LOCAL/media/clips/:/" },
        { kConnDocLocal, u"/media/clips/", u"clip01.gxf", FALSE, u"*LOCAL/media/clips/clip01.gxf" },
        { kConnDocLocal, u"/media/clips", u"clip01.gxf", FALSE, u"*LOCAL/media/clips/clip01.gxf" },
        { kConnDocLocal, u"/media/clips/", u"sub\\clip01.gxf", FALSE, u"*LOCAL/media/clips/sub/clip01.gxf" },
        { kConnDocLocal, u"/media/clips/", u"\\sub\\deeper", TRUE, u"*LOCAL/media/clips/:/sub/deeper/" },
        // No root path: the name and "/" are the root; a full path keeps its
        // folders and loses its leading "/".
        { kConnDocLocal, u"", u"", TRUE, u"*LOCAL/:/" },
        { kConnDocLocal, u"", u"/media/clips/clip01.gxf", FALSE, u"*LOCAL/media/clips/clip01.gxf" },
        // A request's server path loses both its leading slashes.
        { kConnDocFtp, u"", u"//q7srv/clips/a.gxf", FALSE, u"*FTP/q7srv/clips/a.gxf" },
        { kConnDocSan, u"//storage/", u"Bins\\News", TRUE, u"*SAN/storage/:/Bins/News/" },
    };
    // Iterates by reference because the case number in the failure text is the element's distance
    // from the start of the array.
    for (const Case& test : cases) {
        const CTestConnDoc doc(test.kind, test.rootPath);
        EXPECT_EQ(VirtualPath(doc, test.relative, test.folder), CString(test.path))
            << "case " << (&test - cases);
        // GetPathId is the path map's ID of that very text.
        EXPECT_EQ(doc.GetPathId(test.relative, test.folder), GetVirtualPathId(test.path));
    }

    // The document's root has no ":" mark, unlike the virtual path of the root folder. The same
    // variable is filled twice, so the second call must replace the text and not append to it.
    CString root;
    CTestConnDoc(kConnDocLocal).GetDocRoot(root);
    EXPECT_EQ(root, CString(u"*LOCAL/"));
    CTestConnDoc(kConnDocLocal, u"/media/clips/").GetDocRoot(root);
    EXPECT_EQ(root, CString(u"*LOCAL/media/clips/"));
}

// ParseVirtualPath takes an ID, so each path first goes into the path map through
// GetVirtualPathId. In "*LOCAL/media/clips/:/sub/" the root is the first 19 characters; the ":/"
// after it is dropped, "sub/" is kept and the flag becomes TRUE.
TEST(Q7ConnDoc, ParseVirtualPathGivesRootAndFolderFlag)
{
    const CTestConnDoc doc(kConnDocLocal, u"/media/clips/");
    struct Case {
        const char16_t* path;
        const char16_t* parsed;
        BOOL folder;
    };
    // The flag follows the ":" mark, not a closing slash: "*LOCAL/media/clips/" ends in "/" and
    // still gives FALSE.
    const Case cases[] = {
        { u"*LOCAL/media/clips/:/", u"*LOCAL/media/clips/", TRUE },
        { u"*LOCAL/media/clips/:/sub/", u"*LOCAL/media/clips/sub/", TRUE },
        { u"*LOCAL/media/clips/clip01.gxf", u"*LOCAL/media/clips/clip01.gxf", FALSE },
        // No longer than the root: as it is.
        { u"*LOCAL/media/clips/", u"*LOCAL/media/clips/", FALSE },
        { u"*LOCAL", u"*LOCAL", FALSE },
    };
    for (const Case& test : cases) {
        CString out;
        // Starts as 2, neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the
        // check.
        BOOL folder = 2;
        EXPECT_EQ(doc.ParseVirtualPath(out, GetVirtualPathId(test.path), &folder), CString(test.parsed));
        EXPECT_EQ(folder, test.folder) << "case " << (&test - cases);
        // The flag is optional.
        EXPECT_EQ(doc.ParseVirtualPath(out, GetVirtualPathId(test.path)), CString(test.parsed));
    }
    CString out;
    // IDs count up from 2, so this run does not reach 0xFFFFFFF0 and the lookup finds no path.
    // Starting from TRUE shows that the flag is cleared in that case too.
    BOOL folder = TRUE;
    EXPECT_EQ(doc.ParseVirtualPath(out, 0xFFFFFFF0u, &folder), CString());
    EXPECT_FALSE(folder);
}

// An ID belongs to the full path text and not to the document object that asked for it.
TEST(Q7ConnDoc, PathIdsAreStableAndCaseSensitive)
{
    const CTestConnDoc doc(kConnDocLocal, u"/media/clips/");
    const DWORD id = doc.GetPathId(u"Clip01.gxf", FALSE);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(doc.GetPathId(u"Clip01.gxf", FALSE), id);
    // A second document with the same kind and root builds the same text, so it gets the same
    // number.
    EXPECT_EQ(CTestConnDoc(kConnDocLocal, u"/media/clips/").GetPathId(u"Clip01.gxf", FALSE), id);
    EXPECT_NE(doc.GetPathId(u"clip01.gxf", FALSE), id);
    EXPECT_NE(doc.GetPathId(u"CLIP01.GXF", FALSE), id);
    // A file and a folder of the same name are two things.
    EXPECT_NE(doc.GetPathId(u"Clip01.gxf", TRUE), id);
}

// Two properties are the same when both the kind and the root path agree, the latter without
// regard to case. Against a, b differs only in the case of one letter, c in kind, and d in the
// folder.
TEST(Q7ConnDoc, PropertiesOfOneKindAreSameByRootIgnoringCase)
{
    const CTestConnDoc a(kConnDocLocal, u"/media/Clips/");
    const CTestConnDoc b(kConnDocLocal, u"/media/clips/");
    const CTestConnDoc c(kConnDocFtp, u"/media/clips/");
    const CTestConnDoc d(kConnDocLocal, u"/media/other/");
    EXPECT_TRUE(a.GetProp()->IsSame(b.GetProp().get()));
    EXPECT_FALSE(a.GetProp()->IsSame(c.GetProp().get()));
    EXPECT_FALSE(a.GetProp()->IsSame(d.GetProp().get()));
    EXPECT_FALSE(a.GetProp()->IsSame(nullptr));
    // The parts reach their document.
    EXPECT_EQ(a.GetProp()->GetDoc(), &a);
    // The test document hands SetParts nothing but a property object, so the connection manager
    // and the list control must come back empty.
    EXPECT_TRUE(a.GetSearchFields().empty());
    EXPECT_FALSE(a.GetConnMan());
    EXPECT_FALSE(a.GetListCtrl());
}

// The filter may stand anywhere in the text. A null or empty filter lets any text here through,
// while a filter with characters in it rejects a null text.
TEST(Q7ConnDoc, MatchesFilterTextIgnoresCase)
{
    struct Case {
        const char16_t* filter;
        const char16_t* text;
        BOOL matches;
    };
    // The capitals are in the filter in one row and in the text in another, so ignoring case on
    // one side alone would fail. "abcd" against "abc" covers a filter longer than its text.
    const Case cases[] = {
        { nullptr, u"anything", TRUE },
        { u"", u"anything", TRUE },
        { u"", u"", TRUE },
        { u"CLIP", u"my_clip01", TRUE },
        { u"clip01", u"MY_CLIP01.GXF", TRUE },
        { u"x", u"abc", FALSE },
        { u"abcd", u"abc", FALSE },
        { u"a", nullptr, FALSE },
    };
    for (const Case& test : cases)
        EXPECT_EQ(MatchesFilterText(test.filter, test.text), test.matches);
}
