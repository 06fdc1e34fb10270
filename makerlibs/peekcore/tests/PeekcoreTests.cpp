// The preview library against camera-like files that ffmpeg makes in the
// test, played into a headless window with a scripted callback: what the
// callback hears and in which order, the stream's facts against ffprobe's,
// the pictures in the window at their times, pause, seek, stop, late
// pictures, and the codes of files it cannot play.

#include "makerlibs/peekcore/Peekcore.h"
#include "makerlibs/peekcore/PeekcorePlay.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/Paint.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What the callback heard, one entry a call.
struct CHeard {
    int type { -1 };
    int kind { 0 };             // of type 1
    int64_t picture { -1 };     // kind 2
    bool dropped { false };     // kind 2
    uint32_t position { 0 };    // type 0
    uint32_t length { 0 };
    bool renderer { false };    // type 3: one was given
    Clock::time_point at;
};

// The scripted callback: records every call and answers what the script
// says (1 when it has no answer of its own).
struct CScript {
    std::vector<CHeard> heard;
    StreamInfo info {};
    IVMRWindowlessControl* renderer { nullptr };
    LONG native[4] {};
    std::function<int(const CHeard&)> answer;
};
CScript* g_script = nullptr;

int Scripted(int type, void* a, void* b, void*)
{
    CScript& script = *g_script;
    CHeard heard;
    heard.type = type;
    heard.at = Clock::now();
    if (type == PEEKCORE_PROGRESS) {
        heard.position = *static_cast<uint32_t*>(a);
        heard.length = *static_cast<uint32_t*>(b);
    } else if (type == PEEKCORE_STREAM) {
        heard.kind = *static_cast<int32_t*>(b);
        if (heard.kind == PEEKCORE_STREAM_INFO) {
            script.info = *static_cast<StreamInfo*>(a);
        } else {
            heard.picture = static_cast<int32_t*>(a)[0];
            heard.dropped = static_cast<int32_t*>(a)[1] != 0;
        }
    } else if (type == PEEKCORE_RENDERER) {
        script.renderer = static_cast<IVMRWindowlessControl*>(a);
        heard.renderer = a != nullptr;
        if (a != nullptr)
            script.renderer->GetNativeVideoSize(&script.native[0], &script.native[1], &script.native[2],
                &script.native[3]);
    }
    script.heard.push_back(heard);
    // The previewer pumps its window here.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return script.answer ? script.answer(script.heard.back()) : PEEKCORE_GO_ON;
}

// ALSA reads a configuration of the tests' own whose default device is
// ALSA's null device: the entry's sound is opened, resampled and written
// on any machine, and nothing is heard.
class CNullSoundDevice : public ::testing::Environment {
public:
    void SetUp() override
    {
        WriteWholeFile(m_folder.Path() / "alsa.conf", "pcm.!default { type null }\n");
        setenv("ALSA_CONFIG_PATH", m_folder.Narrow("alsa.conf").c_str(), 1);
    }

private:
    CTempDir m_folder;
};
[[maybe_unused]] ::testing::Environment* const g_nullSoundDevice
    = ::testing::AddGlobalTestEnvironment(new CNullSoundDevice);

TestAvchdOptions Small(int width, int height, bool wide, bool interlaced, int frames,
    TestAvchdAudio audio = TestAvchdAudio::Stereo)
{
    TestAvchdOptions options;
    options.width = width;
    options.height = height;
    options.wide = wide;
    options.interlaced = interlaced;
    options.frames = frames;
    options.audio = audio;
    options.videoBitrate = "1M";
    return options;
}

class CPeekcoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_script = &m_script;
        m_window = m_windows.Create(u"Preview", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 320, 240 });
        ASSERT_NE(m_window, nullptr);
        // As the previewer paints: no erasing, the picture through the renderer.
        m_windows.SetHook([this](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_ERASEBKGND)
                return 1;
            if (message != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            if (m_script.renderer != nullptr)
                m_script.renderer->RepaintVideo(hwnd, dc);
            EndPaint(hwnd, &paint);
            return 0;
        });
    }
    void TearDown() override { g_script = nullptr; }

    const fs::path& Folder() const { return m_folder.Path(); }
    CScript& Script() { return m_script; }
    HWND Window() const { return m_window; }

    // Through the entry, by default with the stereo down-mix.
    ResultCode Play(const fs::path& input, const char* mix = "2/0")
    {
        const int mode = std::string(mix) == "2/0" ? 2 : 1;
        return Peekcore(input.c_str(), PEEKCORE_PLAY, 16, mix, mode, 0, 0, m_window, &Scripted, 0, 0);
    }
    // Through the library's own call, silent whatever the machine has.
    CPeekcoreRun PlaySilently(const fs::path& input, bool dropLate)
    {
        CPeekcoreJob job;
        job.input = input.string();
        job.dropLate = dropLate;
        job.window = m_window;
        job.progress = &Scripted;
        job.sound = false;
        return PlayPeekcoreJob(job);
    }

    std::vector<CHeard> Pictures() const
    {
        std::vector<CHeard> out;
        for (const CHeard& h : m_script.heard) {
            if (h.type == PEEKCORE_STREAM && h.kind == PEEKCORE_STREAM_PICTURE)
                out.push_back(h);
        }
        return out;
    }

private:
    CTempDir m_folder;
    CScript m_script;
    CRecordingClass m_windows;
    HWND m_window { nullptr };
};

// The renderer first, then the stream's facts, then progress with the
// picture shown, ten times a second or more, and the renderer withdrawn at
// the end; the facts and the native size are ffprobe's.
TEST_F(CPeekcoreTest, PlaysToTheEndWithTheCallsInOrderAndTheStreamsFacts)
{
    struct CShape {
        const char* name;
        TestAvchdOptions options;
        LONG aspectX;
        LONG aspectY;
        const char* mix;
        int played; // channels
    };
    const CShape shapes[] = {
        { "full.MTS", Small(1920, 1080, true, true, 15, TestAvchdAudio::Surround51), 16, 9, "3/2", 6 },
        { "anamorphic.MTS", Small(1440, 1080, true, true, 15), 16, 9, "2/0", 2 },
        { "standard.MTS", Small(720, 480, false, false, 15), 4, 3, "3/2", 2 },
    };
    for (const CShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Script() = CScript {};
        const fs::path media = MakeAvchdTestMedia(Folder(), shape.name, shape.options);
        const Clock::time_point started = Clock::now();
        EXPECT_EQ(Play(media, shape.mix), FRAMEFORGE_OK);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

        const std::vector<CHeard>& heard = Script().heard;
        ASSERT_GE(heard.size(), 4u);
        EXPECT_EQ(heard.front().type, PEEKCORE_RENDERER);
        EXPECT_TRUE(heard.front().renderer);
        EXPECT_EQ(heard[1].type, PEEKCORE_STREAM);
        EXPECT_EQ(heard[1].kind, PEEKCORE_STREAM_INFO);
        EXPECT_EQ(heard.back().type, PEEKCORE_RENDERER);
        EXPECT_FALSE(heard.back().renderer);
        EXPECT_EQ(Script().renderer, nullptr);
        int progress = 0;
        for (size_t i = 2; i + 1 < heard.size(); ++i) {
            if (heard[i].type == PEEKCORE_PROGRESS) {
                ++progress;
                ASSERT_EQ(heard[i + 1].type, PEEKCORE_STREAM);
                EXPECT_EQ(heard[i + 1].kind, PEEKCORE_STREAM_PICTURE);
                EXPECT_LE(heard[i].position, heard[i].length);
            } else {
                EXPECT_EQ(heard[i].type, PEEKCORE_STREAM);
            }
        }
        // Played in real time (half a second), reported ten times a second
        // of the clip at least: a busy machine plays late, and a picture
        // decoded late holds its report back, so the reports are counted
        // against the clip's length, not against the time the play took.
        EXPECT_GE(seconds, 0.45);
        EXPECT_GE(progress, static_cast<int>(15 / 29.97 * 10 * 0.7));
        const std::vector<CHeard> pictures = Pictures();
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures.back().picture, 14);

        const auto probe = ProbeFlat(Folder(), media,
            "stream=codec_type,width,height,avg_frame_rate,field_order,duration_ts,channels,sample_rate", false);
        const StreamInfo& info = Script().info;
        EXPECT_EQ(info.size, 72);
        EXPECT_EQ(std::to_string(info.width), probe.at("streams.stream.0.width"));
        EXPECT_EQ(std::to_string(info.height), probe.at("streams.stream.0.height"));
        EXPECT_EQ(std::to_string(info.rateNumerator) + "/" + std::to_string(info.rateDenominator),
            probe.at("streams.stream.0.avg_frame_rate"));
        EXPECT_EQ(info.progressive != 0, probe.at("streams.stream.0.field_order") == "progressive");
        EXPECT_EQ(std::to_string(info.duration), probe.at("streams.stream.0.duration_ts"));
        EXPECT_EQ(std::to_string(info.channels), probe.at("streams.stream.1.channels"));
        EXPECT_EQ(std::to_string(info.sampleRate), probe.at("streams.stream.1.sample_rate"));
        EXPECT_EQ(info.outputChannels, shape.played);

        EXPECT_EQ(Script().native[0], shape.options.width);
        EXPECT_EQ(Script().native[1], shape.options.height);
        EXPECT_EQ(Script().native[2], shape.aspectX);
        EXPECT_EQ(Script().native[3], shape.aspectY);
    }
}

// A source whose colour changes each second: at every report the centre
// of the window shows the colour of the picture reported, and the pictures
// come at their times.
TEST_F(CPeekcoreTest, PicturesReachTheWindowAtTheirTimes)
{
    TestAvchdOptions options = Small(320, 240, false, false, 90, TestAvchdAudio::None);
    options.rateNumerator = 30;
    options.rateDenominator = 1;
    options.colourEachSecond = true;
    const fs::path media = MakeAvchdTestMedia(Folder(), "colours.MTS", options);

    struct CSeen {
        int64_t picture;
        COLORREF centre;
        double at;
    };
    std::vector<CSeen> seen;
    Clock::time_point first {};
    Script().answer = [&](const CHeard& h) {
        if (h.type == PEEKCORE_RENDERER && h.renderer) {
            // The lower half of the window holds the video.
            const RECT area { 0, 120, 320, 240 };
            Script().renderer->SetVideoPosition(nullptr, &area);
        }
        if (h.type != PEEKCORE_STREAM || h.kind != PEEKCORE_STREAM_PICTURE)
            return PEEKCORE_GO_ON;
        if (seen.empty())
            first = h.at;
        const CWindowPixels pixels(Window(), PW_CLIENTONLY);
        seen.push_back({ h.picture, pixels.At(160, 180), std::chrono::duration<double>(h.at - first).count() });
        EXPECT_EQ(pixels.At(160, 60), 0u) << "above the video area at picture " << h.picture;
        return PEEKCORE_GO_ON;
    };
    EXPECT_EQ(PlaySilently(media, false).result, FRAMEFORGE_OK);

    ASSERT_GE(seen.size(), 20u);
    int checked = 0;
    for (const CSeen& s : seen) {
        const int64_t intoSecond = s.picture % 30;
        if (intoSecond < 2 || intoSecond > 27)
            continue; // a colour edge: the encoder blends across it
        const unsigned expected = kAvchdColourSteps[(s.picture / 30) % 3];
        const int r = GetRValue(s.centre), g = GetGValue(s.centre), b = GetBValue(s.centre);
        EXPECT_NEAR(r, static_cast<int>(expected >> 16), 40) << "picture " << s.picture;
        EXPECT_NEAR(g, static_cast<int>((expected >> 8) & 0xFF), 40) << "picture " << s.picture;
        EXPECT_NEAR(b, static_cast<int>(expected & 0xFF), 40) << "picture " << s.picture;
        // A picture is reported at its time, a little late at worst.
        EXPECT_NEAR(s.picture / 30.0 - seen.front().picture / 30.0, s.at, 0.25) << "picture " << s.picture;
        ++checked;
    }
    EXPECT_GE(checked, 15);
    EXPECT_EQ(seen.back().picture, 89);
}

// Pause holds the picture while the reports go on; a seek hands the
// renderer over again and lands within a GOP (15 pictures) before its
// target; a stop ends with -1 and the renderer withdrawn.
TEST_F(CPeekcoreTest, PauseHoldsSeekLandsAndStopEnds)
{
    const fs::path media
        = MakeAvchdTestMedia(Folder(), "long.MTS", Small(320, 180, true, false, 150, TestAvchdAudio::Stereo));
    enum class Step { Playing, Paused, Resumed, Seeking, Seeked } step = Step::Playing;
    int64_t pausedAt = -1;
    Clock::time_point pausedSince {};
    std::vector<int64_t> whilePaused;
    int64_t landed = -1;
    Script().answer = [&](const CHeard& h) {
        if (h.type == PEEKCORE_RENDERER && h.renderer && step == Step::Seeking) {
            step = Step::Seeked;
            return PEEKCORE_GO_ON;
        }
        if (h.type != PEEKCORE_STREAM || h.kind != PEEKCORE_STREAM_PICTURE)
            return PEEKCORE_GO_ON;
        switch (step) {
        case Step::Playing:
            if (h.picture < 20)
                return PEEKCORE_GO_ON;
            step = Step::Paused;
            pausedSince = h.at;
            return PEEKCORE_TOGGLE_PAUSE;
        case Step::Paused:
            if (pausedAt < 0)
                pausedAt = h.picture;
            whilePaused.push_back(h.picture);
            if (h.at - pausedSince < std::chrono::milliseconds(600))
                return PEEKCORE_GO_ON;
            step = Step::Resumed;
            return PEEKCORE_TOGGLE_PAUSE;
        case Step::Resumed:
            if (h.picture < pausedAt + 10)
                return PEEKCORE_GO_ON;
            step = Step::Seeking;
            return PeekcoreSeekOrder(800); // picture 120 of 150
        case Step::Seeking:
            return PEEKCORE_GO_ON;
        case Step::Seeked:
            landed = h.picture;
            return PEEKCORE_STOP;
        }
        return PEEKCORE_GO_ON;
    };
    EXPECT_EQ(Play(media), FRAMEFORGE_CANCELED);

    EXPECT_GE(whilePaused.size(), 5u);
    for (int64_t picture : whilePaused)
        EXPECT_EQ(picture, pausedAt);
    EXPECT_GE(landed, 120 - 15);
    EXPECT_LE(landed, 120 + 2);
    ASSERT_FALSE(Script().heard.empty());
    EXPECT_EQ(Script().heard.back().type, PEEKCORE_RENDERER);
    EXPECT_FALSE(Script().heard.back().renderer);
}

// A callback that stalls makes pictures late: with dropping allowed they
// are left out and the report says so, without it every one is shown.
TEST_F(CPeekcoreTest, LatePicturesAreDroppedOnlyWhenAllowed)
{
    const fs::path media
        = MakeAvchdTestMedia(Folder(), "stall.MTS", Small(320, 180, true, false, 45, TestAvchdAudio::None));
    for (const bool dropLate : { true, false }) {
        SCOPED_TRACE(dropLate ? "dropping" : "every picture");
        Script() = CScript {};
        bool stalled = false;
        Script().answer = [&](const CHeard& h) {
            if (h.type == PEEKCORE_PROGRESS && !stalled && h.position > 0) {
                stalled = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            return PEEKCORE_GO_ON;
        };
        const CPeekcoreRun run = PlaySilently(media, dropLate);
        EXPECT_EQ(run.result, FRAMEFORGE_OK);
        bool saidDropped = false;
        for (const CHeard& h : Pictures())
            saidDropped = saidDropped || h.dropped;
        EXPECT_EQ(run.shown + run.dropped, 45);
        if (dropLate) {
            EXPECT_GE(run.dropped, 5);
            EXPECT_TRUE(saidDropped);
        } else {
            EXPECT_EQ(run.dropped, 0);
            EXPECT_FALSE(saidDropped);
        }
    }
}

// The window goes away while the file plays: the file plays to its end
// and nothing is drawn into the gone window.
TEST_F(CPeekcoreTest, AWindowDestroyedDuringPlaybackIsLeftAlone)
{
    const fs::path media
        = MakeAvchdTestMedia(Folder(), "short.MTS", Small(320, 180, true, false, 20, TestAvchdAudio::None));
    Script().answer = [&](const CHeard& h) {
        if (h.type == PEEKCORE_STREAM && h.kind == PEEKCORE_STREAM_PICTURE && h.picture >= 5 && IsWindow(Window()))
            DestroyWindow(Window());
        return PEEKCORE_GO_ON;
    };
    EXPECT_EQ(PlaySilently(media, false).result, FRAMEFORGE_OK);
    EXPECT_FALSE(IsWindow(Window()));
    EXPECT_EQ(Pictures().back().picture, 19);
}

// Files it cannot play give the converters' codes, and wrong arguments
// theirs; the callback hears nothing of a file that never opened.
TEST_F(CPeekcoreTest, FilesItCannotPlayGiveTheirCodes)
{
    const std::string wide = ReadWholeFile(
        MakeAvchdTestMedia(Folder(), "wide.MTS", Small(320, 180, true, false, 10, TestAvchdAudio::None)));
    const std::string narrow = ReadWholeFile(
        MakeAvchdTestMedia(Folder(), "narrow.MTS", Small(240, 180, true, false, 10, TestAvchdAudio::None)));
    WriteWholeFile(Folder() / "resized.MTS", wide + narrow);
    TestAvchdOptions cut = Small(320, 180, true, false, 10);
    cut.cutShort = true;
    MakeAvchdTestMedia(Folder(), "cut.MTS", cut);
    TestMediaOptions mpeg2 = NtscDvdMedia();
    mpeg2.container = TestContainer::Transport;
    mpeg2.frames = 6;
    MakeTestMedia(Folder(), "mpeg2.ts", mpeg2);
    WriteWholeFile(Folder() / "text.MTS", std::string(4096, 'x'));

    const struct {
        const char* name;
        ResultCode code;
    } files[] = {
        { "missing.MTS", FRAMEFORGE_E_OPEN_INPUT },
        { "mpeg2.ts", FRAMEFORGE_E_FORMAT },
        { "text.MTS", FRAMEFORGE_E_FORMAT },
        { "cut.MTS", FRAMEFORGE_E_END_OF_INPUT },
        { "resized.MTS", FRAMEFORGE_E_BAD_STREAM },
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        Script() = CScript {};
        EXPECT_EQ(Play(Folder() / file.name), file.code);
        if (file.code != FRAMEFORGE_E_BAD_STREAM) {
            EXPECT_TRUE(Script().heard.empty());
        } else if (!Script().heard.empty()) {
            EXPECT_FALSE(Script().heard.back().renderer); // withdrawn before the code
        }
    }
    const std::string input = (Folder() / "wide.MTS").string();
    EXPECT_EQ(Peekcore(input.c_str(), PEEKCORE_PLAY, 16, "5.1", 1, 0, 0, Window(), &Scripted, 0, 0),
        FRAMEFORGE_E_PARAMETER);
    EXPECT_EQ(Peekcore(input.c_str(), PEEKCORE_PLAY, 16, "2/0", 2, 0, -1, Window(), &Scripted, 0, 0),
        FRAMEFORGE_E_PARAMETER);
    EXPECT_EQ(Peekcore(nullptr, PEEKCORE_PLAY, 16, "2/0", 2, 0, 0, Window(), &Scripted, 0, 0),
        FRAMEFORGE_E_OPEN_INPUT);
}

TEST(PeekcoreModule, IsFoundByItsNameWithItsEntry)
{
    RegisterPeekcoreModule();
    const HMODULE module = LoadLibraryA("Peekcore.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(EntryAs<PeekcoreEntry>(GetProcAddress(module, "Peekcore")), &Peekcore);
    FreeLibrary(module);
}

} // namespace
