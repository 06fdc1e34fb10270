// Serverlink's main dialog on an Xvfb display of the test's own, skinned
// as the program skins it: its controls and both panes on the screen, its
// corner dragged with XTEST (bigger, then smaller than it may be), and the
// about box opened from the caption's icon.
#include "serverlink/app/ServerlinkDlg.h"

#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/Q7cMainFrame.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/SkinnedX11Fixture.h"

#include "platform/kernel/Processes.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Harbor, Serverlink's own skin (skinlib/skins/50-harbor.vgskin): the
// dialog's face and the buttons' face.
constexpr std::uint32_t kDialog = 0x22303A, kButtonFace = 0x34444C;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Waits, on a thread of the test's hands, for what the dialog's thread
// does (20 s at most).
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// The task list as the application makes it until it has its class.
class CTaskListStandIn : public CVekGuiDialog {
public:
    CTaskListStandIn() : CVekGuiDialog(IDD_SERVERLINK_TASKLIST, nullptr, 5) { }
};

class ServerlinkDlgX11Test : public CSkinnedX11Fixture {
protected:
    void SetUp() override
    {
        CSkinnedX11Fixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        setenv("HOME", m_dir.Narrow("").c_str(), 1);
        std::string program = "/opt/serverlink/serverlink";
        char* argv[] = { program.data(), nullptr };
        ASSERT_TRUE(SetProcessArguments(1, argv));
        m_settings.Change([&](AppSettings& s) {
            s = DefaultAppSettings();
            SetSettingText(s.DestDirForDL, m_dir.Wide("downloads"));
            SetSettingText(s.DestDirForTC, m_dir.Wide("transcoded"));
        });
        ASSERT_TRUE(m_taskList.Create(IDD_SERVERLINK_TASKLIST));
        m_app.windows.Register(m_taskList.GetSafeHwnd());
        m_dialog = std::make_unique<CServerlinkDlg>(m_app, m_settings, nullptr, m_selector.get());
        m_dialog->SetTaskListDialog(&m_taskList);
        ASSERT_TRUE(m_dialog->Create(IDD_SERVERLINK_MAIN));
        SetWindowPos(Dlg(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_dialog->ShowWindow(SW_SHOW);
        ASSERT_TRUE(Painted());
    }
    void TearDown() override
    {
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        if (m_taskList.GetSafeHwnd() != nullptr)
            m_taskList.DestroyWindow();
        CSkinnedX11Fixture::TearDown();
    }

    HWND Dlg() const { return m_dialog->GetSafeHwnd(); }
    HWND Item(int id) const { return GetDlgItem(Dlg(), id); }
    HWND Pane(int column) const { return m_dialog->GetFrame()->m_wndSplitter.GetPane(0, column)->GetSafeHwnd(); }

    // Nothing is left to paint and the Close button's text is on the screen.
    bool Painted()
    {
        return PumpUntil(nullptr, [&] {
            if ((GetQueueStatus(QS_PAINT) & QS_PAINT) != 0)
                return false;
            const RECT r = ScreenRect(Item(1036));
            return Light(Shot(), r) > 10;
        });
    }
    CScreenImage Shot()
    {
        FlushX11Display();
        const RECT r = ScreenRect(Dlg());
        return m_hands->Capture(r.left, r.top, Width(r), Height(r));
    }
    // Pixels of the rectangle (screen coordinates) as light as the face
    // text (which is smoothed into the dark face).
    static int Light(const CScreenImage& shot, const RECT& r)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const std::uint32_t c = shot.At(x, y);
                n += ((c >> 16) & 0xFF) > 0x90 && ((c >> 8) & 0xFF) > 0x90 && (c & 0xFF) > 0x90 ? 1 : 0;
            }
        return n;
    }
    // Pixels of the rectangle (screen coordinates) that are not the
    // dialog's face.
    static int Drawn(const CScreenImage& shot, const RECT& r)
    {
        return Width(r) * Height(r) - shot.Count(r.left, r.top, r.right, r.bottom, kDialog);
    }

    // The corner dragged to each point in turn, the dialog's thread running
    // its messages (the sizing loop among them) meanwhile; each step waits
    // for the window to reach the size `sizes` gives.
    void DragCorner(const std::vector<POINT>& points, const std::vector<SIZE>& sizes)
    {
        const RECT start = ScreenRect(Dlg());
        std::atomic<bool> done { false };
        std::atomic<bool> ok { true };
        const HWND dialog = Dlg();
        std::thread hands([&] {
            CXTestClient drag(CXvfbServer::Shared().Name());
            drag.MoveTo(start.right - 2, start.bottom - 2);
            drag.Button(1, true);
            for (size_t i = 0; i < points.size() && ok; ++i) {
                drag.MoveTo(points[i].x, points[i].y);
                ok = WaitFor([&] {
                    const RECT r = ScreenRect(dialog);
                    return Width(r) == sizes[i].cx && Height(r) == sizes[i].cy;
                });
            }
            drag.Button(1, false);
            done = true;
        });
        const bool finished = PumpUntil(nullptr, [&] { return done.load(); });
        hands.join();
        ASSERT_TRUE(finished);
        ASSERT_TRUE(ok) << "the window did not reach the size of a step";
        ASSERT_TRUE(Painted());
    }

    CTestServerlinkApp m_app;
    CSharedSettings m_settings;
    CTaskListStandIn m_taskList;
    std::unique_ptr<CServerlinkDlg> m_dialog;
};

} // namespace

TEST_F(ServerlinkDlgX11Test, TheControlsAndBothPanesShowAndTheCornerSizesThemDownToTheMinimum)
{
    const RECT start = ScreenRect(Dlg());
    ASSERT_EQ(Width(start), m_dialog->GetMinWidth());
    ASSERT_EQ(Height(start), m_dialog->GetMinHeight());
    // Every shown control draws on the dialog's face; both panes of the
    // frame fill their places.
    const auto expectShown = [&](const CScreenImage& shot) {
        for (int id : { 401, 407, 408, 1034, 1006, 1045, 410, 400, 1007, 1002, 1040, 1008, 1012, 1009, 1003, 1004, 1005,
                 404, 1036 }) {
            const RECT r = ScreenRect(Item(id));
            EXPECT_TRUE(IsWindowVisible(Item(id))) << id;
            EXPECT_GT(Drawn(shot, r), 10) << id;
        }
        for (int column : { 0, 1 }) {
            const RECT r = ScreenRect(Pane(column));
            EXPECT_TRUE(IsWindowVisible(Pane(column))) << column;
            EXPECT_GT(Width(r), 50) << column;
            EXPECT_GT(Drawn(shot, r), Width(r) * Height(r) / 2) << column;
        }
    };
    expectShown(Shot());
    struct Place {
        int id;
        RECT r;
    };
    std::vector<Place> before;
    for (int id : { 401, 1006, 1045, 410, 1002, 1036, 1037 })
        before.push_back({ id, ScreenRect(id == 1037 ? m_dialog->GetFrame()->GetSafeHwnd() : Item(id)) });
    const RECT treeBefore = ScreenRect(Pane(0));

    // Bigger by 120 x 80: each control follows its anchors.
    const int dx = 120, dy = 80;
    DragCorner({ { start.right - 2 + dx / 2, start.bottom - 2 + dy / 2 }, { start.right - 2 + dx, start.bottom - 2 + dy } },
        { { Width(start) + dx / 2, Height(start) + dy / 2 }, { Width(start) + dx, Height(start) + dy } });
    const int q = dx - dx / 4;
    struct Expected {
        int id;
        int left, right, top, bottom; // the edges' moves
    } expected[] = {
        { 401, 0, 0, 0, 0 },         // kept
        { 1006, 0, q, 0, 0 },        // the far edge by a quarter less
        { 1045, q, dx, 0, 0 },       // the near edge by a quarter less, the far one by all
        { 410, dx, dx, 0, 0 },       // to the far side
        { 1002, 0, 0, dy, dy },      // down with the bottom
        { 1036, dx, dx, dy, dy },    // with the corner
        { 1037, 0, dx, 0, dy },      // the frame stretches both ways
    };
    const CScreenImage grown = Shot();
    for (const Expected& e : expected) {
        const auto it = std::find_if(before.begin(), before.end(), [&](const Place& p) { return p.id == e.id; });
        const RECT r = ScreenRect(e.id == 1037 ? m_dialog->GetFrame()->GetSafeHwnd() : Item(e.id));
        EXPECT_EQ(r.left, it->r.left + e.left) << e.id;
        EXPECT_EQ(r.right, it->r.right + e.right) << e.id;
        EXPECT_EQ(r.top, it->r.top + e.top) << e.id;
        EXPECT_EQ(r.bottom, it->r.bottom + e.bottom) << e.id;
    }
    expectShown(grown);
    // On the screen: the Close button (its face and text) is at its new
    // place and gone from the old one, and the frame's panes fill the width
    // and height it gained.
    const RECT close = ScreenRect(Item(1036));
    EXPECT_GT(Light(grown, close), 10);
    EXPECT_GT(grown.Count(close.left, close.top, close.right, close.bottom, kButtonFace), Width(close) * Height(close) / 2);
    const RECT oldClose = before[5].r;
    EXPECT_EQ(grown.Count(oldClose.left, oldClose.top, oldClose.right, oldClose.bottom, kButtonFace), 0);
    const RECT view = ScreenRect(Pane(1));
    const RECT gained { view.right - dx / 2, view.top + 4, view.right - 4, view.bottom - 4 };
    EXPECT_GT(Drawn(grown, gained), Width(gained) * Height(gained) / 2);
    EXPECT_EQ(Height(ScreenRect(Pane(0))), Height(treeBefore) + dy);

    // Dragged far past the start: the dialog stops at its minimum size and
    // every control is back where it started.
    const RECT big = ScreenRect(Dlg());
    DragCorner({ { big.left + 40, big.top + 40 } }, { { m_dialog->GetMinWidth(), m_dialog->GetMinHeight() } });
    for (const Place& p : before) {
        const RECT r = ScreenRect(p.id == 1037 ? m_dialog->GetFrame()->GetSafeHwnd() : Item(p.id));
        EXPECT_TRUE(EqualRect(&r, &p.r)) << p.id;
    }
    expectShown(Shot());
}

TEST_F(ServerlinkDlgX11Test, TheAboutItemOfTheIconsSystemMenuOpensTheAboutBoxWithTheOtherWindowsDisabled)
{
    m_taskList.ShowWindow(SW_SHOW);
    SetForegroundWindow(Dlg());
    ASSERT_TRUE(Painted());
    const RECT window = ScreenRect(Dlg());
    const RECT frame = { GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME), 0, 0 };
    const POINT icon { window.left + frame.left + 2 + 8, window.top + frame.top + GetSystemMetrics(SM_CYCAPTION) / 2 };
    // The icon is drawn: its square changes when the icon is taken away.
    const auto iconSquare = [&] {
        const CScreenImage shot = Shot();
        std::vector<std::uint32_t> pixels;
        for (int y = icon.y - 6; y < icon.y + 6; ++y)
            for (int x = icon.x - 6; x < icon.x + 6; ++x)
                pixels.push_back(shot.At(x, y));
        return pixels;
    };
    const auto withIcon = iconSquare();
    const auto iconHandle = SendMessageW(Dlg(), WM_SETICON, ICON_SMALL, 0);
    const auto bigHandle = SendMessageW(Dlg(), WM_SETICON, ICON_BIG, 0);
    RedrawWindow(Dlg(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(Painted());
    EXPECT_NE(iconSquare(), withIcon);
    SendMessageW(Dlg(), WM_SETICON, ICON_SMALL, iconHandle);
    SendMessageW(Dlg(), WM_SETICON, ICON_BIG, bigHandle);
    RedrawWindow(Dlg(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    ASSERT_TRUE(Painted());
    EXPECT_EQ(iconSquare(), withIcon);

    const HWND dialog = Dlg();
    const HWND taskList = m_taskList.GetSafeHwnd();
    std::atomic<bool> done { false };
    std::atomic<HWND> box { nullptr };
    std::atomic<bool> othersDisabled { false };
    std::atomic<bool> boxOnScreen { false };
    std::thread hands([&] {
        CXTestClient user(CXvfbServer::Shared().Name());
        const size_t mapped = user.MappedWindows().size();
        user.Click(icon.x, icon.y);
        // The menu is a window of its own on the screen; its last item is
        // the about box's.
        if (WaitFor([&] { return user.MappedWindows().size() > mapped; })) {
            user.Key("Up");
            user.Key("Return");
        }
        // The box is up: a shown window of the dialog's thread that is none
        // of the test's.
        WaitFor([&] {
            const HWND found = FindWindowW(nullptr, u"About Orvane Serverlink...");
            if (found != nullptr && IsWindowVisible(found))
                box = found;
            return box.load() != nullptr;
        });
        if (box.load() != nullptr) {
            othersDisabled = WaitFor([&] { return !IsWindowEnabled(taskList); }) && IsWindowEnabled(box.load());
            const RECT r = ScreenRect(box.load());
            boxOnScreen = WaitFor([&] {
                for (const CXTestClient::CPlace& p : user.MappedWindows())
                    if (p.x == r.left && p.y == r.top && p.width == Width(r) && p.height == Height(r))
                        return true;
                return false;
            });
            PostMessageW(box.load(), WM_COMMAND, IDCANCEL, 0);
        }
        done = true;
    });
    const bool finished = PumpUntil(nullptr, [&] { return done.load() && IsWindowEnabled(taskList); });
    hands.join();
    ASSERT_TRUE(finished);
    ASSERT_NE(box.load(), nullptr) << "no about box";
    EXPECT_TRUE(othersDisabled);
    EXPECT_TRUE(boxOnScreen);
    EXPECT_FALSE(IsWindow(box.load()));
    EXPECT_TRUE(IsWindowEnabled(taskList));
    EXPECT_TRUE(IsWindowEnabled(dialog));
}
