/*
 * Writes small XML documents into a temporary folder, loads each through CGFItemInfo and compares
 * the columns, media paths and play list entries it then gives. ClipXml builds a complete clip
 * whose single values a test can replace, so a failed load points at the one thing changed. The
 * fixture keeps COM running around each test and puts the document on disk, since Load takes a
 * folder and a file name. Load results are checked first, because the getters are only of interest
 * after S_OK.
 */
#include "ingest/cardtake/GFItemInfo.h"

#include "ingest/framework/tests/TestText.h"

#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A clip information file in the card's layout, with values to replace.
std::string ClipXml(std::map<std::string, std::string> values = {}, const std::string& videoFiles = "",
    const std::string& audioElements = "")
{
    // A key that the text below never asks for is ignored without a word, so a misspelt key tests
    // the default document.
    auto v = [&](const std::string& key, const std::string& fallback) {
        const auto found = values.find(key);
        return found == values.end() ? fallback : found->second;
    };
    // Empty means "use the default", so a test that wants no video files has to pass some other
    // element, such as <Nothing/>. A given videoFiles also makes the "FileName" value unused.
    const std::string files = videoFiles.empty()
        ? "<VideoFiles count=\"1\"><File><FileName>" + v("FileName", "0003MC.MXF") + "</FileName></File></VideoFiles>"
        : videoFiles;
    const std::string audios = audioElements.empty()
        ? "<Audio><AudioFiles count=\"1\"><File><FileName>0003A1.MXF</FileName></File></AudioFiles></Audio>"
        : audioElements;
    // Values are pasted in unescaped, so a replacement holding < or & would break the XML itself
    // and fail the load for another reason.
    return "<?xml version=\"1.0\"?>\n<Clip gid=\"" + v("gid", "0123ABCD") + "\">" + "<No.>" + v("No.", "3") + "</No.>"
        + "<Title>Morning news</Title><StartDate>2026-12-01</StartDate><EndDate>2026-12-02</EndDate>"
        + "<ClipDuration>" + v("ClipDuration", "1800") + "</ClipDuration>"
        + "<StartTC>01:00:00:00</StartTC><DropFrame>" + v("DropFrame", "false") + "</DropFrame>"
        + "<UBits>00000000</UBits><InputSource>SDI</InputSource>"
        + "<Device><Manufacturer>Maker</Manufacturer><Model>GF-1</Model><SerialNo.>42</SerialNo.></Device>"
        + "<ClipMemo>memo</ClipMemo>"
        + "<Video><VideoCodec>MPEG2</VideoCodec><GOPStructure>LongGOP</GOPStructure><ChromaFormat>4:2:0</ChromaFormat>"
        + "<Bitrate>50000000</Bitrate><DisplaySize>" + v("DisplaySize", "1920x1080") + "</DisplaySize>"
        + "<AspectRatio>16:9</AspectRatio><FrameRate>" + v("FrameRate", "59.94i") + "</FrameRate>" + files
        + "</Video>"
        + "<Audios><AudioCodec>LPCM</AudioCodec><Channels>2</Channels><BitsPerSample>24</BitsPerSample>"
        + "<SamplesPerSec>48000</SamplesPerSec>" + audios + "</Audios></Clip>";
}

class GFItemInfoTest : public ::testing::Test {
protected:
    // The programs start COM on each thread that reads a card.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
    CTempDir m_dir;
    // Each document goes to the same info.xml, so a test may load many, one after another, into
    // separate objects.
    HRESULT Load(CGFItemInfo& info, const std::string& xml)
    {
        WriteWholeFile(m_dir.Path() / "info.xml", xml);
        return info.Load(CString(m_dir.Wide().c_str()), u"info.xml");
    }
};

TEST_F(GFItemInfoTest, AClipFillsEveryColumnAndListsItsMediaInOrder)
{
    CGFItemInfo info;
    const std::string audios
        = "<Audio><AudioFiles count=\"2\"><File><FileName>A1.MXF</FileName></File><File><FileName>A2.MXF</FileName></File></AudioFiles></Audio>"
          "<Audio><AudioFiles count=\"2\"><File><FileName>A3.MXF</FileName></File><File><FileName>A4.MXF</FileName></File></AudioFiles></Audio>";
    ASSERT_EQ(Load(info, ClipXml({}, "", audios)), S_OK);
    // Indexed by column number. Column 1 is worked out: 1800 frames at 30 a second are 60 seconds.
    // Column 17 is 4 although Channels says 2, and the sort key test gets 4 with a single Audio
    // element too, so the number of Audio elements does not set it.
    const char* const texts[] = { "Morning news", "00:01:00:00", "01:00:00:00", "00000000", "SDI", "Maker", "GF-1", "42",
        "memo", "MPEG2", "LongGOP", "4:2:0", "50000000", "1920x1080", "16:9", "59.94i", "LPCM", "4", "24", "48000",
        "2026-12-01", "2026-12-02", "", "", "false" };
    // The table has 25 entries, 0 to 24, so kTextCount must not grow past that without a new entry
    // here.
    for (int i = 0; i < CGFItemInfo::kTextCount; ++i) {
        CString text;
        info.GetColumnText(text, i, false);
        EXPECT_EQ(Narrow(text), texts[i]) << i;
    }
    EXPECT_EQ(info.Number(), 3);
    EXPECT_EQ(info.DurationFrames(), 1800);
    EXPECT_EQ(Narrow(info.Gid()), "0123ABCD");
    EXPECT_EQ(Narrow(info.ThumbnailPath()), "PIC/0003TYPC.bmp");
    // One video file and two from each of the two Audio elements. An index outside 0 to 4 gives an
    // empty path.
    ASSERT_EQ(info.GetMediaFileCount(), 5);
    const char* const media[] = { "VIDEO/0003MC.MXF", "AUDIO/A1.MXF", "AUDIO/A2.MXF", "AUDIO/A3.MXF", "AUDIO/A4.MXF" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Narrow(info.GetMediaFile(i)), media[i]);
    EXPECT_EQ(Narrow(info.GetMediaFile(5)), "");
    EXPECT_EQ(Narrow(info.GetMediaFile(-1)), "");
    CString outside;
    info.GetColumnText(outside, 25, false);
    EXPECT_TRUE(outside.IsEmpty());
}

TEST_F(GFItemInfoTest, SortKeysPadNumbersAndSplitDisplaySizes)
{
    CGFItemInfo info;
    ASSERT_EQ(Load(info, ClipXml()), S_OK);
    // Numbers are filled with zeros to nine digits, so that comparing them as text sorts them by
    // value: 50000000 becomes 050000000. A display size loses its x, and a title stays as it is.
    const std::map<int, std::string> keys = { { 12, "050000000" }, { 13, "19201080" }, { 17, "000000004" },
        { 18, "000000024" }, { 19, "000048000" }, { 0, "Morning news" } };
    for (const auto& [column, key] : keys) {
        CString text;
        info.GetColumnText(text, column, true);
        EXPECT_EQ(Narrow(text), key) << column;
    }
    CGFItemInfo upper;
    ASSERT_EQ(Load(upper, ClipXml({ { "DisplaySize", "1920X1080" } })), S_OK);
    CString text;
    upper.GetColumnText(text, 13, true);
    EXPECT_EQ(Narrow(text), "1920X1080") << "only a lowercase x splits";
}

TEST_F(GFItemInfoTest, DurationsAndTheStartSeparatorFollowTheDropFrameText)
{
    struct CCase {
        const char* rate;
        const char* drop;
        // Kept as text because one case, 2147483648, does not fit a signed 32-bit integer.
        const char* frames;
        const char* duration;
        const char* start;
    };
    // Frames are divided by the whole timecode rate: 30 for 59.94i, 60 for 59.94p, 25 for 50i and
    // 24 for the 23.98p rate. Drop frame skips two numbers a minute except each tenth, so ten
    // minutes are 18000 - 9 * 2 = 17982 frames. A count of 2^31 gives dashes.
    const CCase cases[] = {
        { "59.94i", "false", "1800", "00:01:00:00", "01:00:00:00" },
        { "59.94i", "true", "17982", "00:10:00;00", "01:00:00;00" },
        { "59.94p", "false", "3600", "00:01:00:00", "01:00:00:00" },
        { "50i", "false", "1500", "00:01:00:00", "01:00:00:00" },
        { "23.98pOver59.94p2-3-3-2pd", "false", "1440", "00:01:00:00", "01:00:00:00" },
        { "59.94i", "false", "2147483648", "--:--:--:--", "01:00:00:00" },
        // Texts no list knows: the clip stays, its duration unknown.
        { "29.97p", "false", "1800", "", "01:00:00:00" },
        { "59.94i", "True", "1800", "", "01:00:00:00" },
    };
    for (const CCase& c : cases) {
        CGFItemInfo info;
        ASSERT_EQ(Load(info, ClipXml({ { "FrameRate", c.rate }, { "DropFrame", c.drop }, { "ClipDuration", c.frames } })),
            S_OK)
            << c.rate << " " << c.drop;
        EXPECT_EQ(Narrow(info.Text(CGFItemInfo::TEXT_DURATION)), c.duration) << c.rate << " " << c.drop;
        // The document holds 01:00:00:00 in each case, so the semicolon comes from the load and
        // not from the card.
        EXPECT_EQ(Narrow(info.Text(CGFItemInfo::TEXT_START_TC)), c.start) << c.rate << " " << c.drop;
    }
}

TEST_F(GFItemInfoTest, MissingValuesAndUnsafeNamesFailTheLoad)
{
    CGFItemInfo plain;
    EXPECT_EQ(Load(plain, ClipXml({}, "<Nothing/>")), S_OK) << "no VideoFiles: only the audio";
    EXPECT_EQ(plain.GetMediaFileCount(), 1);

    const std::string full = ClipXml();
    for (const char* required : { "<No.>3</No.>", "<Title>Morning news</Title>", "<UBits>00000000</UBits>",
             "<SerialNo.>42</SerialNo.>", "<ClipMemo>memo</ClipMemo>", "<SamplesPerSec>48000</SamplesPerSec>",
             "<Channels>2</Channels>" }) {
        std::string xml = full;
        // The text must match ClipXml's default exactly: if find returns npos, erase throws.
        // Starting from a fresh copy leaves just one element missing each time.
        xml.erase(xml.find(required), std::string(required).size());
        CGFItemInfo info;
        EXPECT_EQ(Load(info, xml), E_FAIL) << required;
    }
    // Media names become part of a path such as VIDEO/0003MC.MXF, so separators, a drive colon and
    // the dot names must not get through. The gid is held to the same rule.
    for (const char* name : { "../../etc/passwd", "sub/clip.MXF", "..", ".", "C:clip", "a\\b" }) {
        CGFItemInfo info;
        EXPECT_EQ(Load(info, ClipXml({ { "FileName", name } })), E_FAIL) << name;
        CGFItemInfo gid;
        EXPECT_EQ(Load(gid, ClipXml({ { "gid", name } })), E_FAIL) << name;
    }
    CGFItemInfo count;
    EXPECT_EQ(Load(count, ClipXml({}, "<VideoFiles count=\"2\"><File><FileName>a.MXF</FileName></File></VideoFiles>")),
        E_FAIL)
        << "fewer files than counted";
    // Well-formed XML, but its root is neither a Clip nor a PlayList. The next document has a
    // known root that is never closed.
    CGFItemInfo other;
    EXPECT_EQ(Load(other, "<Bin/>"), E_FAIL);
    CGFItemInfo broken;
    EXPECT_EQ(Load(broken, "<Clip gid=\"x\">"), E_FAIL);
}

TEST_F(GFItemInfoTest, APlayListReadsItsEntries)
{
    const std::string entry = "<InOut><BinNo.>1</BinNo.><ClipNo.>3</ClipNo.><InFrame>10</InFrame><OutFrame>20</OutFrame>"
                              "<AudioOffset>0</AudioOffset></InOut>";
    const auto playlist = [&](const std::string& drop, const std::string& list) {
        return "<PlayList gid=\"P1\"><Title>Cut</Title><CreatedDate>c</CreatedDate><ModifiedDate>m</ModifiedDate>"
               "<PlayDuration>30</PlayDuration><StartTC>00:00:10:00</StartTC><DropFrame>"
            + drop + "</DropFrame><UBits>u</UBits>" + list + "</PlayList>";
    };
    CGFItemInfo info;
    ASSERT_EQ(Load(info, playlist("true", "<List count=\"2\">" + entry + entry + "</List>")), S_OK);
    ASSERT_EQ(info.GetInOutCount(), 2);
    EXPECT_EQ(info.GetInOutEntry(1)->clipNo, 3u);
    EXPECT_EQ(info.GetInOutEntry(1)->outFrame, 20u);
    // An index past the last entry gives a null pointer, so callers have to check before they use
    // it.
    EXPECT_EQ(info.GetInOutEntry(2), nullptr);
    EXPECT_EQ(Narrow(info.Text(CGFItemInfo::TEXT_START_TC)), "00:00:10;00");
    // Column 22 holds the play list's CreatedDate. For a clip the same column is empty.
    EXPECT_EQ(Narrow(info.Text(22)), "c");
    EXPECT_TRUE(info.Text(CGFItemInfo::TEXT_DURATION).IsEmpty()) << "made later from its first clip";
    EXPECT_TRUE(info.ThumbnailPath().IsEmpty());

    CGFItemInfo capital;
    ASSERT_EQ(Load(capital, playlist("True", "<List count=\"1\">" + entry + "</List>")), S_OK);
    EXPECT_EQ(Narrow(capital.Text(CGFItemInfo::TEXT_START_TC)), "00:00:10:00") << "True is stored, not recognised";
    // A play list needs at least one entry: a count of 0 fails even though it agrees with the
    // list. The last case counts 2 and holds 1.
    CGFItemInfo empty;
    EXPECT_EQ(Load(empty, playlist("false", "<List count=\"0\"></List>")), E_FAIL);
    CGFItemInfo short_;
    EXPECT_EQ(Load(short_, playlist("false", "<List count=\"2\">" + entry + "</List>")), E_FAIL);
}

} // namespace
