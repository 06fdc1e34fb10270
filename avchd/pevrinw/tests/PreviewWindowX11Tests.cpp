// The preview window on an Xvfb display of the test's own: what it shows,
// and full screen by double clicks that XTEST makes, with the pointer
// hidden and shown by single clicks.
#include "avchd/pevrinw/tests/PreviewFixture.h"

#include "platform/gdi/Brushes.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/testing/ScreenWait.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <cstdlib>
#include <memory>

namespace {

// Checks the preview window from outside, through a second X client that makes the clicks and
// captures the screen, while the test's own thread pumps the window's messages. The suite sets up
// the server and display once, and each test gets a fresh client. The X server catches up with the
// window only after a while, so states are awaited with PumpUntil or Settled before they are
// compared. The renderer double paints one plain colour, which lets the video area be checked by
// counting pixels.
constexpr COLORREF kVideo = RGB(0, 200, 0);

// COLORREF keeps red in its lowest byte, while the captured pixels have blue there. RGB(0, 200, 0)
// becomes 0x00C800, and a pure red 0x0000FF becomes 0xFF0000.
std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class PreviewWindowX11Test : public PreviewWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // Static, so it lasts beyond this function and serves all tests of the suite.
        static CIsolatedRuntime runtime;
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        // Both variables are set before DisplayBackend is asked for here.
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        // The base resets the globals and registers the resources that making the window needs.
        PreviewWindowTest::SetUp();
        hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(hands->Connected());
    }

    // Made at (100, 80) with no size (held to the smallest a framed window
    // has), then sized by the video.
    void OpenShown()
    {
        // The saved place is read when the window is made, so it has to be set before
        // CreatePreviewWindow.
        g_nPrevWndX = 100;
        g_nPrevWndY = 80;
        ASSERT_EQ(CreatePreviewWindow(), 1);
        m_renderer = new CRendererDouble;
        // At 480 lines the picture is shown whole, and 480 * 4 / 3 gives the 640x480 video area
        // that the pixel counts rely on.
        m_renderer->native = CRendererDouble::CNative { 720, 480, 4, 3 };
        m_renderer->picture = kVideo;
        g_pPreviewRenderer = m_renderer;
        SizePreviewWindowForVideo();
        ASSERT_TRUE(Settled());
        RECT r {};
        GetWindowRect(g_hPreviewWnd, &r);
        // The window's own size changes first and the server's follows, so this waits until both
        // agree.
        ASSERT_TRUE(PumpUntil(nullptr, [&] { return Shown().width == r.right - r.left && Shown().height == r.bottom - r.top; }));
    }
    // Pumps until exactly one window is mapped and the queue reports no paint, so the picture is
    // not captured halfway.
    bool Settled()
    {
        return PumpUntil(nullptr, [&] {
            return hands->MappedWindows().size() == 1 && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0;
        });
    }
    // at() throws when no window is mapped, so one has to be on the screen before this is called.
    CXTestClient::CPlace Shown() { return hands->MappedWindows().at(0); }
    POINT ClientOnScreen(POINT p)
    {
        ClientToScreen(g_hPreviewWnd, &p);
        return p;
    }
    void DoubleClick(POINT screen)
    {
        hands->Click(screen.x, screen.y);
        hands->Click(screen.x, screen.y);
    }
    // Hidden means that each pixel after the first four entries has a zero alpha in its top byte.
    // An answer shorter than four entries counts as not hidden.
    bool CursorHidden()
    {
        const auto image = hands->CursorImage();
        if (image.size() < 4)
            return false;
        for (std::size_t i = 4; i < image.size(); ++i)
            if ((image[i] >> 24) != 0)
                return false;
        return true;
    }

    std::unique_ptr<CXTestClient> hands;
};

TEST_F(PreviewWindowX11Test, ShowsTheToolRowVideoAndStatusBar)
{
    OpenShown();
    // Duration and channels stay 0, so the status text holds the video part alone.
    g_streamInfo.size = 72;
    g_streamInfo.width = 720;
    g_streamInfo.height = 480;
    g_streamInfo.rateNumerator = 30000;
    g_streamInfo.rateDenominator = 1001;
    InvalidateRect(g_hPreviewWnd, nullptr, FALSE);
    ASSERT_TRUE(Settled());
    const POINT origin = ClientOnScreen(POINT { 0, 0 });
    // The predicate never holds, so each wait pumps messages for its full 20 milliseconds. Without
    // that the window could not paint while the test waits for a still picture.
    ASSERT_TRUE(WaitForStillPicture(*hands, origin.x, origin.y, 640, 530, testing_wait::kGenerous,
        [] { PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(20)); }));
    const SIZE client = ClientSize();
    const CScreenImage screen = hands->Capture(origin.x, origin.y, client.cx, client.cy);
    // Takes client coordinates and moves them to the screen, as the captured image is addressed by
    // screen position.
    auto count = [&](LONG x0, LONG y0, LONG x1, LONG y1, COLORREF c) {
        return screen.Count(origin.x + x0, origin.y + y0, origin.x + x1, origin.y + y1, Rgb(c));
    };

    // The video fills the area between the tool row and the status bar.
    EXPECT_EQ(count(0, kToolRowHeight, 640, kToolRowHeight + 480, kVideo), 640 * 480);
    // The strip below the toolbar in the menu bar's colour; the toolbar's
    // face with the two pictures' dark strokes on it.
    RECT bar {};
    GetWindowRect(g_hPreviewToolbar, &bar);
    const LONG barHeight = bar.bottom - bar.top;
    // Without a gap below the toolbar the strip count that follows would have nothing to count.
    ASSERT_LT(barHeight, kToolRowHeight);
    EXPECT_EQ(count(0, barHeight, kToolStripWidth, kToolRowHeight, GetSysColor(COLOR_MENUBAR)),
        kToolStripWidth * (kToolRowHeight - barHeight));
    // Only more than half is asked for, since the pictures cover some of the face.
    EXPECT_GT(count(0, 0, kToolStripWidth, barHeight, GetSysColor(COLOR_BTNFACE)), kToolStripWidth * barHeight / 2);
    EXPECT_GT(count(8, 0, kToolStripWidth, barHeight, RGB(0, 0, 0)), 20);
    // The trackbar over the rest of the row, a tick every hundredth of its
    // thousand: eleven.
    RECT track {};
    GetWindowRect(g_hPreviewTrackbar, &track);
    EXPECT_EQ(track.right - track.left, client.cx - kToolStripWidth);
    int ticks = 0;
    const LONG tickRow = kToolRowHeight / 2 - 2 + 13;
    // Looks along a single row of pixels, so a total of eleven means one dark pixel for each tick,
    // at 0, 100 and so on up to 1000.
    for (LONG x = kToolStripWidth; x < client.cx; ++x)
        ticks += screen.At(origin.x + x, origin.y + tickRow) == Rgb(GetSysColor(COLOR_BTNTEXT)) ? 1 : 0;
    EXPECT_EQ(ticks, 11);
    // The status bar: button face along the bottom, the stream's text in
    // its second part.
    const LONG top = client.cy - g_nStatusHeight;
    EXPECT_GT(count(0, top, client.cx, client.cy, GetSysColor(COLOR_BTNFACE)), client.cx * g_nStatusHeight / 2);
    RECT part {};
    SendMessageA(g_hPreviewStatus, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part));
    // The part's rectangle is relative to the status bar, so the bar's top is added. Two pixels
    // are taken off each side to keep the border out of the count.
    const RECT inside { part.left + 2, top + part.top + 2, part.right - 2, top + part.bottom - 2 };
    const int area = (inside.right - inside.left) * (inside.bottom - inside.top);
    // Pixels that differ from the face are taken as text. This shows that something is written,
    // not what it says.
    EXPECT_GT(area - count(inside.left, inside.top, inside.right, inside.bottom, GetSysColor(COLOR_BTNFACE)), 30);
}

TEST_F(PreviewWindowX11Test, DoubleClicksSwitchFullScreen)
{
    OpenShown();
    const CXTestClient::CPlace framed = Shown();
    EXPECT_EQ(framed.x, 100);
    EXPECT_EQ(framed.y, 80);
    const POINT inVideo = ClientOnScreen(POINT { 320, 200 });

    DoubleClick(inVideo);
    // Waits for the flag and for the server's placement, since the flag alone would not show that
    // the window fills the screen.
    ASSERT_TRUE(PumpUntil(nullptr, [&] {
        return g_bFullScreen && Shown().width == 1024 && Shown().height == 768 && Shown().x == 0 && Shown().y == 0;
    }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(g_hPreviewStatus, nullptr);
    EXPECT_EQ(g_nPrevWndF, 1);
    EXPECT_EQ(g_nPrevWndX, 100);
    EXPECT_EQ(g_nPrevWndY, 80);
    // All of the screen is video: no frame, no controls.
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return hands->Capture(0, 0, 1024, 768).Count(0, 0, 1024, 768, Rgb(kVideo)) == 1024 * 768; }));
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return CursorHidden(); }));

    // Single clicks show and hide the pointer (far enough apart to make no
    // double click).
    hands->Click(500, 400);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return !CursorHidden(); }));
    hands->Click(600, 500);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return CursorHidden(); }));

    // Back: the frame, the controls and the place.
    DoubleClick(POINT { 400, 300 });
    // The size is compared as well as the place, so the frame must come back exactly as it was.
    ASSERT_TRUE(PumpUntil(nullptr, [&] {
        const auto place = Shown();
        return !g_bFullScreen && place.x == framed.x && place.y == framed.y && place.width == framed.width
            && place.height == framed.height;
    }));
    EXPECT_NE(g_hPreviewStatus, nullptr);
    EXPECT_NE(GetWindowLongPtrW(g_hPreviewWnd, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(g_nPrevWndF, 0);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return !CursorHidden(); }));
    ASSERT_TRUE(Settled());
    const POINT origin = ClientOnScreen(POINT { 0, 0 });
    // The video must be painted again at its framed place, below the new tool row, so the capture
    // is repeated until all 307200 pixels match.
    EXPECT_TRUE(PumpUntil(nullptr, [&] {
        return hands->Capture(origin.x, origin.y + kToolRowHeight, 640, 480).Count(origin.x, origin.y + kToolRowHeight,
                   origin.x + 640, origin.y + kToolRowHeight + 480, Rgb(kVideo))
            == 640 * 480;
    }));
}

TEST_F(PreviewWindowX11Test, MaximisedComesBackMaximised)
{
    OpenShown();
    ShowWindow(g_hPreviewWnd, SW_MAXIMIZE);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(g_nPrevWndS, 1);
    // Maximising moves the window, but the saved place stays the one from before.
    EXPECT_EQ(g_nPrevWndX, 100);
    DoubleClick(POINT { 500, 400 });
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return g_bFullScreen && Shown().height == 768; }));
    DoubleClick(POINT { 300, 200 });
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return !g_bFullScreen && IsZoomed(g_hPreviewWnd); }));
    RECT work {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // A maximised window fills the work area, so its corner and width are compared with that and
    // not with the whole screen.
    EXPECT_TRUE(PumpUntil(nullptr, [&] {
        const auto place = Shown();
        return place.x == work.left && place.y == work.top && place.width == work.right - work.left;
    }));
    EXPECT_EQ(g_nPrevWndS, 1);
    EXPECT_EQ(g_nPrevWndF, 0);
}

TEST_F(PreviewWindowX11Test, ScreenSizeChangeReachesTheRenderer)
{
    OpenShown();
    hands->AnnounceScreenSize(800, 600);
    // Exactly one change is expected for each announcement, so a doubled notice would fail here.
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return m_renderer->modeChanges == 1; }));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    // Going back tests a second change and also returns the shared server to the 1024x768 that the
    // full screen tests count on.
    hands->AnnounceScreenSize(1024, 768);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return m_renderer->modeChanges == 2; }));
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

} // namespace
