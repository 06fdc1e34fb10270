/*
 * Checks the skinned dialogs from outside, by sampling pixels of real windows and by comparing
 * wrapper calls with raw window messages. The fixture registers the resources before each test,
 * and most tests then open its dialog and act on it. The applied skin belongs to the process, so
 * the test of the unskinned look must come before any that applies one. Modal dialogs end
 * themselves from timers or posted messages, and message boxes are answered without a user, their
 * records being taken afterwards.
 */
#include "makerlibs/vekgui/VekGuiFileDialog.h"
#include "makerlibs/vekgui/VekGuiLook.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/MessageBox.h"

#include <thread>

using namespace vekgui_test;

namespace {

// Turns UTF-16 into UTF-8, which gtest can print in traces and failure messages.
std::string Narrow(const char16_t* text)
{
    std::string out;
    CString(text).ToUtf8(out);
    return out;
}

class VekGuiTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestResources(); }

    // A modeless dialog, shown, with the controls' usual contents.
    void Open()
    {
        // The calls below need the controls' windows, so nothing is filled in when creation fails.
        // The assertion leaves only Open, not the test that called it.
        ASSERT_TRUE(m_dialog.Create(kAllControls));
        m_dialog.ShowWindow(SW_SHOW);
        m_dialog.m_combo.AddString(u"One");
        m_dialog.m_combo.SetCurSel(0);
        m_dialog.m_progress.SetRange32(0, 100);
        // Half of the range, so that Look's samples at one quarter and three quarters of the bar
        // fall on the done part and on the part left.
        m_dialog.m_progress.SetPos(50);
        m_dialog.m_tab.InsertItem(0, u"First");
        m_dialog.m_tab.InsertItem(1, u"Second");
        m_dialog.m_slider.SetRange(0, 100);
        // At position 0 the thumb stands at the left end, where Look samples it 8 pixels in.
        m_dialog.m_slider.SetPos(0);
        m_dialog.m_colour.SetBackColor(RGB(10, 200, 30));
        // Checked, because Look reads the colour of the check mark itself.
        m_dialog.m_check.SetCheck(BST_CHECKED);
    }

    // Converts through the screen, as the two windows share no other coordinates. A control whose
    // client area starts at screen (110, 60), in a dialog whose client area starts at (100, 40),
    // gets left 10 and top 20. Borders are left out, so a small offset from a corner already lies
    // in the control's inside.
    static RECT ClientRectIn(HWND control, HWND dialog)
    {
        RECT r {};
        GetClientRect(control, &r);
        POINT corners[2] { { r.left, r.top }, { r.right, r.bottom } };
        for (POINT& p : corners) {
            ClientToScreen(control, &p);
            ScreenToClient(dialog, &p);
        }
        return RECT { corners[0].x, corners[0].y, corners[1].x, corners[1].y };
    }

    // The colours the look shows at chosen points of the dialog's client
    // area (each a point well inside a control's own part).
    struct CSeen {
        // Look fills these by position and they all have the same type, so a changed order here
        // would compile and silently compare the wrong parts.
        COLORREF background, buttonFace, editField, label, comboField, listField, progressDone, progressLeft,
            selectedTab, sliderThumb, scrollArrow, colourStatic, checkMark, groupEdge;
    };
    CSeen Look()
    {
        // One picture serves all samples. Taken of the client area only, its origin is the one
        // ClientRectIn measures from.
        const CWindowPixels pixels(m_dialog, PW_CLIENTONLY);
        EXPECT_TRUE(pixels.Ok());
        // A negative offset counts back from the right or bottom side, which lies just outside the
        // rectangle. For a control from x 10 to 70, dx 1 reads x 11 and dx -1 reads x 69, its last
        // column.
        auto at = [&](int id, int dx, int dy) {
            const RECT r = ClientRectIn(GetDlgItem(m_dialog, id), m_dialog);
            return pixels.At(dx >= 0 ? r.left + dx : r.right + dx, dy >= 0 ? r.top + dy : r.bottom + dy);
        };
        const RECT progress = ClientRectIn(m_dialog.m_progress, m_dialog);
        // Relative to the bar's top, since `at` adds the control's position itself.
        const int progressY = (progress.bottom - progress.top) / 2;
        // The tab's rectangle comes in the tab control's own client coordinates, which is what
        // `at` expects as offsets.
        RECT firstTab {};
        m_dialog.m_tab.GetItemRect(0, &firstTab);
        // The label is read at its last pixel, away from its short text, so its ground is seen.
        // The group box is read on its bottom row, where its edge runs.
        return CSeen {
            pixels.At(250, 190),
            at(kButton, 1, 1),
            at(kEdit, 1, 1),
            at(kLabel, -1, -1),
            at(kCombo, 3, 3),
            at(kList, -3, -3),
            at(kProgress, (progress.right - progress.left) / 4, progressY),
            at(kProgress, (progress.right - progress.left) * 3 / 4, progressY),
            at(kTab, firstTab.left + 2, firstTab.top + 2),
            at(kSlider, 8, (ClientRectIn(m_dialog.m_slider, m_dialog).bottom - ClientRectIn(m_dialog.m_slider, m_dialog).top) / 2),
            at(kScroll, 2, 2),
            at(kColour, 1, 1),
            at(kCheck, 6, (ClientRectIn(m_dialog.m_check, m_dialog).bottom - ClientRectIn(m_dialog.m_check, m_dialog).top) / 2),
            at(kGroup, 50, -1),
        };
    }

    // gtest makes a new fixture object for each test, so no control state carries over from one
    // test to the next.
    CAllControlsDialog m_dialog;
};

} // namespace

// Runs first: no skin has been applied in this process yet.
TEST_F(VekGuiTest, WithoutASkinTheClassicLookRemains)
{
    // Fatal, because with a skin already applied the comparisons below would say nothing about the
    // classic look.
    ASSERT_EQ(VekGuiAppliedSkin(), nullptr);
    Open();
    const CSeen seen = Look();
    // Compared with the system's current colours and not with fixed numbers, which would depend on
    // the machine's theme.
    EXPECT_EQ(seen.background, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(seen.editField, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(seen.listField, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(seen.progressDone, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(seen.colourStatic, RGB(10, 200, 30)); // its own colours, skin or not
    // Pictures the whole window, so the coordinates start at the outer corner of the frame and
    // reach the caption.
    const CWindowPixels frame(m_dialog);
    const COLORREF caption = frame.At(40, 4); // above the caption's text
    // Whether the window is the active one depends on the desktop the test runs on, so either
    // caption colour will do.
    EXPECT_TRUE(caption == GetSysColor(COLOR_ACTIVECAPTION) || caption == GetSysColor(COLOR_INACTIVECAPTION)) << caption;
}

TEST_F(VekGuiTest, ASkinnedDialogAndItsControlsShowTheSkinsColoursAndFollowANewSkin)
{
    CShippedSkins skins;
    // Applied before the dialog exists, so the controls are created under a skin. The loop then
    // applies Graphite again and Slate after it, which also tests a change of skin under an open
    // dialog.
    skins.Apply(u"Graphite");
    Open();
    struct CExpected {
        const char16_t* skin;
        unsigned dialog, face, field, highlight, caption, frame, edge;
    };
    // Written as 0xRRGGBB, the reverse of a COLORREF's byte order, so each goes through Hex:
    // 0x1E5A8C becomes RGB(0x1E, 0x5A, 0x8C).
    const CExpected skinsInTurn[] = {
        { u"Graphite", 0x383838, 0x4A4A4A, 0x2A2A2A, 0xC8A050, 0x1E5A8C, 0x101010, 0x707070 },
        { u"Slate", 0x2E3640, 0x46505C, 0x242C36, 0x4E6A8A, 0x3A6EA5, 0x0C1018, 0x6A7888 },
    };
    for (const CExpected& e : skinsInTurn) {
        SCOPED_TRACE(Narrow(e.skin));
        skins.Apply(e.skin);
        // Repaints frame, client area and all child windows before returning, so that no sample is
        // taken from the previous skin's picture.
        RedrawWindow(m_dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const CSeen seen = Look();
        EXPECT_EQ(seen.background, Hex(e.dialog));
        EXPECT_EQ(seen.buttonFace, Hex(e.face));
        EXPECT_EQ(seen.editField, Hex(e.field));
        EXPECT_EQ(seen.label, Hex(e.dialog));
        EXPECT_EQ(seen.comboField, Hex(e.field));
        EXPECT_EQ(seen.listField, Hex(e.field));
        EXPECT_EQ(seen.progressDone, Hex(e.highlight));
        EXPECT_EQ(seen.progressLeft, Hex(e.field));
        EXPECT_EQ(seen.selectedTab, Hex(e.highlight));
        EXPECT_EQ(seen.sliderThumb, Hex(e.highlight));
        EXPECT_EQ(seen.scrollArrow, Hex(e.face));
        // The same value in both rounds: this control keeps the colour Open gave it.
        EXPECT_EQ(seen.colourStatic, RGB(10, 200, 30));
        EXPECT_EQ(seen.checkMark, Hex(e.highlight));
        EXPECT_EQ(seen.groupEdge, Hex(e.edge));
        // A closed drop-down box paints its field only: below it, where its
        // list would drop, the dialog shows.
        const RECT combo = ClientRectIn(GetDlgItem(m_dialog, kCombo), m_dialog);
        EXPECT_EQ(CWindowPixels(m_dialog, PW_CLIENTONLY).At(combo.left + 3, combo.top + ComboFieldHeight(GetDlgItem(m_dialog, kCombo)) + 3),
            Hex(e.dialog));
        // The group box's caption is written on its top edge, which runs on
        // to the right of it.
        {
            const CWindowPixels pixels(m_dialog, PW_CLIENTONLY);
            const RECT group = ClientRectIn(GetDlgItem(m_dialog, kGroup), m_dialog);
            // The caption's text is found by counting pixels that differ from the dialog's colour
            // in a strip 32 wide and 12 high. More than ten means something is written there,
            // whatever the font draws exactly.
            EXPECT_GT(pixels.CountOther(RECT { group.left + 8, group.top, group.left + 40, group.top + 12 }, Hex(e.dialog)), 10);
            // Goes down one column near the right side. Finding the edge colour exactly once shows
            // a line one pixel thick, without the test having to know its height.
            int edge = 0;
            for (int y = group.top; y < group.top + 12; ++y)
                edge += pixels.At(group.right - 10, y) == Hex(e.edge) ? 1 : 0;
            EXPECT_EQ(edge, 1);
        }
        // The frame's outer border and the caption band's top row (the
        // skin's caption part starts with its caption colour).
        const CWindowPixels frame(m_dialog);
        EXPECT_EQ(frame.At(0, 0), Hex(e.frame));
        EXPECT_EQ(frame.At(40, 3), Hex(e.caption));
    }
}

// One table of MFC calls on the bound controls, each answered as the
// platform's control answers the message behind it.
TEST_F(VekGuiTest, BoundControlsAnswerTheirMfcCallsAsThePlatformControls)
{
    Open();
    CAllControlsDialog& d = m_dialog;
    // Talks to the window directly, past the wrapper classes, to give an independent second
    // reading.
    auto send = [](HWND hwnd, UINT message, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(hwnd, message, wp, lp); };
    // `mfc` changes a control and reads it back through its wrapper; `platform` reads the same
    // state without the wrapper. The rows share one dialog and run in order, so some build on
    // earlier ones: Open added "One", the count row adds "Two" at index 1, and the next rows
    // select it and give it data. Likewise the progress bar goes to 70 and then steps by 5 to 75.
    struct CCall {
        const char* what;
        std::function<LRESULT()> mfc;
        std::function<LRESULT()> platform;
    };
    const CCall calls[] = {
        { "button SetCheck/GetCheck", [&] { d.m_check.SetCheck(BST_CHECKED); return LRESULT(d.m_check.GetCheck()); },
            [&] { return send(d.m_check, BM_GETCHECK); } },
        { "button text", [&] { d.m_button.SetWindowText(u"Go"); return LRESULT(CAllControlsDialog::CWindowText(d.m_button) == u"Go"); },
            [&] { return LRESULT(GetWindowTextLengthW(d.m_button) == 2); } },
        { "edit SetSel/GetSel", [&] {
              d.m_edit.SetWindowText(u"abcdef");
              d.m_edit.SetSel(1, 4);
              int s = 0, e = 0;
              d.m_edit.GetSel(s, e);
              // Packed as EM_GETSEL returns it, start in the low word and end in the high one: 1
              // and 4 give 0x00040001.
              return LRESULT(MAKELONG(s, e)); },
            [&] { return send(d.m_edit, EM_GETSEL); } },
        { "edit LimitText", [&] { d.m_edit.LimitText(5); return LRESULT(d.m_edit.GetLimitText()); },
            [&] { return send(d.m_edit, EM_GETLIMITTEXT); } },
        { "combo AddString/GetCount", [&] { d.m_combo.AddString(u"Two"); return LRESULT(d.m_combo.GetCount()); },
            [&] { return send(d.m_combo, CB_GETCOUNT); } },
        { "combo SetCurSel/GetLBText", [&] {
              d.m_combo.SetCurSel(1);
              CString t;
              d.m_combo.GetLBText(d.m_combo.GetCurSel(), t);
              return LRESULT(t == u"Two"); },
            [&] { return LRESULT(send(d.m_combo, CB_GETCURSEL) == 1); } },
        { "combo item data", [&] { d.m_combo.SetItemData(1, 42); return LRESULT(d.m_combo.GetItemData(1)); },
            [&] { return send(d.m_combo, CB_GETITEMDATA, 1); } },
        { "list InsertItem/GetItemCount", [&] { d.m_list.InsertItem(0, u"Row"); return LRESULT(d.m_list.GetItemCount()); },
            [&] { return send(d.m_list, LVM_GETITEMCOUNT); } },
        { "progress SetPos/GetPos", [&] { d.m_progress.SetPos(70); return LRESULT(d.m_progress.GetPos()); },
            [&] { return send(d.m_progress, PBM_GETPOS); } },
        { "progress StepIt", [&] { d.m_progress.SetStep(5); d.m_progress.StepIt(); return LRESULT(d.m_progress.GetPos()); },
            [&] { return send(d.m_progress, PBM_GETPOS); } },
        { "tab GetItemCount/SetCurSel", [&] { d.m_tab.SetCurSel(1); return LRESULT(d.m_tab.GetItemCount() * 10 + d.m_tab.GetCurSel()); },
            [&] { return send(d.m_tab, TCM_GETITEMCOUNT) * 10 + send(d.m_tab, TCM_GETCURSEL); } },
        { "slider clamps SetPos", [&] { d.m_slider.SetRange(0, 500); d.m_slider.SetPos(600); return LRESULT(d.m_slider.GetPos()); },
            [&] { return send(d.m_slider, TBM_GETPOS); } },
        { "slider page size", [&] { d.m_slider.SetPageSize(10); return LRESULT(d.m_slider.GetPageSize()); },
            [&] { return send(d.m_slider, TBM_GETPAGESIZE); } },
        { "scroll bar range and position", [&] {
              // 80 lies beyond the range 0 to 50, so this row also compares how a position out of
              // range is held.
              d.m_scroll.SetScrollRange(0, 50);
              d.m_scroll.SetScrollPos(80);
              return LRESULT(d.m_scroll.GetScrollPos()); },
            [&] { return LRESULT(GetScrollPos(d.m_scroll, SB_CTL)); } },
        { "static text", [&] { d.m_label.SetWindowText(u"New"); return LRESULT(GetWindowTextLengthW(d.m_label)); },
            [&] { return send(d.m_label, WM_GETTEXTLENGTH); } },
        { "colour static keeps its colours", [&] { d.m_colour.SetTextColor(RGB(1, 2, 3)); return LRESULT(d.m_colour.GetTextColor()); },
            [&] { return LRESULT(RGB(1, 2, 3)); } },
        { "enable", [&] { d.m_group.EnableWindow(FALSE); return LRESULT(d.m_group.IsWindowEnabled()); },
            [&] { return LRESULT(IsWindowEnabled(d.m_group)); } },
        { "control id", [&] { return LRESULT(d.m_number.GetDlgCtrlID()); }, [&] { return LRESULT(kNumber); } },
    };
    for (const CCall& call : calls) {
        // Kept in a variable because the arguments of one EXPECT_EQ may be evaluated in either
        // order, and `platform` reads what `mfc` has set.
        const LRESULT answered = call.mfc(); // before the platform's side looks
        EXPECT_EQ(answered, call.platform()) << call.what;
    }

    // OnHScroll's bar is the bound scroll bar object; an unbound bar gets a
    // scroll bar object of its own that answers for it.
    d.scrolledBy.clear();
    SendMessageW(d, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), reinterpret_cast<LPARAM>(d.m_scroll.m_hWnd));
    ASSERT_EQ(d.scrolledBy.size(), 1u);
    EXPECT_EQ(d.scrolledBy[0], &d.m_scroll);
    // Made after the dialog's controls were bound, so no member stands for it. As a child window
    // it goes away with the dialog.
    const HWND loose = CreateWindowExW(0, u"ScrollBar", nullptr, WS_CHILD | SBS_HORZ, 0, 0, 50, 10, d, nullptr, nullptr, nullptr);
    SetScrollRange(loose, SB_CTL, 0, 9, FALSE);
    SetScrollPos(loose, SB_CTL, 4, FALSE);
    SendMessageW(d, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), reinterpret_cast<LPARAM>(loose));
    ASSERT_EQ(d.scrolledBy.size(), 2u);
    ASSERT_NE(d.scrolledBy[1], nullptr);
    // Position 4 was set on the loose bar alone, so reading it back shows that the recorded object
    // wraps that window. The pointer is used at once, before any message loop runs.
    EXPECT_EQ(d.scrolledBy[1]->GetScrollPos(), 4);
    SendMessageW(d, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
    EXPECT_EQ(d.scrolledBy.back(), nullptr); // the window's own bar
}

TEST_F(VekGuiTest, ADialogWithoutOneOfItsBoundControlsFailsUpdateData)
{
    // A template with only the first bound control, 1001, so binding fails at the second one,
    // 1002.
    constexpr char script[] = "300 DIALOGEX 0, 0, 50, 20\nSTYLE WS_POPUP\nBEGIN\n    PUSHBUTTON \"A\", 1001, 0, 0, 20, 10\nEND\n";
    // The length leaves out the literal's closing zero.
    const CEmbeddedScript scripts[] = { { "vekgui-small", script, sizeof script - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    CAllControlsDialog partial;
    // The check runs inside OnInitDialog, and the dialog is still expected to be created after the
    // failed exchange.
    partial.onInit = [](CAllControlsDialog& self) { EXPECT_FALSE(self.UpdateData(FALSE)); };
    // Overrides the template number the constructor was given.
    ASSERT_TRUE(partial.Create(300));
    EXPECT_NE(partial.m_button.GetSafeHwnd(), nullptr); // bound before the missing one
    EXPECT_EQ(partial.m_edit.GetSafeHwnd(), nullptr);
}

TEST_F(VekGuiTest, DialogStylesAreKeptAndReadBack)
{
    struct CCase {
        DWORD style, flag;
    };
    // No window is made here: style and flag are kept by the object and can be read back before
    // any Create.
    for (const CCase& c : { CCase { 0x61, 1 }, CCase { 0x41, 1 }, CCase { 0, 1 } }) {
        CVekGuiDialog dialog(kAllControls);
        dialog.SetDialogStyle(c.style, c.flag);
        EXPECT_EQ(dialog.GetDialogStyle(), c.style);
        EXPECT_EQ(dialog.GetDialogStyleFlag(), c.flag);
    }
    // The same getter also has to return a style passed to the constructor.
    for (const DWORD style : { DWORD(5), DWORD(0x25) })
        EXPECT_EQ(CVekGuiDialog(kAllControls, nullptr, style).GetDialogStyle(), style);
}

TEST_F(VekGuiTest, NumericBoxDragsWithinItsRangeAndKeepsTypedTextAsTyped)
{
    Open();
    CVekGuiEditCtrlEx& box = m_dialog.m_number;
    box.SetMode(1);
    box.SetMove(1, 1, 1);
    box.SetSelection(0, 500);
    // The casts keep the low 16 bits, so a negative coordinate survives the packing: -15 travels
    // as 0xFFF1 and is read back as a signed -15. Positions outside the box, as used below, are
    // what a window gets while it holds the mouse capture.
    auto mouse = [&](UINT message, int x, int y, WPARAM keys) {
        SendMessageW(box, message, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    };
    // Dragging up adds, down takes away, held to 0..500.
    box.SetWindowText(u"40");
    // Setting the text raises EN_CHANGE too; clearing afterwards leaves only the changes made by
    // dragging.
    m_dialog.numberChanges.clear();
    mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, 5, 4, MK_LBUTTON); // within the threshold: no drag
    EXPECT_TRUE(m_dialog.numberChanges.empty());
    // From y 5 to y -15 is 20 pixels up, so 40 becomes 60.
    mouse(WM_MOUSEMOVE, 5, -15, MK_LBUTTON);
    EXPECT_EQ(CAllControlsDialog::CWindowText(box), CString(u"60"));
    // Far more than the 500 allowed, so the value stops at the upper end; the move down to 3000
    // likewise stops at 0.
    mouse(WM_MOUSEMOVE, 5, -2000, MK_LBUTTON);
    EXPECT_EQ(CAllControlsDialog::CWindowText(box), CString(u"500"));
    mouse(WM_MOUSEMOVE, 5, 3000, MK_LBUTTON);
    EXPECT_EQ(CAllControlsDialog::CWindowText(box), CString(u"0"));
    mouse(WM_LBUTTONUP, 5, 3000, 0);
    // One report for each value reached. The first small move and the release of the button add
    // none.
    EXPECT_EQ(m_dialog.numberChanges, (std::vector<CString> { u"60", u"500", u"0" }));
    // The drag must give the mouse back, or later clicks would still go to this box.
    EXPECT_EQ(GetCapture(), nullptr);

    // Typed text stays as typed, each keystroke with EN_CHANGE.
    struct CTyped {
        const char16_t* keys;
        const char16_t* shown;
    };
    // Leading zeros and even a letter are kept. In the last case the backspace removes the 5
    // again.
    for (const CTyped& t : { CTyped { u"80", u"80" }, CTyped { u"080", u"080" }, CTyped { u"12a", u"12a" },
             CTyped { u"5\b", u"" } }) {
        box.SetWindowText(u"");
        ::SetFocus(box);
        // Cleared after the text was emptied, so that change isn't counted as a keystroke.
        m_dialog.numberChanges.clear();
        for (const char16_t* k = t.keys; *k != 0; ++k)
            SendMessageW(box, WM_CHAR, *k, 1);
        EXPECT_EQ(CAllControlsDialog::CWindowText(box), CString(t.shown)) << Narrow(t.keys);
        // Counts keys and not characters shown: "5\b" leaves an empty box but must have reported
        // twice.
        EXPECT_EQ(m_dialog.numberChanges.size(), std::u16string_view(t.keys).size()) << Narrow(t.keys);
    }
}

// Owners as the framework gives them: a modal dialog without a parent is
// owned by the main window, which is disabled while it runs.
TEST_F(VekGuiTest, AModalDialogWithoutAParentDisablesTheMainWindowWhileItRuns)
{
    CWinApp app(u"VekGuiTest");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    // Stands in for a running program: with no parent given, the main window registered here
    // becomes the dialog's owner.
    app.m_pMainWnd = &main;
    bool disabledMeanwhile = false;
    HWND ownerMeanwhile = nullptr;
    CAllControlsDialog dialog;
    dialog.onInit = [](CAllControlsDialog& self) {
        // The first timer ends the dialog with IDOK. The second fires only if the first did not
        // end it, and then IDCANCEL makes the test fail instead of hang.
        self.SetTimer(1, 10);
        self.SetTimer(2, 5000);
    };
    dialog.onTimer = [&](CAllControlsDialog& self, UINT_PTR id) {
        // Has to be read inside the modal loop, because the owner is enabled again by the time
        // DoModal returns.
        disabledMeanwhile = !IsWindowEnabled(main);
        ownerMeanwhile = GetWindow(self, GW_OWNER);
        self.EndDialog(id == 1 ? IDOK : IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(ownerMeanwhile, main.m_hWnd);
    EXPECT_TRUE(IsWindowEnabled(main));
    // The window is a local destroyed before `app`, so the pointer must not outlive it there.
    app.m_pMainWnd = nullptr;
}

// Serverlink asks from its worker thread, with a dialog of the main thread
// as the owner: the box runs on the worker, the dialog stays disabled and
// its thread keeps answering.
TEST_F(VekGuiTest, AMessageBoxFromAWorkerThreadOwnedByAMainThreadDialog)
{
    // The defaults are all values the checks reject, so a probe that never ran can't pass for a
    // good result.
    struct CSeenByTheBox {
        bool ownerDisabled { false };
        LRESULT ownerAnswer { 0 };
        int answer { 0 };
    } seen;
    // The probe's window procedure is a lambda without captures, as a WNDPROC must be, and so
    // reaches the results only through statics.
    static CSeenByTheBox* s_seen = nullptr;
    static HWND s_owner = nullptr;
    s_seen = &seen;
    // Destroying a std::thread that is still joinable ends the process, so join stands before the
    // first ASSERT that could leave the test.
    std::thread worker;
    CAllControlsDialog dialog;
    dialog.onInit = [&](CAllControlsDialog& self) {
        // A way out after ten seconds: should the worker never report back, the dialog closes with
        // IDCANCEL.
        self.SetTimer(2, 10000);
        // Set before the thread starts, so the worker is certain to see it.
        s_owner = self;
        // `self` is used on the other thread, which is safe only because the test joins the worker
        // before the dialog goes out of scope.
        worker = std::thread([&self] {
            // A window of the worker's own, whose message the box's loop
            // handles while the box is up.
            WNDCLASSW wc {};
            wc.lpszClassName = u"VekGuiTest.Probe";
            wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wp, LPARAM lp) -> LRESULT {
                if (message == WM_APP) {
                    s_seen->ownerDisabled = !IsWindowEnabled(s_owner);
                    // A message sent across threads waits until the receiving thread handles it.
                    // The 77 coming back therefore shows that the disabled dialog's thread still
                    // runs its loop.
                    s_seen->ownerAnswer = SendMessageW(s_owner, WM_TEST_PROBE, 0, 0);
                    return 0;
                }
                return DefWindowProcW(hwnd, message, wp, lp);
            };
            RegisterClassW(&wc);
            const HWND probe = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
            // Posted and not sent: a sent message would run the procedure at once, before the box
            // exists.
            PostMessageW(probe, WM_APP, 0, 0);
            // Must be queued before the box opens, since the call below returns only once the box
            // is answered.
            CHeadlessMessageBoxes::QueueAnswer(IDNO);
            s_seen->answer = VekGuiMessageBox(u"Connect?", MB_YESNO | MB_ICONQUESTION, 0, u"Test", nullptr, self);
            DestroyWindow(probe);
            // Borrows the timer handler to end the dialog on its own thread with IDOK. No real
            // timer has id 1 here, so only the worker can cause that answer.
            self.PostMessage(WM_TIMER, 1);
        });
    };
    dialog.onTimer = [](CAllControlsDialog& self, UINT_PTR id) { self.EndDialog(id == 1 ? IDOK : IDCANCEL); };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    worker.join();
    EXPECT_EQ(seen.answer, IDNO);
    EXPECT_TRUE(seen.ownerDisabled);
    EXPECT_EQ(seen.ownerAnswer, 77);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBoxKind::Skinned);
    EXPECT_EQ(boxes[0].owner, s_owner);
}

TEST_F(VekGuiTest, AMessageBoxWithoutAnOwnerStaysUnowned)
{
    CWinApp app(u"VekGuiTest");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    app.m_pMainWnd = &main;
    // A main window exists, yet the record must show no owner: unlike a modal dialog without a
    // parent, the box does not fall back on it.
    EXPECT_EQ(VekGuiMessageBox(u"Saved.", MB_OK, 0, u"Test", nullptr, nullptr), IDOK);
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_TRUE(IsWindowEnabled(main));
    app.m_pMainWnd = nullptr;
}

namespace {

// Reads its own pixels from inside its modal loop, then cancels.
class CSeenFileDialog : public CVekGuiFileDialog {
public:
    CSeenFileDialog()
        : CVekGuiFileDialog(TRUE, nullptr, nullptr, OFN_EXPLORER, u"All files|*.*||", nullptr, GUID {})
    {
    }
    BOOL OnInitDialog() override
    {
        CVekGuiFileDialog::OnInitDialog();
        // The dialog isn't on screen yet during OnInitDialog, so the reading waits for a timer in
        // the modal loop.
        SetTimer(1, 10);
        return TRUE;
    }
    // Closes the dialog the way a click on Cancel does, by a posted command, which is why DoModal
    // answers IDCANCEL.
    void OnTimer(UINT_PTR)
    {
        // Stops the timer first, so the colours are read only once.
        KillTimer(1);
        const CWindowPixels client(m_hWnd, PW_CLIENTONLY);
        const CWindowPixels whole(m_hWnd);
        RECT r {};
        ::GetClientRect(m_hWnd, &r);
        // Starts from the control's window rectangle, borders included; three pixels in gets past
        // the border to the field or face.
        auto inside = [&](int id) {
            RECT c {};
            ::GetWindowRect(::GetDlgItem(m_hWnd, id), &c);
            POINT p { c.left + 3, c.top + 3 };
            ScreenToClient(m_hWnd, &p);
            return client.At(p.x, p.y);
        };
        // The test reads these by index: background, list, button, frame. The last comes from the
        // picture of the whole window, as the frame lies outside the client area.
        seen = { client.At(r.right - 3, r.bottom - 3), inside(kFileDialogList), inside(IDCANCEL), whole.At(0, 0) };
        ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    DECLARE_MESSAGE_MAP()
    std::vector<COLORREF> seen;
};

BEGIN_MESSAGE_MAP(CSeenFileDialog, CVekGuiFileDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

} // namespace

TEST_F(VekGuiTest, TheFileDialogIsDrawnInTheSkin)
{
    CShippedSkins skins;
    skins.Apply(u"Graphite");
    CSeenFileDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // IDCANCEL alone doesn't prove that the timer ran, and indexing an empty vector would be
    // undefined, so the count is checked first.
    ASSERT_EQ(dialog.seen.size(), 4u);
    EXPECT_EQ(dialog.seen[0], Hex(0x383838)); // background
    EXPECT_EQ(dialog.seen[1], Hex(0x2A2A2A)); // the list's field
    EXPECT_EQ(dialog.seen[2], Hex(0x4A4A4A)); // a button's face
    EXPECT_EQ(dialog.seen[3], Hex(0x101010)); // the frame
}
