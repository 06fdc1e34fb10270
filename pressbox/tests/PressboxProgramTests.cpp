// pressbox as the editor's exporter runs it: one command line, then only
// the exit code; the segments are read back with ffprobe and ffmpeg.

#include "platform/kernel/CommandLine.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "pressbox/tests/PressboxRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one export asks of the encoder; Tail turns each field into an option. The defaults describe
// a 352x240 segment at 29.97 frames per second.
struct CSegmentAsk {
    int width { 352 };
    int height { 240 };
    std::string rate { "30000/1001" };
    std::string aspect { "4:3" };
    std::string bitrate { "3000000" };
    int gop { 12 };
};

std::u16string Wide(const std::filesystem::path& path) { return path.u16string(); }

std::u16string Tail(const std::u16string& input, const std::u16string& output, const CSegmentAsk& ask)
{
    // Widens char by char, which is right for ASCII only, as these option values are. Paths come
    // in as UTF-16 already.
    const auto w = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
    return JoinArguments({ u"-i", input, u"-o", output, u"-s", w(std::to_string(ask.width) + "x" + std::to_string(ask.height)),
        u"-r", w(ask.rate), u"-aspect", w(ask.aspect), u"-b", w(ask.bitrate), u"-g", w(std::to_string(ask.gop)) });
}

// Gives -1 when the program did not start or ran out of time, so a hang cannot pass for the exit
// code 1 of a failed run.
int Pressbox(const std::u16string& tail) { return RunAsExporter(Wide(PRESSBOX_PROGRAM), tail); }

// ffprobe's view of the first video stream, with its frames counted.
std::map<std::string, std::string> ProbeVideo(const std::filesystem::path& media)
{
    const CTempDir work;
    const std::filesystem::path report = work.Path() / "probe.txt";
    // An elementary stream stores no frame count, so ffprobe has to read the frames to fill
    // nb_read_frames. The output format drops the section wrappers and leaves plain key=value
    // lines.
    RunTestProgram({ "ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=codec_name,width,height,r_frame_rate,display_aspect_ratio,nb_read_frames", "-of",
                       "default=nw=1", media.string() },
        work.Path() / "probe.log", report);
    std::map<std::string, std::string> values;
    std::istringstream lines(ReadWholeFile(report));
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign, so "width=352" is stored as "352" under "width"; a line
        // without one is skipped.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Lists files and folders alike, without descending. A set makes the comparison independent of the
// order in which the directory is read.
std::set<std::string> Entries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class PressboxProgram : public ::testing::Test {
protected:
    // Inputs and their logs stay out of m_out, so that a listing of it shows just what pressbox
    // left there.
    CTempDir m_media;
    CTempDir m_out;
};

TEST_F(PressboxProgram, EachSegmentIsTheMpeg2VideoAskedFor)
{
    // ffmpeg's default (open) GOPs in a program stream, an MJPEG AVI with
    // full-range pictures and another rate, and a stream of the very size
    // asked for, whose pictures go to the encoder as they are.
    TestMediaOptions dvd = NtscDvdMedia();
    dvd.closedGop = false;
    dvd.frames = 40;
    const std::filesystem::path program = MakeTestMedia(m_media.Path(), "title.mpg", dvd);
    const std::filesystem::path avi = m_media.Path() / "card.avi";
    RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=25", "-frames:v", "31", "-c:v", "mjpeg", avi.string() },
        m_media.Path() / "avi.log");
    TestMediaOptions small;
    small.width = 176;
    small.height = 144;
    small.rateNumerator = 25;
    small.rateDenominator = 1;
    small.frames = 17;
    const std::filesystem::path same = MakeTestMedia(m_media.Path(), "small.m2v", small);

    struct CCase {
        std::filesystem::path input;
        CSegmentAsk ask;
        int frames;
        // Differs from the aspect asked for in the last case: 1:1 there means square pixels, and
        // 176x144 of those display as 11:9.
        std::string displayAspect;
    };
    const CCase cases[] = {
        { program, { 352, 240, "30000/1001", "4:3", "3000000", 12 }, 40, "4:3" },
        { avi, { 720, 576, "25", "16:9", "6000000", 15 }, 31, "16:9" },
        { same, { 176, 144, "25", "1:1", "800000", 5 }, 17, "11:9" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.input.string());
        // Named after the input, so title.mpg becomes title.m2v; the listing at the end of the
        // test relies on these names.
        const std::filesystem::path output = m_out.Path() / (c.input.stem().string() + ".m2v");
        ASSERT_EQ(Pressbox(Tail(Wide(c.input), Wide(output), c.ask)), 0);
        const auto probe = ProbeVideo(output);
        EXPECT_EQ(probe.at("codec_name"), "mpeg2video");
        EXPECT_EQ(probe.at("width"), std::to_string(c.ask.width));
        EXPECT_EQ(probe.at("height"), std::to_string(c.ask.height));
        // ffprobe prints the rate as a fraction, so a rate asked for as 25 is expected back as
        // 25/1.
        EXPECT_EQ(probe.at("r_frame_rate"), c.ask.rate.find('/') == std::string::npos ? c.ask.rate + "/1" : c.ask.rate);
        EXPECT_EQ(probe.at("display_aspect_ratio"), c.displayAspect);
        EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(c.frames));
        const TestVideoLayout layout = ReadTestVideoLayout(ReadWholeFile(output));
        // Rounds up, because the last GOP may be short: 40 frames in GOPs of 12 make (40 + 11) /
        // 12 = 4, and 17 in GOPs of 5 also make 4.
        ASSERT_EQ(layout.gops.size(), static_cast<size_t>((c.frames + c.ask.gop - 1) / c.ask.gop));
        for (size_t i = 0; i < layout.gops.size(); ++i) {
            EXPECT_TRUE(layout.gops[i].closed) << "GOP " << i;
            // GOPs start at exact multiples of the length whatever the input's own GOPs were: 0,
            // 12, 24 and 36 for the first case, with 4 frames left for the last GOP.
            EXPECT_EQ(layout.gops[i].firstFrame, static_cast<int>(i) * c.ask.gop) << "GOP " << i;
        }
    }
    EXPECT_EQ(Entries(m_out.Path()), (std::set<std::string> { "title.m2v", "card.m2v", "small.m2v" }));
}

TEST_F(PressboxProgram, ConsecutiveSegmentsJoinIntoOneStream)
{
    TestMediaOptions options;
    options.width = 352;
    options.height = 240;
    options.numbered = true;
    options.closedGop = false;
    options.videoBitrate = "6M";
    options.frames = 30;
    const std::filesystem::path first = MakeTestMedia(m_media.Path(), "first.m2v", options);
    // The second clip is made by a separate call, so its picture numbers start again at 0.
    options.frames = 20;
    const std::filesystem::path second = MakeTestMedia(m_media.Path(), "second.m2v", options);
    CSegmentAsk ask;
    ask.bitrate = "5000000";
    // Neither 30 nor 20 is a multiple of 12, so the segments end in short GOPs of 6 and 8 frames,
    // the first of them right at the join.
    ask.gop = 12;
    ASSERT_EQ(Pressbox(Tail(Wide(first), Wide(m_out.Path() / "1.m2v"), ask)), 0);
    ASSERT_EQ(Pressbox(Tail(Wide(second), Wide(m_out.Path() / "2.m2v"), ask)), 0);
    const std::filesystem::path joined = m_media.Path() / "joined.m2v";
    // The bytes are simply put end to end, with no remuxing, so the second segment has to decode
    // without anything from the first.
    WriteWholeFile(joined, ReadWholeFile(m_out.Path() / "1.m2v") + ReadWholeFile(m_out.Path() / "2.m2v"));

    EXPECT_EQ(ProbeVideo(joined).at("nb_read_frames"), "50");
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i)
        expected.push_back(i);
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    // The frame count alone would not show a picture repeated in place of another, or two swapped.
    // Reading the numbers out of the decoded pictures checks both content and order: 0 to 29, then
    // 0 to 19.
    EXPECT_EQ(ReadPictureNumbers(DecodeReferenceFrames(m_media.Path(), joined, "yuv420p"), 352, 240), expected);
}

TEST_F(PressboxProgram, AccentedLatinNamesReachTheirFiles)
{
    // The accented characters in these names all lie at or below U+00FF, so the line is narrowed
    // rather than emptied, and the encoder has to find the files from those single bytes.
    const std::filesystem::path folder = m_media.Path() / u8"Vidéos d'été";
    std::filesystem::create_directories(folder);
    TestMediaOptions options;
    options.width = 176;
    options.height = 144;
    options.frames = 8;
    const std::filesystem::path plain = MakeTestMedia(folder, "clip.m2v", options);
    const std::filesystem::path input = folder / u8"prise ñ°1.m2v";
    // The clip is made under a plain file name and renamed afterwards, so the accented file name
    // is first put to use by pressbox.
    std::filesystem::rename(plain, input);
    const std::filesystem::path output = m_out.Path() / u8"séquence À.m2v";
    CSegmentAsk ask;
    ask.width = 176;
    ask.height = 144;
    ASSERT_EQ(Pressbox(Tail(Wide(input), Wide(output), ask)), 0);
    EXPECT_EQ(ProbeVideo(output).at("nb_read_frames"), "8");
}

TEST_F(PressboxProgram, AFailedRunIsExitCodeOneAndLeavesNoFile)
{
    TestMediaOptions options;
    options.width = 176;
    options.height = 144;
    options.frames = 8;
    const std::filesystem::path clip = MakeTestMedia(m_media.Path(), "clip.m2v", options);
    WriteWholeFile(m_media.Path() / "notes.txt", "a text, not a movie");
    // A folder that bears the output's name, so that no file can be created there.
    std::filesystem::create_directories(m_out.Path() / "taken.m2v");
    WriteWholeFile(m_out.Path() / "kept.m2v", "an earlier segment");
    CSegmentAsk ask;
    ask.width = 176;
    ask.height = 144;
    const std::filesystem::path out = m_out.Path();
    // After the unnarrowable output come an unnarrowable input, an input that is no movie, a
    // missing input aimed at an existing output, an output in a folder that does not exist, one
    // that is itself a folder, a line without the encoding settings, and no arguments at all.
    const std::u16string cases[] = {
        // A character above U+00FF: the encoder is handed an empty line.
        Tail(Wide(clip), Wide(out) + u"/\u51fa\u529b.m2v", ask),
        Tail(Wide(m_media.Path() / u8"出力.m2v"), Wide(out / "a.m2v"), ask),
        Tail(Wide(m_media.Path() / "notes.txt"), Wide(out / "b.m2v"), ask),
        Tail(Wide(m_media.Path() / "missing.m2v"), Wide(out / "kept.m2v"), ask),
        Tail(Wide(clip), Wide(out / "no folder" / "c.m2v"), ask),
        Tail(Wide(clip), Wide(out / "taken.m2v"), ask),
        JoinArguments({ u"-i", Wide(clip), u"-o", Wide(out / "d.m2v") }),
        u"",
    };
    for (const std::u16string& tail : cases) {
        // The narrowing here only labels a failure; characters above one byte come out garbled in
        // the message.
        EXPECT_EQ(Pressbox(tail), 1) << std::string(tail.begin(), tail.end());
        // Checked after each run, so that a leftover file is reported with the command line that
        // made it.
        EXPECT_EQ(Entries(out), (std::set<std::string> { "taken.m2v", "kept.m2v" }));
    }
    // The listing shows only that the name survived; this shows that the failed run aimed at it
    // did not truncate or replace the contents.
    EXPECT_EQ(ReadWholeFile(out / "kept.m2v"), "an earlier segment");
}

} // namespace
