// The X11 back end under a real window manager (JWM) on an Xvfb server of
// the test's own: what the layer asks of it (moving by the caption,
// maximising, iconifying, activating) is done by it, and the layer follows
// what it did.
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int kPanel = 30;

RECT RectOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds time = std::chrono::minutes(1))
{
    return ::PumpUntil(nullptr, done, time);
}

class X11WindowManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static CIsolatedRuntime runtime;
        // Never destroyed: the window layer's connection lasts until the
        // process ends, and both end with the process.
        static CXvfbServer& server = *new CXvfbServer(1024, 768);
        ASSERT_TRUE(server.Started()) << server.Failure();
        static CWindowManager& manager = *new CWindowManager(server.Name(), kPanel);
        ASSERT_TRUE(manager.Started()) << manager.Failure();
        s_server = &server;
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        m_hands = std::make_unique<CXTestClient>(s_server->Name());
        ASSERT_TRUE(m_hands->Connected());
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = u"Test.X11.Managed";
        RegisterClassW(&wc);
    }
    void TearDown() override
    {
        for (HWND hwnd : m_made)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        UnregisterClassW(u"Test.X11.Managed", nullptr);
    }
    HWND Make(int x, int y)
    {
        const HWND hwnd = CreateWindowExW(0, u"Test.X11.Managed", u"Managed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
            300, 200, nullptr, nullptr, nullptr, nullptr);
        m_made.push_back(hwnd);
        return hwnd;
    }
    // A mapped frame of the window manager's holds the window.
    bool Shown(HWND hwnd)
    {
        const RECT r = RectOf(hwnd);
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows())
            if (place.x <= r.left && place.y <= r.top && place.x + place.width >= r.right
                && place.y + place.height >= r.bottom)
                return true;
        return false;
    }
    bool Managed(HWND hwnd)
    {
        return PumpUntil([&] { return Shown(hwnd) && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0; });
    }

    static inline CXvfbServer* s_server = nullptr;
    std::unique_ptr<CXTestClient> m_hands;
    std::vector<HWND> m_made;
};

TEST_F(X11WindowManagerTest, TheWorkAreaLeavesThePanel)
{
    RECT work {};
    EXPECT_TRUE(PumpUntil([&] {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return work.bottom == 768 - kPanel;
    })) << work.bottom;
    EXPECT_EQ(work.left, 0);
    EXPECT_EQ(work.right, 1024);
}

TEST_F(X11WindowManagerTest, TheCaptionDragIsTheWindowManagersMove)
{
    const HWND window = Make(100, 100);
    ASSERT_TRUE(Managed(window));
    const RECT before = RectOf(window);
    const POINT grip { before.left + 40, before.top + GetSystemMetrics(SM_CYFRAME) + 8 };
    m_hands->MoveTo(grip.x, grip.y);
    m_hands->Button(1, true);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    for (int step = 1; step <= 5; ++step) {
        m_hands->MoveTo(grip.x + 12 * step, grip.y + 8 * step);
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    m_hands->Button(1, false);
    EXPECT_TRUE(PumpUntil([&] { return RectOf(window).left == before.left + 60 && RectOf(window).top == before.top + 40; }))
        << RectOf(window).left << "," << RectOf(window).top;
    EXPECT_EQ(RectOf(window).right - RectOf(window).left, 300);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(X11WindowManagerTest, CaptionButtonsMaximiseRestoreAndIconifyThroughTheWindowManager)
{
    const HWND window = Make(120, 90);
    ASSERT_TRUE(Managed(window));
    const RECT normal = RectOf(window);
    const int frame = GetSystemMetrics(SM_CXFRAME);
    const auto button = [&](int index) {
        const RECT r = RectOf(window);
        return POINT { r.right - frame - 2 - 8 - index * 18 + (index == 2 ? 2 : 0), r.top + frame + 8 };
    };
    POINT at = button(1);
    m_hands->Click(at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] {
        const RECT r = RectOf(window);
        return IsZoomed(window) && r.left == 0 && r.top == 0 && r.right == 1024 && r.bottom == 768 - kPanel;
    })) << RectOf(window).right << "x" << RectOf(window).bottom;
    // Settled: the window manager's last word on the maximising is in.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    at = button(1);
    m_hands->Click(at.x, at.y);
    EXPECT_TRUE(PumpUntil([&] {
        const RECT r = RectOf(window);
        return !IsZoomed(window) && r.left == normal.left && r.top == normal.top && r.right == normal.right;
    })) << RectOf(window).left << "," << RectOf(window).top;

    ASSERT_TRUE(Managed(window));
    const size_t shown = m_hands->MappedWindows().size();
    at = button(2);
    m_hands->Click(at.x, at.y);
    // Iconified by the window manager: its frame goes from the screen.
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(window) && m_hands->MappedWindows().size() == shown - 1; }));
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(Managed(window)) << "mapped again by the window manager";
}

TEST_F(X11WindowManagerTest, SetForegroundWindowAsksTheWindowManager)
{
    const HWND first = Make(100, 100);
    const HWND second = Make(300, 200);
    ASSERT_TRUE(Managed(first));
    ASSERT_TRUE(Managed(second));
    ASSERT_TRUE(SetForegroundWindow(second));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == second; }));
    ASSERT_TRUE(SetForegroundWindow(first));
    // The window manager gives it the focus (the layer hears FocusIn).
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == first && GetActiveWindow() == first; }));
    const unsigned long focused = m_hands->Focused();
    EXPECT_NE(focused, 0u);
    // A press in the other window: the window manager raises and focuses it.
    const RECT r = RectOf(second);
    m_hands->Click(r.right - 40, r.bottom - 40);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == second; }));
}

} // namespace

namespace {

// What the screen showed of the boxes while they were up.
struct CBoxesSeen {
    CXTestClient* hands { nullptr };
    HWND owner { nullptr };
    HWND first { nullptr };
    HWND second { nullptr };
    bool firstShown { false };
    bool secondShown { false };
    bool firstOverOwner { false };
    bool secondOverFirst { false };
    bool secondAsked { false };
    std::chrono::steady_clock::time_point firstUp {};
    std::chrono::steady_clock::time_point secondUp {};
};
CBoxesSeen g_boxes;

constexpr COLORREF kOwnerRed = RGB(220, 0, 0);

// Whether the screen shows the box as its own surface draws it: its face
// over most of its client area, none of the red owner beneath.
bool ScreenShowsBox(HWND box)
{
    RECT client {};
    GetClientRect(box, &client);
    POINT corner { 0, 0 };
    ClientToScreen(box, &corner);
    const CScreenImage shot = g_boxes.hands->Capture(corner.x, corner.y, client.right, client.bottom);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const std::uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    const int all = client.right * client.bottom;
    const int faces = shot.Count(corner.x, corner.y, corner.x + client.right, corner.y + client.bottom, faceRgb);
    const int red = shot.Count(corner.x, corner.y, corner.x + client.right, corner.y + client.bottom, 0xDC0000);
    return all > 0 && faces * 2 > all && red == 0;
}

// Whether, of the mapped windows, the one holding `upper` lies above the
// one holding `lower` (each window manager frame holds its client).
bool Above(HWND upper, HWND lower)
{
    const auto holder = [](HWND hwnd) {
        RECT r {};
        GetWindowRect(hwnd, &r);
        const std::vector<CXTestClient::CPlace> places = g_boxes.hands->MappedWindows();
        int found = -1;
        for (size_t i = 0; i < places.size(); ++i)
            if (places[i].x <= r.left && places[i].y <= r.top && places[i].x + places[i].width >= r.right
                && places[i].y + places[i].height >= r.bottom && places[i].width < r.right - r.left + 64)
                found = static_cast<int>(i);
        return found;
    };
    const int a = holder(upper), b = holder(lower);
    return a >= 0 && b >= 0 && a > b;
}

void WatchBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    const auto now = std::chrono::steady_clock::now();
    if (g_boxes.first == nullptr) {
        g_boxes.first = FindWindowW(nullptr, u"First box");
        g_boxes.firstUp = now;
        return;
    }
    if (!g_boxes.secondAsked) {
        g_boxes.firstShown = ScreenShowsBox(g_boxes.first);
        g_boxes.firstOverOwner = g_boxes.firstShown && Above(g_boxes.first, g_boxes.owner);
        if (g_boxes.firstShown || now - g_boxes.firstUp > std::chrono::seconds(1)) {
            // A second box, asked for the owner while the first is up; this
            // watch goes on in its loop.
            g_boxes.secondAsked = true;
            g_boxes.secondUp = now;
            // Wider than the first, so that the two are told apart.
            MessageBoxW(g_boxes.owner, u"And now, while the first box is still up, this one comes over it?",
                u"Second box", MB_OK);
            PostMessageW(g_boxes.first, WM_COMMAND, IDOK, 0);
        }
        return;
    }
    if (g_boxes.second == nullptr) {
        g_boxes.second = FindWindowW(nullptr, u"Second box");
        return;
    }
    if (!g_boxes.secondShown) {
        g_boxes.secondShown = ScreenShowsBox(g_boxes.second);
        g_boxes.secondOverFirst = g_boxes.secondShown && Above(g_boxes.second, g_boxes.first);
        if (g_boxes.secondShown || now - g_boxes.secondUp > std::chrono::seconds(1))
            PostMessageW(g_boxes.second, WM_COMMAND, IDOK, 0);
    }
}

} // namespace

// A box is on the screen as its own surface draws it within a second of
// its showing, above its owner; a box shown while another is up comes
// above that one. Several rounds: the window manager's pace varies.
// Framed by the window manager, a window placed behind another is still
// stacked right below it (the manager restacks the frames).
TEST_F(X11WindowManagerTest, AWindowPlacedBehindAnotherIsStackedRightBelowItsFrame)
{
    const HWND back = Make(100, 100);
    const HWND front = Make(200, 150);
    ASSERT_TRUE(Managed(back) && Managed(front));
    // Bottom first: which of the two frames comes higher.
    const auto frontOnTop = [&] {
        int backAt = -1, frontAt = -1, i = 0;
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows()) {
            const RECT b = RectOf(back), f = RectOf(front);
            if (place.x <= b.left && place.y <= b.top && place.x + place.width >= b.right && place.y + place.height >= b.bottom)
                backAt = i;
            if (place.x <= f.left && place.y <= f.top && place.x + place.width >= f.right && place.y + place.height >= f.bottom)
                frontAt = i;
            ++i;
        }
        return frontAt > backAt;
    };
    ASSERT_TRUE(PumpUntil([&] { return frontOnTop(); }));
    ASSERT_TRUE(SetWindowPos(front, back, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_TRUE(PumpUntil([&] { return !frontOnTop(); }));
    ASSERT_TRUE(SetWindowPos(back, front, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_TRUE(PumpUntil([&] { return frontOnTop(); }));
}

TEST_F(X11WindowManagerTest, BoxesAreSeenAboveTheirOwnerAndAnyOlderBox)
{
    WNDCLASSW wc {};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = CreateSolidBrush(kOwnerRed);
    wc.lpszClassName = u"Test.X11.RedOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    const HWND owner = CreateWindowExW(0, u"Test.X11.RedOwner", u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150,
        500, 400, nullptr, nullptr, nullptr, nullptr);
    m_made.push_back(owner);
    ASSERT_TRUE(Managed(owner));
    SetForegroundWindow(owner);
    for (int round = 0; round < 4; ++round) {
        g_boxes = CBoxesSeen {};
        g_boxes.hands = m_hands.get();
        g_boxes.owner = owner;
        const UINT_PTR timer = SetTimer(nullptr, 0, 40, &WatchBoxes);
        // The boxes' own loops run the watch; it answers them.
        MessageBoxW(owner, u"Is this seen?", u"First box", MB_OK);
        KillTimer(nullptr, timer);
        EXPECT_TRUE(g_boxes.firstShown) << "round " << round;
        EXPECT_TRUE(g_boxes.firstOverOwner) << "round " << round;
        EXPECT_TRUE(g_boxes.secondShown) << "round " << round;
        EXPECT_TRUE(g_boxes.secondOverFirst) << "round " << round;
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    CHeadlessMessageBoxes::Take();
}
