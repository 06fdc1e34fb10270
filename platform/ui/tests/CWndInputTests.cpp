/*
 * Drives windows with synthetic input and posted messages, and checks which object gets each
 * message and in what order. Both the modal dialog loop and the application loop offer a message
 * to PreTranslateMessage of the target window and then of its parents before dispatching it. Other
 * tests follow mouse, keyboard and focus input into message-map entries, whose handlers store what
 * they were given, and check that nested wait cursors override the window's own cursor. Posted
 * messages and keys wait in the thread's queue, so the tests run a loop before they check those
 * results.
 */
#include "platform/kernel/Modules.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

void SendOne(INPUT in) { ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u); }

// Sends the key down and then up, as two separate events; false comes first in the list, so the
// release follows the press.
void Press(WORD vk)
{
    for (const bool up : { false, true }) {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendOne(in);
    }
}

// Empties the queue without blocking. TranslateMessage is what turns a key press into WM_CHAR;
// without it OnChar would not be reached.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// OK is the default button, so an Enter that nobody takes ends the dialog with IDOK, while an
// Escape that got through would end it with IDCANCEL.
constexpr char kScript[] = R"(#define IDD_KEYS 300
IDD_KEYS DIALOGEX 0, 0, 200, 100
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Keys"
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 140, 7, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 140, 24, 50, 14
END
)";

// Types Escape and then Enter from inside its own modal loop; takes the
// Escape before the dialog's keys see it.
class CKeysDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CKeysDialog()
        : CDialog(300)
    {
    }
    BOOL OnInitDialog() override
    {
        // The timer delays the typing until the modal loop is fetching messages.
        SetTimer(1, 1);
        return TRUE;
    }
    void OnTimer(UINT_PTR id)
    {
        // A timer repeats until it is killed, so it is stopped first and the keys are typed once.
        KillTimer(id);
        Press(VK_ESCAPE);
        Press(VK_RETURN);
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN)
            keys.emplace_back(msg->hwnd, static_cast<UINT>(msg->wParam));
        // TRUE tells the loop that the message is used up. Enter is recorded above too but returns
        // FALSE, so it goes on to the dialog's key handling.
        return msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE;
    }
    std::vector<std::pair<HWND, UINT>> keys;
};

BEGIN_MESSAGE_MAP(CKeysDialog, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

} // namespace

TEST(CWndInput, TheModalDialogLoopAsksTheWindowAndItsParentsFirst)
{
    // The length leaves out the literal's terminating zero.
    const CEmbeddedScript scripts[] = { { "keys", kScript, sizeof kScript - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    CKeysDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK); // the Escape was taken, the Enter was not
    // Each key also produces a release, but PreTranslateMessage records only WM_KEYDOWN, so two
    // presses make two entries.
    ASSERT_EQ(dialog.keys.size(), 2u);
    EXPECT_EQ(dialog.keys[0].second, static_cast<UINT>(VK_ESCAPE));
    EXPECT_EQ(dialog.keys[1].second, static_cast<UINT>(VK_RETURN));
    // Asked for the focus control's key, as its parent.
    EXPECT_NE(dialog.keys[0].first, nullptr);
    // The same control had the focus both times, since the Escape was consumed without effect on
    // the dialog.
    EXPECT_EQ(dialog.keys[0].first, dialog.keys[1].first);
}

namespace {

constexpr UINT WM_EAT = WM_APP + 20;
constexpr UINT WM_KEEP = WM_APP + 21;

class CInputWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnMouseMove(UINT flags, CPoint point) { moves.emplace_back(flags, point); }
    void OnLButtonDown(UINT, CPoint point) { downs.push_back(point); }
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
    {
        cursorAsks.push_back({ wnd == this, hitTest, message });
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the cursor handling here, so the default does not replace the hand with
        // another cursor.
        return TRUE;
    }
    void OnMouseLeave() { ++leaves; }
    void OnKillFocus(CWnd* next)
    {
        // Keeps the handle and not the CWnd, because an object made for a window without one of
        // its own may be temporary.
        killedFor = next != nullptr ? next->GetSafeHwnd() : nullptr;
        CWnd::OnKillFocus(next);
    }
    void OnKeyDown(UINT key, UINT repeat, UINT) { keys.emplace_back(key, repeat); }
    void OnChar(UINT character, UINT, UINT) { text += static_cast<char16_t>(character); }
    // Writes into the sender's structure, so the sender reads the new minimum after the call.
    void OnGetMinMaxInfo(MINMAXINFO* info) { info->ptMinTrackSize = { 120, 90 }; }
    LRESULT OnKeep(WPARAM, LPARAM) { return ++kept; }
    BOOL PreTranslateMessage(MSG* msg) override { return msg->message == WM_EAT; }

    std::vector<std::pair<UINT, CPoint>> moves;
    std::vector<CPoint> downs;
    struct Ask {
        bool self;
        UINT hit;
        UINT message;
        bool operator==(const Ask&) const = default;
    };
    std::vector<Ask> cursorAsks;
    int leaves { 0 };
    HWND killedFor { nullptr };
    std::vector<std::pair<UINT, UINT>> keys;
    std::u16string text;
    int kept { 0 };
};

BEGIN_MESSAGE_MAP(CInputWnd, CWnd)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_SETCURSOR()
    ON_WM_MOUSELEAVE()
    ON_WM_KILLFOCUS()
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_GETMINMAXINFO()
    ON_MESSAGE(WM_KEEP, &CInputWnd::OnKeep)
END_MESSAGE_MAP()

void MouseButton(DWORD flags)
{
    INPUT in;
    // No movement is given, so the button acts wherever the cursor already is.
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendOne(in);
}

} // namespace

TEST(CWndInput, InputReachesTheMessageMapEntries)
{
    CInputWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"input", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr));
    SetForegroundWindow(wnd);
    SetFocus(wnd);

    ASSERT_TRUE(SetCursorPos(110, 120));
    Pump();
    ASSERT_EQ(wnd.moves.size(), 1u);
    // The popup has no border and stands at (100, 100), so the screen point (110, 120) is (10, 20)
    // in client coordinates.
    EXPECT_EQ(wnd.moves[0].second, CPoint(10, 20));
    ASSERT_FALSE(wnd.cursorAsks.empty());
    EXPECT_EQ(wnd.cursorAsks.back(), (CInputWnd::Ask { true, static_cast<UINT>(HTCLIENT), WM_MOUSEMOVE }));
    EXPECT_EQ(StandardCursorId(GetCursor()), 32649); // IDC_HAND, which the handler set

    MouseButton(MOUSEEVENTF_LEFTDOWN);
    MouseButton(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_EQ(wnd.downs, (std::vector<CPoint> { CPoint(10, 20) }));

    Press('A');
    Pump();
    ASSERT_EQ(wnd.keys.size(), 1u);
    EXPECT_EQ(wnd.keys[0], (std::pair<UINT, UINT> { 'A', 1u }));
    // WM_KEYDOWN carries the virtual key 'A', but with no Shift held the translated character is
    // lower case.
    EXPECT_EQ(wnd.text, u"a");

    TRACKMOUSEEVENT track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = wnd;
    ASSERT_TRUE(TrackMouseEvent(&track));
    ASSERT_TRUE(SetCursorPos(400, 400));
    // A second move outside the window: a leave request is used up by the first notification, so
    // the count must stay at 1.
    ASSERT_TRUE(SetCursorPos(410, 410));
    Pump();
    EXPECT_EQ(wnd.leaves, 1);

    MINMAXINFO info {};
    wnd.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 120);

    HWND other = CreateWindowExW(0, AfxWndClassName(), u"other", WS_POPUP | WS_VISIBLE, 400, 100, 50, 50, nullptr,
        nullptr, nullptr, nullptr);
    SetFocus(other);
    // No pump is needed, because SetFocus sends WM_KILLFOCUS directly.
    EXPECT_EQ(wnd.killedFor, other);
    DestroyWindow(other);
    wnd.DestroyWindow();
}

TEST(CWndInput, TheWaitCursorHoldsOverTheWindowsOwnCursorUntilItEnds)
{
    CInputWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"wait", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr));
    // Gives a known cursor to return to once the last wait ends.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    {
        CWaitCursor outer;
        EXPECT_EQ(StandardCursorId(GetCursor()), 32514); // IDC_WAIT
        wnd.BeginWaitCursor(); // nested
        // The move would normally make OnSetCursor choose the hand; the wait has to win over it.
        ASSERT_TRUE(SetCursorPos(150, 150));
        Pump();
        EXPECT_EQ(StandardCursorId(GetCursor()), 32514);
        // Ends just the inner wait: two were begun, so one is left.
        wnd.EndWaitCursor();
        ASSERT_TRUE(SetCursorPos(151, 151));
        EXPECT_EQ(StandardCursorId(GetCursor()), 32514); // the outer one still waits
        // Replaces the wait cursor directly, as a called function might, so that Restore has
        // something to undo.
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        outer.Restore();
        EXPECT_EQ(StandardCursorId(GetCursor()), 32514);
    }
    EXPECT_EQ(StandardCursorId(GetCursor()), 32512); // the cursor from before
    ASSERT_TRUE(SetCursorPos(152, 152));
    EXPECT_EQ(StandardCursorId(GetCursor()), 32649); // the window's own again
    wnd.DestroyWindow();
}

namespace {

class CPassingWnd : public CInputWnd {
public:
    // Declines everything, including the WM_EAT its base class takes, so the loop has to go on to
    // the parent.
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
};

class CLoopApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        m_pMainWnd = &frame;
        // The frame is created first because the child needs its handle as parent.
        frame.CreateEx(0, nullptr, u"main", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr);
        child.CreateEx(0, nullptr, u"child", WS_CHILD, 0, 0, 10, 10, frame, nullptr);
        child.PostMessage(WM_EAT);  // the parent takes it in the loop
        child.PostMessage(WM_KEEP);
        child.PostMessage(WM_EAT);
        child.PostMessage(WM_KEEP);
        // WM_QUIT is delivered only after the messages already posted, so all four are handled
        // before the loop ends.
        PostQuitMessage(0);
        return TRUE;
    }
    int ExitInstance() override
    {
        // Destroys the child window as well, while both C++ objects still exist as members.
        frame.DestroyWindow();
        return CWinApp::ExitInstance();
    }
    CInputWnd frame;
    CPassingWnd child;
};

} // namespace

TEST(CWndInput, TheApplicationLoopAsksTheWindowsFirst)
{
    CLoopApp app;
    EXPECT_EQ(AfxWinMain(), 0);
    // Both WM_KEEP messages reached the child, although each came straight after a message the
    // parent took.
    EXPECT_EQ(app.child.kept, 2);
}
