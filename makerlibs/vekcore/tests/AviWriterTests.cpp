// VekCore's AVI writer through skinlib's loaders, as the conversion reaches
// it: DV frames of ffmpeg's encoder and PCM written into files that ffprobe
// and ffmpeg read back, the side file, the writer's own failures and a full
// disk.

#include "makerlibs/vekcore/tests/AviWriterTestSupport.h"

#include "platform/testing/ChildProcess.h"
#include "platform/testing/SmallVolume.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// The loaders look the library up in the module table, so RegisterVekCoreModule must run before
// the first MakeAviWriter; gtest runs SetUpTestSuite once, ahead of the suite's first test.
class AviWriterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { RegisterVekCoreModule(); }

    // Makes a writer and opens `path` through CreateFrom, so with the OpenDML flag and an audio
    // period of 6. The writer comes back even when a refusal was expected. EXPECT is used because
    // gtest's ASSERT macros cannot stand in a function that returns a value.
    CComPtr<IVekCoreAviWriter> Create(const std::u16string& path, const CTestAviHeaders& headers,
        HRESULT expected = S_OK)
    {
        CComPtr<IVekCoreAviWriter> writer = MakeAviWriter();
        EXPECT_EQ(CreateFrom(*writer, path, headers), expected);
        return writer;
    }

    // gtest builds a new fixture for each test, so file names cannot collide between tests. The
    // folder outlives the writers, which are locals of the test bodies.
    CTempDir m_dir;
};

TEST_F(AviWriterTest, DvAndPcmReadBackAsWritten)
{
    const std::vector<std::string> frames = DvFrames(m_dir, 10);
    const CTestAviHeaders headers = DvHeaders(kPalDvSize, 2);
    const std::u16string path = m_dir.Wide("clip.avi");
    // SetValue needs an open file, so it follows Create. Its value 0x20201 reads from the low bits
    // up: first field 1 (lower), 2 fields per frame, then kVekCoreLayoutVideoProperties.
    CComPtr<IVekCoreAviWriter> writer = Create(path, headers);
    // Lower field first, into the video properties.
    EXPECT_EQ(writer->SetValue(0x20201), S_OK);
    std::string video, audio;
    for (size_t i = 0; i < frames.size(); ++i) {
        // One frame's worth of sound: 48000 / 25 = 1920 samples, in 1920 x 2 channels x 2 bytes =
        // 7680 bytes. Each chunk starts at a different value, so swapped or repeated chunks would
        // show in the comparison.
        const std::string pcm = Pcm(1920, 2, static_cast<int>(i));
        // Audio goes before its frame; the side file check below counts on this order.
        ASSERT_EQ(writer->WriteAudio(pcm.data(), static_cast<DWORD>(pcm.size()), 1920, 0), S_OK);
        ASSERT_EQ(writer->WriteVideo(frames[i].data(), static_cast<DWORD>(frames[i].size()), 0), S_OK);
        video += frames[i];
        audio += pcm;
    }
    // A sample covers both channels: 10 chunks x 1920 = 19200. The counts are asked for before
    // Finish, after which the writer has nothing open.
    LONGLONG counted = 0, samples = 0;
    EXPECT_EQ(writer->GetCounts(&counted, &samples), S_OK);
    EXPECT_EQ(counted, 10);
    EXPECT_EQ(samples, 19200);
    ASSERT_EQ(writer->Finish(), S_OK);
    EXPECT_EQ(writer->Finish(), VEKCORE_E_NOT_OPEN);

    const std::filesystem::path file = m_dir.Path() / "clip.avi";
    // Not const, as operator[] may insert: a key ffprobe did not give reads as an empty string and
    // fails its comparison.
    auto probed = ProbeAvi(m_dir, file);
    EXPECT_EQ(probed["format.format_name"], "avi");
    EXPECT_EQ(probed["streams.stream.0.codec_name"], "dvvideo");
    EXPECT_EQ(probed["streams.stream.0.codec_tag_string"], "dvsd");
    EXPECT_EQ(probed["streams.stream.0.width"], "720");
    EXPECT_EQ(probed["streams.stream.0.height"], "576");
    EXPECT_EQ(probed["streams.stream.0.r_frame_rate"], "25/1");
    EXPECT_EQ(probed["streams.stream.0.nb_frames"], "10");
    EXPECT_EQ(probed["streams.stream.0.nb_read_packets"], "10");
    EXPECT_EQ(probed["streams.stream.1.codec_name"], "pcm_s16le");
    EXPECT_EQ(probed["streams.stream.1.sample_rate"], "48000");
    EXPECT_EQ(probed["streams.stream.1.channels"], "2");
    EXPECT_EQ(probed["streams.stream.1.nb_frames"], "19200"); // the stream's length in samples
    // The streams are copied out without decoding, so this compares the exact bytes handed to the
    // writer.
    EXPECT_EQ(StreamBytes(m_dir, file, "0:v", "rawvideo"), video);
    EXPECT_EQ(StreamBytes(m_dir, file, "0:a", "s16le"), audio);
    EXPECT_EQ(DecodeComplaints(m_dir, file), "");

    // The side file: its header and a record a chunk, in file order, each
    // naming where the chunk's bytes are.
    const std::string avi = ReadWholeFile(file);
    const std::vector<CSideRecord> records = ReadSideFile(m_dir.Path() / "clip.avi.index");
    ASSERT_EQ(records.size(), 20u);
    for (size_t i = 0; i < records.size(); ++i) {
        const CSideRecord& r = records[i];
        // Records alternate audio and video, two to a frame: record 5 is odd, so it is the video
        // of frame 5 / 2 = 2.
        const bool isVideo = i % 2 == 1;
        EXPECT_EQ(r.chunkId, isVideo ? "00dc" : "01wb");
        // Stops the test before substr, which throws when the offset lies past the end.
        ASSERT_LE(r.offset + r.size, avi.size());
        const std::string expected = isVideo ? frames[i / 2] : Pcm(1920, 2, static_cast<int>(i / 2));
        EXPECT_EQ(avi.substr(r.offset, r.size), expected) << i;
        // The offset names the chunk's data. The RIFF chunk header before it is 8 bytes, the id
        // and then the size, so the id starts 8 bytes earlier.
        EXPECT_EQ(avi.substr(r.offset - 8, 4), r.chunkId);
    }
}

TEST_F(AviWriterTest, TheSideFileHasContentOnceTheFileReads)
{
    const std::vector<std::string> frames = DvFrames(m_dir, 4);
    const std::u16string path = m_dir.Wide("grow.avi");
    const std::filesystem::path side = m_dir.Path() / "grow.avi.index";
    CComPtr<IVekCoreAviWriter> writer = Create(path, DvHeaders(kPalDvSize, 0));
    ASSERT_TRUE(std::filesystem::exists(side));
    // A flush without frames succeeds but leaves the side file empty, since the AVI cannot be read
    // yet.
    EXPECT_EQ(writer->Flush(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(side), 0u) << "no frame yet";
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(writer->WriteVideo(frames[i].data(), static_cast<DWORD>(frames[i].size()), 0), S_OK);
    EXPECT_EQ(std::filesystem::file_size(side), 0u) << "nothing flushed yet";
    ASSERT_EQ(writer->Flush(), S_OK);
    EXPECT_EQ(ReadSideFile(side).size(), 3u);

    // The file as it stands, still open for writing, reads to its end.
    const std::filesystem::path copy = m_dir.Path() / "copy.avi";
    // The copy freezes the flushed state, so the probes see three frames while the writer keeps
    // its file open for the fourth.
    std::filesystem::copy_file(m_dir.Path() / "grow.avi", copy);
    auto probed = ProbeAvi(m_dir, copy);
    EXPECT_EQ(probed["streams.stream.0.nb_read_packets"], "3");
    EXPECT_EQ(StreamBytes(m_dir, copy, "0:v", "rawvideo"), frames[0] + frames[1] + frames[2]);

    ASSERT_EQ(writer->WriteVideo(frames[3].data(), static_cast<DWORD>(frames[3].size()), 0), S_OK);
    ASSERT_EQ(writer->Finish(), S_OK);
    // Four records in all: the index still names the three chunks flushed earlier.
    EXPECT_EQ(ReadSideFile(side).size(), 4u);
    EXPECT_EQ(ProbeAvi(m_dir, m_dir.Path() / "grow.avi")["streams.stream.0.nb_read_packets"], "4");
}

TEST_F(AviWriterTest, WhatDoesNotFitTheHeadersIsRefusedWithOwnCodes)
{
    const CTestAviHeaders headers = DvHeaders(kPalDvSize, 2);
    CComPtr<IVekCoreAviWriter> idle = MakeAviWriter();
    // One byte more than the headers' video buffer size, the smallest frame that must be refused.
    const std::string bytes(kPalDvSize + 1, 'x');
    // Nothing open.
    EXPECT_EQ(idle->WriteVideo(bytes.data(), 4, 0), VEKCORE_E_NOT_OPEN);
    EXPECT_EQ(idle->WriteAudio(bytes.data(), 4, 1, 0), VEKCORE_E_NOT_OPEN);
    EXPECT_EQ(idle->Flush(), VEKCORE_E_NOT_OPEN);
    EXPECT_EQ(idle->SetValue(0), VEKCORE_E_NOT_OPEN);
    EXPECT_EQ(idle->Reserved13(), E_NOTIMPL);

    CComPtr<IVekCoreAviWriter> writer = Create(m_dir.Wide("a.avi"), headers);
    // The size includes buffered bytes, so a refused chunk that only reached the buffer would show
    // too.
    ULONGLONG before = 0;
    ASSERT_EQ(writer->GetFileSize(&before), S_OK);
    // The calls run in order while the array is filled, before the loop compares anything. Stereo
    // 16-bit PCM has a block align of 4: 100 samples need 400 bytes, so 402 bytes fail, as do 101
    // samples in 400 bytes.
    const struct {
        const char* what;
        HRESULT got;
        HRESULT expected;
    } cases[] = {
        { "a frame above the video buffer size", writer->WriteVideo(bytes.data(), kPalDvSize + 1, 0),
            VEKCORE_E_CHUNK_TOO_LARGE },
        { "samples that are not the bytes", writer->WriteAudio(bytes.data(), 4 * 100 + 2, 100, 0),
            VEKCORE_E_SAMPLE_MISMATCH },
        { "more samples than bytes", writer->WriteAudio(bytes.data(), 400, 101, 0), VEKCORE_E_SAMPLE_MISMATCH },
        { "a layout of three fields", writer->SetValue(0x20300), E_INVALIDARG },
        { "video flags", writer->WriteVideo(bytes.data(), 4, 1), E_INVALIDARG },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
        // Only the writer's own codes carry these bits: 0x87030102 has facility 0x703, while
        // E_INVALIDARG has facility 7 and is passed over.
        if (HRESULT_FACILITY(c.expected) == 0x703) {
            EXPECT_EQ(static_cast<DWORD>(c.got) & 0x07000000u, 0x07000000u) << c.what;
        }
    }
    ULONGLONG after = 0;
    ASSERT_EQ(writer->GetFileSize(&after), S_OK);
    EXPECT_EQ(after, before) << "a refused chunk was written";
    // The refusals leave the writer working.
    EXPECT_EQ(writer->WriteVideo(bytes.data(), kPalDvSize, 0), S_OK);
    EXPECT_EQ(writer->Finish(), S_OK);

    CComPtr<IVekCoreAviWriter> silent = Create(m_dir.Wide("b.avi"), DvHeaders(kPalDvSize, 0));
    EXPECT_EQ(silent->WriteAudio(bytes.data(), 4, 1, 0), VEKCORE_E_NO_AUDIO_STREAM);

    // Headers that are no AVI's, and the other arguments of Create.
    CTestAviHeaders bad = headers;
    // 64 is where the video stream header chunk starts; 8 skips its tag and size.
    std::memcpy(bad.bytes + 64 + 8, "auds", 4); // the video stream header's type
    Create(m_dir.Wide("c.avi"), bad, E_INVALIDARG);
    // Starts again from good headers, so that each case has one fault only.
    bad = headers;
    bad.bytes[4] = 55; // the main header's size
    Create(m_dir.Wide("c.avi"), bad, E_INVALIDARG);
    CComPtr<IVekCoreAviWriter> other = MakeAviWriter();
    // Flag 1 is neither 0 nor kVekCoreAviOpenDml. The next two calls give an audio stream header
    // without its format, and an audio period of 0, below the minimum of 1.
    EXPECT_EQ(other->Create(m_dir.Wide("c.avi").c_str(), 1, headers.Main(), headers.VideoStream(),
                  headers.VideoFormat(), nullptr, nullptr, 6, 0),
        E_INVALIDARG);
    EXPECT_EQ(other->Create(m_dir.Wide("c.avi").c_str(), 0, headers.Main(), headers.VideoStream(),
                  headers.VideoFormat(), headers.AudioStream(), nullptr, 6, 0),
        E_INVALIDARG);
    EXPECT_EQ(other->Create(m_dir.Wide("c.avi").c_str(), 0, headers.Main(), headers.VideoStream(),
                  headers.VideoFormat(), nullptr, nullptr, 0, 0),
        E_INVALIDARG);
    // Every refused Create above named c.avi, so this one check shows that arguments are examined
    // before a file is made.
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "c.avi"));
    // A folder that is missing: the platform's error, nothing open after it.
    EXPECT_EQ(other->Create(m_dir.Wide("none/c.avi").c_str(), 0, headers.Main(), headers.VideoStream(),
                  headers.VideoFormat(), nullptr, nullptr, 6, 0),
        HRESULT_FROM_WIN32(3));
    EXPECT_EQ(other->Flush(), VEKCORE_E_NOT_OPEN);
}

TEST_F(AviWriterTest, AFullDiskIsItsOwnCodeAndStays)
{
    CSmallVolume volume(512);
    if (!volume.IsMounted())
        GTEST_SKIP() << "no small volume can be mounted here";
    // The frames are made in m_dir, so the encoder's files take no room on the small volume.
    const std::vector<std::string> frames = DvFrames(m_dir, 1);
    CComPtr<IVekCoreAviWriter> writer = Create(volume.Wide("full.avi"), DvHeaders(kPalDvSize, 2));
    HRESULT hr = S_OK;
    // Counts the failing round too, as the increment runs before the condition is tested again: a
    // failure on the second frame leaves 2, on the first 1.
    int written = 0;
    // The writer gathers 4 MiB before it writes: the flush meets the disk.
    for (; written < 8 && SUCCEEDED(hr); ++written) {
        hr = writer->WriteVideo(frames[0].data(), static_cast<DWORD>(frames[0].size()), 0);
        if (SUCCEEDED(hr))
            hr = writer->Flush();
    }
    EXPECT_EQ(hr, VEKCORE_E_DISK_FULL);
    EXPECT_GT(written, 1) << "the first frame fits";
    EXPECT_EQ(writer->WriteVideo(frames[0].data(), static_cast<DWORD>(frames[0].size()), 0), VEKCORE_E_DISK_FULL);
    // Finish repeats the kept failure but still closes, which is why the Flush after it finds
    // nothing open.
    EXPECT_EQ(writer->Finish(), VEKCORE_E_DISK_FULL);
    EXPECT_EQ(writer->Flush(), VEKCORE_E_NOT_OPEN);
}

// A file-size limit on the process: the file is full too. In a child, so
// the limit stays there; its signal is ignored so that the write fails.
TEST_F(AviWriterTest, AFileSizeLimitIsAFullDisk)
{
    // Encoded before the fork, so the size limit cannot touch ffmpeg's output.
    const std::vector<std::string> frames = DvFrames(m_dir, 1);
    const std::u16string path = m_dir.Wide("limited.avi");
    // A gtest failure recorded in the child never reaches the parent's memory, so the outcome
    // travels as the returned number: 3 no limit set, 4 no file made, 1 a wrong result, 0 as
    // expected.
    const pid_t child = ForkChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Six frames take 864000 bytes and seven 1008000, so the limit is met by the seventh frame
        // at the latest, well within the loop's 20.
        const rlimit limit { 1000000, 1000000 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        CComPtr<IVekCoreAviWriter> writer = MakeAviWriter();
        if (FAILED(CreateFrom(*writer, path, DvHeaders(kPalDvSize, 0))))
            return 4;
        HRESULT hr = S_OK;
        for (int i = 0; i < 20 && SUCCEEDED(hr); ++i) {
            hr = writer->WriteVideo(frames[0].data(), static_cast<DWORD>(frames[0].size()), 0);
            if (SUCCEEDED(hr))
                hr = writer->Flush();
        }
        return hr == VEKCORE_E_DISK_FULL && writer->Finish() == VEKCORE_E_DISK_FULL ? 0 : 1;
    });
    EXPECT_EQ(JoinChild(child), 0);
}

} // namespace
