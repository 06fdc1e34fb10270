// The program pevrinw as users start it: real processes with the real
// Peekcore on AVCHD-like files made by ffmpeg, shown on an Xvfb display of
// the test's own and driven through XTEST, beside real converters that
// share the slots and cores with it.
#include "avchd/common/InstanceSlots.h"
#include "avchd/trandelw/Trandelw.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Waits.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/SharedMessageBoxes.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/testing/WaitUntil.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

namespace {

// Limit in milliseconds for a process to end; kLong is the limit for something to appear on the
// screen.
constexpr DWORD kRunMs = 180000;
constexpr auto kLong = std::chrono::seconds(90);
// These two must match kToolRowHeight and kToolStripWidth in PreviewWindow.h, since the tests
// calculate click positions and pixel rows from them.
constexpr int kToolRow = 30;
constexpr int kToolStrip = 54;

// One started program; killed when the test leaves it running.
class CChild {
public:
    // Builds one command line with the program as its first argument. A failed start is reported
    // with EXPECT, because ASSERT cannot be used in a constructor; m_info then stays empty and the
    // destructor does nothing.
    CChild(const std::string& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::u16string> wide(1);
        Utf8ToUtf16(program, wide[0]);
        for (const std::string& a : arguments) {
            std::u16string w;
            Utf8ToUtf16(a, w);
            wide.push_back(w);
        }
        // CreateProcessA takes a writable command line, hence the local string and data().
        std::string line;
        Utf16ToUtf8(JoinArguments(wide), line);
        STARTUPINFOA startup { sizeof(STARTUPINFOA), STARTF_USESHOWWINDOW, SW_HIDE };
        EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_info))
            << GetLastError();
    }
    ~CChild()
    {
        if (m_info.hProcess == nullptr)
            return;
        if (Running())
            Kill();
        // Waits even after the kill, so that the process is gone before the next test starts and
        // before the handles are closed.
        WaitForSingleObject(m_info.hProcess, kRunMs);
        CloseHandle(m_info.hProcess);
        CloseHandle(m_info.hThread);
    }
    // A copy would close the same handles a second time.
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    // The exit code; -1 when it did not end in time.
    int Wait()
    {
        if (WaitForSingleObject(m_info.hProcess, kRunMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_info.hProcess, &code);
        return static_cast<int>(code);
    }
    // SIGKILL cannot be caught, so the program gets no chance to give anything back itself. One
    // test relies on exactly that.
    void Kill() { kill(static_cast<pid_t>(m_info.dwProcessId), SIGKILL); }
    // A wait of 0 ms only asks for the state and does not block.
    bool Running() const { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD Id() const { return m_info.dwProcessId; }

private:
    PROCESS_INFORMATION m_info {};
};

// The slot table as another instance sees it: the cores of each live slot.
class CSlotView {
public:
    // Create opens the named object if it exists and makes it otherwise, so the view can be built
    // before any program runs. The initialisers follow the order of the members, so m_mapping is
    // ready when m_table maps it.
    CSlotView()
        : m_lock(CreateMutexA(nullptr, FALSE, kInstanceLockName))
        , m_mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SlotTable), kSlotTableName))
        , m_table(static_cast<SlotTable*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)))
    {
    }
    ~CSlotView()
    {
        if (m_table != nullptr)
            UnmapViewOfFile(m_table);
        CloseHandle(m_mapping);
        CloseHandle(m_lock);
    }
    CSlotView(const CSlotView&) = delete;
    CSlotView& operator=(const CSlotView&) = delete;

    // Slot n's cores, -1 when no instance holds it.
    std::vector<int> Live()
    {
        std::vector<int> cores(kMaxInstanceSlots, -1);
        const DWORD waited = WaitForSingleObject(m_lock, 5000);
        // An abandoned mutex still passes to the waiter. That must be accepted, since a killed
        // program may have held it.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED_0)
            return cores;
        for (int n = 0; n < kMaxInstanceSlots; ++n) {
            char title[32];
            std::snprintf(title, sizeof title, "TRANDEL.%d", n);
            // A slot counts as held while its window "TRANDEL.n" exists. The number in the table
            // is not enough, as a killed program cannot clear it.
            if (FindWindowA("TRANDEL", title) != nullptr)
                cores[static_cast<size_t>(n)] = m_table->entries[n];
        }
        ReleaseMutex(m_lock);
        return cores;
    }
    int Instances()
    {
        const std::vector<int> live = Live();
        // Free slots are -1, so any count from 0 up is a live instance.
        return static_cast<int>(std::count_if(live.begin(), live.end(), [](int c) { return c >= 0; }));
    }

private:
    HANDLE m_lock;
    HANDLE m_mapping;
    SlotTable* m_table;
};

bool Reddish(std::uint32_t rgb)
{
    // The bytes are red, green and blue from the top. The limits are wide because encoding shifts
    // the flat colours: 0xF01010 passes, 0xF06464 does not.
    return ((rgb >> 16) & 0xFF) > 180 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) < 80;
}
bool Bluish(std::uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) < 80 && ((rgb >> 8) & 0xFF) < 80 && (rgb & 0xFF) > 180;
}
bool Dark(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 40 && ((rgb >> 8) & 0xFF) < 40 && (rgb & 0xFF) < 40; }

// The previewer's window on the screen, found by its caption.
struct CPreviewOnScreen {
    CXTestClient::CPlace place {};
    std::string caption;
};

class PevrinwProcess : public testing::Test {
protected:
    void SetUp() override
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        m_hands = std::make_unique<CXTestClient>(server.Name());
        ASSERT_TRUE(m_hands->Connected());
        // The programs the test starts show their windows there; the test
        // itself stays headless.
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        // The registry lives in files of the test's own folder, so each test starts without
        // earlier settings and leaves the user's alone.
        setenv("SUITE_USER_REGISTRY", m_store.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_store.Narrow("machine.db").c_str(), 1);
        // Fixes the number of cores; the "[x4]" in the captions depends on it and not on the
        // machine.
        SetNumber("NumOfCPU", 4);
    }
    void TearDown() override
    {
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
        setenv("SUITE_DISPLAY", "headless", 1);
    }
    // ASSERT leaves just this helper, not the calling test, but the failure is recorded.
    static void SetNumber(const char* name, DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    // Empty when the key or the value is missing, so an unsaved value cannot pass for a saved 0.
    static std::optional<int> ReadNumber(const char* name)
    {
        HKEY key = nullptr;
        DWORD value = 0, bytes = sizeof(value), type = 0;
        std::optional<int> read;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) == ERROR_SUCCESS)
                read = static_cast<int>(value);
            RegCloseKey(key);
        }
        return read;
    }
    // Camera clips of flat colours, a second each: red, blue, green...
    std::vector<std::string> Clips(const std::vector<std::string>& names, int frames, bool colours = true)
    {
        TestAvchdOptions media;
        media.width = 640;
        media.height = 360;
        media.frames = frames;
        media.interlaced = false;
        media.audio = TestAvchdAudio::Stereo;
        media.videoBitrate = "500k";
        media.colourEachSecond = colours;
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back(MakeAvchdTestMedia(m_media.Path(), name, media).string());
        return paths;
    }
    std::optional<CPreviewOnScreen> Preview()
    {
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows()) {
            const std::string caption = m_hands->Property(place.window, "_NET_WM_NAME");
            // A test for the beginning only, because the caption grows a file name and percentages
            // after "PEVRIN".
            if (caption.rfind("PEVRIN", 0) == 0)
                return CPreviewOnScreen { place, caption };
        }
        return std::nullopt;
    }
    std::string CaptionNow()
    {
        const std::optional<CPreviewOnScreen> shown = Preview();
        return shown ? shown->caption : std::string();
    }
    // The video's rectangle in the window: the bounding box of the pixels
    // that `colour` accepts (empty when none).
    RECT VideoArea(const CXTestClient::CPlace& place, bool (*colour)(std::uint32_t))
    {
        const CScreenImage image = m_hands->Capture(place.x, place.y, place.width, place.height);
        // Starts inside out, with the left edge at the far right and so on, so that the first
        // matching pixel sets all four edges.
        RECT box { place.x + place.width, place.y + place.height, place.x, place.y };
        int count = 0;
        for (int y = place.y; y < place.y + place.height; ++y) {
            for (int x = place.x; x < place.x + place.width; ++x) {
                if (colour(image.At(x, y))) {
                    // The + 1 makes right and bottom exclusive, so their difference to left and
                    // top is the size in pixels.
                    box = RECT { std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                        std::max<LONG>(box.bottom, y + 1) };
                    ++count;
                }
            }
        }
        // A picture must fill nine tenths of its box and have at least 192000 pixels; the full 640
        // by 360 has 230400. Stray pixels of the colour, or a picture only partly drawn, therefore
        // count as none.
        if (count < (box.right - box.left) * (box.bottom - box.top) * 9 / 10 || count < 640 * 300)
            return RECT {};
        return box;
    }
    // The left edge of the trackbar's thumb (screen x), found on a row
    // above the channel where only the thumb differs from the background;
    // `video` is the video area, the tool row lies above it.
    int ThumbX(const RECT& video)
    {
        const int left = video.left + kToolStrip;
        const int width = video.right - left;
        // With the tool row at 30 this is 23 pixels above the video.
        const int row = video.top - kToolRow + (kToolRow / 2 - 2) - 6;
        const CScreenImage image = m_hands->Capture(left, row, width, 1);
        // A pixel near the left end, outside the range searched, serves as the background to
        // compare with.
        const std::uint32_t background = image.At(left + 2, row);
        for (int x = left + 8; x < left + width - 8; ++x) {
            if (image.At(x, row) != background)
                return x;
        }
        // No pixel differed from the background.
        return -1;
    }
    // The screen x for a trackbar position, as the bar lays its thumb out.
    static int ThumbXFor(const RECT& video, int position)
    {
        const int left = video.left + kToolStrip;
        // For a video 640 wide the bar has 586 pixels, which leaves a travel of 559. Position 750
        // then lies at left + 8 + 419.
        const int travel = (video.right - left) - 16 - 11;
        return left + 8 + position * travel / 1000;
    }
    // The file percent of the caption (-1 when it shows none).
    static int FilePercent(const std::string& caption)
    {
        const size_t at = caption.find("decoding (");
        // The searched text has 10 characters, so atoi starts right behind the bracket and stops
        // at the first character that is no digit.
        return at == std::string::npos ? -1 : std::atoi(caption.c_str() + at + 10);
    }
    // The play and pause buttons after the toolbar's separator, 23 pixels
    // each: how many dark pixels of an enabled picture each shows.
    struct CButtons {
        int playX { -1 }, pauseX { -1 }, y { -1 };
        int playDark { 0 }, pauseDark { 0 };
    };
    CButtons Buttons(const RECT& video)
    {
        const int top = video.top - kToolRow;
        const CScreenImage image = m_hands->Capture(video.left, top, kToolStrip, kToolRow);
        CButtons b;
        // Without a picture the positions stay -1 and the counts 0, so a test that waits for dark
        // pixels simply goes on waiting.
        if (image.pixels.empty())
            return b;
        // The middles of the two buttons, used as click positions.
        b.y = top + 12;
        b.playX = video.left + 20;
        b.pauseX = video.left + 42;
        // Columns 8 to 30 belong to play and 31 to 53 to pause, 23 each. A disabled picture is
        // expected to show no dark pixel.
        for (int y = top; y < top + kToolRow; ++y)
            for (int x = video.left + 8; x < video.left + kToolStrip; ++x)
                (x < video.left + 31 ? b.playDark : b.pauseDark) += Dark(image.At(x, y)) ? 1 : 0;
        return b;
    }

    // Members are destroyed in reverse order, so the runtime outlasts the folders and the
    // connection declared after it.
    CIsolatedRuntime m_runtime;
    CTempDir m_store;
    CTempDir m_media;
    CSharedMessageBoxFolder m_boxes;
    std::unique_ptr<CXTestClient> m_hands;
};

TEST_F(PevrinwProcess, PlaysTwoClipsOneAfterTheOtherWithTheCaptionAndTrackbarFollowing)
{
    const std::vector<std::string> clips = Clips({ "00001.MTS", "00002.MTS" }, 150);
    CChild previewer(PEVRINW_PROGRAM, clips);
    std::optional<CPreviewOnScreen> shown;
    RECT red {};
    ASSERT_TRUE(WaitUntil([&] {
        shown = Preview();
        if (shown)
            red = VideoArea(shown->place, &Reddish);
        return shown && red.right > red.left;
    }, kLong)) << "the first picture on the screen";
    // Full size, because the window is halved only from 720 lines up.
    EXPECT_EQ(red.right - red.left, 640);
    EXPECT_EQ(red.bottom - red.top, 360);
    // The caption of the first file with both percentages, which grow.
    int first = -1;
    ASSERT_TRUE(WaitUntil([&] {
        shown = Preview();
        if (!shown || shown->caption.find("PEVRIN [x4] -- 00001.MTS -- decoding (") != 0)
            return false;
        // Keeps the first percentage seen and succeeds once a later one is larger: 3, 3, 5 ends
        // the wait at 5.
        first = first < 0 ? FilePercent(shown->caption) : first;
        return FilePercent(shown->caption) > first;
    }, kLong)) << (shown ? shown->caption : "no window");
    EXPECT_NE(shown->caption.find(" | "), std::string::npos) << shown->caption;
    // The thumb moves along with the picture, and the second second is blue.
    const int thumb = ThumbX(red);
    EXPECT_TRUE(WaitUntil([&] { return ThumbX(red) > thumb; }, kLong)) << thumb;
    EXPECT_TRUE(WaitUntil([&] {
        shown = Preview();
        return shown && VideoArea(shown->place, &Bluish).right > 0;
    }, kLong));
    // Then the second file, in the same window.
    const CXTestClient::CPlace place = shown->place;
    EXPECT_TRUE(WaitUntil([&] {
        shown = Preview();
        return shown && shown->caption.find("-- 00002.MTS -- decoding (") != std::string::npos;
    }, kLong)) << (shown ? shown->caption : "no window");
    if (shown) {
        EXPECT_EQ(shown->place.window, place.window);
    }
    // 1 means played to the end; the test that closes the window early expects 0.
    EXPECT_EQ(previewer.Wait(), 1);
    EXPECT_FALSE(Preview().has_value());
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(PevrinwProcess, ClicksPauseAndResumeDraggingSeeksAndClosingSavesThePlace)
{
    // Long enough for pausing, seeking and closing to happen before the file ends.
    const std::vector<std::string> clips = Clips({ "long.MTS" }, 900);
    std::optional<CPreviewOnScreen> shown;
    RECT video {};
    {
        CChild previewer(PEVRINW_PROGRAM, clips);
        ASSERT_TRUE(WaitUntil([&] {
            shown = Preview();
            if (shown)
                video = VideoArea(shown->place, &Reddish);
            return shown && video.right > video.left && FilePercent(shown->caption) >= 0;
        }, kLong));
        // Playing: pause is enabled (dark), play is not.
        CButtons buttons;
        ASSERT_TRUE(WaitUntil([&] {
            // Both counts are checked, since a tool row that is not drawn yet has no dark pixels
            // at all.
            buttons = Buttons(video);
            return buttons.pauseDark > 0 && buttons.playDark == 0;
        }, kLong)) << buttons.playDark << " " << buttons.pauseDark;
        m_hands->Click(buttons.pauseX, buttons.y);
        ASSERT_TRUE(WaitUntil([&] {
            const CButtons now = Buttons(video);
            return now.playDark > 0 && now.pauseDark == 0;
        }, kLong)) << "paused: play enabled, pause not";
        // Paused, the caption holds while the library goes on reporting.
        shown = Preview();
        const std::string held = shown->caption;
        // Here the wait is meant to run out: a change of the caption within 1.5 seconds is the
        // failure.
        EXPECT_FALSE(WaitUntil([&] { return CaptionNow() != held; }, std::chrono::milliseconds(1500)))
            << held << " -> " << CaptionNow();
        m_hands->Click(buttons.playX, buttons.y);
        EXPECT_TRUE(WaitUntil([&] { return FilePercent(CaptionNow()) > FilePercent(held); }, kLong))
            << "playing again";
        // Dragging the thumb to three quarters seeks there on the release.
        const int from = ThumbX(video) + 5;
        const int to = ThumbXFor(video, 750) + 5;
        // 13 pixels below the top of the tool row, inside the thumb's height.
        const int row = video.top - kToolRow + kToolRow / 2 - 2;
        m_hands->MoveTo(from, row);
        m_hands->Button(1, true);
        // Moves in steps of 20 pixels, so the bar sees a drag and not one jump. While the button
        // is down the window only notes the target.
        for (int x = from; x < to; x += 20)
            m_hands->MoveTo(x, row);
        m_hands->MoveTo(to, row);
        m_hands->Button(1, false);
        EXPECT_TRUE(WaitUntil([&] {
            shown = Preview();
            // One below the 75 aimed at, to allow for rounding of the thumb position.
            return shown && FilePercent(shown->caption) >= 74;
        }, kLong)) << (shown ? shown->caption : "no window");
        // Paused again (the seek resumed it), so that the file does not end
        // before the close.
        m_hands->Click(buttons.pauseX, buttons.y);
        ASSERT_TRUE(WaitUntil([&] { return Buttons(video).playDark > 0; }, kLong)) << "paused";
        // The window manager's close: no box, the place saved.
        m_hands->Configure(shown->place.window, 130, 90, shown->place.width, shown->place.height);
        // The move must have arrived before the close, or the old place could be saved.
        EXPECT_TRUE(WaitUntil([&] {
            const auto now = Preview();
            return now && now->place.x == 130 && now->place.y == 90;
        }, kLong));
        m_hands->AskToClose(shown->place.window);
        EXPECT_EQ(previewer.Wait(), 0) << "stopped before the end";
    }
    EXPECT_TRUE(m_boxes.Boxes().empty());
    EXPECT_EQ(ReadNumber("PrevWndX"), 130);
    EXPECT_EQ(ReadNumber("PrevWndY"), 90);
    EXPECT_EQ(ReadNumber("PrevWndS"), 0);
    EXPECT_EQ(ReadNumber("PrevWndF"), 0);
    // The next start comes up there.
    CChild again(PEVRINW_PROGRAM, clips);
    EXPECT_TRUE(WaitUntil([&] {
        shown = Preview();
        return shown && FilePercent(shown->caption) >= 0;
    }, kLong));
    ASSERT_TRUE(shown.has_value());
    // The position is compared after the first percentage appeared, thus after the window was
    // sized for the video, which must not move it.
    EXPECT_EQ(shown->place.x, 130);
    EXPECT_EQ(shown->place.y, 90);
    m_hands->AskToClose(shown->place.window);
    EXPECT_EQ(again.Wait(), 0);
}

TEST_F(PevrinwProcess, WithoutFilesItStartsTheLauncherBesideItAndOpensNoWindow)
{
    const std::filesystem::path folder = m_store.Path() / "bin";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(PEVRINW_PROGRAM, folder / "pevrinw");
    const std::string record = m_store.Narrow("launcher.txt");
    // The script writes its number of arguments, so "started 0" shows both that it ran and that
    // nothing was passed on.
    WriteWholeFile(folder / "trandels", "#!/bin/sh\necho \"started $#\" > '" + record + "'\n");
    std::filesystem::permissions(folder / "trandels", std::filesystem::perms::owner_all);
    // An option alone counts as no file, just like an empty command line.
    for (const std::vector<std::string>& arguments : { std::vector<std::string> {}, std::vector<std::string> { "-x" } }) {
        // Removed before each start, so the second round cannot pass with the record of the first.
        std::filesystem::remove(record);
        CChild previewer((folder / "pevrinw").string(), arguments);
        EXPECT_EQ(previewer.Wait(), 0);
        // Waits because the launcher may still be writing when the previewer has already ended.
        EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(record) == "started 0\n"; })) << ReadWholeFile(record);
        EXPECT_FALSE(Preview().has_value());
    }
    // Without the launcher: string 3 with its path.
    std::filesystem::remove(folder / "trandels");
    // The answer is queued before the start; without it the message box would have nobody to close
    // it.
    m_boxes.QueueAnswer(IDOK);
    CChild previewer((folder / "pevrinw").string(), {});
    EXPECT_EQ(previewer.Wait(), 0);
    const std::vector<CSharedBoxLine> boxes = m_boxes.Boxes();
    // ASSERT, because the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, (folder / "trandels").string() + " could not execute.");
}

TEST_F(PevrinwProcess, BesideAConverterItTakesTheNextSlotAndTheFreeCoresThenThoseGivenBack)
{
    // Holds the converter to two of the four cores, so two are left for the previewer.
    SetNumber("LimOfConvCore", 2);
    // Long enough that the converter still runs when the previewer shows its first picture; the
    // check below fails the test clearly if it does not.
    const std::vector<std::string> job = Clips({ "job.MTS" }, 1500, false);
    const std::vector<std::string> clips = Clips({ "00001.MTS", "00002.MTS" }, 240);
    CSlotView slots;
    CChild converter(TRANDELW_PROGRAM, job);
    // The previewer starts only after the converter has slot 0, so the order of the slots is
    // certain.
    ASSERT_TRUE(WaitUntil([&] { return slots.Live()[0] == 2; }, kLong)) << "the converter holds slot 0 with 2 cores";
    CChild previewer(PEVRINW_PROGRAM, clips);
    std::optional<CPreviewOnScreen> shown;
    RECT video {};
    ASSERT_TRUE(WaitUntil([&] {
        shown = Preview();
        if (shown)
            video = VideoArea(shown->place, &Reddish);
        return shown && video.right > video.left && FilePercent(shown->caption) >= 0;
    }, kLong));
    ASSERT_TRUE(converter.Running()) << "the converter's job must outlast the previewer's start";
    EXPECT_EQ(slots.Live()[1], 2) << "the next slot, with the two free cores";
    EXPECT_EQ(shown->caption.rfind("PEVRIN [x2] -- 00001.MTS", 0), 0u) << shown->caption;
    // Held on its first file until the converter is done.
    CButtons buttons;
    ASSERT_TRUE(WaitUntil([&] {
        buttons = Buttons(video);
        return buttons.pauseDark > 0;
    }, kLong));
    // Pausing keeps the previewer on its first file. If it moved on while the converter was still
    // working, the second file would start with two cores and the caption expected below would
    // never come.
    m_hands->Click(buttons.pauseX, buttons.y);
    ASSERT_TRUE(WaitUntil([&] { return Buttons(video).playDark > 0; }, kLong)) << "paused";
    EXPECT_EQ(converter.Wait(), 1);
    // The cores must be free before playing resumes, as the previewer is expected to take them at
    // the change of file.
    EXPECT_EQ(slots.Live()[0], -1);
    m_hands->Click(buttons.playX, buttons.y);
    // After the first file it takes the cores the converter gave back.
    EXPECT_TRUE(WaitUntil([&] {
        shown = Preview();
        return shown && shown->caption.rfind("PEVRIN [x4] -- 00002.MTS", 0) == 0;
    }, kLong)) << (shown ? shown->caption : "no window");
    // The table has to agree with the caption, since other instances read the cores from there.
    EXPECT_EQ(slots.Live()[1], 4);
    EXPECT_EQ(previewer.Wait(), 1);
    EXPECT_EQ(slots.Instances(), 0);
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(PevrinwProcess, WithoutAFreeSlotItWaitsWindowlessAndKilledItFreesItsSlot)
{
    // One instance at a time, so the previewer has to wait for the converter's slot.
    SetNumber("LimOfCPU", 1);
    const std::vector<std::string> job = Clips({ "job.MTS" }, 600, false);
    const std::vector<std::string> clips = Clips({ "00001.MTS" }, 900);
    CSlotView slots;
    // Held by pointer so that each process can be closed in the middle of the test.
    auto converter = std::make_unique<CChild>(TRANDELW_PROGRAM, job);
    ASSERT_TRUE(WaitUntil([&] { return slots.Instances() == 1; }, kLong)) << "the converter took the one slot";
    auto previewer = std::make_unique<CChild>(PEVRINW_PROGRAM, clips);
    // As long as the converter holds the slot, no window. It gives the
    // slot back before its process ends (which takes a while under the
    // sanitizers), so the slot's window tells who holds it, not the process.
    const auto converterHoldsTheSlot = [&] {
        DWORD owner = 0;
        const HWND slot = FindWindowA("TRANDEL", "TRANDEL.0");
        // Compares the process that owns the slot's window, because the previewer later opens a
        // window of the same name for the same slot.
        return slot != nullptr && GetWindowThreadProcessId(slot, &owner) != 0 && owner == converter->Id();
    };
    ASSERT_TRUE(converterHoldsTheSlot());
    bool windowWhileHeld = false;
    while (converter->Running() && !windowWhileHeld) {
        // The order of the two checks matters. If the converter still holds the slot after the
        // preview was seen, the window was there too early. Asked the other way round, the slot
        // could change hands in between and give a false alarm.
        windowWhileHeld = Preview().has_value() && converterHoldsTheSlot();
        Sleep(50);
    }
    EXPECT_FALSE(windowWhileHeld);
    EXPECT_EQ(converter->Wait(), 1);
    converter.reset();
    std::optional<CPreviewOnScreen> shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown = Preview();
        return shown && FilePercent(shown->caption) >= 0;
    }, kLong)) << "the previewer took the freed slot";
    // With the converter gone the previewer gets all four cores.
    EXPECT_EQ(slots.Live()[0], 4);
    // Killed while it plays: its slot is free for the next converter.
    previewer->Kill();
    // A process ended by a signal reports 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(previewer->Wait(), 128 + SIGKILL);
    previewer.reset();
    // The slot frees itself because its window disappears with the process.
    EXPECT_TRUE(WaitUntil([&] { return slots.Instances() == 0; }, kLong));
    const std::vector<std::string> small = Clips({ "small.MTS" }, 12, false);
    // A converter that runs through and writes its file shows that the slot left by the kill can
    // be used again, even with the limit of one instance.
    CChild next(TRANDELW_PROGRAM, small);
    EXPECT_EQ(next.Wait(), 1);
    EXPECT_TRUE(std::filesystem::exists(m_media.Path() / "small.avi"));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

} // namespace
