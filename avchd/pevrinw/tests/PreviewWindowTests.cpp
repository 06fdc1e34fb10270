// The preview window without a display: the sizing for a video, the video
// area given to the renderer, the status texts and parts, the tool row's
// requests, closing, and the placement kept across full screen.
#include "avchd/pevrinw/tests/PreviewFixture.h"

#include "platform/ui/AnsiWindows.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/tests/UserInput.h"

#include <cstring>
#include <vector>

namespace {

// Drives the preview window with sent messages and simulated input, then checks the window
// handles, the controls, the shared globals and what the renderer double recorded. Tests start
// with the fixture's Open, which makes the window, attaches a renderer and sizes the window for
// the video. Sent messages act before SendMessageA returns, while simulated mouse and key input
// needs a user::Pump before its effect can be checked. Paints are forced with InvalidateRect
// followed by UpdateWindow. The globals carry state between steps, so a test resets a request flag
// before it provokes the next one.
std::string StatusText(int part)
{
    char text[512] = "";
    SendMessageA(g_hPreviewStatus, SB_GETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
    return text;
}

// Gives the outer frame in screen coordinates, so that windows with different parents can be
// compared directly.
RECT ScreenRect(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

// The width comes from the aspect ratio and not from the pixel width: 1440x1080 at 16:9 is halved
// to 540 lines, and 540 * 16 / 9 gives 960.
TEST_F(PreviewWindowTest, ClientSizeFollowsTheVideo)
{
    struct CCase {
        const char* name;
        std::optional<CRendererDouble::CNative> native;
        LONG width, videoHeight;
    };
    // The 480 and 576 line cases keep their height and the 720 and 1080 line ones are halved. For
    // 576 lines at 16:9 the width is 576 * 16 / 9 = 1024. Without a native size, or with an aspect
    // height of 0 that cannot be divided by, 960x540 is expected.
    const CCase cases[] = {
        { "full HD, halved", CRendererDouble::CNative { 1920, 1080, 16, 9 }, 960, 540 },
        { "anamorphic 1440, halved", CRendererDouble::CNative { 1440, 1080, 16, 9 }, 960, 540 },
        { "720 lines, halved", CRendererDouble::CNative { 1280, 720, 16, 9 }, 640, 360 },
        { "480 lines 4:3, whole", CRendererDouble::CNative { 720, 480, 4, 3 }, 640, 480 },
        { "576 lines 16:9, whole", CRendererDouble::CNative { 720, 576, 16, 9 }, 1024, 576 },
        { "no native size", std::nullopt, 960, 540 },
        { "aspect height 0", CRendererDouble::CNative { 720, 480, 4, 0 }, 960, 540 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.native);
        // A height of 0 would let the sum below pass without a status bar.
        ASSERT_GT(g_nStatusHeight, 0);
        const SIZE client = ClientSize();
        EXPECT_EQ(client.cx, c.width);
        EXPECT_EQ(client.cy, c.videoHeight + kToolRowHeight + g_nStatusHeight);
        // Open drops an earlier renderer but not an earlier window, so the window has to go here
        // before the next round. Clearing m_renderer after its release keeps Open and TearDown
        // from releasing it twice.
        DestroyWindow(g_hPreviewWnd);
        g_pPreviewRenderer = nullptr;
        m_renderer->Release();
        m_renderer = nullptr;
    }
}

TEST_F(PreviewWindowTest, VideoAreaLeavesOutTheToolRowAndStatusBarUntilFullScreen)
{
    Open();
    ASSERT_FALSE(m_renderer->positions.empty());
    EXPECT_EQ(m_renderer->positions.back().left, 0);
    EXPECT_EQ(m_renderer->positions.back().top, kToolRowHeight);
    EXPECT_EQ(m_renderer->positions.back().right, 960);
    EXPECT_EQ(m_renderer->positions.back().bottom, kToolRowHeight + 540);
    EXPECT_EQ(m_renderer->repaintedWindow, g_hPreviewWnd);

    // Every paint repaints the video.
    const int before = m_renderer->repaints;
    // UpdateWindow paints at once, but only if something is invalid, so each pair gives exactly
    // one paint and the repaint count can be compared exactly.
    InvalidateRect(g_hPreviewWnd, nullptr, FALSE);
    UpdateWindow(g_hPreviewWnd);
    EXPECT_EQ(m_renderer->repaints, before + 1);
    InvalidateRect(g_hPreviewWnd, nullptr, FALSE);
    UpdateWindow(g_hPreviewWnd);
    EXPECT_EQ(m_renderer->repaints, before + 2);

    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    UpdateWindow(g_hPreviewWnd);
    RECT desktop {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    // The last recorded position counts, since the list also holds those from before the switch.
    // In full screen the area starts at 0, 0, with no room kept for the tool row.
    const RECT area = m_renderer->positions.back();
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, desktop.right - desktop.left);
    EXPECT_EQ(area.bottom, desktop.bottom - desktop.top);
}

TEST_F(PreviewWindowTest, DisplayChangeReachesTheRenderer)
{
    Open();
    SendMessageA(g_hPreviewWnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    EXPECT_EQ(m_renderer->modeChanges, 1);
    // With no renderer attached the message must still be handled. The fixture keeps its own
    // pointer, so the double can still be asked and its count must stay at 1.
    g_pPreviewRenderer = nullptr;
    SendMessageA(g_hPreviewWnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    EXPECT_EQ(m_renderer->modeChanges, 1);
}

TEST_F(PreviewWindowTest, SavedPlaceOffTheWorkAreaMovesToTheDesktopCorner)
{
    RECT work {}, desktop {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Both coordinates lie 500 pixels beyond the work area, so no part of the window could be seen
    // there.
    g_nPrevWndX = work.right + 500;
    g_nPrevWndY = work.bottom + 500;
    Open();
    EXPECT_EQ(ScreenRect(g_hPreviewWnd).left, desktop.left);
    EXPECT_EQ(ScreenRect(g_hPreviewWnd).top, desktop.top);
    // Open would make a second window beside this one. The saved place is set only after the
    // window is gone.
    DestroyWindow(g_hPreviewWnd);

    // One that reaches into the work area keeps its place.
    g_nPrevWndX = work.left + 40;
    g_nPrevWndY = work.top + 30;
    Open();
    EXPECT_EQ(ScreenRect(g_hPreviewWnd).left, work.left + 40);
    EXPECT_EQ(ScreenRect(g_hPreviewWnd).top, work.top + 30);
}

TEST_F(PreviewWindowTest, StatusTextsOfTheStream)
{
    struct CCase {
        const char* name;
        StreamInfo info;
        const char* text;
    };
    // Durations count 90000 to the second: 3725 * 90000 + 45000 is 3725.5 seconds, shown as
    // 01:02:05 (3725.50sec).
    auto info = [](int64_t duration, int32_t width, int32_t height, int32_t progressive, int32_t num, int32_t den,
                    int32_t channels, int32_t rate) {
        StreamInfo s {};
        s.size = 72;
        s.duration = duration;
        s.width = width;
        s.height = height;
        s.progressive = progressive;
        s.rateNumerator = num;
        s.rateDenominator = den;
        s.channels = channels;
        s.sampleRate = rate;
        return s;
    };
    // A part that is not known is left out whole: duration 0, width and height 0, or 0 channels.
    // The length and video parts end with a space and each part starts with one, hence the double
    // spaces between parts and the trailing space when no audio follows. A rate denominator of 0
    // drops only the rate, and 30000 / 1001 is shown as 29.97.
    const CCase cases[] = {
        { "everything, 29.97 interlaced", info(3725LL * 90000 + 45000, 1920, 1080, 0, 30000, 1001, 2, 48000),
            " Length = 01:02:05 (3725.50sec)  Video = 1920x1080i 29.97fps  Audio = 2ch 48kHz" },
        { "25 progressive, 44.1 kHz", info(90000, 1280, 720, 1, 25, 1, 6, 44100),
            " Length = 00:00:01 (1.00sec)  Video = 1280x720p 25fps  Audio = 6ch 44.1kHz" },
        { "59.94, no audio", info(0, 1440, 1080, 0, 60000, 1001, 0, 0), " Video = 1440x1080i 59.94fps " },
        { "no duration, no video", info(0, 0, 0, 0, 0, 0, 2, 32000), " Audio = 2ch 32kHz" },
        { "a rate without denominator", info(0, 720, 480, 0, 30000, 0, 0, 0), " Video = 720x480i " },
        { "nothing known", info(0, 0, 0, 0, 0, 0, 0, 0), "" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        char text[256];
        FormatStreamStatus(c.info, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }

    // The window shows them in part 1 at its next paint, the notice in part 2.
    Open();
    // The stream data is set after Open has painted, so the text can only come from the paint
    // forced here.
    g_streamInfo = cases[0].info;
    InvalidateRect(g_hPreviewWnd, nullptr, FALSE);
    UpdateWindow(g_hPreviewWnd);
    EXPECT_EQ(StatusText(1), cases[0].text);
    EXPECT_FALSE(StatusText(2).empty());
}

TEST_F(PreviewWindowTest, StatusPartsFollowTheWidth)
{
    Open();
    // The odd widths exercise the rounding: for a client width of 333 the edges would be 56 and
    // 233, as the integer division cuts off 56.61 and 233.1.
    for (int width : { 960, 333, 1201 }) {
        SCOPED_TRACE(width);
        RECT frame = ScreenRect(g_hPreviewWnd);
        // The width given is that of the frame. The expected edges are worked out from the client
        // width read back afterwards.
        SetWindowPos(g_hPreviewWnd, nullptr, 0, 0, width, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
        const LONG client = ClientSize().cx;
        int edges[3] {};
        // The message returns the number of parts and fills in their right edges. The last edge
        // must be the client width itself.
        ASSERT_EQ(SendMessageA(g_hPreviewStatus, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges)), 3);
        EXPECT_EQ(edges[0], client * 17 / 100);
        EXPECT_EQ(edges[1], client * 70 / 100);
        EXPECT_EQ(edges[2], client);
        // The bar lies along the bottom, the window's width.
        RECT bar = ScreenRect(g_hPreviewStatus), inner {};
        GetClientRect(g_hPreviewWnd, &inner);
        // The client corner is turned into screen coordinates because the bar's rectangle is
        // already in them.
        POINT bottom { inner.right, inner.bottom };
        ClientToScreen(g_hPreviewWnd, &bottom);
        EXPECT_EQ(bar.bottom, bottom.y);
        EXPECT_EQ(bar.right - bar.left, client);
    }
}

TEST_F(PreviewWindowTest, ToolbarClicksAskToPlayOrPause)
{
    Open();
    ASSERT_NE(g_hPreviewToolbar, nullptr);
    EXPECT_EQ(GetDlgCtrlID(g_hPreviewToolbar), IDC_PREVIEW_TOOLBAR);
    EXPECT_EQ(GetParent(g_hPreviewToolbar), g_hToolStrip);
    // TB_GETITEMRECT takes a button's index, counted with the separator at 0, and answers in the
    // toolbar's own coordinates, so the centre is converted to the screen for the simulated mouse.
    auto buttonPoint = [](int index) {
        RECT r {};
        EXPECT_TRUE(SendMessageA(g_hPreviewToolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        return user::OnScreen(g_hPreviewToolbar, user::Centre(r));
    };
    // Play and pause raise the same flag, so it is cleared before each click to show that this
    // button set it.
    for (int index : { 1, 2 }) {
        SCOPED_TRACE(index);
        g_nPlayPauseRequest = 0;
        user::Click(buttonPoint(index));
        user::Pump();
        EXPECT_EQ(g_nPlayPauseRequest, 1);
    }

    // A disabled button asks for nothing.
    EnableToolbarButtons(FALSE, TRUE);
    // These messages take command identifiers, unlike the index used for the rectangles.
    EXPECT_FALSE(SendMessageA(g_hPreviewToolbar, TB_ISBUTTONENABLED, IDM_PREVIEW_PLAY, 0));
    EXPECT_TRUE(SendMessageA(g_hPreviewToolbar, TB_ISBUTTONENABLED, IDM_PREVIEW_PAUSE, 0));
    g_nPlayPauseRequest = 0;
    user::Click(buttonPoint(1));
    user::Pump();
    EXPECT_EQ(g_nPlayPauseRequest, 0);
    // A click on the separator neither.
    user::Click(buttonPoint(0));
    user::Pump();
    EXPECT_EQ(g_nPlayPauseRequest, 0);
}

TEST_F(PreviewWindowTest, TrackbarDragSeeksOnlyAtTheRelease)
{
    Open();
    ASSERT_NE(g_hPreviewTrackbar, nullptr);
    EXPECT_EQ(SendMessageA(g_hPreviewTrackbar, TBM_GETRANGEMAX, 0, 0), kTrackbarRange);
    // The drag is followed by a replaced window procedure, so the test first makes sure that it is
    // in place.
    EXPECT_EQ(GetWindowLongPtrA(g_hPreviewTrackbar, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&TrackbarSubclassProc));
    RECT bar {};
    GetClientRect(g_hPreviewTrackbar, &bar);
    EXPECT_EQ(bar.bottom, kToolRowHeight);
    // The thumb at position 0 sits at the channel's left end.
    const POINT thumb = user::OnScreen(g_hPreviewTrackbar, POINT { 13, bar.bottom / 2 - 2 });
    user::MoveTo(thumb);
    user::Button(MOUSEEVENTF_LEFTDOWN);
    user::Pump();
    EXPECT_TRUE(g_bTrackbarHeld);
    user::MoveTo(POINT { thumb.x + 300, thumb.y });
    user::Pump();
    // While the button is held the target follows the thumb but no seek is requested, so a drag
    // does not cause a seek at each step.
    EXPECT_GT(g_nSeekTarget, 0);
    EXPECT_EQ(g_nSeekRequest, 0);
    // Kept from before the release, to show that letting go requests the seek without changing the
    // target.
    const int target = g_nSeekTarget;
    user::Button(MOUSEEVENTF_LEFTUP);
    user::Pump();
    EXPECT_FALSE(g_bTrackbarHeld);
    EXPECT_EQ(g_nSeekRequest, 1);
    EXPECT_EQ(g_nSeekTarget, target);

    // A key moves it at once.
    g_nSeekRequest = 0;
    // Keys go to the window with the focus, so the trackbar needs it first. End jumps to the top
    // of the range, and the request is set without any release of the mouse.
    SetFocus(g_hPreviewTrackbar);
    user::Key(VK_END);
    user::Pump();
    EXPECT_EQ(g_nSeekRequest, 1);
    EXPECT_EQ(g_nSeekTarget, kTrackbarRange);
}

TEST_F(PreviewWindowTest, CloseSetsTheStopFlagAndLeavesTheWindow)
{
    Open();
    SendMessageA(g_hPreviewWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_nStopRequest, 1);
    EXPECT_TRUE(IsWindow(g_hPreviewWnd));
    // Closing takes the replaced window procedure off the trackbar while the window still exists.
    EXPECT_NE(GetWindowLongPtrA(g_hPreviewTrackbar, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&TrackbarSubclassProc));
    // Destroyed by the preview loop: the window is forgotten and the loop told.
    DestroyWindow(g_hPreviewWnd);
    EXPECT_EQ(g_hPreviewWnd, nullptr);
    MSG msg;
    // Destroying the window leaves WM_QUIT in the queue. The filter takes just that message,
    // whatever else is waiting.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(PreviewWindowTest, PlacementIsKeptOutsideFullScreen)
{
    Open();
    SetWindowPos(g_hPreviewWnd, nullptr, 70, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The move alone updates the saved place, with no close or save step. The two flags stay 0 as
    // the window is neither maximised nor in full screen.
    EXPECT_EQ(g_nPrevWndX, 70);
    EXPECT_EQ(g_nPrevWndY, 60);
    EXPECT_EQ(g_nPrevWndS, 0);
    EXPECT_EQ(g_nPrevWndF, 0);
    const RECT framed = ScreenRect(g_hPreviewWnd);

    // The switch makes the callback show everything again.
    g_nLastFilePercent = g_nLastJobPercent = g_nLastTrackbarPos = g_nLastElapsed = 5;
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    // All four were set to 5, so finding kNothingShown in each proves that the switch reset them.
    for (int last : { g_nLastFilePercent, g_nLastJobPercent, g_nLastTrackbarPos, g_nLastElapsed })
        EXPECT_EQ(last, kNothingShown);
    EXPECT_TRUE(g_bFullScreen);
    EXPECT_EQ(g_nPrevWndF, 1);
    // The window now covers the desktop, yet the saved place must still be the framed one, or the
    // way back would be lost.
    EXPECT_EQ(g_nPrevWndX, 70);
    EXPECT_EQ(g_nPrevWndY, 60);
    EXPECT_EQ(g_hPreviewStatus, nullptr);
    EXPECT_EQ(g_hPreviewTrackbar, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(g_hPreviewWnd, GWL_STYLE) & WS_CAPTION, 0);

    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_FALSE(g_bFullScreen);
    EXPECT_EQ(g_nPrevWndF, 0);
    const RECT back = ScreenRect(g_hPreviewWnd);
    EXPECT_EQ(back.left, framed.left);
    EXPECT_EQ(back.top, framed.top);
    EXPECT_EQ(back.right, framed.right);
    EXPECT_EQ(back.bottom, framed.bottom);
    EXPECT_NE(g_hPreviewStatus, nullptr);
    // The controls were gone in full screen, so the new trackbar has to be given its window
    // procedure again.
    EXPECT_EQ(GetWindowLongPtrA(g_hPreviewTrackbar, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&TrackbarSubclassProc));

    // Maximised: said so, and the place before it kept.
    ShowWindow(g_hPreviewWnd, SW_MAXIMIZE);
    EXPECT_EQ(g_nPrevWndS, 1);
    EXPECT_EQ(g_nPrevWndX, 70);
    // Once into full screen and once back: the maximised state must survive the round trip.
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_TRUE(IsZoomed(g_hPreviewWnd));
    EXPECT_EQ(g_nPrevWndS, 1);
}

TEST_F(PreviewWindowTest, ClicksInFullScreenShowAndHideTheCursor)
{
    Open();
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDOWN, 0, 0); // framed: nothing
    // ShowCursor returns the count after the change. TearDown leaves it at 0, so a result of 1
    // shows that the click in the framed window did not touch it.
    EXPECT_EQ(ShowCursor(TRUE), 1);
    ShowCursor(FALSE);
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    // Raises the count and lowers it again, which returns the current count unchanged. The pointer
    // is visible at 0 or above.
    auto count = [] {
        ShowCursor(TRUE);
        return ShowCursor(FALSE);
    };
    EXPECT_LT(count(), 0);
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDOWN, 0, 0);
    EXPECT_GE(count(), 0);
    SendMessageA(g_hPreviewWnd, WM_RBUTTONDOWN, 0, 0);
    EXPECT_LT(count(), 0);
    // Leaving full screen must show the pointer again, even though the right click had just hidden
    // it.
    SendMessageA(g_hPreviewWnd, WM_LBUTTONDBLCLK, 0, 0);
    EXPECT_GE(count(), 0);
}

} // namespace
namespace {

// A paint must not ask for another: the status bar drawn over the video,
// the toolbar and trackbar laid out again, and then the queue is quiet.
TEST_F(PreviewWindowTest, PaintingSettles)
{
    Open();
    // The first round also handles what opening the window left in the queue; the second begins
    // with an emptied one.
    for (int round = 0; round < 2; ++round) {
        InvalidateRect(g_hPreviewWnd, nullptr, FALSE);
        MSG msg;
        int handled = 0;
        // WM_PAINT keeps coming while any part of the window is invalid, so a paint that
        // invalidates again would never let this loop end. The limit of 200 turns that into a
        // failed check.
        while (handled < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            ++handled;
        }
        EXPECT_LT(handled, 200);
    }
}

} // namespace
