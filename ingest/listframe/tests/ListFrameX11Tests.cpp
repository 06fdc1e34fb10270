// The list frame on an Xvfb display of the test's own: the split bars in
// the classic look and then under a shipped skin, and the outer bar
// dragged with the pointer of XTest. A program of its own: the skin is
// applied once, so the unskinned look comes first.
#include "ingest/listframe/ListFrame.h"
#include "ingest/listframe/SkinHook.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/X11TestSupport.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/tests/SkinSettingsFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

const HMODULE g_selectorModule = RegisterVekGuiSelectorModule();

constexpr char kScript[] = R"(
300 DIALOGEX 0, 0, 500, 400
STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Ingest"
BEGIN
END
)";

// Graphite's control face (skinlib/skins/10-graphite.vgskin).
constexpr std::uint32_t kGraphiteFace = 0x4A4A4A;

std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class ListFrameX11Test : public CSkinSettingsFixture {
protected:
    static void SetUpTestSuite()
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
        // The program's hold on the skin store from its start, as its skin
        // loader has: the store outlives the frames made before the skin.
        s_storeHolder = std::make_unique<CVekGuiDrawSkin>();
    }
    static void TearDownTestSuite() { s_storeHolder.reset(); }
    void SetUp() override
    {
        CSkinSettingsFixture::SetUp();
        const CEmbeddedScript scripts[] = { { "frame", kScript, sizeof kScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
        ASSERT_TRUE(m_main.Create(300));
        m_frame = new CListFrame;
        ASSERT_TRUE(m_frame->Create(RECT { 10, 10, 410, 310 }, &m_main));
        m_frame->ShowWindow(SW_SHOW);
        m_frame->LoadLayout();
        m_main.UpdateWindow();
    }
    void TearDown() override
    {
        m_main.DestroyWindow();
        m_hands.reset();
        CSkinSettingsFixture::TearDown();
    }

    // The middle of the outer bar, on the screen, as the splitter lays it out.
    POINT OuterBar() const
    {
        int width = 0, minimum = 0;
        m_frame->OuterSplitter().GetColumnInfo(0, width, minimum);
        POINT p { width + CSplitterWnd::kSplitterBar / 2, 150 };
        ClientToScreen(m_frame->OuterSplitter().GetSafeHwnd(), &p);
        return p;
    }
    // Whether the middle column of the outer bar shows `rgb` on the screen.
    bool BarShows(std::uint32_t rgb)
    {
        return PumpUntil(m_main.GetSafeHwnd(), [&] {
            FlushX11Display();
            const POINT p = OuterBar();
            const CScreenImage shot = m_hands->Capture(p.x, p.y - 50, 1, 100);
            return shot.Count(p.x, p.y - 50, p.x + 1, p.y + 50, rgb) == 100;
        });
    }

    static inline std::unique_ptr<CVekGuiDrawSkin> s_storeHolder;
    std::unique_ptr<CXTestClient> m_hands;
    CDialog m_main { 300 };
    CListFrame* m_frame { nullptr };
};

TEST_F(ListFrameX11Test, WithoutASkinTheAttachIsRefusedAndTheClassicBarIsDrawn)
{
    CVekGuiDrawSkin skin;
    EXPECT_EQ(ApplySkinByClassName(skin, m_frame->GetSafeHwnd()), E_POINTER);
    EXPECT_EQ(CVekGuiDrawSkin::AttachedKind(m_frame->GetSafeHwnd()), 0);
    EXPECT_TRUE(BarShows(Rgb(GetSysColor(COLOR_BTNFACE))));
}

TEST_F(ListFrameX11Test, DraggingTheBarsWithThePointerMovesThem)
{
    // The outer bar 40 pixels right widens the folder pane; the inner one
    // 30 up raises the metadata pane, which keeps its height from then on.
    struct CCase {
        const char* bar;
        CSplitterWndEx* splitter;
        HWND pane;
        int dx, dy;
        int grows; // in width for the outer bar, in height for the inner
    };
    const CCase cases[] = {
        { "outer", &m_frame->OuterSplitter(), m_frame->FolderView()->GetSafeHwnd(), 40, 0, 40 },
        { "inner", &m_frame->InnerSplitter(), m_frame->MetadataView()->GetSafeHwnd(), 0, -30, 30 },
    };
    for (const CCase& c : cases) {
        RECT before {};
        GetWindowRect(c.pane, &before);
        int size = 0, minimum = 0;
        POINT bar {};
        if (c.dx != 0) {
            c.splitter->GetColumnInfo(0, size, minimum);
            bar = POINT { size + CSplitterWnd::kSplitterBar / 2, 100 };
        } else {
            c.splitter->GetRowInfo(0, size, minimum);
            bar = POINT { 100, size + CSplitterWnd::kSplitterBar / 2 };
        }
        ClientToScreen(c.splitter->GetSafeHwnd(), &bar);
        m_hands->MoveTo(bar.x, bar.y);
        ASSERT_TRUE(PumpUntil(m_main.GetSafeHwnd(), [&] {
            POINT at {};
            GetCursorPos(&at);
            return at.x == bar.x && at.y == bar.y;
        })) << c.bar;
        m_hands->Button(1, true);
        m_hands->MoveTo(bar.x + c.dx, bar.y + c.dy);
        m_hands->Button(1, false);
        const auto extent = [&](const RECT& r) { return c.dx != 0 ? r.right - r.left : r.bottom - r.top; };
        const int wanted = extent(before) + c.grows;
        EXPECT_TRUE(PumpUntil(m_main.GetSafeHwnd(), [&] {
            RECT now {};
            GetWindowRect(c.pane, &now);
            return extent(now) == wanted && GetCapture() == nullptr;
        })) << c.bar << ": the pane follows the bar";
    }
    SetWindowPos(m_frame->GetSafeHwnd(), nullptr, 0, 0, 400, 360, SWP_NOMOVE | SWP_NOZORDER);
    RECT metadata {};
    GetWindowRect(m_frame->MetadataView()->GetSafeHwnd(), &metadata);
    EXPECT_EQ(metadata.bottom - metadata.top, 100 + 30) << "the dragged height is kept as the frame grows";
}

TEST_F(ListFrameX11Test, UnderTheShippedSkinTheFrameTakesItsKindAndTheBarsTheFace)
{
    CVekGuiSkinSelector selector(u"common");
    ASSERT_EQ(selector.Init(), 1);
    // A frame made while the skin is applied takes it in its creation.
    m_main.DestroyWindow();
    ASSERT_TRUE(m_main.Create(300));
    m_frame = new CListFrame;
    ASSERT_TRUE(m_frame->Create(RECT { 10, 10, 410, 310 }, &m_main));
    m_frame->ShowWindow(SW_SHOW);
    m_frame->LoadLayout();
    EXPECT_EQ(CVekGuiDrawSkin::AttachedKind(m_frame->GetSafeHwnd()), CVekGuiDrawSkin::kSkinKindControl);
    EXPECT_TRUE(BarShows(kGraphiteFace));

    // The contents view's light tab strip: flat tabs on the face colour
    // with no frame around them, one edge line under the strip.
    CVekGuiDrawSkin colours;
    ASSERT_NE(colours.Skin(), nullptr);
    COLORREF lineColour = 0;
    ASSERT_EQ(colours.Skin()->GetColor(108, &lineColour), S_OK);
    const HWND strip = m_frame->ContentsView()->Tabs().GetSafeHwnd();
    m_frame->ContentsView()->Tabs().InsertItem(0, u"Playlists");
    m_frame->ContentsView()->Tabs().InsertItem(1, u"Clips");
    m_frame->ContentsView()->SendMessage(WM_SIZE, 0, MAKELPARAM(200, 200));
    RECT first {};
    ASSERT_TRUE(m_frame->ContentsView()->Tabs().GetItemRect(1, &first));
    RedrawWindow(strip, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT onScreen {};
    GetWindowRect(strip, &onScreen);
    EXPECT_TRUE(PumpUntil(m_main.GetSafeHwnd(), [&] {
        FlushX11Display();
        const int w = onScreen.right - onScreen.left, h = onScreen.bottom - onScreen.top;
        const CScreenImage shot = m_hands->Capture(onScreen.left, onScreen.top, w, h);
        const int x0 = onScreen.left + first.left, x1 = onScreen.left + first.right;
        const int top = onScreen.top + first.top;
        return h > 2 && shot.Count(x0, top, x1, top + 1, kGraphiteFace) == x1 - x0
            && shot.Count(onScreen.left, onScreen.bottom - 1, onScreen.right, onScreen.bottom, Rgb(lineColour)) == w;
    })) << "an unselected tab has no frame; the strip ends in the edge line";

    // The frame's own area, where no pane covers it, in the skin's field
    // colour inside its edge.
    CVekGuiDrawSkin skin;
    ASSERT_NE(skin.Skin(), nullptr);
    const HWND frame = m_frame->GetSafeHwnd();
    m_frame->OuterSplitter().ShowWindow(SW_HIDE);
    COLORREF field = 0, edge = 0;
    ASSERT_EQ(skin.Skin()->GetColor(109, &field), S_OK);
    ASSERT_EQ(skin.Skin()->GetColor(108, &edge), S_OK);
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    POINT origin { 0, 0 };
    ClientToScreen(frame, &origin);
    EXPECT_TRUE(PumpUntil(m_main.GetSafeHwnd(), [&] {
        FlushX11Display();
        const CScreenImage shot = m_hands->Capture(origin.x, origin.y, 400, 300);
        return shot.Count(origin.x + 1, origin.y + 1, origin.x + 399, origin.y + 299, Rgb(field)) == 398 * 298
            && shot.Count(origin.x, origin.y, origin.x + 400, origin.y + 1, Rgb(edge)) == 400;
    }));
    m_frame->OuterSplitter().ShowWindow(SW_SHOW);
    EXPECT_EQ(ApplySkinByClassName(skin, m_main.GetSafeHwnd()), E_INVALIDARG) << "a dialog's class is none of the three";
}

} // namespace
