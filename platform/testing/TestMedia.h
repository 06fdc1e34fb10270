#pragma once
// Test media made on the spot with the `ffmpeg` program: small,
// deterministic MPEG streams (DVD program streams, MPEG-1 system streams,
// transport streams, video elementary streams), GXF, MXF and raw DV clips,
// split files, and the reference decodes the tests compare against. Every file, log included,
// is written into the folder the test passes (its CTempDir).

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

enum class TestContainer {
    DvdProgram,   // MPEG-2 program stream as DVD-Video holds it (.mpg)
    Mpeg1System,  // MPEG-1 video and Layer II audio in an MPEG-1 system stream (.mpg)
    Transport,    // MPEG-2 transport stream (.ts)
    VideoOnly,    // video elementary stream (.m2v, or .m1v for MPEG-1)
};

enum class TestAudio { None, MpegLayer2, Ac3, Lpcm };

struct TestMediaOptions {
    TestContainer container { TestContainer::VideoOnly };
    int mpegVersion { 2 }; // of the video; an MPEG-1 system stream is always 1
    int width { 720 };
    int height { 480 };
    int rateNumerator { 30000 };
    int rateDenominator { 1001 };
    bool wide { false };   // 16:9, else 4:3
    int frames { 36 };
    int gopSize { 12 };
    int bFrames { 2 };
    bool closedGop { true };
    TestAudio audio { TestAudio::None };
    std::string videoBitrate { "2M" };
    // Each picture shows its own number (see ReadPictureNumbers) instead of
    // the moving test pattern.
    bool numbered { false };
};

// DVD's two frame formats, 4:3, closed GOPs, Layer II audio.
TestMediaOptions NtscDvdMedia();
TestMediaOptions PalDvdMedia();

// Makes `name` in `folder` and gives its path; throws std::runtime_error
// with the command and the end of ffmpeg's log when it fails.
std::filesystem::path MakeTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestMediaOptions& options);

// A clip as the video server keeps it: the picture kinds ffmpeg's GXF
// muxer writes, each in its standard-definition frame format.
enum class TestClipVideo {
    Mpeg2LongGop, // MPEG-2, GOPs of 3 with a B picture
    Mpeg2Intra,   // MPEG-2, every picture an I picture
    Dv25,         // 4:1:1 at 525 lines, 4:2:0 at 625
    Dv50,         // 4:2:2
};

struct TestClipOptions {
    TestClipVideo video { TestClipVideo::Mpeg2LongGop };
    bool pal { false };        // 720 x 576 at 25 fps; else 720 x 480 at 30000/1001
    int frames { 6 };
    int audioTracks { 0 };     // mono 16-bit PCM at 48 kHz, one tone each; at most 4
    std::string startTimecode; // as ffmpeg takes it ("01:02:03;04"); empty: none
};

// A GXF file of ffmpeg's GXF muxer, and an MXF file (OP1a) of the same
// material. Throw as MakeTestMedia does; MakeGxfTestMedia refuses more
// than four audio tracks.
std::filesystem::path MakeGxfTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestClipOptions& options);
std::filesystem::path MakeMxfTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestClipOptions& options);

// A raw DV DIF stream (DV25), with stereo 16-bit audio or silent.
std::filesystem::path MakeDvTestMedia(const std::filesystem::path& folder, const std::string& name, bool pal,
    bool audio, int frames = 4);

// A DVD program stream (with the audio `options` ask for) whose first GOP is open: the stream of
// `options` (numbered, open GOPs) with its first GOP cut off, so that it
// starts with two B pictures predicted from a picture it no longer holds,
// as a recording cut out of a longer one does. Gives the path; the
// number drawn on frame k of the result is k + `*firstNumber`.
std::filesystem::path MakeOpenStartTestMedia(const std::filesystem::path& folder, const std::string& name,
    TestMediaOptions options, int* firstNumber);

// The numbers numbered pictures show: `pictures` holds yuv420p pictures of
// `width` x `height` one after another. A picture is split into eight
// columns, bit i of the number bright in column i; -1 for a picture whose
// columns are not clearly bright or dark.
std::vector<int> ReadPictureNumbers(const std::string& pictures, int width, int height);

// Cuts `source` into "name", "name.000", "name.001", ... in `folder`: one
// piece per size, the rest of the file in a last piece when any is left.
std::vector<std::filesystem::path> SplitTestFile(const std::filesystem::path& source,
    const std::filesystem::path& folder, const std::string& name, const std::vector<size_t>& sizes);

// Every frame of the first video stream as ffmpeg decodes it, in display
// order, as raw pictures of `pixelFormat` ("yuv420p", "bgr24", ...).
std::string DecodeReferenceFrames(const std::filesystem::path& folder, const std::filesystem::path& media,
    const std::string& pixelFormat);

struct TestMediaProbe {
    std::string formatName;               // e.g. "mpeg", "mpegts", "mpegvideo"
    std::vector<std::string> codecs;      // per stream, in stream order
    std::string displayAspect;            // of the first video stream, e.g. "16:9"
    int width { 0 };
    int height { 0 };
    std::string frameRate;                // e.g. "30000/1001"
};
TestMediaProbe ProbeTestMedia(const std::filesystem::path& folder, const std::filesystem::path& media);

// ffprobe's answer in its flat form as a map ("streams.stream.0.codec_name"
// -> "mpeg2video", quotes taken off): `entries` for -show_entries, with the
// packets counted when `countPackets`. Its output and log go into `folder`.
std::map<std::string, std::string> ProbeFlat(const std::filesystem::path& folder,
    const std::filesystem::path& media, const std::string& entries, bool countPackets = true);

// What a test needs to know of a video elementary stream, read from its
// start codes on its own (not with the code under test).
struct TestVideoGop {
    size_t offset { 0 };     // of its GOP header
    size_t headerOffset { 0 }; // of the sequence header right before it, else = offset
    int firstFrame { 0 };    // display number of its first picture
    int pictures { 0 };
    bool closed { false };
};
struct TestVideoPicture {
    size_t offset { 0 };     // of its picture start code
    int frame { 0 };         // display number in the whole stream
    int type { 0 };          // 1 I, 2 P, 3 B
};
struct TestVideoLayout {
    std::string sequenceHeader; // the first one, with its extensions
    std::vector<TestVideoGop> gops;
    std::vector<TestVideoPicture> pictures; // in stream order
};
TestVideoLayout ReadTestVideoLayout(const std::string& stream);

// Runs a program from an argument vector (searched on PATH, no shell), its
// output appended to `log`; with `output`, its standard output goes there
// instead. Throws std::runtime_error with the command and the log's end
// when it cannot start or does not exit with 0.
void RunTestProgram(const std::vector<std::string>& arguments, const std::filesystem::path& log,
    const std::filesystem::path& output = {});

// AVCHD-like media: H.264 High profile video (libx264) with AC-3 audio in a
// transport stream of 192-byte packets, as a camera writes .MTS and .m2ts.
enum class TestAvchdAudio { None, Stereo, Surround51 };

struct TestAvchdOptions {
    int width { 1920 };
    int height { 1080 };          // 1440 x 1080 with wide: anamorphic 16:9
    int rateNumerator { 30000 };
    int rateDenominator { 1001 };
    bool interlaced { true };     // top field first; else progressive
    bool wide { true };           // 16:9 display, else 4:3
    int frames { 30 };
    TestAvchdAudio audio { TestAvchdAudio::Surround51 }; // a tone of its own per channel
    std::string videoBitrate { "4M" };
    // The file ends part-way into its first picture, as a recording cut
    // off at once does.
    bool cutShort { false };
    // The pictures are one flat colour that changes each second: red, blue,
    // green, then red again (see kAvchdColourSteps), in place of the test
    // pattern.
    bool colourEachSecond { false };
};

// The colours of colourEachSecond, second by second, as 0xRRGGBB.
inline constexpr unsigned kAvchdColourSteps[3] = { 0xFF0000, 0x0000FF, 0x00FF00 };

// Makes `name` in `folder` and gives its path; throws as MakeTestMedia does.
std::filesystem::path MakeAvchdTestMedia(const std::filesystem::path& folder, const std::string& name,
    const TestAvchdOptions& options);
