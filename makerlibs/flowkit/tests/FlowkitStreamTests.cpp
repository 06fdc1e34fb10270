// Streams made by ffmpeg, parsed, demultiplexed and sought, against what
// ffprobe and ffmpeg's own stream copy say of them.

#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// One stream to make. `type` is both the kind the parser must report and the kind the
// demultiplexer is opened with.
struct CStreamCase {
    const char* name;
    TestMediaOptions options;
    MpegStreamType type;
};

// Works on its own copy of `options`, so a preset can be varied within the case table.
TestMediaOptions With(TestMediaOptions options, TestAudio audio, bool closedGop)
{
    options.audio = audio;
    options.closedGop = closedGop;
    return options;
}

// An MPEG-1 system stream at 352x240. The frame rate and the GOP settings stay at the defaults of
// `TestMediaOptions`.
TestMediaOptions Mpeg1System()
{
    TestMediaOptions options;
    options.container = TestContainer::Mpeg1System;
    options.mpegVersion = 1;
    options.width = 352;
    options.height = 240;
    options.audio = TestAudio::MpegLayer2;
    options.videoBitrate = "1150k";
    return options;
}

TestMediaOptions Transport(TestAudio audio)
{
    TestMediaOptions options;
    options.container = TestContainer::Transport;
    options.audio = audio;
    options.closedGop = false;
    return options;
}

// Sets no container, so it relies on bare video being the default of `TestMediaOptions`. Version 1
// gets its own size and a rate of 25; version 2 keeps the defaults and is wide.
TestMediaOptions VideoOnly(int version)
{
    TestMediaOptions options;
    options.mpegVersion = version;
    if (version == 1) {
        options.width = 352;
        options.height = 288;
        options.rateNumerator = 25;
        options.rateDenominator = 1;
        options.videoBitrate = "1150k";
    }
    options.wide = version == 2;
    options.closedGop = false;
    return options;
}

const CStreamCase kCases[] = {
    { "NtscDvdLayer2Closed", NtscDvdMedia(), MPEG_STREAM_PROGRAM },
    { "NtscDvdLayer2Open", With(NtscDvdMedia(), TestAudio::MpegLayer2, false), MPEG_STREAM_PROGRAM },
    { "PalDvdAc3Open", With(PalDvdMedia(), TestAudio::Ac3, false), MPEG_STREAM_PROGRAM },
    { "NtscDvdLpcmClosed", With(NtscDvdMedia(), TestAudio::Lpcm, true), MPEG_STREAM_PROGRAM },
    { "PalDvdLpcmOpen", With(PalDvdMedia(), TestAudio::Lpcm, false), MPEG_STREAM_PROGRAM },
    { "Mpeg1System", Mpeg1System(), MPEG_STREAM_PROGRAM_2 },
    { "TransportLayer2", Transport(TestAudio::MpegLayer2), MPEG_STREAM_TRANSPORT },
    { "TransportAc3", Transport(TestAudio::Ac3), MPEG_STREAM_TRANSPORT },
    { "VideoEsMpeg2", VideoOnly(2), MPEG_STREAM_VIDEO_ES },
    { "VideoEsMpeg1", VideoOnly(1), MPEG_STREAM_VIDEO_ES },
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of `CStreamCase`.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const CStreamCase& c, std::ostream* os)
{
    *os << c.name;
}

// Makes the case's stream anew for each test and keeps ffmpeg's copy of its video beside it. That
// copy is the reference for the demultiplexed payloads, the sequence header and the GOP layout.
class FlowkitStreamTest : public ::testing::TestWithParam<CStreamCase> {
protected:
    void SetUp() override
    {
        const CStreamCase& c = GetParam();
        const bool elementary = c.options.container == TestContainer::VideoOnly;
        const char* extension = elementary ? (c.options.mpegVersion == 1 ? ".m1v" : ".m2v")
            : c.options.container == TestContainer::Transport ? ".ts" : ".mpg";
        m_media = MakeTestMedia(m_folder.Path(), std::string(c.name) + extension, c.options);
        m_stream.bytes = ReadWholeFile(m_media);
        // The raw video format has to match the coded version, so it is chosen by `Mpeg1Video`.
        m_videoEs = ExtractStream(m_folder.Path(), m_media, "0:v:0", Mpeg1Video() ? "mpeg1video" : "mpeg2video");
    }
    bool Mpeg1Video() const
    {
        return GetParam().options.container == TestContainer::Mpeg1System || GetParam().options.mpegVersion == 1;
    }
    bool HasAudio() const
    {
        // The container is checked too, as a bare video stream has no room for audio whatever the
        // options ask for.
        return GetParam().options.audio != TestAudio::None && GetParam().options.container != TestContainer::VideoOnly;
    }

    CTempDir m_folder;
    std::filesystem::path m_media;
    CMemoryStream m_stream;
    std::string m_videoEs;
};

TEST_P(FlowkitStreamTest, DescribesTheStreamAsFfprobeDoes)
{
    const CStreamCase& c = GetParam();
    CParsedStream parsed(m_stream);
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.type, c.type);

    const auto streams = ProbeStreams(m_folder.Path(), m_media);
    const auto& video = StreamOf(streams, "video");
    ASSERT_TRUE(parsed.hasVideo);
    EXPECT_EQ(parsed.Frames(), std::stoi(video.at("nb_read_frames")));
    EXPECT_EQ(parsed.video.mpegVersion, video.at("codec_name") == "mpeg1video" ? 1 : 2);
    EXPECT_EQ(parsed.video.width, std::stoi(video.at("width")));
    EXPECT_EQ(parsed.video.height, std::stoi(video.at("height")));
    const std::string rate = video.at("r_frame_rate");
    // ffprobe writes the rate as a fraction, such as 30000/1001, which keeps 29.97 exact for the
    // sums below.
    const LONGLONG numerator = std::stoll(rate.substr(0, rate.find('/')));
    const LONGLONG denominator = std::stoll(rate.substr(rate.find('/') + 1));
    // Integer division drops the fraction: at 30000/1001 a frame is 3003 ticks exactly, but
    // 333,666 units of 100 ns instead of 333,666.67.
    EXPECT_EQ(parsed.video.frameTicks, 90000 * denominator / numerator);
    EXPECT_EQ(parsed.video.frameDuration, 10000000 * denominator / numerator);
    // The frame count is multiplied in before the division, so rounding happens once. 25 frames at
    // 29.97 give 8,341,666, where 25 times the rounded frame duration would give only 8,341,650.
    EXPECT_EQ(parsed.duration, parsed.Frames() * 10000000 * denominator / numerator);
    // MPEG-2 codes the picture's aspect; MPEG-1 its pels', which give
    // DVD's 4:3 only to within a percent.
    const std::string aspect = video.at("display_aspect_ratio");
    if (parsed.video.mpegVersion == 2) {
        EXPECT_EQ(std::to_string(parsed.video.aspectX) + ":" + std::to_string(parsed.video.aspectY), aspect);
    } else {
        const double probed = std::stod(aspect.substr(0, aspect.find(':'))) / std::stod(aspect.substr(aspect.find(':') + 1));
        EXPECT_NEAR(static_cast<double>(parsed.video.aspectX) / parsed.video.aspectY, probed, 0.01 * probed) << aspect;
    }
    // The maximum rate comes first, and the plain one is used only when ffprobe has no maximum.
    // The loop stops at the first number found; when both are "N/A" the bitrate is not checked.
    for (const char* key : { "max_bit_rate", "bit_rate" }) {
        if (video.at(key) != "N/A") {
            EXPECT_EQ(parsed.video.bitrate, std::stoi(video.at(key))) << key;
            break;
        }
    }
    if (parsed.video.mpegVersion == 2) {
        EXPECT_EQ(parsed.video.profile, LIB_PROFILE_MAIN) << video.at("profile");
        EXPECT_EQ(parsed.video.level, LevelLibraryFromCode(std::stoi(video.at("level"))));
    }
    // A bare video stream has no packets around it and so no stream id to compare.
    if (c.type != MPEG_STREAM_VIDEO_ES) {
        EXPECT_EQ(parsed.video.streamId, 0xE0);
    }
    if (c.type == MPEG_STREAM_TRANSPORT) {
        // ffprobe gives the PID in hexadecimal with its 0x prefix, which base 16 accepts.
        EXPECT_EQ(parsed.video.videoPid, std::stoi(video.at("id"), nullptr, 16));
    }
    // The decoder's copy: the sequence header with its extensions, byte for byte.
    EXPECT_EQ(parsed.sequenceHeader, ReadTestVideoLayout(m_videoEs).sequenceHeader);

    // Checked before the early return, so audio reported for a silent stream fails as well as
    // audio that was missed.
    ASSERT_EQ(parsed.hasAudio, HasAudio());
    if (!HasAudio())
        return;
    const auto& audio = StreamOf(streams, "audio");
    EXPECT_EQ(parsed.audio.samplingRate, std::stoi(audio.at("sample_rate")));
    EXPECT_EQ(parsed.audio.channels, std::stoi(audio.at("channels")));
    EXPECT_EQ(parsed.audio.bitrate, std::stoi(audio.at("bit_rate")));
    const std::string codec = audio.at("codec_name");
    if (codec == "mp2") {
        EXPECT_EQ(parsed.audio.format, AUDIO_MPEG);
        EXPECT_EQ(parsed.audio.mpegVersion, 1);
        EXPECT_EQ(parsed.audio.layer, 2);
        EXPECT_EQ(parsed.audio.protection, 1); // ffmpeg writes no CRC
        EXPECT_EQ(parsed.audio.emphasis, 0);
        EXPECT_EQ(parsed.audio.streamId, 0xC0);
    } else if (codec == "ac3") {
        EXPECT_EQ(parsed.audio.format, AUDIO_AC3);
        EXPECT_EQ(parsed.audio.streamId, 0xBD);
        // Sub-stream numbers belong to private stream 1 of a program stream. In a transport stream
        // the PID tells the audio apart, and it is checked at the end.
        if (c.type != MPEG_STREAM_TRANSPORT) {
            EXPECT_EQ(parsed.audio.subStreamId, 0x80);
        }
    } else {
        // LPCM is the only audio left in the case table, so another codec name means that the
        // stream is not the one asked for.
        ASSERT_EQ(codec, "pcm_dvd");
        EXPECT_EQ(parsed.audio.format, AUDIO_LPCM);
        EXPECT_EQ(parsed.audio.bitsPerSample, std::stoi(audio.at("bits_per_raw_sample")));
        EXPECT_EQ(parsed.audio.subStreamId, 0xA0);
    }
    if (c.type == MPEG_STREAM_TRANSPORT) {
        EXPECT_EQ(parsed.audio.audioPid, std::stoi(audio.at("id"), nullptr, 16));
    }
}

TEST_P(FlowkitStreamTest, DemuxDeliversEveryVideoPayloadInOrderWithItsTimeStamps)
{
    const CStreamCase& c = GetParam();
    // Pieces of 1000 bytes fit neither 2048-byte packs nor 188-byte TS packets, so headers and
    // payloads are split between calls.
    const auto packets = DemuxAll(c.type, m_stream.bytes, { 1000 });
    EXPECT_EQ(Payloads(packets, 0xE0), m_videoEs);
    // Bare video carries no PES headers and so no time stamps; the payload comparison is all there
    // is to test.
    if (c.type == MPEG_STREAM_VIDEO_ES)
        return;
    // Every stamped video packet carries a PTS and DTS pair of one of ffprobe's pictures.
    std::set<std::pair<LONGLONG, LONGLONG>> pictures;
    for (const CProbePacket& p : ProbePackets(m_folder.Path(), m_media, "v:0"))
        pictures.insert({ p.pts, p.dts == FLOWKIT_NO_TIME_STAMP ? p.pts : p.dts });
    int stamped = 0;
    for (const CCollectedPacket& packet : packets) {
        if (packet.streamId != 0xE0 || packet.pts == FLOWKIT_NO_TIME_STAMP)
            continue;
        ++stamped;
        EXPECT_TRUE(pictures.count({ packet.pts, packet.dts })) << packet.pts << " " << packet.dts;
    }
    // Keeps the loop above from passing with no stamped packet at all. Half is enough, since a
    // packet may hold several pictures and carries the time of one: 31 pictures need 15 stamps.
    EXPECT_GE(stamped, static_cast<int>(pictures.size()) / 2);
}

// A seek lands on the last GOP whose I picture shows at or before the frame,
// starts at its first picture in display order and names the pack (TS
// packet, ES byte) where its first header begins.
TEST_P(FlowkitStreamTest, SeekLandsOnTheGopTheFrameDecodesFrom)
{
    const CStreamCase& c = GetParam();
    CParsedStream parsed(m_stream);
    ASSERT_TRUE(parsed.Ok());
    const TestVideoLayout layout = ReadTestVideoLayout(m_videoEs);
    // Three GOPs give at least one that is neither first nor last, and make the index 1 used below
    // valid.
    ASSERT_GE(layout.gops.size(), 3u);
    std::vector<int> intraFrames(layout.gops.size(), -1);
    size_t g = 0;
    for (const TestVideoPicture& picture : layout.pictures) {
        // Moves on to the GOP that holds this picture. It relies on pictures and GOPs being listed
        // in stream order; the first test keeps the last GOP from running off the end.
        while (g + 1 < layout.gops.size() && picture.offset > layout.gops[g + 1].offset)
            ++g;
        if (picture.type == 1 && intraFrames[g] < 0)
            intraFrames[g] = picture.frame;
    }
    if (!c.options.closedGop) {
        EXPECT_GT(intraFrames[1], layout.gops[1].firstFrame) << "the GOPs should be open";
    }

    // File positions of ffprobe's key packets. There must be one for each GOP, because the list is
    // indexed by GOP number below.
    std::vector<ULONGLONG> keyPositions;
    for (const CProbePacket& p : ProbePackets(m_folder.Path(), m_media, "v:0")) {
        if (p.key)
            keyPositions.push_back(p.pos);
    }
    ASSERT_EQ(keyPositions.size(), layout.gops.size());

    const LONGLONG ticks = parsed.video.frameTicks;
    // Goes one frame past the last, which must still land on the last GOP.
    for (LONGLONG frame = 0; frame <= parsed.Frames(); ++frame) {
        size_t expected = 0;
        for (size_t g = 0; g < layout.gops.size(); ++g) {
            if (intraFrames[g] <= frame)
                expected = g;
        }
        MpegSeekRecord record;
        ASSERT_TRUE(parsed.Seek(frame, record)) << frame;
        // Times count from the first frame shown, not from the stream's own clock. An assertion,
        // so that a wrong GOP stops the test instead of failing again for each later frame.
        ASSERT_EQ(record.gopStartTime, layout.gops[expected].firstFrame * ticks) << "frame " << frame;
        EXPECT_EQ(record.intraTime, intraFrames[expected] * ticks);
        EXPECT_EQ(record.programStreamOffset, record.demuxOffset);
        EXPECT_EQ(record.videoEsOffset, record.demuxOffset);
        // This offset counts in the bare video stream, unlike `demuxOffset`, which counts in the
        // file.
        EXPECT_EQ(record.headerOffset, layout.gops[expected].headerOffset);

        const ULONGLONG offset = record.demuxOffset;
        const ULONGLONG key = keyPositions[expected];
        const std::string& bytes = m_stream.bytes;
        ASSERT_LT(offset, bytes.size());
        if (c.type == MPEG_STREAM_VIDEO_ES || c.type == MPEG_STREAM_TRANSPORT) {
            EXPECT_EQ(offset, key) << "frame " << frame; // the header's byte, the TS packet that begins its PES
        } else {
            // The pack that holds ffprobe's packet: a pack header, the last one before it.
            ASSERT_EQ(bytes.substr(offset, 4), std::string("\0\0\1\xBA", 4)) << offset;
            ASSERT_LE(offset, key);
            // The search begins one byte on to pass over the pack's own start code. Finding
            // another one before the key packet would mean that the seek named a pack too early.
            EXPECT_EQ(bytes.substr(offset + 1, key - offset).find(std::string("\0\0\1\xBA", 4)), std::string::npos)
                << "frame " << frame << ": pack " << offset << ", packet " << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FlowkitStreamTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<CStreamCase>& info) { return std::string(info.param.name); });

// Without frame-time mode the seek times are the stream's presentation times.
TEST(FlowkitTimeTest, WithoutFrameTimeModeSeekTimesArePresentationTimes)
{
    CTempDir folder;
    TestMediaOptions options = NtscDvdMedia();
    options.closedGop = false;
    const auto media = MakeTestMedia(folder.Path(), "pts.mpg", options);
    CMemoryStream stream { ReadWholeFile(media) };
    CParsedStream parsed(stream, false);
    ASSERT_TRUE(parsed.Ok());
    // Also the starting value of the search for the smallest time, so the mark has to be larger
    // than a real time stamp. The smallest is needed because packets come in decoding order, and
    // in an open GOP the first one need not be shown first.
    LONGLONG first = FLOWKIT_NO_TIME_STAMP;
    for (const CProbePacket& p : ProbePackets(folder.Path(), media, "v:0"))
        first = std::min(first, p.pts);
    for (const LONGLONG frame : { 0, 13, 30 }) {
        MpegSeekRecord frameTime, presentation;
        CParsedStream framed(stream, true);
        ASSERT_TRUE(framed.Seek(frame, frameTime));
        // The same frame as a presentation time: frame 13 at 3003 ticks is `first` + 39,039. Both
        // parsers must then name the same place, with start times that differ by exactly `first`.
        presentation.targetTime = first + frame * parsed.video.frameTicks;
        ASSERT_TRUE(MpsSeek(parsed.Handle(), &presentation, 1, &stream));
        EXPECT_EQ(presentation.gopStartTime, first + frameTime.gopStartTime) << frame;
        EXPECT_EQ(presentation.demuxOffset, frameTime.demuxOffset);
    }
}

// One audio stream to encode. `codec` names ffmpeg's encoder, while `format` is both its output
// format and the file's extension.
struct CAudioCase {
    const char* name;
    const char* codec;
    const char* format;
    MpegStreamType type;
    MpegAudioFormat audioFormat;
    int channels;
    const char* bitrate;
};

void PrintTo(const CAudioCase& c, std::ostream* os)
{
    *os << c.name;
}

// A type of its own, because a parameterized fixture is tied to a single parameter type.
class FlowkitAudioEsTest : public ::testing::TestWithParam<CAudioCase> { };

TEST_P(FlowkitAudioEsTest, DescribesAnAudioElementaryStreamAsFfprobeDoes)
{
    const CAudioCase& c = GetParam();
    CTempDir folder;
    const auto media = folder.Path() / (std::string(c.name) + "." + c.format);
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=1.5", "-c:a", c.codec, "-ac",
                       std::to_string(c.channels), "-b:a", c.bitrate, "-fflags", "+bitexact", "-f", c.format,
                       media.string() },
        folder.Path() / "ffmpeg.log");
    CMemoryStream stream { ReadWholeFile(media) };
    CParsedStream parsed(stream);
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.type, c.type);
    EXPECT_FALSE(parsed.hasVideo);
    ASSERT_TRUE(parsed.hasAudio);
    const auto streams = ProbeStreams(folder.Path(), media);
    const auto& audio = StreamOf(streams, "audio");
    EXPECT_EQ(parsed.audio.format, c.audioFormat);
    EXPECT_EQ(parsed.audio.samplingRate, std::stoi(audio.at("sample_rate")));
    EXPECT_EQ(parsed.audio.channels, std::stoi(audio.at("channels")));
    EXPECT_EQ(parsed.audio.bitrate, std::stoi(audio.at("bit_rate")));
    // The length comes from whole coded frames: 1536 samples for AC-3, 1152 for Layer II. The 1.5
    // seconds asked for would not do, as 72,000 samples are 62.5 Layer II frames and a half frame
    // cannot be coded.
    const LONGLONG samples = std::stoll(audio.at("nb_read_frames")) * (c.audioFormat == AUDIO_AC3 ? 1536 : 1152);
    EXPECT_EQ(parsed.duration, samples * 10000000 / 48000);

    const auto packets = DemuxAll(c.type, stream.bytes, { 333 });
    // An elementary stream has no container to strip, so the payloads joined together must be the
    // whole file, even when pieces of 333 bytes split its frames.
    EXPECT_EQ(Payloads(packets, parsed.audio.streamId), stream.bytes);
    MpegSeekRecord record;
    // Parsing succeeded, so this refusal comes from the missing video and not from a bad handle.
    EXPECT_FALSE(MpsSeek(parsed.Handle(), &record, 1, &stream)) << "no GOP to land on";
}

INSTANTIATE_TEST_SUITE_P(Streams, FlowkitAudioEsTest,
    ::testing::Values(CAudioCase { "Layer2Mono", "mp2", "mp2", MPEG_STREAM_AUDIO_ES, AUDIO_MPEG, 1, "128k" },
        CAudioCase { "Ac3Stereo", "ac3", "ac3", MPEG_STREAM_AUDIO_ES_2, AUDIO_AC3, 2, "192k" }),
    [](const ::testing::TestParamInfo<CAudioCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The audio record's MPEG fields as the DVD rules read them, from frames
// written byte by byte: protection is the coded protection_bit, so a
// stream with CRCs reports 0 and one without reports 1.
struct CHeaderCase {
    const char* name;
    BYTE header[4];
    // Must be the length that the header itself implies, or the next header will not lie where the
    // parser looks for it. For Layer II that is 144 * bitrate / rate: 144 * 192000 / 48000 = 576
    // and 144 * 112000 / 24000 = 672.
    size_t frameLength;
    // The cases below fill these by position, so a new field or another order has to be carried
    // into each of them.
    LONG version, rate, bitrate, protection, mode, channels, copyright, original, emphasis, privateBit;
};

void PrintTo(const CHeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowkitAudioHeaderTest : public ::testing::TestWithParam<CHeaderCase> { };

TEST_P(FlowkitAudioHeaderTest, ReportsTheHeaderFieldsAsCoded)
{
    const CHeaderCase& c = GetParam();
    CMemoryStream stream;
    // Five frames in a row, so that a header is confirmed by the ones after it. Everything behind
    // the four header bytes is zero, as only the headers matter here.
    for (int i = 0; i < 5; ++i) {
        std::string frame(c.frameLength, '\0');
        // The length is passed because a header may contain a zero byte, which would end a plain C
        // string early.
        frame.replace(0, 4, reinterpret_cast<const char*>(c.header), 4);
        stream.bytes += frame;
    }
    CParsedStream parsed(stream);
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.type, MPEG_STREAM_AUDIO_ES);
    const MpegAudioInfo& a = parsed.audio;
    EXPECT_EQ(a.format, AUDIO_MPEG);
    EXPECT_EQ(a.layer, 2);
    EXPECT_EQ(a.mpegVersion, c.version);
    EXPECT_EQ(a.samplingRate, c.rate);
    EXPECT_EQ(a.bitrate, c.bitrate);
    EXPECT_EQ(a.protection, c.protection);
    EXPECT_EQ(a.channelMode, c.mode);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.copyright, c.copyright);
    EXPECT_EQ(a.original, c.original);
    EXPECT_EQ(a.emphasis, c.emphasis);
    EXPECT_EQ(a.privateBit, c.privateBit);
    // Five frames of 1152 samples are 5760 samples: 1,200,000 units of 100 ns at 48000 Hz and
    // 2,400,000 at 24000 Hz. The LL suffix matters, as the product of 57,600,000,000 does not fit
    // 32 bits.
    EXPECT_EQ(parsed.duration, 5LL * 1152 * 10000000 / c.rate);
}

INSTANTIATE_TEST_SUITE_P(Headers, FlowkitAudioHeaderTest,
    ::testing::Values(CHeaderCase { "Mpeg1WithCrc", { 0xFF, 0xFC, 0xA4, 0x00 }, 576, 1, 48000, 192000, 0, 0, 2, 0, 0, 0, 0 },
        CHeaderCase { "Mpeg1MonoCopyrightEmphasis", { 0xFF, 0xFD, 0xA5, 0xC9 }, 576, 1, 48000, 192000, 1, 3, 1, 1, 0, 1, 1 },
        CHeaderCase { "Mpeg2DualChannelOriginal", { 0xFF, 0xF5, 0xB4, 0x84 }, 672, 2, 24000, 112000, 1, 2, 2, 0, 1, 0, 0 }),
    [](const ::testing::TestParamInfo<CHeaderCase>& info) { return std::string(info.param.name); });

} // namespace
