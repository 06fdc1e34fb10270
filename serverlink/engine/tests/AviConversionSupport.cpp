/*
 * Builds GXF clips in memory from encoded DV frames and patterned PCM, and splits the audio of a
 * finished AVI into channels. The clip keeps its source frames and each track's samples beside the
 * GXF bytes, so a test can compare a conversion's output with what went in. Both sides hold 16-bit
 * samples low byte first, which lets a track and a channel be compared as plain strings.
 */
#include "serverlink/engine/tests/AviConversionSupport.h"

#include "serverlink/engine/tests/GxfParserTestSupport.h"

using namespace GxfTest;

CDvClip MakeDvClip(const CTempDir& folder, const CDvClipOptions& options)
{
    const bool pal = options.pal, dv50 = options.dv50;
    const int frames = options.frames;
    CDvClip clip;
    clip.frames = EncodeDvFrames(folder.Path(), pal, dv50, frames);
    // NTSC frames all get 1602 samples here, with no alternating cadence.
    const int samples = pal ? 1920 : 1602;
    CWriter writer;
    Track video;
    video.mediaType = dv50 ? (pal ? kDv50_625 : kDv50_525) : (pal ? kDv25_625 : kDv25_525);
    // Changes only the type written in the track and its packets; the payloads stay as pal and
    // dv50 had them encoded.
    if (options.declaredType != 0)
        video.mediaType = options.declaredType;
    video.name = "ES.D0";
    video.frameRateCode = pal ? kRate25 : kRate2997;
    writer.tracks = { video, AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) };
    clip.tracks.resize(2);
    for (int k = 0; k < frames; ++k) {
        MediaPacket picture;
        picture.mediaType = video.mediaType;
        // Two fields a frame: frame 3 starts at field 6, and six frames end at lastField 12.
        picture.field = 2 * static_cast<uint32_t>(k);
        picture.payload = clip.frames[static_cast<size_t>(k)];
        if (!options.audioFirst)
            writer.packets.push_back(picture);
        for (uint8_t t = 1; t <= 2; ++t) {
            MediaPacket audio;
            audio.mediaType = kPcm16;
            audio.track = t;
            audio.field = picture.field;
            for (int s = 0; s < samples; ++s) {
                // Gives each track its own range: track 1, PAL frame 2, sample 5 is 20000 + 3840 +
                // 5 = 23845. With the default six frames track 1 stays below track 2's start at
                // 40000, so swapped tracks or shifted samples show.
                const uint16_t v = static_cast<uint16_t>(t * 20000 + k * samples + s);
                audio.payload.push_back(static_cast<char>(v & 0xFF));
                audio.payload.push_back(static_cast<char>(v >> 8));
            }
            SetSampleRange(audio, 0, static_cast<uint16_t>(samples));
            clip.tracks[t - 1u] += audio.payload;
            writer.packets.push_back(audio);
        }
        if (options.audioFirst)
            writer.packets.push_back(picture);
    }
    writer.lastField = 2 * static_cast<uint32_t>(frames);
    if (options.growing) {
        writer.materialAttributes = 0x00800000;
        writer.movieText = u"<XML><Data><Movie MovieId=\"0123456789abcdefFEDCBA9876543210\"><Attributes "
                           u"Construction=\"CodecConstruction\"/></Movie></Data></XML>";
    }
    clip.bytes = writer.Build();
    return clip;
}

// Takes the interleaved samples apart: with two channels a block is 4 bytes, and channel 1 gets
// bytes 2 and 3 of it. An incomplete last block is dropped. The channel count sets the loop's
// step, so it must be at least 1.
std::vector<std::string> AviChannels(const CTempDir& folder, const std::filesystem::path& avi, int channels)
{
    const std::string interleaved = StreamBytes(folder, avi, "0:a", "s16le");
    std::vector<std::string> out(static_cast<size_t>(channels));
    const size_t block = 2 * static_cast<size_t>(channels);
    for (size_t at = 0; at + block <= interleaved.size(); at += block)
        for (size_t c = 0; c < out.size(); ++c)
            out[c] += interleaved.substr(at + 2 * c, 2);
    return out;
}
