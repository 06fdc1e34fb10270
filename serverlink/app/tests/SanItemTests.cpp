// The SAN records' own rules, without a server: timecode texts and frame
// counts, the VideoSettings and Tracks texts, entry names, and the column
// texts the SAN list shows for a clip in both languages.
#include "serverlink/app/SanItem.h"
#include "serverlink/app/SanListing.h"
#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/TextFormats.h"

#include "platform/kernel/Modules.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// A text for a failure message.
std::string Shown(const char16_t* text)
{
    std::string utf8;
    // A char16_t text does not print as text in a test message, so it goes through a CString to
    // UTF-8 bytes first.
    CString(text).ToUtf8(utf8);
    return utf8;
}

using SanTimecode::FramesToBcdTimecode;
using SanTimecode::ParseTimecodeText;

TEST(SanTimecodeTest, TextsGiveTheirBcdWords)
{
    // The word holds hours, minutes, seconds and frames from the top byte down, two decimal digits
    // to a byte. A semicolon or comma before the frames sets bit 0x40, so ";04" becomes 0x44.
    // Leading and repeated separators are skipped, and numbers the text does not have stay 0:
    // "1.2" is one hour, two minutes. Frames of 45 keep only the low two bits of the 4, which are
    // 0, so 0x05 is left.
    const struct {
        const char16_t* text;
        DWORD word;
    } cases[] = {
        { u"10:00:00:00", 0x10000000 },
        { u"01:02:03;04", 0x01020344 },
        { u"01:02:03,04", 0x01020344 },
        { u"1.2", 0x01020000 },
        { u"::12::34:56:7", 0x12345607 },
        { u"23:59:59:29:99", 0x23595929 }, // a fifth number is not read
        { u"", 0 },
        { u"x", 0 },
        // Frames of 40 and more would reach the drop bit: the tens stay in
        // their two bits.
        { u"00:00:00:45", 0x00000005 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTimecodeText(c.text), c.word) << Shown(c.text);
}

TEST(SanTimecodeTest, FrameCountsAtTheRatesWithAndWithoutDropFrame)
{
    // The rate rounds to whole frames a second, 30000/1001 to 30. Drop-frame skips two numbers
    // each minute except every tenth: ten minutes have 18000 numbers less 9 * 2, so frame 17982 is
    // 00:10:00;00, and frame 1800 is already numbered 00:01:00;02. Six such blocks an hour for 24
    // hours wrap to 0 with the drop bit kept. A zero rate, or a count of zero or less, gives 0
    // without the bit.
    const struct {
        // Denominator before numerator, as the call takes them.
        int denominator, numerator, frames;
        BOOL drop;
        DWORD word;
    } cases[] = {
        { 1001, 30000, 17982, TRUE, 0x00100040 },  // 00:10:00;00
        { 1001, 30000, 1800, TRUE, 0x00010042 },   // 00:01:00;02
        { 1001, 30000, 1799, TRUE, 0x00005969 },   // 00:00:59;29
        { 1001, 30000, 1800, FALSE, 0x00010000 },  // no drop: 30 a second
        { 1, 25, 90000, FALSE, 0x01000000 },
        { 1, 25, 90000, TRUE, 0x01000040 },        // drop counts at 30 only, but the bit follows the flag
        { 1001, 60000, 120, TRUE, 0x00000240 },    // 60 a second: plain counting
        { 1, 25, 25 * 3600 * 24 + 1, FALSE, 0x00000001 }, // a day wraps
        { 1001, 30000, 17982 * 6 * 24, TRUE, 0x00000040 },
        { 0, 30000, 100, FALSE, 0 },
        { 1001, 0, 100, FALSE, 0 },
        { 1001, 30000, 0, TRUE, 0 },
        { 1001, 30000, -5, FALSE, 0 },
        { 1000, 1, 10, FALSE, 0 }, // under half a frame a second
    };
    for (const auto& c : cases)
        EXPECT_EQ(FramesToBcdTimecode(c.denominator, c.numerator, c.frames, c.drop), c.word)
            << c.denominator << " " << c.numerator << " " << c.frames << " " << c.drop;
}

TEST(SanSettingsTest, VideoSettingsTokens)
{
    // Tokens count by place: two for the format, then the aspect, the raster and the size; a sixth
    // is not read. An interlaced "50" is 25 frames a second, a progressive one 50. The letters are
    // case-sensitive: "720P59" leaves 30000/1001 with the top field first, and "1280X720" gives a
    // width but no height.
    const struct {
        const char16_t* text;
        const char16_t* format;
        int aspectX, aspectY, numerator, denominator, fieldOrder, width, height;
    } cases[] = {
        { u"MPEG2 50M 16:9 720p59 1280x720", u"MPEG2 50M", 16, 9, 60000, 1001, kSanFieldProgressive, 1280, 720 },
        { u"   DV   25M  4:3   PAL  720x576", u"DV 25M", 4, 3, 25, 1, kSanFieldTopFirst, 720, 576 },
        { u"A B 16:9 1080i50 1920x1080 720p50", u"A B", 16, 9, 25, 1, kSanFieldTopFirst, 1920, 1080 },
        { u"A B 16:9 720p50 1280x720", u"A B", 16, 9, 50, 1, kSanFieldProgressive, 1280, 720 },
        { u"A B 16:9 1080i59", u"A B", 16, 9, 30000, 1001, kSanFieldTopFirst, 0, 0 },
        { u"A B 16:9 720P59 1280X720", u"A B", 16, 9, 30000, 1001, kSanFieldTopFirst, 1280, 0 },
        { u"A B 16", u"A B", 16, 0, 30000, 1001, kSanFieldTopFirst, 0, 0 }, // no format name
        { u"XDCAM", u"XDCAM", 0, 0, 30000, 1001, kSanFieldTopFirst, 0, 0 },
        { u"", u"", 0, 0, 30000, 1001, kSanFieldTopFirst, 0, 0 },
    };
    for (const auto& c : cases) {
        // A new record for each row, so a value the text does not give cannot be left over from
        // the row before.
        tagSANCLIPDATA record;
        ParseSanVideoSettings(record, c.text);
        SCOPED_TRACE(Shown(c.text));
        EXPECT_EQ(record.VideoFormat, CString(c.format));
        EXPECT_EQ(record.AspectX, c.aspectX);
        EXPECT_EQ(record.AspectY, c.aspectY);
        EXPECT_EQ(record.RateNumerator, c.numerator);
        EXPECT_EQ(record.RateDenominator, c.denominator);
        EXPECT_EQ(record.FieldOrder, c.fieldOrder);
        EXPECT_EQ(record.Width, c.width);
        EXPECT_EQ(record.Height, c.height);
    }
}

TEST(SanSettingsTest, TracksTokens)
{
    // The number before "A" is the channel count. In "1V 4A A 2A" the bare "A" ends the scan, so
    // the count stays 4 and "2A" is not reached. Lower-case letters match nothing.
    const struct {
        const char16_t* text;
        BOOL video, audio;
        int channels;
    } cases[] = {
        { u"1V 4A", TRUE, TRUE, 4 },
        { u"V 4A", FALSE, FALSE, 0 }, // the scan stops at the one-character token
        { u"  1V    2A  ", TRUE, TRUE, 2 },
        { u"2A 1V 8A", TRUE, TRUE, 8 }, // a later "A" replaces the count
        { u"1V 4A A 2A", TRUE, TRUE, 4 },
        { u"1T 2v 4a", FALSE, FALSE, 0 },
        { u"1V", TRUE, FALSE, 0 },
        { u"", FALSE, FALSE, 0 },
    };
    for (const auto& c : cases) {
        tagSANCLIPDATA record;
        ParseSanTracks(record, c.text);
        SCOPED_TRACE(Shown(c.text));
        EXPECT_EQ(record.HasVideo, c.video);
        EXPECT_EQ(record.HasAudio, c.audio);
        EXPECT_EQ(record.AudioChannels, c.channels);
    }
}

TEST(SanSettingsTest, EntryNamesThatCanBeServerPathComponents)
{
    // A colon is refused only as the first character, and dots only when the name is exactly "."
    // or "..".
    for (const char16_t* name : { u"Clip01", u"Bin 1", u"a:b", u"...x", u"\x65E5\x672C" })
        EXPECT_TRUE(IsSanEntryName(name)) << Shown(name);
    // Both slashes would split the path, and control characters are refused, 0x7F among them.
    for (const char16_t* name : { u"", u".", u"..", u":x", u":", u"a\\b", u"a/b", u"a\tb", u"a\x7F" })
        EXPECT_FALSE(IsSanEntryName(name)) << Shown(name);
}

class SanColumnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        m_clip.Name = u"Clip01";
        m_clip.Properties.Description = u"Goal";
        m_clip.Properties.Keywords = u"match final";
        m_clip.StartTimecode = 0x10000000;
        // 00:01:00;02: the 0x40 in the frame byte is the drop bit, which the column shows as a
        // semicolon.
        m_clip.Duration = 0x00010042;
        m_clip.VideoFormat = u"MPEG2 50M";
        m_clip.Width = 1920;
        m_clip.Height = 1080;
        m_clip.RateNumerator = 30000;
        m_clip.RateDenominator = 1001;
        m_clip.AspectX = 16;
        m_clip.AspectY = 9;
        m_clip.AudioRate = 48000;
        m_clip.AudioChannels = 4;
        m_clip.HasVideo = TRUE;
        m_clip.HasAudio = TRUE;
        m_clip.Modified = UInt64ToFileTime(133590000000000000ULL);
    }
    void TearDown() override { SetThreadUILanguage(m_language); }

    // The record is not const because asking for the summary fills its cache. The text is returned
    // by value, so later changes to the record do not reach it.
    static CString Text(tagSANCLIPDATA& clip, int column)
    {
        CString text;
        return clip.GetColumnText(text, column);
    }

    // Runs before SetUp, so the texts start in English. TearDown sets the language again because a
    // test may leave the thread in Japanese, which later tests on this thread would inherit.
    LANGID m_language { SetThreadUILanguage(0x0409) };
    tagSANCLIPDATA m_clip;
};

TEST_F(SanColumnTest, EachColumnsText)
{
    // SetUp gives no field order, so "TopFieldFirst" is the record's initial 0. The numbers 0, 2
    // and 23 belong to no column with a text and give an empty one.
    const struct {
        int column;
        CString text;
    } cases[] = {
        { kSanColumnName, u"Clip01" },
        { kSanColumnDescription, u"Goal" },
        { kSanColumnModified, FormatFileTime(m_clip.Modified) },
        { kSanColumnDuration, u"00:01:00;02" },
        { kSanColumnStartTimecode, u"10:00:00:00" },
        { kSanColumnVideoFormat, u"MPEG2 50M" },
        { kSanColumnFrameSize, u"1920 x 1080" },
        { kSanColumnFrameRate, u"29.97" },
        { kSanColumnFieldOrder, u"TopFieldFirst" },
        { kSanColumnAspect, u"16:9" },
        { kSanColumnKeywords, u"match final" },
        { kSanColumnAudioRate, u"48000" },
        { kSanColumnAudioChannels, u"4" },
        { 0, u"" },
        { 2, u"" },
        { 23, u"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(m_clip, c.column), c.text) << c.column;
    EXPECT_EQ(m_clip.CachedColumn, kSanColumnNone);
}

TEST_F(SanColumnTest, FrameRatesFieldOrdersAndClipsWithoutVideo)
{
    // The two 1001 rates at 30 and 60 show two decimals; 24000/1001, about 23.98, is cut to 23.
    // The text follows the quotient, so 50/2 reads 25.
    const struct {
        int numerator, denominator;
        const char16_t* text;
    } rates[] = {
        { 30000, 1001, u"29.97" }, { 60000, 1001, u"59.94" }, { 60, 1, u"60" }, { 50, 1, u"50" },
        { 30, 1, u"30" }, { 25, 1, u"25" }, { 24000, 1001, u"23" }, { 24, 1, u"24" },
        { 50, 2, u"25" }, { 30000, 0, u"" }, // the server's denominator 0 gives no text
    };
    for (const auto& rate : rates) {
        m_clip.RateNumerator = rate.numerator;
        m_clip.RateDenominator = rate.denominator;
        EXPECT_EQ(Text(m_clip, kSanColumnFrameRate), CString(rate.text)) << rate.numerator << "/" << rate.denominator;
    }

    const struct {
        LANGID language;
        int fieldOrder;
        const char16_t* text;
    } orders[] = {
        { 0x0409, 0, u"TopFieldFirst" }, { 0x0409, 1, u"BottomFieldFirst" }, { 0x0409, 2, u"Progressive" },
        { 0x0409, 3, u"" }, { 0x0409, -1, u"" },
        { 0x0411, 0, u"\x30C8\x30C3\x30D7\x30D5\x30A3\x30FC\x30EB\x30C9\x30D5\x30A1\x30FC\x30B9\x30C8" },
        { 0x0411, 1, u"\x30DC\x30C8\x30E0\x30D5\x30A3\x30FC\x30EB\x30C9\x30D5\x30A1\x30FC\x30B9\x30C8" },
        { 0x0411, 2, u"\x30D7\x30ED\x30B0\x30EC\x30C3\x30B7\x30D6" },
    };
    for (const auto& order : orders) {
        // The words are looked up in the language the thread has at the request, so one record
        // changes its text between rows. Orders outside 0 to 2 give none.
        SetThreadUILanguage(order.language);
        m_clip.FieldOrder = order.fieldOrder;
        EXPECT_EQ(Text(m_clip, kSanColumnFieldOrder), CString(order.text)) << order.language << " " << order.fieldOrder;
    }

    // The size and aspect from SetUp are still in the record, so it is the flag that empties these
    // columns. The loop needs their numbers to be consecutive; the audio columns do not depend on
    // the flag.
    m_clip.HasVideo = FALSE;
    for (int column = kSanColumnFrameSize; column <= kSanColumnAspect; ++column)
        EXPECT_EQ(Text(m_clip, column), CString()) << column;
    EXPECT_EQ(Text(m_clip, kSanColumnAudioRate), CString(u"48000"));
    EXPECT_EQ(Text(m_clip, kSanColumnAudioChannels), CString(u"4"));
}

TEST_F(SanColumnTest, OnlyTheSummaryIsCachedAndItHoldsElevenLines)
{
    CString expected;
    // The summary is the columns from name to keywords in number order, each ended by a line feed,
    // the last one too. The audio columns are outside it.
    for (int column = kSanColumnName; column <= kSanColumnKeywords; ++column)
        expected += Text(m_clip, column) + u'\n';
    EXPECT_EQ(m_clip.CachedColumn, kSanColumnNone);

    EXPECT_EQ(Text(m_clip, kSanColumnSummary), expected);
    EXPECT_EQ(m_clip.CachedColumn, kSanColumnSummary);
    // A second request is the cache: a change the record's filler did not
    // announce does not show.
    m_clip.Name = u"Renamed";
    EXPECT_EQ(Text(m_clip, kSanColumnSummary), expected);
    // A single column is read from the record each time, so the new name shows here while the
    // cached summary keeps the old one.
    EXPECT_EQ(Text(m_clip, kSanColumnName), CString(u"Renamed"));
    EXPECT_EQ(m_clip.CachedColumn, kSanColumnSummary);
    EXPECT_EQ(m_clip.CachedText, expected);

    // Remove changes the string it counts in, so it works on a copy.
    CString lines = expected;
    EXPECT_EQ(lines.Remove(u'\n'), 11);
}

TEST_F(SanColumnTest, ANewRecordShowsTheTextsOfZero)
{
    tagSANCLIPDATA fresh;
    EXPECT_EQ(Text(fresh, kSanColumnModified), FormatFileTime(FILETIME {}));
    EXPECT_EQ(Text(fresh, kSanColumnDuration), FormatBcdTimecode(0));
    EXPECT_EQ(Text(fresh, kSanColumnStartTimecode), CString(u"00:00:00:00"));
    EXPECT_EQ(Text(fresh, kSanColumnFrameSize), CString());
    EXPECT_EQ(Text(fresh, kSanColumnAudioRate), CString(u"0"));
    // Eleven line feeds again: two for the empty name and description, one each after the time,
    // duration and start, and six for the empty columns from video format to keywords. Field order
    // 0 would read "TopFieldFirst", so its empty line shows that a new record has no video.
    EXPECT_EQ(Text(fresh, kSanColumnSummary), CString(u"\n\n") + FormatFileTime(FILETIME {})
            + u"\n00:00:00:00\n00:00:00:00\n\n\n\n\n\n\n");
}

} // namespace
