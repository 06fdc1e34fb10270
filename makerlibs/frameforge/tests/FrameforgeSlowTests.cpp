// Frameforge on camera-sized streams: the 1080-line shapes a camera
// records, and the cores a conversion given few threads really uses.

#include "makerlibs/frameforge/tests/FrameforgeTestSupport.h"
#include "makerlibs/kxcodec/KxCodec.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <ostream>

namespace {

namespace fs = std::filesystem;

// One camera shape and what its AVI must show. The sample aspect follows from the width: 1440
// samples at 4:3 span 1920, which gives the 16:9 display shape expected of each case.
struct CCameraCase {
    const char* name;
    int width;
    int height;
    bool interlaced;
    bool pal;
    TestAvchdAudio audio;
    const char* mix;
    const char* sampleAspect;
    const char* fieldOrder;
    int channels;
};

// Shared by all cases, hence set back to zero before each conversion.
int g_reports = 0;

// Counts progress reports only, but answers 1 to every type of report.
int CountReport(int type, void*, void*, void*)
{
    if (type == FRAMEFORGE_PROGRESS)
        ++g_reports;
    return 1;
}

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const CCameraCase& c) { return out << c.name; }

class FrameforgeCamera : public CFrameforgeTest, public ::testing::WithParamInterface<CCameraCase> {};

TEST_P(FrameforgeCamera, ConvertsTheShapesCamerasRecord)
{
    const CCameraCase& c = GetParam();
    TestAvchdOptions media;
    media.width = c.width;
    media.height = c.height;
    media.interlaced = c.interlaced;
    // PAL runs at exactly 25 frames a second, the others at 30000/1001, so the 30 frames below
    // last 1.2 s or about 1 s.
    media.rateNumerator = c.pal ? 25 : 30000;
    media.rateDenominator = c.pal ? 1 : 1001;
    media.audio = c.audio;
    media.frames = 30;
    const fs::path source = MakeAvchdTestMedia(Folder(), "00000.MTS", media);
    const fs::path avi = Folder() / "00000.avi";
    g_reports = 0;
    // Started after the clip is made, so that only the conversion is timed.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Convert(source, avi, c.mix, 256, &CountReport), FRAMEFORGE_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The converters pump their windows only in these reports.
    EXPECT_GE(g_reports, 10 * seconds - 1) << seconds << " s";

    auto streams = ProbeAvi(avi);
    EXPECT_EQ(streams["streams.stream.0.codec_name"], "prores");
    EXPECT_EQ(streams["streams.stream.0.width"], std::to_string(c.width));
    EXPECT_EQ(streams["streams.stream.0.height"], std::to_string(c.height));
    EXPECT_EQ(streams["streams.stream.0.display_aspect_ratio"], "16:9");
    EXPECT_EQ(streams["streams.stream.0.sample_aspect_ratio"], c.sampleAspect);
    EXPECT_EQ(streams["streams.stream.0.nb_read_packets"], std::to_string(media.frames));
    EXPECT_EQ(FieldOrderOf(avi), c.fieldOrder);
    EXPECT_EQ(streams["streams.stream.1.codec_name"], "pcm_s16le");
    EXPECT_EQ(streams["streams.stream.1.sample_rate"], "48000");
    EXPECT_EQ(streams["streams.stream.1.channels"], std::to_string(c.channels));
    // The floor comes from the default preset's step, so it applies as long as the conversion runs
    // with that preset.
    EXPECT_GE(LowestPsnr(source, avi, c.width, c.height), KxStepOf(kKxDefaultPreset).minimumPsnr);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FrameforgeCamera,
    ::testing::Values(CCameraCase { "FullHdInterlacedSurround", 1920, 1080, true, false, TestAvchdAudio::Surround51,
                          "3/2", "1:1", "tt", 6 },
        CCameraCase { "AnamorphicPalInterlacedStereo", 1440, 1080, true, true, TestAvchdAudio::Stereo, "2/0", "4:3",
            "tt", 2 },
        CCameraCase { "FullHdProgressiveDownMixed", 1920, 1080, false, true, TestAvchdAudio::Surround51, "2/0",
            "1:1", "progressive", 2 }),
    [](const auto& info) { return std::string(info.param.name); });

// User and system time of the whole process, summed over its threads; child processes are not in
// it. 3 s and 250000 microseconds give 3.25.
double ProcessSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time divided by wall time is the average number of cores busy: 8 s of CPU in 4 s of wall
// time is 2.0. The clip is made before the first reading, so its cost stays out of the
// measurement.
TEST_F(CFrameforgeTest, UsesNoMoreCoresThanItWasGiven)
{
    TestAvchdOptions media;
    media.interlaced = false;
    media.frames = 90;
    media.audio = TestAvchdAudio::Surround51;
    const fs::path source = MakeAvchdTestMedia(Folder(), "00000.MTS", media);
    // Argument 7 as the converter passes it: 0 for one core.
    const std::pair<int, double> counts[] = { { 0, 1.0 }, { 2, 2.0 } };
    // Both passes convert the same clip to the same path, so the second also has to cope with an
    // output that already exists.
    for (const auto& [threads, cores] : counts) {
        SCOPED_TRACE(threads);
        const double cpuBefore = ProcessSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        ASSERT_EQ(Convert(source, Folder() / "00000.avi", "2/0", threads), FRAMEFORGE_OK);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = ProcessSeconds() - cpuBefore;
        // The tenth on top leaves room for measuring error: one core may reach 1.1 and two may
        // reach 2.2. Only the upper bound is tested, so a conversion using fewer cores than it was
        // given still passes.
        EXPECT_LE(cpu / wall, cores * 1.1) << cpu << " s of CPU in " << wall << " s";
    }
}

} // namespace
