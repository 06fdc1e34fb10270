/*
 * Runs small GXF clips through the GXF to MXF converter and checks the result from two sides. In
 * some tests a double of the export library records each unit it is handed in one global record;
 * in others the real library writes an MXF file, which is read back with ffprobe, mediainfo,
 * ffmpeg and a small KLV walker. Clips are built packet by packet from encoded frames and PCM, or
 * made whole by ffmpeg. An export library must be registered before a conversion can succeed. The
 * global record only grows during a run, so a test that converts several clips and checks the
 * record per clip calls SetUp again between them.
 */
#include "serverlink/engine/GxfCoConvMxf.h"

#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "serverlink/engine/FileInfo.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/Timecode.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"
#include "serverlink/engine/tests/GxfTestWriter.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace GxfTest;

// Given to every task item as the source time. The tests take an output file bearing exactly this
// time as finished, and one with another time as the remains of a failed run.
constexpr FILETIME kSourceTime { 0x22220000u, 0x01D9BBBBu };

// What the export double was given.
struct Export {
    // Stays 0 when a clip is refused before the export is opened, which is how the tests tell a
    // refusal from a failure halfway.
    int begins { 0 };
    int ends { 0 };
    // A shallow copy: its pointers still lead to the caller's memory, so after the call only plain
    // values are read from it. The video block and the tracks are copied separately for that
    // reason.
    WrapkitExportParams params;
    WrapkitVideoBlock video;
    // Kept in the order of the linked list, so comparing this vector also checks the order of the
    // extensions.
    std::vector<DWORD> extensionTypes;
    WrapkitCropBlock crop;
    WrapkitMpegBlock mpeg;
    std::vector<WrapkitAudioTrack> tracks;
    std::vector<DWORD> flags;
    std::vector<std::string> frames;
    std::vector<DWORD> timecodes;
    std::vector<std::vector<DWORD>> samples; // per frame, per track
    std::vector<std::string> audio;          // per track, all frames
} g_export;

// Plays the part of Wrapkit_ExportBegin. It copies what it needs at once, because the parameter
// structures belong to the caller and need not outlive the call.
HRESULT RecordBegin(const WrapkitExportParams* params, HWRAPKITEXPORT* handle)
{
    ++g_export.begins;
    g_export.params = *params;
    g_export.video = *params->video;
    // The extensions form a linked list whose nodes begin with a common header. Only after the
    // type has been checked may a node be read as the larger crop or MPEG block.
    for (const WrapkitExtension* e = params->video->extensions; e != nullptr; e = e->next) {
        g_export.extensionTypes.push_back(e->type);
        if (e->type == WRAPKIT_EXTENSION_CROP)
            g_export.crop = *reinterpret_cast<const WrapkitCropBlock*>(e);
        if (e->type == WRAPKIT_EXTENSION_MPEG)
            g_export.mpeg = *reinterpret_cast<const WrapkitMpegBlock*>(e);
    }
    g_export.tracks.assign(params->audioTracks, params->audioTracks + params->audioTrackCount);
    // One empty string per track has to exist before the first unit arrives, since RecordUnit
    // appends by track index without growing the vector.
    g_export.audio.assign(params->audioTrackCount, {});
    std::string native;
    WidePathToNative(params->outputPath, native);
    // Puts a real file at the output path, so that existence and time stamp can be tested although
    // the double writes no MXF. The temporary stream closes at the end of the statement, which
    // leaves no handle open on the file.
    std::ofstream(native, std::ios::binary) << "partial";
    *handle = reinterpret_cast<HWRAPKITEXPORT>(&g_export);
    return S_OK;
}

// Called once per frame. Picture, flags, timecode and sample counts get one entry each, so index k
// means the same frame in all of those vectors, while the audio is joined into one string per
// track.
HRESULT RecordUnit(HWRAPKITEXPORT, const WrapkitUnit* unit, const WrapkitVideoFrame* video, DWORD trackCount,
    const WrapkitAudioFrame* audio)
{
    g_export.flags.push_back(video->flags);
    // The length is passed explicitly because picture data contains zero bytes, at which a plain C
    // string would end.
    g_export.frames.emplace_back(reinterpret_cast<const char*>(video->data), video->byteCount);
    g_export.timecodes.push_back(*unit->timecode);
    std::vector<DWORD> counts;
    for (DWORD t = 0; t < trackCount; ++t) {
        counts.push_back(audio[t].sampleCount);
        g_export.audio[t].append(reinterpret_cast<const char*>(audio[t].data), audio[t].byteCount);
    }
    g_export.samples.push_back(counts);
    return S_OK;
}

HRESULT RecordEnd(HWRAPKITEXPORT)
{
    ++g_export.ends;
    return S_OK;
}

// True only if the file can be looked up and both halves of its time match. A file that cannot be
// looked up counts as unstamped, so a false result alone does not prove that a file exists.
bool Stamped(const CTempDir& dir, const std::string& name)
{
    ULONGLONG size = 0;
    FILETIME time {};
    return SUCCEEDED(GetFileTimeAndSize(CString(dir.Wide(name).c_str()), &size, &time))
        && time.dwLowDateTime == kSourceTime.dwLowDateTime && time.dwHighDateTime == kSourceTime.dwHighDateTime;
}

// Describes the video track for the writer. The last argument becomes the UMF's type-specific data
// as it is; the MPEG-2 clips use it for their GOP, and a DV clip for its DVCAM mark.
Track Video(uint8_t type, uint32_t rateCode, int height, const std::string& gop = {})
{
    Track track;
    track.mediaType = type;
    track.name = "ES.M0";
    track.frameRateCode = rateCode;
    track.linesPerFrame = static_cast<uint32_t>(height);
    // The MPEG types also state their height in units of 16 lines: 480 gives nl16 30, 576 gives 36
    // and 608 gives 38.
    if (type == kMpeg2_525 || type == kMpeg2_625)
        track.mpegAuxiliary = "Ver 1\nnl16 " + std::to_string(height / 16) + "\n";
    track.umfTypeSpecific = gop;
    return track;
}

// I, P and B pictures per GOP in the UMF's MPEG description.
std::string Gop(uint8_t i, uint8_t p, uint8_t b)
{
    std::string specific(32, '\0');
    specific[12] = static_cast<char>(i);
    specific[16] = static_cast<char>(p);
    specific[20] = static_cast<char>(b);
    return specific;
}

// A clip of frames with, after each, one packet per audio track carrying
// `samples[k]` samples (a frame past the list's end gets none).
struct Clip {
    uint8_t videoType { kMpeg2_525 };
    std::vector<std::string> frames;
    std::vector<Track> audio;
    // One count per frame, shared by all audio tracks. A list shorter than the frames makes a clip
    // whose audio ends before its video.
    std::vector<int> samples;
    std::string pcm; // the samples of every track, from the start
    std::vector<uint8_t> packetTracks; // track numbers as the packets say; empty: the tracks'
    int shortTrackFrame { -1 };        // this frame's first track packet holds one sample less
};

// Lays the clip out as GXF: the video track first in the track list, then the audio tracks, and
// for each frame its picture packet followed by one packet per audio track. Every track gets the
// same stretch of the PCM.
std::string Build(const Clip& clip, Track video)
{
    CWriter writer;
    writer.tracks = { video };
    for (const Track& t : clip.audio)
        writer.tracks.push_back(t);
    // Counts samples, not bytes, and is multiplied by each track's own sample width below. With
    // 1920 samples a frame, frame 2 starts at sample 3840, which is byte 7680 for 16-bit audio.
    size_t offset = 0;
    for (size_t k = 0; k < clip.frames.size(); ++k) {
        MediaPacket picture;
        picture.mediaType = clip.videoType;
        // Positions are counted in fields, two to a frame, so frame 3 starts at field 6.
        picture.field = picture.timeLineField = static_cast<uint32_t>(2 * k);
        picture.payload = clip.frames[k];
        writer.packets.push_back(picture);
        if (k >= clip.samples.size())
            continue;
        const int n = clip.samples[k];
        for (size_t t = 0; t < clip.audio.size(); ++t) {
            const size_t width = clip.audio[t].mediaType == kPcm24 ? 3 : 2;
            MediaPacket packet;
            packet.mediaType = clip.audio[t].mediaType;
            // Lets the packet name a track other than the one in the track list, for clips whose
            // packets and list disagree.
            packet.track = clip.packetTracks.empty() ? clip.audio[t].number : clip.packetTracks[t];
            packet.field = packet.timeLineField = static_cast<uint32_t>(2 * k);
            // Only the first track is cut short, so the packets of that frame differ from each
            // other by one sample.
            const int here = static_cast<int>(k) == clip.shortTrackFrame && t == 0 ? n - 1 : n;
            SetSampleRange(packet, 0, static_cast<uint16_t>(here));
            // substr shortens a range that runs past the end but throws if its start lies beyond
            // it, so the PCM has to cover at least the samples of all earlier frames.
            packet.payload = clip.pcm.substr(offset * width, static_cast<size_t>(here) * width);
            writer.packets.push_back(packet);
        }
        // Moves on by the full count even after a shortened packet, so the following frames still
        // carry their own samples.
        offset += static_cast<size_t>(n);
    }
    writer.firstField = 0;
    // One past the last field in use: 8 frames fill fields 0 to 15 and give 16.
    writer.lastField = static_cast<uint32_t>(2 * clip.frames.size());
    return writer.Build();
}

// The picture type and, for an I picture, its GOP's closed flag, read
// from the start codes.
DWORD ExpectedFlags(const std::string& frame, bool& lastClosed, bool& predictedSince)
{
    bool closed = false;
    // The furthest byte read after a start code is byte(4), at i + 7, so this bound keeps all
    // reads inside the frame.
    for (size_t i = 0; i + 7 < frame.size(); ++i) {
        if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1)
            continue;
        // Index 0 is the start code's own value, directly after the 00 00 01 prefix.
        const auto byte = [&](size_t k) { return static_cast<uint8_t>(frame[i + 3 + k]); };
        if (byte(0) == 0xB8)
            closed = (byte(4) & 0x40) != 0; // after the 25 bits of time code
        if (byte(0) == 0x00) {
            // The picture header starts with a 10-bit temporal reference, which fills byte(1) and
            // the top two bits of byte(2). The type is the next three bits: 0x10 in byte(2) gives
            // 2, a P picture.
            const int type = (byte(2) >> 3) & 7;
            if (type == 1) {
                lastClosed = closed;
                predictedSince = false;
                return closed ? 0xC0 : 0x40;
            }
            if (type == 2) {
                predictedSince = true;
                return 0x22;
            }
            return lastClosed && !predictedSince ? 0x13 : 0x33;
        }
    }
    // No picture header was found. The value equals none of the flags above, so the comparison in
    // the test fails.
    return 0xFFFFFFFF;
}


// ffprobe's flat answer: "streams.stream.0.codec_name" -> "mpeg2video".
std::map<std::string, std::string> Probe(const CTempDir& folder, const std::string& file)
{
    return ProbeFlat(folder.Path(), file,
        "stream=codec_name,width,height,r_frame_rate,nb_read_packets,duration_ts,sample_rate:"
        "format=duration:format_tags=timecode");
}

// Returns what one --Inform template prints for the file. The report goes to a fixed name in the
// folder, so each call replaces the one before.
std::string MediaInfo(const CTempDir& folder, const std::string& file, const std::string& inform)
{
    const auto report = folder.Path() / "mediainfo.txt";
    RunTestProgram({ "mediainfo", "--Inform=" + inform, file }, folder.Path() / "mediainfo.log", report);
    std::string text = ReadWholeFile(report);
    // The trailing line break goes, so that callers can compare the text exactly.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A stream of `file` copied out as it is stored.
std::string CopyOut(const CTempDir& folder, const std::string& file, const std::string& map, const std::string& format)
{
    const auto out = folder.Path() / "copied.raw";
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-i", file, "-map", map, "-c", "copy", "-f", format, out.string() },
        folder.Path() / "ffmpeg.log");
    std::string bytes = ReadWholeFile(out);
    std::filesystem::remove(out);
    return bytes;
}


// One content package of an MXF body as its KLVs lie in the file: the
// picture elements, and per sound track (the key's element number) the
// byte lengths of its elements.
struct ContentPackage {
    int pictures { 0 };
    // The lengths are kept as a list, not a sum, so that a frame's sound split over two elements
    // would be noticed.
    std::map<int, std::vector<uint64_t>> sound;
};

// Walks every KLV of the file; a package starts at a system item, or at a
// picture when the package being filled has one already.
std::vector<ContentPackage> ContentPackages(const std::string& file)
{
    static const uint8_t kEssence[] { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01 };
    static const uint8_t kSystem[] { 0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01 };
    std::vector<ContentPackage> packages;
    size_t at = 0;
    // A KLV takes at least 17 bytes, 16 for the key and one for the length. Anything shorter at
    // the end stops the walk.
    while (at + 17 <= file.size()) {
        const auto* key = reinterpret_cast<const uint8_t*>(file.data() + at);
        size_t cursor = at + 16;
        uint64_t length = static_cast<uint8_t>(file[cursor++]);
        // With the top bit set, the low seven bits say how many length bytes follow, highest
        // first. The bytes 83 00 0F 00 mean 3840, which is 1920 samples of 16 bits.
        if (length & 0x80) {
            const size_t bytes = length & 0x7F;
            length = 0;
            for (size_t i = 0; i < bytes && cursor < file.size(); ++i)
                length = length << 8 | static_cast<uint8_t>(file[cursor++]);
        }
        const uint8_t item = key[12];
        // The first twelve bytes of the key decide between system and essence, and byte 12 then
        // tells which item it is.
        const bool system = std::equal(std::begin(kSystem), std::end(kSystem), key) && (item == 0x04 || item == 0x14);
        const bool essence = std::equal(std::begin(kEssence), std::end(kEssence), key);
        const bool picture = essence && (item == 0x15 || item == 0x18);
        // A package just opened by a system item has no picture yet, so the picture after it joins
        // that package instead of opening another.
        if (system || (picture && (packages.empty() || packages.back().pictures > 0)))
            packages.emplace_back();
        if (picture)
            ++packages.back().pictures;
        // The last byte of the key is the element number and keeps the tracks apart. Sound before
        // the first package belongs to no frame and is left out.
        if (essence && item == 0x16 && !packages.empty())
            packages.back().sound[key[15]].push_back(length);
        // The second test catches a length so large that the sum wraps round, which would
        // otherwise send the walk backwards.
        if (cursor + length > file.size() || cursor + length < cursor)
            break;
        at = cursor + length;
    }
    return packages;
}

class GxfToMxfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_export = Export {};
        // An environment variable holds for the whole process, so a claim about free space left by
        // one test would reach the next.
        unsetenv("SUITE_FREE_SPACE");
        RegisterVekCoreModule();
    }
    // Unregisters the export library, whether double or real, so the next test starts without one.
    // LibraryLoadingAndLowSpace relies on that for its first conversion.
    void TearDown() override
    {
        for (HMODULE module : m_modules)
            UnregisterModule(module);
        unsetenv("SUITE_FREE_SPACE");
        unsetenv("SUITE_INSTALL_ROOT");
    }
    // Offers the three recording functions under the export library's module name in the program
    // folder, so the converter finds them the way it finds the real library. Once per test is
    // enough.
    void RegisterDouble()
    {
        m_modules.push_back(RegisterModule(CModuleDefinition { kWrapkitModuleName, GetProgramFolder(),
            { { "Wrapkit_ExportBegin", 0, EntryAddress(&RecordBegin) },
                { "Wrapkit_ExportUnit", 0, EntryAddress(&RecordUnit) },
                { "Wrapkit_ExportEnd", 0, EntryAddress(&RecordEnd) } } }));
    }
    HRESULT Convert(const std::string& bytes, const std::string& name = "clip.gxf")
    {
        // The temporary stream is closed at the end of this statement, so the whole clip is on
        // disk before ConvertFile opens it.
        std::ofstream(m_dir.Narrow(name), std::ios::binary) << bytes;
        return ConvertFile(name);
    }
    // Takes a file name inside the test folder. A failure from Open is returned at once, otherwise
    // the result of the finished run, so callers see both kinds of failure through the same value.
    HRESULT ConvertFile(const std::string& name)
    {
        // Sharing is not denied, because one test converts a clip that ffmpeg is still writing.
        auto file = std::make_shared<CFile>(m_dir.Wide(name).c_str(), CFile::modeRead | CFile::shareDenyNone);
        boost::shared_ptr<CByteStream> stream(new CByteStream(file));
        m_item.reset(new TASKITEM());
        m_item->outputPath = CString(m_dir.Wide("out.mxf").c_str());
        m_item->sourceTime = kSourceTime;
        CGxfConv conv(stream, m_item);
        const HRESULT open = conv.Open();
        if (FAILED(open))
            return open;
        // The result is read only after the wait. EXPECT is used here because ASSERT cannot stand
        // in a function that returns a value.
        EXPECT_EQ(conv.Wait(20000), S_OK);
        const HRESULT result = conv.GetResult();
        EXPECT_EQ(conv.Close(), S_OK);
        return result;
    }
    // Says only that some file is there, be it whole or partial; Stamped tells the two apart.
    bool OutputExists() const { return std::ifstream(m_dir.Narrow("out.mxf")).good(); }

    CTempDir m_dir;
    std::vector<HMODULE> m_modules;
    boost::shared_ptr<TASKITEM> m_item;
};

// The number of samples that go with each frame at 48 kHz. At 25 frames a second it is 48000 / 25
// = 1920 for every frame; at 30000/1001 it averages 1601.6, so the counts vary, and `drop` chooses
// the pattern: 0 is used for DV, 1 for MPEG-2.
std::vector<int> Cadence(int frames, DWORD numerator, DWORD denominator, LONG drop)
{
    std::vector<int> samples;
    for (int k = 0; k < frames; ++k)
        samples.push_back(AudioSamplesInFrame(k, 48000, drop, numerator, denominator));
    return samples;
}

// Sends one clip per supported kind through the double and compares format, extensions, pictures,
// flags and samples with what went in.
TEST_F(GxfToMxfTest, ExportRecordsFollowTheClip)
{
    RegisterDouble();
    constexpr int kFrames = 8;
    struct Case {
        const char* name;
        uint8_t videoType;
        uint32_t rateCode;
        int height;
        uint8_t audioType;
        DWORD codec;
        DWORD chroma;
        // The height without the cropped lines: the 608-line clip is coded with 32 more lines than
        // it shows and gives 576.
        DWORD shownHeight;
        std::vector<DWORD> extensions;
        // Only the 525-line MPEG-2 clip states its GOP. The other two MPEG-2 clips state none and
        // are still expected to give 15 with 2 B pictures; for DV these two values are not
        // compared.
        DWORD gopLength;
        DWORD bFrames;
        std::vector<int> samples;
    };
    const std::string folder = m_dir.Narrow();
    const std::vector<Case> cases {
        { "NTSC long-GOP MPEG-2", kMpeg2_525, kRate2997, 480, kPcm16, WRAPKIT_CODEC_MPEG2, WRAPKIT_CHROMA_420, 480,
            { WRAPKIT_EXTENSION_MPEG }, 15, 2, Cadence(kFrames, 30000, 1001, 1) },
        { "PAL intra MPEG-2", kMpeg2_625, kRate25, 576, kPcm24, WRAPKIT_CODEC_MPEG2, WRAPKIT_CHROMA_420, 576,
            { WRAPKIT_EXTENSION_MPEG }, 15, 2, Cadence(kFrames, 25, 1, 1) },
        { "608-line 4:2:2 MPEG-2", kMpeg2_625, kRate25, 608, kPcm16, WRAPKIT_CODEC_MPEG2, WRAPKIT_CHROMA_422, 576,
            { WRAPKIT_EXTENSION_CROP, WRAPKIT_EXTENSION_MPEG }, 15, 2, Cadence(kFrames, 25, 1, 1) },
        // ffmpeg's DV25 is IEC 61834 DV; with the subcode's DVCPRO mark it is not.
        { "NTSC DV25", kDv25_525, kRate2997, 480, kPcm24, WRAPKIT_CODEC_DV25_DVCAM, WRAPKIT_CHROMA_411, 480, {}, 0,
            0, Cadence(kFrames, 30000, 1001, 0) },
        { "NTSC DV25 DVCPRO", kDv25_525, kRate2997, 480, kPcm24, WRAPKIT_CODEC_DV25, WRAPKIT_CHROMA_411, 480, {}, 0,
            0, Cadence(kFrames, 30000, 1001, 0) },
        { "NTSC DV50", kDv50_525, kRate2997, 480, kPcm24, WRAPKIT_CODEC_DV50, WRAPKIT_CHROMA_422, 480, {}, 0, 0,
            Cadence(kFrames, 30000, 1001, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the record of the previous case, whose frames and call counts would otherwise add
        // up with this one's.
        SetUp();
        Clip clip;
        clip.videoType = c.videoType;
        const bool pal = c.rateCode == kRate25;
        if (c.videoType == kDv25_525 || c.videoType == kDv50_525) {
            clip.frames = EncodeDvFrames(folder, pal, c.videoType == kDv50_525, kFrames);
            if (c.codec == WRAPKIT_CODEC_DV25) {
                // Replaces only bits 4 to 6 with 1 and keeps the others, so a byte of 0xF0 becomes
                // 0x90. The pictures stay as encoded, yet the expected codec changes.
                for (std::string& frame : clip.frames)
                    frame[203] = static_cast<char>((frame[203] & ~0x70) | 0x10);
            }
        } else {
            clip.frames = EncodeMpeg2Frames(folder, 720, c.height, pal ? "25" : "30000/1001", kFrames,
                c.videoType == kMpeg2_625, c.height == 608 ? "yuv422p" : "yuv420p");
        }
        clip.audio = { AudioTrack(c.audioType, 1), AudioTrack(c.audioType, 2) };
        clip.samples = c.samples;
        // The PCM is made exactly as long as all frames together, so each recorded track can be
        // compared with the whole of it at the end.
        int total = 0;
        for (int n : c.samples)
            total += n;
        clip.pcm = EncodePcm(folder, c.audioType == kPcm24 ? 24 : 16, total);
        // The long-GOP clip states its GOP: 1 I, 4 P, 2 B is 15 with 2 B.
        const std::string gop = c.videoType == kMpeg2_525 ? Gop(1, 4, 2) : std::string();
        ASSERT_EQ(Convert(Build(clip, Video(c.videoType, c.rateCode, c.height, gop))), S_OK);
        EXPECT_TRUE(Stamped(m_dir, "out.mxf"));
        EXPECT_EQ(g_export.begins, 1);
        EXPECT_EQ(g_export.ends, 1);
        EXPECT_EQ(g_export.params.videoCodec, c.codec);
        EXPECT_EQ(g_export.params.rateNumerator, pal ? 25u : 30000u);
        EXPECT_EQ(g_export.params.rateDenominator, pal ? 1u : 1001u);
        EXPECT_EQ(g_export.video.chroma, c.chroma);
        EXPECT_EQ(g_export.video.width, 720u);
        EXPECT_EQ(g_export.video.height, c.shownHeight);
        EXPECT_EQ(g_export.extensionTypes, c.extensions);
        if (c.height == 608) {
            EXPECT_EQ(g_export.crop.codedWidth, 720u);
            EXPECT_EQ(g_export.crop.codedHeight, 608u);
            EXPECT_EQ(g_export.crop.left, 0u);
            // All the extra lines lie at the top: 608 - 576 = 32.
            EXPECT_EQ(g_export.crop.top, 32u);
        }
        if (!c.extensions.empty()) {
            EXPECT_EQ(g_export.mpeg.gopLength, c.gopLength);
            EXPECT_EQ(g_export.mpeg.bFrames, c.bFrames);
            EXPECT_GT(g_export.mpeg.bitRate, 0u);
        }
        ASSERT_EQ(g_export.tracks.size(), 2u);
        for (const WrapkitAudioTrack& t : g_export.tracks) {
            EXPECT_EQ(t.bitsPerSample, c.audioType == kPcm24 ? 24u : 16u);
            EXPECT_EQ(t.sampleRate, 48000u);
        }
        // Every frame, its bytes, its flags and its samples, in order.
        ASSERT_EQ(g_export.frames.size(), static_cast<size_t>(kFrames));
        bool closed = false, predicted = false;
        for (int k = 0; k < kFrames; ++k) {
            EXPECT_EQ(g_export.frames[k], clip.frames[k]) << k;
            // DV frames have no picture types, so their flags are expected to be 0.
            const DWORD flags = c.codec == WRAPKIT_CODEC_MPEG2 ? ExpectedFlags(clip.frames[k], closed, predicted) : 0;
            EXPECT_EQ(g_export.flags[k], flags) << k;
            EXPECT_EQ(g_export.samples[k], std::vector<DWORD>(2, static_cast<DWORD>(c.samples[k]))) << k;
        }
        for (const std::string& track : g_export.audio)
            EXPECT_EQ(track, clip.pcm);
    }
}

TEST_F(GxfToMxfTest, CodecCodesOfDvcamAndTheFlagsOfEachPicture)
{
    RegisterDouble();
    // 625-line DV25 marked DVCAM in the UMF: codec 2, 4:2:0.
    Clip dv;
    dv.videoType = kDv25_625;
    dv.frames = EncodeDvFrames(m_dir.Narrow(), true, false, 3);
    dv.audio = { AudioTrack(kPcm16, 1) };
    // At 25 frames a second each frame has 48000 / 25 = 1920 samples.
    dv.samples = { 1920, 1920, 1920 };
    dv.pcm = EncodePcm(m_dir.Narrow(), 16, 3 * 1920);
    ASSERT_EQ(Convert(Build(dv, Video(kDv25_625, kRate25, 576, std::string("\x20", 1)))), S_OK);
    EXPECT_EQ(g_export.params.videoCodec, WRAPKIT_CODEC_DV25_DVCAM);
    EXPECT_EQ(g_export.video.chroma, WRAPKIT_CHROMA_420);

    // ffmpeg's GXF clip, closed GOPs of 3: I P B in stream order.
    SetUp();
    TestClipOptions options;
    options.frames = 7;
    options.audioTracks = 2;
    const std::filesystem::path made = MakeGxfTestMedia(m_dir.Path(), "ffmpeg", options);
    ASSERT_EQ(ConvertFile(made.filename().string()), S_OK);
    EXPECT_EQ(g_export.flags, (std::vector<DWORD> { 0xC0, 0x22, 0x33, 0xC0, 0x22, 0x33, 0xC0 }));

    // An open GOP (I B B P B B in stream order; ffmpeg closes only the
    // first), then the same marked closed: the B pictures between the I
    // picture and the first P picture are the ones that change.
    TestMediaOptions open;
    open.frames = 12;
    open.gopSize = 6;
    open.bFrames = 2;
    open.closedGop = false;
    const std::string stream = ReadWholeFile(MakeTestMedia(m_dir.Path(), "open.m2v", open));
    Clip pictures;
    pictures.frames = SplitMpeg2Frames(stream);
    // The second GOP's I picture is the fifth in stream order (the first
    // GOP is I P B B).
    ASSERT_GE(pictures.frames.size(), 10u);
    // Takes pictures 4 to 9, one full I B B P B B group, which is why at least ten are needed.
    pictures.frames.assign(pictures.frames.begin() + 4, pictures.frames.begin() + 10);
    pictures.audio = { AudioTrack(kPcm16, 1) };
    pictures.samples = Cadence(6, 30000, 1001, 1);
    // No frame in this cadence has more than 1602 samples, so 6 * 1602 is enough for all six.
    pictures.pcm = EncodePcm(m_dir.Path(), 16, 6 * 1602);
    for (const bool closed : { false, true }) {
        SetUp();
        Clip clip = pictures;
        if (closed) {
            // The length 4 is needed because the pattern starts with zero bytes.
            const size_t gop = clip.frames[0].find(std::string("\x00\x00\x01\xB8", 4));
            ASSERT_NE(gop, std::string::npos);
            // Offset 7 is the byte that ExpectedFlags reads as byte(4). Setting this one bit
            // leaves the picture data as it was, so any difference in the flags comes from the
            // closed mark alone.
            clip.frames[0][gop + 7] = static_cast<char>(clip.frames[0][gop + 7] | 0x40);
        }
        ASSERT_EQ(Convert(Build(clip, Video(kMpeg2_525, kRate2997, 480))), S_OK);
        EXPECT_EQ(g_export.flags, closed ? (std::vector<DWORD> { 0xC0, 0x13, 0x13, 0x22, 0x33, 0x33 })
                                         : (std::vector<DWORD> { 0x40, 0x33, 0x33, 0x22, 0x33, 0x33 }));
    }
}

// Each clip here must be refused before the export is opened. SetUp is not called between them, so
// the one check of `begins` at the end covers all four.
TEST_F(GxfToMxfTest, ClipsTheExportCannotTakeWriteNothing)
{
    RegisterDouble();
    const std::vector<std::string> dvFrames = EncodeDvFrames(m_dir.Narrow(), false, false, 2);
    Clip silent;
    silent.videoType = kDv25_525;
    silent.frames = dvFrames;
    EXPECT_EQ(Convert(Build(silent, Video(kDv25_525, kRate2997, 480))), E_FAIL);

    // The sample list stays empty, so this clip has no audio packets at all and is refused for its
    // track list alone.
    Clip ac3 = silent;
    ac3.audio = { AudioTrack(kAc3, 1) };
    EXPECT_EQ(Convert(Build(ac3, Video(kDv25_525, kRate2997, 480))), E_FAIL);

    // More tracks than the parser keeps widths of.
    Clip many = silent;
    for (uint8_t t = 1; t <= 49; ++t)
        many.audio.push_back(AudioTrack(kPcm16, t));
    EXPECT_EQ(Convert(Build(many, Video(kDv25_525, kRate2997, 480))), E_FAIL);

    // A video type without a co-processor.
    Clip other = silent;
    other.videoType = 4;
    other.audio = { AudioTrack(kPcm16, 1) };
    EXPECT_EQ(Convert(Build(other, Video(4, kRate2997, 480))), SL_E_VIDEO_TYPE);

    EXPECT_EQ(g_export.begins, 0);
    EXPECT_FALSE(OutputExists());
}

TEST_F(GxfToMxfTest, BadAudioPacketsFailTheRunAndShortAudioIsPaddedWithSilence)
{
    RegisterDouble();
    const std::vector<std::string> frames = EncodeDvFrames(m_dir.Narrow(), true, false, 6);
    Clip clip;
    clip.videoType = kDv25_625;
    clip.frames = frames;
    clip.audio = { AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) };
    clip.samples = std::vector<int>(6, 1920);
    clip.pcm = EncodePcm(m_dir.Narrow(), 16, 6 * 1920);

    // A track number past the clip's tracks.
    Clip beyond = clip;
    // The clip has tracks 1 and 2, but the packets of the second say 3.
    beyond.packetTracks = { 1, 3 };
    EXPECT_EQ(Convert(Build(beyond, Video(kDv25_625, kRate25, 576))), SL_E_CONVERSION);
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));

    // A packet that holds fewer samples than its set counts.
    SetUp();
    Clip shortPacket = clip;
    // In frame 1 the first track's packet holds 1919 samples and the second's 1920.
    shortPacket.shortTrackFrame = 1;
    EXPECT_EQ(Convert(Build(shortPacket, Video(kDv25_625, kRate25, 576))), SL_E_CONVERSION);
    // Frame 0 had already been handed over when the run failed, and nothing of frame 1 was.
    EXPECT_EQ(g_export.frames.size(), 1u);
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));

    // The audio ends two frames before the video: those frames go out
    // with their own pictures and silence.
    SetUp();
    Clip shortAudio = clip;
    // The last two frames keep their pictures but get no audio packets.
    shortAudio.samples.resize(4);
    ASSERT_EQ(Convert(Build(shortAudio, Video(kDv25_625, kRate25, 576))), S_OK);
    ASSERT_EQ(g_export.frames.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(g_export.frames[k], frames[k]) << k;
        EXPECT_EQ(g_export.samples[k], std::vector<DWORD>(2, 1920u)) << k;
    }
    // The first four frames hold 4 * 1920 * 2 = 15360 bytes of the clip's audio, the last two 2 *
    // 1920 * 2 = 7680 zero bytes.
    EXPECT_EQ(g_export.audio[0], clip.pcm.substr(0, 4 * 1920 * 2) + std::string(2 * 1920 * 2, '\0'));
    EXPECT_TRUE(Stamped(m_dir, "out.mxf"));
}

// The order of the steps matters: the first conversion needs a state without any library, and the
// later ones use the library registered after it.
TEST_F(GxfToMxfTest, LibraryLoadingAndLowSpace)
{
    TestClipOptions options;
    options.frames = 4;
    options.audioTracks = 1;
    const std::string clip = MakeGxfTestMedia(m_dir.Path(), "clip", options).filename().string();
    EXPECT_EQ(ConvertFile(clip), SL_E_MXF_LIBRARY);
    EXPECT_FALSE(OutputExists());

    // Only under Common Files/"Orvane Shared": found there.
    m_modules.push_back(RegisterWrapkitModule(GetCommonFilesFolder() + u"/Orvane Shared"));
    // Less than 128 MiB free: the first frame ends it, the partial file
    // keeps no source time.
    const std::string claim = std::to_string(kMinimumFreeOutputBytes - 1) + ":" + m_dir.Narrow();
    setenv("SUITE_FREE_SPACE", claim.c_str(), 1);
    EXPECT_EQ(ConvertFile(clip), SL_E_DISK_FULL);
    EXPECT_TRUE(OutputExists());
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));
    unsetenv("SUITE_FREE_SPACE");
    EXPECT_EQ(ConvertFile(clip), S_OK);
    EXPECT_TRUE(Stamped(m_dir, "out.mxf"));

    // No Common Files folder.
    setenv("SUITE_INSTALL_ROOT", ("/" + std::string(300, 'r')).c_str(), 1);
    EXPECT_EQ(ConvertFile(clip), E_FAIL);
}

// Every edit unit of the file is one unit handed over: its picture and,
// in the same content package, one sound element per track holding that
// unit's samples in the clip's cadence (1600/1602 for DV at 29.97,
// 1602/1601 for MPEG-2).
TEST_F(GxfToMxfTest, EachContentPackageHoldsItsFrameAndItsSamples)
{
    m_modules.push_back(RegisterWrapkitModule());
    struct Case {
        const char* name;
        TestClipVideo video;
        bool pal;
    };
    const Case cases[] {
        { "NTSC DV25", TestClipVideo::Dv25, false },
        { "PAL DV25", TestClipVideo::Dv25, true },
        { "NTSC DV50", TestClipVideo::Dv50, false },
        { "PAL DV50", TestClipVideo::Dv50, true },
        { "NTSC MPEG-2", TestClipVideo::Mpeg2LongGop, false },
        { "PAL MPEG-2", TestClipVideo::Mpeg2Intra, true },
    };
    constexpr int kFrames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClipOptions options;
        options.video = c.video;
        options.pal = c.pal;
        options.frames = kFrames;
        options.audioTracks = 2;
        // Each case writes over the same clip name, so the clip has to be converted before the
        // next one is made.
        const std::filesystem::path made = MakeGxfTestMedia(m_dir.Path(), "cp.gxf", options);
        ASSERT_EQ(ConvertFile(made.filename().string()), S_OK);
        const std::vector<ContentPackage> packages = ContentPackages(ReadWholeFile(m_dir.Path() / "out.mxf"));
        ASSERT_EQ(packages.size(), static_cast<size_t>(kFrames));
        const bool mpeg = c.video == TestClipVideo::Mpeg2LongGop || c.video == TestClipVideo::Mpeg2Intra;
        for (int k = 0; k < kFrames; ++k) {
            SCOPED_TRACE("package " + std::to_string(k));
            // The expected count comes from the frame number and the clip kind, not from the file,
            // so samples that slipped into a neighbouring package are noticed even where the total
            // is right.
            const uint64_t samples
                = AudioSamplesInFrame(k, 48000, mpeg ? 1 : 0, c.pal ? 25 : 30000, c.pal ? 1 : 1001);
            EXPECT_EQ(packages[k].pictures, 1);
            ASSERT_EQ(packages[k].sound.size(), 2u);
            // Exactly one element per track, with two bytes per sample: 1920 samples in a PAL
            // frame make 3840 bytes.
            for (const auto& [track, lengths] : packages[k].sound)
                EXPECT_EQ(lengths, std::vector<uint64_t> { samples * 2 }) << "track " << track;
        }
        // Makes sure the next case reads the file it wrote itself.
        std::filesystem::remove(m_dir.Path() / "out.mxf");
    }
}

// A clip still being written fails unstamped: ffmpeg's own, whose first
// packets are not final yet, and a copy of a whole clip under way, whose
// map declares frames that are not there yet (0x8004F024). Once whole,
// each converts whole.
TEST_F(GxfToMxfTest, AClipStillBeingWrittenFailsUnstampedUntilItIsWhole)
{
    m_modules.push_back(RegisterWrapkitModule());
    const std::string gxf = m_dir.Narrow("writing.gxf");
    // Written at its own pace: 90 frames take three seconds.
    std::vector<std::string> arguments { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-re", "-f", "lavfi", "-i",
        "testsrc2=size=720x480:rate=30000/1001", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-map", "0:v",
        "-map", "1:a", "-frames:v", "90", "-c:v", "mpeg2video", "-b:v", "2M", "-g", "3", "-c:a", "pcm_s16le", "-ac",
        "1", "-shortest", "-f", "gxf", gxf };
    // posix_spawnp wants writable strings and a null pointer at the end. The pointers lead into
    // `arguments`, which must not change until the call is made.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t writer = -1;
    ASSERT_EQ(posix_spawnp(&writer, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
    // The deadline keeps the test from hanging if ffmpeg never gets that far.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Existence is tested first because file_size throws for a file that is not there. At 2 Mbit/s
    // of video plus 16-bit audio the clip comes to roughly a million bytes, so 400000 is reached
    // well before the end.
    while ((!std::filesystem::exists(gxf) || std::filesystem::file_size(gxf) < 400000)
        && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(std::filesystem::file_size(gxf), 400000u);
    int status = 0;
    // With WNOHANG the call returns 0 while the child is running, which shows that the conversion
    // below starts on an unfinished clip.
    ASSERT_EQ(waitpid(writer, &status, WNOHANG), 0) << "ffmpeg is still writing";
    // Any failure code will do here, while the halved copy below has to give one exact code.
    EXPECT_TRUE(FAILED(ConvertFile("writing.gxf")));
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));

    // Waits for ffmpeg to end. Only an exit code of 0 means that the clip is complete and fit for
    // the second conversion.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ConvertFile("writing.gxf"), S_OK);
    EXPECT_TRUE(Stamped(m_dir, "out.mxf"));
    EXPECT_EQ(Probe(m_dir, m_dir.Narrow("out.mxf"))["streams.stream.0.nb_read_packets"], "90");

    // The copy under way: the first half of the finished clip.
    const std::string whole = ReadWholeFile(gxf);
    std::ofstream(m_dir.Narrow("copying.gxf"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(ConvertFile("copying.gxf"), SL_E_SOURCE_INCOMPLETE);
    EXPECT_TRUE(OutputExists());
    // The stamped output of the run before lay at this same path, so finding it unstamped shows
    // that the failed run replaced it.
    EXPECT_FALSE(Stamped(m_dir, "out.mxf"));
    std::ofstream(m_dir.Narrow("copying.gxf"), std::ios::binary) << whole;
    ASSERT_EQ(ConvertFile("copying.gxf"), S_OK);
    EXPECT_TRUE(Stamped(m_dir, "out.mxf"));
}

TEST_F(GxfToMxfTest, RealWrapkitWritesWhatFfprobeAndMediainfoReadBack)
{
    m_modules.push_back(RegisterWrapkitModule());
    struct Case {
        const char* name;
        std::string gxf;        // made below
        bool ntsc;
        int frames;
        int tracks;
        const char* codec;
        const char* height;     // ffprobe's stored height
        const char* shownHeight; // mediainfo's
        const char* timecode;   // empty: not compared
        // Chooses the cadence for the expected audio length; the DV cases set it to false.
        bool mpeg { true };
    };
    std::vector<Case> cases;
    {
        TestClipOptions options;
        options.frames = 6;
        options.audioTracks = 2;
        // The semicolon marks drop-frame timecode, and ffprobe has to report it unchanged from the
        // MXF.
        options.startTimecode = "01:00:00;02";
        cases.push_back({ "ffmpeg NTSC long-GOP MPEG-2", MakeGxfTestMedia(m_dir.Path(), "ntsc", options).string(),
            true, 6, 2, "mpeg2video", "480", "480", "01:00:00;02" });
        options = {};
        options.video = TestClipVideo::Mpeg2Intra;
        options.pal = true;
        options.frames = 4;
        options.audioTracks = 1;
        cases.push_back({ "ffmpeg PAL intra MPEG-2", MakeGxfTestMedia(m_dir.Path(), "pal", options).string(), false,
            4, 1, "mpeg2video", "576", "576", "" });
    }
    // Builds a clip with the test writer and returns its path. `samples` counts only at 25 frames
    // a second; at 29.97 the DV cadence is used, so the DV50 case can pass 0.
    const auto written = [&](const char* name, uint8_t type, uint32_t rate, int height, std::vector<std::string> frames,
                             uint8_t audioType, int tracks, int samples) {
        Clip clip;
        clip.videoType = type;
        clip.frames = std::move(frames);
        for (int t = 1; t <= tracks; ++t)
            clip.audio.push_back(AudioTrack(audioType, static_cast<uint8_t>(t)));
        clip.samples = rate == kRate25 ? std::vector<int>(clip.frames.size(), samples)
                                       : Cadence(static_cast<int>(clip.frames.size()), 30000, 1001, 0);
        int total = 0;
        for (int n : clip.samples)
            total += n;
        clip.pcm = EncodePcm(m_dir.Path(), audioType == kPcm24 ? 24 : 16, total);
        const std::string path = m_dir.Narrow(std::string(name) + ".gxf");
        std::ofstream(path, std::ios::binary) << Build(clip, Video(type, rate, height));
        return path;
    };
    cases.push_back({ "PAL DV25, 24-bit", written("dv25", kDv25_625, kRate25, 576, EncodeDvFrames(m_dir.Path(), true, false, 4), kPcm24, 2, 1920),
        false, 4, 2, "dvvideo", "576", "576", "", false });
    cases.push_back({ "NTSC DV50, 24-bit", written("dv50", kDv50_525, kRate2997, 480, EncodeDvFrames(m_dir.Path(), false, true, 5), kPcm24, 2, 0),
        true, 5, 2, "dvvideo", "480", "480", "", false });
    cases.push_back({ "608-line MPEG-2", written("608", kMpeg2_625, kRate25, 608, EncodeMpeg2Frames(m_dir.Path(), 720, 608, "25", 4, true, "yuv422p"), kPcm16, 1, 1920),
        false, 4, 1, "mpeg2video", "608", "576", "" });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::filesystem::path(c.gxf).filename().string();
        ASSERT_EQ(ConvertFile(source), S_OK);
        EXPECT_TRUE(Stamped(m_dir, "out.mxf"));
        const std::string output = m_dir.Narrow("out.mxf");
        auto probe = Probe(m_dir, output);
        EXPECT_EQ(probe["streams.stream.0.codec_name"], c.codec);
        EXPECT_EQ(probe["streams.stream.0.r_frame_rate"], c.ntsc ? "30000/1001" : "25/1");
        EXPECT_EQ(probe["streams.stream.0.nb_read_packets"], std::to_string(c.frames));
        EXPECT_EQ(probe["streams.stream.0.width"], "720");
        EXPECT_EQ(probe["streams.stream.0.height"], c.height);
        // Six NTSC frames last 6 * 1001 / 30000 = 0.2002 seconds. The tolerance of 2 ms is far
        // below one frame, so a frame too many or too few fails.
        EXPECT_NEAR(std::stod(probe["format.duration"]), c.frames * (c.ntsc ? 1001.0 / 30000 : 1.0 / 25), 0.002);
        if (*c.timecode != 0) {
            EXPECT_EQ(probe["format.tags.timecode"], c.timecode);
        }
        EXPECT_EQ(MediaInfo(m_dir, output, "Video;%FrameRate%|%FrameCount%|%Height%"),
            std::string(c.ntsc ? "29.970" : "25.000") + "|" + std::to_string(c.frames) + "|" + c.shownHeight);
        // The pictures and each track's samples are the GXF's.
        EXPECT_TRUE(CopyOut(m_dir, output, "0:v:0", "rawvideo") == CopyOut(m_dir, c.gxf, "0:v:0", "rawvideo"));
        for (int t = 0; t < c.tracks; ++t) {
            // Stream 0 is the video, so audio track t is stream t + 1.
            const std::string prefix = "streams.stream." + std::to_string(t + 1) + ".";
            EXPECT_EQ(probe[prefix + "sample_rate"], "48000");
            const std::string map = "0:a:" + std::to_string(t);
            // The raw format has to match the stored samples, since they are copied without
            // conversion.
            const std::string format = probe[prefix + "codec_name"] == "pcm_s24le" ? "s24le" : "s16le";
            // The track holds the video's length of the GXF's samples, in
            // order (ffmpeg's GXF pads its audio to whole packets).
            const std::string ours = CopyOut(m_dir, output, map, format);
            const std::string theirs = CopyOut(m_dir, c.gxf, map, format);
            int samples = 0;
            for (int n : Cadence(c.frames, c.ntsc ? 30000 : 25, c.ntsc ? 1001 : 1, c.mpeg ? 1 : 0))
                samples += n;
            // Four PAL frames of 24-bit audio, for example, make 4 * 1920 * 3 = 23040 bytes.
            EXPECT_EQ(ours.size(), static_cast<size_t>(samples) * (format == "s24le" ? 3 : 2)) << "track " << t;
            EXPECT_TRUE(theirs.compare(0, ours.size(), ours) == 0) << "track " << t;
        }
        // No stream may follow the last audio track.
        EXPECT_EQ(probe.count("streams.stream." + std::to_string(c.tracks + 1) + ".codec_name"), 0u);
        std::filesystem::remove(output);
    }
}

} // namespace
