/*
 * Runs the audio reader on media files made on the spot with ffmpeg and compares what the callback
 * receives with ffmpeg's own decode of the same file. A collector copies the blocks under its
 * mutex on the reader's thread, while the test thread waits on its condition variable; a scoped
 * reader starts the stream and stops it on destruction. The collector has to outlive the reader,
 * so it is declared first. Further tests cover stopping early, refused inputs and loading the
 * module by name.
 */
#include "makerlibs/stalwick/Stalwick.h"

#include "discwright/engine/MakerLibraries.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What a reader hands out, in order; an end block is counted, not kept.
struct CCollector {
    // Guards blocks, ends and blocksAtEnd while the reader's thread may still call; once DeInit
    // has returned, the tests read them without it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> blocks;
    int ends { 0 };
    size_t blocksAtEnd { 0 };
    std::atomic<int> calls { 0 };
    std::chrono::milliseconds delay { 0 }; // per block, to make a short file last

    static int Callback(void* context, const StalwickSampleBlock* block)
    {
        auto* self = static_cast<CCollector*>(context);
        ++self->calls;
        {
            const std::lock_guard<std::mutex> guard(self->lock);
            if (block == nullptr || block->length == 0) {
                ++self->ends;
                self->blocksAtEnd = self->blocks.size();
            } else {
                self->blocks.emplace_back(reinterpret_cast<const char*>(block->samples), block->length);
            }
        }
        self->changed.notify_all();
        // Sleeps after the lock is released, so a waiting test can check its condition during the
        // delay.
        if (self->delay.count() > 0)
            std::this_thread::sleep_for(self->delay);
        return 1;
    }

    // The condition runs with the mutex held, so it must read the collector directly and not lock
    // again. Returns false if it still does not hold when the limit passes.
    bool WaitFor(auto condition, std::chrono::seconds limit = 60s)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, limit, [&] { return condition(*this); });
    }
};

// Ties a stream to a scope: even when an ASSERT leaves the test early, the destructor stops the
// thread before the collector declared ahead of it goes away. A refused file leaves handle null,
// which the destructor passes on to DeInit as well.
class CReader {
public:
    CReader(const std::u16string& path, CCollector& collector, DWORD frameSize)
    {
        record.path = path.c_str();
        record.callback = &CCollector::Callback;
        record.context = &collector;
        record.frameSize = frameSize;
        handle = Stalwick_Init(&record);
    }
    ~CReader() { Stalwick_DeInit(handle); }
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    StalwickStartRecord record;
    HANDLE handle { nullptr };
};

struct CAudioProbe {
    int channels { 0 };
    int sampleRate { 0 };
};

CAudioProbe ProbeAudio(const CTempDir& dir, const std::filesystem::path& media)
{
    const std::filesystem::path report = dir.Path() / (media.filename().string() + ".audio.txt");
    RunTestProgram({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels,sample_rate",
                       "-of", "default=noprint_wrappers=1", media.string() },
        dir.Path() / "ffprobe.log", report);
    CAudioProbe probe;
    std::istringstream lines(ReadWholeFile(report));
    std::string line;
    while (std::getline(lines, line)) {
        // The offsets are the key lengths: "channels=" has 9 characters, so "channels=2" parses
        // from the 2; "sample_rate=" has 12.
        if (line.starts_with("channels="))
            probe.channels = std::atoi(line.c_str() + 9);
        else if (line.starts_with("sample_rate="))
            probe.sampleRate = std::atoi(line.c_str() + 12);
    }
    return probe;
}

// The file's audio as ffmpeg itself decodes it, interleaved 16-bit.
std::string ReferenceSamples(const CTempDir& dir, const std::filesystem::path& media, int channels)
{
    // The raw file has no header, so its size compares directly with the delivered bytes; passing
    // the file's own channel count keeps ffmpeg from mixing channels up or down.
    const std::filesystem::path raw = dir.Path() / (media.filename().string() + ".s16");
    RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", media.string(), "-vn", "-f", "s16le", "-ac",
                       std::to_string(channels), raw.string() },
        dir.Path() / "reference.log");
    return ReadWholeFile(raw);
}

// A sine tone of its own, in a container the DVD media do not use.
std::filesystem::path MakeTone(const CTempDir& dir, const std::string& name, int seconds, const std::string& codec,
    int channels)
{
    // ffmpeg picks the container from the name's extension, so name and codec have to fit
    // together.
    const std::filesystem::path media = dir.Path() / name;
    RunTestProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds), "-c:a", codec,
                       "-ac", std::to_string(channels), media.string() },
        dir.Path() / "tone.log");
    return media;
}

// Joins two bytes, low one first, then reads the result as signed: 0x34 0x12 gives 0x1234, and
// 0xFF 0xFF gives -1. The casts to uint8_t keep a negative char from filling the high bits.
int16_t SampleAt(const std::string& bytes, size_t index)
{
    const auto low = static_cast<uint8_t>(bytes[index * 2]);
    const auto high = static_cast<uint8_t>(bytes[index * 2 + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

struct CAudioCase {
    const char* name;
    TestAudio audio;
    DWORD frameSize; // 0 asks for the default
    int tolerance;   // per sample, against ffmpeg's own decode
};

void PrintTo(const CAudioCase& c, std::ostream* out) { *out << c.name; }

class StalwickDecodeTest : public ::testing::TestWithParam<CAudioCase> {};

} // namespace

TEST_P(StalwickDecodeTest, DeliversWhatFfmpegDecodesInBlocksOfTheFrameSize)
{
    const CAudioCase& c = GetParam();
    CTempDir dir;
    TestMediaOptions options = NtscDvdMedia();
    options.width = 352;
    options.height = 240;
    options.audio = c.audio;
    const std::filesystem::path media = MakeTestMedia(dir.Path(), "movie.mpg", options);
    const CAudioProbe probe = ProbeAudio(dir, media);
    ASSERT_GT(probe.channels, 0);
    const std::string expected = ReferenceSamples(dir, media, probe.channels);
    ASSERT_FALSE(expected.empty());

    CCollector collector;
    CReader reader(dir.Wide("movie.mpg"), collector, c.frameSize);
    ASSERT_NE(reader.handle, nullptr);
    EXPECT_EQ(reader.record.bitsPerSample & 0xFFFF, 16u);
    EXPECT_EQ(static_cast<int>(reader.record.channels & 0xFFFF), probe.channels);
    EXPECT_EQ(static_cast<int>(reader.record.sampleRate), probe.sampleRate);

    ASSERT_TRUE(collector.WaitFor([](const CCollector& s) { return s.ends > 0; }));
    // After this the reader's thread has ended, so the collector can be read without its lock. The
    // null handle keeps the destructor from stopping the same reader twice.
    Stalwick_DeInit(reader.handle);
    reader.handle = nullptr;

    EXPECT_EQ(collector.ends, 1);
    ASSERT_EQ(collector.blocksAtEnd, collector.blocks.size()); // the end block came last
    ASSERT_FALSE(collector.blocks.empty());
    // Two bytes per sample and channel: 333 frames of stereo make 1332 bytes, and a frame size of
    // 0 makes 1152 * 2 * 2 = 4608.
    const size_t blockBytes = (c.frameSize == 0 ? 1152u : c.frameSize) * probe.channels * 2u;
    std::string delivered;
    for (size_t i = 0; i < collector.blocks.size(); ++i) {
        const size_t length = collector.blocks[i].size();
        // Only the last block may be short, as the stream's length need not be a multiple of the
        // frame size.
        if (i + 1 < collector.blocks.size())
            ASSERT_EQ(length, blockBytes) << "block " << i;
        else
            ASSERT_LE(length, blockBytes);
        delivered += collector.blocks[i];
    }

    ASSERT_EQ(delivered.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < delivered.size() / 2; ++i)
        worst = std::max(worst, std::abs(SampleAt(delivered, i) - SampleAt(expected, i)));
    EXPECT_LE(worst, c.tolerance);
}

// The block sizes 1000 and 333 do not line up with the decoders' own frames (1536 samples in
// AC-3), so blocks have to be put together across frame borders. AC-3 alone may differ, by 1 per
// sample.
INSTANTIATE_TEST_SUITE_P(DvdAudio, StalwickDecodeTest,
    ::testing::Values(CAudioCase { "MpegLayer2", TestAudio::MpegLayer2, 0, 0 },
        CAudioCase { "Ac3", TestAudio::Ac3, 1000, 1 }, CAudioCase { "Lpcm", TestAudio::Lpcm, 333, 0 }),
    [](const ::testing::TestParamInfo<CAudioCase>& info) { return std::string(info.param.name); });

TEST(StalwickTest, DeInitCutsALongStreamShortAndNothingFollows)
{
    CTempDir dir;
    const std::filesystem::path media = MakeTone(dir, "tone.mp2", 60, "mp2", 1);
    ASSERT_EQ(ProbeAudio(dir, media).channels, 1);

    CCollector collector;
    collector.delay = 1ms; // 64-frame blocks: about 45 s to hand out the whole minute
    CReader reader(dir.Wide("tone.mp2"), collector, 64);
    ASSERT_NE(reader.handle, nullptr);
    EXPECT_EQ(reader.record.channels & 0xFFFF, 1u);
    ASSERT_TRUE(collector.WaitFor([](const CCollector& s) { return s.blocks.size() >= 10; }));

    const auto start = std::chrono::steady_clock::now();
    // One second is far below the 45 s the whole stream would take, so a DeInit that played it out
    // would fail.
    Stalwick_DeInit(reader.handle);
    reader.handle = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    const int calls = collector.calls;
    // Long enough for dozens of further 1 ms callbacks if the thread were still running.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collector.calls, calls);
    EXPECT_EQ(collector.ends, 0);
    EXPECT_LT(collector.blocks.size(), 48000u * 60 / 64);
}

TEST(StalwickTest, RefusesWhatIsNoLocalFileWithAudio)
{
    CTempDir dir;
    TestMediaOptions videoOnly;
    videoOnly.width = 352;
    videoOnly.height = 240;
    videoOnly.frames = 12;
    MakeTestMedia(dir.Path(), "video.m2v", videoOnly);
    ASSERT_EQ(mkfifo(dir.Narrow("pipe.mpg").c_str(), 0600), 0); // opening it would wait for a writer
    std::filesystem::create_directory(dir.Path() / "folder.mpg");

    // Each path gets a fresh collector, so a single stray callback shows against the path that
    // caused it.
    for (const std::u16string& path : { dir.Wide("video.m2v"), dir.Wide("missing.mpg"), dir.Wide("pipe.mpg"),
             dir.Wide("folder.mpg"), std::u16string(u"http://127.0.0.1:9/movie.mpg"), std::u16string() }) {
        CCollector collector;
        CReader reader(path, collector, 0);
        EXPECT_EQ(reader.handle, nullptr) << std::string(path.begin(), path.end());
        EXPECT_EQ(collector.calls, 0);
    }

    // Null pieces of the record, and handles it never gave out.
    const std::filesystem::path tone = MakeTone(dir, "tone.wav", 1, "pcm_s16le", 2);
    const std::u16string tonePath = dir.Wide("tone.wav");
    CCollector collector;
    // The tone file is decodable, so each refusal below comes from the missing piece alone.
    StalwickStartRecord record;
    record.path = tonePath.c_str();
    EXPECT_EQ(Stalwick_Init(&record), nullptr); // no callback
    record.callback = &CCollector::Callback;
    record.path = nullptr;
    EXPECT_EQ(Stalwick_Init(&record), nullptr);
    EXPECT_EQ(Stalwick_Init(nullptr), nullptr);
    Stalwick_DeInit(nullptr);
    // A non-null pointer that is no reader has to be ignored too.
    Stalwick_DeInit(&record);
}

TEST(StalwickTest, TheEngineLoadsTheModuleByNameWithAllEightEntries)
{
    const HMODULE module = RegisterStalwickModule();
    ASSERT_NE(module, nullptr);

    CStalwickDll stalwick;
    stalwick.Load();
    ASSERT_TRUE(stalwick.IsLoaded());
    EXPECT_EQ(stalwick.m_hModule, module);
    // Comparing addresses one by one catches entries that are present but swapped.
    EXPECT_EQ(stalwick.m_pfnInit, EntryAddress(&Stalwick_Init));
    EXPECT_EQ(stalwick.m_pfnDeInit, EntryAddress(&Stalwick_DeInit));
    EXPECT_EQ(stalwick.m_pfnGetLastError, EntryAddress(&Stalwick_GetLastError));
    EXPECT_EQ(stalwick.m_pfnGetResultData, EntryAddress(&Stalwick_GetResultData));
    EXPECT_EQ(stalwick.m_pfnSetBlockTime, EntryAddress(&Stalwick_SetBlockTime));
    EXPECT_EQ(stalwick.m_pfnReset, EntryAddress(&Stalwick_Reset));
    EXPECT_EQ(stalwick.m_pfnSendStream, EntryAddress(&Stalwick_SendStream));
    EXPECT_EQ(stalwick.m_pfnReceiveStream, EntryAddress(&Stalwick_ReceiveStream));
}
