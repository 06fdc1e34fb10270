#pragma once
// A small GXF writer for the tests of the GXF reader, written from the
// packet structure of SMPTE 360M and not from the reader: a map packet
// with the material data and the track descriptions, a field locator
// table, the UMF data (preamble, material description, track and media
// descriptions, user data and the trailing movie text) in one or more UMF
// packets, the media packets and the end-of-stream packet. It makes what
// ffmpeg's GXF muxer cannot: 24-bit PCM, AC-3, high-definition and
// 608-line MPEG-2, a movie text, a UMF split over packets, and, with the
// raw packet builder, damaged packets.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace GxfTest {

// Media types of SMPTE 360M.
enum : uint8_t {
    kTimecode525 = 7,
    kTimecode625 = 8,
    kPcm24 = 9,
    kPcm16 = 10,
    kMpeg2_525 = 11,
    kMpeg2_625 = 12,
    kDv25_525 = 13,
    kDv25_625 = 14,
    kDv50_525 = 15,
    kDv50_625 = 16,
    kAc3 = 17,
    kMpeg2Hd = 20,
};

// Frame-rate codes of the map.
enum : uint32_t { kRate60 = 1, kRate5994 = 2, kRate50 = 3, kRate30 = 4, kRate2997 = 5, kRate25 = 6, kRate24 = 7, kRate23976 = 8 };

struct Track {
    uint8_t mediaType { kMpeg2_525 };
    uint8_t number { 0 };
    std::string name;
    // 0xFFFFFFFE (not applicable) for audio.
    uint32_t frameRateCode { kRate2997 };
    uint32_t linesPerFrame { 1 };
    bool linesItem { true }; // false: no lines-per-frame item
    uint32_t fieldsPerFrame { 2 };
    // MPEG tracks: the auxiliary text ("Ver 1\nnl16 30\n..."); none when empty.
    std::string mpegAuxiliary;
    // Time-code tracks: fields, seconds, minutes, hours with the flags
    // (0x20 drop frame, 0x40 colour frame, 0x80 invalid), then 4 bytes.
    std::string auxiliary;
    // The media description in the UMF: its track type, rate, sample size
    // and the 32-byte block of its type.
    uint32_t umfType { 4 };
    uint32_t umfSampleRate { 60 };
    uint32_t umfSampleSize { 0 };
    std::string umfTypeSpecific;
};

struct MediaPacket {
    uint8_t mediaType { kMpeg2_525 };
    uint8_t track { 0 };
    uint32_t field { 0 };
    // The four bytes as they stand in the file.
    uint8_t fieldInformation[4] {};
    uint32_t timeLineField { 0 };
    uint8_t flags { 0 };
    std::string payload;
};

// A packet: leader, type, big-endian length (the whole packet, unless
// `declaredLength` says otherwise), the reserved bytes and E1 E2, then
// the body.
std::string Packet(uint8_t type, const std::string& body, int64_t declaredLength = -1);
std::string MediaPacketBytes(const MediaPacket& packet);
// Audio field information: first sample and end sample, big-endian.
void SetSampleRange(MediaPacket& packet, uint16_t first, uint16_t end);

class CWriter {
public:
    std::vector<Track> tracks;
    std::vector<MediaPacket> packets;
    uint32_t firstField { 0 };
    uint32_t lastField { 0 };
    // Material attributes of the UMF; bits 0xE0800000 mark a clip in the making.
    uint32_t materialAttributes { 0 };
    // Fields, seconds, minutes, hours with flags: the time code at mark in.
    uint8_t markInTimecode[4] {};
    std::vector<std::string> userData;     // entries' data
    std::u16string movieText;              // the movie XML; none when empty
    size_t umfPiece { 0 };                 // UMF data per packet; 0: one packet
    bool fieldLocator { true };
    bool endOfStream { true };

    std::string MapPacket() const;
    // The UMF data as the packets carry it, in one piece.
    std::string UmfData() const;
    std::vector<std::string> UmfPackets() const;
    std::string Build() const;
    void Write(const std::filesystem::path& path) const;
};

// Payloads ffmpeg encodes, made in `folder`.
// One MPEG-2 frame per entry: the first of a GOP with the sequence and GOP
// headers before it. `intra` gives I pictures only, else GOPs of 3.
std::vector<std::string> EncodeMpeg2Frames(const std::filesystem::path& folder, int width, int height,
    const std::string& rate, int frames, bool intra, const std::string& pixelFormat = "yuv420p");
// The frames of an MPEG-2 elementary stream, cut as EncodeMpeg2Frames cuts.
std::vector<std::string> SplitMpeg2Frames(const std::string& stream);
// DV frames (dv50: 4:2:2 at 50 Mbit/s).
std::vector<std::string> EncodeDvFrames(const std::filesystem::path& folder, bool pal, bool dv50, int frames);
// Raw little-endian PCM of a tone, `bits` 16 or 24, one channel.
std::string EncodePcm(const std::filesystem::path& folder, int bits, int samples);
// AC-3 frames of a tone at 48 kHz, one channel, 1536 samples each.
std::vector<std::string> EncodeAc3Frames(const std::filesystem::path& folder, int frames);

} // namespace GxfTest
