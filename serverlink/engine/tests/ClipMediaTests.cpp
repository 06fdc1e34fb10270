// The server's kinds of clip as the tests make them, checked with ffprobe,
// and the converter front's sniff of each.

#include "serverlink/engine/GxfConv.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::string FormatTag(const CTempDir& folder, const std::filesystem::path& media, const std::string& tag)
{
    const std::filesystem::path report = folder.Path() / "tag.txt";
    RunTestProgram({ "ffprobe", "-v", "error", "-show_entries", "format_tags=" + tag, "-of",
                       "default=noprint_wrappers=1:nokey=1", media.string() },
        folder.Path() / "ffprobe-tag.log", report);
    std::string value = ReadWholeFile(report);
    value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
    return value;
}

CoConvKind Sniff(const std::filesystem::path& media, DWORD mxfSetting)
{
    const std::string bytes = ReadWholeFile(media);
    EXPECT_GE(bytes.size(), 16u);
    return ChooseCoConv(reinterpret_cast<const BYTE*>(bytes.data()), mxfSetting);
}

TEST(ClipMedia, GxfAndMxfClipsHoldWhatTheyWereMadeWith)
{
    CTempDir folder;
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
        for (const bool gxf : { true, false }) {
            const std::filesystem::path media = gxf ? MakeGxfTestMedia(folder.Path(), "clip.gxf", c.options)
                                                    : MakeMxfTestMedia(folder.Path(), "clip.mxf", c.options);
            const TestMediaProbe probe = ProbeTestMedia(folder.Path(), media);
            EXPECT_EQ(probe.formatName, gxf ? "gxf" : "mxf");
            ASSERT_FALSE(probe.codecs.empty());
            EXPECT_EQ(probe.codecs[0], c.codec);
            EXPECT_EQ(probe.width, 720);
            EXPECT_EQ(probe.height, c.options.pal ? 576 : 480);
            EXPECT_EQ(probe.frameRate, c.options.pal ? "25/1" : "30000/1001");
            EXPECT_EQ(std::count(probe.codecs.begin(), probe.codecs.end(), "pcm_s16le"), c.options.audioTracks);
            if (!c.options.startTimecode.empty()) {
                EXPECT_EQ(FormatTag(folder, media, "timecode"), c.options.startTimecode);
            }
            if (gxf) {
                EXPECT_EQ(Sniff(media, 1), CoConvKind::GxfToMxf);
                EXPECT_EQ(Sniff(media, 0), CoConvKind::GxfToAvi);
            } else {
                EXPECT_EQ(Sniff(media, 0), CoConvKind::MxfToMxf);
            }
        }
    }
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
            EXPECT_EQ(probe.codecs,
                audio ? std::vector<std::string> { "dvvideo", "pcm_s16le" } : std::vector<std::string> { "dvvideo" });
            EXPECT_EQ(probe.height, pal ? 576 : 480);
            // Whole DIF frames, four of them.
            EXPECT_EQ(std::filesystem::file_size(media), 4u * (pal ? 144000 : 120000));
            EXPECT_EQ(Sniff(media, 1), CoConvKind::None);
        }
    }
}

} // namespace
