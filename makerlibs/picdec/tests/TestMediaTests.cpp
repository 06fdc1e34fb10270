/*
 * Checks the helpers that make test media by building small files and looking at the outcome. The
 * tests each work in a CTempDir of their own, so file names can repeat between them. The media
 * tests run MakeTestMedia and hand the path to ProbeTestMedia, comparing the probe with a table of
 * expected values. The split test needs no encoder, since it cuts a file of generated bytes. The
 * last one provokes failures and reads the exception.
 */
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using ::testing::UnorderedElementsAre;
using ::testing::HasSubstr;

namespace {

// Takes the options by value, so a const table entry can be passed and stays unchanged. Twelve
// frames are about 0.4 s at 30000/1001 and 0.48 s at 25/1.
TestMediaOptions Short(TestMediaOptions options)
{
    options.frames = 12;
    return options;
}

} // namespace

TEST(TestMediaTest, DvdProgramStreamsHaveTheirFormatAspectAndAudio)
{
    CTempDir dir;
    struct Case {
        const char* name;
        TestMediaOptions options;
        const char* audio;
        int height;
        const char* rate;
        const char* aspect;
    };
    TestMediaOptions palWide = PalDvdMedia();
    palWide.wide = true;
    palWide.audio = TestAudio::Ac3;
    TestMediaOptions ntscLpcm = NtscDvdMedia();
    ntscLpcm.audio = TestAudio::Lpcm;
    ntscLpcm.closedGop = false;
    // The third case differs from the first in its sound and its open GOPs, and only the audio
    // codec may change in the probe.
    for (const Case& c : { Case { "ntsc.mpg", NtscDvdMedia(), "mp2", 480, "30000/1001", "4:3" },
             Case { "pal.mpg", palWide, "ac3", 576, "25/1", "16:9" },
             Case { "lpcm.mpg", ntscLpcm, "pcm_dvd", 480, "30000/1001", "4:3" } }) {
        SCOPED_TRACE(c.name);
        const auto path = MakeTestMedia(dir.Path(), c.name, Short(c.options));
        const TestMediaProbe probe = ProbeTestMedia(dir.Path(), path);
        EXPECT_EQ(probe.formatName, "mpeg");
        // The DVD muxer writes navigation packs, which ffprobe lists as a stream.
        EXPECT_THAT(probe.codecs, UnorderedElementsAre("dvd_nav_packet", "mpeg2video", c.audio));
        EXPECT_EQ(probe.width, 720);
        EXPECT_EQ(probe.height, c.height);
        EXPECT_EQ(probe.frameRate, c.rate);
        // 720x480 is 3:2 by its pixels, so 4:3 and 16:9 can only come out when the stream carries
        // the aspect itself.
        EXPECT_EQ(probe.displayAspect, c.aspect);
        const std::string bytes = ReadWholeFile(path);
        EXPECT_EQ(bytes.size() % 2048, 0u); // DVD's 2048-byte packs
        // The length is given because the literal starts with zero bytes; without it the string
        // would end up empty.
        EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\xBA", 4));
    }
}

TEST(TestMediaTest, OtherContainersAndElementaryStreams)
{
    CTempDir dir;
    struct Case {
        const char* name;
        TestContainer container;
        int mpegVersion;
        TestAudio audio;
        const char* format;
        std::vector<std::string> codecs;
    };
    // The container wins over the other options: the MPEG-1 system stream holds mpeg1video
    // although version 2 is asked for, and video.m2v has no sound although Layer 2 is set.
    const Case cases[] = {
        { "mpeg1.mpg", TestContainer::Mpeg1System, 2, TestAudio::MpegLayer2, "mpeg", { "mpeg1video", "mp2" } },
        { "stream.ts", TestContainer::Transport, 2, TestAudio::Ac3, "mpegts", { "mpeg2video", "ac3" } },
        { "video.m2v", TestContainer::VideoOnly, 2, TestAudio::MpegLayer2, "mpegvideo", { "mpeg2video" } },
        { "video.m1v", TestContainer::VideoOnly, 1, TestAudio::None, "mpegvideo", { "mpeg1video" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMediaOptions options;
        options.container = c.container;
        options.mpegVersion = c.mpegVersion;
        options.audio = c.audio;
        const auto path = MakeTestMedia(dir.Path(), c.name, Short(options));
        const TestMediaProbe probe = ProbeTestMedia(dir.Path(), path);
        EXPECT_EQ(probe.formatName, c.format);
        // Compares vectors, so here the order of the streams counts too, video first.
        EXPECT_EQ(probe.codecs, c.codecs);
    }
}

TEST(TestMediaTest, SplitFilesFollowTheNamingAndJoinToTheSource)
{
    CTempDir dir;
    const auto source = dir.Path() / "source.bin";
    std::string bytes;
    // 7 is odd, so the bytes run through all 256 values before the pattern repeats.
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i * 7);
    WriteWholeFile(source, bytes);

    // Two sizes give three pieces: the last takes the remaining 5000 - 1000 - 2048 = 1952 bytes.
    const auto pieces = SplitTestFile(source, dir.Path(), "movie.mpg", { 1000, 2048 });
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].filename(), "movie.mpg");
    EXPECT_EQ(pieces[1].filename(), "movie.mpg.000");
    EXPECT_EQ(pieces[2].filename(), "movie.mpg.001");
    EXPECT_EQ(ReadWholeFile(pieces[0]).size(), 1000u);
    EXPECT_EQ(ReadWholeFile(pieces[1]).size(), 2048u);
    EXPECT_EQ(ReadWholeFile(pieces[0]) + ReadWholeFile(pieces[1]) + ReadWholeFile(pieces[2]), bytes);

    // A size that uses up the whole file leaves no empty piece behind it, while 4000 + 2000
    // exceeds the 5000 bytes and throws.
    EXPECT_EQ(SplitTestFile(source, dir.Path(), "whole", { 5000 }).size(), 1u);
    EXPECT_THROW(SplitTestFile(source, dir.Path(), "over", { 4000, 2000 }), std::invalid_argument);
}

TEST(TestMediaTest, AFailingRunNamesTheCommandAndShowsItsLog)
{
    CTempDir dir;
    TestMediaOptions options;
    // The bad width has to reach the ffmpeg command line as it is, because the message is searched
    // for it below.
    options.width = -5;
    try {
        MakeTestMedia(dir.Path(), "bad.m2v", options);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("ffmpeg -nostdin"));
        EXPECT_THAT(e.what(), HasSubstr("size=-5x480"));
        EXPECT_THAT(e.what(), HasSubstr("exit status"));
        EXPECT_THAT(e.what(), HasSubstr("ffmpeg-bad.m2v.log"));
    }
    EXPECT_THROW(RunTestProgram({ "no-such-program-here" }, dir.Path() / "missing.log"), std::runtime_error);
}
