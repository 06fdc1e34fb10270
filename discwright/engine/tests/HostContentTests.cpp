/*
 * Checks the text record that describes one piece of editor content, in both directions.
 * Constructing a content or calling ParseRecord fills m_info from the text; FormatRecord writes
 * m_info back into m_strRecord, and several tests feed that text to a second content to compare
 * the two. The escaping of names and the filtering of chapter frames are tested on their own. The
 * chapter filter also reads a flag shared with the editor link, so a test that sets it has to
 * clear it again.
 */
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/tests/HostTestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class HostContentTest : public ::testing::Test {
protected:
    CHostTestEnvironment m_environment;
};

TEST_F(HostContentTest, ReadsTheEditorsRecord)
{
    // The rate is turned into two durations: 10000000 / 25 = 400000 units of 100 ns, and 90000 /
    // 25 = 3600 clock ticks.
    CHostContent content(u"Dummy: ContentName=\"" + EscapeRecordText(u"AB")
        + u"\" Width=720 Height=576 fps=25 frame=100 inframe=10 outframe=90");
    const HostContentInfo& info = content.m_info;
    EXPECT_TRUE(content.m_bEditorContent);
    EXPECT_EQ(info.m_strContentName, CString(u"AB"));
    EXPECT_EQ(info.m_video.width, 720);
    EXPECT_EQ(info.m_video.height, 576);
    EXPECT_EQ(info.m_video.frameDuration, 400000);
    EXPECT_EQ(info.m_video.frameTicks, 3600);
    EXPECT_FALSE(info.m_bNtsc);
    EXPECT_EQ(info.m_nFrameCount, 100);
    EXPECT_EQ(info.m_nInFrame, 10);
    EXPECT_EQ(info.m_nOutFrame, 90);
    // Untouched keys keep their defaults.
    EXPECT_EQ(info.m_video.bitrate, 6000000);
    EXPECT_EQ(info.m_audio.format, AUDIO_AC3);
    EXPECT_EQ(info.m_audio.samplingRate, 48000);
    EXPECT_EQ(info.m_audio.channelLayout, 2);
}

TEST_F(HostContentTest, ATextOfNoEditorContentKeepsTheDefaults)
{
    // Without the "Dummy:" prefix the text is not parsed, so Width=100 has no effect, and
    // FormatRecord must leave the record as it was.
    CHostContent content(u"C:/movies/clip.mpg Width=100");
    EXPECT_FALSE(content.m_bEditorContent);
    EXPECT_EQ(content.m_info.m_video.width, 720);
    EXPECT_EQ(content.m_info.m_video.frameTicks, 3003);
    content.FormatRecord();
    EXPECT_EQ(content.m_strRecord, CString(u"C:/movies/clip.mpg Width=100"));
}

TEST_F(HostContentTest, ReadsKeysWithoutCaseQuotesAndSeparators)
{
    // Covers a comma between keys, spaces around the equals sign and an unknown key whose quoted
    // value holds a space. Inside quotes, commas and equals signs belong to the value.
    CHostContent content(u"Dummy:WIDTH=352,height = 288 Unknown=\"x y\" Attr=\"a b,c=d\" frame=50 AudioType=\"lpcm\" fps");
    const HostContentInfo& info = content.m_info;
    EXPECT_EQ(info.m_video.width, 352);
    EXPECT_EQ(info.m_video.height, 288);
    EXPECT_EQ(info.m_strAttribute, CString(u"a b,c=d"));
    EXPECT_EQ(info.m_audio.format, AUDIO_LPCM);
    EXPECT_EQ(info.m_nInFrame, 0);   // missing: 0
    EXPECT_EQ(info.m_nOutFrame, 50); // missing: the frame count
    EXPECT_EQ(info.m_video.frameTicks, 3003); // "fps" without a value ends the reading
}

TEST_F(HostContentTest, ReadsTheIdOnlyFromThirtyTwoHexDigits)
{
    // Eight digits make one word, highest digit first, in either case.
    CHostContent content(u"Dummy: ID=\"0123456789abcdefFEDCBA9876543210\"");
    EXPECT_EQ(content.m_info.m_id.words[0], 0x01234567u);
    EXPECT_EQ(content.m_info.m_id.words[1], 0x89abcdefu);
    EXPECT_EQ(content.m_info.m_id.words[2], 0xfedcba98u);
    EXPECT_EQ(content.m_info.m_id.words[3], 0x76543210u);
    // One digit short, then one character that is not hex: both leave a zero id rather than the
    // one read before.
    content.ParseRecord(u"Dummy: ID=\"0123456789abcdefFEDCBA987654321\"");
    EXPECT_TRUE(content.m_info.m_id.IsZero());
    content.ParseRecord(u"Dummy: ID=\"0123456789abcdefFEDCBA987654321g\"");
    EXPECT_TRUE(content.m_info.m_id.IsZero());
}

TEST_F(HostContentTest, PlacesChapterLabelsByPosition)
{
    // Positions count from 1, so label 3 lands at index 2 and the places before it are filled with
    // empty labels.
    CHostContent content(u"Dummy: ChapterLabel=\"3:" + EscapeRecordText(u"C") + u"\"");
    ASSERT_EQ(content.m_info.m_chapterLabels.size(), 3u);
    EXPECT_TRUE(content.m_info.m_chapterLabels[0].IsEmpty());
    EXPECT_TRUE(content.m_info.m_chapterLabels[1].IsEmpty());
    EXPECT_EQ(content.m_info.m_chapterLabels[2], CString(u"C"));
    // A later label for the same position replaces the earlier one, so Z takes the place of A.
    // Position 0, an empty value and a value without a number are dropped. The list shrinks from
    // three to two, so a new parse does not keep old labels.
    content.ParseRecord(u"Dummy: ChapterLabel=\"1:A\" ChapterLabel=\"2:B\" ChapterLabel=\"1:Z\" ChapterLabel=\"0:X\" "
                        u"ChapterLabel=\"\" ChapterLabel=\"W\"");
    ASSERT_EQ(content.m_info.m_chapterLabels.size(), 2u);
    EXPECT_EQ(content.m_info.m_chapterLabels[0], CString(u"Z"));
    EXPECT_EQ(content.m_info.m_chapterLabels[1], CString(u"B"));
}

// The position is the editor's number: one past any timeline (here the
// record that once made room for 4 billion labels) is dropped, the last
// one a timeline can have is kept.
TEST_F(HostContentTest, DropsChapterLabelsAtPositionsNoTimelineHas)
{
    // 4444444444 does not fit 32 bits, and 2147483647 is the largest signed 32-bit value; neither
    // may size the list.
    const CHostContent huge(u"Dummy: ChapterLabel=4444444444:HEX:0041 ChapterLabel=2147483647:B");
    EXPECT_TRUE(huge.m_info.m_chapterLabels.empty());
    // 9999 is the last position kept; 10000 is already dropped.
    const CHostContent last(u"Dummy: ChapterLabel=10000:A ChapterLabel=9999:B");
    ASSERT_EQ(last.m_info.m_chapterLabels.size(), 9999u);
    EXPECT_EQ(last.m_info.m_chapterLabels.back(), CString(u"B"));
}

TEST_F(HostContentTest, WritesThirtyFramesAsNtscAndReadsItBack)
{
    CHostContent content(u"Dummy: frame=10");
    // 3000 ticks are exactly 30 frames a second (90000 / 3000). The record says 29.97 instead, so
    // the value read back is 3003 ticks, or 333666 units of 100 ns with the fraction cut off.
    content.m_info.m_video.frameTicks = 3000;
    content.FormatRecord();
    EXPECT_NE(content.m_strRecord.Find(u" fps=29.97 "), -1);
    CHostContent back(content.m_strRecord);
    EXPECT_TRUE(back.m_info.m_bNtsc);
    EXPECT_EQ(back.m_info.m_video.frameTicks, 3003);
    EXPECT_EQ(back.m_info.m_video.frameDuration, 333666);
}

TEST_F(HostContentTest, FormatsEveryKeyInOrderAndReadsItBack)
{
    CHostContent content(u"Dummy:");
    HostContentInfo& info = content.m_info;
    // The quotes inside this name would end a quoted value early; in escaped form they cannot.
    info.m_strContentName = u"Käse \"1\"";
    info.m_strFileName = u"timeline 1.mpg";
    info.m_strAttribute = u"keep=me";
    // Setting the ticks alone is enough to get fps=25 into the record.
    info.m_video.frameTicks = 3600;
    info.m_nFrameCount = 250;
    info.m_nInFrame = 5;
    info.m_nOutFrame = 200;
    info.m_audio.format = AUDIO_MPEG;
    // The two words left at zero must still be written as eight digits each, or the id would not
    // have the 32 digits the reader demands.
    info.m_id.words[0] = 0xDEADBEEF;
    info.m_id.words[3] = 7;
    info.m_chapters = { 0, 60 };
    info.m_chapterLabels = { u"Start", u"Zwei" };
    content.FormatRecord();
    const CString expected = u"Dummy: ContentName=\"" + EscapeRecordText(info.m_strContentName)
        + u"\" Width=720 Height=480 fps=25 frame=250 inframe=5 outframe=200 VideoBitrate=6000000 AspectX=4 "
          u"AspectY=3 AudioBitrate=256000 Channel=2 AudioType=\"MPEG\" SamplingRate=48000 Attr=\"keep=me\" "
          u"Chapter=0 Chapter=60 ChapterLabel=\"1:"
        + EscapeRecordText(u"Start") + u"\" ChapterLabel=\"2:" + EscapeRecordText(u"Zwei")
        + u"\" ID=\"deadbeef000000000000000000000007\" FileName=\"" + EscapeRecordText(info.m_strFileName) + u"\"";
    EXPECT_EQ(content.m_strRecord, expected);

    // Comparing only the text would miss a key that is written but not read, so the fields are
    // compared as well.
    CHostContent back(content.m_strRecord);
    EXPECT_EQ(back.m_info.m_strContentName, info.m_strContentName);
    EXPECT_EQ(back.m_info.m_strFileName, info.m_strFileName);
    EXPECT_EQ(back.m_info.m_strAttribute, info.m_strAttribute);
    EXPECT_EQ(back.m_info.m_video.frameTicks, 3600);
    EXPECT_EQ(back.m_info.m_audio.format, AUDIO_MPEG);
    EXPECT_EQ(back.m_info.m_id, info.m_id);
    EXPECT_EQ(back.m_info.m_chapters, info.m_chapters);
    EXPECT_EQ(back.m_info.m_chapterLabels, info.m_chapterLabels);
    EXPECT_EQ(back.m_info.m_nInFrame, 5);
    EXPECT_EQ(back.m_info.m_nOutFrame, 200);
}

// Each UTF-16 unit becomes four hex digits behind "HEX:", even for plain letters. When the digits
// are incomplete or not hex, the prefix is dropped and the rest comes back as it stands: "HEX:004"
// gives "004".
TEST(HostRecordText, EscapesEveryUnitAndGivesBackWhatItCannotDecode)
{
    struct CCase {
        const char16_t* text;
        const char16_t* escaped;
    } cases[] = {
        { u"", u"HEX:" },
        { u"AB", u"HEX:00410042" },
        { u"\u65e5\u672c", u"HEX:65e5672c" },
    };
    for (const CCase& c : cases) {
        EXPECT_EQ(EscapeRecordText(c.text), CString(c.escaped));
        EXPECT_EQ(UnescapeRecordText(c.escaped), CString(c.text));
    }
    EXPECT_EQ(UnescapeRecordText(u"HEX:004A0062"), CString(u"Jb"));
    EXPECT_EQ(UnescapeRecordText(u"plain"), CString(u"plain"));
    EXPECT_EQ(UnescapeRecordText(u"HEX:004"), CString(u"004"));
    EXPECT_EQ(UnescapeRecordText(u"HEX:00zz"), CString(u"00zz"));
}

TEST_F(HostContentTest, ChapterFilterKeepsFramesInsideAndApart)
{
    CHostContent content(u"Dummy: frame=100");
    // 5 is too close to 0 and 45 too close to 40, so both fall out. Labels go with their chapters:
    // the second one left is "three", not "two". An index past the end gives an empty label.
    content.SetChapters({ 0, 5, 40, 45 });
    content.m_info.m_chapterLabels = { u"one", u"two", u"three", u"four" };
    std::vector<DWORD> frames;
    GetChapterFrames(content, frames);
    EXPECT_EQ(frames, (std::vector<DWORD> { 0, 40 }));
    EXPECT_EQ(GetChapterCount(content), 2);
    EXPECT_EQ(GetChapterLabel(content, 0), CString(u"one"));
    EXPECT_EQ(GetChapterLabel(content, 1), CString(u"three"));
    EXPECT_TRUE(GetChapterLabel(content, 2).IsEmpty());

    // The used part is [in, out); 0 stands for the in point.
    content.m_info.m_nInFrame = 20;
    content.m_info.m_nOutFrame = 60;
    // 0 becomes 20, 10 lies before the in point and 60 is the out point itself, which is excluded;
    // 59 is the last frame allowed.
    content.SetChapters({ 0, 10, 40, 60, 59 });
    GetChapterFrames(content, frames);
    EXPECT_EQ(frames, (std::vector<DWORD> { 20, 40, 59 }));
    // Relative frames have the in point taken off: 20, 40 and 59 become 0, 20 and 39. The flag is
    // cleared before the check so that it does not reach other tests.
    HostLinkFlags().FramesRelative = TRUE;
    GetChapterFrames(content, frames);
    HostLinkFlags().FramesRelative = FALSE;
    EXPECT_EQ(frames, (std::vector<DWORD> { 0, 20, 39 }));
}

} // namespace
