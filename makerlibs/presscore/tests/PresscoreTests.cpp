/*
 * Tests Presscore from its line parser up to whole segments written to disk. The parser tests call
 * ParsePresscoreLine directly; the others go through the exported entry, with Line building the
 * command line and Encode the argument block. The PresscoreSegment fixture makes one source clip
 * for the suite and gives each test its own output folder, whose entries are counted to show that
 * no temporary file stays behind.
 */
#include "makerlibs/presscore/Presscore.h"
#include "makerlibs/presscore/PresscoreLine.h"

#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

// The paths are quoted so that spaces in them survive the splitting. The size differs from the
// fixture's 176x144 clip, so these encodes go through the scaler.
std::string Line(const std::string& input, const std::string& output, const std::string& rest = {})
{
    return "-i \"" + input + "\" -o \"" + output + "\" -s 192x144 -r 25 -aspect 16:9 -b 1500000 -g 6" + rest;
}

int32_t Encode(const std::string& line)
{
    // The block keeps its default size; it borrows the text of `line`, which lives until the call
    // returns.
    PresscoreArgs args;
    args.commandLine = line.c_str();
    return PresscoreEncode(&args);
}

// Every entry of the folder: nothing left behind means none.
size_t Entries(const std::filesystem::path& folder)
{
    size_t count = 0;
    // The iterator does not descend, so a subfolder counts as one entry whatever it holds.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(PresscoreLine, ReadsTheSegmentsSettings)
{
    // The options come in another order than the usage elsewhere, to show that order does not
    // matter. The byte E9 has to arrive as the two UTF-8 bytes C3 A9.
    CPresscoreJob job;
    ASSERT_TRUE(ParsePresscoreLine(
        "-g 15 -b 8000000 -aspect 4:3 -r 30000/1001 -s 720x480 -o \"out 1.m2v\" -i \"/m/caf\xe9.avi\"", job));
    EXPECT_EQ(job.input, "/m/caf\xc3\xa9.avi");
    EXPECT_EQ(job.output, "out 1.m2v");
    EXPECT_EQ(job.width, 720);
    EXPECT_EQ(job.height, 480);
    EXPECT_EQ(job.rate.num, 30000);
    EXPECT_EQ(job.rate.den, 1001);
    EXPECT_EQ(job.aspectCode, 2);
    EXPECT_EQ(job.bitrate, 8000000);
    EXPECT_EQ(job.gopFrames, 15);
    EXPECT_EQ(job.bFrames, 2);

    // The same job is parsed into again, so values left from the first line would show. 50/2 has
    // to come out reduced to 25/1.
    ASSERT_TRUE(ParsePresscoreLine("-i a -o b -s 352x288 -r 50/2 -aspect 2.21:1 -b 1 -g 2 -bf 4", job));
    EXPECT_EQ(job.rate.num, 25);
    EXPECT_EQ(job.rate.den, 1);
    EXPECT_EQ(job.aspectCode, 4);
    EXPECT_EQ(job.bFrames, 1); // a GOP of two holds one B picture at most
}

TEST(PresscoreLine, RefusesWhatItCannotMake)
{
    // Complete but for -g, so that the lines built on it fail for what they append.
    const std::string base = "-i a -o b -s 720x480 -r 25 -aspect 4:3 -b 6000000";
    const std::string lines[] = {
        "",
        "   ",
        base,                         // no GOP length
        base + " -g 15 -g 12",        // twice
        base + " -g 15 -x 1",         // unknown
        base + " -g",                 // no value
        base + " -g 0",
        base + " -g 15 -bf -1",
        "-i a -o b -s 721x480 -r 25 -aspect 4:3 -b 6000000 -g 15",
        "-i a -o b -s 720x8 -r 25 -aspect 4:3 -b 6000000 -g 15",
        "-i a -o b -s 720*480 -r 25 -aspect 4:3 -b 6000000 -g 15",
        "-i a -o b -s 720x480 -r 29.97 -aspect 4:3 -b 6000000 -g 15",
        "-i a -o b -s 720x480 -r 23 -aspect 4:3 -b 6000000 -g 15",
        "-i a -o b -s 720x480 -r 25 -aspect 5:4 -b 6000000 -g 15",
        "-i a -o b -s 720x480 -r 25 -aspect 4:3 -b 6M -g 15",
        "-i \"\" -o b -s 720x480 -r 25 -aspect 4:3 -b 6000000 -g 15",
    };
    for (const std::string& line : lines) {
        // A fresh job for each line; the line is printed on failure, since the loop alone would
        // not tell which one was accepted.
        CPresscoreJob job;
        EXPECT_FALSE(ParsePresscoreLine(line, job)) << line;
    }
}

TEST(Presscore, RefusesABlockItWasNotMadeFor)
{
    EXPECT_EQ(PresscoreEncode(nullptr), PRESSCORE_E_USAGE);
    PresscoreArgs args;
    EXPECT_EQ(PresscoreEncode(&args), PRESSCORE_E_USAGE); // no text
    const char* empty = "";
    args.commandLine = empty;
    EXPECT_EQ(PresscoreEncode(&args), PRESSCORE_E_USAGE); // nothing to encode is no success
    const std::string line = Line("a", "b");
    args.commandLine = line.c_str();
    // With 8-byte pointers the struct itself takes 16 bytes, but the entry compares with the
    // constant 8, not with sizeof.
    args.size = 16;
    EXPECT_EQ(PresscoreEncode(&args), PRESSCORE_E_USAGE);
}

TEST(Presscore, IsExportedByOrdinal100Only)
{
    const CTempDir folder;
    // Registered in a temporary folder, which also shows that the module is found by the folder it
    // was given.
    const HMODULE module = RegisterPresscoreModule(folder.Wide());
    const HMODULE loaded = LoadLibraryW((folder.Wide() + u"/Presscore.dll").c_str());
    ASSERT_EQ(loaded, module);
    EXPECT_EQ(GetProcAddress(loaded, MAKEINTRESOURCEA(100)), EntryAddress(&PresscoreEncode));
    EXPECT_EQ(GetProcAddress(loaded, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetProcAddress(loaded, "PresscoreEncode"), nullptr);
    UnregisterModule(module);
}

// gtest builds a new fixture object for each test, so m_out starts empty, while the static clip is
// made once and only read.
class PresscoreSegment : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_media = new CTempDir();
        TestMediaOptions options;
        options.width = 176;
        options.height = 144;
        options.rateNumerator = 25;
        options.rateDenominator = 1;
        options.frames = 20;
        // The source has open GOPs, so closed ones in the output have to come from the encoder.
        options.closedGop = false;
        s_clip = MakeTestMedia(s_media->Path(), "clip.m2v", options);
    }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
    }

    static CTempDir* s_media;
    static std::filesystem::path s_clip;
    CTempDir m_out;
};
CTempDir* PresscoreSegment::s_media = nullptr;
std::filesystem::path PresscoreSegment::s_clip;

TEST_F(PresscoreSegment, WritesClosedGopsOfTheLengthAsked)
{
    // A file already there is replaced only once the segment is whole.
    WriteWholeFile(m_out.Path() / "seg.m2v", "old");
    ASSERT_EQ(Encode(Line(s_clip.string(), m_out.Narrow("seg.m2v"))), PRESSCORE_OK);
    const TestVideoLayout layout = ReadTestVideoLayout(ReadWholeFile(m_out.Path() / "seg.m2v"));
    ASSERT_EQ(layout.pictures.size(), 20u);
    // 20 pictures in GOPs of 6 start at 0, 6, 12 and 18; the last GOP holds the remaining 2.
    ASSERT_EQ(layout.gops.size(), 4u);
    for (size_t i = 0; i < layout.gops.size(); ++i) {
        EXPECT_TRUE(layout.gops[i].closed) << i;
        EXPECT_EQ(layout.gops[i].firstFrame, static_cast<int>(i) * 6) << i;
    }
    // One entry means that the old file was replaced and the temporary one is gone.
    EXPECT_EQ(Entries(m_out.Path()), 1u);
}

TEST_F(PresscoreSegment, AFailureLeavesNothingAtTheOutput)
{
    WriteWholeFile(m_out.Path() / "notes.txt", "not a movie");
    // Used both as input and as output. Opening a FIFO for reading normally waits for a writer, so
    // the input case would hang if it were opened that way.
    mkfifo((m_out.Path() / "fifo.m2v").c_str(), 0600);
    // A folder at the output's path cannot be replaced by a file.
    std::filesystem::create_directories(m_out.Path() / "folder.m2v");
    struct CCase {
        std::string input;
        std::string output;
        int32_t result;
    };
    const CCase cases[] = {
        { m_out.Narrow("missing.avi"), m_out.Narrow("a.m2v"), PRESSCORE_E_INPUT },
        { m_out.Narrow("notes.txt"), m_out.Narrow("b.m2v"), PRESSCORE_E_INPUT },
        { m_out.Narrow("fifo.m2v"), m_out.Narrow("c.m2v"), PRESSCORE_E_INPUT },
        { s_clip.string(), m_out.Narrow("no folder/d.m2v"), PRESSCORE_E_OUTPUT },
        { s_clip.string(), m_out.Narrow("fifo.m2v"), PRESSCORE_E_OUTPUT },
        { s_clip.string(), m_out.Narrow("folder.m2v"), PRESSCORE_E_OUTPUT },
        { s_clip.string(), "file:" + m_out.Narrow("e.m2v"), PRESSCORE_E_OUTPUT },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(Encode(Line(c.input, c.output)), c.result) << c.input << " -> " << c.output;
    // The FIFO, the folder and the notes, and nothing else.
    EXPECT_EQ(Entries(m_out.Path()), 3u);
}

TEST_F(PresscoreSegment, AFullDiskLeavesNoPartialSegment)
{
    CSmallVolume volume(64);
    if (!volume.IsMounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    // At 1500000 bits a second, 20 pictures at 25 a second come to about 150000 bytes, and running
    // out of room has to surface as an output error.
    EXPECT_EQ(Encode(Line(s_clip.string(), volume.Path().string() + "/seg.m2v")), PRESSCORE_E_OUTPUT);
    // The partial file has to be removed even though its writing failed.
    EXPECT_EQ(Entries(volume.Path()), 0u);
}

} // namespace
