// The previewer's loop and library callback in the test's own process,
// headless: a Peekcore double in the module table plays a script of
// callback calls for each file, and the test checks each answer, the
// caption, the trackbar, the status bar, the window and the boxes.
#include "avchd/common/ConversionRun.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/pevrinw/Pevrinw.h"
#include "avchd/pevrinw/PreviewWindow.h"
#include "avchd/pevrinw/tests/RendererDouble.h"
#include "avchd/trandelw/Trandelw.h"
#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

std::span<const CEmbeddedScript> PreviewerResourceScripts();

namespace {

std::string Utf8(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// What the double was called with, and what it does for a file: the
// script gets the callback and gives the entry's result.
struct CPeekcoreCall {
    std::string input;
    int32_t flags { 0 }, unit { 0 }, mode { 0 }, threads { 0 };
    // The record is filled by position and mix stands after threads here, although the library
    // call passes it fourth; a moved field needs the braces in PeekcoreDouble changed too.
    std::string mix;
    HWND window { nullptr };
    // Load count of the double's module at the moment of the call, which shows whether the
    // previewer held the library while playing.
    int loadCount { 0 };
};
std::vector<CPeekcoreCall> g_calls;
// Runs inside Run, so a lambda may capture the test's locals by reference. While it is empty the
// double reports success without a single callback.
std::function<ResultCode(PeekcoreProgress)> g_script;
HMODULE g_double = nullptr;

ResultCode PeekcoreDouble(const char* input, int32_t flags, int32_t unit, const char* mix, int32_t mode, int32_t,
    int32_t threads, HWND window, PeekcoreProgress progress, intptr_t, intptr_t)
{
    // The strings are copied into the record, so a test can compare them after Run has returned
    // and the previewer's own buffers may be gone.
    g_calls.push_back({ input, flags, unit, mode, threads, mix, window, GetModuleLoadCount(g_double) });
    return g_script ? g_script(progress) : FRAMEFORGE_OK;
}

// With the default length of 1000 a position reads directly as thousandths: 250 is 25% in the
// caption and 250 on the trackbar. The result is the previewer's order to the library.
int Progress(PeekcoreProgress callback, uint32_t position, uint32_t length = 1000)
{
    return callback(PEEKCORE_PROGRESS, &position, &length, nullptr);
}
// A null renderer tells the previewer that the video has ended; a non-null one starts a file or
// completes a seek.
int Renderer(PeekcoreProgress callback, IVMRWindowlessControl* renderer)
{
    return callback(PEEKCORE_RENDERER, renderer, nullptr, nullptr);
}
int Info(PeekcoreProgress callback, const StreamInfo& info)
{
    int32_t kind = PEEKCORE_STREAM_INFO;
    // The callback gets a copy, so nothing it writes can reach the caller's info.
    StreamInfo copy = info;
    return callback(PEEKCORE_STREAM, &copy, &kind, nullptr);
}
int Picture(PeekcoreProgress callback, int32_t position, int32_t dropped)
{
    // Stream info and picture reports share the event PEEKCORE_STREAM; the kind behind the second
    // pointer tells the previewer how to read the first.
    int32_t kind = PEEKCORE_STREAM_PICTURE;
    int32_t values[2] = { position, dropped };
    return callback(PEEKCORE_STREAM, values, &kind, nullptr);
}

StreamInfo Stream(int32_t numerator, int32_t denominator, int64_t duration)
{
    StreamInfo info {};
    // The previewer compares this size before it takes the data, so a test that wants its info
    // ignored changes this field alone.
    info.size = sizeof(StreamInfo);
    info.width = 1920;
    info.height = 1080;
    info.rateNumerator = numerator;
    info.rateDenominator = denominator;
    info.progressive = 0;
    info.duration = duration;
    info.channels = 2;
    info.sampleRate = 48000;
    return info;
}

std::string Caption()
{
    char16_t text[512] = u"";
    GetWindowTextW(g_hPreviewWnd, text, 512);
    std::string out;
    Utf16ToUtf8(text, out);
    return out;
}

std::string StatusText(int part)
{
    char text[512] = "";
    // SB_GETTEXTA is given no buffer size, so a status text must fit the 512 bytes here, with its
    // terminator.
    SendMessageA(g_hPreviewStatus, SB_GETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
    return text;
}

int TrackbarPosition() { return static_cast<int>(SendMessageA(g_hPreviewTrackbar, TBM_GETPOS, 0, 0)); }

bool ButtonEnabled(WORD id) { return SendMessageA(g_hPreviewToolbar, TB_ISBUTTONENABLED, id, 0) != 0; }

// Gives a test its own registry files, a registered library double and a renderer with a 1920 by
// 1080 picture. The window is not made here but by the first Run, so a test can set globals that
// affect it beforehand.
class Pevrinw : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(PreviewerResourceScripts(), error)) << error;
        SetThreadUILanguage(LANG_ENGLISH_US);
        // Both registry files lie in this test's own folder, so settings written by one test
        // cannot reach another or the user's real ones.
        setenv("SUITE_USER_REGISTRY", m_folder.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", m_folder.Narrow("machine.db").c_str(), 1);
        g_double = RegisterModule(CModuleDefinition { kPeekcoreModuleName, GetProgramFolder(),
            { CModuleExport { "Peekcore", 0, EntryAddress(&PeekcoreDouble) } } });
        ResetPreviewerGlobals();
        g_calls.clear();
        g_script = nullptr;
        // Throws away boxes recorded by an earlier test, which BoxTexts would otherwise report as
        // this one's.
        CHeadlessMessageBoxes::Take();
        m_renderer = new CRendererDouble;
        m_renderer->native = CRendererDouble::CNative { 1920, 1080, 16, 9 };
    }
    void TearDown() override
    {
        if (g_hPreviewWnd != nullptr)
            DestroyWindow(g_hPreviewWnd);
        // Delivers what is still queued after the window is destroyed, while the renderer and the
        // module are still there.
        PumpMessages();
        // A script may end without sending the null renderer, so the global is cleared before the
        // release below can free the object it points to.
        g_pPreviewRenderer = nullptr;
        m_renderer->Release();
        // The previewer lets go of the library before the module itself leaves the table.
        UnloadPreviewLibrary();
        UnregisterModule(g_double);
        // The stored lambda refers to locals of a test body that has already returned, so it must
        // not be kept.
        g_script = nullptr;
        // ShowCursor returns the new display count, and the cursor is visible from 0 up. A test
        // that left it at -2 gets two calls, giving -1 and then 0.
        while (ShowCursor(TRUE) < 0) {
        }
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
    }
    // Files of the given sizes; the window made as the entry makes it.
    std::vector<std::string> Files(const std::vector<size_t>& sizes)
    {
        std::vector<std::string> paths;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Numbering starts at 1 on each call, so a later call in the same test overwrites the
            // earlier files. The caption test relies on these names.
            const std::string path = m_folder.Narrow("0000" + std::to_string(i + 1) + ".MTS");
            std::ofstream(path, std::ios::binary) << std::string(sizes[i], 'x');
            paths.push_back(path);
        }
        return paths;
    }
    // Builds the vector as main would get it: program name, files, null. The count passed on
    // leaves out the program name, so two files give a count of 2 with four entries. The result is
    // 1 when the files played through and 0 after a stop or a failure.
    int Run(const std::vector<std::string>& files, bool window = true)
    {
        // A run can destroy the window, so a test that calls Run in a loop gets a new one whenever
        // the last is gone.
        if (window && g_hPreviewWnd == nullptr) {
            EXPECT_EQ(CreatePreviewWindow(), 1);
        }
        std::vector<char*> vector { const_cast<char*>("pevrinw") };
        for (const std::string& f : files)
            vector.push_back(const_cast<char*>(f.c_str()));
        vector.push_back(nullptr);
        return PreviewInputs(static_cast<int>(files.size()), vector.data());
    }
    // Taking the records empties them, so a second call returns just the boxes shown since. With
    // several boxes, flags ends up with those of the last; with none it is left untouched.
    std::vector<std::string> BoxTexts(UINT* flags = nullptr)
    {
        std::vector<std::string> texts;
        for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take()) {
            texts.push_back(Utf8(box.text));
            if (flags != nullptr)
                *flags = box.flags;
        }
        return texts;
    }
    static void SetNumber(const char* name, DWORD value)
    {
        HKEY key = nullptr;
        // A failed assertion returns from this helper but not from the test, which goes on without
        // the value.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }
    static void SetText(const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr),
            ERROR_SUCCESS);
        // The size counts the terminating zero, as REG_SZ data should: "Mine.dll" is stored as 9
        // bytes.
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    static int ReadNumber(const char* name)
    {
        HKEY key = nullptr;
        // 0xDEAD comes back when the key or value is absent, so a placement that was not saved
        // fails the comparison instead of passing as 0.
        DWORD value = 0xDEAD, bytes = sizeof(value), type = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kConverterSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
            RegCloseKey(key);
        }
        // The cast brings back negative positions: -30 is stored as the DWORD 4294967266 and
        // returns as -30.
        return static_cast<int>(value);
    }

    CTempDir m_folder;
    CRendererDouble* m_renderer { nullptr };
};

TEST_F(Pevrinw, AnswersPauseSeekAndStopAsOrdersWithTheButtonsFollowing)
{
    std::vector<int> answers;
    g_script = [&](PeekcoreProgress cb) {
        Renderer(cb, m_renderer);
        EXPECT_FALSE(ButtonEnabled(IDM_PREVIEW_PLAY));
        EXPECT_TRUE(ButtonEnabled(IDM_PREVIEW_PAUSE));
        // Answer 1 lets the library carry on. The others are 2 to toggle pause, 0 to stop, and
        // minus the target less one to seek.
        answers.push_back(Progress(cb, 10));
        // The toolbar's request toggles: paused, then playing again.
        SendMessageA(g_hToolStrip, WM_COMMAND, IDM_PREVIEW_PAUSE, 0);
        answers.push_back(Progress(cb, 20));
        EXPECT_EQ(g_nPlayState, 1);
        EXPECT_TRUE(ButtonEnabled(IDM_PREVIEW_PLAY));
        EXPECT_FALSE(ButtonEnabled(IDM_PREVIEW_PAUSE));
        // The toggle is handed out once. The next report gets 1 again although the file is still
        // paused; a second 2 would have resumed it.
        answers.push_back(Progress(cb, 20));
        SendMessageA(g_hToolStrip, WM_COMMAND, IDM_PREVIEW_PLAY, 0);
        answers.push_back(Progress(cb, 20));
        EXPECT_EQ(g_nPlayState, 0);
        EXPECT_FALSE(ButtonEnabled(IDM_PREVIEW_PLAY));
        EXPECT_TRUE(ButtonEnabled(IDM_PREVIEW_PAUSE));
        // A seek to 0 is -1; a paused file plays again after a seek.
        g_nPlayState = 1;
        // The answer is -(target + 1), so 0 becomes -1 and 500 becomes -501. Without the added
        // one, a seek to the start would read as the stop order 0.
        g_nSeekTarget = 0;
        g_nSeekRequest = 1;
        answers.push_back(Progress(cb, 30));
        EXPECT_EQ(g_nPlayState, 0);
        EXPECT_EQ(g_nSeekInProgress, 1);
        Renderer(cb, m_renderer);
        EXPECT_EQ(g_nSeekInProgress, 0) << "the renderer after a seek completes it";
        g_nSeekTarget = 500;
        g_nSeekRequest = 1;
        answers.push_back(Progress(cb, 40));
        Renderer(cb, m_renderer);
        // A close stops at the next report; the library ends with -1.
        SendMessageA(g_hPreviewWnd, WM_CLOSE, 0, 0);
        // WM_CLOSE leaves the window standing until the library has returned, so the controls can
        // still be checked after this report.
        answers.push_back(Progress(cb, 500));
        Renderer(cb, nullptr);
        EXPECT_FALSE(ButtonEnabled(IDM_PREVIEW_PAUSE));
        return FRAMEFORGE_CANCELED;
    };
    EXPECT_EQ(Run(Files({ 100, 100 })), 0);
    EXPECT_EQ(answers, (std::vector<int> { 1, 2, 1, 2, -1, -501, 0 }));
    EXPECT_EQ(g_calls.size(), 1u) << "the stop ends the run";
    EXPECT_TRUE(BoxTexts().empty()) << "a stop shows nothing";
    EXPECT_EQ(g_hPreviewWnd, nullptr) << "the loop destroys the window";
}

TEST_F(Pevrinw, CaptionShowsCoresFileAndJobPercentsButNotInFullScreen)
{
    struct CCase {
        int cores;
        std::vector<size_t> sizes;
        std::vector<std::string> captions; // after a report at 250 of 1000, one per file
    };
    // The job percentage weighs files by size. At a quarter of the second file, 1000 + 750 of 4000
    // bytes are done, 43.75%, shown as 44; at a quarter of the first it is 250 of 4000, 6.25%,
    // shown as 6. A single file shows one figure, and one core shows no [x] mark.
    const CCase cases[] = {
        { 1, { 1000 }, { "PEVRIN -- 00001.MTS -- decoding (25%)" } },
        { 3, { 1000 }, { "PEVRIN [x3] -- 00001.MTS -- decoding (25%)" } },
        { 1, { 1000, 3000 },
            { "PEVRIN -- 00001.MTS -- decoding (25% | 6%)", "PEVRIN -- 00002.MTS -- decoding (25% | 44%)" } },
        { 4, { 1000, 3000 },
            { "PEVRIN [x4] -- 00001.MTS -- decoding (25% | 6%)", "PEVRIN [x4] -- 00002.MTS -- decoding (25% | 44%)" } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.captions[0]);
        g_nOwnCores = c.cores;
        std::vector<std::string> seen;
        g_script = [&](PeekcoreProgress cb) {
            Renderer(cb, m_renderer);
            Progress(cb, 250);
            seen.push_back(Caption());
            // A report of length 0 changes nothing.
            Progress(cb, 7, 0);
            EXPECT_EQ(Caption(), seen.back());
            return FRAMEFORGE_OK;
        };
        EXPECT_EQ(Run(Files(c.sizes)), 1);
        EXPECT_EQ(seen, c.captions);
    }
    // In full screen the caption stays as it was.
    g_nOwnCores = 1;
    g_script = [&](PeekcoreProgress cb) {
        Renderer(cb, m_renderer);
        Progress(cb, 250);
        const std::string before = Caption();
        // The double-click toggles full screen, so the same message further down leaves it again,
        // and the next report brings the caption up to date.
        SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
        EXPECT_TRUE(g_bFullScreen);
        Progress(cb, 900);
        EXPECT_EQ(Caption(), before);
        SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
        Progress(cb, 900);
        EXPECT_EQ(Caption(), "PEVRIN -- 00001.MTS -- decoding (90%)");
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(Run(Files({ 1000 })), 1);
}

TEST_F(Pevrinw, TrackbarMovesOnlyWhenNotHeldAndNoSeekIsAskedOrUnderWay)
{
    g_script = [&](PeekcoreProgress cb) {
        Renderer(cb, m_renderer);
        // The queue is pumped before each reading, because a move may reach the trackbar as a
        // posted message.
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 0);
        Progress(cb, 300);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 300);
        g_bTrackbarHeld = TRUE;
        Progress(cb, 400);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 300) << "held";
        g_bTrackbarHeld = FALSE;
        g_nSeekTarget = 800;
        g_nSeekRequest = 1;
        // The report that collects the seek order must not move the bar either, or it would jump
        // back from the place the user chose.
        EXPECT_EQ(Progress(cb, 410), -801);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 300) << "seek asked";
        Progress(cb, 420);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 300) << "seek under way";
        // The new renderer marks the seek as finished, so the next report moves the bar again.
        Renderer(cb, m_renderer);
        Progress(cb, 810, 1000);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 810);
        // Rounded to the nearest thousandth of an odd length.
        Progress(cb, 1, 3);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 333);
        Progress(cb, 5, 0);
        PumpMessages();
        EXPECT_EQ(TrackbarPosition(), 333) << "a length of 0 moves nothing";
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(Run(Files({ 10 })), 1);
}

TEST_F(Pevrinw, ElapsedTimeOfThePictureWithTheDropMark)
{
    struct CCase {
        int32_t numerator, denominator;
        int64_t duration;
        int32_t position, dropped;
        const char* text;
    };
    // Seconds are position * denominator / numerator, cut down: 1800 * 1001 / 30000 is 60.06,
    // shown as one minute, and 59 pictures at 60000/1001 last 0.98 s, shown as zero. 3723 seconds
    // split into 1 h, 2 min and 3 s.
    const CCase cases[] = {
        { 30000, 1001, 90000 * 120, 1800, 0, " Elapsed = 00:01:00" },
        { 30000, 1001, 90000 * 120, 1800, 1, " Elapsed = 00:01:00 (drop)" },
        { 25, 1, 90000 * 9000, 25 * 3723, 0, " Elapsed = 01:02:03" },
        { 60000, 1001, 90000, 59, 0, " Elapsed = 00:00:00" },
        { 0, 1001, 90000 * 120, 1800, 0, "" }, // no rate: no time, no division by 0
        { 30000, 1001, 0, 1800, 0, "" },       // no length: none either
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value no elapsed time can have, so the case that gives second 0 still counts
        // as new.
        int seconds = -1;
        EXPECT_EQ(ElapsedText(Stream(c.numerator, c.denominator, c.duration), c.position, c.dropped, &seconds), c.text);
    }
    // Through the callback: status part 0, and part 1 with the rate.
    g_script = [&](PeekcoreProgress cb) {
        Renderer(cb, m_renderer);
        Info(cb, Stream(30000, 1001, 90000 * 120));
        PumpMessages();
        // Forces any pending paint now, so part 1 is read after the window has dealt with the new
        // stream info.
        UpdateWindow(g_hPreviewWnd);
        EXPECT_NE(StatusText(1).find("29.97fps"), std::string::npos) << StatusText(1);
        Picture(cb, 1800, 1);
        PumpMessages();
        EXPECT_EQ(StatusText(0), " Elapsed = 00:01:00 (drop)");
        // 1801 pictures are 60.09 s, still second 60, so the drop mark stays although this picture
        // reports none. Picture 1831 is at 61.09 s and replaces the text.
        Picture(cb, 1801, 0); // the same second: not posted again
        PumpMessages();
        EXPECT_EQ(StatusText(0), " Elapsed = 00:01:00 (drop)");
        Picture(cb, 1831, 0);
        PumpMessages();
        EXPECT_EQ(StatusText(0), " Elapsed = 00:01:01");
        Info(cb, Stream(25, 1, 90000 * 10));
        PumpMessages();
        UpdateWindow(g_hPreviewWnd);
        // The leading space and the missing decimals are part of the check: a whole rate is shown
        // as 25, not 25.00.
        EXPECT_NE(StatusText(1).find(" 25fps"), std::string::npos) << StatusText(1);
        Info(cb, Stream(0, 1, 90000 * 10));
        Picture(cb, 5000, 0);
        PumpMessages();
        EXPECT_EQ(StatusText(0), " Elapsed = 00:01:01") << "a rate of 0 shows no time";
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(Run(Files({ 10 })), 1);
}

TEST_F(Pevrinw, StreamInfoOfAnotherSizeIsIgnoredButTheWindowRepaints)
{
    g_script = [&](PeekcoreProgress cb) {
        Renderer(cb, m_renderer);
        PumpMessages();
        const int before = m_renderer->repaints;
        StreamInfo odd = Stream(25, 1, 900000);
        // One byte short of the 72 the previewer accepts. The answer is still 1, so a mismatch
        // does not stop playback.
        odd.size = 71;
        EXPECT_EQ(Info(cb, odd), 1);
        PumpMessages();
        EXPECT_EQ(g_streamInfo.size, 0) << "not taken";
        EXPECT_GT(m_renderer->repaints, before) << "still repainted";
        Info(cb, Stream(25, 1, 900000));
        EXPECT_EQ(g_streamInfo.size, 72);
        EXPECT_EQ(g_streamInfo.rateNumerator, 25);
        return FRAMEFORGE_OK;
    };
    EXPECT_EQ(Run(Files({ 10 })), 1);
    // The last stream info taken outlives the run.
    EXPECT_EQ(g_streamInfo.size, 72);
}

TEST_F(Pevrinw, FirstRendererSizesTheWindowThenMaximisesOrEntersFullScreenAsSaved)
{
    struct CCase {
        const char* name;
        BOOL maximized, fullScreen;
    };
    for (const CCase& c : { CCase { "framed", FALSE, FALSE }, CCase { "maximised", TRUE, FALSE },
             CCase { "full screen", FALSE, TRUE } }) {
        SCOPED_TRACE(c.name);
        g_bStartMaximized = c.maximized;
        g_bStartFullScreen = c.fullScreen;
        // Set by hand because the global carries over from the case before, and the start-up
        // choice is checked against it.
        g_bFullScreen = FALSE;
        std::vector<SIZE> sizes;
        g_script = [&](PeekcoreProgress cb) {
            Renderer(cb, m_renderer);
            PumpMessages();
            RECT r {};
            GetClientRect(g_hPreviewWnd, &r);
            sizes.push_back({ r.right, r.bottom });
            // The script runs once per file, and the saved state is applied at the first file's
            // renderer, input 0.
            if (g_nCurrentInput == 0) {
                EXPECT_EQ(IsZoomed(g_hPreviewWnd) != FALSE, c.maximized != FALSE);
                EXPECT_EQ(g_bFullScreen, c.fullScreen);
                if (!c.maximized && !c.fullScreen) {
                    // Half of the double's native width of 1920.
                    EXPECT_EQ(r.right, 960);
                    // Makes the window clearly smaller, so that a second sizing to 960 would show
                    // up in the next file's entry.
                    MoveWindow(g_hPreviewWnd, 10, 10, 400, 300, TRUE);
                }
            }
            Renderer(cb, nullptr);
            return FRAMEFORGE_OK;
        };
        EXPECT_EQ(Run(Files({ 10, 10 })), 1);
        ASSERT_EQ(sizes.size(), 2u);
        if (!c.maximized && !c.fullScreen) {
            EXPECT_LT(sizes[1].cx, 960) << "the second file's renderer leaves the size alone";
        }
        // The double-click is a toggle, so it is sent just when full screen is on; otherwise it
        // would switch it on for the next case.
        if (g_bFullScreen)
            SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    }
}

TEST_F(Pevrinw, FailuresBeforeAndAfterTheVideoStartedAndUnreadableFiles)
{
    struct CCase {
        const char* name;
        bool started;
        ResultCode code;
        LANGID language;
        const char* text;
        bool placeReset;
    };
    // Whether a renderer had arrived picks the sentence and decides if the saved window place is
    // dropped. The sentence follows the UI language, while the reason in brackets stays English.
    const CCase cases[] = {
        { "before", false, -9, LANG_ENGLISH_US, "Can not preview. (Unexpected input format)", false },
        { "after", true, -18, LANG_ENGLISH_US, "Preview has failed. (H264 decode error)", true },
        { "before, Japanese", false, -3, LANG_JAPANESE_JP, "プレビューできません。 (Unable to open input file)", false },
        { "after, Japanese", true, -16, LANG_JAPANESE_JP, "プレビューに失敗しました。 (Decode error)", true },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetThreadUILanguage(c.language);
        // Any place other than the default will do; it shows whether the failure put back
        // CW_USEDEFAULT or left the values alone.
        g_nPrevWndX = 40;
        g_nPrevWndY = 50;
        g_script = [&](PeekcoreProgress cb) {
            if (c.started) {
                Renderer(cb, m_renderer);
                Progress(cb, 100);
                Renderer(cb, nullptr);
            }
            return c.code;
        };
        g_calls.clear();
        UINT flags = 0;
        EXPECT_EQ(Run(Files({ 10, 10 })), 0);
        EXPECT_EQ(BoxTexts(&flags), std::vector<std::string> { c.text });
        EXPECT_NE(flags & MB_TOPMOST, 0u);
        EXPECT_EQ(g_calls.size(), 1u) << "the run ends at the failure";
        EXPECT_EQ(g_nPrevWndX, c.placeReset ? CW_USEDEFAULT : 40);
        EXPECT_EQ(g_nPrevWndY, c.placeReset ? CW_USEDEFAULT : 50);
    }
    SetThreadUILanguage(LANG_ENGLISH_US);
    // An unreadable file: message 2, and nothing is played.
    g_calls.clear();
    std::vector<std::string> files = Files({ 10 });
    // The missing file comes second on purpose: the readable first one is not played either, so
    // the files are checked before playback begins.
    files.push_back(m_folder.Narrow("gone.MTS"));
    EXPECT_EQ(Run(files), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { files[1] + " could not read." });
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Pevrinw, LibraryIsLoadedForEachFileWithTheArgumentsOfTheSettings)
{
    struct CCase {
        BOOL downMix, dropMode;
        int cores;
        int32_t flags;
        const char* mix;
        int32_t mode, threads;
    };
    // One core is passed as 0 threads, four cores as 4. Both settings change together between the
    // two cases, so the table ties the arguments to the pair and not to one setting.
    for (const CCase& c : { CCase { TRUE, TRUE, 1, 3, "2/0", 2, 0 }, CCase { FALSE, FALSE, 4, 1, "3/2", 1, 4 } }) {
        SCOPED_TRACE(c.mix);
        g_bPreviewDownMix = c.downMix;
        g_bPreviewDropMode = c.dropMode;
        g_nOwnCores = c.cores;
        g_calls.clear();
        const std::vector<std::string> files = Files({ 10, 20 });
        EXPECT_EQ(Run(files), 1);
        ASSERT_EQ(g_calls.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(g_calls[i].input, files[i]);
            EXPECT_EQ(g_calls[i].flags, c.flags);
            EXPECT_EQ(g_calls[i].unit, 16);
            EXPECT_EQ(g_calls[i].mix, c.mix);
            EXPECT_EQ(g_calls[i].mode, c.mode);
            EXPECT_EQ(g_calls[i].threads, c.threads);
            EXPECT_EQ(g_calls[i].loadCount, 1) << "loaded for the file";
        }
        // Registering the module does not count as a load, so the count is back at 0 once the
        // previewer has released it.
        EXPECT_EQ(GetModuleLoadCount(g_double), 0) << "unloaded after each file";
        // The sizes of the finished files, 10 + 20.
        EXPECT_EQ(g_llConvertedBytes, 30);
    }
}

TEST_F(Pevrinw, PrevDllIsFoundOnlyThroughTheModuleTable)
{
    // The folder and name under which SetUp registered the double, so this path matches the table
    // with no such file on disk.
    const std::string inFolder = (std::filesystem::path(Utf8(CString(GetProgramFolder()))) / "Peekcore.dll").string();
    struct CCase {
        std::string path;
        bool found;
    };
    for (const CCase& c : { CCase { inFolder, true }, CCase { m_folder.Narrow("Peekcore.dll"), false },
             CCase { "Other.dll", false } }) {
        SCOPED_TRACE(c.path);
        // A real file where the path points: it is never read.
        if (!c.found)
            std::ofstream(c.path) << "not a library";
        std::snprintf(g_szPrevDLL, sizeof g_szPrevDLL, "%s", c.path.c_str());
        g_calls.clear();
        EXPECT_EQ(Run(Files({ 10 })), c.found ? 1 : 0);
        EXPECT_EQ(g_calls.size(), c.found ? 1u : 0u);
        // A library that cannot be loaded is reported like any failure before the video started,
        // and the double is not called.
        EXPECT_EQ(BoxTexts(),
            c.found ? std::vector<std::string> {} : std::vector<std::string> { "Can not preview. (DLL load error)" });
    }
    // The module without its entry.
    g_szPrevDLL[0] = 0;
    ASSERT_TRUE(RemoveModuleExport(g_double, "Peekcore"));
    EXPECT_EQ(LoadPreviewLibrary(), FRAMEFORGE_E_DLL_LOAD);
    EXPECT_EQ(GetModuleLoadCount(g_double), 0) << "freed again";
}

TEST_F(Pevrinw, SettingsTakeTheirDefaultsAndThePlacementIsSaved)
{
    LoadPreviewSettings(); // the key is made now: every default
    EXPECT_TRUE(g_bPreviewDownMix);
    EXPECT_TRUE(g_bPreviewDropMode);
    EXPECT_EQ(g_nLimOfCore, 0);
    EXPECT_EQ(g_nPrevWndX, CW_USEDEFAULT);
    EXPECT_EQ(g_nPrevWndY, CW_USEDEFAULT);
    EXPECT_FALSE(g_bStartMaximized);
    EXPECT_EQ(g_szPrevDLL[0], 0);
    SetNumber("DownMix", 5);
    SetNumber("DropMode", 0);
    SetNumber("NumOfCPU", 8);
    SetNumber("LimOfCPU", 3);
    SetNumber("LimOfPrevCore", 2);
    SetNumber("PrevWndX", 120);
    SetNumber("PrevWndY", 80);
    SetNumber("PrevWndS", 1);
    SetNumber("PrevWndF", 1);
    SetText("PrevDLL", "Mine.dll");
    LoadPreviewSettings();
    // Compared with TRUE itself, since a plain truth check would also accept an unchanged 5.
    EXPECT_EQ(g_bPreviewDownMix, TRUE) << "non-zero is 1";
    EXPECT_FALSE(g_bPreviewDropMode);
    EXPECT_EQ(g_nNumOfCPU, 8);
    EXPECT_EQ(g_nLimOfCPU, 3);
    EXPECT_EQ(g_nLimOfCore, 2);
    EXPECT_EQ(g_nPrevWndX, 120);
    EXPECT_EQ(g_nPrevWndY, 80);
    EXPECT_TRUE(g_bStartMaximized);
    EXPECT_TRUE(g_bStartFullScreen);
    EXPECT_STREQ(g_szPrevDLL, "Mine.dll");
    // 301 bytes with the terminator. The setting falls back to empty rather than keeping
    // "Mine.dll" from the load before or a shortened path.
    SetText("PrevDLL", std::string(300, 'a'));
    SetText("DownMix", "1");
    LoadPreviewSettings();
    EXPECT_EQ(g_szPrevDLL[0], 0) << "longer than 260 bytes: the default";
    EXPECT_TRUE(g_bPreviewDownMix) << "not a DWORD: the default";

    // A negative position is valid, as on a monitor left of the primary one, and must survive
    // being stored as a DWORD.
    g_nPrevWndX = -30;
    g_nPrevWndY = 44;
    g_nPrevWndS = 0;
    g_nPrevWndF = 1;
    SaveWindowPlacement();
    EXPECT_EQ(ReadNumber("PrevWndX"), -30);
    EXPECT_EQ(ReadNumber("PrevWndY"), 44);
    EXPECT_EQ(ReadNumber("PrevWndS"), 0);
    EXPECT_EQ(ReadNumber("PrevWndF"), 1);
}

TEST_F(Pevrinw, OptionsAreDroppedUninterpretedAndAMissingLauncherIsReported)
{
    // "b.MTS" follows "-c" and is still kept, because an option is not taken to have a value; a
    // lone "-" is dropped as well.
    std::vector<std::string> texts { "pevrinw", "-S4", "a.MTS", "-c", "b.MTS", "-" };
    std::vector<char*> vector;
    for (std::string& t : texts)
        vector.push_back(t.data());
    vector.push_back(nullptr);
    // The count passed in includes the program name and the one returned does not, which is the
    // form PreviewInputs takes. The kept pointers move up behind the name and a null closes them.
    EXPECT_EQ(DropOptionArguments(static_cast<int>(texts.size()), vector.data()), 2);
    EXPECT_STREQ(vector[1], "a.MTS");
    EXPECT_STREQ(vector[2], "b.MTS");
    EXPECT_EQ(vector[3], nullptr);

    // No launcher lies beside the test: string 3 with its path, a plain box.
    EXPECT_EQ(StartConverterLauncher(), 0);
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string expected
        = (std::filesystem::path(Utf8(CString(GetProgramFolder()))) / "trandels").string() + " could not execute.";
    EXPECT_EQ(Utf8(boxes[0].text), expected);
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK));
    // A message box given a null caption shows "Error", the Windows default.
    EXPECT_EQ(Utf8(boxes[0].caption), "Error") << "no caption of its own";
    EXPECT_EQ(boxes[0].owner, nullptr);
}

} // namespace
