/*
 * Checks CImcReader by writing small XML playlists to a temporary folder and loading them back.
 * Clip and Cm build the XML for one clip and one skip range; a test joins them into a document,
 * and the fixture's Load stores it as list.imc and hands the path to the reader. The tests then
 * look at the returned HRESULT and at the reader's public members. They cover the choice of clip
 * and skip points, text encodings, refused documents and external entities.
 */
#include "discwright/engine/CImcReader.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The arguments go into the XML unescaped, so a caller must pass text that is valid there. An
// empty unit leaves the Unit element out altogether instead of writing an empty one.
std::string Clip(const std::string& index, const std::string& name, const std::string& unit = "",
    const std::string& start = "0", const std::string& length = "1000")
{
    return "<Clip><Index>" + index + "</Index><Name>" + name + "</Name>"
        + (unit.empty() ? "" : "<Unit>" + unit + "</Unit>") + "<Start>" + start + "</Start><Length>" + length
        + "</Length></Clip>";
}

std::string Cm(const std::string& start, const std::string& end, const std::string& unit = "")
{
    return "<CM>" + (unit.empty() ? "" : "<Unit>" + unit + "</Unit>") + "<Start>" + start + "</Start><End>" + end
        + "</End></CM>";
}

class ImcReaderTest : public ::testing::Test {
protected:
    // The same file name serves each call, so a test that loads several documents has only the
    // latest one on disk.
    HRESULT Load(const std::string& text, CImcReader& reader)
    {
        WriteWholeFile(m_folder.Path() / "list.imc", text);
        return reader.Load(CString(m_folder.Wide("list.imc")));
    }

    CTempDir m_folder;
};

TEST_F(ImcReaderTest, ReadsTheClipAndTheSkipPointsInsideIt)
{
    CImcReader reader;
    // Index 0 is wanted, not the first clip in the file, and the space in " 0" must not hide it.
    // Of the ranges, 100 to 200 and 800 to 900 are expected back. The others end before they start
    // (300 to 299), reach the clip length (5000), use another unit, start before the clip does (50
    // against 100) or have no End.
    const std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist>\n  <ClipList>\n    "
        + Clip("1", "other.mxf") + "\n    " + Clip(" 0", "D:\\clips\\take \xc3\xa9.mxf", "frames", "100", "5000")
        + "\n  </ClipList>\n  <CMList>\n    " + Cm("100", "200") + Cm("300", "299") + Cm("400", "5000")
        + Cm("600", "700", "Seconds") + Cm("800", "900", "FRAMES") + Cm("50", "120") + "<CM><Start>1</Start></CM>"
        + "\n  </CMList>\n</playlist>\n";
    ASSERT_EQ(Load(file, reader), S_OK);
    EXPECT_EQ(reader.m_strClipName, CString(u"D:\\clips\\take \u00e9.mxf"));
    EXPECT_EQ(reader.m_ullClipStart, 100u);
    EXPECT_EQ(reader.m_ullClipLength, 5000u);
    ASSERT_EQ(reader.m_skipPoints.size(), 2u);
    EXPECT_EQ(reader.m_skipPoints[0].start, 100u);
    EXPECT_EQ(reader.m_skipPoints[0].end, 200u);
    EXPECT_EQ(reader.m_skipPoints[1].start, 800u);
}

// Shift_JIS files are read as Windows reads them: 0x5C and 0x7E stay the
// backslash and the tilde, the double-byte characters are Japanese.
TEST_F(ImcReaderTest, ShiftJisPathsKeepTheirBackslashes)
{
    for (const char* declared : { "Shift_JIS", "shift_jis", "SJIS" }) {
        SCOPED_TRACE(declared);
        CImcReader reader;
        // "D:\映像\~take.mxf": 0x89 0x66 0x91 0x9C are the two kanji.
        const std::string file = std::string("<?xml version=\"1.0\" encoding=\"") + declared + "\"?>\n<playlist><ClipList>"
            + Clip("0", "D:\\\x89\x66\x91\x9C\\~take.mxf") + "</ClipList><CMList>" + Cm("1", "2")
            + "</CMList></playlist>\n";
        ASSERT_EQ(Load(file, reader), S_OK);
        // The second byte of the first kanji, 0x66, is also the ASCII letter f, so the bytes must
        // be decoded in pairs for the name to come out right.
        EXPECT_EQ(reader.m_strClipName, CString(u"D:\\\u6620\u50cf\\~take.mxf"));
    }
}

TEST_F(ImcReaderTest, RefusesWhatBreaksTheRules)
{
    const std::string list = "<CMList/>";
    // The first row is the valid form, which shows that the rows after it fail for their own
    // defect. 4294967296 is 2 to the power 32: cut to 32 bits it would become 0 and pass for the
    // wanted index.
    struct CCase {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        { "empty CMList", "<PlayList><ClipList>" + Clip("0", "a") + "</ClipList>" + list + "</PlayList>", true },
        { "no CMList", "<PlayList><ClipList>" + Clip("0", "a") + "</ClipList></PlayList>", false },
        { "other root", "<Play><ClipList>" + Clip("0", "a") + "</ClipList>" + list + "</Play>", false },
        { "no clip", "<PlayList><ClipList/>" + list + "</PlayList>", false },
        { "no ClipList", "<PlayList>" + Clip("0", "a") + list + "</PlayList>", false },
        { "index 1 only", "<PlayList><ClipList>" + Clip("1", "a") + "</ClipList>" + list + "</PlayList>", false },
        { "index past 32 bits", "<PlayList><ClipList>" + Clip("4294967296", "a") + "</ClipList>" + list + "</PlayList>",
            false },
        { "other unit", "<PlayList><ClipList>" + Clip("0", "a", "Seconds") + "</ClipList>" + list + "</PlayList>", false },
        { "no length", "<PlayList><ClipList><Clip><Index>0</Index><Name>a</Name><Start>0</Start></Clip></ClipList>" + list
                + "</PlayList>",
            false },
        { "not XML", "this is not XML <", false },
        { "unclosed", "<PlayList><ClipList>", false },
    };
    for (const CCase& c : cases) {
        CImcReader reader;
        const HRESULT hr = Load(c.text, reader);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << c.what;
    }
    // Calls the reader directly, because the fixture's Load would create a file first.
    CImcReader missing;
    EXPECT_TRUE(FAILED(missing.Load(CString(m_folder.Wide("missing.imc")))));
}

TEST_F(ImcReaderTest, NeverFetchesOrExpandsExternalEntities)
{
    WriteWholeFile(m_folder.Path() / "secret.txt", "SECRET");
    const std::string file = "<?xml version=\"1.0\"?>\n<!DOCTYPE PlayList SYSTEM \"" + (m_folder.Path() / "list.dtd").string()
        + "\" [<!ENTITY leak SYSTEM \"file://" + (m_folder.Path() / "secret.txt").string()
        + "\">]>\n<PlayList><ClipList><Clip><Index>0</Index><Name>x&leak;</Name><Start>0</Start><Length>9</Length>"
          "</Clip></ClipList><CMList/></PlayList>";
    CImcReader reader;
    const HRESULT hr = Load(file, reader);
    // Refusing the document and loading it without the entity's text are both accepted; what must
    // not happen is that the content of secret.txt shows up in the clip name.
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(reader.m_strClipName.Find(u"SECRET"), -1);
    }
}

} // namespace
