// The encode parameter dialog's lists: the video bitrates up to what the
// audio leaves, the audio rates by stream and channels, and the state a
// record without audio settings starts from.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/app/encode/CDlgDvdEncodeParam.h"
#include "discwright/engine/CPinoDocModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected texts are plain std::string literals, so the CString texts of the lists are turned into
// UTF-8 before they are compared.
std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// Keeps the list's order, so one comparison with an expected vector checks length and order as
// well as wording.
std::vector<std::string> Texts(const std::vector<CEncodeListEntry>& entries)
{
    std::vector<std::string> texts;
    for (const CEncodeListEntry& entry : entries)
        texts.push_back(Utf8(entry.text));
    return texts;
}

std::vector<LONG> Data(const std::vector<CEncodeListEntry>& entries)
{
    std::vector<LONG> data;
    for (const CEncodeListEntry& entry : entries)
        data.push_back(entry.data);
    return data;
}

class EncodeParamListsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no list is built when the
    // resources could not be registered.
    void SetUp() override { ASSERT_TRUE(RegisterDiscwrightResources()); }
};

TEST_F(EncodeParamListsTest, AudioThatLeavesTheWholeRateGivesTheFullVideoList)
{
    CWriteMovieParam record; // no audio set
    ASSERT_EQ(record.m_audio.format, AUDIO_NONE);
    const LONG highest = EncodeHighestVideoBitrate(record);
    EXPECT_EQ(highest, 9800000) << "held to 9.8 Mbit/s";
    const std::vector<CEncodeListEntry> entries = EncodeVideoBitrateEntries(highest);
    // From 2500000 to 9800000 in steps of 100000 are 73 steps, so 74 entries with both ends.
    ASSERT_EQ(entries.size(), 74u);
    EXPECT_EQ(Utf8(entries.front().text), "2.5Mbps");
    EXPECT_EQ(Utf8(entries.back().text), " 9.8Mbps (Max)");
    // Works out each expected text from the index. For i = 3 the rate is 2800000, or 28 tenths; 28
    // % 5 is 3, so a blank leads: " 2.8Mbps". For i = 5 it is 3000000, or 30 tenths, and "3.0Mbps"
    // has no blank. Only whole and half megabits go without the blank, and only the last entry
    // gets the (Max) mark.
    for (size_t i = 0; i < entries.size(); ++i) {
        const LONG rate = 2500000 + static_cast<LONG>(i) * 100000;
        const LONG tenths = rate / 100000;
        std::string expected = (tenths % 5 != 0 ? " " : "") + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "Mbps";
        if (i + 1 == entries.size())
            expected += " (Max)";
        EXPECT_EQ(Utf8(entries[i].text), expected);
        EXPECT_EQ(entries[i].data, rate);
    }
}

TEST_F(EncodeParamListsTest, TheHighestRateEndsTheVideoList)
{
    struct CCase {
        LONG highest;
        size_t count;
        std::vector<std::string> last;
    };
    // The highest rate closes the list even when it is off the 100000 grid: 7456000 gives the 50
    // entries from 2.5 to 7.4 and then 7.456. On the grid it is not listed twice: 7500000 also
    // gives 50 entries and itself. A rate under the 2.5 start, such as 2450000, is the sole entry,
    // and 0 gives an empty list. The closing text has no leading blank in these cases and shows as
    // many decimals as it needs.
    const CCase cases[] = {
        { 7456000, 51, { " 7.3Mbps", " 7.4Mbps", "7.456Mbps (Max)" } },
        { 7500000, 51, { " 7.3Mbps", " 7.4Mbps", "7.5Mbps (Max)" } },
        { 2500000, 1, { "2.5Mbps (Max)" } },
        { 2450000, 1, { "2.45Mbps (Max)" } },
        { 9800400, 75, { " 9.7Mbps", " 9.8Mbps" , "9.8004Mbps (Max)" } },
        { 0, 0, {} },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.highest);
        const std::vector<std::string> texts = Texts(EncodeVideoBitrateEntries(c.highest));
        // Must hold before the tail is cut out below: with fewer entries than c.last, the start
        // iterator would lie before the beginning of texts.
        ASSERT_EQ(texts.size(), c.count);
        EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<long>(c.last.size()), texts.end()), c.last);
    }
    // The entry carries the exact rate, not one rounded to the 100000 grid.
    EXPECT_EQ(EncodeVideoBitrateEntries(7456000).back().data, 7456000);

    // AC-3 stereo at 256 kbps, as a source movie gives it.
    CWriteMovieParam record;
    record.m_audio.format = AUDIO_AC3;
    record.m_audio.channels = 2;
    record.m_audio.samplingRate = 48000;
    record.m_audio.bitrate = 256000;
    // The audio rate is not simply taken off the 9800000 cap: 9800000 - 9581600 is 218400, less
    // than the 256000 of the audio. Video and audio together come to 9837600 here.
    EXPECT_EQ(EncodeHighestVideoBitrate(record), 9581600);
    EXPECT_EQ(Texts(EncodeVideoBitrateEntries(9581600)).back(), "9.5816Mbps (Max)");
}

TEST_F(EncodeParamListsTest, TheAudioListsFollowTheStreamAndChannels)
{
    struct CCase {
        int stream;
        int channel;
        std::vector<std::string> rates;
        std::vector<std::string> bitrates;
        std::vector<LONG> bitrateData;
    };
    // Channels change the bitrates but not the sampling rates: AC-3 mono ends at 128 kbps, where
    // AC-3 stereo begins. LPCM has no bitrate to choose, yet its list is not empty; it holds one
    // "---" entry with data 0, the same 0 that ReadState is expected to give for LPCM in the next
    // test.
    const CCase cases[] = {
        { ENCODE_AUDIO_AC3, ENCODE_MONO, { "48kHz" }, { "64kbps", "96kbps", "128kbps" }, { 64000, 96000, 128000 } },
        { ENCODE_AUDIO_AC3, ENCODE_STEREO, { "48kHz" }, { "128kbps", "192kbps", "256kbps", "384kbps" },
            { 128000, 192000, 256000, 384000 } },
        { ENCODE_AUDIO_MPEG, ENCODE_MONO, { "48kHz" }, { "64kbps", "80kbps", "96kbps", "112kbps", "128kbps", "160kbps", "192kbps" },
            { 64000, 80000, 96000, 112000, 128000, 160000, 192000 } },
        { ENCODE_AUDIO_MPEG, ENCODE_STEREO, { "48kHz" },
            { "64kbps", "80kbps", "96kbps", "112kbps", "128kbps", "160kbps", "192kbps", "224kbps", "256kbps", "320kbps", "384kbps" },
            { 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000 } },
        { ENCODE_AUDIO_LPCM, ENCODE_MONO, { "48kHz", "96kHz" }, { "---" }, { 0 } },
        { ENCODE_AUDIO_LPCM, ENCODE_STEREO, { "48kHz", "96kHz" }, { "---" }, { 0 } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.stream) + "/" + std::to_string(c.channel));
        EXPECT_EQ(Texts(EncodeSamplingRateEntries(c.stream)), c.rates);
        const auto bitrates = EncodeAudioBitrateEntries(c.stream, c.channel);
        EXPECT_EQ(Texts(bitrates), c.bitrates);
        // Texts and data are compared apart but both in list order, so a text paired with the
        // wrong number fails one of the two checks.
        EXPECT_EQ(Data(bitrates), c.bitrateData);
    }
    EXPECT_EQ(Data(EncodeSamplingRateEntries(ENCODE_AUDIO_LPCM)), (std::vector<LONG> { 48000, 96000 }));
}

TEST_F(EncodeParamListsTest, TheStateComesFromTheRecordAndTheProject)
{
    struct CCase {
        LONG format;
        LONG channels;
        LONG samplingRate;
        LONG bitrate;
        int stream;
        int channel;
        LONG wantedRate;
        LONG wantedBitrate;
    };
    // Without audio the record's other audio fields are ignored: 1 channel, 44100 and 64000 still
    // give AC-3 stereo at 48000 and 128000. A format outside the known ones, here 7, also falls
    // back to AC-3. Only a channel count of 1 gives mono in these cases; 6 and 0 both end as
    // stereo.
    const CCase cases[] = {
        { AUDIO_NONE, 1, 44100, 64000, ENCODE_AUDIO_AC3, ENCODE_STEREO, 48000, 128000 },
        { AUDIO_MPEG, 1, 48000, 192000, ENCODE_AUDIO_MPEG, ENCODE_MONO, 48000, 192000 },
        { AUDIO_LPCM, 2, 96000, 0, ENCODE_AUDIO_LPCM, ENCODE_STEREO, 96000, 0 },
        { AUDIO_AC3, 6, 48000, 384000, ENCODE_AUDIO_AC3, ENCODE_STEREO, 48000, 384000 },
        { 7, 0, 48000, 128000, ENCODE_AUDIO_AC3, ENCODE_STEREO, 48000, 128000 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.format);
        // A new model and dialog for each case, so nothing carries over from the case before. The
        // model is declared first and therefore outlives the dialog that was given its address.
        CPinoDocModel source;
        CWriteMovieParam& record = source.GetWriteMovieParam();
        record.m_audio.format = c.format;
        record.m_audio.channels = c.channels;
        record.m_audio.samplingRate = c.samplingRate;
        record.m_audio.bitrate = c.bitrate;
        CDlgDvdEncodeParam dialog(&source, nullptr);
        // Called directly, with no window created, so the members are checked without any
        // controls.
        dialog.ReadState();
        EXPECT_EQ(dialog.m_nAudioStream, c.stream);
        EXPECT_EQ(dialog.m_nChannel, c.channel);
        EXPECT_EQ(dialog.m_nSamplingRate, c.wantedRate);
        EXPECT_EQ(dialog.m_nAudioBitrate, c.wantedBitrate);
    }

    // Bitrates below 2.5 Mbit/s are not set: 8 and 9.8 Mbit/s, VBR.
    struct CVideoCase {
        LONG bitrate;
        LONG maxBitrate;
        LONG average;
        LONG maximum;
        int mode;
    };
    // Average and maximum are judged separately: 2499999 is one below the limit and becomes
    // 8000000, while a maximum of exactly 2500000 is kept. The mode then follows from the
    // resulting pair: VBR where the maximum is above the average, CBR where it is equal or lower.
    // So 2499999/2500000 ends as 8000000 over 2500000, which is CBR.
    const CVideoCase videoCases[] = {
        { 0, 0, 8000000, 9800000, ENCODE_VBR },
        { 2499999, 2500000, 8000000, 2500000, ENCODE_CBR },
        { 6000000, 6000000, 6000000, 6000000, ENCODE_CBR },
        { 6000000, 5000000, 6000000, 5000000, ENCODE_CBR },
        { 5000000, 7000000, 5000000, 7000000, ENCODE_VBR },
    };
    for (const CVideoCase& c : videoCases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + "/" + std::to_string(c.maxBitrate));
        CPinoDocModel source;
        source.GetWriteMovieParam().m_video.bitrate = c.bitrate;
        source.GetWriteMovieParam().m_video.maxBitrate = c.maxBitrate;
        CDlgDvdEncodeParam dialog(&source, nullptr);
        dialog.ReadState();
        EXPECT_EQ(dialog.m_nAverage, c.average);
        EXPECT_EQ(dialog.m_nMaximum, c.maximum);
        EXPECT_EQ(dialog.m_nVideoMode, c.mode);
    }
}

} // namespace
