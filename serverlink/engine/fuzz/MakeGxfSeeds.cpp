// Makes the seeds of the GXF packet and parser targets: clips of ffmpeg's
// GXF muxer and of the test writer (24-bit and AC-3 audio, time-code
// packets, a UMF in pieces, a growing clip with a later map, DVCAM DV),
// cut to their first bytes, each after an option byte; the DIF parser's:
// whole DV frames of ffmpeg's encoder; and the MPEG-2 header parser's:
// the first bytes of ffmpeg's pictures.
//
//   serverlink_engine_fuzz_seeds <folder>

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/tests/GxfTestWriter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kSeedBytes = 64 * 1024;

std::string WrittenClip()
{
    using namespace GxfTest;
    CWriter writer;
    Track video;
    video.mediaType = kMpeg2Hd;
    video.name = "ES.M0";
    video.mpegAuxiliary = "Ver 1\nnl16 68\n";
    Track audio;
    audio.mediaType = kPcm24;
    audio.number = 1;
    audio.name = "ES.A0";
    Track timecode;
    timecode.mediaType = kTimecode525;
    timecode.number = 3;
    timecode.name = "ES.T0";
    timecode.auxiliary = std::string("\x08\x03\x02\x21\0\0\0\0", 8);
    writer.tracks = { video, audio, timecode };
    writer.movieText = u"<XML><Data><Movie MovieId=\"00112233445566778899AABBCCDDEEFF\"><Attributes "
                       u"Construction=\"DoneConstruction\"/></Movie></Data></XML>";
    writer.umfPiece = 200;
    for (uint32_t k = 0; k < 4; ++k) {
        MediaPacket picture;
        picture.mediaType = kMpeg2Hd;
        picture.field = picture.timeLineField = 2 * k;
        picture.payload = std::string("\0\0\x01\xB3", 4) + std::string(60, static_cast<char>(k));
        MediaPacket samples;
        samples.mediaType = kPcm24;
        samples.track = 1;
        samples.field = picture.field;
        SetSampleRange(samples, static_cast<uint16_t>(k), 32);
        samples.payload = std::string(96, '\x11');
        MediaPacket code;
        code.mediaType = kTimecode525;
        code.track = 3;
        code.field = picture.field;
        code.payload = std::string("\x05\x15\x00\x03\x00\x02\x00\x01", 8);
        writer.packets.insert(writer.packets.end(), { picture, samples, code });
    }
    writer.lastField = 8;
    return writer.Build();
}

// A clip in the making: its UMF says so, and the map comes again later
// with a second audio track. DV25 marked DVCAM and 16:9.
std::string GrowingClip()
{
    using namespace GxfTest;
    CWriter writer;
    Track video;
    video.mediaType = kDv25_625;
    video.name = "ES.D0";
    video.frameRateCode = kRate25;
    video.umfType = 5;
    video.umfTypeSpecific = std::string("\xA0", 1);
    Track audio;
    audio.mediaType = kPcm16;
    audio.number = 1;
    audio.name = "ES.A0";
    audio.frameRateCode = audio.linesPerFrame = audio.fieldsPerFrame = 0xFFFFFFFE;
    audio.umfType = 0;
    writer.tracks = { video, audio };
    writer.materialAttributes = 0x00800000;
    writer.userData = { "user data" };
    writer.endOfStream = false;
    MediaPacket frame;
    frame.mediaType = kDv25_625;
    frame.payload = std::string(200, '\x3F');
    writer.packets = { frame, frame };
    CWriter later = writer;
    audio.number = 2;
    later.tracks.push_back(audio);
    later.lastField = 8;
    return writer.Build() + later.MapPacket() + MediaPacketBytes(frame) + Packet(0xFB, {}) + MediaPacketBytes(frame);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path target = fs::path(argv[1]) / "serverlink_engine_fuzz_gxf_packets";
    const fs::path parserTarget = fs::path(argv[1]) / "serverlink_engine_fuzz_gxf_parser";
    const fs::path convertTarget = fs::path(argv[1]) / "serverlink_engine_fuzz_gxf_convert";
    try {
        CTempDir work;
        std::vector<std::pair<std::string, std::string>> clips;
        TestClipOptions intra { TestClipVideo::Mpeg2Intra, true, 2, 2, "01:00:00:00" };
        clips.emplace_back("mpeg2.gxf", ReadWholeFile(MakeGxfTestMedia(work.Path(), "mpeg2.gxf", intra)));
        TestClipOptions dv { TestClipVideo::Dv25, false, 1, 1, "" };
        clips.emplace_back("dv25.gxf", ReadWholeFile(MakeGxfTestMedia(work.Path(), "dv25.gxf", dv)));
        clips.emplace_back("written.gxf", WrittenClip());
        clips.emplace_back("growing.gxf", GrowingClip());
        fs::create_directories(target);
        fs::create_directories(parserTarget);
        fs::create_directories(convertTarget);
        for (const auto& [name, bytes] : clips) {
            const std::string cut = bytes.substr(0, std::min(bytes.size(), kSeedBytes));
            // Option byte 0: packets given back at once; 1: held.
            WriteWholeFile(target / ("returned-" + name), std::string(1, '\0') + cut);
            WriteWholeFile(target / ("held-" + name), std::string(1, '\x01') + cut);
            // The parser's: 0 seekable, given back; 1 held; 2 forward only.
            for (const char option : { '\0', '\x01', '\x02' })
                WriteWholeFile(parserTarget / (std::to_string(int(option)) + "-" + name), std::string(1, option) + cut);
            // The conversion's, whole clips so that conversions reach their
            // end: 0 to AVI, 1 to MXF.
            WriteWholeFile(convertTarget / ("avi-" + name), std::string(1, '\0') + bytes);
            WriteWholeFile(convertTarget / ("mxf-" + name), std::string(1, '\x01') + bytes);
        }
        const fs::path difTarget = fs::path(argv[1]) / "serverlink_engine_fuzz_dif";
        fs::create_directories(difTarget);
        const std::string stereo = ReadWholeFile(MakeDvTestMedia(work.Path(), "stereo.dv", false, true, 1));
        WriteWholeFile(difTarget / "dv25-525-stereo.dif", stereo.substr(0, 120000));
        const std::pair<const char*, std::vector<std::string>> frames[] = {
            { "dv25-625.dif", { "-s", "720x576", "-r", "25", "-pix_fmt", "yuv420p" } },
            { "dv50-625.dif", { "-s", "720x576", "-r", "25", "-pix_fmt", "yuv422p" } },
            { "hd720.dif", { "-s", "960x720", "-r", "60000/1001", "-pix_fmt", "yuv422p" } },
        };
        for (const auto& [name, options] : frames) {
            std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "1", "-c:v", "dvvideo" };
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.insert(arguments.end(), { "-f", "rawvideo", (difTarget / name).string() });
            RunTestProgram(arguments, work.Path() / "ffmpeg.log");
        }
        // The MPEG-2 header parser's: pictures of ffmpeg's encoder as GXF
        // packets carry them (I with its sequence and GOP headers, P, B; a
        // 608-line 4:2:2 one), cut behind their headers.
        const fs::path mpegTarget = fs::path(argv[1]) / "serverlink_engine_fuzz_mpeg_headers";
        fs::create_directories(mpegTarget);
        const std::vector<std::string> longGop = GxfTest::EncodeMpeg2Frames(work.Path(), 720, 480, "30000/1001", 3, false);
        const std::vector<std::string> lines608 = GxfTest::EncodeMpeg2Frames(work.Path(), 720, 608, "25", 1, true, "yuv422p");
        const std::pair<const char*, std::string> pictures[] = {
            { "i-480.m2v", longGop.at(0) }, { "p-480.m2v", longGop.at(1) }, { "b-480.m2v", longGop.at(2) },
            { "i-608-422.m2v", lines608.at(0) } };
        for (const auto& [name, picture] : pictures)
            WriteWholeFile(mpegTarget / name, picture.substr(0, std::min<size_t>(picture.size(), 1024)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
