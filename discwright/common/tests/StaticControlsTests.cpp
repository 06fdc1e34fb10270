// The owner-drawn statics: the mouse handed to the parent, the focus loss
// told to it, and backgrounds never erased.

#include "discwright/common/CStaticButton.h"
#include "discwright/common/CStaticFrame.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT WM_TEST_FOCUS_LOST = WM_USER + 0xB8;

// A parent that writes down the messages it is interested in.
class CRecordingParent : public CWnd {
public:
    struct CRecord {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<CRecord> records;

    // The message is written down first and then handled as usual, so recording does not change
    // how the parent behaves.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TEST_FOCUS_LOST || (message >= WM_MOUSEFIRST && message <= 0x020D))
            records.push_back({ message, wParam, lParam });
        return CWnd::WindowProc(message, wParam, lParam);
    }

    int CountOf(UINT message) const
    {
        int n = 0;
        for (const CRecord& r : records)
            n += r.message == message ? 1 : 0;
        return n;
    }
};

// The static's own procedure sees a mouse message only when the
// pre-translation left it through.
class CCountingStaticButton : public CStaticButton {
public:
    int mouseMessages { 0 };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= WM_MOUSEFIRST && message <= 0x020D)
            ++mouseMessages;
        return CStaticButton::WindowProc(message, wParam, lParam);
    }
};

using user::PumpAsProgram;

// The erase answers done and leaves the context as it was.
bool AnswersTheEraseWithoutErasing(CWnd& control)
{
    // A pixel of a known colour serves as the probe: a control that erased would paint over it,
    // and one that left the erase to others would not answer TRUE.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, RGB(1, 2, 3));
    const bool answered = control.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)) == TRUE;
    const bool kept = GetPixel(dc, 1, 1) == RGB(1, 2, 3);
    // The context goes first, because a bitmap cannot be deleted while it is selected into one.
    DeleteDC(dc);
    DeleteObject(bitmap);
    return answered && kept;
}

class StaticButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterControlClasses());
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
        // Created as a plain SS_LEFT static, so the owner-drawn type that a test finds later comes
        // from the subclassing.
        const HWND item = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_LEFT, 20, 10, 160, 90, m_parent,
            reinterpret_cast<HMENU>(uintptr_t { 1280 }), nullptr, nullptr);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(m_static.SubclassWindow(item));
        ASSERT_TRUE(m_other.CreateEx(0, u"Button", u"other", WS_CHILD | WS_VISIBLE, 200, 150, 60, 20, m_parent, nullptr));
        PumpAsProgram();
        // Messages caused by the setup are handled and dropped, so records[0] belongs to the test.
        m_parent.records.clear();
    }

    // The focus is given to the static and checked before it moves to the button, since without it
    // there would be no loss to report. The pump then delivers what the static has posted to its
    // parent.
    void MoveFocusAway()
    {
        ::SetFocus(m_static);
        ASSERT_EQ(::GetFocus(), m_static.m_hWnd);
        ::SetFocus(m_other);
        PumpAsProgram();
    }

    CRecordingParent m_parent;
    CCountingStaticButton m_static;
    CWnd m_other;
};

TEST_F(StaticButton, BecomesOwnerDrawnAndKeepsItsBackground)
{
    EXPECT_EQ(m_static.GetStyle() & SS_TYPEMASK, SS_OWNERDRAW);
    EXPECT_TRUE(m_static.IsKindOf(RUNTIME_CLASS(CStatic)));
    EXPECT_TRUE(AnswersTheEraseWithoutErasing(m_static));
}

// Here m_nNotifyMessage keeps its initial value. The loss is repeated so that a message posted
// late or only the second time would show too.
TEST_F(StaticButton, WithoutANotifyMessageAFocusLossPostsNothing)
{
    MoveFocusAway();
    MoveFocusAway();
    EXPECT_TRUE(m_parent.records.empty());
}

TEST_F(StaticButton, EachFocusLossPostsTheNotifyMessageOnce)
{
    // The parent chooses the message number; the static adds nothing to it, so both parameters
    // arrive as zero.
    m_static.m_nNotifyMessage = WM_TEST_FOCUS_LOST;
    MoveFocusAway();
    // An assertion and not an expectation, because the lines below index the first record.
    ASSERT_EQ(m_parent.CountOf(WM_TEST_FOCUS_LOST), 1);
    EXPECT_EQ(m_parent.records[0].wParam, 0u);
    EXPECT_EQ(m_parent.records[0].lParam, 0);
    MoveFocusAway();
    EXPECT_EQ(m_parent.CountOf(WM_TEST_FOCUS_LOST), 2);
}

// The static stands at (20, 10) in its parent, so its point (5, 7) would be (25, 17) in the
// parent's own coordinates. Finding 5 and 7 in lParam shows that the message is handed over
// without conversion.
TEST_F(StaticButton, AClickReachesTheParentInTheStaticsCoordinates)
{
    user::Click(user::OnScreen(m_static, POINT { 5, 7 }));
    user::Button(MOUSEEVENTF_RIGHTDOWN);
    user::Button(MOUSEEVENTF_RIGHTUP);
    PumpAsProgram();
    ASSERT_EQ(m_parent.CountOf(WM_LBUTTONDOWN), 1);
    ASSERT_EQ(m_parent.CountOf(WM_LBUTTONUP), 1);
    ASSERT_EQ(m_parent.CountOf(WM_RBUTTONUP), 1);
    // The records may hold mouse moves as well, so the button press is looked for by its number
    // and not by its place.
    for (const auto& r : m_parent.records) {
        if (r.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(LOWORD(r.lParam), 5);
            EXPECT_EQ(HIWORD(r.lParam), 7);
            EXPECT_EQ(r.wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
        }
    }
    // Zero means that the messages were taken before dispatch, and the static's own procedure
    // never saw them.
    EXPECT_EQ(m_static.mouseMessages, 0);
}

TEST(StaticFrame, AnswersTheEraseWithoutErasing)
{
    ASSERT_TRUE(RegisterControlClasses());
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    CStaticFrame frame;
    // The frame is created with SS_OWNERDRAW from the start, unlike the subclassed button above.
    ASSERT_TRUE(frame.CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0, 8, 8, parent, nullptr));
    EXPECT_TRUE(frame.IsKindOf(RUNTIME_CLASS(CStatic)));
    EXPECT_TRUE(AnswersTheEraseWithoutErasing(frame));
}

} // namespace
