/*
 * Exercises a square control on which the user drags an arrow to choose a gradient's direction.
 * The plain tests call its functions with no window. The fixture tests put it on a popup parent
 * and feed it real pointer and key input, and the drawing tests read back its pixels. A drag is
 * driven from within: Drag installs a step function on the parent, each notification calls it, and
 * the step sends the next input, so the whole script plays out while the press is being pumped.
 * Windows are shared within one test only, but the resources are registered once per suite, before
 * any picker exists.
 */
#include "discwright/app/CVekGradationDirection.h"
#include "discwright/common/DiscwrightResources.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int kPickerId = 1700;
// Odd, so that one pixel is the exact centre. The client points, offsets and corner rectangles in
// the tests are worked out from this size and must change with it.
constexpr int kSide = 101; // centre (50, 50), arrow radius 50

// One notification as received. x and y are offsets from the centre with y pointing down, so a
// press at client point (90, 50) arrives as (40, 0).
struct CSeen {
    int x, y;
    double angle;
};

// The page the picker sits on: keeps every notification and lets a test
// act on each one (that is how a drag is scripted while its loop runs).
class CPickerParent : public CWnd {
public:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const auto* record = reinterpret_cast<const GradationNotify*>(lParam);
        // Until this check passes, lParam may point to some other notification's record, so only
        // the header is read before it.
        if (record->hdr.idFrom != static_cast<UINT_PTR>(kPickerId) || wParam != kPickerId || record->hdr.code != 0)
            return CWnd::OnNotify(wParam, lParam, result);
        // Stored before the callback runs, so that the count a step receives includes the
        // notification it is handling: the first one is 1.
        seen.push_back(CSeen { record->x, record->y, record->angle });
        if (onNotify)
            onNotify(seen.back());
        *result = 0;
        return TRUE;
    }

    std::vector<CSeen> seen;
    std::function<void(const CSeen&)> onNotify;
};

class GradationDirection : public ::testing::Test {
protected:
    // Before the picker is made: it loads its cursor as it is constructed.
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterDiscwrightResources()); }

    // The classes must be registered before the windows are made, and the parent must exist before
    // its child. The parent is put in the foreground so that sent keys reach this program.
    void SetUp() override
    {
        ASSERT_TRUE(RegisterControlClasses());
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"page", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
        ASSERT_TRUE(m_picker.CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 20, 20, kSide, kSide,
            m_parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPickerId))));
        SetForegroundWindow(m_parent);
        // Drags follow each other closely; none of their presses is a double click.
        SetDoubleClickTime(1);
        // Parks the pointer outside the 200 by 200 parent, so that each test begins with it off
        // the picker.
        user::MoveTo(POINT { 500, 500 });
        user::Pump();
    }
    void TearDown() override
    {
        // Zero makes Windows go back to its default double click time; the setting is system-wide
        // and would outlast the test.
        SetDoubleClickTime(0);
        // A test that failed in the middle of a drag may still hold the capture.
        if (GetCapture() != nullptr)
            ReleaseCapture();
        m_picker.DestroyWindow();
        m_parent.DestroyWindow();
        user::Pump();
    }

    // Turns a point in the picker's client area into the screen point that the input functions
    // need.
    POINT At(int x, int y) const { return user::OnScreen(m_picker, POINT { x, y }); }

    // Presses at a client point and runs the drag the notifications script;
    // a drag that does not end by itself is let go after a few seconds.
    void Drag(int x, int y, std::function<void(const CSeen&, size_t)> step)
    {
        // The limit counts everything in seen, which Drag does not clear. A test that relies on
        // the count passed to its step must therefore clear seen first.
        m_parent.onNotify = [this, step](const CSeen& seen) {
            if (m_parent.seen.size() > 60) {
                ADD_FAILURE() << "the drag did not end";
                // Letting the button go ends the picker's loop; without it a failing script would
                // hang the test run.
                user::Button(MOUSEEVENTF_LEFTUP);
                return;
            }
            step(seen, m_parent.seen.size());
        };
        user::MoveTo(At(x, y));
        user::Button(MOUSEEVENTF_LEFTDOWN);
        // The press is only queued so far. This pump delivers it, and the drag runs inside that
        // delivery. The hook keeps the code of a WM_QUIT that comes back out of the drag.
        user::Pump([this](MSG& msg) {
            if (msg.message == WM_QUIT)
                m_quitCode = static_cast<int>(msg.wParam);
        });
        // The step usually refers to the test's local variables, so it must not be called once
        // Drag has returned.
        m_parent.onNotify = nullptr;
    }

    // Stays -1 until Drag's pump meets a WM_QUIT.
    int m_quitCode { -1 };

    // Declared before the picker, so that the child object is destroyed first.
    CPickerParent m_parent;
    CVekGradationDirection m_picker;
};

// Screen y grows downwards, so it is negated before the angle is taken: (5, -5) lies up and to the
// right and gives 45. Angles below the horizontal come out positive, with (0, 1) giving 270 rather
// than -90.
TEST(GradationAngle, CountsCounterClockwiseFromTheRightWithYDown)
{
    struct CCase {
        int x, y;
        double angle;
    };
    const CCase cases[] = { { 1, 0, 0 }, { 0, -1, 90 }, { -1, 0, 180 }, { 0, 1, 270 }, { 5, -5, 45 }, { 3, 3, 315 } };
    for (const CCase& c : cases)
        EXPECT_NEAR(GradationAngle(c.x, c.y), c.angle, 1e-9) << c.x << ", " << c.y;
}

// SetAngle stores a vector 1000 long, rounded to whole numbers: at 45 degrees both parts are
// 707.1, giving (707, -707). Angles outside one turn wrap, so 450 equals 90 and -90 points down.
// No window is needed.
TEST(GradationSetAngle, PointsTheArrowAtTheAngle)
{
    struct CCase {
        double degrees;
        int x, y;
    };
    const CCase cases[] = { { 0, 1000, 0 }, { 90, 0, -1000 }, { -90, 0, 1000 }, { 450, 0, -1000 }, { 180, -1000, 0 },
        { 45, 707, -707 } };
    CVekGradationDirection picker;
    for (const CCase& c : cases) {
        EXPECT_TRUE(picker.SetAngle(c.degrees));
        EXPECT_EQ(picker.GetVector(), CPoint(c.x, c.y)) << c.degrees;
    }
    // Not a number is refused, and the vector of the last good angle, 45, stays.
    EXPECT_FALSE(picker.SetAngle(std::nan("")));
    EXPECT_EQ(picker.GetVector(), CPoint(707, -707));
}

TEST(GradationSetColors, RefusesNoColoursAndCountsOutsideOneToSeven)
{
    CVekGradationDirection picker;
    // Eight entries, so that even the refused count of 8 stays within the array.
    const COLORREF colours[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_EQ(picker.GetColorCount(), 1);
    EXPECT_TRUE(picker.SetColors(colours, 3));
    EXPECT_FALSE(picker.SetColors(colours, 0));
    EXPECT_FALSE(picker.SetColors(colours, 8));
    EXPECT_FALSE(picker.SetColors(colours, -1));
    EXPECT_FALSE(picker.SetColors(nullptr, 2));
    // The four refused calls left the three colours as they were.
    EXPECT_EQ(picker.GetColorCount(), 3);
    EXPECT_EQ(picker.GetColor(2), 3u);
    // An index past the count reads as 0 instead of failing.
    EXPECT_EQ(picker.GetColor(3), 0u);
    // One colour is its own second colour, so the control paints flat.
    const COLORREF one = RGB(9, 9, 9);
    EXPECT_TRUE(picker.SetColors(&one, 1));
    EXPECT_EQ(picker.GetColor(1), one);
    EXPECT_TRUE(picker.SetColors(colours, 7));
    EXPECT_EQ(picker.GetColor(6), 7u);
}

// The offset (0, 0) has no direction of its own, so the picker reports (1, 0), which is angle 0.
TEST_F(GradationDirection, AClickOnTheCentrePointsRight)
{
    // Starts away from 0, so that the result cannot simply be left over from before.
    ASSERT_TRUE(m_picker.SetAngle(90));
    user::Click(At(50, 50));
    user::Pump();
    ASSERT_FALSE(m_parent.seen.empty());
    // How many notifications a click gives is left open; only their content is fixed.
    for (const CSeen& seen : m_parent.seen) {
        EXPECT_EQ(seen.x, 1);
        EXPECT_EQ(seen.y, 0);
        EXPECT_EQ(seen.angle, 0.0);
    }
    EXPECT_EQ(m_picker.GetVector(), CPoint(1, 0));
    EXPECT_FALSE(m_picker.IsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetFocus(), m_picker.m_hWnd);
}

TEST_F(GradationDirection, ADragNotifiesAsThePointerMovesAndCommitsOnRelease)
{
    // Right of the centre, then above it, then left of it, released there.
    bool released = false;
    // The press gives (40, 0), angle 0. Moving to (50, 10) gives (0, -40), angle 90, and (10, 50)
    // gives (-40, 0), angle 180. Each step waits for the expected offset before it sends the next
    // move.
    Drag(90, 50, [&](const CSeen& seen, size_t) {
        EXPECT_TRUE(m_picker.IsDragging());
        // The page setting the angle back changes nothing while it is held.
        EXPECT_FALSE(m_picker.SetAngle(270));
        EXPECT_EQ(m_picker.GetVector(), CPoint(seen.x, seen.y));
        if (seen.x == 40 && seen.y == 0)
            user::MoveTo(At(50, 10));
        else if (seen.x == 0 && seen.y == -40)
            user::MoveTo(At(10, 50));
        else if (seen.x == -40 && seen.y == 0 && !std::exchange(released, true))
            user::Button(MOUSEEVENTF_LEFTUP);
    });
    std::vector<double> angles;
    // Runs of equal angles are folded into one, since the number of repeats at a position does not
    // matter here.
    for (const CSeen& seen : m_parent.seen)
        if (angles.empty() || angles.back() != seen.angle)
            angles.push_back(seen.angle);
    EXPECT_EQ(angles, (std::vector<double> { 0, 90, 180 }));
    EXPECT_EQ(m_picker.GetVector(), CPoint(-40, 0));
    EXPECT_FALSE(m_picker.IsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
    // Accepted again now that the drag is over; during the drag the same call was refused.
    EXPECT_TRUE(m_picker.SetAngle(270));

    // What the release showed is what a cancelled drag comes back to.
    EXPECT_TRUE(m_picker.SetAngle(0));
    // SetAngle(0) left the vector (1000, 0), and this drag commits (-40, 0) over it. The cancelled
    // drag that follows can then show which of the two is restored.
    released = false;
    Drag(50, 90, [&](const CSeen& seen, size_t) {
        if (seen.x == 0 && seen.y == 40)
            user::MoveTo(At(10, 50));
        else if (seen.x == -40 && !std::exchange(released, true))
            user::Button(MOUSEEVENTF_LEFTUP);
    });
    // Cleared so that the next drag's first notification has count 1 and triggers Escape.
    m_parent.seen.clear();
    Drag(50, 10, [&](const CSeen&, size_t count) {
        if (count == 1)
            user::Key(VK_ESCAPE);
    });
    // One for the press and one for the direction put back.
    ASSERT_EQ(m_parent.seen.size(), 2u);
    EXPECT_EQ(m_parent.seen.back().x, -40);
    EXPECT_EQ(m_parent.seen.back().y, 0);
}

// Each way of cancelling is tried on the same drag: press at the right, move below the centre,
// then cancel. The direction set before, 90, must come back through exactly one further
// notification.
TEST_F(GradationDirection, EscapeTheRightButtonOrALostCaptureRestoreTheDirection)
{
    enum class Cancel { Escape, EscapeHeld, RightButton, Capture };
    for (const Cancel how : { Cancel::Escape, Cancel::EscapeHeld, Cancel::RightButton, Cancel::Capture }) {
        SCOPED_TRACE(static_cast<int>(how));
        ASSERT_TRUE(m_picker.SetAngle(90));
        m_parent.seen.clear();
        size_t cancelledAt = 0;
        Drag(90, 50, [&](const CSeen& seen, size_t count) {
            // The first notification moves the pointer to (50, 90), which gives (0, 40). Any other
            // one that is not the awaited offset, and those after the cancelling, do nothing.
            if (cancelledAt != 0 || !(seen.x == 0 && seen.y == 40))
                return count == 1 ? user::MoveTo(At(50, 90)) : void();
            cancelledAt = count;
            if (how == Cancel::Escape)
                user::Key(VK_ESCAPE);
            else if (how == Cancel::EscapeHeld) {
                // Only the key press is sent, so the drag must end without waiting for the key to
                // come up. The release follows after the checks.
                INPUT in {};
                in.type = INPUT_KEYBOARD;
                in.ki.wVk = VK_ESCAPE;
                user::Send(in);
            } else if (how == Cancel::RightButton) {
                user::Button(MOUSEEVENTF_RIGHTDOWN);
                user::Button(MOUSEEVENTF_RIGHTUP);
            } else {
                // Giving the capture to the parent takes it away from the picker in the middle of
                // its loop.
                SetCapture(m_parent);
            }
        });
        ASSERT_NE(cancelledAt, 0u);
        // One more notification, with the direction kept before the drag.
        ASSERT_EQ(m_parent.seen.size(), cancelledAt + 1);
        EXPECT_EQ(m_parent.seen.back().x, 0);
        // The vector that SetAngle(90) stored, at its full length of 1000 and not at the length of
        // a drag offset.
        EXPECT_EQ(m_parent.seen.back().y, -1000);
        EXPECT_EQ(m_parent.seen.back().angle, 90.0);
        EXPECT_EQ(m_picker.GetVector(), CPoint(0, -1000));
        EXPECT_FALSE(m_picker.IsDragging());
        // A window that took the capture keeps it.
        EXPECT_EQ(GetCapture(), how == Cancel::Capture ? m_parent.m_hWnd : nullptr);
        if (how == Cancel::EscapeHeld) {
            INPUT in {};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = VK_ESCAPE;
            in.ki.dwFlags = KEYEVENTF_KEYUP;
            user::Send(in);
        }
        // Needed for the case where the parent took the capture. The left button is still down in
        // all four cases and has to come up before the next round presses it.
        ReleaseCapture();
        user::Button(MOUSEEVENTF_LEFTUP);
        user::Pump();
        // The late release of the button belongs to no drag and must not notify.
        EXPECT_EQ(m_parent.seen.size(), cancelledAt + 1);
    }
}

TEST_F(GradationDirection, AQuitOrTheWindowGoingEndsTheDragAsCancelled)
{
    ASSERT_TRUE(m_picker.SetAngle(180));
    // The quit is posted from the second notification, and the third must bring back 180.
    Drag(90, 50, [&](const CSeen&, size_t count) {
        if (count == 2)
            PostQuitMessage(7);
    });
    ASSERT_EQ(m_parent.seen.size(), 3u);
    EXPECT_EQ(m_parent.seen.back().angle, 180.0);
    EXPECT_FALSE(m_picker.IsDragging());
    // The quit is there again for the program's own loop.
    EXPECT_EQ(m_quitCode, 7);
    user::Button(MOUSEEVENTF_LEFTUP);
    user::Pump();

    m_parent.seen.clear();
    Drag(90, 50, [&](const CSeen&, size_t count) {
        if (count == 2)
            ::DestroyWindow(m_picker);
    });
    // With its window gone the picker sends nothing more, so no third notification restores the
    // direction.
    EXPECT_EQ(m_parent.seen.size(), 2u);
    EXPECT_EQ(m_picker.m_hWnd, nullptr);
    EXPECT_FALSE(m_picker.IsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
    user::Button(MOUSEEVENTF_LEFTUP);
    user::Pump();
}

// Loading the same shared cursor twice returns the same handle, so handles can be compared to tell
// which cursor is showing.
TEST_F(GradationDirection, ShowsItsCursorOverTheClientAreaAndTheArrowAfterLeaving)
{
    const HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), MakeCursorId(CVekGradationDirection::kCursorId));
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(GetCursorPicture(own, nullptr, nullptr));
    user::MoveTo(At(30, 30));
    user::Pump();
    EXPECT_EQ(GetCursor(), own);
    // Lies outside the parent as well as the picker.
    user::MoveTo(POINT { 600, 600 });
    user::Pump();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

// Adds pixel reading to the same pair of windows. Coordinates are client coordinates, with (0, 0)
// at the top left.
class GradationDrawing : public GradationDirection {
protected:
    // Each pixel of the picker's client area.
    static COLORREF Pixel(const CWindowPixels& pixels, POINT p) { return pixels.At(p.x, p.y); }
};

TEST_F(GradationDrawing, OneColourPaintsTheControlFlat)
{
    const COLORREF colour = RGB(200, 30, 40);
    ASSERT_TRUE(m_picker.SetColors(&colour, 1));
    // Two angles, because a flat fill must not change with the direction.
    for (const double angle : { 0.0, 123.0 }) {
        ASSERT_TRUE(m_picker.SetAngle(angle));
        const CWindowPixels pixels(m_picker, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        // Away from the arrow (it stays within 0.9 of the radius).
        for (const RECT corner : { RECT { 0, 0, 12, 12 }, RECT { 89, 0, 101, 12 }, RECT { 0, 89, 12, 101 },
                 RECT { 89, 89, 101, 101 } })
            EXPECT_EQ(pixels.Count(corner, colour), 144) << angle;
        // The three counts must add up to all 10201 pixels, so no blended or stray colour may
        // appear anywhere.
        EXPECT_EQ(pixels.Count(RECT { 0, 0, kSide, kSide }, colour) + pixels.Count(RECT { 0, 0, kSide, kSide }, 0)
                + pixels.Count(RECT { 0, 0, kSide, kSide }, RGB(255, 255, 255)),
            kSide * kSide);
    }
}

// Checks the ramp and the arrow at the four axis directions and at one slanted angle, where
// rounding matters on both axes.
TEST_F(GradationDrawing, TwoColoursRunFromTheTailToTheArrowWhoseTipIsWhiteEdgedInBlack)
{
    const COLORREF colours[] = { RGB(255, 0, 0), RGB(0, 0, 255) };
    ASSERT_TRUE(m_picker.SetColors(colours, 2));
    for (const int angle : { 0, 90, 180, 270, 30 }) {
        SCOPED_TRACE(angle);
        ASSERT_TRUE(m_picker.SetAngle(angle));
        const CWindowPixels pixels(m_picker, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        const double a = angle * 3.14159265358979 / 180;
        const double dx = std::cos(a), dy = -std::sin(a); // on the screen
        // Gives the pixel a distance ahead along the arrow and a distance aside from it, where
        // positive is to the right of its heading on the screen. At angle 0, along(45, 20) is (95,
        // 70).
        const auto along = [&](double ahead, double aside) {
            return POINT { 50 + static_cast<int>(std::lround(dx * ahead - dy * aside)),
                50 + static_cast<int>(std::lround(dy * ahead + dx * aside)) };
        };
        // Near the edge on either side, clear of the arrow.
        for (const double aside : { -20.0, 20.0 }) {
            const COLORREF arrowSide = Pixel(pixels, along(45, aside));
            const COLORREF tailSide = Pixel(pixels, along(-45, aside));
            // Asks only for a clear lead of one colour, because the ramp need not have reached its
            // end colour at these points.
            EXPECT_GT(GetBValue(arrowSide), GetRValue(arrowSide) + 100) << std::hex << arrowSide;
            EXPECT_GT(GetRValue(tailSide), GetBValue(tailSide) + 100) << std::hex << tailSide;
        }
        // The tip as the picker places it, white, and black just beyond.
        const POINT tip { 50 + static_cast<int>(std::cos(a) * 45 + 0.5), 50 + static_cast<int>(-std::sin(a) * 45 + 0.5) };
        EXPECT_EQ(Pixel(pixels, tip), RGB(255, 255, 255));
        const POINT beyond { tip.x + static_cast<int>(std::lround(dx)), tip.y + static_cast<int>(std::lround(dy)) };
        EXPECT_EQ(Pixel(pixels, beyond), RGB(0, 0, 0));
        // The centre is a white pixel in a black dot.
        EXPECT_EQ(Pixel(pixels, POINT { 50, 50 }), RGB(255, 255, 255));
    }
}

} // namespace
