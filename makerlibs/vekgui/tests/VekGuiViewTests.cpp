// The skinned views, frame, splitter, menu and floating edit headless,
// under the shipped Graphite skin.
#include "makerlibs/vekgui/VekGuiFloatEdit.h"
#include "makerlibs/vekgui/VekGuiLook.h"
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "makerlibs/vekgui/VekGuiViews.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/tests/UserInput.h"

#include <memory>

using namespace vekgui_test;

// Views with reflected notifications of their own, made by run-time class.
class CReflectingListView : public CVekGuiListView {
    // AfxCreateView gets only the run-time class, so the view needs this support and a default
    // constructor.
    DECLARE_DYNCREATE(CReflectingListView)
public:
    // Counts only. The notification goes to the parent window first, which hands it back to the
    // view that caused it.
    void OnItemChanged(NMHDR*, LRESULT*) { ++changes; }
    int changes { 0 };
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CReflectingListView, CVekGuiListView)
BEGIN_MESSAGE_MAP(CReflectingListView, CVekGuiListView)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &CReflectingListView::OnItemChanged)
END_MESSAGE_MAP()

class CReflectingTreeView : public CVekGuiTreeView {
    DECLARE_DYNCREATE(CReflectingTreeView)
public:
    void OnSelChanged(NMHDR*, LRESULT*) { ++changes; }
    int changes { 0 };
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CReflectingTreeView, CVekGuiTreeView)
BEGIN_MESSAGE_MAP(CReflectingTreeView, CVekGuiTreeView)
    ON_NOTIFY_REFLECT(TVN_SELCHANGEDW, &CReflectingTreeView::OnSelChanged)
END_MESSAGE_MAP()

namespace {

// The same number heads the template in kViewScript.
constexpr UINT kHost = 410;

// Its one control, edit 1101, gives the floating edit's test something else to click on.
constexpr char kViewScript[] = R"(
410 DIALOGEX 0, 0, 320, 200
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "Host"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    EDITTEXT        1101, 7, 170, 60, 14, ES_AUTOHSCROLL
END

)";

// Graphite's colours (skinlib/skins/10-graphite.vgskin).
constexpr unsigned kFace = 0x4A4A4A, kFaceText = 0xF0F0F0, kEdge = 0x707070, kField = 0x2A2A2A,
                   kDisabled = 0x8A8A8A;

// The host dialog, recording the floating edit's reports with the text
// the edit held while the report was handled.
class CHostDialog : public CVekGuiDialog {
public:
    CHostDialog()
        : CVekGuiDialog(kHost)
    {
    }
    struct CReport {
        WPARAM accept;
        // Kept as a plain number to compare, because the edit's window is gone by the time a test
        // looks at the report.
        LPARAM edit;
        CString text;
    };
    LRESULT OnFloatEditEnd(WPARAM wParam, LPARAM lParam)
    {
        CString text;
        // The message carries the address of the edit object and not its window handle.
        reinterpret_cast<CVekGuiFloatEdit*>(lParam)->GetWindowText(text);
        reports.push_back(CReport { wParam, lParam, text });
        return 0;
    }
    std::vector<CReport> reports;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHostDialog, CVekGuiDialog)
    ON_MESSAGE(kVekGuiFloatEditEnd, &CHostDialog::OnFloatEditEnd)
END_MESSAGE_MAP()

class CSplitFrame : public CVekGuiFrameWnd {
public:
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override
    {
        // The panes can only be made once the splitter has its one row and two columns, and &&
        // stops at the first failure. The left pane is 100 pixels wide, which the sampled
        // positions in the splitter test depend on.
        return splitter.CreateStatic(this, 1, 2) && splitter.CreateView(0, 0, RUNTIME_CLASS(CVekGuiTreeView), SIZE { 100, 0 }, context)
            && splitter.CreateView(0, 1, RUNTIME_CLASS(CVekGuiView), SIZE { 100, 0 }, context);
    }
    CVekGuiSplitterWnd splitter;
};

class VekGuiViewTest : public ::testing::Test {
protected:
    // Loads the skins once for the whole suite; every test below runs under Graphite.
    static void SetUpTestSuite()
    {
        s_skins = std::make_unique<CShippedSkins>();
        s_skins->Apply(u"Graphite");
    }
    // Releases the COM objects here rather than during the destruction of statics at program exit.
    static void TearDownTestSuite() { s_skins.reset(); }
    void SetUp() override
    {
        // The #define must come first, as kScript's template uses the name IDD_ALL.
        static const std::string script = std::string("#define IDD_ALL 200\n") + kScript + kViewScript + kMenuScript;
        const CEmbeddedScript scripts[] = { { "vekgui-views", script.c_str(), script.size() } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        ASSERT_TRUE(m_host.Create(kHost));
        m_host.ShowWindow(SW_SHOW);
        // Simulated keys go to the foreground window, so the host has to be that.
        SetForegroundWindow(m_host);
        // Discards the menus recorded by earlier tests, so each test counts from zero.
        CHeadlessPopupMenus::Take();
    }
    void TearDown() override
    {
        // Destroyed while the host object is still whole; the pump then clears leftover messages
        // that would otherwise reach the next test.
        m_host.DestroyWindow();
        user::Pump();
    }

    static std::unique_ptr<CShippedSkins> s_skins;
    CHostDialog m_host;
};

std::unique_ptr<CShippedSkins> VekGuiViewTest::s_skins;

// Looks for WM_COMMAND alone, without waiting, and takes it out of the queue if it is there.
bool CommandPosted(HWND owner)
{
    MSG msg;
    return PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE) != FALSE;
}

} // namespace

TEST_F(VekGuiViewTest, ListAndTreeViewsMadeByRuntimeClassAnswerTheirControlsCallsAndTheirReflections)
{
    // The framework allocates the views and they free themselves with their windows, so the test
    // never deletes them. The cast gives null if another class was made.
    auto* list = dynamic_cast<CReflectingListView*>(
        AfxCreateView(RUNTIME_CLASS(CReflectingListView), &m_host, 1201, nullptr));
    auto* tree = dynamic_cast<CReflectingTreeView*>(
        AfxCreateView(RUNTIME_CLASS(CReflectingTreeView), &m_host, 1202, nullptr));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(GetDlgItem(m_host, 1201), list->GetSafeHwnd());

    CListCtrl& rows = list->GetListCtrl();
    // Columns and their text belong to the report view, so the style is set before any column is
    // added.
    SetWindowLongPtrW(rows, GWL_STYLE, GetWindowLongPtrW(rows, GWL_STYLE) | LVS_REPORT);
    EXPECT_EQ(rows.InsertColumn(0, u"Name", LVCFMT_LEFT, 80), 0);
    EXPECT_EQ(rows.InsertItem(0, u"one"), 0);
    EXPECT_EQ(rows.InsertItem(1, u"two"), 1);
    EXPECT_EQ(rows.GetItemCount(), 2);
    EXPECT_EQ(rows.GetItemText(1, 0), CString(u"two"));
    EXPECT_EQ(rows.GetBkColor(), Hex(kField)) << "the skin's field";
    // Inserting rows can raise the same notification, so counting starts afresh before the
    // selection.
    list->changes = 0;
    EXPECT_TRUE(rows.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(rows.GetNextItem(-1, LVNI_SELECTED), 1);
    // At least one, since a single selection may be reported in several item changes; the tree
    // below reports exactly one.
    EXPECT_GE(list->changes, 1) << "LVN_ITEMCHANGED came back to the view";

    CTreeCtrl& nodes = tree->GetTreeCtrl();
    const HTREEITEM root = nodes.InsertItem(u"root");
    const HTREEITEM child = nodes.InsertItem(u"child", root);
    EXPECT_EQ(nodes.GetCount(), 2u);
    EXPECT_EQ(nodes.GetBkColor(), Hex(kField)) << "the skin's field";
    EXPECT_EQ(nodes.GetParentItem(child), root);
    tree->changes = 0;
    EXPECT_TRUE(nodes.SelectItem(child));
    EXPECT_EQ(nodes.GetSelectedItem(), child);
    EXPECT_EQ(tree->changes, 1) << "TVN_SELCHANGED came back to the view";
    list->DestroyWindow(); // the views delete themselves
    tree->DestroyWindow();
}

TEST_F(VekGuiViewTest, TheFramesEdgeAndTheSplitterBarAreDrawnInTheSkin)
{
    // Frame windows delete themselves when destroyed, hence new without a delete.
    auto* frame = new CSplitFrame;
    ASSERT_TRUE(frame->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT { 0, 0, 300, 150 }, &m_host));
    user::Pump();
    const HWND bar = frame->splitter.GetSafeHwnd();
    const CWindowPixels frameShot(frame->GetSafeHwnd());
    ASSERT_TRUE(frameShot.Ok());
    // The frame is 300 wide and 150 high, so x 299 is its last column and y 75 is half way down.
    EXPECT_EQ(frameShot.At(0, 0), Hex(kEdge));
    EXPECT_EQ(frameShot.At(299, 75), Hex(kEdge));
    const CWindowPixels barShot(bar, PW_CLIENTONLY);
    // The left pane takes x 0 to 99, so the bar starts at 100. Its edge lines are looked for at
    // 100 and 106 and its face between them, at 103; 50 and 150 lie in the two panes.
    EXPECT_EQ(barShot.At(100, 40), Hex(kEdge));
    EXPECT_EQ(barShot.At(103, 40), Hex(kFace));
    EXPECT_EQ(barShot.At(106, 40), Hex(kEdge));
    EXPECT_EQ(barShot.At(150, 40), Hex(kField)) << "the skinned view's ground";
    EXPECT_EQ(barShot.At(50, 40), Hex(kField)) << "the skinned tree's ground";
    frame->DestroyWindow();
}

TEST_F(VekGuiViewTest, TheSkinnedMenuShowsWhatWasSetAndReturnsTheChosenCommandWithoutSendingIt)
{
    CVekGuiMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kTestMenu));
    CVekGuiMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // Asking twice must give the same object, so the pointer stays good while `menu` lives. A
    // position past the end gives null.
    EXPECT_EQ(menu.GetSubMenu(0), popup);
    EXPECT_EQ(menu.GetSubMenu(5), nullptr);
    EXPECT_TRUE(popup->ModifyMenu(32793, MF_BYCOMMAND | MF_STRING, 32793, u"&New connection"));
    EXPECT_TRUE(popup->ModifyMenu(32794, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 32794, u"&Delete"));
    // The chosen id comes back as the return value, and the owner is sent no notification.
    const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;

    CHeadlessPopupMenus::QueueChoice(32796);
    EXPECT_EQ(popup->TrackPopupMenu(flags, 40, 50, &m_host), 32796u);
    // Watches each message while the queue is drained: a WM_COMMAND here would mean the choice was
    // carried out twice.
    user::Pump([&](MSG& msg) { EXPECT_NE(msg.message, static_cast<UINT>(WM_COMMAND)); });
    EXPECT_FALSE(CommandPosted(m_host));
    CHeadlessPopupMenus::QueueChoice(32794); // greyed
    EXPECT_EQ(popup->TrackPopupMenu(flags, 40, 50, &m_host), 0u);
    CHeadlessPopupMenus::QueueDismissal();
    EXPECT_EQ(popup->TrackPopupMenu(flags, 40, 50, &m_host), 0u);
    const std::vector<CPopupMenuRecord> shown = CHeadlessPopupMenus::Take();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].flags, flags);
    EXPECT_EQ(shown[0].point.x, 40);
    // Two renamed items, the separator and "&Modify" make four, so index 2 is the greyed
    // "&Delete".
    ASSERT_EQ(shown[0].items.size(), 4u);
    EXPECT_EQ(shown[0].items[0].text, CString(u"&New connection"));
    EXPECT_EQ(shown[0].items[0].flags & MF_GRAYED, 0u);
    EXPECT_EQ(shown[0].items[2].flags & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(shown[0].chosen, 32796u);
    EXPECT_EQ(shown[1].chosen, 0u);

    // What is shown: the skin's face, its text and the greyed text, read
    // from inside the menu's loop, which Escape then ends.
    static std::vector<COLORREF> s_seen;
    // Static because the timer callback can't capture anything; cleared because a static would
    // keep its values if the test is repeated in one process.
    s_seen.clear();
    // Lets the menu run its own loop on real input this time instead of answering from the queue.
    CHeadlessPopupMenus::QueueUserInput();
    m_host.SetTimer(77, 1, [](HWND owner, UINT, UINT_PTR, DWORD) {
        KillTimer(owner, 77);
        const std::vector<HWND> open = CHeadlessPopupMenus::OpenWindows();
        if (open.empty())
            return;
        const CWindowPixels shot(open.front());
        RECT r {};
        GetClientRect(open.front(), &r);
        // What is stored are pixel counts, not colours, in the order face, text, greyed text, edge
        // that the checks below use.
        for (COLORREF c : { Hex(kFace), Hex(kFaceText), Hex(kDisabled), Hex(kEdge) })
            s_seen.push_back(static_cast<COLORREF>(shot.Count(r, c)));
        PostMessageW(open.front(), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(popup->TrackPopupMenu(flags, 40, 50, &m_host), 0u);
    ASSERT_EQ(s_seen.size(), 4u) << "the menu was not up when the timer ran";
    // These are loose lower bounds: they show that a colour is really used, without fixing the
    // font or the layout.
    EXPECT_GT(s_seen[0], 500u) << "face";
    EXPECT_GT(s_seen[1], 4u) << "text";
    EXPECT_GT(s_seen[2], 4u) << "greyed text";
    EXPECT_GT(s_seen[3], 100u) << "edge";
    // A plain menu keeps the classic colours.
    CMenu plain;
    ASSERT_TRUE(plain.LoadMenu(kTestMenu));
    CHeadlessPopupMenus::QueueDismissal();
    EXPECT_FALSE(VekGuiIsSkinnedMenu(plain.GetSubMenu(0)->GetSafeHmenu()));
    EXPECT_TRUE(VekGuiIsSkinnedMenu(popup->GetSafeHmenu()));
}

TEST_F(VekGuiViewTest, TheFloatingEditReportsOnceAcceptingOnEnterAndFocusLossAndDiscardingOnEscape)
{
    struct CCase {
        const char* name;
        std::function<void(HWND edit)> end;
        // The WPARAM the host must receive: TRUE to keep the text, FALSE to drop it.
        WPARAM accept;
    };
    const CCase cases[] = {
        { "Enter", [](HWND) { user::Key(static_cast<WORD>(VK_RETURN)); }, TRUE },
        { "Escape", [](HWND) { user::Key(static_cast<WORD>(VK_ESCAPE)); }, FALSE },
        { "a click elsewhere",
            [&](HWND) { user::Click(user::OnScreen(GetDlgItem(m_host, 1101), POINT { 5, 5 })); }, TRUE },
    };
    for (const CCase& c : cases) {
        m_host.reports.clear();
        auto* edit = new CVekGuiFloatEdit(&m_host, u"Before", nullptr);
        ASSERT_TRUE(edit->Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, RECT { 10, 10, 150, 30 }));
        const HWND hwnd = edit->GetSafeHwnd();
        EXPECT_EQ(GetFocus(), hwnd) << c.name;
        // Typed without Shift, so it arrives as a small x. The final text is "x" and not
        // "Beforex", which shows that the first key replaces the initial text.
        user::Key('X');
        user::Pump();
        c.end(hwnd);
        // Waits by handling messages, as the edit is closed by one, and gives up after 2000
        // milliseconds.
        ASSERT_TRUE(user::PumpUntil([&] { return !IsWindow(hwnd); }, 2000)) << c.name;
        // Nothing more arrives once it is gone, focus changes included.
        SetFocus(m_host);
        user::Pump();
        // Closing also takes the focus away, which by itself is a reason to report; the count
        // shows that Enter and Escape don't report a second time that way.
        ASSERT_EQ(m_host.reports.size(), 1u) << c.name;
        EXPECT_EQ(m_host.reports[0].accept, c.accept) << c.name;
        // Compares the address only; the object must not be used any more at this point.
        EXPECT_EQ(m_host.reports[0].edit, reinterpret_cast<LPARAM>(edit)) << c.name;
        EXPECT_EQ(m_host.reports[0].text, CString(u"x")) << c.name << ": the typed text, readable while reported";
    }
}
