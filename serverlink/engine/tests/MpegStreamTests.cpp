// The MPEG-2 header parser over ffmpeg's streams, picture by picture as a
// GXF clip carries them, against what ffprobe reads of the same stream
// and, for the GOP flags it does not list, ffmpeg's header trace.

#include "serverlink/engine/MpegHeaders.h"
#include "serverlink/engine/tests/GxfTestWriter.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct StreamCase {
    const char* name;
    // The first entry is the lavfi source itself, because the command built in the test ends with
    // -i just before these are added. The others are options for the output.
    std::vector<std::string> arguments; // ffmpeg's, after its input
    // The GOP (counted from 0) whose broken_link the test sets, as an
    // editor does that cut away what its leading B pictures refer to; -1:
    // none.
    int brokenGop { -1 };
};

void SetBrokenLink(const std::filesystem::path& stream, int gop)
{
    std::string bytes = ReadWholeFile(stream);
    const std::string groupStart("\0\0\x01\xB8", 4);
    // Finds the first GOP header and then steps on gop times, each search starting behind the four
    // bytes just found. With gop 1 this stops at the second header.
    size_t at = bytes.find(groupStart);
    for (int k = 0; k < gop && at != std::string::npos; ++k)
        at = bytes.find(groupStart, at + 4);
    // A failing assertion leaves this helper but not the test that called it, and the file then
    // stays as it was.
    ASSERT_NE(at, std::string::npos);
    // time_code fills 25 bits, closed_gop and broken_link follow: 0x20 of
    // the fourth byte after the start code.
    bytes[at + 7] = static_cast<char>(bytes[at + 7] | 0x20);
    // One bit changed and no byte added, so the stream keeps its length and its picture positions.
    WriteWholeFile(stream, bytes);
}

// GoogleTest finds this through the parameter's namespace and prints the case's name instead of
// its raw bytes.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

using Flat = std::map<std::string, std::string>;

// ffprobe's flat output: key=value, texts unquoted.
Flat ReadFlat(const std::filesystem::path& path)
{
    Flat values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are passed over.
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // The size check keeps a value that is a single quote character from being taken for a
        // quoted text.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        values[line.substr(0, eq)] = value;
    }
    return values;
}

// What ffprobe says about one picture. The position is its byte offset in the stream and serves
// for sorting.
struct ProbedFrame {
    long long position { 0 };
    char type { '?' };
    int topFieldFirst { 0 };
    int interlaced { 0 };
    int repeat { 0 };
};

std::vector<ProbedFrame> FramesInStreamOrder(const Flat& flat)
{
    std::vector<ProbedFrame> frames;
    for (int k = 0;; ++k) {
        const std::string key = "frames.frame." + std::to_string(k) + ".";
        // Frames are numbered without gaps, so the first number that has no position ends the
        // list. From there on, a key that is not present throws from at() and fails the test.
        if (!flat.count(key + "pkt_pos"))
            break;
        ProbedFrame frame;
        frame.position = std::stoll(flat.at(key + "pkt_pos"));
        frame.type = flat.at(key + "pict_type").at(0);
        frame.topFieldFirst = std::stoi(flat.at(key + "top_field_first"));
        frame.interlaced = std::stoi(flat.at(key + "interlaced_frame"));
        frame.repeat = std::stoi(flat.at(key + "repeat_pict"));
        frames.push_back(frame);
    }
    // ffprobe lists frames in display order, but the pictures are cut from the stream in coded
    // order. Shown as I B B P, they are stored as I P B B; the byte positions bring both lists
    // into the same order.
    std::sort(frames.begin(), frames.end(), [](const ProbedFrame& a, const ProbedFrame& b) { return a.position < b.position; });
    return frames;
}

// The values of `field` in ffmpeg's header trace, in stream order: lines of
// "[trace_headers @ 0x...] <bit offset> <name> <bits> = <value>".
std::vector<int> Traced(const std::string& trace, const std::string& field)
{
    std::vector<int> values;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t close = line.find("] ");
        if (line.rfind("[trace_headers", 0) != 0 || close == std::string::npos)
            continue;
        std::istringstream words(line.substr(close + 2));
        std::string offset, name, bits, equals;
        int value = 0;
        // The words are read from left to right, and a line that has too few of them or no number
        // at the end is skipped. The name must match as a whole, not in part.
        if (words >> offset >> name >> bits >> equals >> value && name == field && equals == "=")
            values.push_back(value);
    }
    return values;
}

const char* ProfileName(BYTE profileAndLevel)
{
    // Takes bits 4 to 6 and drops the top bit, so 0x48 gives 4, Main, and 0x85 gives 0, 4:2:2. The
    // low four bits are the level, which the test compares separately.
    switch (profileAndLevel >> 4 & 7) {
    case 0: return "4:2:2";
    case 1: return "High";
    case 4: return "Main";
    case 5: return "Simple";
    default: return "?";
    }
}

class MpegStreamTest : public ::testing::TestWithParam<StreamCase> {
protected:
    CTempDir m_folder;
};

TEST_P(MpegStreamTest, EveryPictureReadsAsFfprobeReadsIt)
{
    const StreamCase& c = GetParam();
    const std::filesystem::path stream = m_folder.Path() / "stream.m2v";
    std::vector<std::string> command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i" };
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    // The very high scene-change threshold keeps the encoder from starting a GOP at a picture of
    // its own choosing, so GOPs follow the -g of the case. The bitexact flags keep the output free
    // of version-dependent data.
    command.insert(command.end(), { "-c:v", "mpeg2video", "-sc_threshold", "1000000000", "-fflags", "+bitexact",
                                      "-flags:v", "+bitexact", "-f", "mpeg2video", stream.string() });
    RunTestProgram(command, m_folder.Path() / "ffmpeg.log");
    // Has to come before ffprobe and the header trace run, so that they and the parser read the
    // same changed bytes.
    if (c.brokenGop >= 0)
        SetBrokenLink(stream, c.brokenGop);

    const std::filesystem::path probed = m_folder.Path() / "probe.txt";
    RunTestProgram({ "ffprobe", "-v", "error", "-show_frames", "-show_entries",
                       "frame=pkt_pos,pict_type,top_field_first,interlaced_frame,repeat_pict:stream=width,height,"
                       "sample_aspect_ratio,display_aspect_ratio,r_frame_rate,profile,level,pix_fmt:stream_side_data="
                       "max_bitrate",
                       "-of", "flat", stream.string() },
        m_folder.Path() / "ffprobe.log", probed);
    const Flat flat = ReadFlat(probed);
    const std::filesystem::path tracePath = m_folder.Path() / "trace.log";
    // Copies the stream without decoding it. The filter writes its findings to ffmpeg's log, so
    // the log level is not lowered here as it is for the encoder.
    RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-i", stream.string(), "-c", "copy", "-bsf:v",
                       "trace_headers", "-f", "null", "-" },
        tracePath);
    const std::string trace = ReadWholeFile(tracePath);
    std::vector<int> closed = Traced(trace, "closed_gop");
    std::vector<int> broken = Traced(trace, "broken_link");

    const std::vector<std::string> pictures = GxfTest::SplitMpeg2Frames(ReadWholeFile(stream));
    const std::vector<ProbedFrame> frames = FramesInStreamOrder(flat);
    ASSERT_FALSE(pictures.empty());
    // With equal counts, picture k and frame k are the same one, which the comparisons below rely
    // on.
    ASSERT_EQ(pictures.size(), frames.size());
    size_t gop = 0;
    for (size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        MPEG_INFO info;
        // Each picture is parsed by itself with a new record, so nothing carries over from the
        // picture before it.
        ASSERT_EQ(ParseMpegHeaders(reinterpret_cast<const BYTE*>(pictures[k].data()), DWORD(pictures[k].size()), &info),
            S_OK);
        EXPECT_EQ("IPB"[info.picture_coding_type - 1], frames[k].type);
        EXPECT_EQ(info.top_field_first, frames[k].topFieldFirst);
        EXPECT_EQ(info.progressive_frame, !frames[k].interlaced);
        EXPECT_EQ(info.repeat_first_field, frames[k].repeat);
        // Pictures inside a GOP have no sequence header of their own, so size, rate and GOP flags
        // are compared just where one stands. The counter then keeps step with the traced flags.
        if (!IsSequenceHeaderStart(reinterpret_cast<const BYTE*>(pictures[k].data()), DWORD(pictures[k].size())))
            continue;
        // The first picture of a GOP: the sequence and the GOP it starts.
        ASSERT_LT(gop, closed.size());
        EXPECT_EQ(info.closed_gop, closed[gop]);
        EXPECT_EQ(info.broken_link, broken[gop]);
        ++gop;
        const std::string s = "streams.stream.0.";
        EXPECT_EQ(std::to_string(info.horizontal_size_value), flat.at(s + "width"));
        EXPECT_EQ(std::to_string(info.vertical_size_value), flat.at(s + "height"));
        const std::string aspect = std::to_string(info.aspect_horizontal) + ":" + std::to_string(info.aspect_vertical);
        // Aspect code 1 means square samples and is compared with the sample aspect ratio; the
        // other codes state the shape of the whole picture, such as 4:3.
        EXPECT_EQ(aspect, info.aspect_ratio_information == 1 ? flat.at(s + "sample_aspect_ratio")
                                                              : flat.at(s + "display_aspect_ratio"));
        EXPECT_EQ(std::to_string(info.frame_rate_numerator) + "/" + std::to_string(info.frame_rate_denominator),
            flat.at(s + "r_frame_rate"));
        EXPECT_EQ(ProfileName(info.profile_and_level_indication), flat.at(s + "profile"));
        EXPECT_EQ(std::to_string(info.profile_and_level_indication & 15), flat.at(s + "level"));
        EXPECT_EQ(info.chroma_format == 1 ? "yuv420p" : "yuv422p", flat.at(s + "pix_fmt"));
        // The extension holds the upper 12 bits and the header the lower 18, in units of 400 bits
        // per second: 15000 stands for 6000000. The value 0x3FFFF alone stands for an unspecified
        // rate, which ffprobe shows as 0.
        const unsigned long long rate = (ULONGLONG { info.bit_rate_extension } << 18) | info.bit_rate_value;
        EXPECT_EQ(std::to_string(rate == 0x3FFFF ? 0 : rate * 400), flat.at(s + "side_data_list.side_data.0.max_bitrate"));
    }
    // Shows that every traced GOP was reached through a picture with a sequence header, and none
    // was passed over.
    EXPECT_EQ(gop, closed.size());
    if (c.brokenGop >= 0) {
        // Makes sure the bit set by SetBrokenLink is really seen in the trace; otherwise the
        // comparison above could pass with zeros on both sides.
        EXPECT_EQ(broken.at(size_t(c.brokenGop)), 1);
    }
}

// Together the cases cover 4:2:0 and 4:2:2, top and bottom field first, open and closed GOPs, and
// progressive pictures. The first has nine pictures in GOPs of six, so the GOP with index 1, whose
// link is broken, does exist.
const StreamCase kStreams[] = {
    { "Ntsc420InterlacedOpenGops",
        { "testsrc2=size=720x480:rate=30000/1001", "-frames:v", "9", "-pix_fmt", "yuv420p", "-g", "6", "-bf", "2",
            "-flags", "+ildct+ilme", "-top", "1", "-aspect", "4:3", "-b:v", "4M", "-maxrate", "6M", "-bufsize",
            "1835008" },
        1 },
    { "Pal422InterlacedClosedGopsBottomFirst",
        { "testsrc2=size=720x576:rate=25", "-frames:v", "8", "-pix_fmt", "yuv422p", "-g", "4", "-bf", "1", "-flags",
            "+ildct+ilme+cgop", "-top", "0", "-aspect", "16:9", "-b:v", "8M" } },
    { "Lines608Intra422",
        { "testsrc2=size=720x608:rate=25", "-frames:v", "3", "-pix_fmt", "yuv422p", "-g", "1", "-bf", "0", "-b:v",
            "20M", "-maxrate", "30M", "-bufsize", "4M" } },
    { "Hd1080ProgressiveLongGop",
        { "testsrc2=size=1920x1080:rate=25", "-frames:v", "4", "-pix_fmt", "yuv420p", "-g", "3", "-bf", "1",
            "-b:v", "10M" } },
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, MpegStreamTest, ::testing::ValuesIn(kStreams),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace
