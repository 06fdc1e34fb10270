/*
 * Injects mouse and keyboard input and checks which window gets which message, with what
 * coordinates and key state. Input goes in through SendInput and SetCursorPos, and Pump translates
 * and dispatches what is queued. The fixture's window classes share one procedure, which logs a
 * message, offers it to the test's hook and falls back to DefWindowProcW. A test usually places
 * the pointer, pumps, clears the log, injects, pumps again and searches the log. Log and hook are
 * static because a window procedure has no fixture object, so SetUp resets both.
 */
#include "platform/gdi/Icons.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/WindowObject.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// One logged message. `ctrl` and `shift` are GetKeyState's answers at the moment the procedure
// ran; a negative value means the key was down.
struct CSeen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    SHORT ctrl;
    SHORT shift;
};

// Windows of two classes (with and without CS_DBLCLKS) that log what they
// get; a test may answer messages itself.
class InputTest : public ::testing::Test {
protected:
    static std::vector<CSeen>& Log()
    {
        static std::vector<CSeen> log;
        return log;
    }
    // A hook returns a value to answer the message itself, or nullopt to let DefWindowProcW have
    // it.
    static std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>& Hook()
    {
        static std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> hook;
        return hook;
    }
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Logged before it is handled, so messages sent from within the hook or DefWindowProcW
        // come after the one that caused them.
        Log().push_back({ hwnd, message, wParam, lParam, GetKeyState(VK_CONTROL), GetKeyState(VK_SHIFT) });
        if (Hook()) {
            if (const std::optional<LRESULT> answer = Hook()(hwnd, message, wParam, lParam))
                return *answer;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void SetUp() override
    {
        Log().clear();
        Hook() = nullptr;
        for (int i = 0; i < 2; ++i) {
            WNDCLASSW wc;
            // The two classes differ in this style and in their name; without CS_DBLCLKS a window
            // gets plain presses instead of double clicks.
            wc.style = i == 0 ? CS_DBLCLKS : 0;
            wc.lpfnWndProc = &Proc;
            wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
            wc.lpszClassName = i == 0 ? u"Test.Input.Dbl" : u"Test.Input.Plain";
            RegisterClassW(&wc);
        }
        // Fixes the limit that the double-click test relies on: its gaps of 100 and 600 ms lie on
        // either side of it.
        SetDoubleClickTime(500);
    }
    void TearDown() override
    {
        ReleaseCapture();
        Hook() = nullptr; // it may hold the test body's locals
        for (HWND hwnd : m_made) {
            // A test may have destroyed the window already, and a destroyed parent takes its
            // children along.
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        }
        // A class cannot be unregistered while a window of it exists, so this follows the loop.
        UnregisterClassW(u"Test.Input.Dbl", nullptr);
        UnregisterClassW(u"Test.Input.Plain", nullptr);
    }

    // `r` holds edges, not a size: screen coordinates for a popup, the parent's client coordinates
    // for a child. A child's id travels in the menu argument. The handle is remembered for
    // TearDown.
    HWND Make(bool dblClks, DWORD style, RECT r, HWND parent = nullptr, int id = 0)
    {
        HWND hwnd = CreateWindowExW(0, dblClks ? u"Test.Input.Dbl" : u"Test.Input.Plain", u"w", style | WS_VISIBLE,
            r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        m_made.push_back(hwnd);
        return hwnd;
    }

    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Turns key messages into WM_CHAR or WM_SYSCHAR, which the typing tests read.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Gives no position, so a button acts where MoveTo last left the pointer. `data` is the
    // wheel's turn, and a `time` of 0 leaves the time stamp to the system.
    static void Mouse(DWORD flags, DWORD time = 0, DWORD data = 0)
    {
        INPUT in;
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = flags;
        in.mi.time = time;
        in.mi.mouseData = data;
        // An ASSERT in a helper leaves the helper, not the test that called it.
        ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
    }
    static void MoveTo(int x, int y) { ASSERT_TRUE(SetCursorPos(x, y)); }
    static void Key(WORD vk, bool up = false)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
    }
    static void Press(WORD vk)
    {
        Key(vk);
        Key(vk, true);
    }
    // The messages among `wanted`, as (window, message).
    static std::vector<std::pair<HWND, UINT>> Only(const std::vector<UINT>& wanted)
    {
        // Keeps the order of arrival and repeats, so results can be compared with an exact
        // sequence.
        std::vector<std::pair<HWND, UINT>> out;
        for (const CSeen& s : Log()) {
            if (std::find(wanted.begin(), wanted.end(), s.message) != wanted.end())
                out.emplace_back(s.hwnd, s.message);
        }
        return out;
    }
    // Returns the first match, or null. The pointer leads into the log's vector, so it must not be
    // used after the log is cleared or another message is logged.
    static const CSeen* Find(UINT message)
    {
        for (const CSeen& s : Log()) {
            if (s.message == message)
                return &s;
        }
        return nullptr;
    }
    // Joins the wParams of one window's character messages into text. Pass WM_SYSCHAR to read what
    // was typed with Alt.
    static std::u16string Typed(HWND hwnd, UINT message = WM_CHAR)
    {
        std::u16string text;
        for (const CSeen& s : Log()) {
            if (s.hwnd == hwnd && s.message == message)
                text += static_cast<char16_t>(s.wParam);
        }
        return text;
    }

    std::vector<HWND> m_made;
};

TEST_F(InputTest, APressGoesToTheDeepestEnabledWindowInClientCoordinates)
{
    HWND top = Make(false, WS_POPUP, { 100, 100, 400, 300 });
    HWND child = Make(false, WS_CHILD, { 10, 10, 110, 60 }, top, 1);
    HWND disabled = Make(false, WS_CHILD | WS_DISABLED, { 150, 10, 250, 60 }, top, 2);
    HWND glass = Make(false, WS_CHILD, { 10, 100, 110, 150 }, top, 3);
    Hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (hwnd == glass && message == WM_NCHITTEST)
            return HTTRANSPARENT;
        return std::nullopt;
    };
    struct CCase {
        POINT at;
        HWND target;
        POINT local;
    };
    // The popup's client area starts at (100, 100), so (125, 130) is (25, 30) in it and (15, 20)
    // in the child at (10, 10). The other three points fall to the popup itself: (260, 120)
    // becomes (160, 20).
    const CCase cases[] {
        { { 125, 130 }, child, { 15, 20 } },
        { { 260, 120 }, top, { 160, 20 } },     // the disabled child's area: its parent
        { { 130, 220 }, top, { 30, 120 } },     // HTTRANSPARENT passes it on
        { { 390, 290 }, top, { 290, 190 } },
    };
    for (const CCase& c : cases) {
        Log().clear();
        MoveTo(c.at.x, c.at.y);
        Mouse(MOUSEEVENTF_LEFTDOWN);
        Mouse(MOUSEEVENTF_LEFTUP);
        Pump();
        const CSeen* down = Find(WM_LBUTTONDOWN);
        ASSERT_NE(down, nullptr) << c.at.x;
        EXPECT_EQ(down->hwnd, c.target) << c.at.x;
        // Coordinates are signed 16-bit halves of lParam; without the cast a negative one would
        // read as a large positive number.
        EXPECT_EQ(static_cast<SHORT>(LOWORD(down->lParam)), c.local.x);
        EXPECT_EQ(static_cast<SHORT>(HIWORD(down->lParam)), c.local.y);
        // The button flags describe the state after the event: set in the press, clear in the
        // release.
        EXPECT_EQ(down->wParam & MK_LBUTTON, MK_LBUTTON);
        const CSeen* up = Find(WM_LBUTTONUP);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->wParam & MK_LBUTTON, 0u);
    }
    EXPECT_EQ(WindowFromPoint({ 125, 130 }), child);
    EXPECT_EQ(WindowFromPoint({ 5, 5 }), nullptr);
    EXPECT_EQ(GetActiveWindow(), top);
    (void)disabled;
}

TEST_F(InputTest, DoubleClicksFollowTheClassStyleTimeAndDistance)
{
    struct CCase {
        bool dblClks;
        DWORD gap;
        int dx;
        UINT second;
        UINT third; // 20 ms after the second, at its place
    };
    // In the last two rows the second press comes too late or too far away to pair with the first.
    // It then counts as a first press itself, so the third, 20 ms later in the same place,
    // completes a double click.
    const CCase cases[] {
        { true, 100, 1, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN },
        { false, 100, 1, WM_LBUTTONDOWN, WM_LBUTTONDOWN },
        { true, 600, 0, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK },
        { true, 100, 5, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK },
    };
    // Time stamps are passed in, so nothing waits. Each case starts 10 seconds after the one
    // before, so its first press cannot pair with an earlier click.
    DWORD time = 100000;
    for (const CCase& c : cases) {
        HWND hwnd = Make(c.dblClks, WS_POPUP, { 0, 0, 200, 200 });
        MoveTo(50, 50);
        Pump();
        Log().clear();
        Mouse(MOUSEEVENTF_LEFTDOWN, time);
        Mouse(MOUSEEVENTF_LEFTUP, time + 10);
        MoveTo(50 + c.dx, 50);
        Mouse(MOUSEEVENTF_LEFTDOWN, time + c.gap);
        Mouse(MOUSEEVENTF_LEFTUP, time + c.gap + 10);
        // After a double click a third press starts over.
        Mouse(MOUSEEVENTF_LEFTDOWN, time + c.gap + 20);
        Mouse(MOUSEEVENTF_LEFTUP, time + c.gap + 30);
        Pump();
        const auto seen = Only({ WM_LBUTTONDOWN, WM_LBUTTONDBLCLK });
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].second, WM_LBUTTONDOWN);
        EXPECT_EQ(seen[1].second, c.second) << c.gap << " " << c.dx;
        EXPECT_EQ(seen[2].second, c.third) << c.gap << " " << c.dx;
        time += 10000;
        DestroyWindow(hwnd);
    }
}

TEST_F(InputTest, TheCaptureTakesTheMouseOutsideTheWindowUntilReleased)
{
    HWND a = Make(false, WS_POPUP, { 0, 0, 100, 100 });
    HWND b = Make(false, WS_POPUP, { 200, 0, 300, 100 });
    MoveTo(50, 50);
    // SetCapture returns the window that had the capture before, here none.
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    Pump();
    Log().clear();
    MoveTo(250, 40); // over b
    Pump();
    const CSeen* move = Find(WM_MOUSEMOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->hwnd, a);
    // The coordinates stay relative to the capturing window, even far outside its width of 100.
    EXPECT_EQ(static_cast<SHORT>(LOWORD(move->lParam)), 250);
    // While the mouse is captured, no window is asked for a cursor.
    EXPECT_EQ(Find(WM_SETCURSOR), nullptr);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    // Found without pumping: WM_CAPTURECHANGED is sent during ReleaseCapture, not posted.
    const CSeen* changed = Find(WM_CAPTURECHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->hwnd, a);
    Log().clear();
    MoveTo(260, 40);
    Pump();
    ASSERT_NE(Find(WM_MOUSEMOVE), nullptr);
    // The pointer is over b as before, but with the capture gone b gets the move.
    EXPECT_EQ(Find(WM_MOUSEMOVE)->hwnd, b);
}

// A display delivers what the user did faster than a busy thread takes it:
// the release that frees the captured pointer and a press on another
// window wait at once. Each is routed only once the input before it was
// handled, so the press finds the capture gone.
TEST_F(InputTest, InputFromTheDisplayIsRoutedAsTheInputBeforeItLeftThings)
{
    HWND a = Make(false, WS_POPUP, { 0, 0, 100, 100 });
    HWND b = Make(false, WS_POPUP, { 200, 0, 300, 100 });
    // Behaves like a button: it captures on the press and lets go on the release.
    Hook() = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_LBUTTONDOWN)
            SetCapture(hwnd);
        if (message == WM_LBUTTONUP)
            ReleaseCapture();
        return std::nullopt;
    };
    Pump();
    Log().clear();
    const auto displayDelivers = [](int x, DWORD flags) {
        // The queue is reached under the window lock. The lambda posted to it runs later, when the
        // thread takes its input, so it holds copies of `x` and `flags`.
        std::lock_guard lock(WindowLock());
        CurrentThreadQueue()->PostRawInput(QS_MOUSEBUTTON, [x, flags] {
            ASSERT_TRUE(SetCursorPos(x, 50));
            Mouse(flags);
        });
    };
    // This press is pumped by itself so that window a has the capture before the other input is
    // delivered.
    displayDelivers(50, MOUSEEVENTF_LEFTDOWN);
    Pump();
    ASSERT_EQ(GetCapture(), a);
    displayDelivers(50, MOUSEEVENTF_LEFTUP);
    displayDelivers(250, MOUSEEVENTF_LEFTDOWN);
    displayDelivers(250, MOUSEEVENTF_LEFTUP);
    // Input that has not been routed yet already counts as waiting in the queue status.
    EXPECT_NE(GetQueueStatus(QS_MOUSEBUTTON) & QS_MOUSEBUTTON, 0u);
    Pump();
    // Had the second press been routed on delivery, it would have gone to a, which still held the
    // capture then.
    EXPECT_EQ(Only({ WM_LBUTTONDOWN, WM_LBUTTONUP }),
        (std::vector<std::pair<HWND, UINT>> {
            { a, WM_LBUTTONDOWN }, { a, WM_LBUTTONUP }, { b, WM_LBUTTONDOWN }, { b, WM_LBUTTONUP } }));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, ALeaveComesOnceAfterLeavingATrackedWindow)
{
    HWND a = Make(false, WS_POPUP, { 0, 0, 100, 100 });
    Make(false, WS_POPUP, { 200, 0, 300, 100 });
    MoveTo(50, 50);
    TRACKMOUSEEVENT track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = a;
    ASSERT_TRUE(TrackMouseEvent(&track));
    MoveTo(60, 50);
    Pump();
    EXPECT_TRUE(Only({ WM_MOUSELEAVE }).empty());
    // Leaves the window, moves on, comes back and leaves again. The first leave uses up the
    // request, so the second one goes unreported until TrackMouseEvent is called again.
    MoveTo(250, 50);
    MoveTo(500, 500);
    MoveTo(50, 50);
    MoveTo(500, 500);
    Pump();
    const auto leaves = Only({ WM_MOUSELEAVE });
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].first, a);
    // Tracking a window the pointer is not in gives the leave at once.
    Log().clear();
    ASSERT_TRUE(TrackMouseEvent(&track));
    Pump();
    EXPECT_EQ(Only({ WM_MOUSELEAVE }).size(), 1u);
}

TEST_F(InputTest, TheCursorIsTheOneTheWindowSets)
{
    HWND top = Make(false, WS_POPUP, { 0, 0, 300, 300 });
    HWND hand = Make(false, WS_CHILD, { 10, 10, 60, 60 }, top, 1);
    Hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (hwnd == hand && message == WM_SETCURSOR) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            // TRUE ends the handling; otherwise the default would go on to choose a cursor after
            // the hook had set one.
            return TRUE;
        }
        return std::nullopt;
    };
    MoveTo(30, 30);
    // No pumping is needed before the check: the cursor is already settled when SetCursorPos
    // returns.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(StandardCursorId(GetCursor()), 32649);
    MoveTo(200, 200); // the class cursor
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    // Ends up at the last WM_SETCURSOR for `top`, which belongs to the move to (200, 200). Its
    // lParam holds the hit code in the low word and the mouse message in the high word.
    const CSeen* set = nullptr;
    for (const CSeen& s : Log()) {
        if (s.message == WM_SETCURSOR && s.hwnd == top)
            set = &s;
    }
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(LOWORD(set->lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(set->lParam), WM_MOUSEMOVE);
    EXPECT_EQ(LoadCursorW(nullptr, MakeCursorId(1)), nullptr);
}

TEST_F(InputTest, FramesAnswerNonClientHits)
{
    HWND framed = Make(false, WS_OVERLAPPEDWINDOW, { 100, 100, 500, 400 });
    RECT client {};
    GetClientRect(framed, &client);
    POINT origin {};
    // The client origin is asked for, not assumed, so the caption rows below hold for whatever
    // caption height is in force.
    ClientToScreen(framed, &origin);
    struct CCase {
        POINT at;
        LRESULT hit;
    };
    // Near the right edge the caption's height still counts as the corner: x 497 gives HTTOPRIGHT
    // where x 490 gives HTCLOSE.
    const CCase cases[] {
        { { origin.x + 10, origin.y + 10 }, HTCLIENT },
        { { 200, origin.y - 5 }, HTCAPTION },
        { { 490, origin.y - 5 }, HTCLOSE },
        { { 497, origin.y - 5 }, HTTOPRIGHT },
        { { 101, 250 }, HTLEFT },
        { { 498, 398 }, HTBOTTOMRIGHT },
        { { 250, 101 }, HTTOP },
        { { 50, 50 }, HTNOWHERE },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(c.at.x, c.at.y)), c.hit) << c.at.x << "," << c.at.y;
    MoveTo(200, origin.y - 5);
    Pump();
    Log().clear();
    Mouse(MOUSEEVENTF_LEFTDOWN);
    // The release is queued before pumping because the default handling of a caption press runs a
    // move loop that lasts until the button goes up.
    Mouse(MOUSEEVENTF_LEFTUP);
    Pump();
    const CSeen* down = Find(WM_NCLBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    // A non-client press carries the hit code in wParam, where a client press has its key flags.
    EXPECT_EQ(down->wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(Find(WM_LBUTTONDOWN), nullptr);
    MoveTo(101, 250);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));
}

TEST_F(InputTest, MalformedRecordsAreRefusedWhole)
{
    Make(false, WS_POPUP, { 0, 0, 100, 100 });
    INPUT good;
    good.type = INPUT_MOUSE;
    good.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    INPUT records[2] { good, good };
    // The first record is good and the second has an unknown type, so a count of 0 shows that the
    // good one was not injected on its own.
    records[1].type = 7;
    SetLastError(0);
    EXPECT_EQ(SendInput(2, records, sizeof(INPUT)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The size passed in must match the structure exactly.
    EXPECT_EQ(SendInput(1, &good, sizeof(INPUT) - 4), 0u);
    EXPECT_EQ(SendInput(1, nullptr, sizeof(INPUT)), 0u);
    INPUT key;
    key.type = INPUT_KEYBOARD; // no key at all
    EXPECT_EQ(SendInput(1, &key, sizeof(INPUT)), 0u);
    // No left press got through, neither from the batch nor from the later calls.
    EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
}

TEST_F(InputTest, TheWheelGoesToTheFocusWindow)
{
    HWND top = Make(false, WS_POPUP, { 0, 0, 300, 300 });
    HWND focus = Make(false, WS_CHILD, { 10, 10, 60, 60 }, top, 1);
    SetActiveWindow(top);
    SetFocus(focus);
    // The pointer is over `top` but outside the focused child, so the target cannot come from the
    // position.
    MoveTo(200, 200);
    Mouse(MOUSEEVENTF_WHEEL, 0, static_cast<DWORD>(-WHEEL_DELTA));
    Pump();
    const auto wheels = Only({ WM_MOUSEWHEEL });
    ASSERT_EQ(wheels.size(), 2u); // the focus, then its parent by default
    EXPECT_EQ(wheels[0].first, focus);
    // The delta is negative. It passes through an unsigned field and comes back as the signed high
    // word of wParam. Find returns the first match, the focused child's message.
    EXPECT_EQ(static_cast<SHORT>(HIWORD(Find(WM_MOUSEWHEEL)->wParam)), -WHEEL_DELTA);
}

TEST_F(InputTest, KeysReachTheFocusWithTheirStateBits)
{
    HWND top = Make(false, WS_POPUP, { 0, 0, 300, 300 });
    SetActiveWindow(top);
    SetFocus(top);
    Key('A');
    // A second press without a release in between counts as a repeat.
    Key('A'); // held: a repeat
    Key('A', true);
    Pump();
    std::vector<const CSeen*> keys;
    for (const CSeen& s : Log()) {
        if (s.message == WM_KEYDOWN || s.message == WM_KEYUP)
            keys.push_back(&s);
    }
    ASSERT_EQ(keys.size(), 3u);
    const auto bits = [](const CSeen* s) { return static_cast<DWORD>(s->lParam); };
    EXPECT_EQ(bits(keys[0]) & 0xFFFF, 1u);
    // Key() sends no scan code, so 0x1E, the code of the A key, has been filled in from the
    // virtual key.
    EXPECT_EQ((bits(keys[0]) >> 16) & 0xFF, 0x1Eu);
    // Bit 30 tells whether the key was down before and bit 31 whether it is being released: 0 for
    // the first press, 1 for the repeat, 3 for the release.
    EXPECT_EQ(bits(keys[0]) >> 30, 0u);
    EXPECT_EQ(bits(keys[1]) >> 30, 1u);
    EXPECT_EQ(bits(keys[2]) >> 30, 3u);
    EXPECT_EQ(keys[2]->message, WM_KEYUP);
    // The repeat types as well, and without Shift the letters are small.
    EXPECT_EQ(Typed(top), u"aa");
}

TEST_F(InputTest, TranslateMessageTypesTheLayoutsCharacters)
{
    HWND top = Make(false, WS_POPUP, { 0, 0, 300, 300 });
    SetActiveWindow(top);
    SetFocus(top);
    struct CCase {
        LPCWSTR layout;
        WORD vk;
        bool shift;
        char16_t typed;
    };
    // 00000409 is the US layout and 00000411 the Japanese one. The same key differs between them:
    // Shift+2 types @ on the first and a double quote on the second.
    const CCase cases[] {
        { u"00000409", '2', true, u'@' },
        { u"00000411", '2', true, u'"' },
        { u"00000409", VK_OEM_7, false, u'\'' },
        { u"00000411", VK_OEM_7, false, u'^' },
        { u"00000411", VK_OEM_3, false, u'@' },
        { u"00000411", VK_OEM_102, true, u'_' },
        { u"00000409", 'Q', true, u'Q' },
        { u"00000409", VK_OEM_1, true, u':' },
    };
    for (const CCase& c : cases) {
        // KLF_ACTIVATE puts the layout in use at once, so the keys pressed below are translated
        // with it.
        ASSERT_NE(LoadKeyboardLayoutW(c.layout, KLF_ACTIVATE), nullptr);
        Log().clear();
        if (c.shift)
            Key(VK_SHIFT);
        Press(c.vk);
        if (c.shift)
            Key(VK_SHIFT, true);
        Pump();
        EXPECT_EQ(Typed(top), std::u16string(1, c.typed)) << c.vk;
    }
    // Back to the US layout, on which the rest of this test depends.
    LoadKeyboardLayoutW(u"00000409", KLF_ACTIVATE);
    EXPECT_EQ(LoadKeyboardLayoutW(u"00000407", 0), nullptr);
    // The low byte is the virtual key, 0x32 for '2', and the high byte the shift state, 1 for
    // Shift.
    EXPECT_EQ(VkKeyScanW(u'@'), 0x132);

    // Text typed as characters, Ctrl's control characters, Alt's WM_SYSCHAR.
    Log().clear();
    INPUT text[2];
    text[0].type = text[1].type = INPUT_KEYBOARD;
    text[0].ki.wScan = text[1].ki.wScan = u'\u00e9';
    // With KEYEVENTF_UNICODE the character travels in wScan and no virtual key is set. The press
    // types it; the release adds nothing.
    text[0].ki.dwFlags = KEYEVENTF_UNICODE;
    text[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, text, sizeof(INPUT)), 2u);
    Key(VK_CONTROL);
    Press('C');
    Key(VK_CONTROL, true);
    Key(VK_MENU);
    Press('F');
    Key(VK_MENU, true);
    Pump();
    // Ctrl+C types U+0003. Alt+F is missing here because it comes as WM_SYSCHAR, read on the next
    // line.
    EXPECT_EQ(Typed(top), u"\u00e9\u0003");
    EXPECT_EQ(Typed(top, WM_SYSCHAR), u"f");
    ASSERT_NE(Find(WM_SYSKEYDOWN), nullptr);
    // Bit 29 is set when Alt is held during the key.
    EXPECT_EQ((static_cast<DWORD>(Find(WM_SYSKEYDOWN)->lParam) >> 29) & 1, 1u);
}

TEST_F(InputTest, GetKeyStateFollowsTheMessagesTaken)
{
    HWND top = Make(false, WS_POPUP, { 0, 0, 300, 300 });
    SetActiveWindow(top);
    SetFocus(top);
    Key(VK_CONTROL);
    Key(VK_SHIFT);
    Press('X');
    Key(VK_SHIFT, true);
    Key(VK_CONTROL, true);
    // GetAsyncKeyState tells how the keys are now, ahead of the messages still waiting in the
    // queue.
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0); // all released by now
    Pump();
    const CSeen* x = nullptr;
    for (const CSeen& s : Log()) {
        if (s.message == WM_KEYDOWN && s.wParam == 'X')
            x = &s;
    }
    ASSERT_NE(x, nullptr);
    // GetKeyState moves on as messages are taken, so the handler of X saw both keys down although
    // they had long been released.
    EXPECT_LT(x->ctrl, 0);
    EXPECT_LT(x->shift, 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
}

TEST_F(InputTest, AButtonClicksOnlyWhenReleasedInside)
{
    // Makes the "Button" class known; the fixture registers just its own two.
    ASSERT_TRUE(RegisterControlClasses());
    HWND top = Make(false, WS_POPUP, { 0, 0, 300, 300 });
    // The button has its own class procedure, so its messages are not in the log. What the log
    // shows is the WM_COMMAND it sends to its parent.
    HWND button = CreateWindowExW(0, u"Button", u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 30, top,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
    const auto clicks = [&] {
        int n = 0;
        for (const CSeen& s : Log())
            n += s.message == WM_COMMAND && HIWORD(s.wParam) == BN_CLICKED && LOWORD(s.wParam) == 7;
        return n;
    };
    struct CCase {
        POINT release;
        int clicks;
    };
    // The button covers x 10..89 and y 10..39, so the first release is inside it and the second
    // outside.
    const CCase cases[] { { { 50, 20 }, 1 }, { { 200, 200 }, 0 } };
    for (const CCase& c : cases) {
        MoveTo(30, 20);
        Pump();
        Log().clear();
        Mouse(MOUSEEVENTF_LEFTDOWN);
        Pump();
        EXPECT_EQ(GetCapture(), button);
        EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
        MoveTo(c.release.x, c.release.y);
        Pump();
        EXPECT_EQ(GetCapture(), button); // the drag keeps it
        // The pushed look follows the pointer during the drag: it goes when the pointer leaves the
        // button, although the capture stays.
        EXPECT_EQ((SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0, c.clicks == 1);
        Mouse(MOUSEEVENTF_LEFTUP);
        Pump();
        EXPECT_EQ(clicks(), c.clicks) << c.release.x;
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    }
}

TEST_F(InputTest, DraggingTheFrameMovesAndSizesWithinTheMinMaxAnswer)
{
    // Answers the size limits for the drag: at least 200 x 150 and at most 500 x 400.
    Hook() = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_GETMINMAXINFO)
            return std::nullopt;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = { 200, 150 };
        info->ptMaxTrackSize = { 500, 400 };
        return 0;
    };
    HWND top = Make(false, WS_POPUP | WS_CAPTION | WS_THICKFRAME, { 100, 100, 400, 300 });
    // The whole drag is queued before the press is dispatched, as a
    // display back end would have it waiting.
    const auto drag = [&](POINT from, POINT to, bool escape = false) {
        MoveTo(from.x, from.y);
        Pump();
        Log().clear();
        Mouse(MOUSEEVENTF_LEFTDOWN);
        // Halfway first, so the loop sees more than one move before the end point.
        MoveTo((from.x + to.x) / 2, (from.y + to.y) / 2);
        MoveTo(to.x, to.y);
        // Escape is queued after the moves and before the release, so it arrives while the drag is
        // still going on.
        if (escape)
            Press(VK_ESCAPE);
        Mouse(MOUSEEVENTF_LEFTUP);
        Pump();
    };
    const auto rect = [&] {
        RECT r {};
        GetWindowRect(top, &r);
        return r;
    };
    struct CCase {
        POINT from, to;
        RECT after;
    };
    // Each case starts from the rectangle the one before it left, so their order matters. Moving
    // the left edge by 200 would leave a width of 150, so it stops at 250, 200 short of the right
    // edge at 450. The third drag asks for 449 to 749, which makes the width 500. The caption drag
    // shifts the whole rectangle by (-50, +20).
    const CCase cases[] {
        { { 398, 298 }, { 448, 328 }, { 100, 100, 450, 330 } },  // the bottom-right corner
        { { 101, 200 }, { 301, 200 }, { 250, 100, 450, 330 } },  // the left edge, held to the smallest width
        { { 449, 200 }, { 749, 200 }, { 250, 100, 750, 330 } },  // the right edge, held to the largest
        { { 300, 110 }, { 250, 130 }, { 200, 120, 700, 350 } },  // the caption moves it
    };
    for (const CCase& c : cases) {
        drag(c.from, c.to);
        EXPECT_EQ(rect(), c.after) << c.from.x << "," << c.from.y;
        // One pair per drag, however many moves it had.
        EXPECT_EQ(Only({ WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE }),
            (std::vector<std::pair<HWND, UINT>> { { top, WM_ENTERSIZEMOVE }, { top, WM_EXITSIZEMOVE } }));
        EXPECT_EQ(GetCapture(), nullptr);
    }
    const CSeen* sizing = nullptr;
    drag({ 699, 349 }, { 720, 360 });
    sizing = Find(WM_SIZING);
    ASSERT_NE(sizing, nullptr);
    // wParam names the edge or corner being dragged.
    EXPECT_EQ(sizing->wParam, WMSZ_BOTTOMRIGHT);
    // Escape puts it back where it was.
    const RECT before = rect();
    drag({ 400, 130 }, { 300, 200 }, true);
    EXPECT_EQ(rect(), before);
}

} // namespace

TEST_F(InputTest, CaptionButtonsSendTheirSystemCommands)
{
    // 100..500 wide with a sizing frame of 4: close 478..494, maximise
    // 460..476, minimise 444..460, all 2..16 below the caption's top.
    HWND framed = Make(false, WS_OVERLAPPEDWINDOW, { 100, 100, 500, 400 });
    // The window's top, the frame of 4 and half of the buttons' rows: 112, where the presses in
    // `click` land too.
    const int y = 100 + 4 + 8;
    // The low four bits of wParam are used by the system and are masked off before comparing.
    const auto commands = [] {
        std::vector<WPARAM> out;
        for (const CSeen& s : Log())
            if (s.message == WM_SYSCOMMAND)
                out.push_back(s.wParam & 0xFFF0);
        return out;
    };
    // Presses at x in the caption, 12 below `top`. With `releaseAt` the pointer moves there before
    // the button goes up. The release is queued before pumping, so the loop that the press starts
    // can end.
    const auto click = [&](int x, std::optional<int> releaseAt = std::nullopt, int top = 100) {
        Log().clear();
        MoveTo(x, top + 12);
        Mouse(MOUSEEVENTF_LEFTDOWN);
        if (releaseAt)
            MoveTo(*releaseAt, top + 12);
        Mouse(MOUSEEVENTF_LEFTUP);
        Pump();
    };
    struct CCase {
        int x;
        LRESULT hit;
    };
    // The middle of the three buttons, then a point just left of minimise, which is caption again.
    for (const CCase& c : { CCase { 486, HTCLOSE }, CCase { 468, HTMAXBUTTON }, CCase { 452, HTMINBUTTON },
             CCase { 442, HTCAPTION } })
        EXPECT_EQ(SendMessageW(framed, WM_NCHITTEST, 0, MAKELPARAM(c.x, y)), c.hit) << c.x;

    click(468);
    EXPECT_EQ(commands(), std::vector<WPARAM> { SC_MAXIMIZE });
    EXPECT_TRUE(IsZoomed(framed));
    RECT r {};
    GetWindowRect(framed, &r);
    RECT work {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(r.right - r.left, work.right - work.left);
    // Maximised, the same button restores; its buttons moved with its edge.
    const int restoreX = r.right - 4 - 2 - 16 - 2 - 8;
    // The place counted from the right edge: 4 of frame, a gap of 2, the close button's 16, a gap
    // of 2 and half of maximise make 32. For the normal window that is 500 - 32 = 468, the same x
    // as before.
    click(restoreX, std::nullopt, r.top);
    EXPECT_EQ(commands(), std::vector<WPARAM> { SC_RESTORE });
    EXPECT_FALSE(IsZoomed(framed));
    GetWindowRect(framed, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 500);

    // Pressed on a button and let go elsewhere: nothing.
    click(452, 300);
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(IsIconic(framed));
    click(452);
    EXPECT_EQ(commands(), std::vector<WPARAM> { SC_MINIMIZE });
    EXPECT_TRUE(IsIconic(framed));
    // A minimised window has no caption buttons at the places used below, so it has to be restored
    // first.
    ShowWindow(framed, SW_RESTORE);

    // The close button follows the system menu's Close item: greyed, a
    // click sends nothing and the cross is drawn grey.
    const HMENU system = GetSystemMenu(framed, FALSE);
    ASSERT_NE(system, nullptr);
    // Asking again gives the same menu, so a change made through `system` counts for the window.
    EXPECT_EQ(GetSystemMenu(framed, FALSE), system);
    EXPECT_EQ(GetMenuState(system, SC_CLOSE, MF_BYCOMMAND), 0u);
    // In window coordinates, hence the 100 taken off: the close button is at 378..394, and cutting
    // 3 from both sides leaves 381..391.
    const RECT cross { 478 - 100 + 3, 4 + 2 + 2, 494 - 100 - 3, 4 + 2 + 12 };
    const auto ink = [&](COLORREF colour) {
        // Paints what is pending before the pixels are read. No redraw is requested here, so
        // greying the item must itself have marked the caption for painting.
        UpdateWindow(framed);
        const CWindowPixels pixels(framed);
        return pixels.Count(cross, colour);
    };
    EXPECT_GT(ink(GetSysColor(COLOR_BTNTEXT)), 10);
    // The result is the item's state before the call, which was enabled.
    EXPECT_EQ(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(ink(GetSysColor(COLOR_BTNTEXT)), 0);
    EXPECT_GT(ink(GetSysColor(COLOR_GRAYTEXT)), 10);
    click(486);
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(IsWindow(framed));
    EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    click(486);
    // Enabled again, the same click sends SC_CLOSE, and its default handling destroys the window.
    EXPECT_EQ(commands(), std::vector<WPARAM> { SC_CLOSE });
    EXPECT_FALSE(IsWindow(framed));
    EXPECT_FALSE(IsMenu(system)) << "the system menu goes with its window";
}

// The caption's icon opens the system menu on a press; a window without an
// icon, or a tool window, has none and the place is caption.
TEST_F(InputTest, ThePressOnTheCaptionsIconOpensTheSystemMenu)
{
    const HWND framed = Make(false, WS_OVERLAPPEDWINDOW, { 100, 100, 500, 400 });
    const HWND tool = Make(false, WS_OVERLAPPEDWINDOW, { 100, 500, 500, 700 });
    // Make() passes no extended style, so the tool window style is set afterwards.
    SetWindowLongPtrW(tool, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    SetWindowTextW(framed, u""); // nothing but the icon in its place
    // The icon's square: 2 pixels in from the frame of 4, centred in the caption.
    const int top = 4 + (GetSystemMetrics(SM_CYCAPTION) - 1 - 16) / 2;
    const RECT square { 4 + 2, top, 4 + 2 + 16, top + 16 }; // window coordinates
    // Takes window coordinates and adds the window's place, since WM_NCHITTEST wants screen
    // coordinates.
    const auto hitAt = [](HWND hwnd, int x, int y) {
        RECT r {};
        GetWindowRect(hwnd, &r);
        return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + x, r.top + y));
    };
    const auto iconInk = [&](HWND hwnd) {
        // Forces the frame to be painted now, so that the pixels show the present icon and title.
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        const CWindowPixels pixels(hwnd);
        // The pixel just above the square gives the caption's colour, and whatever differs from it
        // inside the square is counted as icon.
        const COLORREF band = pixels.At(square.left, top - 1);
        return pixels.CountOther(square, band);
    };
    // Without an icon the place is plain caption, and nothing is drawn there.
    EXPECT_EQ(hitAt(framed, 14, top + 8), HTCAPTION);
    EXPECT_EQ(iconInk(framed), 0);

    const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    for (HWND hwnd : { framed, tool })
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // Two opposite corners inside the square, then the first pixel past its right edge and the
    // last one before its left.
    struct Case {
        int x, y;
        LRESULT hit;
    } cases[] = { { square.left, square.top, HTSYSMENU }, { square.right - 1, square.bottom - 1, HTSYSMENU },
        { square.right, top + 8, HTCAPTION }, { square.left - 1, top + 8, HTCAPTION } };
    for (const Case& c : cases)
        EXPECT_EQ(hitAt(framed, c.x, c.y), c.hit) << c.x << "," << c.y;
    // The tool window was given the icon too and still has none in its caption.
    EXPECT_EQ(hitAt(tool, 14, top + 8), HTCAPTION);
    EXPECT_GT(iconInk(framed), 20);

    // A press on it opens the menu under the caption; the item chosen comes
    // back as its command.
    Log().clear();
    // Empties the record of menus shown so far, so that the count below covers this press alone.
    CHeadlessPopupMenus::Take();
    // The choice is queued beforehand because the menu opens and closes within Pump, where the
    // test cannot act.
    CHeadlessPopupMenus::QueueChoice(SC_MINIMIZE);
    RECT r {};
    GetWindowRect(framed, &r);
    MoveTo(r.left + 14, r.top + top + 8);
    Mouse(MOUSEEVENTF_LEFTDOWN);
    Mouse(MOUSEEVENTF_LEFTUP);
    Pump();
    std::vector<WPARAM> commands;
    // SC_MOUSEMENU can carry the hit code in its low four bits, so the mask is needed for the
    // comparison below.
    for (const CSeen& seen : Log())
        if (seen.message == WM_SYSCOMMAND)
            commands.push_back(seen.wParam & 0xFFF0);
    EXPECT_EQ(commands, (std::vector<WPARAM> { SC_MOUSEMENU, SC_MINIMIZE }));
    const auto menus = CHeadlessPopupMenus::Take();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, framed);
    // The chosen command was carried out as well as logged.
    EXPECT_TRUE(IsIconic(framed));
}
