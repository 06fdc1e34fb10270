/*
 * Checks how message-map handlers share work with the default window procedure: a handler that
 * calls its CWnd version passes the message on, and one that returns without that call keeps it.
 * The fixture creates a window of a recording class and subclasses it with CHandlerWnd. The tests
 * then compare what the handlers stored with what the recording class logged underneath. Further
 * tests let a handler throw and let a focus drawing move the focus on.
 */
#include "platform/ui/CException.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Controls.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT WM_FAIL = WM_APP + 5;

// Counts its live instances in an int owned by the window, so a test can see from outside that
// whoever caught the exception also deleted it.
class CCountedException : public CException {
public:
    explicit CCountedException(int& alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~CCountedException() override { --m_alive; }
    BOOL GetErrorMessage(LPWSTR error, UINT maxChars, UINT* helpContext) const override
    {
        // Runs before the copy, so the text below is what stays in the buffer whatever the base
        // class puts there.
        CException::GetErrorMessage(error, maxChars, helpContext);
        const char16_t text[] = u"The disc is full.";
        // The array length includes the terminating zero: 17 characters and the zero make 18, so a
        // buffer of 18 or more receives a complete string.
        std::copy(text, text + std::min<UINT>(maxChars, sizeof text / sizeof text[0]), error);
        return TRUE;
    }

private:
    int& m_alive;
};

// Takes some of each message and leaves the rest to the default, which is
// the recording window procedure underneath.
class CHandlerWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnTimer(UINT_PTR id)
    {
        timers.push_back(id);
        if (id == 9) {
            // Sent before the base call on purpose: the nested message must not replace WM_TIMER
            // as the current message, or the default would be handed the scroll.
            SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0); // a message inside the message
            CWnd::OnTimer(id);
        }
    }
    void OnDrawItem(int id, DRAWITEMSTRUCT* item)
    {
        // Copies the fields, because the structure belongs to the sender and is gone after the
        // call.
        drawn.push_back({ id, item->itemAction, item->itemState });
        if (id == 4)
            CWnd::OnDrawItem(id, item);
        // Needs both flags: losing the focus also arrives as ODA_FOCUS but without ODS_FOCUS, and
        // must not move the focus again.
        if (id == 12 && (item->itemAction & ODA_FOCUS) != 0 && (item->itemState & ODS_FOCUS) != 0)
            SetFocus(moveFocusTo); // as a picture that hands the keyboard on
    }
    void OnHScroll(UINT code, UINT position, CScrollBar* bar)
    {
        scrolls.push_back({ code, position, bar == nullptr });
        if (code == SB_THUMBPOSITION)
            CWnd::OnHScroll(code, position, bar);
    }
    void OnDestroy()
    {
        destroyed = true;
        CWnd::OnDestroy();
    }
    LRESULT OnFail(WPARAM, LPARAM)
    {
        // Thrown by pointer in the MFC manner, so the catcher owns the object and has to delete
        // it.
        throw new CCountedException(alive);
    }

    struct CDraw {
        int id;
        UINT action;
        UINT state;
        bool operator==(const CDraw&) const = default;
    };
    struct CScroll {
        UINT code;
        UINT position;
        bool nullBar;
        bool operator==(const CScroll&) const = default;
    };
    std::vector<UINT_PTR> timers;
    std::vector<CDraw> drawn;
    std::vector<CScroll> scrolls;
    bool destroyed { false };
    int alive { 0 };
    HWND moveFocusTo { nullptr };
};

BEGIN_MESSAGE_MAP(CHandlerWnd, CWnd)
    ON_WM_TIMER()
    ON_WM_DRAWITEM()
    ON_WM_HSCROLL()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_FAIL, &CHandlerWnd::OnFail)
END_MESSAGE_MAP()

class CWndHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterControlClasses());
        m_hwnd = m_windows.Create(u"Handlers", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 0, 0, 300, 200 });
        ASSERT_TRUE(m_wnd.SubclassWindow(m_hwnd));
        // Drops what creation and subclassing logged, so the tests see their own messages alone.
        m_windows.Take();
    }
    // What reached the procedure underneath: the default handling.
    std::vector<std::pair<UINT, WPARAM>> Defaults(const std::vector<UINT>& wanted)
    {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (const CLoggedMessage& m : m_windows.Take()) {
            if (std::find(wanted.begin(), wanted.end(), m.message) != wanted.end())
                out.emplace_back(m.message, m.wParam);
        }
        return out;
    }

    // Declared before m_wnd and so destroyed after it: the window object goes while the recording
    // class still exists.
    CRecordingClass m_windows;
    CHandlerWnd m_wnd;
    HWND m_hwnd { nullptr };
};

} // namespace

TEST_F(CWndHandlerTest, BaseHandlersGiveTheMessageBeingHandledToTheDefault)
{
    SendMessageW(m_hwnd, WM_TIMER, 5, 0);
    SendMessageW(m_hwnd, WM_TIMER, 9, 0); // passed on after a nested WM_HSCROLL
    DRAWITEMSTRUCT item;
    item.itemAction = ODA_DRAWENTIRE;
    EXPECT_EQ(SendMessageW(m_hwnd, WM_DRAWITEM, 3, reinterpret_cast<LPARAM>(&item)), TRUE);
    SendMessageW(m_hwnd, WM_DRAWITEM, 4, reinterpret_cast<LPARAM>(&item));
    // The low word carries the code and the high word the position 77; the zero lParam reaches the
    // handler as a null bar.
    SendMessageW(m_hwnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 77), 0);

    EXPECT_EQ(m_wnd.timers, (std::vector<UINT_PTR> { 5, 9 }));
    EXPECT_EQ(m_wnd.scrolls, (std::vector<CHandlerWnd::CScroll> { { SB_LINEDOWN, 0, true }, { SB_THUMBPOSITION, 77, true } }));
    // Timer 5, item 3 and the nested SB_LINEDOWN are absent, since their handlers made no base
    // call. Timer 9 arrives as itself despite the scroll nested inside it.
    EXPECT_EQ(Defaults({ WM_TIMER, WM_DRAWITEM, WM_HSCROLL }),
        (std::vector<std::pair<UINT, WPARAM>> { { WM_TIMER, 9 }, { WM_DRAWITEM, 4 },
            { WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 77) } }));
    EXPECT_EQ(m_wnd.Default(), 0); // outside a message there is nothing to pass on

    m_wnd.DestroyWindow();
    EXPECT_TRUE(m_wnd.destroyed);
    EXPECT_EQ(Defaults({ WM_DESTROY }), (std::vector<std::pair<UINT, WPARAM>> { { WM_DESTROY, 0 } }));
}

TEST_F(CWndHandlerTest, AnExceptionLeavingAHandlerIsReportedAndDeleted)
{
    // The record of boxes is static, so leftovers from earlier tests are emptied first.
    CHeadlessMessageBoxes::Take();
    EXPECT_EQ(SendMessageW(m_hwnd, WM_FAIL, 0, 0), 0);
    EXPECT_EQ(m_wnd.alive, 0);
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The disc is full.");
    // The window goes on, and so does the thread's loop.
    PostMessageW(m_hwnd, WM_FAIL, 0, 0);
    // Queued behind the failing message, so its handler can run only if the loop outlived the
    // exception.
    PostMessageW(m_hwnd, WM_TIMER, 5, 0);
    EXPECT_TRUE(PumpUntil([&] { return m_wnd.timers.size() == 1; }));
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u);
    EXPECT_EQ(m_wnd.alive, 0);
}

TEST_F(CWndHandlerTest, AnOwnerDrawnButtonDrawsItsFocusWhenItGainsAndLosesIt)
{
    auto make = [&](DWORD style, int id) {
        return CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | style, 5, 5 + id, 100, 20, m_hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    HWND picture = make(BS_OWNERDRAW, 12);
    HWND slider = make(BS_PUSHBUTTON, 13);
    // Set before the focus moves, because the handler reads it during the SetFocus call below.
    m_wnd.moveFocusTo = slider;
    m_wnd.drawn.clear();
    SetFocus(picture);
    EXPECT_EQ(GetFocus(), slider); // the parent moved it on from the focus drawing
    // The first drawing is the gain; its handler calls SetFocus(slider), which makes the picture
    // draw its loss, with state 0, before the outer SetFocus returns.
    EXPECT_EQ(m_wnd.drawn,
        (std::vector<CHandlerWnd::CDraw> { { 12, ODA_FOCUS, ODS_FOCUS }, { 12, ODA_FOCUS, 0 } }));
}
