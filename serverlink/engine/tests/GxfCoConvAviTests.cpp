// The GXF to AVI conversion behind the real sniff: DV and MPEG-2 clips of
// ffmpeg's GXF muxer and of the packet writer become AVI files that ffprobe
// and ffmpeg read back; when the output counts as ready; what a failed run
// leaves.

#include "serverlink/engine/GxfCoConvAvi.h"
#include "serverlink/engine/Timecode.h"

#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/FileInfo.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/AviConversionSupport.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/kernel/CriticalSection.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/SmallVolume.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <future>

namespace {

using namespace std::chrono_literals;

constexpr FILETIME kSourceTime { 0x12345678, 0x01D9ABCD };

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A server's stream (forward only) that holds every read reaching past
// `gate` until it is opened.
class CGatedStream : public CForwardOnlyStream {
public:
    using CForwardOnlyStream::CForwardOnlyStream;
    UINT Read(UINT n, const BYTE** data) override { return Hold(n), CForwardOnlyStream::Read(n, data); }
    LONGLONG Skip(LONGLONG n) override { return Hold(n), CForwardOnlyStream::Skip(n); }
    BYTE ReadByte() override { return Hold(1), CForwardOnlyStream::ReadByte(); }
    WORD ReadU16(BOOL big) override { return Hold(2), CForwardOnlyStream::ReadU16(big); }
    DWORD ReadU32(BOOL big) override { return Hold(4), CForwardOnlyStream::ReadU32(big); }
    ULONGLONG ReadU64(BOOL big) override { return Hold(8), CForwardOnlyStream::ReadU64(big); }

    std::atomic<ULONGLONG> gate { ~ULONGLONG { 0 } };
    std::atomic<bool> held { false };
    CEvent open { FALSE, TRUE };

private:
    void Hold(LONGLONG n)
    {
        if (n > 0 && GetPosition() + static_cast<ULONGLONG>(n) > gate) {
            held = true;
            open.Lock(INFINITE);
        }
    }
};

boost::shared_ptr<CGatedStream> GatedStreamOver(const CTempDir& folder, const std::string& bytes)
{
    const std::filesystem::path path = folder.Path() / "gated.gxf";
    WriteWholeFile(path, bytes);
    auto file = std::make_shared<CFile>();
    if (!file->Open(path.u16string().c_str(), CFile::modeRead | CFile::shareDenyNone))
        return {};
    return boost::make_shared<CGatedStream>(file);
}

class AviConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterVekCoreModule();
        m_app.settings.MXF = 0;
    }

    boost::shared_ptr<TASKITEM> Item(const std::string& output)
    {
        auto item = boost::make_shared<TASKITEM>();
        item->outputPath = m_dir.Wide(output).c_str();
        item->sourceTime = kSourceTime;
        return item;
    }

    // The whole conversion through the converter front; `open` is what the
    // task's Open got.
    HRESULT Convert(const boost::shared_ptr<CByteStream>& stream, const boost::shared_ptr<TASKITEM>& item,
        HRESULT* open = nullptr)
    {
        CGxfConv conv(stream, item);
        const HRESULT opened = conv.Open();
        if (open)
            *open = opened;
        EXPECT_EQ(conv.Wait(60000), S_OK);
        const HRESULT result = conv.GetResult();
        EXPECT_EQ(conv.Close(), S_OK);
        return result;
    }

    FILETIME WriteTime(const std::string& name)
    {
        FILETIME time {};
        GetFileWriteTime(m_dir.Wide(name).c_str(), &time);
        return time;
    }

    CTestServerlinkApp m_app;
    CTempDir m_dir;
};

TEST(AviConversionValues, AudioPeriodAndLargestChunk)
{
    RegisterVekCoreModule();
    struct Case {
        DWORD numerator, denominator, sampleRate;
        LONG period;
    } const periods[] = {
        { 30000, 1001, 48000, 5 }, { 30000, 1001, 44100, 100 }, { 30000, 1001, 32000, 15 },
        { 25, 1, 48000, 6 }, { 25, 1, 44100, 6 }, { 50, 1, 32000, 6 }, { 60000, 1001, 48000, 10 },
        { 24000, 1001, 48000, 4 }, { 24000, 1001, 192000, 1 }, { 24, 1, 44100, 6 },
        // Any other rate: the frames of one second, rounded up.
        { 30, 1, 48000, 30 }, { 30000, 1001, 22050, 30 }, { 15, 2, 48000, 8 },
        // Rates that cannot be divided.
        { 25, 0, 48000, 32 }, { 0, 1, 48000, 32 },
    };
    for (const Case& c : periods) {
        CComPtr<IVekCoreVideoFormat> video;
        CComPtr<IVekCoreAudioFormat> audio;
        ASSERT_EQ(CreateVekCoreObject(IID_IVekCoreVideoFormat, video.ReceiveVoid()), S_OK);
        ASSERT_EQ(CreateVekCoreObject(IID_IVekCoreAudioFormat, audio.ReceiveVoid()), S_OK);
        video->SetFrameRate(c.numerator, c.denominator);
        audio->SetSampleRate(c.sampleRate);
        CComPtr<IVekCoreVideoDescription> v;
        CComPtr<IVekCoreAudioDescription> a;
        video->HandOut(&v);
        audio->HandOut(&a);
        EXPECT_EQ(AviAudioPeriod(v, a), c.period) << c.numerator << "/" << c.denominator << " " << c.sampleRate;
        EXPECT_EQ(AviAudioPeriod(v, nullptr), 32);
        EXPECT_EQ(AviAudioPeriod(nullptr, a), 32);
    }

    struct Chunk {
        bool audio;
        DWORD sampleRate, scale, rate, largest;
    } const chunks[] = {
        { true, 48000, 1001, 30000, 1639 }, // x 1602, q 20
        { true, 48000, 1, 25, 1928 },       // x 1921, q 17
        { false, 48000, 1, 25, 2 },         // no audio: x 1
        { true, 48000, 0, 25, 2 },          // no scale
        { true, 48000, 1, 0, 2 },           // no rate
        { true, 48000, 1, 1, 1 },           // x above 32768: q 0
        { true, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1 },
    };
    for (const Chunk& c : chunks)
        EXPECT_EQ(AviLargestAudioChunk(c.audio, c.sampleRate, c.scale, c.rate), c.largest)
            << c.sampleRate << " " << c.scale << "/" << c.rate;
}

TEST_F(AviConversionTest, DvClipsBecomeAviFilesWithTheClipsFramesAndSamples)
{
    struct Case {
        const char* what;
        bool ffmpeg; // of ffmpeg's muxer, else the packet writer
        bool pal;
        bool dv50;
        const char* tag;
        const char* rate;
        int height;
        DWORD period;
        DWORD largest; // samples
    } const cases[] = {
        // ffmpeg marks 625-line DV25 as DVCAM; the map parsed after the UMF
        // on a local file gives the DVCAM code.
        { "ffmpeg's PAL DV25", true, true, false, "RJQZ", "25/1", 576, 6, 1928 },
        { "PAL DV25", false, true, false, "RJQA", "25/1", 576, 6, 1928 },
        { "NTSC DV25", false, false, false, "RJQA", "30000/1001", 480, 5, 1639 },
        { "NTSC DV50", false, false, true, "RJQ5", "30000/1001", 480, 5, 1639 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTempDir work;
        constexpr int kFrames = 6;
        CDvClip clip;
        if (c.ffmpeg) {
            TestClipOptions options;
            options.video = TestClipVideo::Dv25;
            options.pal = c.pal;
            options.frames = kFrames;
            options.audioTracks = 2;
            const auto gxf = MakeGxfTestMedia(work.Path(), "clip.gxf", options);
            clip.bytes = ReadWholeFile(gxf);
            const std::string video = StreamBytes(work, gxf, "0:v", "rawvideo");
            for (int k = 0; k < kFrames; ++k)
                clip.frames.push_back(video.substr(k * kPalDvSize, kPalDvSize));
            clip.tracks = { StreamBytes(work, gxf, "0:a:0", "s16le"), StreamBytes(work, gxf, "0:a:1", "s16le") };
        } else {
            clip = MakeDvClip(work, { c.pal, c.dv50, kFrames });
        }
        const auto item = Item("clip.avi");
        HRESULT open = E_FAIL;
        ASSERT_EQ(Convert(StreamOver(work, clip.bytes, true), item, &open), S_OK);
        EXPECT_EQ(open, S_OK);

        const std::filesystem::path avi = m_dir.Path() / "clip.avi";
        auto probed = ProbeAvi(m_dir, avi);
        EXPECT_EQ(probed["streams.stream.0.codec_tag_string"], c.tag);
        EXPECT_EQ(probed["streams.stream.0.r_frame_rate"], c.rate);
        EXPECT_EQ(probed["streams.stream.0.width"], "720");
        EXPECT_EQ(probed["streams.stream.0.height"], std::to_string(c.height));
        EXPECT_EQ(probed["streams.stream.0.nb_frames"], std::to_string(kFrames));
        EXPECT_EQ(probed["streams.stream.0.nb_read_packets"], std::to_string(kFrames));
        EXPECT_EQ(probed["streams.stream.1.codec_name"], "pcm_s16le");
        EXPECT_EQ(probed["streams.stream.1.sample_rate"], "48000");
        EXPECT_EQ(probed["streams.stream.1.channels"], "2");
        std::string frames;
        for (const std::string& f : clip.frames)
            frames += f;
        EXPECT_TRUE(StreamBytes(m_dir, avi, "0:v", "rawvideo") == frames) << "the DV frames byte for byte";
        // Each track's samples in order, ending with the pictures: ffmpeg's
        // GXF pads its last audio packet beyond them.
        const std::vector<std::string> channels = AviChannels(m_dir, avi, 2);
        const size_t pictureSamples = static_cast<size_t>(AudioSampleOffset(kFrames, 48000, c.pal ? 25 : 30000, c.pal ? 1 : 1001));
        ASSERT_EQ(channels.size(), clip.tracks.size());
        for (size_t t = 0; t < channels.size(); ++t) {
            EXPECT_EQ(channels[t].size(), pictureSamples * 2) << "track " << t;
            EXPECT_GE(clip.tracks[t].size(), channels[t].size());
            EXPECT_TRUE(clip.tracks[t].compare(0, channels[t].size(), channels[t]) == 0) << "track " << t;
        }
        if (c.ffmpeg) {
            EXPECT_GT(clip.tracks[0].size(), pictureSamples * 2) << "the GXF's audio is padded";
        }

        // The side file: the period, and the audio in chunks of at most C.
        const std::string side = ReadWholeFile(m_dir.Path() / "clip.avi.index");
        ASSERT_GE(side.size(), 16u);
        DWORD period = 0;
        std::memcpy(&period, side.data() + 12, 4);
        EXPECT_EQ(period, c.period);
        size_t audioChunks = 0;
        for (const CSideRecord& r : ReadSideFile(m_dir.Path() / "clip.avi.index")) {
            if (r.chunkId == "01wb") {
                ++audioChunks;
                EXPECT_LE(r.size, c.largest * 4);
            }
        }
        EXPECT_GE(audioChunks, static_cast<size_t>(kFrames));
        EXPECT_TRUE(SameTime(WriteTime("clip.avi"), kSourceTime)) << "the source's time";
        EXPECT_EQ(item->progressDone, 2u * kFrames);
        EXPECT_EQ(item->doneBytes, clip.bytes.size());
    }
}

// The video chunks of an AVI file, from its side file's records.
std::vector<std::string> VideoChunks(const std::filesystem::path& avi)
{
    const std::string bytes = ReadWholeFile(avi);
    std::vector<std::string> chunks;
    for (const CSideRecord& r : ReadSideFile(avi.string() + ".index")) {
        if (r.chunkId == "00dc")
            chunks.push_back(bytes.substr(r.offset, r.size));
    }
    return chunks;
}

// The frame header of an MPEG-2 picture in the AVI codec's layout.
void ExpectInfoHeader(const std::string& chunk, size_t k)
{
    ASSERT_GE(chunk.size(), 32u) << k;
    EXPECT_EQ(chunk.substr(0, 4), "INFO") << k;
    const auto word = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, chunk.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(4), 24u) << k;
    EXPECT_EQ(word(16), 1u) << k;
    EXPECT_EQ(word(20), 1u) << k;
    EXPECT_EQ(chunk.substr(24, 8), std::string(8, '\0')) << k;
}

// Intra MPEG-2 becomes AVI in the codec's frame layout, the pictures behind
// the headers as the GXF holds them; a long-GOP clip is refused.
TEST_F(AviConversionTest, IntraMpeg2InTheCodecsLayoutAndLongGopRefused)
{
    CTempDir work;
    TestClipOptions options;
    options.video = TestClipVideo::Mpeg2Intra;
    options.frames = 6;
    options.audioTracks = 2;
    const auto gxf = MakeGxfTestMedia(work.Path(), "intra.gxf", options);
    const auto item = Item("intra.avi");
    ASSERT_EQ(Convert(StreamOver(work, ReadWholeFile(gxf), true), item), S_OK);
    const std::filesystem::path avi = m_dir.Path() / "intra.avi";
    auto probed = ProbeAvi(m_dir, avi);
    EXPECT_EQ(probed["streams.stream.0.codec_tag_string"], "RKWA");
    EXPECT_EQ(probed["streams.stream.0.r_frame_rate"], "30000/1001");
    EXPECT_EQ(probed["streams.stream.0.width"], "720");
    EXPECT_EQ(probed["streams.stream.0.height"], "480");
    EXPECT_EQ(probed["streams.stream.0.nb_frames"], "6");
    EXPECT_EQ(probed["streams.stream.1.codec_name"], "pcm_s16le");
    EXPECT_EQ(probed["streams.stream.1.channels"], "2");
    // The GXF's samples, up to the end of the pictures.
    const std::vector<std::string> channels = AviChannels(m_dir, avi, 2);
    const size_t bytes = static_cast<size_t>(AudioSampleOffset(6, 48000, 30000, 1001)) * 2;
    EXPECT_TRUE(channels[0] == StreamBytes(work, gxf, "0:a:0", "s16le").substr(0, bytes));
    EXPECT_TRUE(channels[1] == StreamBytes(work, gxf, "0:a:1", "s16le").substr(0, bytes));
    // Each picture carries its sequence header: 32 bytes before it.
    const std::vector<std::string> chunks = VideoChunks(avi);
    ASSERT_EQ(chunks.size(), 6u);
    std::string pictures;
    for (size_t k = 0; k < chunks.size(); ++k) {
        ExpectInfoHeader(chunks[k], k);
        EXPECT_EQ(chunks[k].substr(32, 4), std::string("\0\0\1\xB3", 4)) << k;
        pictures += chunks[k].substr(32);
    }
    EXPECT_TRUE(pictures == StreamBytes(work, gxf, "0:v", "rawvideo")) << "the GXF's pictures";
    const std::filesystem::path m2v = m_dir.Path() / "pictures.m2v";
    WriteWholeFile(m2v, pictures);
    EXPECT_EQ(DecodeComplaints(m_dir, m2v), "");
    EXPECT_EQ(ProbeFlat(m_dir.Path(), m2v, "stream=nb_read_packets")["streams.stream.0.nb_read_packets"], "6");
    EXPECT_TRUE(SameTime(WriteTime("intra.avi"), kSourceTime));

    // Predicted pictures cannot go into AVI: the task's open fails.
    options.video = TestClipVideo::Mpeg2LongGop;
    const auto longGop = MakeGxfTestMedia(work.Path(), "long.gxf", options);
    HRESULT open = S_OK;
    EXPECT_EQ(Convert(StreamOver(work, ReadWholeFile(longGop), true), Item("long.avi"), &open), SL_E_PREDICTED_PICTURE);
    EXPECT_EQ(open, SL_E_PREDICTED_PICTURE);
}

// Pictures without their own sequence header get the stored start of the
// first one between the frame header and the picture.
TEST_F(AviConversionTest, PicturesWithoutASequenceHeaderGetTheStoredOne)
{
    using namespace GxfTest;
    CTempDir work;
    std::vector<std::string> pictures = EncodeMpeg2Frames(work.Path(), 720, 480, "30000/1001", 4, true);
    ASSERT_EQ(pictures.size(), 4u);
    for (size_t k = 1; k < pictures.size(); ++k) {
        const size_t gop = pictures[k].find(std::string("\0\0\1\xB8", 4));
        ASSERT_NE(gop, std::string::npos);
        pictures[k] = pictures[k].substr(gop);
    }
    CWriter writer;
    Track video;
    video.mediaType = kMpeg2_525;
    video.name = "ES.M0";
    video.frameRateCode = kRate2997;
    video.mpegAuxiliary = "Ver 1\nnl16 30\n";
    writer.tracks = { video };
    for (size_t k = 0; k < pictures.size(); ++k) {
        MediaPacket packet;
        packet.mediaType = kMpeg2_525;
        packet.field = 2 * static_cast<uint32_t>(k);
        packet.payload = pictures[k];
        writer.packets.push_back(packet);
    }
    writer.lastField = 8;
    ASSERT_EQ(Convert(StreamOver(work, writer.Build(), true), Item("stored.avi")), S_OK);
    const std::vector<std::string> chunks = VideoChunks(m_dir.Path() / "stored.avi");
    ASSERT_EQ(chunks.size(), 4u);
    for (size_t k = 0; k < chunks.size(); ++k) {
        ExpectInfoHeader(chunks[k], k);
        const std::string expected = k == 0 ? pictures[0] : pictures[0].substr(0, 76) + pictures[k];
        EXPECT_TRUE(chunks[k].substr(32) == expected) << k;
    }
    EXPECT_EQ(ProbeAvi(m_dir, m_dir.Path() / "stored.avi")["streams.stream.0.codec_tag_string"], "RKWA");
}

// A clip of known length is ready before its first unit; one still in the
// making once the side file has content, which needs frames in the file.
TEST_F(AviConversionTest, ReadyAtOnceForAKnownLengthElseFromTheSideFile)
{
    for (const bool growing : { false, true }) {
        SCOPED_TRACE(growing ? "growing" : "known length");
        CTempDir work;
        CDvClipOptions options;
        options.frames = 40;
        options.growing = growing;
        options.audioFirst = true;
        const CDvClip clip = MakeDvClip(work, options);
        const auto stream = GatedStreamOver(work, clip.bytes);
        ASSERT_TRUE(stream);
        // Past three frames' packets: audio, audio, picture each. The first
        // audio unit makes the converter look at the side file, still empty;
        // it looks again at the fifth.
        stream->gate = MediaPacketStarts(clip.bytes)[9];
        const auto item = Item("grow.avi");
        CGxfConv conv(stream, item);
        auto opened = std::async(std::launch::async, [&] { return conv.Open(); });
        const std::filesystem::path side = m_dir.Path() / "grow.avi.index";
        if (!growing) {
            ASSERT_EQ(opened.wait_for(20s), std::future_status::ready);
            EXPECT_EQ(opened.get(), S_OK);
            EXPECT_EQ(std::filesystem::file_size(side), 0u) << "ready before anything was flushed";
        } else {
            // Held at the gate with three frames written: not ready.
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (!stream->held && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
            ASSERT_TRUE(stream->held);
            EXPECT_EQ(opened.wait_for(300ms), std::future_status::timeout);
        }
        stream->open.SetEvent();
        if (growing) {
            ASSERT_EQ(opened.wait_for(20s), std::future_status::ready);
            EXPECT_EQ(opened.get(), S_OK);
            EXPECT_GT(std::filesystem::file_size(side), 0u);
        }
        ASSERT_EQ(conv.Wait(20000), S_OK);
        EXPECT_EQ(conv.GetResult(), S_OK);
        EXPECT_EQ(conv.Close(), S_OK);
        EXPECT_EQ(ProbeAvi(m_dir, m_dir.Path() / "grow.avi")["streams.stream.0.nb_read_packets"], "40");
        const BYTE id[16] { 0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10 };
        EXPECT_EQ(std::memcmp(item->movieId, id, 16) == 0, growing) << "the movie ID of the movie text";
    }
}

// A failed run ends with the mapped code and leaves its output without the
// source's time, so the worker converts it again.
TEST_F(AviConversionTest, FailuresAreMappedAndLeaveNoSourceTime)
{
    CTempDir work;
    // DV50 frames in a DV25 track: larger than the buffer size its headers
    // give, which the writer refuses with its own code.
    CDvClipOptions options;
    options.dv50 = true;
    options.frames = 3;
    options.declaredType = GxfTest::kDv25_625;
    const CDvClip wrong = MakeDvClip(work, options);
    const auto item = Item("wrong.avi");
    EXPECT_EQ(Convert(StreamOver(work, wrong.bytes, true), item), SL_E_OUTPUT_FOLDER_OR_WRITER);
    ASSERT_TRUE(std::filesystem::exists(m_dir.Path() / "wrong.avi"));
    EXPECT_FALSE(SameTime(WriteTime("wrong.avi"), kSourceTime));

    // A clip cut short (a copy under way, a server's short transfer): its
    // map declares more frames than there are, and no end of stream came.
    const CDvClip whole = MakeDvClip(work, { true, false, 12 });
    const auto cut = Item("cut.avi");
    EXPECT_EQ(Convert(StreamOver(work, whole.bytes.substr(0, MediaPacketStarts(whole.bytes)[18]), true), cut),
        SL_E_SOURCE_INCOMPLETE);
    ASSERT_TRUE(std::filesystem::exists(m_dir.Path() / "cut.avi"));
    EXPECT_FALSE(SameTime(WriteTime("cut.avi"), kSourceTime));

    // An abort: the parser's next read ends it.
    {
        const CDvClip clip = MakeDvClip(work, { true, false, 20 });
        const auto stream = GatedStreamOver(work, clip.bytes);
        ASSERT_TRUE(stream);
        stream->gate = MediaPacketStarts(clip.bytes)[9];
        const auto aborted = Item("abort.avi");
        CGxfConv conv(stream, aborted);
        ASSERT_EQ(conv.Open(), S_OK);
        EXPECT_EQ(conv.Abort(), S_OK);
        stream->open.SetEvent();
        ASSERT_EQ(conv.Wait(20000), S_OK);
        EXPECT_EQ(conv.GetResult(), SL_E_ABORTED);
        EXPECT_EQ(conv.Close(), S_OK);
        ASSERT_TRUE(std::filesystem::exists(m_dir.Path() / "abort.avi"));
        EXPECT_FALSE(SameTime(WriteTime("abort.avi"), kSourceTime));
    }

    // A file-size limit on the process, in a child that keeps it, and a full
    // disk under the output: both the writer's full disk.
    const CDvClip clip = MakeDvClip(work, {});
    const auto limited = StreamOver(work, clip.bytes, true);
    const pid_t child = ForkChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 400000, 400000 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        const HRESULT hr = Convert(limited, Item("limited.avi"));
        return hr == SL_E_DISK_FULL && !SameTime(WriteTime("limited.avi"), kSourceTime) ? 0 : 1;
    });
    EXPECT_EQ(JoinChild(child), 0);
    CSmallVolume volume(256);
    if (!volume.IsMounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    auto full = boost::make_shared<TASKITEM>();
    full->outputPath = volume.Wide("full.avi").c_str();
    full->sourceTime = kSourceTime;
    EXPECT_EQ(Convert(StreamOver(work, clip.bytes, true), full), SL_E_DISK_FULL);
    FILETIME time {};
    GetFileWriteTime(volume.Wide("full.avi").c_str(), &time);
    EXPECT_FALSE(SameTime(time, kSourceTime));
}

} // namespace
