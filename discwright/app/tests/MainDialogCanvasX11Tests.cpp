// The main dialog's canvas on an Xvfb display of the test's own: the
// pointer moved through XTEST from a second client, the canvas's drawing
// read back with PrintWindow.

#include "discwright/app/tests/MainDialogCanvasFixture.h"

#include "platform/testing/TestMedia.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/tests/WindowPixels.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace canvastest;

bool IsRed(COLORREF colour) { return GetRValue(colour) > 200 && GetGValue(colour) < 60 && GetBValue(colour) < 60; }

class MainDialogCanvasX11 : public MainDialogCanvas {
protected:
    void SetUp() override
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
        m_hands = std::make_unique<CXTestClient>(server.Name());
        ASSERT_TRUE(m_hands->Connected());
        MainDialogCanvas::SetUp();
    }
    void TearDown() override
    {
        MainDialogCanvas::TearDown();
        m_hands.reset();
    }

    // Lets the display's events reach the dialog.
    static void Settle(int milliseconds = 150)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The pointer onto the point the canvas is to take, as a hand on the
    // mouse would bring it there: the snap the dialog adds is allowed for.
    void HandsTo(POINT screen)
    {
        for (int tries = 0; tries < 3; ++tries) {
            const POINT snap = m_dialog->m_SnapOffset;
            m_hands->MoveTo(screen.x + snap.x, screen.y + snap.y);
            Settle();
            if (m_dialog->m_SnapOffset.x == snap.x && m_dialog->m_SnapOffset.y == snap.y)
                return;
        }
    }
    // The canvas's pixel at the page point.
    COLORREF CanvasPixel(const CWindowPixels& pixels, POINT page)
    {
        RECT window {};
        GetWindowRect(m_dialog->m_canvasStatic.GetSafeHwnd(), &window);
        const POINT screen = OnScreen(page);
        return pixels.At(screen.x - window.left, screen.y - window.top);
    }

    std::unique_ptr<CXTestClient> m_hands;
};

TEST_F(MainDialogCanvasX11, ADragMovesTheItemOnTheDrawnCanvas)
{
    const std::filesystem::path red = s_environment->Folder() / "red.png";
    RunTestProgram({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x40", "-frames:v", "1",
                       red.string() },
        s_environment->Folder() / "ffmpeg.log");
    Doc().GetItem(m_picture)->SetPictureFile(WidePath(red), TRUE);
    m_dialog->RefreshCanvas();
    const RECT before = RectOf(m_picture);
    const POINT oldCentre = user::Centre(before);
    const POINT newCentre { oldCentre.x + 150, oldCentre.y + 40 };
    // The picture drawn where the item lies.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const CWindowPixels pixels(m_dialog->m_canvasStatic.GetSafeHwnd(), PW_CLIENTONLY);
            return pixels.Ok() && IsRed(CanvasPixel(pixels, oldCentre));
        },
        30000));
    {
        const CWindowPixels pixels(m_dialog->m_canvasStatic.GetSafeHwnd(), PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        ASSERT_TRUE(IsRed(CanvasPixel(pixels, oldCentre)));
        ASSERT_FALSE(IsRed(CanvasPixel(pixels, newCentre)));
    }

    HandsTo(OnScreen(oldCentre));
    m_hands->Button(1, true);
    Settle();
    for (int step = 1; step <= 5; ++step)
        HandsTo(OnScreen(POINT { oldCentre.x + 30 * step, oldCentre.y + 8 * step }));
    m_hands->Button(1, false);
    // The drop handled: the item has come to its place.
    const auto arrived = [&] {
        const RECT r = RectOf(m_picture);
        return std::abs(r.left - before.left - 150) <= 3 && std::abs(r.top - before.top - 40) <= 3
            && !Actions().empty() && Actions().back() == UNDO_ITEM_MOVED;
    };
    EXPECT_TRUE(PumpUntil(arrived, 30000));
    // And drawn there.
    PumpUntil(
        [&] {
            const CWindowPixels drawn(m_dialog->m_canvasStatic.GetSafeHwnd(), PW_CLIENTONLY);
            return drawn.Ok() && IsRed(CanvasPixel(drawn, user::Centre(RectOf(m_picture))))
                && !IsRed(CanvasPixel(drawn, oldCentre));
        },
        30000);

    const RECT after = RectOf(m_picture);
    EXPECT_NEAR(after.left - before.left, 150, 3);
    EXPECT_NEAR(after.top - before.top, 40, 3);
    const CWindowPixels pixels(m_dialog->m_canvasStatic.GetSafeHwnd(), PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    EXPECT_TRUE(IsRed(CanvasPixel(pixels, user::Centre(after))));
    EXPECT_FALSE(IsRed(CanvasPixel(pixels, oldCentre)));
    EXPECT_EQ(Actions().back(), UNDO_ITEM_MOVED);
}

TEST_F(MainDialogCanvasX11, TheCursorsSnapOffsetMovesThePointer)
{
    // Over an item the move cursor's hot spot lies 16 pixels up and left of
    // the pointer's: the pointer jumps there, and back off the canvas.
    const POINT centre = OnScreen(user::Centre(RectOf(m_picture)));
    m_hands->MoveTo(centre.x, centre.y);
    PumpUntil([&] { return m_dialog->m_SnapOffset.x != 0 && m_hands->Pointer().first != centre.x; }, 30000);
    EXPECT_EQ(m_dialog->m_SnapOffset.x, -16);
    EXPECT_EQ(m_dialog->m_SnapOffset.y, -16);
    EXPECT_EQ(m_hands->Pointer(), (std::pair<int, int> { centre.x - 16, centre.y - 16 }));
    EXPECT_EQ(Canvas().m_nCursorShown, CDvdMenuCanvas::kCursorIds[CDvdMenuCanvas::kCursorMove]);

    RECT dialog {};
    GetWindowRect(*m_dialog, &dialog);
    const POINT outside { dialog.left + 20, dialog.bottom - 20 };
    m_hands->MoveTo(outside.x, outside.y);
    PumpUntil([&] { return m_dialog->m_SnapOffset.x == 0 && m_hands->Pointer().first != outside.x; }, 30000);
    EXPECT_EQ(m_dialog->m_SnapOffset.x, 0);
    EXPECT_EQ(m_dialog->m_SnapOffset.y, 0);
    EXPECT_EQ(m_hands->Pointer(), (std::pair<int, int> { outside.x + 16, outside.y + 16 }));
}

} // namespace
