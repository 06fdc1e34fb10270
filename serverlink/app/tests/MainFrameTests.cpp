// Serverlink's main frame in the main dialog's template, headless, skinned
// with Harbor as the program skins itself: the tree and the view in their
// panes, the view's children sized with it, its ground in skin colour 5 and
// its double click; the about box; and the view's ground without a skin.
#include "serverlink/app/AboutDlg.h"
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/Q7cTreeView.h"
#include "serverlink/app/Q7cView.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"
#include "skinlib/CResizableDialog.h"
#include "skinlib/CVekGuiDrawSkin.h"
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Harbor's colour 5 (skinlib/skins/50-harbor.vgskin).
constexpr COLORREF kHarborGround = RGB(0x24, 0x30, 0x38);

// The main dialog's template holds the frame, as the main dialog will.
class MainFrameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterServerlinkResources());
        ASSERT_TRUE(m_dialog.Create(IDD_SERVERLINK_MAIN));
        m_dialog.ShowWindow(SW_SHOW);
        SetForegroundWindow(m_dialog);
        // A hidden window apart from the dialog, for the view to post to. Tests read its messages
        // from the queue by this handle.
        m_app.mainWindow = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        // Destroying the dialog takes its child windows with it, so a frame left by a test that
        // stopped early goes here too.
        m_dialog.DestroyWindow();
        DestroyWindow(m_app.mainWindow);
        user::Pump();
    }

    // As the main dialog makes it: over the place its template keeps for
    // it (1037), no class, no title, menu 130 named as menu, no context,
    // then no client edge.
    CQ7cMainFrame* MakeFrame()
    {
        const RECT rect = ChildRectInClient(GetDlgItem(m_dialog, 1037), m_dialog);
        // Not freed here or by the tests; a test ends the frame with DestroyWindow.
        auto* frame = new CQ7cMainFrame;
        if (!frame->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rect, &m_dialog,
                MAKEINTRESOURCEW(IDR_SERVERLINK_MENU), 0, nullptr))
            return nullptr;
        const HWND hwnd = frame->GetSafeHwnd();
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
        // A changed window style does not alter the borders by itself. SWP_FRAMECHANGED has them
        // worked out again, and without it the client area would still leave room for the edge
        // just removed.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        user::Pump();
        return frame;
    }

    CVekGuiDialog m_dialog { IDD_SERVERLINK_MAIN };
    CTestServerlinkApp m_app;
};

// The program's skin for the whole suite: the process's skin store is made
// once and lives as long as its users.
class MainFrameTest : public MainFrameFixture {
protected:
    // Runs once, before the first test of the suite. The registry and the configuration folder are
    // moved into a temporary folder first, so the modules and the skin selector start from empty
    // settings.
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<CTempDir>();
        setenv("SUITE_USER_REGISTRY", s_dir->Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", s_dir->Narrow("machine.db").c_str(), 1);
        setenv("XDG_CONFIG_HOME", s_dir->Narrow("config").c_str(), 1);
        RegisterVekGuiSelectorModule();
        RegisterVekSerializerModule();
        RegisterTrellinkModule();
        s_selector = std::make_unique<CVekGuiSkinSelector>(CString(u"SERVERLINK"));
        ASSERT_TRUE(s_selector->Init());
    }
    static void TearDownTestSuite()
    {
        // The loader's interfaces are released while the selector still exists. The temporary
        // folder goes last, after the selector and the variables that point into it. The checks
        // cover a suite whose set-up stopped half way.
        if (s_selector && s_selector->Loader() != nullptr)
            s_selector->Loader()->ReleaseInterfaces();
        s_selector.reset();
        unsetenv("SUITE_USER_REGISTRY");
        unsetenv("SUITE_MACHINE_REGISTRY");
        s_dir.reset();
    }

    // Static because the selector has to last from the first test of the suite to the last one; a
    // member would be made anew for each test.
    static std::unique_ptr<CTempDir> s_dir;
    static std::unique_ptr<CVekGuiSkinSelector> s_selector;
};

std::unique_ptr<CTempDir> MainFrameTest::s_dir;
std::unique_ptr<CVekGuiSkinSelector> MainFrameTest::s_selector;

} // namespace

TEST_F(MainFrameTest, TheTreeIsOnTheLeftAndTheViewOnTheRightAndTheViewsChildrenFollowItsSize)
{
    CQ7cMainFrame* frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetSafeHwnd();
    EXPECT_NE(GetDlgCtrlID(hwnd), 0) << "the menu's handle is the child id";
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    EXPECT_EQ(frame->m_dwReserved1, 0u);
    EXPECT_EQ(frame->m_dwReserved2, 0u);
    CWnd* tree = frame->m_wndSplitter.GetPane(0, 0);
    CWnd* view = frame->m_wndSplitter.GetPane(0, 1);
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(tree->IsKindOf(RUNTIME_CLASS(CQ7cTreeView)));
    EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(CQ7cView)));
    EXPECT_EQ(GetDlgCtrlID(frame->m_wndSplitter.GetSafeHwnd()), static_cast<int>(AFX_IDW_PANE_FIRST));
    const RECT left = ChildRectInClient(tree->GetSafeHwnd(), hwnd);
    const RECT right = ChildRectInClient(view->GetSafeHwnd(), hwnd);
    EXPECT_EQ(left.left, 0);
    EXPECT_EQ(left.right, 256);
    // Greater, not equal: the splitter's bar stands between the two panes.
    EXPECT_GT(right.left, left.right);
    RECT frameClient {};
    GetClientRect(hwnd, &frameClient);
    EXPECT_EQ(ChildRectInClient(frame->m_wndSplitter.GetSafeHwnd(), hwnd), frameClient) << "no client edge left";
    EXPECT_EQ(right.right, frameClient.right);
    EXPECT_EQ(right.bottom, frameClient.bottom);
    int width = 0, minimum = -1;
    frame->m_wndSplitter.GetColumnInfo(0, width, minimum);
    EXPECT_EQ(width, 256);
    frame->m_wndSplitter.SetColumnInfo(0, 180, 0);
    // SetColumnInfo only notes the new width; the panes move when the layout is worked out again.
    frame->m_wndSplitter.RecalcLayout();
    EXPECT_EQ(ChildRectInClient(tree->GetSafeHwnd(), hwnd).right, 180);

    // The documents' lists: children of the view, hidden but one.
    CListCtrl shown, hidden;
    // Both lists start with a size, and the second with a place, that the view does not have, so
    // the match below can only come from the view sizing them.
    ASSERT_TRUE(shown.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT { 0, 0, 10, 10 }, view, 3001));
    ASSERT_TRUE(hidden.Create(WS_CHILD | LVS_REPORT, RECT { 5, 5, 20, 20 }, view, 3002));
    // Only the frame is sized. The new size has to pass through the splitter to the view and from
    // there to the lists, the hidden one included.
    SetWindowPos(hwnd, nullptr, 0, 0, 700, 380, SWP_NOMOVE | SWP_NOZORDER);
    RECT client {};
    GetClientRect(view->GetSafeHwnd(), &client);
    EXPECT_EQ(client.bottom, 380);
    for (const CListCtrl* list : { &shown, &hidden })
        EXPECT_EQ(ChildRectInClient(list->GetSafeHwnd(), view->GetSafeHwnd()), client) << list->GetDlgCtrlID();
    EXPECT_FALSE(hidden.IsWindowVisible()) << "sizing shows nothing";
    frame->DestroyWindow();
}

TEST_F(MainFrameTest, TheViewsGroundIsSkinColourFiveAndADoubleClickAsksTheMainWindowToConvert)
{
    CQ7cMainFrame* frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    const HWND view = frame->m_wndSplitter.GetPane(0, 1)->GetSafeHwnd();
    CVekGuiDrawSkin drawer;
    // Stops here without a skin, since the view's ground would then be black and the colour check
    // would say nothing about skins.
    ASSERT_NE(drawer.Skin(), nullptr) << "Harbor applied";
    const CWindowPixels shot(view, PW_CLIENTONLY);
    ASSERT_TRUE(shot.Ok());
    RECT client {};
    GetClientRect(view, &client);
    // Counts the pixels that are not of the given colour, so 0 means the whole client area is
    // painted.
    EXPECT_EQ(shot.CountOther(client, kHarborGround), 0);

    MSG msg;
    // Empties the main window's queue, so that a message from making the frame is not taken for
    // the answer to the double click.
    while (PeekMessageW(&msg, m_app.mainWindow, 0, 0, PM_REMOVE)) {
    }
    const POINT at = user::OnScreen(view, POINT { 50, 50 });
    user::Click(at);
    // The second click at the same point right after the first makes the pair a double click.
    user::Click(at);
    std::vector<MSG> posted;
    // The filter sees each message as it is pumped and notes the one looked for; the pump ends at
    // the first, or after two seconds.
    ASSERT_TRUE(user::PumpUntil([&] { return !posted.empty(); }, 2000, [&](MSG& m) {
        if (m.hwnd == m_app.mainWindow && m.message == UM_CONVERTFILES)
            posted.push_back(m);
    }));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 1u);
    EXPECT_EQ(posted[0].lParam, 0);
    frame->DestroyWindow();
}

TEST_F(MainFrameTest, TheAboutBoxShowsAndClosesWithOkAndWithEsc)
{
    struct CCase {
        bool escape;
        INT_PTR result;
    };
    for (const CCase c : { CCase { false, IDOK }, CCase { true, IDCANCEL } }) {
        // The timer's callback is a plain function and cannot capture, so it shares these with the
        // test as statics. They are set again in each round, because statics keep the values of
        // the round before.
        static bool s_escape = false;
        static CString s_version;
        s_escape = c.escape;
        s_version.Empty();
        // Acts from inside the box's loop once it is up.
        const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            const HWND box = FindWindowW(nullptr, u"About Orvane Serverlink...");
            // The box may not be up yet at the first ticks; the timer keeps running and the
            // callback tries again.
            if (box == nullptr || !IsWindowVisible(box))
                return;
            // Stopped before acting, so that a later tick cannot press the key or click a second
            // time.
            KillTimer(nullptr, id);
            // Looks through the box's children for the one with "Version" in its text; this must
            // happen before the input below closes the box.
            for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
                char16_t text[64] {};
                GetWindowTextW(child, text, 64);
                if (CString(text).Find(u"Version") >= 0)
                    s_version = text;
            }
            if (s_escape)
                user::Key(static_cast<WORD>(VK_ESCAPE));
            else
                user::Click(user::Centre([&] {
                    RECT r {};
                    GetWindowRect(GetDlgItem(box, IDOK), &r);
                    return r;
                }()));
        });
        CAboutDlg about(&m_dialog);
        EXPECT_EQ(about.GetDialogStyle(), 5u);
        EXPECT_EQ(about.DoModal(), c.result) << c.escape;
        // Covers a box that closed without the callback finding it; otherwise the timer would run
        // on into the next round.
        KillTimer(nullptr, timer);
        EXPECT_EQ(s_version, CString(u"Orvane Serverlink Version 2.1"));
    }
}

// Last: with no skin the ground is black.
TEST_F(MainFrameFixture, WithoutASkinTheViewsGroundIsBlack)
{
    // The base fixture makes no skin selector, and the one of the suite above must be gone by now.
    // The next line stops the test if a skin is still applied, for example when the tests run in
    // another order.
    CVekGuiDrawSkin drawer;
    ASSERT_EQ(drawer.Skin(), nullptr);
    CQ7cMainFrame* frame = MakeFrame();
    ASSERT_NE(frame, nullptr);
    const HWND view = frame->m_wndSplitter.GetPane(0, 1)->GetSafeHwnd();
    const CWindowPixels shot(view, PW_CLIENTONLY);
    RECT client {};
    GetClientRect(view, &client);
    EXPECT_EQ(shot.CountOther(client, RGB(0, 0, 0)), 0);
    frame->DestroyWindow();
}
