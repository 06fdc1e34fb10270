// Editing on the page canvas, driven through SendInput on a headless window
// that hands its mouse and key messages to the canvas as the main dialog
// does, and the document's selection and geometry operations under it.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/IDvdMenuCanvasOwner.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/tests/UserInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the canvas tells the main dialog, one line a call.
class COwnerDouble : public IDvdMenuCanvasOwner {
public:
    // The LPARAM is printed as a plain number, so "change 11 -1" is change 11 with an index of -1.
    void NotifyChange(int change, LPARAM p) override { Log("change", change, p); }
    void StyleNotifyChange(int change, LPARAM p) override { Log("style", change, p); }
    void ItemPanelNotifyChange(int change, LPARAM p) override { Log("item", change, p); }
    void CommandNotifyChange(int change, LPARAM p) override { Log("command", change, p); }
    void EditViewNotifyChange(int change, LPARAM p) override { Log("edit", change, p); }
    void LoadTextBodyFromItem() override { calls.push_back("text body"); }
    void SetCurrentItemIndex(int index) override { Log("current", index, 0); }
    BOOL IsItemPanelVisible() const override { return panelVisible; }
    HWND GetDialogWindow() const override { return dialog; }

    // Joins the three parts with single spaces, as in "style 17 3". SetCurrentItemIndex passes 0
    // as the last part, so its line for item 3 reads "current 3 0".
    void Log(const char* what, int change, LPARAM p)
    {
        calls.push_back(std::string(what) + " " + std::to_string(change) + " " + std::to_string(p));
    }
    // Matches a whole entry, so "style 17 1" is not found in "style 17 12". It tells neither how
    // often nor in what order the calls came.
    bool Has(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }

    std::vector<std::string> calls;
    // CanvasProc hands this to OnLButtonDown with each press and IsItemPanelVisible answers it, so
    // a test changes both at once. While it is TRUE a click on the label does not start a text
    // edit.
    BOOL panelVisible { TRUE };
    // The window whose WM_DVDMENU_SNAPSHOT messages Pump records. SetUp has to fill it before
    // Canvas().Create receives the owner.
    HWND dialog { nullptr };
};

// The program's resources (the canvas's cursors) before the canvas is made.
struct CResourcesFirst {
    CResourcesFirst() { RegisterDiscwrightResources(); }
};

// SetUp lays three items on a 720 by 480 page. Input sent through user:: arrives at CanvasProc as
// window messages and goes on to the canvas. Results are then read from the item rectangles and
// flags in m_doc, the calls in m_owner and the numbers in m_snapshots. Some tests skip the input
// and call the canvas or the document directly.
class MenuEditingTest : public CMenuModelFixture {
protected:
    // Lets the static CanvasProc find the running test. While it is null, before SetUp and from
    // TearDown on, messages go straight to DefWindowProcW.
    static MenuEditingTest* s_current;

    // The main dialog's handling of the canvas window's input.
    static LRESULT CanvasProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        MenuEditingTest* t = s_current;
        // The halves are signed: 0xFFF6 means -10. Without the cast through short, a captured drag
        // to the left of or above the window would read as a point near 65526.
        const POINT p { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        if (t != nullptr && t->m_doc.GetCanvas() != nullptr) {
            CDvdMenuCanvas& canvas = *t->m_doc.GetCanvas();
            switch (message) {
            case WM_LBUTTONDOWN:
                // A press ends a running text edit before the canvas sees it, so the same click
                // can start an edit in another item.
                t->m_doc.EndTextEdit();
                // A negative answer means that the press was not taken, and then the mouse is not
                // captured. Zero counts as taken.
                if (canvas.OnLButtonDown(p, t->m_owner.panelVisible) >= 0)
                    SetCapture(hwnd);
                return 0;
            case WM_MOUSEMOVE: canvas.OnMouseMove(p, TRUE); return 0;
            case WM_LBUTTONUP:
                canvas.OnLButtonUp(p);
                ReleaseCapture();
                return 0;
            // The second argument is FALSE during a drag, when the right button cancels the drag.
            case WM_RBUTTONDOWN: canvas.OnRButtonDown(p, !canvas.m_bDragActive); return 0;
            case WM_KEYDOWN: canvas.OnKeyDown(wParam, lParam); return 0;
            // The lParam of this message holds a hit code and a message number, not a position, so
            // p is of no use here and the pointer is asked for instead. TRUE keeps the canvas's
            // cursor; otherwise DefWindowProcW picks one.
            case WM_SETCURSOR: {
                POINT at {}, offset {};
                GetCursorPos(&at);
                ScreenToClient(hwnd, &at);
                if (canvas.OnSetCursor(at, &offset))
                    return TRUE;
                break;
            }
            default: break;
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        s_current = this;
        WNDCLASSW wc;
        wc.lpfnWndProc = &CanvasProc;
        wc.lpszClassName = u"Test.MenuEditing";
        ASSERT_NE(RegisterClassW(&wc), 0);
        // A popup at 0,0 has no frame, so client and screen coordinates are the same and tests can
        // give one point for both.
        m_window = CreateWindowExW(0, u"Test.MenuEditing", u"", WS_POPUP | WS_VISIBLE, 0, 0, 720, 480, nullptr,
            nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // Has the same class but is not visible, so it takes no mouse input from the canvas
        // window.
        m_owner.dialog = CreateWindowExW(0, u"Test.MenuEditing", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
            nullptr, nullptr);
        TakeDeviceCreationAttempts();
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
        AddTitles(Model(), 1);
        ASSERT_TRUE(Canvas().Create(&m_owner, m_window));
        Canvas().m_bPageShown = TRUE;
        m_doc.SetEditingAllowed(TRUE);
        ASSERT_TRUE(m_doc.MovePage(0, FALSE, TRUE, TRUE));
        m_doc.SetViewSize(720, 480);
        // View and page have the same size, so a drag of 40 pixels moves an item by 40 page units.
        // The rectangles expected in the tests rest on this.
        ASSERT_EQ(m_doc.GetPageSize().cx, 720);
        ASSERT_EQ(m_doc.GetPageSize().cy, 480);
        // The background stays; the style's other items make way for ours.
        for (int i = 1; i < m_doc.GetItemCount(); ++i)
            m_doc.GetItem(i)->SetVisible(FALSE);
        // These flags leave out MENU_ITEM_SELECTABLE, so a hit test for selectable items answers
        // -1 on empty page instead of 0, and a drag from there draws a band.
        m_doc.SetItemFlags(0, MENU_ITEM_VISIBLE | MENU_ITEM_FIXED);
        // A square of 58, so its middle handles lie at 79. The order of the three calls counts:
        // m_b lies above m_a where they overlap, and Tab goes from m_a to m_b.
        m_a = Add({ 50, 50, 108, 108 }, MENU_ROLE_BUTTON);
        m_b = Add({ 300, 50, 400, 120 }, MENU_ROLE_BUTTON);
        m_label = Add({ 300, 300, 420, 340 }, MENU_ROLE_FREE);
        m_doc.GetItem(m_label)->SetText(u"Label");
        // Key messages go to the window with the focus, so without this the key tests would not
        // reach CanvasProc.
        SetFocus(m_window);
        // Parks the pointer away from the three items. The messages this causes are handled and
        // the log is emptied before the test body starts.
        user::MoveTo({ 700, 460 });
        Pump();
        m_owner.calls.clear();
    }
    void TearDown() override
    {
        // Cleared first, so that the messages sent while the windows are destroyed no longer reach
        // the canvas.
        s_current = nullptr;
        // m_doc is destroyed only after TearDown, when the windows are gone, so the device is
        // released here while the canvas window still exists.
        Canvas().m_renderer.ReleaseDevice();
        DestroyWindow(m_owner.dialog);
        DestroyWindow(m_window);
        // Works only once the windows of the class are destroyed. The next test registers the same
        // name and would fail its assertion if the class were still there.
        UnregisterClassW(u"Test.MenuEditing", nullptr);
        SetMonitorLayout({});
    }

    // Returns the item's index in the document, which the tests use in place of a pointer.
    int Add(RECT rect, int role)
    {
        int index = -1;
        CDvdMenuItem* item = m_doc.AddItem(&index);
        item->SetRole(role);
        item->SetRect(rect);
        item->SetFlags(MENU_ITEM_NEW_FLAGS);
        return index;
    }

    CDvdMenuCanvas& Canvas() { return *m_doc.GetCanvas(); }
    CDvdMenuModel& Model() { return m_doc.GetModel(); }
    RECT Rect(int index) { return m_doc.GetItem(index)->GetRect(); }
    bool Selected(int index) { return (m_doc.GetItem(index)->GetFlags() & MENU_ITEM_SELECTED) != 0; }

    // Handles the queue, counting the snapshots posted to the dialog.
    void Pump()
    {
        // The wParam tells the kind of change: 1 after a move, 2 after a resize.
        user::Pump([this](MSG& msg) {
            if (msg.hwnd == m_owner.dialog && msg.message == WM_DVDMENU_SNAPSHOT)
                m_snapshots.push_back(static_cast<int>(msg.wParam));
        });
    }
    // Sends one half of a key stroke, so a key can stay down while other input is sent.
    static void KeyDownUp(WORD vk, bool up)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        user::Send(in);
    }
    // A left-button drag through the points, with keys held down.
    void Drag(std::vector<POINT> points, std::vector<WORD> held = {})
    {
        for (WORD k : held)
            KeyDownUp(k, false);
        // The first point is where the button goes down, so the list must not be empty. With a
        // single point no move follows and the drag is a click.
        user::MoveTo(points.front());
        user::Button(MOUSEEVENTF_LEFTDOWN);
        for (size_t i = 1; i < points.size(); ++i)
            user::MoveTo(points[i]);
        user::Button(MOUSEEVENTF_LEFTUP);
        // The keys are let go after the button, so they are still down when it comes up.
        for (WORD k : held)
            KeyDownUp(k, true);
        Pump();
    }
    void Click(POINT p, std::vector<WORD> held = {}) { Drag({ p }, held); }
    void Keys(WORD vk, std::vector<WORD> held = {})
    {
        for (WORD k : held)
            KeyDownUp(k, false);
        user::Key(vk);
        for (WORD k : held)
            KeyDownUp(k, true);
        Pump();
    }
    void SelectOnly(int index)
    {
        // The index -1 stands for every item. Clearing after the selection would undo it.
        m_doc.ClearItemFlags(MENU_ITEM_SELECTED | MENU_ITEM_HOT, -1);
        m_doc.SelectItem(index, TRUE);
    }

    // Members are constructed in the order of declaration, so this must stay above m_doc for the
    // cursors to be registered in time.
    CResourcesFirst m_resources;
    CDvdMenuDocument m_doc;
    COwnerDouble m_owner;
    HWND m_window { nullptr };
    // Not emptied between the steps of a test, so a check that it is empty covers everything since
    // SetUp.
    std::vector<int> m_snapshots;
    int m_a { -1 }, m_b { -1 }, m_label { -1 };
};
MenuEditingTest* MenuEditingTest::s_current = nullptr;

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// On failure the first argument is evaluated again for the message, so it must have no side
// effects.
#define EXPECT_RECT(actual, l, t, r, b) \
    EXPECT_TRUE(SameRect((actual), RECT { (l), (t), (r), (b) })) \
        << (actual).left << "," << (actual).top << "," << (actual).right << "," << (actual).bottom

TEST_F(MenuEditingTest, ClicksSelectAndShiftClickDeselectsWithoutADrag)
{
    Click({ 70, 70 });
    EXPECT_TRUE(Selected(m_a));
    Click({ 350, 80 }, { VK_SHIFT });
    EXPECT_TRUE(Selected(m_a));
    EXPECT_TRUE(Selected(m_b));
    // Shift on a selected item deselects it, and moving afterwards drags
    // nothing.
    Drag({ { 350, 80 }, { 380, 120 } }, { VK_SHIFT });
    EXPECT_FALSE(Selected(m_b));
    // A drag by 30 and 40 would have put it at 330,90.
    EXPECT_RECT(Rect(m_b), 300, 50, 400, 120);
    EXPECT_TRUE(m_snapshots.empty());
    // A plain click on empty page deselects everything.
    Click({ 600, 200 });
    EXPECT_EQ(m_doc.CountSelectedItems(), 0);
    EXPECT_EQ(m_doc.GetLastSelectedItem(), -1);
}

TEST_F(MenuEditingTest, MovesHaveADeadZoneAndPostOneSnapshot)
{
    SelectOnly(m_a);
    Drag({ { 70, 70 }, { 73, 74 }, { 75, 75 } });
    // The moves are 3,4 and 5,5 away from the press, both within the dead zone.
    EXPECT_RECT(Rect(m_a), 50, 50, 108, 108);
    EXPECT_TRUE(m_snapshots.empty());

    SelectOnly(m_a);
    Drag({ { 70, 70 }, { 80, 80 }, { 110, 90 } });
    // Once the zone is left, the whole way from the press counts: 110 - 70 = 40 and 90 - 70 = 20,
    // so the left edge goes from 50 to 90 and the top from 50 to 70.
    EXPECT_RECT(Rect(m_a), 90, 70, 148, 128);
    // Two moves, but one snapshot, because it belongs to the finished drag.
    EXPECT_EQ(m_snapshots, (std::vector<int> { 1 }));
    EXPECT_TRUE(m_owner.Has("style 17 " + std::to_string(m_a)));
    EXPECT_TRUE(m_owner.Has("command 17 " + std::to_string(m_a)));
    EXPECT_TRUE(m_owner.Has("text body"));
}

TEST_F(MenuEditingTest, SnappingToTheGridAndGuides)
{
    struct Case {
        const char* name;
        // A positive value is the spacing of the grid lines. Here -1 and -2 only stand for m_a and
        // m_b, whose indices are not known until SetUp has run.
        int grid;
        POINT by;
        std::vector<WORD> held;
        // With lines every 80, a move by 33 brings the left edge to 83, which snaps to 80. A move
        // by 41 brings it to 91 and the right edge to 149, 11 from 80 and 160, so both stay.
        LONG left, top;
    } cases[] = {
        { "3 px from a grid line snaps", 80, { 33, 33 }, {}, 80, 80 },
        { "11 px from every line stays", 80, { 41, 41 }, {}, 91, 91 },
        { "Shift turns snapping off", 80, { 33, 33 }, { VK_SHIFT }, 83, 83 },
        { "guides of the moved item itself", -1, { 8, 8 }, {}, 58, 58 },
        // The bottom edge, 4 px from the other item's bottom, beats the top's 8.
        { "guides of another item", -2, { 8, 8 }, {}, 58, 62 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one document, so the rectangles changed by the last case are set back.
        m_doc.GetItem(m_a)->SetRect({ 50, 50, 108, 108 });
        m_doc.GetItem(m_b)->SetRect({ 300, 50, 400, 120 });
        SelectOnly(m_a);
        // A negative m_nGrid makes the edges of the item with that index the guides.
        Canvas().m_nGrid = c.grid == -1 ? -m_a : c.grid == -2 ? -m_b : c.grid;
        // Shift would also deselect on the press: the press goes first.
        for (WORD k : c.held)
            KeyDownUp(k, false);
        user::MoveTo({ 70, 70 });
        if (c.held.empty())
            user::Button(MOUSEEVENTF_LEFTDOWN);
        else {
            // The keys are up only for the press and down again before the move. m_a is already
            // selected, so a press with Shift would deselect it and leave nothing to drag.
            for (WORD k : c.held)
                KeyDownUp(k, true);
            user::Button(MOUSEEVENTF_LEFTDOWN);
            for (WORD k : c.held)
                KeyDownUp(k, false);
        }
        user::MoveTo({ 70 + c.by.x, 70 + c.by.y });
        user::Button(MOUSEEVENTF_LEFTUP);
        for (WORD k : c.held)
            KeyDownUp(k, true);
        Pump();
        EXPECT_EQ(Rect(m_a).left, c.left);
        EXPECT_EQ(Rect(m_a).top, c.top);
        // Snapping shifts the item as a whole and does not stretch it.
        EXPECT_EQ(Rect(m_a).right - Rect(m_a).left, 58);
    }
}

TEST_F(MenuEditingTest, NoSnapIsNeverTheSmallestChoice)
{
    Canvas().m_nGrid = 80;
    // 300 is 20 away from the line at 320 and 60 away from the one at 240, both too far to snap.
    EXPECT_EQ(Canvas().SnapToGuides(TRUE, 300), CDvdMenuCanvas::kNoSnap);
    // Two selected items: one far from every line, one 4 px from 80. The
    // far one's "no snap" must not win over the near one's -4.
    m_doc.GetItem(m_b)->SetRect({ 84, 200, 100, 210 });
    m_doc.GetItem(m_a)->SetRect({ 120, 120, 140, 140 });
    m_doc.SelectItem(m_a, TRUE);
    m_doc.SelectItem(m_b, TRUE);
    // Going out to 140 and back leaves the dead zone but ends with an offset of zero, so only the
    // snap can move anything: 84 - 4 = 80.
    Drag({ { 130, 130 }, { 140, 140 }, { 130, 130 } });
    EXPECT_EQ(Rect(m_b).left, 80);
}

TEST_F(MenuEditingTest, ResizePastTheOppositeEdgeIsNormalised)
{
    SelectOnly(m_a);
    // The left edge's middle handle dragged past the right edge.
    Drag({ { 50, 79 }, { 100, 79 }, { 150, 79 } });
    // The left edge lands on 150, beyond the right edge at 108, and the two change places. The
    // right edge itself did not move.
    EXPECT_RECT(Rect(m_a), 108, 50, 150, 108);
    EXPECT_EQ(m_snapshots, (std::vector<int> { 2 }));
}

TEST_F(MenuEditingTest, RightClickDuringADragPutsEveryRectangleBack)
{
    m_doc.SelectItem(m_a, TRUE);
    m_doc.SelectItem(m_b, TRUE);
    user::MoveTo({ 70, 70 });
    user::Button(MOUSEEVENTF_LEFTDOWN);
    user::MoveTo({ 120, 140 });
    // Lets the drag really move the items, which the next check confirms; otherwise there would be
    // nothing to put back.
    Pump();
    EXPECT_NE(Rect(m_a).left, 50);
    user::Button(MOUSEEVENTF_RIGHTDOWN);
    user::Button(MOUSEEVENTF_RIGHTUP);
    // The left button comes up after the cancel and must neither move the items again nor post a
    // snapshot.
    user::Button(MOUSEEVENTF_LEFTUP);
    Pump();
    EXPECT_RECT(Rect(m_a), 50, 50, 108, 108);
    EXPECT_RECT(Rect(m_b), 300, 50, 400, 120);
    EXPECT_TRUE(m_snapshots.empty());
}

TEST_F(MenuEditingTest, ArrowKeysMoveAndShiftResizes)
{
    struct Case {
        WORD key;
        std::vector<WORD> held;
        // A plain arrow moves by 1 and Control makes it 10, so Control+Left takes 50 to 40. With
        // Shift only the right or bottom edge moves: Control+Shift+Right takes 108 to 118.
        RECT expected;
    } cases[] = {
        { VK_RIGHT, {}, { 51, 50, 109, 108 } },
        { VK_LEFT, { VK_CONTROL }, { 40, 50, 98, 108 } },
        { VK_DOWN, {}, { 50, 51, 108, 109 } },
        { VK_RIGHT, { VK_SHIFT }, { 50, 50, 109, 108 } },
        { VK_RIGHT, { VK_CONTROL, VK_SHIFT }, { 50, 50, 118, 108 } },
        { VK_UP, { VK_SHIFT }, { 50, 50, 108, 107 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        m_doc.GetItem(m_a)->SetRect({ 50, 50, 108, 108 });
        SelectOnly(m_a);
        Keys(c.key, c.held);
        EXPECT_RECT(Rect(m_a), c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
    // Unlike a drag, moving or resizing by key posts no snapshot.
    EXPECT_TRUE(m_snapshots.empty());
}

TEST_F(MenuEditingTest, BandAndTabAnnounceTheSelection)
{
    const std::string a = std::to_string(m_a), b = std::to_string(m_b);
    // A band over both buttons: several selected.
    Drag({ { 20, 20 }, { 200, 100 }, { 420, 130 } });
    EXPECT_TRUE(Selected(m_a) && Selected(m_b));
    EXPECT_FALSE(Selected(m_label));
    // For several items the change is 29 and carries 0 instead of an index.
    EXPECT_TRUE(m_owner.Has("style 29 0"));
    EXPECT_TRUE(m_owner.Has("edit 29 0"));
    // A band over one: change 11 with its index and the refreshes.
    m_owner.calls.clear();
    Drag({ { 20, 20 }, { 120, 120 } });
    EXPECT_TRUE(m_owner.Has("change 11 " + a));
    EXPECT_TRUE(m_owner.Has("current " + a + " 0"));
    EXPECT_TRUE(m_owner.Has("style 19 " + a));
    EXPECT_TRUE(m_owner.Has("item 19 " + a));
    EXPECT_TRUE(m_owner.Has("command 19 " + a));
    // A band that ends over nothing: none selected.
    m_owner.calls.clear();
    // The band reaches m_a at 120 and then shrinks to 30, short of its edge at 50. What counts is
    // the band at the release, not what it touched on the way.
    Drag({ { 20, 20 }, { 120, 120 }, { 30, 30 } });
    EXPECT_EQ(m_doc.CountSelectedItems(), 0);
    EXPECT_TRUE(m_owner.Has("change 11 -1"));
    EXPECT_TRUE(m_owner.Has("command 19 -1"));
    EXPECT_TRUE(m_snapshots.empty());

    // Tab steps over the invisible items, Shift+Tab back.
    SelectOnly(m_a);
    m_owner.calls.clear();
    Keys(VK_TAB);
    EXPECT_TRUE(Selected(m_b));
    EXPECT_FALSE(Selected(m_a));
    EXPECT_TRUE(m_owner.Has("change 11 " + b));
    Keys(VK_TAB, { VK_SHIFT });
    EXPECT_TRUE(Selected(m_a));
    // Forward from the last visible item wraps to the background.
    SelectOnly(m_label);
    Keys(VK_TAB);
    // Tab stops at the background even though SetUp gave it no MENU_ITEM_SELECTABLE.
    EXPECT_TRUE(Selected(0));
}

TEST_F(MenuEditingTest, CursorsFollowTheHandlesAndTheTextRule)
{
    SelectOnly(m_a);
    struct Case {
        POINT at;
        BOOL panel;
        // The cursor 492 needs a hidden panel and a point well inside the item, such as 70,90.
        // With the panel visible, or at 52,70, only 2 from the left edge, it is 491.
        WORD cursor;
    } cases[] = {
        { { 50, 50 }, FALSE, 493 }, { { 108, 50 }, FALSE, 494 }, { { 79, 50 }, FALSE, 490 },
        { { 108, 79 }, FALSE, 489 }, { { 79, 108 }, FALSE, 490 }, { { 70, 90 }, FALSE, 492 },
        { { 71, 90 }, TRUE, 491 }, { { 52, 70 }, FALSE, 491 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << "," << c.at.y);
        m_owner.panelVisible = c.panel;
        // Without this a value left by the case before could pass, as the last two cases both
        // expect 491.
        Canvas().m_nCursorShown = 0;
        user::MoveTo(c.at);
        Pump();
        EXPECT_EQ(Canvas().m_nCursorShown, c.cursor);
        // The cursor shown is the program's picture with its hot spot.
        HICON picture = nullptr;
        POINT spot {};
        ASSERT_TRUE(GetCursorPicture(GetCursor(), &picture, &spot));
        EXPECT_NE(picture, nullptr);
        EXPECT_EQ(spot.x, c.cursor == 492 ? 0 : 16);
        EXPECT_EQ(spot.y, c.cursor == 492 ? 31 : 16);
    }
    // The same handle every time.
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), MakeCursorId(491)), Canvas().m_cursors[0]);
    EXPECT_EQ(LoadCursorW(GetModuleHandleW(nullptr), MakeCursorId(9999)), nullptr);
    // Has to follow the failed load directly, before another call can change the last error.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // The system's arrow is not one of the program's pictures, so there is none to give.
    EXPECT_FALSE(GetCursorPicture(LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr));
    POINT offset {};
    EXPECT_FALSE(Canvas().OnSetCursor({ 600, 200 }, &offset));
}

TEST_F(MenuEditingTest, TextEditingInPlace)
{
    // An empty text takes the caret anywhere in the item.
    m_doc.SetItemText(m_label, u"");
    m_owner.panelVisible = TRUE;
    Click({ 360, 320 });
    // With the panel visible the click does not open the text for editing.
    EXPECT_EQ(m_doc.GetTextEditItem(), -1);
    m_owner.panelVisible = FALSE;
    Click({ 360, 320 });
    ASSERT_EQ(m_doc.GetTextEditItem(), m_label);
    EXPECT_EQ(Canvas().m_nTextEditItem, m_label);
    const char16_t typed[] = u"X";
    EXPECT_TRUE(m_doc.ForwardTextEditInput(typed, 1, nullptr, TRUE));
    EXPECT_EQ(m_doc.GetItemText(m_label), CString(u"X"));
    const int length = m_doc.GetItemText(m_label).GetLength();
    Keys(VK_BACK);
    EXPECT_EQ(m_doc.GetItemText(m_label).GetLength(), length - 1);
    // Tab goes to the selection, not the text.
    Keys(VK_TAB);
    EXPECT_EQ(m_doc.GetItemText(m_label).GetLength(), length - 1);
    // Answers TRUE only if an edit was running, so CanvasProc can call it on every press.
    EXPECT_TRUE(m_doc.EndTextEdit());
    EXPECT_EQ(m_doc.GetTextEditItem(), -1);
    EXPECT_FALSE(m_doc.EndTextEdit());
    EXPECT_FALSE(m_doc.ForwardTextEditInput(typed, 1, nullptr, TRUE));
    // After the edit ends the arrows move the selection again.
    SelectOnly(m_a);
    Keys(VK_RIGHT);
    EXPECT_EQ(Rect(m_a).left, 51);
}

TEST_F(MenuEditingTest, HitTestsAndRectangleSelection)
{
    // Overlapping items: the later one is on top.
    m_doc.GetItem(m_b)->SetRect({ 80, 80, 150, 150 });
    // A rectangle with equal edges tests a single point. This one lies in both items.
    EXPECT_EQ(m_doc.FindTopItemAt({ 90, 90, 90, 90 }, MENU_ITEM_SELECTABLE, FALSE), m_b);
    EXPECT_EQ(m_doc.FindTopItemAt({ 60, 60, 60, 60 }, MENU_ITEM_SELECTABLE, FALSE), m_a);
    // A selected item counts 5 px beyond its edges, not 6; inner mode only
    // 5 px inside.
    SelectOnly(m_a);
    // 46 is 4 outside the left edge at 50 and still counts; 43 is 7 outside and does not.
    EXPECT_EQ(m_doc.FindTopItemAt({ 46, 60, 46, 60 }, MENU_ITEM_SELECTABLE, FALSE), m_a);
    EXPECT_EQ(m_doc.FindTopItemAt({ 43, 60, 43, 60 }, MENU_ITEM_SELECTABLE, FALSE), -1);
    EXPECT_EQ(m_doc.FindTopItemAt({ 52, 60, 52, 60 }, MENU_ITEM_SELECTABLE, TRUE), -1);

    // Reselecting the same items answers FALSE.
    EXPECT_TRUE(m_doc.SelectInRect(MENU_ITEM_SELECTED, { 40, 40, 200, 200 }, TRUE, FALSE));
    EXPECT_FALSE(m_doc.SelectInRect(MENU_ITEM_SELECTED, { 40, 40, 200, 200 }, TRUE, FALSE));
    // Single: the topmost hit item that has the bit keeps it alone.
    m_doc.ClearItemFlags(MENU_ITEM_SELECTED, -1);
    m_doc.SelectItem(m_a, TRUE);
    // m_b is on top at this point, but m_a already has the bit and keeps it, so nothing changes.
    EXPECT_FALSE(m_doc.SelectInRect(MENU_ITEM_SELECTED, { 90, 90, 90, 90 }, FALSE, TRUE));
    EXPECT_FALSE(Selected(m_b));
    m_doc.ClearItemFlags(MENU_ITEM_SELECTED, -1);
    // No item has the bit now, so the topmost one gets it.
    EXPECT_TRUE(m_doc.SelectInRect(MENU_ITEM_SELECTED, { 90, 90, 90, 90 }, FALSE, TRUE));
    EXPECT_TRUE(Selected(m_b));
    EXPECT_FALSE(Selected(m_a));
    // Items that are not selectable are passed over.
    m_doc.SetItemFlags(m_b, MENU_ITEM_VISIBLE);
    m_doc.ClearItemFlags(MENU_ITEM_SELECTED, -1);
    m_doc.SetFlagInRect({ 90, 90, 90, 90 }, MENU_ITEM_SELECTED, TRUE);
    EXPECT_TRUE(Selected(m_a));
    std::vector<BYTE> states;
    m_doc.CollectFlagStates(MENU_ITEM_SELECTED, states);
    // One entry for each item, in the order of the indices.
    ASSERT_EQ(static_cast<int>(states.size()), m_doc.GetItemCount());
    EXPECT_EQ(states[m_a], 1);
    EXPECT_EQ(states[m_b], 0);
}

TEST_F(MenuEditingTest, OverlappingButtonsAndTheBackgroundBound)
{
    auto overlaps = [this](int i) { return (m_doc.GetItem(i)->GetFlags() & MENU_ITEM_OVERLAPS) != 0; };
    // Two buttons that touch are flagged; a label touching a button is not.
    m_doc.GetItem(m_b)->SetRect({ 107, 50, 200, 108 });
    // Both m_b and the label reach one pixel into m_a, so the role alone makes the difference.
    m_doc.GetItem(m_label)->SetRect({ 50, 107, 108, 140 });
    m_doc.MarkOverlappingButtons();
    EXPECT_TRUE(overlaps(m_a));
    EXPECT_TRUE(overlaps(m_b));
    EXPECT_FALSE(overlaps(m_label));
    m_doc.GetItem(m_b)->SetRect({ 300, 50, 400, 120 });
    m_doc.MarkOverlappingButtons();
    // Marking again also takes back flags that no longer hold. It has to be called after
    // rectangles change.
    EXPECT_FALSE(overlaps(m_a));
    EXPECT_FALSE(overlaps(m_b));

    // A selected item moved partly off the background comes back inside.
    const RECT page = Rect(0);
    SelectOnly(m_a);
    Canvas().MoveSelection({ -80, 0 });
    // The left edge would be at 50 - 80 = -30. The item is pushed back whole, so its width stays
    // 58.
    EXPECT_EQ(Rect(m_a).left, page.left);
    EXPECT_EQ(Rect(m_a).right - Rect(m_a).left, 58);
    // Saved rectangles come back.
    m_doc.SaveItemRects();
    Canvas().MoveSelection({ 30, 30 });
    EXPECT_TRUE(m_doc.RestoreItemRects());
    // Restoring uses up the saved rectangles, so a second call finds none.
    EXPECT_FALSE(m_doc.RestoreItemRects());
    EXPECT_EQ(Rect(m_a).left, page.left);
}

TEST_F(MenuEditingTest, NothingIsTakenWhileEditingIsNotAllowed)
{
    m_doc.SetEditingAllowed(FALSE);
    // Called directly, because the answer is lost when the press comes through CanvasProc.
    EXPECT_LT(Canvas().OnLButtonDown({ 70, 70 }, FALSE), 0);
    EXPECT_FALSE(Canvas().OnKeyDown(VK_RIGHT, 0));
    EXPECT_FALSE(Selected(m_a));
    m_doc.SetEditingAllowed(TRUE);
    EXPECT_EQ(Canvas().OnLButtonDown({ 70, 70 }, FALSE), 0);
}

TEST_F(MenuEditingTest, ItemTextsEffectsAndImages)
{
    EXPECT_TRUE(m_doc.SetItemText(m_label, u"Hello"));
    EXPECT_EQ(m_doc.GetItemText(m_label), CString(u"Hello"));
    // An index outside the list is refused: setters answer FALSE, getters an empty string or a
    // null image.
    EXPECT_FALSE(m_doc.SetItemText(99, u"x"));
    EXPECT_TRUE(m_doc.GetItemText(-1).IsEmpty());
    EXPECT_TRUE(m_doc.GetItemPictureFile(99).IsEmpty());
    EXPECT_EQ(m_doc.GetItemImage(99, 1), nullptr);
    EXPECT_NE(m_doc.GetItemImage(m_label, 1), nullptr);
    CTextEffectParam effect;
    EXPECT_FALSE(m_doc.SetItemEffect(99, &effect));
    EXPECT_FALSE(m_doc.SetItemFlags(99, 0));
}

} // namespace
