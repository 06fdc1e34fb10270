// The thumbnails of 500 clips whose pictures lie on the storage volume,
// made by the thumbnail task into the cache, against one ffmpeg run
// scaling the same pictures to the same size with the same nearest-pixel
// rule; the program prints both times and their ratio. Not a test:
// docs/serverlink-san.md keeps the figure.
#include "serverlink/app/bench/SanBenchmarkSupport.h"

#include "peers/sanstorage/SanStoragePeerDriver.h"
#include "platform/gdi/CImage.h"
#include "platform/testing/IsolatedRuntime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Number pads to three digits and ffmpeg reads the pictures by a %03d pattern, so names keep one
// width only up to 1000 clips.
constexpr int kClips = 500;
constexpr int kRounds = 3;
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 180;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Pads with zeros to match the %03d in ffmpeg's file pattern: 7 gives "007", so the picture is
// p007.bmp and the clip Clip007.
std::string Number(int i)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", i);
    return text;
}

// Reads the size under the item lock because the thumbnail task fills the cache meanwhile. The
// lock ends with the call, so the task can add pictures between two polls.
size_t Cached(CSanConnMan& man)
{
    const CQ7ConnConnMan::Lock lock = man.LockItems();
    return man.m_thumbnails.size();
}

} // namespace

int main()
{
    CTempDir dir;
    CIsolatedRuntime runtime;
    DeclareSanVolume(dir);
    const std::filesystem::path pictures = dir.Path() / "san" / "HaldenAVFiles" / "pictures";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(dir.Path() / "scaled");

    // Each clip's own picture: a gradient shifted by its number.
    for (int i = 0; i < kClips; ++i) {
        CImage picture;
        picture.Create(kPictureWidth, kPictureHeight, 24);
        for (int y = 0; y < kPictureHeight; ++y) {
            // The address is asked for again on each row, so the loop needs no knowledge of the
            // image's stride or row direction.
            auto* row = static_cast<BYTE*>(picture.GetPixelAddress(0, y));
            for (int x = 0; x < kPictureWidth; ++x) {
                // Three bytes make a pixel, and the cast keeps the low eight bits: at x = 0, clip
                // 300 stores 300 - 256 = 44.
                row[3 * x] = static_cast<BYTE>(x + i);
                row[3 * x + 1] = static_cast<BYTE>(y * 2);
                row[3 * x + 2] = static_cast<BYTE>(i);
            }
        }
        if (picture.Save((pictures / ("p" + Number(i) + ".bmp")).u16string().c_str()) != S_OK) {
            std::fprintf(stderr, "the pictures could not be written\n");
            return 1;
        }
    }

    CSanStoragePeer peer;
    if (!peer.Start()) {
        std::fprintf(stderr, "the storage peer did not start\n");
        return 1;
    }
    // The bin goes first, as the clips' paths lie inside it.
    peer.Send("add Bin Bin1");
    for (int i = 0; i < kClips; ++i)
        peer.Send("add MasterClip \\Bin1\\Clip" + Number(i) + " Thumbnail=V:\\HaldenAVFiles\\pictures\\p" + Number(i)
            + ".bmp");
    peer.Sync(120000);

    CTestServerlinkApp app;
    // Room for 1000 pictures. The rounds below wait until all 500 are cached at once, which a
    // cache trimmed to a smaller limit, such as the default 128, would never reach.
    app.settings.ThmnlCacheLimit = 2 * kClips;
    SanListViewStyle = 0;
    CRecordingClass windows;
    CSanBenchmarkDoc san(app, windows);
    const auto& doc = san.doc;
    CSanConnMan& man = san.Man();
    const DWORD bin = doc->GetPathId(u"Bin1", TRUE);
    if (!san.Connect(bin))
        return 1;
    man.Refresh(bin, 1);
    std::vector<unsigned long> ids;
    for (int i = 0; i < kClips; ++i) {
        const std::string name = "\\Bin1\\Clip" + Number(i);
        const std::u16string path(name.begin(), name.end());
        // FALSE asks for a clip's ID, without the folder marker that the bin's ID carries. The IDs
        // are made once, outside the timed rounds.
        ids.push_back(doc->GetPathId(path.c_str(), FALSE));
    }

    double taskMs = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        {
            // Empties the pictures and their order under one lock, so the task never sees one
            // without the other. Left full, the cache would end the next round's wait at once and
            // nothing would be measured.
            const CQ7ConnConnMan::Lock lock = man.LockItems();
            man.m_thumbnails.clear();
            man.m_thumbnailOrder.clear();
        }
        const auto start = Clock::now();
        man.BGTask().AddItems(ids, TRUE, kAddMove);
        // Polls instead of pumping messages, so the time covers making the thumbnails and not
        // drawing them. Each sleep can add a little over 200 microseconds to a round.
        while (Cached(man) < static_cast<size_t>(kClips))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The fastest round counts, being the least disturbed by other load; the start value of
        // 1e30 gives way to the first round.
        taskMs = std::min(taskMs, Milliseconds(Clock::now() - start));
        MSG msg {};
        // Drops what the round posted, after the clock is read, so that messages do not pile up
        // over the rounds.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) { }
    }
    const int exports = peer.Count("request SaveThumbnail");

    double ffmpegMs = 1e30;
    // 108 x 60 is also the fallback of ThmnlWidth and ThmnlHeight; both sides must scale to one
    // size for the ratio to mean anything. The -y lets later rounds overwrite the first one's
    // output.
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + dir.Narrow("san/HaldenAVFiles/pictures")
        + "/p%03d.bmp' -vf scale=108:60:flags=neighbor '" + dir.Narrow("scaled") + "/s%03d.bmp'";
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        // The time includes starting the shell and ffmpeg, once per round for all the pictures.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg did not scale the pictures\n");
            return 1;
        }
        ffmpegMs = std::min(ffmpegMs, Milliseconds(Clock::now() - start));
    }

    std::printf("clips %d, pictures %d x %d to 108 x 60, server exports %d\n", kClips, kPictureWidth, kPictureHeight,
        exports);
    std::printf("thumbnail task: %.1f ms (best of %d)\n", taskMs, kRounds);
    std::printf("ffmpeg, one run: %.1f ms (best of %d)\n", ffmpegMs, kRounds);
    // Above 1 the task is the slower: 30 ms against 20 ms prints 1.50.
    std::printf("ratio: %.2f\n", taskMs / ffmpegMs);
    return 0;
}
