// What a user reads under each shipped skin: the ink of list rows, drop
// lists and list view rows against what lies under it, the round radio
// button and the pushed-like box, and the scroll bars of a long drop list
// and of a multi-line edit.
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "makerlibs/vekgui/VekGuiLook.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/ui/ControlPaint.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/tests/FileDialogDriver.h"
#include "platform/ui/tests/UserInput.h"

#include <fstream>

#include <cmath>
#include <map>
#include <string>

using namespace vekgui_test;

namespace {

// These constants repeat the numbers written as plain digits in kReadingScript, so a change has to
// be made in both.
constexpr UINT kReading = 300;
constexpr int kPlainList = 2001, kBitrates = 2002, kTitles = 2003, kRound = 2004, kSquare = 2005, kMemo = 2006, kElsewhere = 2007;

// Neither list has a sort style, so rows keep the order in which SetUp adds them and the tests can
// address them by index. LVS_SHOWSELALWAYS keeps the list view's selection drawn without the
// focus, which one check needs.
constexpr char kReadingScript[] = R"(#define IDD_READING 300
IDD_READING DIALOGEX 0, 0, 320, 220
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Reading"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    LISTBOX         2001, 7, 7, 100, 60, LBS_NOTIFY | WS_VSCROLL | WS_BORDER
    COMBOBOX        2002, 115, 7, 100, 80, CBS_DROPDOWNLIST | WS_VSCROLL
    CONTROL         "", 2003, "SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER, 7, 75, 150, 60
    AUTORADIOBUTTON "Round", 2004, 170, 30, 60, 10
    AUTOCHECKBOX    "X:Y", 2005, 170, 45, 40, 14, BS_PUSHLIKE
    EDITTEXT        2006, 170, 65, 100, 50, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL
    PUSHBUTTON      "Other", 2007, 240, 7, 50, 14
END
)";

// Binds skinned control objects to five of the controls. They are attached by the data exchange
// during Create, so the members can be used only after that. The list box and the "Other" button
// have no member here and are reached by id.
class CReadingDialog : public CVekGuiDialog {
public:
    CReadingDialog()
        : CVekGuiDialog(kReading, nullptr)
    {
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, kBitrates, m_combo);
        DDX_Control(dx, kTitles, m_rows);
        DDX_Control(dx, kRound, m_radio);
        DDX_Control(dx, kSquare, m_pushLike);
        DDX_Control(dx, kMemo, m_notes);
    }

    CVekGuiCombo m_combo;
    CVekGuiListCtrl m_rows;
    CVekGuiButton m_radio;
    CVekGuiButton m_pushLike;
    CVekGuiEdit m_notes;
};

// Gives skin names as UTF-8, since SCOPED_TRACE prints narrow text.
std::string Narrow(const char16_t* text)
{
    std::string out;
    CString(text).ToUtf8(out);
    return out;
}

// Creates and fills the dialog before a skin is applied, so each test puts its skin on a live
// window and has to redraw or open what it reads.
class VekGuiReadingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const CEmbeddedScript scripts[] = { { "reading", kReadingScript, sizeof kReadingScript - 1 } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_dialog.Create(kReading));
        m_dialog.ShowWindow(SW_SHOW);
        const HWND list = GetDlgItem(m_dialog, kPlainList);
        for (const char16_t* text : { u"Scene one", u"Scene two", u"Scene three" })
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Leaves row 0 plain and row 1 selected, the two places where the list box checks look.
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        // 74 rates, from 1000 to 1000 + 100 * 73 = 8300 kbit/s. That is more than the drop list
        // shows at once, so it needs a scroll bar, and the last index is 73.
        for (int i = 0; i < 74; ++i) {
            CString rate;
            rate.Format(u"%d kbit/s", 1000 + 100 * i);
            m_combo().AddString(rate);
        }
        m_combo().SetCurSel(0);
        m_dialog.m_rows.InsertColumn(0, u"Title", LVCFMT_LEFT, 200);
        for (const char16_t* text : { u"Title one", u"Title two", u"Title three" })
            m_dialog.m_rows.InsertItem(m_dialog.m_rows.GetItemCount(), text);
        // The second pair of flags is the mask: only these two bits of the item change.
        m_dialog.m_rows.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test with the list still down and holding the capture, so it
        // is closed before the dialog goes.
        if (m_combo().GetDroppedState())
            m_combo().ShowDropDown(FALSE);
        m_dialog.DestroyWindow();
    }
    // A function in spite of its prefix, hence the calls written m_combo().
    CVekGuiCombo& m_combo() { return m_dialog.m_combo; }
    void Redraw()
    {
        // RDW_UPDATENOW paints before the call returns, so pixels read next show the current
        // state. RDW_ALLCHILDREN takes in the controls and RDW_FRAME their borders and scroll
        // bars.
        RedrawWindow(m_dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    // The drop list while it is down (the popup holding the capture).
    HWND DropList()
    {
        // The list stays open on return; the test or TearDown has to close it.
        m_combo().ShowDropDown(TRUE);
        return GetCapture();
    }

    CReadingDialog m_dialog;
};

constexpr const char16_t* kSkins[] = { u"Graphite", u"Slate", u"Harbor" };

CInk InkIn(const CWindowPixels& pixels, const RECT& r)
{
    return InkOf(r, [&](int x, int y) { return pixels.At(x, y); });
}

void ExpectReadable(const CWindowPixels& pixels, const RECT& r, const char* what)
{
    // Both limits apply to the one measurement of the rectangle: strong contrast still fails when
    // the readable figure is below 8.
    const CInk ink = InkIn(pixels, r);
    EXPECT_GE(ink.contrast, 4.5) << what;
    EXPECT_GE(ink.readable, 8) << what;
}

} // namespace

TEST_F(VekGuiReadingTest, ListTextReadsOnItsGroundUnderEachShippedSkin)
{
    CShippedSkins skins({ u"common", u"SERVERLINK" });
    for (const char16_t* skin : kSkins) {
        SCOPED_TRACE(Narrow(skin));
        skins.Apply(skin);
        CVekGuiColors colors;
        ASSERT_TRUE(VekGuiSkinColors(colors));
        // The list box: a plain row and the selected one.
        const HWND list = GetDlgItem(m_dialog, kPlainList);
        // Row n covers n * row to (n + 1) * row. With a height of 13, the plain row 0 is y 0 to 13
        // and the selected row 1 is y 13 to 26.
        const LONG row = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        // The list view must not have the focus for its first check, and the pass before this one
        // gave it the focus, so it is moved away each time.
        SetFocus(m_dialog.GetDlgItem(kElsewhere)->m_hWnd);
        Redraw();
        {
            // PW_CLIENTONLY leaves the border out, so 0, 0 is the corner of the first row.
            const CWindowPixels pixels(list, PW_CLIENTONLY);
            const CInk plain = InkIn(pixels, RECT { 0, 0, 60, row });
            EXPECT_EQ(plain.ground, colors.field);
            ExpectReadable(pixels, RECT { 0, 0, 60, row }, "list box row");
            EXPECT_EQ(InkIn(pixels, RECT { 0, row, 60, 2 * row }).ground, colors.highlight);
            ExpectReadable(pixels, RECT { 0, row, 60, 2 * row }, "list box selection");
        }
        // The list view's selected row without the focus, then with it.
        {
            // Item 0 is the selected one. `label` is the start of its row, two pixels in, and
            // `other` is the same stretch one item height lower, which is the unselected item 1.
            CRect item;
            m_dialog.m_rows.GetItemRect(0, &item, LVIR_BOUNDS);
            const RECT label { item.left + 2, item.top, item.left + 60, item.bottom };
            const RECT other { item.left + 2, item.bottom, item.left + 60, item.bottom + item.Height() };
            const CWindowPixels unfocused(m_dialog.m_rows, PW_CLIENTONLY);
            // The ground tells the two states apart: face without the focus here, highlight with
            // it below.
            EXPECT_EQ(InkIn(unfocused, label).ground, colors.face);
            ExpectReadable(unfocused, label, "list view selection without the focus");
            ExpectReadable(unfocused, other, "list view row");
            m_dialog.m_rows.SetFocus();
            Redraw();
            const CWindowPixels focused(m_dialog.m_rows, PW_CLIENTONLY);
            EXPECT_EQ(InkIn(focused, label).ground, colors.highlight);
            ExpectReadable(focused, label, "list view selection with the focus");
        }
        // The drop list: its rows in the field colours, the lit one in the
        // highlight.
        {
            const HWND dropped = DropList();
            ASSERT_NE(dropped, nullptr);
            // The list has just opened and no Redraw follows, so its pending paint is forced
            // before the pixels are read.
            UpdateWindow(dropped);
            const LONG height = static_cast<LONG>(SendMessageW(dropped, LB_GETITEMHEIGHT, 0, 0));
            const CWindowPixels pixels(dropped, PW_CLIENTONLY);
            // SetUp made entry 0 current, so the lit row is the first and the second is a plain
            // one.
            EXPECT_EQ(InkIn(pixels, RECT { 0, 0, 60, height }).ground, colors.highlight);
            ExpectReadable(pixels, RECT { 0, 0, 60, height }, "drop list's lit row");
            EXPECT_EQ(InkIn(pixels, RECT { 0, height, 60, 2 * height }).ground, colors.field);
            ExpectReadable(pixels, RECT { 0, height, 60, 2 * height }, "drop list row");
            // Closed so that the next pass opens it afresh under its own skin.
            m_combo().ShowDropDown(FALSE);
        }
    }
}

TEST_F(VekGuiReadingTest, RadioButtonsAreRoundAndAPushedLikeBoxStaysDownWhileChecked)
{
    CShippedSkins skins;
    skins.Apply(u"Graphite");
    CVekGuiColors colors;
    ASSERT_TRUE(VekGuiSkinColors(colors));
    m_dialog.m_radio.SetCheck(BST_CHECKED);
    Redraw();
    {
        const CWindowPixels pixels(m_dialog.m_radio, PW_CLIENTONLY);
        RECT client {};
        m_dialog.m_radio.GetClientRect(&client);
        // The mark is 13 pixels square, at the left edge and centred in height. A client height of
        // 21 gives top = 4, so the mark takes rows 4 to 16 and its middle is row 10, which is top
        // + 6, in column 6.
        const int top = (client.bottom - 13) / 2;
        // The corners of the mark's square are the dialog's; its middle is
        // the dot, between them the ring and the field.
        for (const POINT corner : { POINT { 0, top }, POINT { 12, top }, POINT { 0, top + 12 }, POINT { 12, top + 12 } })
            EXPECT_EQ(pixels.At(corner.x, corner.y), colors.dialog) << corner.x << "," << corner.y;
        EXPECT_EQ(pixels.At(6, top + 6), colors.highlight);
        EXPECT_EQ(pixels.At(6, top), colors.edge);
        EXPECT_EQ(pixels.At(6, top + 3), colors.field);
    }
    // The push-like box: the face while clear, the highlight while checked,
    // its text readable either way and the whole face its own (no mark).
    RECT client {};
    m_dialog.m_pushLike.GetClientRect(&client);
    // Unchecked comes first, so the second pass also shows that the face changes with the state.
    for (const UINT check : { BST_UNCHECKED, BST_CHECKED }) {
        m_dialog.m_pushLike.SetCheck(check);
        Redraw();
        const CWindowPixels pixels(m_dialog.m_pushLike, PW_CLIENTONLY);
        const COLORREF face = check == BST_CHECKED ? colors.highlight : colors.face;
        // Two opposite corners, inside the border, show that the face fills the button from end to
        // end.
        EXPECT_EQ(pixels.At(3, 3), face) << check;
        EXPECT_EQ(pixels.At(client.right - 3, client.bottom - 3), face) << check;
        // One pixel is left off on each side to keep the border out of the measurement.
        EXPECT_EQ(InkIn(pixels, RECT { 1, 1, client.right - 1, client.bottom - 1 }).ground, face);
        ExpectReadable(pixels, RECT { 1, 1, client.right - 1, client.bottom - 1 }, "push-like text");
    }
}

TEST_F(VekGuiReadingTest, ALongDropListShowsASkinnedBarThatTheMouseDragsToTheLastItem)
{
    CShippedSkins skins;
    skins.Apply(u"Slate");
    CVekGuiColors colors;
    ASSERT_TRUE(VekGuiSkinColors(colors));
    const HWND dropped = DropList();
    ASSERT_NE(dropped, nullptr);
    RECT window {}, client {};
    GetWindowRect(dropped, &window);
    GetClientRect(dropped, &client);
    const LONG bar = GetSystemMetrics(SM_CXVSCROLL);
    // The 2 is one pixel of border on each side. A client width of 100 and a bar of 17 make a
    // window 119 wide: 119 - 2 - 100 = 17.
    ASSERT_EQ(window.right - window.left - 2 - client.right, bar); // the bar at the right, inside the border
    const LONG row = static_cast<LONG>(SendMessageW(dropped, LB_GETITEMHEIGHT, 0, 0));
    // The division counts only whole rows. The assert after it makes sure there is something to
    // scroll, without which the drag below would prove nothing.
    const int rows = static_cast<int>(client.bottom / row);
    ASSERT_LT(rows, 74);
    // Drawn in the skin: face arrow boxes with an arrow, the trough, the thumb.
    const LONG x = window.right - window.left - 1 - bar / 2;
    {
        // Taken of the whole window, because the bar lies outside the client area; positions
        // therefore count from the window's corner and the leading 1 is the border. With a width
        // of 119 and a bar of 17, the bar takes columns 101 to 117 and x is 119 - 1 - 8 = 110.
        const CWindowPixels pixels(dropped);
        // Five pixels beside the middle the arrow is missed and the plain face shows; the next
        // check reads the arrow at the middle.
        EXPECT_EQ(pixels.At(x - 5, 1 + 3), colors.face);
        EXPECT_EQ(pixels.At(x, 1 + bar / 2), colors.faceText); // the up arrow
        EXPECT_EQ(pixels.At(x - 5, 1 + bar + 2), colors.face); // the thumb at the top
        // The client's bottom is at window row client.bottom + 1 and the down arrow's box starts
        // `bar` rows above that, so this point is four pixels above the box.
        EXPECT_EQ(pixels.At(x - 5, client.bottom - bar - 3), colors.field); // the trough below it
    }
    // The thumb dragged to the bottom of the bar shows the last rows.
    const POINT grab { window.left + x, window.top + 1 + bar + 3 };
    // `grab` is in screen coordinates, unlike the pixel checks, and lies three pixels below the up
    // arrow's box, on the thumb.
    user::MoveTo(grab);
    user::Button(MOUSEEVENTF_LEFTDOWN);
    // Goes 40 pixels past the window's bottom, so the thumb stops at its limit and the test need
    // not know the exact travel.
    user::MoveTo(POINT { grab.x, window.bottom + 40 });
    user::Button(MOUSEEVENTF_LEFTUP);
    user::Pump();
    EXPECT_TRUE(m_combo().GetDroppedState()); // the press on the bar chose nothing
    // The last full page is in view: with 10 rows showing, the top index is 64 and the rows are 64
    // to 73.
    EXPECT_EQ(SendMessageW(dropped, LB_GETTOPINDEX, 0, 0), 74 - rows);
    // The list holds the capture again after the drag, so it gets the click that follows.
    EXPECT_EQ(GetCapture(), dropped);
    // The last row is there to click.
    user::Click(POINT { window.left + 10, window.top + 1 + (rows - 1) * row + row / 2 });
    user::Pump();
    EXPECT_FALSE(m_combo().GetDroppedState());
    // The click hit the last visible row: (74 - rows) + (rows - 1) = 73, whatever the list's
    // height.
    EXPECT_EQ(m_combo().GetCurSel(), 73);
}

TEST_F(VekGuiReadingTest, AMultiLineEditsBarIsSkinnedWithArrows)
{
    CShippedSkins skins;
    skins.Apply(u"Graphite");
    CVekGuiColors colors;
    ASSERT_TRUE(VekGuiSkinColors(colors));
    CString lines;
    // The edit is 50 dialog units high and a line of text takes about 8, so some six lines fit and
    // thirty give the bar a range.
    for (int i = 0; i < 30; ++i) {
        CString line;
        line.Format(u"Line %d\r\n", i);
        lines += line;
    }
    m_dialog.m_notes.SetWindowText(lines);
    Redraw();
    // The bar lies right of the client area, in window coordinates.
    RECT window {}, client {};
    // Both rectangles and the client origin are needed because the window rectangle is in screen
    // coordinates and the client one starts at 0, 0. With the window at x 300, the client origin
    // at 301 and a client width of 150, the bar starts at window column 1 + 150 = 151.
    GetWindowRect(m_dialog.m_notes, &window);
    GetClientRect(m_dialog.m_notes, &client);
    POINT origin {};
    ClientToScreen(m_dialog.m_notes, &origin);
    const LONG left = origin.x - window.left + client.right, top = origin.y - window.top;
    const RECT bar { left, top, left + GetSystemMetrics(SM_CXVSCROLL), top + client.bottom };
    // The whole window again, not PW_CLIENTONLY, which would cut the bar off.
    const CWindowPixels pixels(m_dialog.m_notes);
    const LONG mid = (bar.left + bar.right) / 2;
    const LONG side = bar.right - bar.left;
    EXPECT_EQ(pixels.At(bar.left + 2, bar.top + 3), colors.face);
    EXPECT_EQ(pixels.At(mid, bar.top + side / 2), colors.faceText);    // the up arrow
    // The bottom edge is exclusive, hence the extra 1. With a bottom of 100 and a side of 17, the
    // box takes rows 83 to 99 and its middle is 100 - 8 - 1 = 91.
    EXPECT_EQ(pixels.At(mid, bar.bottom - side / 2 - 1), colors.faceText); // the down arrow
    // Nothing has scrolled the text, so the thumb is at the top and the stretch just above the
    // down arrow's box is bare trough.
    EXPECT_EQ(pixels.At(bar.left + 2, bar.bottom - side - 3), colors.field); // the trough
}

TEST_F(VekGuiReadingTest, TheFileDialogsListReadsUnderEachShippedSkin)
{
    CTempDir folder;
    for (const char* name : { "one.qmp", "two-titles.qmp" })
        std::ofstream(folder.Path() / name) << "x";
    // Kept in a variable outside the loop because each dialog stores only a pointer to it.
    const std::u16string start = folder.Wide();
    CShippedSkins skins({ u"common", u"SERVERLINK" });
    for (const char16_t* skin : kSkins) {
        SCOPED_TRACE(Narrow(skin));
        skins.Apply(skin);
        CVekGuiColors colors;
        ASSERT_TRUE(VekGuiSkinColors(colors));
        constexpr GUID kSite { 0x5A1B2C3D, 0x1111, 0x2222, { 1, 2, 3, 4, 5, 6, 7, 8 } };
        CDrivenFileDialog<CVekGuiFileDialog> dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, u"Projects|*.qmp||", nullptr, kSite);
        dialog.m_ofn.lpstrInitialDir = start.c_str();
        // Set near the end of the step. Cancelling gives IDCANCEL whatever was drawn, so this flag
        // is what proves that the pixel checks ran.
        bool looked = false;
        dialog.steps = { [&](auto&, HWND w) {
            const HWND list = GetDlgItem(w, kFileDialogList);
            // The rows are "..", one.qmp and two-titles.qmp. Selecting row 1 makes the first file
            // the highlighted sample and leaves row 2 as the plain one.
            SendMessageW(list, LB_SETCURSEL, 1, 0); // "..", then the files
            const LONG row = static_cast<LONG>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
            const CWindowPixels pixels(list, PW_CLIENTONLY);
            EXPECT_EQ(InkIn(pixels, RECT { 0, row, 80, 2 * row }).ground, colors.highlight);
            ExpectReadable(pixels, RECT { 0, row, 80, 2 * row }, "file dialog's selected row");
            EXPECT_EQ(InkIn(pixels, RECT { 0, 2 * row, 80, 3 * row }).ground, colors.field);
            ExpectReadable(pixels, RECT { 0, 2 * row, 80, 3 * row }, "file dialog's row");
            looked = true;
            // Ends DoModal, so it comes after everything that needs the list window.
            PressFileDialogButton(w, IDCANCEL);
        } };
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(looked);
    }
}
