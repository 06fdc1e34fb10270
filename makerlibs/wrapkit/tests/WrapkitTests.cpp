// Wrapkit through its six entries, as the converters bind them: frames and
// samples ffmpeg encodes here, MXF files read back with ffprobe, ffmpeg and
// mediainfo.

#include "makerlibs/wrapkit/CMxfOutputFile.h"
#include "makerlibs/wrapkit/Wrapkit.h"

#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Two paths through the library are driven here, and both begin with LoadEntries filling this
// struct. The export path makes test media with ffmpeg, cuts it into frames and per-frame samples,
// sends them through begin, unit and end in that order, and compares what independent tools read
// back with what went in. The byte copy path feeds a finished MXF through create, write and close
// in blocks and watches the answers change from not ready to ready. Refusal tests start from valid
// input and spoil one thing, so the code that comes back can be tied to that change. Files live in
// a temporary folder, or on a small mounted volume for the full disk.
struct CWrapkitEntries {
    PfnWrapkitExportBegin begin { nullptr };
    PfnWrapkitExportUnit unit { nullptr };
    PfnWrapkitExportEnd end { nullptr };
    PfnWrapkitCreateFile create { nullptr };
    PfnWrapkitWriteFile write { nullptr };
    PfnWrapkitCloseFile close { nullptr };
};

// The entries found by name, the way the converters load the library.
CWrapkitEntries LoadEntries(const char16_t* path = kWrapkitModuleName)
{
    // A function-local static, so registration runs once, on the first call, and before the
    // LoadLibraryW below that depends on it. Later calls reuse the same registration.
    static const HMODULE registered = RegisterWrapkitModule();
    (void)registered;
    CWrapkitEntries entries;
    const HMODULE module = LoadLibraryW(path);
    // A failed load hands back the struct with its pointers still null, so callers can tell by
    // comparing an entry with nullptr. The module is not freed here, because the returned pointers
    // lead into it.
    if (module == nullptr)
        return entries;
    entries.begin = EntryAs<PfnWrapkitExportBegin>(GetProcAddress(module, "Wrapkit_ExportBegin"));
    entries.unit = EntryAs<PfnWrapkitExportUnit>(GetProcAddress(module, "Wrapkit_ExportUnit"));
    entries.end = EntryAs<PfnWrapkitExportEnd>(GetProcAddress(module, "Wrapkit_ExportEnd"));
    entries.create = EntryAs<PfnWrapkitCreateFile>(GetProcAddress(module, "Wrapkit_CreateFile"));
    entries.write = EntryAs<PfnWrapkitWriteFile>(GetProcAddress(module, "Wrapkit_WriteFile"));
    entries.close = EntryAs<PfnWrapkitCloseFile>(GetProcAddress(module, "Wrapkit_CloseFile"));
    return entries;
}

bool IsOwnFailure(HRESULT result)
{
    // Success codes such as S_OK are not negative and drop out first. The mask is then compared
    // with itself rather than with zero, so a code that has just some of the facility bits does
    // not count.
    return result < 0 && (static_cast<DWORD>(result) & WRAPKIT_FACILITY_BITS) == WRAPKIT_FACILITY_BITS;
}

std::string RunForOutput(const CTempDir& folder, const std::vector<std::string>& arguments)
{
    // The same output file is used on every call with the same folder, so the text has to be read
    // back before the next program runs.
    const auto output = folder.Path() / "program.out";
    RunTestProgram(arguments, folder.Path() / "program.log", output);
    return ReadWholeFile(output);
}

// A clip to export: its video frames, one coded frame each, and each track's
// samples per frame.
struct CClip {
    DWORD codec { WRAPKIT_CODEC_MPEG2 };
    DWORD chroma { WRAPKIT_CHROMA_420 };
    DWORD width { 720 };
    DWORD height { 480 };
    DWORD rateNumerator { 30000 };
    DWORD rateDenominator { 1001 };
    DWORD timecode { 0 };
    DWORD codedHeight { 0 };      // with a crop block when not 0
    std::vector<std::string> frames;
    std::vector<DWORD> trackBits;
    // The outer index matches trackBits, and each track needs an entry for every video frame,
    // since Export reads samples[t][f] without a bounds check.
    std::vector<std::vector<std::string>> samples; // [track][frame]
};

// Splits an MPEG-2 video elementary stream into frames: a GOP's first
// picture takes the sequence and GOP headers before it.
std::vector<std::string> MpegFrames(const std::string& stream)
{
    const TestVideoLayout layout = ReadTestVideoLayout(stream);
    std::vector<size_t> starts;
    // Moves forward only, across all pictures, which relies on the layout listing GOPs and
    // pictures in stream order.
    size_t gop = 0;
    for (const TestVideoPicture& picture : layout.pictures) {
        size_t start = picture.offset;
        // A picture with no new GOP before it keeps its own offset. With a GOP whose headers start
        // at 0 and a first picture at 40, the frame starts at 0, so the headers travel with that
        // picture.
        while (gop < layout.gops.size() && layout.gops[gop].offset < picture.offset)
            start = layout.gops[gop++].headerOffset;
        starts.push_back(start);
    }
    std::vector<std::string> frames;
    for (size_t i = 0; i < starts.size(); ++i)
        frames.push_back(stream.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : stream.size()) - starts[i]));
    return frames;
}

std::vector<std::string> FixedFrames(const std::string& stream, size_t frameBytes)
{
    std::vector<std::string> frames;
    // An incomplete frame at the end is dropped. frameBytes must not be 0, because the loop
    // advances by it; the caller comes here just for cases with a DV frame size.
    for (size_t at = 0; at + frameBytes <= stream.size(); at += frameBytes)
        frames.push_back(stream.substr(at, frameBytes));
    return frames;
}

// Each track a tone of its own, as ffmpeg makes it, cut into the frames' counts.
void AddTracks(const CTempDir& folder, CClip& clip, const std::vector<DWORD>& bits, const std::vector<DWORD>& counts)
{
    // Samples per track over the whole clip, used to trim the tone to the exact length. Eight NTSC
    // frames need 5 * 1602 + 3 * 1601 = 12813.
    DWORD total = 0;
    for (DWORD count : counts)
        total += count;
    for (size_t t = 0; t < bits.size(); ++t) {
        const std::string format = bits[t] == 24 ? "s24le" : "s16le";
        const auto raw = folder.Path() / ("track" + std::to_string(t) + ".raw");
        // The pitch rises with the track number, 440 Hz, then 880 Hz, so two tracks swapped in the
        // file would not compare equal.
        RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=" + std::to_string(440 * (t + 1)) + ":sample_rate=48000", "-ac", "1",
                           "-af", "atrim=end_sample=" + std::to_string(total), "-f", format, raw.string() },
            folder.Path() / "ffmpeg.log");
        const std::string samples = ReadWholeFile(raw);
        const size_t bytes = bits[t] / 8;
        std::vector<std::string> perFrame;
        size_t at = 0;
        for (DWORD count : counts) {
            // Counts are samples, offsets are bytes: a PAL frame of 1920 samples takes 5760 bytes
            // at 24 bits and 3840 at 16.
            perFrame.push_back(samples.substr(at, count * bytes));
            at += count * bytes;
        }
        clip.trackBits.push_back(bits[t]);
        clip.samples.push_back(perFrame);
    }
}

// Both codes start as E_FAIL, so a step that was not reached cannot pass for a success. After a
// refused begin, units stays empty and end keeps that value.
struct CExportResult {
    HRESULT begin { E_FAIL };
    std::vector<HRESULT> units;
    HRESULT end { E_FAIL };
};

// Builds the parameter blocks on the stack and runs the whole export inside this one call, so the
// blocks and the pointers between them stay valid from begin to end. A refused unit does not stop
// the loop; its code is kept for the caller to check.
CExportResult Export(const CWrapkitEntries& wrapkit, const CClip& clip, const std::u16string& output)
{
    WrapkitMpegBlock mpeg;
    mpeg.bitRate = 8000000;
    WrapkitCropBlock crop;
    crop.codedWidth = clip.width;
    crop.codedHeight = clip.codedHeight;
    // The rows cut away all lie at the top: 608 coded rows less 576 shown leave 32. Without a
    // coded height the value means nothing, but then the crop block is not linked in.
    crop.top = clip.codedHeight - clip.height;
    if (clip.codec == WRAPKIT_CODEC_MPEG2)
        crop.head.next = &mpeg.head;
    WrapkitVideoBlock video;
    video.width = clip.width;
    video.height = clip.height;
    video.rateNumerator = clip.rateNumerator;
    video.rateDenominator = clip.rateDenominator;
    video.aspectHorizontal = 4;
    video.aspectVertical = 3;
    video.chroma = clip.chroma;
    // Picks the head of the extension chain. A cropped MPEG-2 clip passes crop, which already
    // links to mpeg; a plain MPEG-2 clip passes mpeg alone; DV without a crop passes null.
    video.extensions = clip.codedHeight != 0 ? &crop.head : clip.codec == WRAPKIT_CODEC_MPEG2 ? &mpeg.head : nullptr;
    std::vector<WrapkitAudioTrack> tracks;
    for (DWORD bits : clip.trackBits)
        tracks.push_back(WrapkitAudioTrack { 1, bits, 48000, {} });
    WrapkitExportParams params;
    params.videoCodec = clip.codec;
    params.rateNumerator = clip.rateNumerator;
    params.rateDenominator = clip.rateDenominator;
    params.frameCount = clip.frames.size();
    params.startTimecode = clip.timecode;
    params.video = &video;
    params.audioTrackCount = static_cast<DWORD>(tracks.size());
    // Taken after the vector is complete, since a push_back after this could move the records and
    // leave the pointer dangling.
    params.audioTracks = tracks.empty() ? nullptr : tracks.data();
    params.outputPath = output.c_str();

    CExportResult result;
    HWRAPKITEXPORT handle = nullptr;
    result.begin = wrapkit.begin(&params, &handle);
    // Anything but S_OK ends the export here, without a call to end, as there is no export to
    // close.
    if (result.begin != S_OK)
        return result;
    for (size_t f = 0; f < clip.frames.size(); ++f) {
        // Units repeat the clip's start timecode instead of counting up from it. The tests compare
        // the timecode of the first frame, not those of later ones.
        DWORD timecode = clip.timecode;
        const DWORD userBits = 0xFFFFFFFF;
        const WrapkitUnit unit { 1, &timecode, &userBits, {} };
        const WrapkitVideoFrame frame { reinterpret_cast<const BYTE*>(clip.frames[f].data()),
            static_cast<DWORD>(clip.frames[f].size()), f == 0 ? 0xC0u : 0x22u, 0 };
        std::vector<WrapkitAudioFrame> audio;
        for (size_t t = 0; t < tracks.size(); ++t) {
            const std::string& samples = clip.samples[t][f];
            // The sample count is worked out from the buffer, so the two agree: 3204 bytes at 16
            // bits are 1602 samples. The record points into the clip's own strings, which outlive
            // the call.
            audio.push_back(WrapkitAudioFrame { reinterpret_cast<const BYTE*>(samples.data()),
                static_cast<DWORD>(samples.size()), static_cast<DWORD>(samples.size() / (tracks[t].bitsPerSample / 8)),
                0, 0 });
        }
        result.units.push_back(wrapkit.unit(handle, &unit, &frame, static_cast<DWORD>(audio.size()),
            audio.empty() ? nullptr : audio.data()));
    }
    // Reached even when a unit was refused, so a handle that begin gave out is closed once.
    result.end = wrapkit.end(handle);
    return result;
}

// ffprobe's flat answer as a map: "streams.stream.0.codec_name" -> "mpeg2video".
std::map<std::string, std::string> Probe(const CTempDir& folder, const std::filesystem::path& file)
{
    return ProbeFlat(folder.Path(), file,
        "stream=codec_name,width,height,r_frame_rate,time_base,duration_ts,nb_read_packets,bits_per_sample,"
        "sample_rate:format=duration:format_tags=timecode");
}

std::string MediaInfo(const CTempDir& folder, const std::filesystem::path& file, const std::string& inform)
{
    std::string text = RunForOutput(folder, { "mediainfo", "--Inform=" + inform, file.string() });
    // Strips line breaks at the end only. Those between values stay, so a list of bit depths for
    // two tracks comes back as \"16\\n16\" with nothing after it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string CopyOut(const CTempDir& folder, const std::filesystem::path& file, const std::string& map,
    const std::string& format)
{
    const auto out = folder.Path() / "copied.raw";
    // Stream copy takes the packets out without decoding, so the result can be compared byte for
    // byte with what was passed to the library. The -y option lets each call overwrite the file of
    // the one before.
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-i", file.string(), "-map", map, "-c", "copy", "-f", format,
                       out.string() },
        folder.Path() / "ffmpeg.log");
    return ReadWholeFile(out);
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string all;
    for (const std::string& part : parts)
        all += part;
    return all;
}

struct CExportCase {
    const char* name;
    std::string encode;          // ffmpeg's video options
    std::string rate;            // "30000/1001"
    // A codedHeight of 0 means the frames are coded at the shown height and no crop block is sent.
    DWORD width, height, codedHeight;
    DWORD codec, chroma;
    size_t dvFrameBytes;         // 0: MPEG-2
    std::vector<DWORD> trackBits;
    DWORD timecode;              // packed BCD
    const char* timecodeText;
    const char* codecName;
    const char* shownHeight;     // mediainfo's
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct. It has to stay in the namespace of CExportCase for that.
void PrintTo(const CExportCase& c, std::ostream* out) { *out << c.name; }

class WrapkitExport : public ::testing::TestWithParam<CExportCase> { };

} // namespace

TEST_P(WrapkitExport, FileStatesWhatWasExported)
{
    const CExportCase& c = GetParam();
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    ASSERT_NE(wrapkit.begin, nullptr);

    // The test picture is made at the coded size, so the 608-row case really encodes 608 rows,
    // although the export states a height of 576.
    const DWORD codedHeight = c.codedHeight != 0 ? c.codedHeight : c.height;
    const auto source = folder.Path() / (c.dvFrameBytes != 0 ? "video.dv" : "video.m2v");
    std::vector<std::string> command { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "testsrc=size=" + std::to_string(c.width) + "x" + std::to_string(codedHeight) + ":rate=" + c.rate };
    // Options are split at white space, so no option value in a case may contain a space.
    std::istringstream options(c.encode);
    for (std::string option; options >> option;)
        command.push_back(option);
    // DV is written as raw video, its frames back to back with nothing between them, which is what
    // lets FixedFrames cut it by size alone.
    command.insert(command.end(), { "-f", c.dvFrameBytes != 0 ? "rawvideo" : "mpeg2video", source.string() });
    RunTestProgram(command, folder.Path() / "ffmpeg.log");

    CClip clip;
    clip.codec = c.codec;
    clip.chroma = c.chroma;
    clip.width = c.width;
    clip.height = c.height;
    clip.codedHeight = c.codedHeight;
    clip.timecode = c.timecode;
    // Two rates are known here: any string other than \"30000/1001\" is exported as 25/1.
    const bool ntsc = c.rate == "30000/1001";
    clip.rateNumerator = ntsc ? 30000 : 25;
    clip.rateDenominator = ntsc ? 1001 : 1;
    const std::string stream = ReadWholeFile(source);
    clip.frames = c.dvFrameBytes != 0 ? FixedFrames(stream, c.dvFrameBytes) : MpegFrames(stream);
    ASSERT_GE(clip.frames.size(), 4u);
    // The 29.97 cadence of 48 kHz: 8008 samples in five frames.
    std::vector<DWORD> counts;
    // The remainders of f % 5 % 2 run 0, 1, 0, 1, 0, giving 1602, 1601, 1602, 1601, 1602. At 25
    // frames a second 48000 divides evenly into 1920.
    for (size_t f = 0; f < clip.frames.size(); ++f)
        counts.push_back(ntsc ? (f % 5 % 2 == 0 ? 1602 : 1601) : 1920);
    AddTracks(folder, clip, c.trackBits, counts);

    const auto output = folder.Path() / "out.mxf";
    const CExportResult result = Export(wrapkit, clip, folder.Wide("out.mxf"));
    ASSERT_EQ(result.begin, S_OK);
    for (HRESULT unit : result.units)
        ASSERT_EQ(unit, S_OK);
    ASSERT_EQ(result.end, S_OK);

    const size_t frames = clip.frames.size();
    // Not const, because operator[] adds an empty string for a key ffprobe did not report. A
    // missing field then shows up as a failed comparison with its expected value.
    auto probe = Probe(folder, output);
    EXPECT_EQ(probe["streams.stream.0.codec_name"], c.codecName);
    EXPECT_EQ(probe["streams.stream.0.r_frame_rate"], ntsc ? "30000/1001" : "25/1");
    EXPECT_EQ(probe["streams.stream.0.time_base"], ntsc ? "1001/30000" : "1/25");
    EXPECT_EQ(probe["streams.stream.0.nb_read_packets"], std::to_string(frames));
    // The time base is one frame, so the duration in ticks is the frame count itself.
    EXPECT_EQ(probe["streams.stream.0.duration_ts"], std::to_string(frames));
    EXPECT_EQ(probe["streams.stream.0.width"], std::to_string(c.width));
    // ffprobe is expected to report the coded rows, 608 in the cropped case, while mediainfo below
    // is held to the shown 576.
    EXPECT_EQ(probe["streams.stream.0.height"], std::to_string(codedHeight));
    // Eight NTSC frames last 8 * 1001 / 30000 = 0.2669 seconds. The tolerance of 2 ms allows for
    // rounding but is far shorter than one frame.
    EXPECT_NEAR(std::stod(probe["format.duration"]), frames * clip.rateDenominator / double(clip.rateNumerator), 0.002);
    EXPECT_EQ(probe["format.tags.timecode"], c.timecodeText);

    EXPECT_EQ(MediaInfo(folder, output, "Video;%FrameRate%|%FrameCount%|%Width%|%Height%"),
        std::string(ntsc ? "29.970" : "25.000") + "|" + std::to_string(frames) + "|" + std::to_string(c.width) + "|"
            + c.shownHeight);
    // HH:MM:SS:FF is 11 characters long; cutting there leaves out whatever mediainfo lists after
    // the first timecode.
    EXPECT_EQ(MediaInfo(folder, output, "Other;%TimeCode_FirstFrame%\\n").substr(0, 11), c.timecodeText);

    // The video packets are the frames passed, one for one.
    const std::string sizes = RunForOutput(folder, { "ffprobe", "-v", "error", "-select_streams", "v:0",
        "-show_entries", "packet=size", "-of", "csv=p=0", output.string() });
    std::string expected;
    for (const std::string& frame : clip.frames)
        expected += std::to_string(frame.size()) + "\n";
    EXPECT_EQ(sizes, expected);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both streams into the test
    // log.
    EXPECT_TRUE(CopyOut(folder, output, "0:v:0", "rawvideo") == Joined(clip.frames));

    // Each track: its bit depth and exactly its samples, in frame order.
    std::string depths;
    for (size_t t = 0; t < clip.trackBits.size(); ++t) {
        // Stream 0 is the video, so track t is stream t + 1.
        const std::string prefix = "streams.stream." + std::to_string(t + 1) + ".";
        EXPECT_EQ(probe[prefix + "codec_name"], clip.trackBits[t] == 24 ? "pcm_s24le" : "pcm_s16le");
        EXPECT_EQ(probe[prefix + "sample_rate"], "48000");
        const std::string samples = Joined(clip.samples[t]);
        EXPECT_EQ(probe[prefix + "duration_ts"], std::to_string(samples.size() / (clip.trackBits[t] / 8)));
        EXPECT_TRUE(CopyOut(folder, output, "0:a:" + std::to_string(t), clip.trackBits[t] == 24 ? "s24le" : "s16le")
            == samples)
            << "track " << t;
        depths += std::to_string(clip.trackBits[t]) + "\n";
    }
    // mediainfo's own sample count comes from the duration in whole
    // milliseconds, so only its bit depths are compared.
    if (!depths.empty())
        depths.pop_back();
    // A case without tracks expects an empty answer, which also shows that no audio stream was
    // added.
    EXPECT_EQ(MediaInfo(folder, output, "Audio;%BitDepth%\\n"), depths);
}

// Timecodes are packed as two digits each for hours, minutes, seconds and frames, so 0x00123420
// reads 00:12:34:20. The cases that set 0x40 expect a semicolon before the frames: 0x28 | 0x40 is
// 0x68 and still reads as frame 28. The last argument turns the case name into part of the test
// name, so it must be letters and digits.
INSTANTIATE_TEST_SUITE_P(Clips, WrapkitExport,
    ::testing::Values(
        CExportCase { "NtscLongGopMpeg2", "-frames:v 8 -c:v mpeg2video -pix_fmt yuv420p -g 4 -bf 2 -b:v 4M",
            "30000/1001", 720, 480, 0, WRAPKIT_CODEC_MPEG2, WRAPKIT_CHROMA_420, 0, { 16, 16 }, 0x01000002 | 0x40,
            "01:00:00;02", "mpeg2video", "480" },
        CExportCase { "PalDv25", "-frames:v 4 -c:v dvvideo -pix_fmt yuv420p", "25", 720, 576, 0,
            WRAPKIT_CODEC_DV25_DVCAM, WRAPKIT_CHROMA_420, 144000, { 24, 24 }, 0x10000000, "10:00:00:00", "dvvideo",
            "576" },
        CExportCase { "NtscDv50", "-frames:v 4 -c:v dvvideo -pix_fmt yuv422p", "30000/1001", 720, 480, 0,
            WRAPKIT_CODEC_DV50, WRAPKIT_CHROMA_422, 240000, {}, 0x23595928 | 0x40, "23:59:59;28", "dvvideo", "480" },
        CExportCase { "Pal608IntraMpeg2",
            "-frames:v 4 -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200k",
            "25", 720, 576, 608, WRAPKIT_CODEC_MPEG2, WRAPKIT_CHROMA_422, 0, { 16, 24 }, 0x00123420, "00:12:34:20",
            "mpeg2video", "576" }),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// A small valid export: DV 25 PAL frames, no audio.
struct CDvExport {
    WrapkitVideoBlock video;
    // Points at the members video and path, so a copy of this struct would still refer to the
    // original. Whoever assigns a new path must also set outputPath again, as the refusal cases
    // do.
    WrapkitExportParams params;
    std::u16string path;
    explicit CDvExport(std::u16string output)
        : path(std::move(output))
    {
        video.width = 720;
        video.height = 576;
        video.rateNumerator = 25;
        video.rateDenominator = 1;
        video.chroma = WRAPKIT_CHROMA_420;
        params.videoCodec = WRAPKIT_CODEC_DV25_DVCAM;
        params.rateNumerator = 25;
        params.rateDenominator = 1;
        params.startTimecode = 0;
        params.video = &video;
        params.outputPath = path.c_str();
    }
};

std::string PalDvFrames(const CTempDir& folder, int frames)
{
    // The result is one string of frames laid end to end, 144000 bytes each, and the tests reach
    // the second frame by that offset.
    const auto dv = folder.Path() / "pal.dv";
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-frames:v",
                       std::to_string(frames), "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-f", "rawvideo", dv.string() },
        folder.Path() / "ffmpeg.log");
    return ReadWholeFile(dv);
}

} // namespace

TEST(WrapkitExportRecords, RefusedAtBeginWithOwnCodes)
{
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    const auto fifo = folder.Path() / "pipe.mxf";
    // The pipe has to exist, so that the refusal is about the kind of file and not about a missing
    // one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WrapkitAudioTrack eightBit { 1, 8, 48000, {} };
    WrapkitExtension unknownBlock { 55, nullptr };
    struct CCase {
        const char* what;
        std::function<void(CDvExport&)> change;
        HRESULT expected;
    };
    const std::vector<CCase> cases = {
        { "block of another version", [](CDvExport& e) { e.params.size = 100; }, WRAPKIT_E_PARAMETER },
        { "unknown codec code", [](CDvExport& e) { e.params.videoCodec = 5; }, WRAPKIT_E_CODEC },
        { "unknown chroma code", [](CDvExport& e) { e.video.chroma = 4; }, WRAPKIT_E_CHROMA },
        { "tracks without records", [](CDvExport& e) { e.params.audioTrackCount = 2; }, WRAPKIT_E_PARAMETER },
        { "an 8-bit track", [&](CDvExport& e) { e.params.audioTrackCount = 1; e.params.audioTracks = &eightBit; },
            WRAPKIT_E_PARAMETER },
        { "rate other than the video block's", [](CDvExport& e) { e.video.rateNumerator = 30000; }, WRAPKIT_E_PARAMETER },
        { "timecode that is no BCD", [](CDvExport& e) { e.params.startTimecode = 0x0000003A; }, WRAPKIT_E_PARAMETER },
        { "unknown extension block", [&](CDvExport& e) { e.video.extensions = &unknownBlock; }, WRAPKIT_E_PARAMETER },
        { "URL", [](CDvExport& e) { e.path = u"http://example.com/out.mxf"; e.params.outputPath = e.path.c_str(); },
            WRAPKIT_E_PATH },
        { "FIFO", [&](CDvExport& e) { e.path = folder.Wide("pipe.mxf"); e.params.outputPath = e.path.c_str(); },
            WRAPKIT_E_PATH },
        { "folder that is not there",
            [&](CDvExport& e) { e.path = folder.Wide("none/out.mxf"); e.params.outputPath = e.path.c_str(); },
            WRAPKIT_E_CREATE },
    };
    for (const CCase& c : cases) {
        // Each case starts from a fresh valid export, so a change made by one cannot cause the
        // refusal of the next.
        CDvExport e(folder.Wide("out.mxf"));
        c.change(e);
        // Starts as a non-null value, so the null found afterwards proves that begin cleared it.
        HWRAPKITEXPORT handle = reinterpret_cast<HWRAPKITEXPORT>(1);
        EXPECT_EQ(wrapkit.begin(&e.params, &handle), c.expected) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_TRUE(IsOwnFailure(c.expected));
    }
    EXPECT_EQ(wrapkit.unit(nullptr, nullptr, nullptr, 0, nullptr), WRAPKIT_E_HANDLE);
    // The address of a local object stands for a handle the library never gave out; it must be
    // turned down by lookup, not followed.
    EXPECT_EQ(wrapkit.end(reinterpret_cast<HWRAPKITEXPORT>(&folder)), WRAPKIT_E_HANDLE);
}

TEST(WrapkitExportRecords, UnitsAreCheckedAgainstTheTracksAndBuffers)
{
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    const std::string dv = PalDvFrames(folder, 2);
    CDvExport e(folder.Wide("out.mxf"));
    const WrapkitAudioTrack track { 1, 24, 48000, {} };
    e.params.audioTrackCount = 1;
    e.params.audioTracks = &track;
    HWRAPKITEXPORT handle = nullptr;
    ASSERT_EQ(wrapkit.begin(&e.params, &handle), S_OK);
    const std::string samples(1920 * 3, '\x11');
    const auto* bytes = reinterpret_cast<const BYTE*>(samples.data());
    const WrapkitVideoFrame frame { reinterpret_cast<const BYTE*>(dv.data()), 144000, 0, 0 };
    const WrapkitUnit unit;
    const WrapkitAudioFrame good { bytes, 1920 * 3, 1920, 0, 0 };
    // 1920 samples of 24 bits need 5760 bytes, but the record states 3840.
    const WrapkitAudioFrame shortBuffer { bytes, 1920 * 2, 1920, 0, 0 };
    // Size and count agree with each other here, yet the buffer behind them holds just 5760 bytes.
    // The refusal has to come from the count, before the samples are read.
    const WrapkitAudioFrame tooMany { bytes, 96000 * 3, 96000, 0, 0 };
    const WrapkitAudioFrame twoTracks[2] = { good, good };
    const WrapkitVideoFrame noData { nullptr, 144000, 0, 0 };
    EXPECT_EQ(wrapkit.unit(handle, &unit, &frame, 2, twoTracks), WRAPKIT_E_TRACKS);
    EXPECT_EQ(wrapkit.unit(handle, &unit, &frame, 0, nullptr), WRAPKIT_E_TRACKS);
    EXPECT_EQ(wrapkit.unit(handle, &unit, &frame, 1, nullptr), WRAPKIT_E_PARAMETER);
    EXPECT_EQ(wrapkit.unit(handle, &unit, &frame, 1, &shortBuffer), WRAPKIT_E_FRAME);
    EXPECT_EQ(wrapkit.unit(handle, &unit, &frame, 1, &tooMany), WRAPKIT_E_FRAME);
    EXPECT_EQ(wrapkit.unit(handle, &unit, &noData, 1, &good), WRAPKIT_E_FRAME);
    // A refused record writes nothing: the two good frames are the file.
    const WrapkitVideoFrame second { reinterpret_cast<const BYTE*>(dv.data()) + 144000, 144000, 0, 0 };
    EXPECT_EQ(wrapkit.unit(handle, &unit, &frame, 1, &good), S_OK);
    EXPECT_EQ(wrapkit.unit(handle, &unit, &second, 1, &good), S_OK);
    EXPECT_EQ(wrapkit.end(handle), S_OK);
    // The first end gave the handle up, so a second one must not find it.
    EXPECT_EQ(wrapkit.end(handle), WRAPKIT_E_HANDLE);
    auto probe = Probe(folder, folder.Path() / "out.mxf");
    EXPECT_EQ(probe["streams.stream.0.nb_read_packets"], "2");
    // Two accepted units of 1920 samples; any samples kept from the refused calls would raise this
    // number.
    EXPECT_EQ(probe["streams.stream.1.duration_ts"], "3840");
}

TEST(WrapkitExportRecords, FullDiskIsOwnFailureNeverSuccess)
{
    CSmallVolume volume(200);
    if (!volume.IsMounted())
        GTEST_SKIP() << "no right to mount a small volume";
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    const std::string dv = PalDvFrames(folder, 2);
    CDvExport e(volume.Wide("out.mxf"));
    HWRAPKITEXPORT handle = nullptr;
    ASSERT_EQ(wrapkit.begin(&e.params, &handle), S_OK);
    const WrapkitUnit unit;
    HRESULT failure = S_OK;
    // Offers up to four frames, 576000 bytes in all, by using the two encoded frames in turn, and
    // stops at the first refusal.
    for (int f = 0; f < 4 && failure == S_OK; ++f) {
        const WrapkitVideoFrame frame { reinterpret_cast<const BYTE*>(dv.data()) + (f % 2) * 144000, 144000, 0, 0 };
        failure = wrapkit.unit(handle, &unit, &frame, 0, nullptr);
    }
    const HRESULT end = wrapkit.end(handle);
    // The first failure counts. Should every unit be accepted, the full disk has to show up in end
    // instead.
    if (failure == S_OK)
        failure = end;
    EXPECT_EQ(failure, WRAPKIT_E_DISK_FULL);
    EXPECT_TRUE(IsOwnFailure(end));
}

TEST(WrapkitModule, FoundInTheProgramFolderAndUnderOrvaneShared)
{
    EXPECT_NE(LoadEntries().close, nullptr);
    const std::u16string shared = GetCommonFilesFolder() + u"/Orvane Shared";
    const HMODULE module = RegisterWrapkitModule(shared);
    ASSERT_NE(module, nullptr);
    const CWrapkitEntries there = LoadEntries((shared + u"/Wrapkit.dll").c_str());
    EXPECT_NE(there.begin, nullptr);
    EXPECT_NE(there.unit, nullptr);
    EXPECT_NE(there.end, nullptr);
    EXPECT_NE(there.create, nullptr);
    EXPECT_NE(there.write, nullptr);
    EXPECT_NE(there.close, nullptr);
    // Undoes the second registration only, after the last use of the entries found through it.
    UnregisterModule(module);
}

namespace {

// Copies `source` in blocks of `block` bytes; the answers, one per block.
std::vector<HRESULT> CopyInBlocks(const CWrapkitEntries& wrapkit, const std::string& source,
    const std::u16string& output, size_t block, HRESULT* closed)
{
    std::vector<HRESULT> answers;
    HWRAPKITFILE handle = nullptr;
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    EXPECT_EQ(wrapkit.create(output.c_str(), &handle), S_OK);
    for (size_t at = 0; at < source.size(); at += block) {
        const size_t count = std::min(block, source.size() - at);
        answers.push_back(wrapkit.write(handle, reinterpret_cast<const BYTE*>(source.data()) + at,
            static_cast<DWORD>(count)));
        // Ready and not ready are both success codes and let the copy go on. A failure is
        // therefore the last answer in the list, and close is still called after it.
        if (answers.back() < 0)
            break;
    }
    *closed = wrapkit.close(handle);
    return answers;
}

std::string FfmpegMxf(const CTempDir& folder)
{
    const auto mxf = folder.Path() / "source.mxf";
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi",
                       "-i", "sine=sample_rate=48000", "-frames:v", "12", "-c:v", "mpeg2video", "-g", "6", "-b:v",
                       "8M", "-c:a", "pcm_s16le", "-shortest", "-f", "mxf", mxf.string() },
        folder.Path() / "ffmpeg.log");
    return ReadWholeFile(mxf);
}

} // namespace

TEST(WrapkitByteCopy, IdenticalAndReadyOnceTheHeaderPartitionIsWritten)
{
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    const std::string source = FfmpegMxf(folder);
    // Where the header partition ends, seen from the outside: after the
    // start of its last metadata set, and no later than the next partition pack.
    const std::string partitionPrefix("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01", 13);
    // Starts past the first 16 bytes, the key of the file's own header partition, which would
    // otherwise match at once.
    size_t nextPartition = source.find(partitionPrefix, 16);
    while (nextPartition != std::string::npos && (source[nextPartition + 13] < 2 || source[nextPartition + 13] > 4))
        nextPartition = source.find(partitionPrefix, nextPartition + 1);
    ASSERT_NE(nextPartition, std::string::npos);
    const size_t lastSet = source.rfind(std::string("\x06\x0E\x2B\x34\x02\x53\x01\x01", 8), nextPartition);
    ASSERT_NE(lastSet, std::string::npos);

    // The sizes run from large blocks down to 7 bytes, less than a 16-byte key, so keys arrive
    // split over several writes.
    for (size_t block : { size_t { 65536 }, size_t { 1000 }, size_t { 7 } }) {
        HRESULT closed = E_FAIL;
        const std::vector<HRESULT> answers = CopyInBlocks(wrapkit, source, folder.Wide("copy.mxf"), block, &closed);
        EXPECT_EQ(closed, S_OK) << block;
        EXPECT_TRUE(ReadWholeFile(folder.Path() / "copy.mxf") == source) << block;
        // The list's size stands for \"none yet\". Once the first ready is found, every later
        // answer must be ready too; the answers never go back.
        size_t firstReady = answers.size();
        for (size_t i = 0; i < answers.size(); ++i) {
            if (answers[i] == WRAPKIT_S_READY && firstReady == answers.size())
                firstReady = i;
            EXPECT_EQ(answers[i], firstReady <= i ? WRAPKIT_S_READY : WRAPKIT_S_NOT_READY) << block << " at " << i;
        }
        ASSERT_LT(firstReady, answers.size()) << block;
        // Bytes handed over when ready first appeared. With blocks of 1000 and the fifth answer
        // ready, that is 5000: it must lie past lastSet, and the 4000 before that write must lie
        // short of the next partition. The inner min keeps the unsigned subtraction from going
        // below zero.
        const size_t readyEnd = std::min(source.size(), (firstReady + 1) * block);
        EXPECT_GT(readyEnd, lastSet) << block;
        EXPECT_LT(readyEnd - std::min(readyEnd, block), nextPartition) << block;
    }
}

TEST(WrapkitByteCopy, LongCopyFlushedWhileItGrowsIsIdentical)
{
    // Past the header partition nothing is read: a source of several flush
    // stretches is the small file and a pattern behind it, and the copy
    // must come out whole while the file is flushed beside the writes.
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    std::string source = FfmpegMxf(folder);
    const size_t length = 2 * CMxfOutputFile::kFlushStretch + 12345;
    // The pattern repeats every 251 bytes, which does not divide the 1 MiB block, so blocks
    // written twice or in the wrong order would not compare equal.
    for (size_t i = source.size(); i < length; ++i)
        source.push_back(static_cast<char>(i * 7 % 251));
    HRESULT closed = E_FAIL;
    const std::vector<HRESULT> answers = CopyInBlocks(wrapkit, source, folder.Wide("copy.mxf"), 1 << 20, &closed);
    EXPECT_EQ(closed, S_OK);
    EXPECT_EQ(answers.back(), WRAPKIT_S_READY);
    EXPECT_TRUE(ReadWholeFile(folder.Path() / "copy.mxf") == source);
}

TEST(WrapkitByteCopy, RefusesWhatIsNotAnMxfHeaderPartition)
{
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    std::string bodyPartition = FfmpegMxf(folder);
    bodyPartition[13] = 0x03;
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "text", std::string(100, 'x') },
        { "body partition first", bodyPartition },
        { "a key's start only", bodyPartition.substr(0, 10) },
    };
    for (const auto& [what, source] : cases) {
        HRESULT closed = S_OK;
        const std::vector<HRESULT> answers = CopyInBlocks(wrapkit, source, folder.Wide("copy.mxf"), 65536, &closed);
        ASSERT_EQ(answers.size(), 1u) << what;
        // The whole 16-byte key is needed for a verdict. The 10-byte source leaves the question
        // open at the write, so the failure must come from close.
        if (source.size() >= 16)
            EXPECT_EQ(answers[0], WRAPKIT_E_NOT_MXF) << what;
        else
            EXPECT_EQ(answers[0], WRAPKIT_S_NOT_READY) << what;
        EXPECT_TRUE(IsOwnFailure(closed)) << what;
        // The file has been created by then, but none of the refused bytes may have reached it.
        EXPECT_EQ(std::filesystem::file_size(folder.Path() / "copy.mxf"), 0u) << what;
    }
    HWRAPKITFILE handle = reinterpret_cast<HWRAPKITFILE>(1);
    EXPECT_EQ(wrapkit.create(u"ftp://host/copy.mxf", &handle), WRAPKIT_E_PATH);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(wrapkit.write(reinterpret_cast<HWRAPKITFILE>(&folder), nullptr, 0), WRAPKIT_E_HANDLE);
}

TEST(WrapkitByteCopy, WriteOverAFileSizeLimitFailsWithOwnCode)
{
    CTempDir folder;
    const CWrapkitEntries wrapkit = LoadEntries();
    const std::string source = FfmpegMxf(folder);
    // Guarantees two full blocks, so that the second write ends at 131072, beyond the limit of
    // 100000 set below.
    ASSERT_GT(source.size(), 2u * 65536);
    const std::u16string output = folder.Wide("copy.mxf");
    // In a child, so the limit stays there; the signal the limit sends is
    // ignored so that the write itself fails.
    const pid_t child = ForkChild([&] {
        // By default this signal ends the process, and the child would die before the library
        // could return its code.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 100000, 100000 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        HRESULT closed = S_OK;
        const std::vector<HRESULT> answers = CopyInBlocks(wrapkit, source, output, 65536, &closed);
        // The first 65536 bytes fit under the limit and already hold the header partition, hence
        // ready. The second block crosses the limit, fails and ends the loop, which leaves exactly
        // two answers.
        const bool failedMidway = answers.size() == 2 && answers[0] == WRAPKIT_S_READY && answers[1] == WRAPKIT_E_WRITE;
        // The verdict leaves the child as its exit code: 0 when both the write and close reported
        // the write error, 1 when not, and 3 above when the limit could not be set.
        return failedMidway && closed == WRAPKIT_E_WRITE ? 0 : 1;
    });
    EXPECT_EQ(JoinChild(child), 0);
}
