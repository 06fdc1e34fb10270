/*
 * Checks the window layer's Win32-style calls from the outside: creation and destruction, classes,
 * window words, Z-order, ownership, placement, sizing, focus, properties, lookup, text and
 * handles. Windows are made from a recording class whose log of received messages is drained
 * between steps, so that a later expectation sees just the messages of the step before it. A hook
 * on that class can answer a message in the test's place, or return an empty optional to let
 * normal handling go on. Many expectations depend on the calls before them, because Z-order, focus
 * and visibility build up within a test.
 */
#include "platform/ui/tests/WindowTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// GoogleTest builds a new fixture for each test, so the recording class, its log and its hook
// start fresh and no test inherits another's messages.
class WindowTest : public ::testing::Test {
protected:
    CRecordingClass windows;
};

// Follows GW_HWNDNEXT from the given window towards the back. Windows in front of the start are
// not listed, so a full order needs the top window as the start; a null start gives an empty list.
std::vector<HWND> Siblings(HWND first)
{
    std::vector<HWND> order;
    for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT))
        order.push_back(h);
    return order;
}

} // namespace

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder)
{
    // Its address is what matters: a unique pointer to pass as the creation parameter.
    int param = 0;
    const HWND parent = CreateWindowExW(0, windows.Name(), u"Main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
        nullptr, nullptr, &param);
    ASSERT_NE(parent, nullptr);
    const std::vector<CLoggedMessage> created = windows.Take();
    ASSERT_GE(created.size(), 3u);
    EXPECT_EQ(created[0].message, WM_GETMINMAXINFO); // a sized window is asked its limits first
    EXPECT_EQ(created[1].message, WM_NCCREATE);
    EXPECT_EQ(created[2].message, WM_CREATE);
    const HWND child = windows.Create(u"", WS_CHILD, parent, 7);
    const HWND grandchild = windows.Create(u"", WS_CHILD, child, 8);
    ASSERT_NE(grandchild, nullptr);
    windows.Take();

    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY runs from the parent down and WM_NCDESTROY from the innermost window up, so a
    // parent still has its children while it handles WM_DESTROY and is the last to finish.
    EXPECT_THAT(windows.TakeOnly({ WM_DESTROY, WM_NCDESTROY }),
        ElementsAre(Pair(parent, WM_DESTROY), Pair(child, WM_DESTROY), Pair(grandchild, WM_DESTROY),
            Pair(grandchild, WM_NCDESTROY), Pair(child, WM_NCDESTROY), Pair(parent, WM_NCDESTROY)));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // A second destruction of the same handle must fail with an error, not succeed quietly.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, CreateStructCarriesTheArguments)
{
    int param = 0;
    CREATESTRUCTW seen;
    // The structure behind lParam belongs to the creation call, so the hook copies it while
    // WM_CREATE is being handled. Returning nullopt lets the creation continue.
    windows.SetHook([&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_CREATE)
            seen = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
        return std::nullopt;
    });
    const HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, windows.Name(), u"Title", WS_POPUP, 5, 6, 70, 80, nullptr,
        nullptr, nullptr, &param);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.cy, 80);
    EXPECT_EQ(seen.dwExStyle, static_cast<DWORD>(WS_EX_TOOLWINDOW));
    WCHAR title[16] {};
    // The returned length leaves out the terminator: 5 for "Title", although the buffer has room
    // for 16 units.
    EXPECT_EQ(GetWindowTextW(hwnd, title, 16), 5);
    EXPECT_EQ(std::u16string(title), u"Title");
}

// Refuses creation at each of the two messages that can do so, and checks both the clean-up
// messages and that the class no longer counts the window.
TEST_F(WindowTest, ARefusedCreationLeavesNoWindow)
{
    struct CCase {
        UINT refusing;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    // The two refusals use different answers, FALSE for WM_NCCREATE and -1 for WM_CREATE. A window
    // refused at WM_NCCREATE gets WM_NCDESTROY alone; one refused at WM_CREATE also gets
    // WM_DESTROY first.
    const CCase cases[] = {
        { WM_NCCREATE, FALSE, { WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY } },
        { WM_CREATE, -1, { WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY } },
    };
    for (const CCase& c : cases) {
        HWND seen = nullptr;
        windows.SetHook([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Creation returns null, so the hook is the one place where the handle of the refused
            // window can be caught for the IsWindow check.
            seen = hwnd;
            return message == c.refusing ? std::optional<LRESULT>(c.answer) : std::nullopt;
        });
        EXPECT_EQ(windows.Create(), nullptr);
        std::vector<UINT> got;
        for (const CLoggedMessage& m : windows.Take())
            got.push_back(m.message);
        EXPECT_EQ(got, c.expected) << "refusing " << c.refusing;
        EXPECT_FALSE(IsWindow(seen));
    }
    // The hook refers to locals of the loop that are gone by now, so it has to be removed before
    // another message could reach it.
    windows.SetHook(nullptr);
    // A class with living windows cannot be unregistered, so success here shows that neither
    // refused window is still counted.
    EXPECT_TRUE(UnregisterClassW(windows.Name(), nullptr)) << "a refused window still counted";
}

TEST_F(WindowTest, ClassRegistrationRules)
{
    // Atoms for registered names start at 0xC000; lower values are integer atoms.
    EXPECT_GE(windows.Atom(), 0xC000);
    // The same name in capitals: 'a' is 97 and 97 - 32 is 65, 'A'. Class names compare without
    // case, so this must meet the class already registered.
    std::u16string upper = windows.Name();
    for (char16_t& c : upper)
        c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = upper.c_str();
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The name is new this time, so the missing window procedure is the one reason left for the
    // refusal.
    wc.lpfnWndProc = nullptr;
    wc.lpszClassName = u"Test.NoProc";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_EQ(CreateWindowExW(0, u"Test.Unknown", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    // A class can be named by its atom in place of its string; the window still reports the class
    // name as it was registered, not the capitals tried above.
    const HWND byAtom = CreateWindowExW(
        0, MAKEINTATOM(windows.Atom()), u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    WCHAR name[64] {};
    EXPECT_EQ(GetClassNameW(byAtom, name, 64), static_cast<int>(std::u16string(windows.Name()).size()));
    EXPECT_EQ(std::u16string(name), windows.Name());
    // A buffer of 5 holds 4 characters and the terminator: the name is cut and the count is of
    // what was copied.
    EXPECT_EQ(GetClassNameW(byAtom, name, 5), 4);

    // The living window blocks unregistering. Once it is destroyed the same call succeeds, and a
    // repeat finds no class, so each of the three calls depends on the one before.
    EXPECT_FALSE(UnregisterClassW(upper.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(byAtom);
    EXPECT_TRUE(UnregisterClassW(upper.c_str(), nullptr));
    EXPECT_FALSE(UnregisterClassW(upper.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

namespace {
// The procedure that Subclass forwards to. It is a global because a window procedure is a plain
// function pointer and can capture nothing; it must be set before a message reaches Subclass.
WNDPROC g_original = nullptr;
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Adds 100 to the inner answer, which shows that both procedures ran: the hook returns wParam
    // 5, so the sender gets 105.
    if (message == WM_APP)
        return 100 + CallWindowProcW(g_original, hwnd, message, wParam, lParam);
    return CallWindowProcW(g_original, hwnd, message, wParam, lParam);
}
} // namespace

TEST_F(WindowTest, SubclassingAndWindowWords)
{
    const HWND hwnd = windows.Create();
    windows.SetHook([](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_APP)
            return static_cast<LRESULT>(wParam);
        return std::nullopt;
    });
    // Setting the procedure returns the one it replaces, which is what the subclass needs to pass
    // messages on.
    g_original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    ASSERT_NE(g_original, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclass));
    EXPECT_EQ(SendMessageW(hwnd, WM_APP, 5, 0), 105);
    // With the old procedure back the same message gives 5, without the added 100.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
    EXPECT_EQ(SendMessageW(hwnd, WM_APP, 5, 0), 5);

    // The setter returns the previous value, 0 for a word not written before.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 42);
    // Both dialog words are written before either is read back, so overlapping storage would show:
    // -7 has to survive the storing of 9.
    EXPECT_EQ(SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, -7), 0);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, DWLP_USER, 9), 0);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, DWLP_MSGRESULT), -7);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, DWLP_USER), 9);
    // An offset that is no known slot gives 0, which is also a valid stored value, so the last
    // error is what tells the failure apart.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, DWLP_USER + 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION) << "overlapped windows get a caption";
}

// A new sibling goes in front of the older ones, so creating a, b, c gives c, b, a. The steps that
// follow each start from the order the previous one left.
TEST_F(WindowTest, ZOrderOfSiblings)
{
    const HWND parent = windows.Create();
    const HWND a = windows.Create(u"a", WS_CHILD, parent, 1);
    const HWND b = windows.Create(u"b", WS_CHILD, parent, 2);
    const HWND c = windows.Create(u"c", WS_CHILD, parent, 3);
    EXPECT_EQ(GetTopWindow(parent), c);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), c);
    EXPECT_THAT(Siblings(c), ElementsAre(c, b, a));
    EXPECT_EQ(GetWindow(b, GW_HWNDFIRST), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), nullptr);

    // With these flags the zero position and size are ignored and nothing is activated, so a call
    // changes the order and nothing else.
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, keep);
    EXPECT_THAT(Siblings(GetTopWindow(parent)), ElementsAre(a, c, b));
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, keep);
    EXPECT_THAT(Siblings(GetTopWindow(parent)), ElementsAre(c, b, a));
    // The second argument names the window to be placed behind, so a lands right after c: c, b, a
    // becomes c, a, b.
    SetWindowPos(a, c, 0, 0, 0, 0, keep);
    EXPECT_THAT(Siblings(GetTopWindow(parent)), ElementsAre(c, a, b));
    // SWP_NOZORDER overrides HWND_TOP, and keep already discards the 1, 2, 3, 4, so b stays last.
    SetWindowPos(b, HWND_TOP, 1, 2, 3, 4, keep | SWP_NOZORDER);
    EXPECT_THAT(Siblings(GetTopWindow(parent)), ElementsAre(c, a, b));

    const HWND later = windows.Create();
    // A null window and the desktop both stand for the list of top-level windows, where the newest
    // is in front.
    EXPECT_EQ(GetTopWindow(nullptr), later);
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), later);
    // Once topmost, the parent stays ahead of windows created later: the newest one goes directly
    // behind it rather than to the very front.
    SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, keep);
    EXPECT_EQ(GetTopWindow(nullptr), parent);
    const HWND newest = windows.Create();
    EXPECT_EQ(GetWindow(newest, GW_HWNDPREV), parent) << "topmost windows stay in front";
}

TEST_F(WindowTest, ParentsOwnersAndControlIds)
{
    const HWND frame = windows.Create(u"frame");
    const HWND panel = windows.Create(u"", WS_CHILD, frame, 10);
    const HWND button = windows.Create(u"", WS_CHILD, panel, 11);
    EXPECT_EQ(GetParent(button), panel);
    EXPECT_TRUE(IsChild(frame, button));
    EXPECT_FALSE(IsChild(button, frame));
    // For a child window the creation call's last number is its control id, which GetDlgItem then
    // looks up among the children of one parent.
    EXPECT_EQ(GetDlgCtrlID(button), 11);
    EXPECT_EQ(GetDlgItem(panel, 11), button);
    EXPECT_EQ(GetDlgItem(frame, 11), nullptr) << "only direct children";
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);

    // The popup is given a button as its owner, but ownership is held by top-level windows, so it
    // passes up through the panel to the frame.
    const HWND popup = windows.Create(u"popup", WS_POPUP, button);
    const HWND tool = windows.Create(u"tool", WS_OVERLAPPED, frame);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), frame) << "the owner is the top-level window";
    EXPECT_EQ(GetParent(popup), frame);
    // GetParent reports an owner for popups only: the tool window is owned by the frame as well,
    // yet as an overlapped window it answers null.
    EXPECT_EQ(GetParent(tool), nullptr);
    // Ownership is not ancestry, so an owned popup does not count as a child.
    EXPECT_FALSE(IsChild(frame, popup));

    // A child style without a parent is refused, since there is no window for it to live in.
    EXPECT_EQ(CreateWindowExW(0, windows.Name(), u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

    const HWND other = windows.Create(u"other");
    // SetParent returns the former parent on success and null on failure. Moving the button out
    // leaves the panel with no children.
    EXPECT_EQ(SetParent(button, other), panel);
    EXPECT_EQ(GetParent(button), other);
    EXPECT_EQ(GetTopWindow(panel), nullptr);
    EXPECT_EQ(SetParent(frame, panel), nullptr) << "a window cannot move inside itself";

    windows.Take();
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(tool));
    const auto order = windows.TakeOnly({ WM_NCDESTROY });
    // The four are the frame, its panel, and the owned popup and tool. The button was moved to
    // another window and so outlives the frame.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order.back().first, frame) << "owned windows go first";
}

TEST_F(WindowTest, ShowEnableAndPlacement)
{
    const HWND top = windows.Create(u"", WS_OVERLAPPED);
    const HWND child = windows.Create(u"", WS_CHILD | WS_VISIBLE, top, 1);
    EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
    windows.Take();

    // ShowWindow returns whether the window was visible before the call, not whether it worked:
    // false for the first showing, true for the second. The second changes nothing, so a single
    // WM_SHOWWINDOW is logged.
    EXPECT_FALSE(ShowWindow(top, SW_SHOWNA));
    EXPECT_TRUE(ShowWindow(top, SW_SHOW));
    EXPECT_THAT(windows.TakeOnly({ WM_SHOWWINDOW }), ElementsAre(Pair(top, WM_SHOWWINDOW)));
    EXPECT_TRUE(IsWindowVisible(child));

    // Taken while the window is in its normal state; the later maximize and minimize steps are
    // compared with this rectangle.
    RECT normal;
    GetWindowRect(top, &normal);
    // The placement names the normal rectangle in every state.
    WINDOWPLACEMENT placement;
    ASSERT_TRUE(GetWindowPlacement(top, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(placement.rcNormalPosition, normal);
    ShowWindow(top, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(top));
    RECT rect;
    GetWindowRect(top, &rect);
    // This width is that of the display the tests run on, so the expectation changes if that
    // display does.
    EXPECT_EQ(rect.right - rect.left, 1920);
    ASSERT_TRUE(GetWindowPlacement(top, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(placement.rcNormalPosition, normal);
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(top));
    EXPECT_FALSE(IsZoomed(top));
    ASSERT_TRUE(GetWindowPlacement(top, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(placement.rcNormalPosition, normal);
    // The length field tells the call which structure it was given, so a zero length is refused.
    placement.length = 0;
    EXPECT_FALSE(GetWindowPlacement(top, &placement));
    // One restore is expected to lead straight to the normal rectangle, although the window was
    // maximized before it was minimized.
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top));
    GetWindowRect(top, &rect);
    EXPECT_EQ(rect, normal);

    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(top));

    // Empties the log, because the count below takes in every message since this point.
    windows.Take();
    // EnableWindow returns whether the window was disabled before: false, then true for the
    // repeated call, then true again when it is enabled. Three calls make two changes, hence two
    // messages.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    const auto enables = windows.Take();
    ASSERT_EQ(enables.size(), 2u) << "WM_ENABLE only on a change";
    EXPECT_EQ(enables[0].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(enables[1].wParam, static_cast<WPARAM>(TRUE));
}

// The hook gives every window the same limits, and the cases show which styles have to obey them
// when created, sized and maximized.
TEST_F(WindowTest, SizesKeepToTheWindowsMinMaxAnswer)
{
    windows.SetHook([](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_GETMINMAXINFO)
            return std::nullopt;
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = { 200, 150 };
        info->ptMaxTrackSize = { 400, 300 };
        info->ptMaxPosition = { 10, 20 };
        info->ptMaxSize = { 350, 500 }; // taller than the tracking allows
        return 0;
    });
    const auto size = [](HWND hwnd) {
        RECT r {};
        GetWindowRect(hwnd, &r);
        return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    };
    struct CCase {
        DWORD style;
        bool bounded; // by creation and SetWindowPos
    };
    // The first two styles are held to the tracking limits; a popup with just a caption takes the
    // size it is given.
    const CCase cases[] {
        { WS_OVERLAPPED, true },
        { WS_POPUP | WS_THICKFRAME, true },
        { WS_POPUP | WS_CAPTION, false },
    };
    for (const CCase& c : cases) {
        const HWND hwnd = windows.Create(u"", c.style, nullptr, 0, RECT { 0, 0, 100, 100 });
        // For the bounded styles 100x100 is raised to the minimum 200x150, 1000x1000 is cut to
        // 400x300, and in 50x250 the width alone is out of range, which gives 200x250.
        EXPECT_EQ(size(hwnd), c.bounded ? std::string("200x150") : std::string("100x100")) << c.style;
        SetWindowPos(hwnd, nullptr, 0, 0, 1000, 1000, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(size(hwnd), c.bounded ? std::string("400x300") : std::string("1000x1000"));
        MoveWindow(hwnd, 5, 5, 50, 250, TRUE);
        EXPECT_EQ(size(hwnd), c.bounded ? std::string("200x250") : std::string("50x250"));
        // Every window is asked where and how big to be maximized.
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        RECT r {};
        GetWindowRect(hwnd, &r);
        // Position (10, 20) with the asked width 350 gives a right edge of 360. The asked height
        // 500 is cut to the tracking limit 300, so the bottom is 320, for the unbounded style too.
        EXPECT_EQ(r, (RECT { 10, 20, 360, 320 })) << c.style;
        ShowWindow(hwnd, SW_RESTORE);
        // Restoring brings back the size from before maximizing, so the maximized size must not
        // overwrite it.
        EXPECT_EQ(size(hwnd), c.bounded ? std::string("200x250") : std::string("50x250"));
        DestroyWindow(hwnd);
    }
    windows.SetHook(nullptr);
    // Without an answer of its own a window keeps at least the caption's
    // room and maximizes to the work area.
    const HWND plain = windows.Create(u"", WS_OVERLAPPEDWINDOW, nullptr, 0, RECT { 0, 0, 20, 10 });
    EXPECT_EQ(size(plain), std::to_string(GetSystemMetrics(SM_CXMINTRACK)) + "x" + std::to_string(GetSystemMetrics(SM_CYMINTRACK)));
    DestroyWindow(plain);
}

TEST_F(WindowTest, GeometryOfFramesAndChildren)
{
    // The framed window is 200 by 200 outside. The numbers below come from a frame of 3 on each
    // side and a caption of 19, so its client area begins at (103, 72) on the screen.
    const HWND framed = windows.Create(u"", WS_POPUP | WS_CAPTION, nullptr, 0, RECT { 100, 50, 300, 250 });
    const HWND plain = windows.Create(u"", WS_POPUP, nullptr, 0, RECT { 0, 0, 40, 30 });
    const HWND child = windows.Create(u"", WS_CHILD, framed, 1, RECT { 10, 10, 30, 20 });
    RECT rect;
    GetClientRect(plain, &rect);
    EXPECT_EQ(rect, (RECT { 0, 0, 40, 30 }));
    GetClientRect(framed, &rect);
    EXPECT_EQ(rect, (RECT { 0, 0, 200 - 6, 200 - 19 - 6 }));
    GetWindowRect(child, &rect);
    // The child's position counts from the parent's client area: 103 + 10 = 113 and 72 + 10 = 82,
    // with a size of 20 by 10.
    EXPECT_EQ(rect, (RECT { 113, 82, 133, 92 }));
    POINT pt { 1, 1 };
    ClientToScreen(child, &pt);
    EXPECT_EQ(pt.x, 114);
    // Point (1, 1) in the child is (114, 83) on the screen; less the frame's client origin (103,
    // 72) that is (11, 11).
    ScreenToClient(framed, &pt);
    EXPECT_EQ(pt.x, 11);
    EXPECT_EQ(pt.y, 11);

    windows.Take();
    MoveWindow(child, 0, 0, 50, 60, FALSE);
    bool sized = false;
    for (const CLoggedMessage& m : windows.Take())
        sized = sized || (m.message == WM_SIZE && m.lParam == MAKELPARAM(50, 60));
    EXPECT_TRUE(sized);

    const HWND defaulted = CreateWindowExW(0, windows.Name(), u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
        CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
    GetWindowRect(defaulted, &rect);
    // The layer picks the default size itself, so the test asks merely for a size that is not
    // empty.
    EXPECT_GT(rect.right - rect.left, 0);
    EXPECT_GT(rect.bottom - rect.top, 0);
}

TEST_F(WindowTest, FocusActivationAndForeground)
{
    const HWND a = windows.Create(u"a");
    const HWND edit = windows.Create(u"", WS_CHILD | WS_VISIBLE, a, 1);
    const HWND b = windows.Create(u"b");
    // SW_SHOWNA shows the window without activating it, so the activation checked below comes from
    // SetFocus alone.
    ShowWindow(a, SW_SHOWNA);
    windows.Take();

    // SetFocus returns the window that had the focus before, and here none had it. Focusing a
    // child first activates its top-level window, which takes the focus itself and then gives it
    // up to the child; the message order below shows this.
    EXPECT_EQ(SetFocus(edit), nullptr);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_THAT(windows.TakeOnly({ WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS }),
        ElementsAre(Pair(a, WM_ACTIVATE), Pair(a, WM_SETFOCUS), Pair(a, WM_KILLFOCUS), Pair(edit, WM_SETFOCUS)));
    EXPECT_EQ(GetTopWindow(nullptr), a) << "activation brings the window to the top";

    ShowWindow(b, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(GetForegroundWindow(), b);
    // Given a child, SetForegroundWindow acts on the top-level window that contains it.
    EXPECT_TRUE(SetForegroundWindow(edit));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetActiveWindow(), a);

    SetFocus(edit);
    EnableWindow(edit, FALSE);
    EXPECT_EQ(GetFocus(), nullptr) << "a disabled window loses the focus";
    EnableWindow(edit, TRUE);
    SetFocus(edit);
    DestroyWindow(edit);
    EXPECT_EQ(GetFocus(), nullptr);
    // No other window is activated in its place, although b is still there and visible.
    DestroyWindow(a);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowTest, AFocusAskedUnderAModalDialogLeavesTheDialogActive)
{
    // The owner disabled while its dialog runs: a control of the owner
    // asking for the focus (a page shown late) neither activates the owner
    // nor takes the dialog's focus.
    const HWND owner = windows.Create(u"owner");
    const HWND control = windows.Create(u"", WS_CHILD | WS_VISIBLE, owner, 1);
    const HWND dialog = windows.Create(u"dialog");
    const HWND field = windows.Create(u"", WS_CHILD | WS_VISIBLE, dialog, 2);
    ShowWindow(owner, SW_SHOW);
    EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    // The field gets the focus first, so that the refused request below has something it could
    // wrongly take away.
    SetFocus(field);
    EXPECT_EQ(SetFocus(control), nullptr);
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetFocus(), field);
    // Enabled again, the owner takes the focus as before.
    EnableWindow(owner, TRUE);
    SetFocus(control);
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), control);
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

// Property names compare without case, so setting "owner" replaces the value under "Owner" instead
// of adding a second one. An entry keyed by an atom stands apart and is not touched by the changes
// to the named one.
TEST_F(WindowTest, PropertiesByNameWithoutCaseAndByAtom)
{
    const HWND hwnd = windows.Create();
    int one = 1;
    int two = 2;
    EXPECT_TRUE(SetPropW(hwnd, u"Owner", &one));
    EXPECT_EQ(GetPropW(hwnd, u"OWNER"), &one);
    EXPECT_TRUE(SetPropW(hwnd, u"owner", &two));
    EXPECT_EQ(GetPropW(hwnd, u"Owner"), &two);
    EXPECT_TRUE(SetPropW(hwnd, MAKEINTATOM(0xC123), &one));
    EXPECT_EQ(GetPropW(hwnd, MAKEINTATOM(0xC123)), &one);
    EXPECT_EQ(RemovePropW(hwnd, u"OWNER"), &two);
    EXPECT_EQ(GetPropW(hwnd, u"Owner"), nullptr);
    // The first removal returned the stored value; with nothing left, a repeat gives null.
    EXPECT_EQ(RemovePropW(hwnd, u"Owner"), nullptr);
    DestroyWindow(hwnd);
    EXPECT_EQ(GetPropW(hwnd, MAKEINTATOM(0xC123)), nullptr);
}

// The child and the message-only window repeat titles of the top-level windows on purpose: a plain
// search must pass over both, and each is found when its own parent is named.
TEST_F(WindowTest, FindWindowByClassAndTitle)
{
    const HWND first = windows.Create(u"Kavel Main");
    const HWND second = windows.Create(u"Other");
    const HWND child = windows.Create(u"Kavel Main", WS_CHILD, second, 1);
    const HWND hidden = CreateWindowExW(
        0, windows.Name(), u"Other", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"kavel main"), first);
    EXPECT_EQ(FindWindowW(windows.Name(), u"Other"), second);
    EXPECT_EQ(FindWindowW(windows.Name(), nullptr), second) << "the topmost first";
    EXPECT_EQ(FindWindowW(u"Test.Unknown", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"Missing"), nullptr);
    // The search starts behind the window given as the second argument. Second was created later
    // and lies in front, so the next match is first.
    EXPECT_EQ(FindWindowExW(nullptr, second, windows.Name(), nullptr), first);
    EXPECT_EQ(FindWindowExW(second, nullptr, nullptr, u"KAVEL MAIN"), child);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"Other"), hidden);
    EXPECT_EQ(GetParent(hidden), nullptr);
}

TEST_F(WindowTest, TextGoesThroughTheMessages)
{
    const HWND hwnd = windows.Create(u"start");
    windows.Take();
    EXPECT_TRUE(SetWindowTextW(hwnd, u"Hello world"));
    EXPECT_EQ(GetWindowTextLengthW(hwnd), 11);
    WCHAR text[6] {};
    // Six units hold five characters and the terminator, so the 11-character text is cut to
    // "Hello".
    EXPECT_EQ(GetWindowTextW(hwnd, text, 6), 5);
    EXPECT_EQ(std::u16string(text), u"Hello");
    EXPECT_THAT(windows.TakeOnly({ WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH }),
        ElementsAre(Pair(hwnd, WM_SETTEXT), Pair(hwnd, WM_GETTEXTLENGTH), Pair(hwnd, WM_GETTEXT)));
}

TEST_F(WindowTest, EnumerationVisitsInZOrderAndStops)
{
    const HWND parent = windows.Create();
    const HWND a = windows.Create(u"", WS_CHILD, parent, 1);
    const HWND a1 = windows.Create(u"", WS_CHILD, a, 2);
    const HWND b = windows.Create(u"", WS_CHILD, parent, 3);
    std::vector<HWND> seen;
    // The callbacks capture nothing, so they convert to plain function pointers; the vector
    // travels through the LPARAM.
    const auto collect = [](HWND hwnd, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
    };
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&seen));
    // Siblings come front to back, each followed at once by its own descendants: b was created
    // last and leads, then a with a1 inside it.
    EXPECT_THAT(seen, ElementsAre(b, a, a1));
    seen.clear();
    const auto first = [](HWND hwnd, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return FALSE;
    };
    // Returning FALSE from the callback ends the walk after the first window, and the enumeration
    // passes that FALSE on.
    EXPECT_FALSE(EnumChildWindows(parent, first, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_THAT(seen, ElementsAre(b));
}

// Takes handles in this process, then in a forked one, then here again, to show that both draw
// from the same increasing sequence.
TEST_F(WindowTest, HandlesAreSessionWideAndNeverRepeat)
{
    const HWND before = windows.Create();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A braced list is evaluated left to right, so the second value is the later handle, which
        // the comparison at the end relies on.
        std::uint32_t values[2] { WindowHandleValue(AllocateWindowHandle()), WindowHandleValue(AllocateWindowHandle()) };
        const bool ok = write(pipeFds[1], values, sizeof values) == static_cast<ssize_t>(sizeof values);
        // _exit ends the forked copy without running the exit handlers it inherited from the test
        // program.
        _exit(ok ? 0 : 1);
    }
    // With its own write end closed, the parent sees end of file if the child dies without
    // writing, so the read check fails instead of blocking.
    close(pipeFds[1]);
    std::uint32_t fromChild[2] {};
    pollfd pfd { pipeFds[0], POLLIN, 0 };
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    ASSERT_EQ(read(pipeFds[0], fromChild, sizeof fromChild), static_cast<ssize_t>(sizeof fromChild));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const HWND after = windows.Create();

    const std::vector<std::uint32_t> values { WindowHandleValue(before), fromChild[0], fromChild[1],
        WindowHandleValue(after) };
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_NE(values[i], 0u);
        for (std::size_t j = i + 1; j < values.size(); ++j)
            EXPECT_NE(values[i], values[j]);
    }
    EXPECT_GT(values[3], values[2]) << "one counter for the session";
    EXPECT_FALSE(IsWindow(WindowHandleFromValue(fromChild[0]))) << "not a window of this process";
    EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}
