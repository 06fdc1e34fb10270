// The AVI writer past 1 GiB: the file goes on in further RIFF segments and
// ffprobe reads it to its end through the two-level indexes. About 1.1 GiB
// is written into the test's temporary folder and removed with it.

#include "makerlibs/vekcore/tests/AviWriterTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int kFrames = 7500; // 7500 x (144000 + 7680 + 16) bytes: 1.14 GB
constexpr int kSamples = 1920;
constexpr std::uintmax_t kRoomNeeded = std::uintmax_t { 3 } << 30;

TEST(AviWriterLargeTest, OpenDmlFileReadsToItsEndPastOneGiB)
{
    CTempDir dir;
    const std::uintmax_t room = std::filesystem::space(dir.Path()).available;
    if (room < kRoomNeeded)
        GTEST_SKIP() << "needs 3 GiB free in " << dir.Path() << ", has " << (room >> 20) << " MiB";
    RegisterVekCoreModule();
    const std::vector<std::string> frames = DvFrames(dir, 4);
    ASSERT_EQ(frames.size(), 4u);
    const std::string pcm = Pcm(kSamples, 2, 0);

    CComPtr<IVekCoreAviWriter> writer = MakeAviWriter();
    ASSERT_EQ(CreateFrom(*writer, dir.Wide("long.avi"), DvHeaders(kPalDvSize, 2)), S_OK);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(writer->WriteAudio(pcm.data(), static_cast<DWORD>(pcm.size()), kSamples, 0), S_OK) << i;
        const std::string& frame = frames[static_cast<size_t>(i) % frames.size()];
        ASSERT_EQ(writer->WriteVideo(frame.data(), static_cast<DWORD>(frame.size()), 0), S_OK) << i;
        if (i % 30 == 0) {
            ASSERT_EQ(writer->Flush(), S_OK);
        }
    }
    ASSERT_EQ(writer->Finish(), S_OK);
    const std::filesystem::path file = dir.Path() / "long.avi";
    EXPECT_GT(std::filesystem::file_size(file), std::uintmax_t { 1 } << 30);

    auto probed = ProbeAvi(dir, file);
    EXPECT_EQ(probed["streams.stream.0.nb_frames"], std::to_string(kFrames));
    EXPECT_EQ(probed["streams.stream.0.nb_read_packets"], std::to_string(kFrames));
    EXPECT_EQ(probed["streams.stream.1.nb_frames"], std::to_string(kFrames * kSamples));

    // Every video packet where the index says, the last one past 1 GiB
    // with the last frame's bytes.
    const std::string positions = RunForText(dir, { "ffprobe", "-v", "error", "-select_streams", "v:0",
        "-show_entries", "packet=pos", "-of", "csv=p=0", file.string() });
    std::vector<std::uint64_t> pos;
    std::istringstream lines(positions);
    for (std::string line; std::getline(lines, line);)
        pos.push_back(std::stoull(line));
    ASSERT_EQ(pos.size(), static_cast<size_t>(kFrames));
    EXPECT_GT(pos.back(), std::uint64_t { 1 } << 30);
    std::ifstream in(file, std::ios::binary);
    for (const size_t k : { size_t { 0 }, pos.size() / 2, pos.size() - 1 }) {
        std::string bytes(kPalDvSize, '\0');
        in.seekg(static_cast<std::streamoff>(pos[k]));
        in.read(bytes.data(), kPalDvSize);
        EXPECT_EQ(bytes, frames[k % frames.size()]) << "frame " << k;
    }
    // The audio, all of it.
    EXPECT_EQ(StreamBytes(dir, file, "0:a", "s16le").size(), pcm.size() * kFrames);
    EXPECT_EQ(ReadSideFile(dir.Path() / "long.avi.index").size(), 2u * kFrames);
}

} // namespace
