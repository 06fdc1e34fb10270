// The server's kinds of clip as the tests make them, checked with ffprobe,
// and the converter front's sniff of each.

#include "serverlink/engine/GxfConv.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Has ffprobe print one container tag as a bare value, without key or section lines, into a file
// that is read back. A tag that the clip lacks gives an empty string.
std::string FormatTag(const CTempDir& folder, const std::filesystem::path& media, const std::string& tag)
{
    const std::filesystem::path report = folder.Path() / "tag.txt";
    RunTestProgram({ "ffprobe", "-v", "error", "-show_entries", "format_tags=" + tag, "-of",
                       "default=noprint_wrappers=1:nokey=1", media.string() },
        folder.Path() / "ffprobe-tag.log", report);
    std::string value = ReadWholeFile(report);
    // ffprobe ends the value with a newline, which would break the comparison with the expected
    // text.
    value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
    return value;
}

// The frame-rate code of the first track of a GXF file's map (5 is 29.97,
// 6 is 25), walked from the packet's bytes; 0 when there is none. ffprobe
// guesses a GXF clip's rate from its field-numbered packets, which for
// intra-only 625-line clips gives the field rate.
uint32_t MapFrameRateCode(const std::string& bytes)
{
    // Bytes past the end read as 0, so a cut file makes the walk below end without a result and
    // never reads outside the string.
    const auto u8 = [&](size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
    const auto u16 = [&](size_t at) { return u8(at) << 8 | u8(at + 1); };
    size_t at = 16 + 2;                 // header, map version
    at += 2 + u16(at);                  // material data
    // The two bytes skipped here are the length of the whole track section; at stands on it once
    // the material data are passed.
    const size_t track = at + 2;        // type, number, item length, items
    // The item list starts four bytes into the track, and its length is the big-endian number at
    // track + 2.
    const size_t end = track + 4 + u16(track + 2);
    // An item is a tag byte, a length byte and the value. An item with length 4 moves the walk on
    // by 6, and even an empty one by 2, so the loop comes to its end.
    for (size_t item = track + 4; item + 2 <= end; item += 2 + u8(item + 1)) {
        // The length is checked too, since the value is put together from exactly four bytes,
        // highest first.
        if (u8(item) == 0x50 && u8(item + 1) == 4)
            return u8(item + 2) << 24 | u8(item + 3) << 16 | u8(item + 4) << 8 | u8(item + 5);
    }
    return 0;
}

CoConvKind Sniff(const std::filesystem::path& media, DWORD mxfSetting)
{
    const std::string bytes = ReadWholeFile(media);
    // ChooseCoConv gets a pointer but no length, so the clip must be at least as long as the
    // header it looks at.
    EXPECT_GE(bytes.size(), 16u);
    return ChooseCoConv(reinterpret_cast<const BYTE*>(bytes.data()), mxfSetting);
}

TEST(ClipMedia, GxfAndMxfClipsHoldWhatTheyWereMadeWith)
{
    CTempDir folder;
    // The options are filled by position: kind of video, 625 lines or not, frames, audio tracks,
    // start time code. Reordering TestClipOptions would change the meaning of the table.
    struct CCase {
        const char* what;
        TestClipOptions options;
        const char* codec;
    } const cases[] = {
        { "MPEG-2 525, four tracks, time code", { TestClipVideo::Mpeg2LongGop, false, 6, 4, "01:02:03;04" }, "mpeg2video" },
        { "MPEG-2 625 intra", { TestClipVideo::Mpeg2Intra, true, 3, 1, "10:00:00:00" }, "mpeg2video" },
        { "DV25 625", { TestClipVideo::Dv25, true, 2, 2, "" }, "dvvideo" },
        { "DV50 525", { TestClipVideo::Dv50, false, 2, 0, "" }, "dvvideo" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same options go through both muxers, so a difference between the two clips comes
        // from the container and not from the content.
        for (const bool gxf : { true, false }) {
            const std::filesystem::path media = gxf ? MakeGxfTestMedia(folder.Path(), "clip.gxf", c.options)
                                                    : MakeMxfTestMedia(folder.Path(), "clip.mxf", c.options);
            const TestMediaProbe probe = ProbeTestMedia(folder.Path(), media);
            EXPECT_EQ(probe.formatName, gxf ? "gxf" : "mxf");
            // An ASSERT, because the next line reads the first codec.
            ASSERT_FALSE(probe.codecs.empty());
            EXPECT_EQ(probe.codecs[0], c.codec);
            EXPECT_EQ(probe.width, 720);
            EXPECT_EQ(probe.height, c.options.pal ? 576 : 480);
            if (gxf) {
                EXPECT_EQ(MapFrameRateCode(ReadWholeFile(media)), c.options.pal ? 6u : 5u);
            } else {
                EXPECT_EQ(probe.frameRate, c.options.pal ? "25/1" : "30000/1001");
            }
            // Each audio track is a stream of its own, so the count equals the tracks asked for,
            // including none for the DV50 case.
            EXPECT_EQ(std::count(probe.codecs.begin(), probe.codecs.end(), "pcm_s16le"), c.options.audioTracks);
            // A clip made without a start time code is not checked for the tag.
            if (!c.options.startTimecode.empty()) {
                EXPECT_EQ(FormatTag(folder, media, "timecode"), c.options.startTimecode);
            }
            if (gxf) {
                // The setting decides between MXF and AVI for a GXF source only. An MXF source
                // stays MXF even with the setting 0, as the other branch checks.
                EXPECT_EQ(Sniff(media, 1), CoConvKind::GxfToMxf);
                EXPECT_EQ(Sniff(media, 0), CoConvKind::GxfToAvi);
            } else {
                EXPECT_EQ(Sniff(media, 0), CoConvKind::MxfToMxf);
            }
        }
    }
    // Four tracks are the most in the table above; a fifth is refused with an exception before a
    // clip is handed back.
    EXPECT_THROW(MakeGxfTestMedia(folder.Path(), "five.gxf", { TestClipVideo::Mpeg2Intra, true, 1, 5, "" }),
        std::invalid_argument);
}

TEST(ClipMedia, RawDvWithAndWithoutAudio)
{
    CTempDir folder;
    for (const bool pal : { false, true }) {
        for (const bool audio : { false, true }) {
            SCOPED_TRACE(testing::Message() << (pal ? "625" : "525") << (audio ? " with audio" : ""));
            const std::filesystem::path media = MakeDvTestMedia(folder.Path(), "clip.dv", pal, audio);
            const TestMediaProbe probe = ProbeTestMedia(folder.Path(), media);
            EXPECT_EQ(probe.formatName, "dv");
            const std::vector<std::string> codecs = audio ? std::vector<std::string> { "dvvideo", "pcm_s16le" }
                                                          : std::vector<std::string> { "dvvideo" };
            EXPECT_EQ(probe.codecs, codecs);
            EXPECT_EQ(probe.height, pal ? 576 : 480);
            // Whole DIF frames, four of them.
            EXPECT_EQ(std::filesystem::file_size(media), 4u * (pal ? 144000 : 120000));
            // Raw DV has no converter, whatever its audio, even with the setting that sends GXF to
            // MXF.
            EXPECT_EQ(Sniff(media, 1), CoConvKind::None);
        }
    }
}

} // namespace
