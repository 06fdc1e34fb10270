/*
 * Builds whole GXF clips in memory as byte strings and has ffmpeg encode the payloads they carry.
 * Small helpers append integers in either byte order, and Packet puts a 16-byte header before the
 * body it is given. CWriter's methods are const and read its public fields afresh on each call, so
 * a test fills those in first and then asks for one part or the whole. Build joins map, field
 * locator, UMF packets, media packets in the order given and end packet; the locator is made
 * twice, since its offsets are known only once the media is laid out.
 */
#include "serverlink/engine/tests/GxfTestWriter.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <algorithm>
#include <stdexcept>

namespace GxfTest {

namespace {

// Appends the low 16 bits of v, high byte first; the casts drop whatever lies above, so 0x12345
// goes out as 23 45.
void Be16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void Be32(std::string& out, uint32_t v)
{
    Be16(out, v >> 16);
    Be16(out, v & 0xFFFF);
}

void Le16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

void Le32(std::string& out, uint32_t v)
{
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

// The length byte counts a terminating NUL when the caller has put one in the value. A longer
// value would wrap in that single byte and a reader would lose its place in the items after it,
// hence the exception.
void Item(std::string& out, uint8_t tag, const std::string& value)
{
    if (value.size() > 255)
        throw std::invalid_argument("a GXF map item holds at most 255 bytes");
    out += static_cast<char>(tag);
    out += static_cast<char>(value.size());
    out += value;
}

std::string Word(uint32_t v)
{
    std::string out;
    Be32(out, v);
    return out;
}

// Each kind's letter and the track's place among its kind, as the UMF's
// track information holds them.
std::string TrackInformation(const std::vector<Track>& tracks, size_t index)
{
    const auto letter = [](uint8_t type) {
        if (type == kPcm16 || type == kPcm24 || type == kAc3)
            return 'A';
        if (type == kTimecode525 || type == kTimecode625)
            return 'T';
        return 'M';
    };
    // Only earlier tracks with the same letter count, so the kinds are numbered apart: MPEG, PCM,
    // AC-3 and time code in that order give 0M, 0A, 1A and 0T.
    const char own = letter(tracks[index].mediaType);
    int place = 0;
    for (size_t i = 0; i < index; ++i)
        place += letter(tracks[i].mediaType) == own ? 1 : 0;
    return std::string { static_cast<char>('0' + place), own };
}

// These sizes must match the bytes UmfData writes for each section, because it derives the section
// offsets from them before writing. A media description, for example, is 24 bytes, an 88-byte
// name, 16 bytes more and a 32-byte block, 160 in all.
constexpr size_t kPreambleSize = 48;
constexpr size_t kMaterialSize = 56;
constexpr size_t kMediaDescriptionSize = 160;
constexpr size_t kLocatorEntries = 1000;

// The body has the same size for any number of fields, 8 + 4 * 1000 bytes, which lets Build swap
// the empty table for the full one without moving what follows.
std::string FieldLocatorBody(const std::vector<uint64_t>& fieldOffsets)
{
    std::string body;
    Le32(body, 1); // fields per entry
    Le32(body, static_cast<uint32_t>(std::min(fieldOffsets.size(), kLocatorEntries)));
    // Offsets are in units of 1024 bytes, rounded down: a packet at byte 5000 is entered as 4.
    // Entries past the known fields are 0, and fields past the thousandth are left out.
    for (size_t i = 0; i < kLocatorEntries; ++i)
        Le32(body, i < fieldOffsets.size() ? static_cast<uint32_t>(fieldOffsets[i] / 1024) : 0);
    return body;
}

std::string RunFfmpeg(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> arguments)
{
    const std::filesystem::path out = folder / name;
    std::vector<std::string> command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), { "-fflags", "+bitexact", out.string() });
    RunTestProgram(command, folder / ("ffmpeg-" + name + ".log"));
    return ReadWholeFile(out);
}

// Returns whole pieces and drops a shorter tail. A piece of 0 gives an empty result, as the loop
// would otherwise never advance.
std::vector<std::string> Cut(const std::string& bytes, size_t piece)
{
    std::vector<std::string> pieces;
    for (size_t at = 0; piece > 0 && at + piece <= bytes.size(); at += piece)
        pieces.push_back(bytes.substr(at, piece));
    return pieces;
}

} // namespace

std::string Packet(uint8_t type, const std::string& body, int64_t declaredLength)
{
    // The explicit length is needed: as a plain C string the literal would end at its first NUL
    // and the leader would be empty.
    std::string out("\0\0\0\0\x01", 5);
    out += static_cast<char>(type);
    // A negative declaredLength asks for the true size, so a 10-byte body declares 26. Other
    // values are written as given while the body stays as it is, which is how a test gets a packet
    // with a false length.
    Be32(out, declaredLength >= 0 ? static_cast<uint32_t>(declaredLength) : static_cast<uint32_t>(body.size() + 16));
    out += std::string(4, '\0');
    out += "\xE1\xE2";
    return out + body;
}

std::string MediaPacketBytes(const MediaPacket& packet)
{
    std::string body;
    body += static_cast<char>(packet.mediaType);
    body += static_cast<char>(packet.track);
    Be32(body, packet.field);
    body.append(reinterpret_cast<const char*>(packet.fieldInformation), 4);
    Be32(body, packet.timeLineField);
    body += static_cast<char>(packet.flags);
    body += '\0';
    return Packet(0xBF, body + packet.payload);
}

void SetSampleRange(MediaPacket& packet, uint16_t first, uint16_t end)
{
    packet.fieldInformation[0] = static_cast<uint8_t>(first >> 8);
    packet.fieldInformation[1] = static_cast<uint8_t>(first);
    packet.fieldInformation[2] = static_cast<uint8_t>(end >> 8);
    packet.fieldInformation[3] = static_cast<uint8_t>(end);
}

std::string CWriter::MapPacket() const
{
    std::string material;
    Item(material, 0x40, std::string("EXT:/PDR/default/clip.gxf") + '\0');
    Item(material, 0x41, Word(firstField));
    Item(material, 0x42, Word(lastField));
    Item(material, 0x43, Word(firstField));
    Item(material, 0x44, Word(lastField));
    Item(material, 0x45, Word(0));
    std::string descriptions;
    for (const Track& track : tracks) {
        std::string items;
        Item(items, 0x4C, track.name + '\0');
        // An empty optional item is left out altogether, not written with length 0. The binary
        // auxiliary data goes in unchanged, while the MPEG text gets a terminating NUL.
        if (!track.auxiliary.empty())
            Item(items, 0x4D, track.auxiliary);
        Item(items, 0x4E, Word(0));
        if (!track.mpegAuxiliary.empty())
            Item(items, 0x4F, track.mpegAuxiliary + '\0');
        Item(items, 0x50, Word(track.frameRateCode));
        if (track.linesItem)
            Item(items, 0x51, Word(track.linesPerFrame));
        Item(items, 0x52, Word(track.fieldsPerFrame));
        // The offsets 0x80 and 0xC0 are added in the map only; media packets hold the plain
        // values. Type 20 as track 0 gives 94 C0.
        descriptions += static_cast<char>(0x80 + track.mediaType);
        descriptions += static_cast<char>(0xC0 + track.number);
        Be16(descriptions, static_cast<uint32_t>(items.size()));
        descriptions += items;
    }
    std::string body("\xE0\xFF", 2);
    Be16(body, static_cast<uint32_t>(material.size()));
    body += material;
    Be16(body, static_cast<uint32_t>(descriptions.size()));
    body += descriptions;
    return Packet(0xBC, body);
}

std::string CWriter::UmfData() const
{
    const size_t count = tracks.size();
    // Offsets count from the start of the UMF data. With two tracks the track list is at 104, the
    // media descriptions at 112 and the user data at 432.
    const size_t trackOffset = kPreambleSize + kMaterialSize;
    const size_t mediaOffset = trackOffset + 4 * count;
    const size_t userOffset = mediaOffset + kMediaDescriptionSize * count;
    std::string user;
    for (const std::string& entry : userData) {
        // The stored size includes the entry's own 16-byte header, unlike the movie's size below,
        // which counts the text alone.
        Le32(user, static_cast<uint32_t>(entry.size() + 16));
        Le32(user, 0);
        Le16(user, 0);
        Le16(user, 0);
        Le32(user, 0);
        user += entry;
    }
    std::string movie;
    if (!movieText.empty()) {
        const std::string text(reinterpret_cast<const char*>(movieText.data()), movieText.size() * 2);
        Le32(movie, 0);
        Le32(movie, 0);
        Le32(movie, static_cast<uint32_t>(text.size()));
        Le32(movie, 0);
        movie += text;
    }
    const size_t total = userOffset + user.size() + movie.size();

    std::string data;
    // Twelve words fill the 48-byte preamble. The user data size leaves out the movie, which shows
    // only in the total.
    for (const size_t word : { total, size_t { 3 }, count, trackOffset, 4 * count, count, mediaOffset,
             kMediaDescriptionSize * count, userOffset, user.size(), size_t { 0 }, size_t { 0 } })
        Le32(data, static_cast<uint32_t>(word));

    const uint32_t fields = lastField - firstField;
    Le32(data, materialAttributes);
    Le32(data, fields);
    Le32(data, fields);
    Le32(data, firstField);
    Le32(data, lastField);
    data.append(reinterpret_cast<const char*>(markInTimecode), 4);
    Le32(data, 0); // time code at mark out
    data += std::string(16, '\0'); // modification and creation times
    int audio = 0, timecode = 0, mpeg = 0;
    for (const Track& track : tracks) {
        audio += track.mediaType == kPcm16 || track.mediaType == kPcm24 || track.mediaType == kAc3;
        timecode += track.mediaType == kTimecode525 || track.mediaType == kTimecode625;
        mpeg += track.mediaType == kMpeg2_525 || track.mediaType == kMpeg2_625 || track.mediaType == kMpeg2Hd;
    }
    Le16(data, 0);
    Le16(data, 0);
    Le16(data, static_cast<uint32_t>(audio));
    Le16(data, static_cast<uint32_t>(timecode));
    Le16(data, 0);
    Le16(data, static_cast<uint32_t>(mpeg));

    for (size_t i = 0; i < count; ++i) {
        data += TrackInformation(tracks, i);
        Le16(data, 1);
    }
    for (size_t i = 0; i < count; ++i) {
        const Track& track = tracks[i];
        Le16(data, kMediaDescriptionSize);
        data += TrackInformation(tracks, i);
        Le16(data, 0);
        Le16(data, 0);
        // This count and the sample size further down are big-endian, while the words around them
        // are little-endian.
        Be32(data, fields);
        Le32(data, 0);
        Le32(data, firstField);
        Le32(data, lastField);
        std::string name = "EXT:/PDR/default/" + track.name;
        // Pads with NULs or cuts to the fixed width; the prefix takes 17 of the 88 bytes.
        // Otherwise the later fields would shift and the 160-byte size would not hold.
        name.resize(88, '\0');
        data += name;
        Le32(data, track.umfType);
        Le32(data, track.umfSampleRate);
        Be32(data, track.umfSampleSize);
        Le32(data, 0);
        std::string specific = track.umfTypeSpecific;
        specific.resize(32, '\0');
        data += specific;
    }
    return data + user + movie;
}

std::vector<std::string> CWriter::UmfPackets() const
{
    const std::string data = UmfData();
    // The data holds at least the preamble, so piece cannot be 0 and the loop below always
    // advances.
    const size_t piece = umfPiece == 0 ? data.size() : umfPiece;
    std::vector<std::string> packets;
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t length = std::min(piece, data.size() - at);
        const bool first = at == 0;
        const bool last = at + length == data.size();
        std::string body;
        // Bit 0 marks the first packet and bit 1 the last, so a single packet carries 3 and a
        // middle one 0.
        body += static_cast<char>((first ? 1 : 0) | (last ? 2 : 0));
        Be32(body, static_cast<uint32_t>(length));
        packets.push_back(Packet(0xFD, body + data.substr(at, length)));
    }
    return packets;
}

std::string CWriter::Build() const
{
    std::string head = MapPacket();
    const size_t locatorAt = head.size();
    if (fieldLocator)
        head += Packet(0xFC, FieldLocatorBody({}));
    for (const std::string& umf : UmfPackets())
        head += umf;

    std::string media;
    std::vector<uint64_t> fieldOffsets;
    for (const MediaPacket& packet : packets) {
        const bool video = packet.mediaType != kPcm16 && packet.mediaType != kPcm24 && packet.mediaType != kAc3
            && packet.mediaType != kTimecode525 && packet.mediaType != kTimecode625;
        if (video) {
            // The index is the field number. Fields skipped since the last video packet get this
            // packet's offset too: with packets at fields 0 and 2, entries 1 and 2 both point at
            // the second. A further packet of a field already entered adds nothing.
            while (fieldOffsets.size() <= packet.field)
                fieldOffsets.push_back(head.size() + media.size());
        }
        media += MediaPacketBytes(packet);
    }
    // The new packet is exactly as long as the one it replaces, 16 header bytes, 8 of counts and
    // 4000 of entries, so the offsets just gathered stay true.
    if (fieldLocator)
        head.replace(locatorAt, 16 + 8 + 4 * kLocatorEntries, Packet(0xFC, FieldLocatorBody(fieldOffsets)));
    std::string file = head + media;
    if (endOfStream)
        file += Packet(0xFB, {});
    return file;
}

void CWriter::Write(const std::filesystem::path& path) const { WriteWholeFile(path, Build()); }

std::vector<std::string> EncodeMpeg2Frames(const std::filesystem::path& folder, int width, int height,
    const std::string& rate, int frames, bool intra, const std::string& pixelFormat)
{
    const std::string name = "mpeg2-" + std::to_string(width) + "x" + std::to_string(height) + (intra ? "-i" : "") + ".m2v";
    const std::string stream = RunFfmpeg(folder, name,
        { "-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + rate,
            "-frames:v", std::to_string(frames), "-c:v", "mpeg2video", "-pix_fmt", pixelFormat, "-b:v", "8M", "-g",
            intra ? "1" : "3", "-bf", intra ? "0" : "1", "-sc_threshold", "1000000000", "-flags:v", "+bitexact+cgop",
            "-f", "mpeg2video" });
    return SplitMpeg2Frames(stream);
}

std::vector<std::string> SplitMpeg2Frames(const std::string& stream)
{
    // A frame runs from its picture start code, or from the headers before
    // the first picture of its GOP, to the start of the next frame.
    const TestVideoLayout layout = ReadTestVideoLayout(stream);
    std::vector<size_t> starts;
    // Runs on over all GOPs while k restarts in each: after a first GOP of 3, the next one begins
    // with k 0 and picture 3. It must advance for k 0 too, though that offset is not used.
    size_t picture = 0;
    for (const TestVideoGop& gop : layout.gops) {
        for (int k = 0; k < gop.pictures; ++k, ++picture)
            starts.push_back(k == 0 ? gop.headerOffset : layout.pictures[picture].offset);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.size();
        out.push_back(stream.substr(starts[i], end - starts[i]));
    }
    return out;
}

std::vector<std::string> EncodeDvFrames(const std::filesystem::path& folder, bool pal, bool dv50, int frames)
{
    const char* format = dv50 ? "yuv422p" : pal ? "yuv420p" : "yuv411p";
    const std::string stream = RunFfmpeg(folder, std::string("dv-") + format + (pal ? "-625" : "-525") + ".dv",
        { "-f", "lavfi", "-i", std::string("testsrc2=size=720x") + (pal ? "576:rate=25" : "480:rate=30000/1001"),
            "-frames:v", std::to_string(frames), "-c:v", "dvvideo", "-pix_fmt", format, "-f", "dv" });
    // DV frames of one format are all the same size, so an even division finds the cuts. frames
    // must not be 0, and the encoder must have delivered that many.
    return Cut(stream, stream.size() / static_cast<size_t>(frames));
}

std::string EncodePcm(const std::filesystem::path& folder, int bits, int samples)
{
    const std::string codec = bits == 24 ? "s24le" : "s16le";
    return RunFfmpeg(folder, "tone-" + codec + ".pcm",
        { "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-af",
            "atrim=end_sample=" + std::to_string(samples), "-ac", "1", "-c:a", "pcm_" + codec, "-f", codec });
}

// Asks for a whole multiple of 1536 samples so that the tone fills its frames: 7 frames take 10752
// samples.
std::vector<std::string> EncodeAc3Frames(const std::filesystem::path& folder, int frames)
{
    // At 192 kbit/s and 48 kHz every frame is 768 bytes.
    const std::string stream = RunFfmpeg(folder, "tone.ac3",
        { "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-af",
            "atrim=end_sample=" + std::to_string(frames * 1536), "-ac", "1", "-c:a", "ac3", "-b:a", "192k",
            "-f", "ac3" });
    return Cut(stream, 768);
}

} // namespace GxfTest
