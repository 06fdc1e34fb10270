// Builds one long title (12 minutes of NTSC MPEG-2 at about 5 Mbit/s with
// AC-3 audio) through the Calvex calls and prints the time beside the time
// of copying the VOB bytes it wrote. The title repeats one second of
// material made with ffmpeg, so that making it costs nothing beside the build.

#include "makerlibs/calvex/Calvex.h"
#include "platform/base/TextConv.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two short encoded clips are cut into pictures and AC-3 frames held in memory, and a pair of
// cursors hands these units out in a loop until each reaches its total. The build pulls both
// cursors through read callbacks, so the sources, the handle tree and the cell starts must all be
// in place before it begins. Its output is then read back for the copy measurement, which can run
// only after a successful build. A failed build prints its status and makes the program return 1.
constexpr int kMinutes = 12;
constexpr size_t kAc3FrameBytes = 768; // 192 kbit/s at 48 kHz

// Serves as the `user` object of a stream. Calvex keeps only a pointer into `units`, so the
// strings must stay unchanged until the build has returned.
struct CRepeatedStream {
    std::vector<std::string> units;
    size_t total { 0 };
    size_t next { 0 };
    static BOOL Read(DvdvReadRecord* record)
    {
        auto* self = static_cast<CRepeatedStream*>(record->user);
        // The end is signalled by size 0 with `flags` left clear. The return value stays TRUE,
        // because answering 0 would count as a stop by the callback.
        if (self->next >= self->total) {
            record->data = nullptr;
            record->size = 0;
            return TRUE;
        }
        // The modulo wraps the cursor: with 30 units, call 31 finds `next` at 30 and serves unit 0
        // again.
        const std::string& unit = self->units[self->next++ % self->units.size()];
        record->data = reinterpret_cast<const BYTE*>(unit.data());
        record->size = static_cast<DWORD>(unit.size());
        return TRUE;
    }
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main()
{
    CTempDir temp;
    const std::filesystem::path video = temp.Path() / "second.m2v";
    const std::filesystem::path audio = temp.Path() / "second.ac3";
    // Thirty frames with a GOP length of 30, closed GOPs and scene cuts suppressed let the clip
    // follow itself without pictures referring across the joint.
    RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc=size=720x480:rate=30000/1001,noise=alls=30:allf=t", "-frames:v", "30", "-c:v", "mpeg2video", "-g", "30",
                       "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000", "-b:v", "5M", "-maxrate", "8M",
                       "-bufsize", "1835008", "-f", "mpeg2video", video.string() },
        temp.Path() / "video.log");
    RunTestProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t",
                       "1.001", "-ac", "2", "-c:a", "ac3", "-b:a", "192k", "-f", "ac3", audio.string() },
        temp.Path() / "audio.log");

    CRepeatedStream pictures;
    const std::string bytes = ReadWholeFile(video);
    const TestVideoLayout layout = ReadTestVideoLayout(bytes);
    for (size_t i = 0; i < layout.pictures.size(); ++i) {
        // The first unit starts at byte 0, so anything ahead of the first picture's offset stays
        // with it and comes round on each repeat.
        const size_t start = i == 0 ? 0 : layout.pictures[i].offset;
        const size_t end = i + 1 < layout.pictures.size() ? layout.pictures[i + 1].offset : bytes.size();
        std::string unit = bytes.substr(start, end - start);
        // The explicit length 4 is needed because the code begins with zero bytes, where a plain C
        // string would end at once.
        if (i + 1 == layout.pictures.size() && unit.size() >= 4 && unit.compare(unit.size() - 4, 4, std::string("\0\0\1\xB7", 4)) == 0)
            unit.resize(unit.size() - 4); // the repeats continue the sequence
        pictures.units.push_back(std::move(unit));
    }
    // With 30 units this gives 30 × 60 × 12 = 21600 pictures, which last 720.72 s at 30000/1001
    // frames/s.
    pictures.total = pictures.units.size() * 60 * kMinutes;
    CRepeatedStream frames;
    const std::string sound = ReadWholeFile(audio);
    // At this constant rate a frame is 24000 bytes/s × 1536 / 48000 = 768 bytes, so fixed steps
    // land on frame starts. An incomplete tail is dropped.
    for (size_t at = 0; at + kAc3FrameBytes <= sound.size(); at += kAc3FrameBytes)
        frames.units.push_back(sound.substr(at, kAc3FrameBytes));
    // As many AC-3 frames (1536 samples) as the pictures last.
    frames.total = static_cast<size_t>(pictures.total * 1001.0 / 30000.0 * 48000.0 / 1536.0);

    DVDVHANDLE instance = 0, vts = 0, vob = 0, title = 0, pgc = 0;
    Dvdv_Initialize(&instance);
    DvdvVtsAttributes attributes;
    attributes.video.mpeg2 = 1;
    attributes.audioCount = 1;
    attributes.audio[0].coding = 0;
    attributes.audio[0].samplingRate = 48000;
    attributes.audio[0].channels = 2;
    Dvdv_AddVts(instance, &attributes, &vts);
    DvdvVts_AddVob(vts, &vob);
    DvdvVideoDescription videoDescription;
    DvdvVob_SetVideoStream(vob, &CRepeatedStream::Read, &pictures, &videoDescription);
    DvdvAudioDescription audioDescription;
    audioDescription.streamType = DVDV_AUDIO_AC3;
    audioDescription.streamId = 0xBD;
    audioDescription.subStreamId = 0x80;
    DvdvVob_AddAudioStream(vob, &CRepeatedStream::Read, &frames, &audioDescription, FALSE);
    std::vector<LONGLONG> chapters;
    // The LL factors keep the product in 64 bits: the last start, minute 11, is 17820000000 ticks.
    for (int minute = 0; minute < kMinutes; ++minute)
        chapters.push_back(minute * 60LL * 27000000LL);
    DvdvVob_SetCellPosition(vob, static_cast<DWORD>(chapters.size()), chapters.data());
    DvdvVts_AddTitle(vts, &title);
    DvdvTitle_AddPgc(title, &pgc);
    DvdvPgc_AddPrograms(pgc, vob);

    std::u16string folder;
    Utf8ToUtf16((temp.Path() / "disc").string(), folder);
    const auto buildStart = std::chrono::steady_clock::now();
    const DWORD status = Dvdv_Build(instance, folder.c_str(), nullptr, nullptr);
    const double buildSeconds = Seconds(buildStart);
    Dvdv_Terminate(instance);
    if (status != DVDV_OK) {
        std::printf("build failed: %08x\n", status);
        return 1;
    }

    // The same bytes copied file to file.
    std::filesystem::create_directories(temp.Path() / "copy");
    uintmax_t vobBytes = 0;
    const auto copyStart = std::chrono::steady_clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path() / "disc" / "VIDEO_TS")) {
        if (entry.path().extension() != ".VOB")
            continue;
        vobBytes += entry.file_size();
        std::ifstream in(entry.path(), std::ios::binary);
        std::ofstream out(temp.Path() / "copy" / entry.path().filename(), std::ios::binary);
        std::vector<char> buffer(1 << 20);
        // The last, short read fails but still leaves a count, so the `gcount` test writes that
        // remainder before the loop ends.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            out.write(buffer.data(), in.gcount());
    }
    const double copySeconds = Seconds(copyStart);
    std::printf("title: %d min, %zu pictures, %.1f MB of VOB\n", kMinutes, pictures.total, vobBytes / 1e6);
    std::printf("Dvdv_Build: %.2f s (%.1f MB/s)\n", buildSeconds, vobBytes / 1e6 / buildSeconds);
    std::printf("copy:       %.2f s (%.1f MB/s)\n", copySeconds, vobBytes / 1e6 / copySeconds);
    std::printf("ratio:      %.2f\n", buildSeconds / copySeconds);
    return 0;
}
