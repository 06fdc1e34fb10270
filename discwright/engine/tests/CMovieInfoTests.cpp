/*
 * Checks what a movie information object reports after opening generated media, and how it turns
 * raw samples into peaks. The first fixture registers the movie libraries ahead of each test body,
 * because the tests open real files. The peak fixture skips opening altogether: it writes the
 * window and format fields itself and then drives the peak callback on the calling thread, so its
 * results depend on no reader thread. The last sample piece has to be followed by a null one,
 * which signals the done event.
 */
#include "discwright/engine/CMovieInfo.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/AppProfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class MovieInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        RegisterMovieLibraries();
    }

    void SetProfile(const char16_t* entry, int value) { CAppProfile::Current().WriteProfileInt(u"Profiles", entry, value); }

    fs::path Make(const std::string& name, TestMediaOptions options) { return MakeTestMedia(m_environment.Folder(), name, options); }

    CHostTestEnvironment m_environment;
};

TEST_F(MovieInfoTest, RefusesAviByItsExactExtension)
{
    TestMediaOptions options;
    options.frames = 12;
    const fs::path media = Make("clip.m2v", options);
    fs::copy_file(media, m_environment.Folder() / "clip.avi");
    // Both copies hold the same bytes, so only the spelling of the name can decide the outcome.
    // The folder must tell upper from lower case, or this second copy would fail on an existing
    // target.
    fs::copy_file(media, m_environment.Folder() / "clip.AVI");
    CMovieInfo info;
    EXPECT_FALSE(info.Open(WidePath(m_environment.Folder() / "clip.avi"), TRUE));
    EXPECT_EQ(info.m_nSourceKind, kSourceNone);
    EXPECT_TRUE(info.Open(WidePath(m_environment.Folder() / "clip.AVI"), TRUE));
    EXPECT_EQ(info.m_nSourceKind, kSourceMpeg);
    // Durations count units of 100 ns: 0.4004 s gives 4,004,000.
    EXPECT_EQ(info.GetDuration(), 4004000); // 12 frames of 1001/30000 s
    info.Close();
    EXPECT_EQ(info.GetDuration(), -1);
    EXPECT_EQ(info.GetDurationMs(), -1);
    EXPECT_EQ(info.GetDvdFrameRateIndex(), -1);
    EXPECT_EQ(info.GetFramePts(0), -1);
}

TEST_F(MovieInfoTest, TellsTheDvdFrameRates)
{
    struct CCase {
        int numerator, denominator, index;
    } cases[] = { { 30000, 1001, 0 }, { 25, 1, 1 }, { 24000, 1001, -1 } };
    for (const CCase& c : cases) {
        TestMediaOptions options;
        options.frames = 12;
        options.rateNumerator = c.numerator;
        options.rateDenominator = c.denominator;
        // The numerator in the name gives each case its own file within the shared folder.
        const fs::path media = Make("rate" + std::to_string(c.numerator) + ".m2v", options);
        CMovieInfo info;
        ASSERT_TRUE(info.Open(WidePath(media), TRUE));
        EXPECT_EQ(info.GetDvdFrameRateIndex(), c.index) << c.numerator;
        // The division drops the fraction: 4,004,000 units are 400.4 ms and come out as 400.
        EXPECT_EQ(info.GetDurationMs(), info.GetDuration() / 10000);
    }
}

TEST_F(MovieInfoTest, SingleModeStartsNeitherReaderNorIndexThread)
{
    // The index setting is on here as in the full mode below, so the TRUE passed to Open is what
    // keeps the thread from starting.
    SetProfile(u"SeekInfo", 1);
    const fs::path media = Make("dvd.mpg", NtscDvdMedia());
    CMovieInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), TRUE));
    EXPECT_FALSE(info.m_bPeaksRunning);
    EXPECT_FALSE(info.IsSeekInfoThreadRunning());
}

TEST_F(MovieInfoTest, FullModeRunsTheReaderAndTheIndexThreadAndStopsThem)
{
    SetProfile(u"SeekInfo", 1);
    SetProfile(u"SeekFile", 1);
    TestMediaOptions options = NtscDvdMedia();
    // More frames mean more GOPs for the paced index build, which has to outlast the checks up to
    // Close.
    options.frames = 120;
    options.audio = TestAudio::Lpcm;
    const fs::path media = Make("dvd.mpg", options);
    CMovieInfo info;
    ASSERT_TRUE(info.Open(WidePath(media), FALSE));
    EXPECT_TRUE(info.m_bPeaksRunning);
    EXPECT_EQ(info.m_ullBitsPerSample, 16u);
    EXPECT_EQ(info.m_ullChannels, 2u);
    EXPECT_EQ(WaitForSingleObject(info.GetDoneEvent(), 10000), WAIT_OBJECT_0); // the reader ran to the end
    EXPECT_TRUE(info.IsSeekInfoThreadRunning());
    // The clock brackets Close alone: it has to interrupt the build and join its threads, not wait
    // for the remaining GOPs.
    const auto start = std::chrono::steady_clock::now();
    info.Close(); // the build is paced at 300 ms a GOP: it is still running
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(info.IsSeekInfoThreadRunning());
    EXPECT_FALSE(info.m_bPeaksRunning);
    EXPECT_TRUE(fs::exists(media.string() + ".ese")); // SeekFile 1 saves the index

    // A video-only file loads no reader.
    TestMediaOptions silent;
    silent.frames = 12;
    CMovieInfo quiet;
    ASSERT_TRUE(quiet.Open(WidePath(Make("quiet.m2v", silent)), FALSE));
    EXPECT_FALSE(quiet.m_bPeaksRunning);
}

// The peaks, fed the samples ffmpeg decodes for a tone.
class MoviePeakTest : public MovieInfoTest {
protected:
    // The fade-in lasts the whole second, so the tone keeps getting louder and a peak taken from
    // the wrong window would show. The output is raw 16-bit little-endian, two bytes a sample, and
    // is copied as it stands into SHORTs.
    std::vector<SHORT> Tone(int channels)
    {
        const fs::path raw = m_environment.Folder() / "tone.raw";
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=250:sample_rate=48000:duration=1", "-af", "volume=0.5,afade=t=in:d=1", "-ac",
                           std::to_string(channels), "-f", "s16le", raw.string() },
            m_environment.Folder() / "ffmpeg.log");
        const std::string bytes = ReadWholeFile(raw);
        std::vector<SHORT> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // Sets the format fields that Open fills for a real file, then passes blocks of 1,152 sample
    // frames. One second at 48,000 Hz makes 41 full blocks and a last one of 768 frames, so
    // windows and blocks do not end together.
    void Feed(CMovieInfo& info, const std::vector<SHORT>& samples, int channels)
    {
        info.m_ullBitsPerSample = 16;
        info.m_ullChannels = static_cast<ULONGLONG>(channels);
        const size_t block = 1152 * static_cast<size_t>(channels);
        for (size_t at = 0; at < samples.size(); at += block) {
            StalwickSampleBlock piece;
            piece.samples = reinterpret_cast<const BYTE*>(samples.data() + at);
            // The length is in bytes, not samples: a full stereo block is 1152 x 2 x 2 = 4,608.
            piece.length = static_cast<DWORD>(std::min(block, samples.size() - at) * 2);
            EXPECT_EQ(CMovieInfo::PeakCallback(&info, &piece), 1);
        }
        // The null piece ends the stream and is answered with 1 like the others.
        EXPECT_EQ(CMovieInfo::PeakCallback(&info, nullptr), 1);
    }

    // Works out the peak value independently of the callback. A maximum of 16384 is 0.5 of full
    // scale; 0.5 to the power 0.4 is about 0.758, scaled 49,667, which makes step 48. One-sided
    // that gives 15, two-sided 80 for even channels and -16 for odd ones. Silence gives 63 or 32.
    static LONG Expected(LONG maximum, bool oneSided, int channel)
    {
        const LONGLONG scaled = static_cast<LONGLONG>(std::floor(std::pow(std::min<LONG>(maximum, 32768) / 32768.0, 0.4) * 65536.0));
        const LONG step = static_cast<LONG>((scaled << 6) >> 16);
        return oneSided ? 63 - step : channel % 2 == 0 ? 32 + step : 32 - step;
    }
};

TEST_F(MoviePeakTest, FinishedWindowsGiveTheirPeaks)
{
    for (const bool oneSided : { true, false }) {
        SCOPED_TRACE(oneSided ? "one-sided" : "two-sided");
        const int channels = 2;
        const std::vector<SHORT> samples = Tone(channels);
        CMovieInfo info;
        info.m_dwPeakCapacity = 64;
        info.m_pPeaks = std::make_unique<MoviePeak[]>(info.m_dwPeakCapacity);
        info.m_dwSamplesPerWindow = 2304 * 4800; // windows of 4,800 sample frames (0.1 s)
        info.m_dwWindowBase = 9600;
        // (48000 - 9600) / 4800 makes eight windows, of which seven get finished.
        info.m_dwWindowLimit = 48000;
        info.m_bOneSided = oneSided;
        Feed(info, samples, channels);
        // Windows from 0.2 s to the limit; the last one ends at the stream's
        // end, which is no later frame, so it stays open.
        ASSERT_EQ(info.m_dwPeakFill, 7u * channels);
        for (DWORD w = 0; w < 7; ++w) {
            for (int c = 0; c < channels; ++c) {
                LONG maximum = 0;
                for (DWORD f = 9600 + w * 4800; f < 9600 + (w + 1) * 4800; ++f)
                    maximum = std::max<LONG>(maximum, std::abs(static_cast<LONG>(samples[f * channels + c])));
                // Entries are interleaved: the channels of one window lie side by side before the
                // next window begins.
                const MoviePeak& peak = info.m_pPeaks[w * channels + c];
                EXPECT_EQ(peak.value, Expected(maximum, oneSided, c)) << "window " << w << " channel " << c;
                // The position counts entries, not windows or sample frames: window 3, channel 1
                // has 9600 + 3 x 2 + 1 = 9607.
                EXPECT_EQ(peak.position, static_cast<LONG>(9600 + w * channels + c)); // from the base, one by one
            }
        }
        EXPECT_EQ(WaitForSingleObject(info.GetDoneEvent(), 0), WAIT_OBJECT_0);
    }
}

TEST_F(MoviePeakTest, ASmallPeakArrayIsNeverWritten)
{
    const std::vector<SHORT> samples = Tone(1);
    for (DWORD capacity : { 0u, 3u, 5u, 6u }) {
        CMovieInfo info;
        info.m_dwPeakCapacity = capacity;
        // A capacity of 0 still gets one element, so the pointer is never null and the capacity
        // alone has to hold back the writes.
        info.m_pPeaks = std::make_unique<MoviePeak[]>(std::max<DWORD>(capacity, 1));
        info.m_dwSamplesPerWindow = 2304 * 480;
        Feed(info, samples, 1);
        // With one channel, a capacity of 5 takes nothing and 6 takes a single peak, although the
        // second of sound holds many more windows of 480 frames. The remaining entries stay free.
        EXPECT_EQ(info.m_dwPeakFill, capacity == 6 ? 1u : 0u) << capacity;
    }
}

} // namespace
