// The GXF test writer itself, read back by ffprobe: what it writes must be
// GXF that an independent reader takes, or the reader's tests prove
// nothing.

#include "serverlink/engine/tests/GxfTestWriter.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace GxfTest;

// Rates stay as ffprobe's text, to be compared as text; a number that is not reported, or is given
// as N/A, stays 0.
struct ProbedStream {
    std::string codec;
    std::string rate;       // video: r_frame_rate
    std::string sampleRate; // audio
    int width { 0 };
    int height { 0 };
    int frames { 0 };       // decoded
};

// Has ffprobe print key=value lines into a file and parses them into one entry per stream, in
// ffprobe's order. The report's name is fixed, so a second call on the same folder overwrites it;
// the earlier result is already parsed by then.
std::vector<ProbedStream> Probe(const CTempDir& folder, const std::filesystem::path& file)
{
    const std::filesystem::path report = folder.Path() / "probe.txt";
    RunTestProgram({ "ffprobe", "-v", "error", "-count_frames", "-show_entries",
                       "stream=codec_name,r_frame_rate,sample_rate,width,height,nb_read_frames", "-of",
                       "default", file.string() },
        folder.Path() / "ffprobe.log", report);
    std::vector<ProbedStream> streams;
    std::istringstream lines(ReadWholeFile(report));
    for (std::string line; std::getline(lines, line);) {
        // Each [STREAM] line opens an entry and the pairs after it fill that entry. The closing
        // line has no equals sign and is skipped, and pairs before the first stream are dropped,
        // which keeps streams.back() valid.
        if (line == "[STREAM]")
            streams.emplace_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos || streams.empty())
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        ProbedStream& s = streams.back();
        // The numeric keys are tested for N/A because std::stoi would throw on it.
        if (key == "codec_name")
            s.codec = value;
        else if (key == "r_frame_rate")
            s.rate = value;
        else if (key == "sample_rate")
            s.sampleRate = value;
        else if (key == "width" && value != "N/A")
            s.width = std::stoi(value);
        else if (key == "height" && value != "N/A")
            s.height = std::stoi(value);
        else if (key == "nb_read_frames" && value != "N/A")
            s.frames = std::stoi(value);
    }
    return streams;
}

Track VideoTrack(uint8_t type, uint32_t rateCode, uint32_t lines, int height)
{
    Track track;
    track.mediaType = type;
    track.number = 0;
    track.name = "ES.M0";
    track.frameRateCode = rateCode;
    track.linesPerFrame = lines;
    // nl16 is given in rows of 16 lines, so the caller passes the coded height: 1088 gives 68,
    // while 1080 would round down to 67.
    track.mpegAuxiliary = "Ver 1\nBr 8000000\nIpg 1\nPpi 1\nBpiop 1\nPix 0\nCf 1\nCg 1\nSl 20\nnl16 "
        + std::to_string(height / 16) + "\nVi 1\nf1 1\n";
    return track;
}

// Numbers start at 1 here, as VideoTrack uses 0, while the names count from 0: track 1 is ES.A0.
// AC-3 gets a sample size of 16, like 16-bit PCM.
Track AudioTrack(uint8_t type, uint8_t number)
{
    Track track;
    track.mediaType = type;
    track.number = number;
    track.name = "ES.A" + std::to_string(number - 1);
    track.frameRateCode = track.linesPerFrame = track.fieldsPerFrame = 0xFFFFFFFE;
    track.auxiliary = std::string(8, '\0');
    track.umfType = 2;
    track.umfSampleRate = 48000;
    track.umfSampleSize = type == kPcm24 ? 24 : 16;
    return track;
}

// A frame is two fields, so frame k sits at field 2k, and six frames set the clip's range to 0 and
// 12, lastField being one past the final field. The packets keep track 0, which matches
// VideoTrack's number.
void AddVideo(CWriter& writer, uint8_t type, const std::vector<std::string>& frames)
{
    for (size_t k = 0; k < frames.size(); ++k) {
        MediaPacket packet;
        packet.mediaType = type;
        packet.field = packet.timeLineField = static_cast<uint32_t>(2 * k);
        packet.payload = frames[k];
        writer.packets.push_back(packet);
    }
    writer.firstField = 0;
    writer.lastField = static_cast<uint32_t>(2 * frames.size());
}

// One packet of samples per video frame, beside the frame's packet.
void AddPcm(CWriter& writer, uint8_t type, uint8_t track, const std::string& pcm, int samplesPerFrame, int frames)
{
    const int unit = type == kPcm24 ? 3 : 2;
    for (int k = 0; k < frames; ++k) {
        MediaPacket packet;
        packet.mediaType = type;
        packet.track = track;
        packet.field = packet.timeLineField = static_cast<uint32_t>(2 * k);
        SetSampleRange(packet, 0, static_cast<uint16_t>(samplesPerFrame));
        // pcm must hold samplesPerFrame * frames samples, since substr shortens a packet at the
        // end of the string and throws beyond it. With 24-bit sound and 1600 samples a frame,
        // packet 2 starts at byte 9600 and holds 4800 bytes.
        packet.payload = pcm.substr(static_cast<size_t>(k) * samplesPerFrame * unit, static_cast<size_t>(samplesPerFrame) * unit);
        writer.packets.push_back(packet);
    }
}

TEST(GxfTestWriter, FfprobeReadsWhatItWrites)
{
    CTempDir folder;
    constexpr int kFrames = 6;

    // 1080-line MPEG-2 at 29.97 with 24-bit PCM, the UMF in three packets
    // and a movie text.
    {
        CWriter writer;
        writer.tracks = { VideoTrack(kMpeg2Hd, kRate2997, 4, 1088), AudioTrack(kPcm24, 1) };
        AddVideo(writer, kMpeg2Hd, EncodeMpeg2Frames(folder.Path(), 1920, 1080, "30000/1001", kFrames, false));
        AddPcm(writer, kPcm24, 1, EncodePcm(folder.Path(), 24, 1600 * kFrames), 1600, kFrames);
        writer.movieText = u"<XML><Data><Movie MovieId=\"00112233445566778899AABBCCDDEEFF\"/></Data></XML>";
        writer.umfPiece = 250;
        // Two tracks bring the data to 432 bytes, and the movie adds a 16-byte header and 150
        // bytes of text; 598 bytes cut at 250 give 250, 250 and 98.
        ASSERT_EQ(writer.UmfPackets().size(), 3u);
        writer.Write(folder.Path() / "hd.gxf");
        const std::vector<ProbedStream> streams = Probe(folder, folder.Path() / "hd.gxf");
        // This has to be an ASSERT, because the lines below index the vector and must not run when
        // streams are missing.
        ASSERT_GE(streams.size(), 2u);
        EXPECT_EQ(streams[0].codec, "mpeg2video");
        EXPECT_EQ(streams[0].rate, "30000/1001");
        EXPECT_EQ(streams[0].width, 1920);
        EXPECT_EQ(streams[0].height, 1080);
        EXPECT_EQ(streams[0].frames, kFrames);
        EXPECT_EQ(streams[1].codec, "pcm_s24le");
        EXPECT_EQ(streams[1].sampleRate, "48000");
    }
    // 608-line 4:2:2 MPEG-2 at 25 with 16-bit PCM and AC-3.
    {
        CWriter writer;
        writer.tracks = { VideoTrack(kMpeg2_625, kRate25, 2, 608), AudioTrack(kPcm16, 1), AudioTrack(kAc3, 2) };
        writer.tracks[0].frameRateCode = kRate25;
        AddVideo(writer, kMpeg2_625, EncodeMpeg2Frames(folder.Path(), 720, 608, "25", kFrames, true, "yuv422p"));
        // At 25 frames a second and 48 kHz, 1920 samples are exactly one frame's 40 ms.
        AddPcm(writer, kPcm16, 1, EncodePcm(folder.Path(), 16, 1920 * kFrames), 1920, kFrames);
        const std::vector<std::string> ac3 = EncodeAc3Frames(folder.Path(), 7);
        // These packets go in after all the video and PCM ones, and Build keeps that order without
        // interleaving.
        for (size_t k = 0; k < ac3.size(); ++k) {
            MediaPacket packet;
            packet.mediaType = kAc3;
            packet.track = 2;
            // An AC-3 frame lasts 32 ms, or 1.6 fields at 50 fields a second, and the division
            // rounds down: frames 0 to 3 start at fields 0, 1, 3 and 4.
            packet.field = packet.timeLineField = static_cast<uint32_t>(k * 1536 * 50 / 48000);
            packet.payload = ac3[k];
            writer.packets.push_back(packet);
        }
        writer.Write(folder.Path() / "608.gxf");
        const std::vector<ProbedStream> streams = Probe(folder, folder.Path() / "608.gxf");
        ASSERT_GE(streams.size(), 3u);
        EXPECT_EQ(streams[0].codec, "mpeg2video");
        EXPECT_EQ(streams[0].rate, "25/1");
        EXPECT_EQ(streams[0].height, 608);
        EXPECT_EQ(streams[0].frames, kFrames);
        EXPECT_EQ(streams[1].codec, "pcm_s16le");
        EXPECT_EQ(streams[2].codec, "ac3");
        EXPECT_EQ(streams[2].frames, 7);
    }
}

} // namespace
