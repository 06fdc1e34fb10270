// How long the seek index costs on a long DVD program stream: reading the
// file through CSplitFile, opening it with CMpegInfo, and the backward GOP
// walk of BuildSeekIndex without its pacing, first against Flowkit and then
// against the index it filled. Not a test: run it by hand, e.g.
//   discwright_seek_index_benchmark [frames]
// with 9000 frames (5 minutes at 29.97) by default, or
//   discwright_seek_index_benchmark --dvd-rate [megabytes]
// for opening a PAL DVD-rate movie (400 MB by default) with and without a
// cache, warm and cold, against `cat`.

#include "discwright/engine/CMpegInfo.h"
#include "discwright/engine/CSplitFile.h"
#include "discwright/engine/MakerLibraries.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/picdec/Picdec.h"
#include "platform/kernel/Events.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using CClock = std::chrono::steady_clock;

constexpr int kDefaultFrames = 9000;
constexpr int kMaxFrames = 1000000; // about 9 hours at 29.97: enough for any disc
constexpr int kGopSize = 15;

// Lets a unique_ptr own a kernel handle. The two values that stand for "no handle" are passed
// over, so a failed creation is never closed.
struct CHandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using CHandleHolder = std::unique_ptr<void, CHandleCloser>;

double Milliseconds(CClock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// The work's return value is dropped, so callers carry results out through captured references. An
// exception from the work passes straight through and no time is returned.
template <class Fn>
double TimeMs(Fn&& work)
{
    const CClock::time_point start = CClock::now();
    work();
    return Milliseconds(CClock::now() - start);
}

std::optional<int> ParseFrames(std::string_view text)
{
    int frames = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), frames);
    // from_chars stops at the first character that is not a digit, so the end check refuses
    // "9000x" although 9000 was parsed. Fewer frames than one GOP, 15, are refused as well.
    if (error != std::errc {} || end != text.data() + text.size() || frames < kGopSize || frames > kMaxFrames)
        return std::nullopt;
    return frames;
}

struct CReadResult {
    double ms { 0 };
    ULONGLONG bytes { 0 };
};

// The whole source front to back in reads of `chunk` bytes.
CReadResult ReadWhole(const CString& path, BOOL allowUnbuffered, DWORD chunk)
{
    // Opening the file and allocating the buffer stay outside the timed part, which holds only the
    // reads.
    CSplitFile file(allowUnbuffered);
    if (!file.Open(path))
        throw std::runtime_error("CSplitFile cannot open the stream");
    std::vector<BYTE> buffer(chunk);
    CReadResult result;
    result.ms = TimeMs([&] {
        DWORD read = 0;
        // A failed read ends the loop just as the end of the file does. It shows only as a short
        // byte count, which Run compares with the file size in its closing notes.
        while (file.Read(buffer.data(), chunk, &read) && read > 0)
            result.bytes += read;
    });
    return result;
}

void OpenOrThrow(CMpegInfo& info, const CString& path)
{
    if (!info.Open(path, TRUE))
        throw std::runtime_error("CMpegInfo::Open failed");
}

void PrintRow(const char* what, double ms, const std::string& note = {})
{
    std::printf("  %-46s %10.2f ms  %s\n", what, ms, note.c_str());
}

std::string Throughput(ULONGLONG bytes, double ms)
{
    char text[64];
    // Decimal megabytes: 400,000,000 bytes in 2000 ms are 400 / 2.0 = 200 MB/s. A time of zero
    // prints 0 instead of dividing by it.
    std::snprintf(text, sizeof text, "%.0f MB/s", ms > 0 ? static_cast<double>(bytes) / 1e6 / (ms / 1000.0) : 0.0);
    return text;
}

std::string PerGop(size_t gops, double ms)
{
    char text[96];
    // An index without entries prints 0 for the same reason; 600 GOPs in 300 ms print 0.500
    // ms/GOP.
    std::snprintf(text, sizeof text, "%zu GOPs, %.3f ms/GOP", gops, gops > 0 ? ms / static_cast<double>(gops) : 0.0);
    return text;
}

std::string BytesNote(ULONGLONG bytes, ULONGLONG fileSize)
{
    char text[96];
    // The share can pass 100 % when parts of the file are read more than once. 50 MB read of a 400
    // MB file print 12.5 %.
    std::snprintf(text, sizeof text, "%llu bytes read, %.1f %% of the file", static_cast<unsigned long long>(bytes),
        fileSize > 0 ? 100.0 * static_cast<double>(bytes) / static_cast<double>(fileSize) : 0.0);
    return text;
}

// Drops the file's pages from the page cache (written back first), so the
// next read comes from the disk.
void Evict(const std::filesystem::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string());
    // The kernel does not drop dirty pages on this advice, so without the write-back a freshly
    // made file would stay partly cached. Length 0 in the next call means up to the end of the
    // file.
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// What one open cost and found. cacheTaken stays FALSE both when no cache was asked for and when
// LoadSeekCache refused it.
struct COpenResult {
    double ms { 0 };
    ULONGLONG bytes { 0 };
    DWORD frames { 0 };
    BOOL cacheTaken { FALSE };
};

// Each call opens a CMpegInfo of its own, so nothing held in memory carries over from one
// measurement to the next; only the page cache and a saved seek cache do.
COpenResult TimedOpen(const CString& path, bool withCache)
{
    CMpegInfo info;
    COpenResult result;
    // The counter covers the whole process, so the difference is the open's own reading only as
    // long as nothing else in the process reads meanwhile.
    const ULONGLONG before = BytesReadByProcess();
    result.ms = TimeMs([&] {
        OpenOrThrow(info, path);
        if (withCache)
            result.cacheTaken = info.LoadSeekCache();
    });
    result.bytes = BytesReadByProcess() - before;
    result.frames = info.m_dwFrameCount;
    return result;
}

// A PAL DVD program stream near `megabytes` (7 Mbit/s constant-rate video,
// GOP 15, Layer II audio): Open without a cache, with a valid one, and the
// whole-file pass of the build, warm (just written) and cold (evicted).
int RunDvdRate(int megabytes)
{
    // Declared first and so destroyed last: its folder holds the movie, the logs and all that the
    // later objects work on.
    CHostTestEnvironment environment;
    InstallDelayLoadHooks();
    RegisterPicdecModule();
    // Megabytes to playing time at 7.3 Mbit/s, which is 7 for video, 0.192 for audio and a little
    // for the container. 400 MB give 438.4 s, and at 25 frames a second 10958 frames.
    const double seconds = static_cast<double>(megabytes) * 8e6 / 7.3e6;
    const int frames = static_cast<int>(seconds * 25);
    std::printf("Making about %d MB of PAL DVD program stream (%d frames, video 7 Mbit/s CBR) ...\n", megabytes, frames);
    // Without the flush a redirected stdout would hold the message back until long after ffmpeg
    // had started.
    std::fflush(stdout);
    const std::filesystem::path media = environment.Folder() / "dvd-rate.mpg";
    const double makeMs = TimeMs([&] {
        RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                           "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds), "-map", "0:v",
                           "-map", "1:a", "-frames:v", std::to_string(frames), "-c:v", "mpeg2video", "-pix_fmt",
                           "yuv420p", "-b:v", "7M", "-minrate", "7M", "-maxrate", "7M", "-bufsize", "1835k", "-g", "15",
                           "-bf", "2", "-c:a", "mp2", "-b:a", "192k", "-ac", "2", "-f", "dvd", media.string() },
            environment.Folder() / "ffmpeg.log");
    });
    const CString path(media.u16string());
    const auto fileSize = static_cast<ULONGLONG>(std::filesystem::file_size(media));
    // The yardstick for the opens. The time includes starting the process, which matters more the
    // smaller the file is.
    const auto cat = [&] {
        return TimeMs([&] { RunTestProgram({ "cat", media.string() }, environment.Folder() / "cat.log", "/dev/null"); });
    };
    // Manual-reset and created unsignalled. It is passed as the stop event and nobody sets it, so
    // the builds below run to their end.
    const CHandleHolder neverSignalled(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    // Reading the file through first also brings its pages into the page cache, so the warm opens
    // that follow start alike.
    const double catWarm = cat();
    // As every open did before: the whole file parsed at open.
    setenv("SUITE_WHOLE_PARSE_LIMIT", "18446744073709551615", 1);
    // The limit is set to the largest unsigned 64-bit number, which no file size exceeds.
    const COpenResult wholeWarm = TimedOpen(path, false);
    // Removed before the next open, which would otherwise be measured with the whole-file parse
    // again.
    unsetenv("SUITE_WHOLE_PARSE_LIMIT");
    const COpenResult uncachedWarm = TimedOpen(path, false);

    Evict(media);
    const double catCold = cat();
    // The cat just before filled the page cache again, so each cold figure needs an eviction of
    // its own.
    Evict(media);
    const COpenResult uncachedCold = TimedOpen(path, false);
    double passColdMs = 0;
    {
        CMpegInfo info;
        OpenOrThrow(info, path);
        // Evicted after the open, not before it: the pages Open read would otherwise be warm for
        // the pass that is timed here.
        Evict(media);
        passColdMs = TimeMs([&] { info.CompleteGopTable(neverSignalled.get()); });
    }

    // The build on a warm file, its cache saved; then opens with the cache.
    double passMs = 0;
    size_t gops = 0;
    {
        // A new object, so the build starts from a fresh open and does not profit from the table
        // completed in the block above.
        CMpegInfo info;
        OpenOrThrow(info, path);
        passMs = TimeMs([&] { info.BuildSeekIndex(neverSignalled.get(), 0); });
        gops = info.m_seekInfo.Entries().size();
        // Outside the timed part, but it must run before the two cached opens below, which load
        // what it writes.
        info.SaveSeekCache();
    }
    const COpenResult cachedWarm = TimedOpen(path, true);
    Evict(media);
    const COpenResult cachedCold = TimedOpen(path, true);

    std::printf("\nSeek index benchmark, DVD rate\n");
    std::printf("  file size                                      %llu bytes (%.1f MB), %zu GOPs, %lu frames\n",
        static_cast<unsigned long long>(fileSize), static_cast<double>(fileSize) / 1e6, gops,
        static_cast<unsigned long>(uncachedWarm.frames));
    PrintRow("making the stream with ffmpeg", makeMs);
    PrintRow("cat of the file, warm", catWarm, Throughput(fileSize, catWarm));
    PrintRow("Open parsing the whole file, warm", wholeWarm.ms, BytesNote(wholeWarm.bytes, fileSize));
    PrintRow("Open without a cache, warm", uncachedWarm.ms, BytesNote(uncachedWarm.bytes, fileSize));
    PrintRow("BuildSeekIndex(stop, 0): pass and walk, warm", passMs, PerGop(gops, passMs));
    // The label follows what happened: with a refused cache the figure is that of a plain open
    // plus a failed load, and must not be read as the cached time.
    PrintRow(cachedWarm.cacheTaken ? "Open and LoadSeekCache, valid cache, warm" : "Open, cache REFUSED, warm",
        cachedWarm.ms, BytesNote(cachedWarm.bytes, fileSize));
    PrintRow("cat of the file, cold", catCold, Throughput(fileSize, catCold));
    PrintRow("Open without a cache, cold", uncachedCold.ms, BytesNote(uncachedCold.bytes, fileSize));
    PrintRow(cachedCold.cacheTaken ? "Open and LoadSeekCache, valid cache, cold" : "Open, cache REFUSED, cold",
        cachedCold.ms, BytesNote(cachedCold.bytes, fileSize));
    PrintRow("the build's whole-file pass alone, cold", passColdMs, Throughput(fileSize, passColdMs));
    // The three ways to open should agree on the number of frames. A difference is only reported;
    // the timings stay printed and the exit code stays 0.
    if (wholeWarm.frames != uncachedWarm.frames || cachedWarm.frames != uncachedWarm.frames)
        std::printf("  NOTE: frame counts differ: whole %lu, ends %lu, cache %lu\n",
            static_cast<unsigned long>(wholeWarm.frames), static_cast<unsigned long>(uncachedWarm.frames),
            static_cast<unsigned long>(cachedWarm.frames));
    return 0;
}

int Run(int frames)
{
    // The editor link of every CMpegInfo must find no editor: a runtime
    // folder and an object namespace of this run's own.
    CHostTestEnvironment environment;
    InstallDelayLoadHooks();
    RegisterPicdecModule(); // the GOP probe of Open decodes the first pictures

    TestMediaOptions options = NtscDvdMedia();
    // The caller's frame count, with the same GOP length that ParseFrames takes as its lower
    // bound, so even the shortest stream holds one full GOP.
    options.frames = frames;
    options.gopSize = kGopSize;
    options.videoBitrate = "1M";
    std::printf("Making %d frames of NTSC DVD program stream (GOP %d, video 1M) ...\n", frames, kGopSize);
    std::fflush(stdout);
    std::filesystem::path media;
    const double makeMs = TimeMs([&] { media = MakeTestMedia(environment.Folder(), "long.mpg", options); });
    const CString path(media.u16string());
    const auto fileSize = static_cast<ULONGLONG>(std::filesystem::file_size(media));

    // Two chunk sizes in each of the two modes. 32768 bytes are eight times 4096, so the pairs
    // show what the number of read calls costs. The file was written a moment ago and is not
    // evicted, so these are not disk speeds.
    const CReadResult buffered4k = ReadWhole(path, FALSE, 4096);
    const CReadResult buffered32k = ReadWhole(path, FALSE, 32768);
    const CReadResult direct4k = ReadWhole(path, TRUE, 4096);
    const CReadResult direct32k = ReadWhole(path, TRUE, 32768);

    const CHandleHolder neverSignalled(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const CHandleHolder signalled(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    // A null handle could neither stop the setup run nor serve as the stop event of the walks, so
    // the figures would mean nothing.
    if (neverSignalled == nullptr || signalled == nullptr)
        throw std::runtime_error("CreateEventW failed");

    // (b) Open: the parse, the GOP probe and the bitrate estimate.
    DWORD frameCount = 0;
    LONG gopLength = 0;
    LONG bitrate = 0;
    double openMs = 0;
    {
        // The object lives only in this block, so the figures are copied out and the next
        // measurement begins with a fresh open.
        CMpegInfo info;
        openMs = TimeMs([&] { OpenOrThrow(info, path); });
        frameCount = info.m_dwFrameCount;
        gopLength = info.m_nGopLength;
        bitrate = info.m_nEffectiveBitrate;
    }

    // The build's own reader and parser apart from the walk: a signalled
    // event stops the build right after it has made them, before the first
    // GOP; the next call walks with them.
    double setupMs = 0;
    double walkOnlyMs = 0;
    size_t walkOnlyGops = 0;
    {
        CMpegInfo info;
        OpenOrThrow(info, path);
        setupMs = TimeMs([&] { info.BuildSeekIndex(signalled.get(), 0); });
        walkOnlyMs = TimeMs([&] { info.BuildSeekIndex(neverSignalled.get(), 0); });
        // Kept apart from the count of the walk below, since each per-GOP figure must be divided
        // by the entries of its own run.
        walkOnlyGops = info.m_seekInfo.Entries().size();
    }

    // (c) The walk from a fresh open, and (d) the same walk on the index it filled.
    double walkMs = 0;
    double indexedWalkMs = 0;
    size_t entriesAfterOpen = 0;
    size_t gops = 0;
    size_t gopsAfterSecond = 0;
    BOOL walked = FALSE;
    BOOL walkedAgain = FALSE;
    LONGLONG cursorAfter = 0;
    LONGLONG frameTicks = 0;
    LONGLONG firstStart = 0;
    LONGLONG lastStart = 0;
    LONGLONG lastEnd = 0;
    {
        CMpegInfo info;
        OpenOrThrow(info, path);
        // Open may already have put entries in the index. The count is printed beside the later
        // ones to show how much the walk itself added.
        entriesAfterOpen = info.m_seekInfo.Entries().size();
        walkMs = TimeMs([&] { walked = info.BuildSeekIndex(neverSignalled.get(), 0); });
        gops = info.m_seekInfo.Entries().size();
        cursorAfter = info.m_llIndexCursor;
        frameTicks = info.m_video.frameTicks;
        // front and back need at least one entry; with an empty index the three positions stay 0.
        if (gops > 0) {
            firstStart = info.m_seekInfo.Entries().front()->start;
            lastStart = info.m_seekInfo.Entries().back()->start;
            lastEnd = info.m_seekInfo.Entries().back()->end;
        }
        // A finished build returns at once; start the cursor again so the
        // walk repeats, its parser kept.
        info.m_llIndexCursor = CMpegInfo::kIndexNotStarted;
        indexedWalkMs = TimeMs([&] { walkedAgain = info.BuildSeekIndex(neverSignalled.get(), 0); });
        // Compared in the output with the count after the first walk: a repeated walk over a
        // filled index should find its GOPs there and not add them twice.
        gopsAfterSecond = info.m_seekInfo.Entries().size();
    }

    // Opening against `cat` of the file, without a cache and with a valid
    // one (the full index of the walk above, saved beside the movie).
    const double catMs = TimeMs([&] {
        RunTestProgram({ "cat", media.string() }, environment.Folder() / "cat.log", "/dev/null");
    });
    ULONGLONG uncachedBytes = 0;
    double uncachedMs = 0;
    {
        CMpegInfo info;
        const ULONGLONG before = BytesReadByProcess();
        uncachedMs = TimeMs([&] { OpenOrThrow(info, path); });
        uncachedBytes = BytesReadByProcess() - before;
        // Only after the time and the byte count are taken, so the build's own reading does not
        // enter them. Its saved index is what the next block loads.
        info.BuildSeekIndex(neverSignalled.get(), 0);
        info.SaveSeekCache();
    }
    ULONGLONG cachedBytes = 0;
    double cachedMs = 0;
    BOOL cacheTaken = FALSE;
    {
        CMpegInfo info;
        const ULONGLONG before = BytesReadByProcess();
        // Opening and loading are timed together, because a caller who wants the index pays for
        // both.
        cachedMs = TimeMs([&] {
            OpenOrThrow(info, path);
            cacheTaken = info.LoadSeekCache();
        });
        cachedBytes = BytesReadByProcess() - before;
    }

    std::printf("\nSeek index benchmark\n");
    std::printf("  file size                                      %llu bytes (%.1f MB)\n",
        static_cast<unsigned long long>(fileSize), static_cast<double>(fileSize) / 1e6);
    std::printf("  frames made / found by Open                    %d / %lu (GOP length %ld, bitrate %ld)\n", frames,
        static_cast<unsigned long>(frameCount), static_cast<long>(gopLength), static_cast<long>(bitrate));
    PrintRow("making the stream with ffmpeg", makeMs);
    PrintRow("(a) CSplitFile read, buffered, 4096 B", buffered4k.ms, Throughput(buffered4k.bytes, buffered4k.ms));
    PrintRow("(a) CSplitFile read, buffered, 32 KiB", buffered32k.ms, Throughput(buffered32k.bytes, buffered32k.ms));
    PrintRow("(a) CSplitFile read, unbuffered mode, 4096 B", direct4k.ms, Throughput(direct4k.bytes, direct4k.ms));
    PrintRow("(a) CSplitFile read, unbuffered mode, 32 KiB", direct32k.ms, Throughput(direct32k.bytes, direct32k.ms));
    PrintRow("(b) CMpegInfo::Open(path, TRUE)", openMs);
    PrintRow("(e) cat of the file", catMs, Throughput(fileSize, catMs));
    PrintRow("(f) Open without a cache", uncachedMs, BytesNote(uncachedBytes, fileSize));
    // As in the DVD-rate run, a refused cache changes the label so that the time is not taken for
    // a cached open.
    PrintRow(cacheTaken ? "(g) Open and LoadSeekCache, valid cache" : "(g) Open, cache refused", cachedMs,
        BytesNote(cachedBytes, fileSize));
    PrintRow("    BuildSeekIndex setup only (parser pass)", setupMs);
    PrintRow("(c) BuildSeekIndex(stop, 0), fresh open", walkMs, PerGop(gops, walkMs));
    PrintRow("    the walk alone, after that setup", walkOnlyMs, PerGop(walkOnlyGops, walkOnlyMs));
    PrintRow("(d) BuildSeekIndex(stop, 0), filled index", indexedWalkMs, PerGop(gopsAfterSecond, indexedWalkMs));
    std::printf("  entries after Open %zu, after the walk %zu, after the second walk %zu\n", entriesAfterOpen, gops,
        gopsAfterSecond);
    std::printf("  walk results %d / %d, cursor after the first walk %lld\n", walked, walkedAgain,
        static_cast<long long>(cursorAfter));
    // Also guards the divisions. The index keeps positions in ticks, and dividing by the ticks of
    // one frame gives frame numbers: with 3003 ticks a frame, a start of 45045 is frame 15.
    if (frameTicks > 0)
        std::printf("  index spans frames %lld to %lld (last GOP from frame %lld)\n",
            static_cast<long long>(firstStart / frameTicks), static_cast<long long>(lastEnd / frameTicks),
            static_cast<long long>(lastStart / frameTicks));
    // A pass that ended early has a throughput for fewer bytes than the others, so it is pointed
    // out.
    for (const CReadResult* read : { &buffered4k, &buffered32k, &direct4k, &direct32k })
        if (read->bytes != fileSize)
            std::printf("  NOTE: a read pass delivered %llu of %llu bytes\n",
                static_cast<unsigned long long>(read->bytes), static_cast<unsigned long long>(fileSize));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The first argument picks the mode, so it is tested before the plain frame count is parsed.
    // Both modes exit with 2 for bad arguments, 1 for a failed run and 0 otherwise.
    if (argc >= 2 && std::string_view(argv[1]) == "--dvd-rate") {
        int megabytes = 400;
        // The size is optional: with two arguments the parse is skipped and 400 stands. The upper
        // bound of 8000 MB comes to about 219,000 frames.
        if (argc > 3 || (argc == 3 && (std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), megabytes).ec != std::errc {}
                                          || megabytes < 16 || megabytes > 8000))) {
            std::fprintf(stderr, "usage: %s --dvd-rate [megabytes, 16 to 8000]\n", argv[0]);
            return 2;
        }
        try {
            return RunDvdRate(megabytes);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "benchmark failed: %s\n", e.what());
            return 1;
        }
    }
    int frames = kDefaultFrames;
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [frames]\n", argv[0]);
        return 2;
    }
    if (argc == 2) {
        const std::optional<int> parsed = ParseFrames(argv[1]);
        if (!parsed) {
            std::fprintf(stderr, "frames: a whole number from %d to %d\n", kGopSize, kMaxFrames);
            return 2;
        }
        frames = *parsed;
    }
    // Caught here so that the stack is surely unwound and Run's environment destroyed; an
    // exception that leaves main need not do that.
    try {
        return Run(frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
