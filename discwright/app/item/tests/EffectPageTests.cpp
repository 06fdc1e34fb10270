// The item dialog's effect tab on the text and picture items of a shipped
// style's page: its tabs, the edge, shadow and emboss pages driven by
// clicks, scroll-bar input and typing in their boxes, and the frame page
// with the still-picture dialog answered inside its loop.

#include "discwright/app/item/tests/ItemDialogFixture.h"

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/menu/CTextEffectParam.h"
#include "platform/gdi/CImage.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/WindowPixels.h"

#include <chrono>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

// The tests write effect fields through Params, open the dialog, drive its controls with input and
// read the same fields back. What the page tells its owner is read from the log in m_owner.
class EffectPageTest : public ItemDialogTest {
protected:
    void SetUp() override
    {
        ItemDialogTest::SetUp();
        // The picture dialog's last file goes into a profile of the test's own.
        s_environment->UseOwnProfile();
        m_text = StyleTextItem();
        // A fatal failure in SetUp keeps the test body from running, so Params can dereference the
        // item and its effects without checks.
        ASSERT_GE(m_text, 0);
        ASSERT_NE(m_doc.GetItem(m_text)->GetEffectParam(), nullptr);
    }

    CDlgDVDMenuItemEffect& Effect() { return *m_dialog.GetEffect(); }
    CDlgDVDMenuItemEffectPage& Page(int type) { return *Effect().GetPage(type); }
    CDlgDVDMenuItemEffectFrame& Frame() { return *Effect().GetFramePage(); }
    // The item is looked up at each call, by an index that SetUp fixes.
    CTextEffectParam& Params() { return *m_doc.GetItem(m_text)->GetEffectParam(); }
    static HWND Control(CWnd& page, int id) { return ::GetDlgItem(page.m_hWnd, id); }

    // The dialog opened for the item, on its Effect tab, and there on `tab`.
    void OpenOnTab(int index, int tab)
    {
        // Index 1 of the outer tabs is the Effect tab. Inner tab 0 gets no click, as the first tab
        // is expected to be selected once the dialog is open.
        Open(index);
        ClickTab(m_dialog.Tabs(), 1);
        if (tab > 0)
            ClickTab(Effect().Tabs(), tab);
    }
    // The tab a page stands on for a text item.
    static int TabOf(int type) { return type == MENU_EFFECT_EDGE ? 0 : type == MENU_EFFECT_SHADOW ? 1 : 3; }

    std::vector<std::u16string> TabTexts()
    {
        std::vector<std::u16string> texts;
        const HWND tabs = Effect().Tabs().m_hWnd;
        // Every tab gets a zeroed buffer of its own, so a label that cannot be read comes back
        // empty and does not repeat the previous one.
        for (int i = 0; i < static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); ++i) {
            char16_t text[64] {};
            TCITEMW item {};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            texts.push_back(text);
        }
        return texts;
    }
    static std::u16string TextOf(HWND window)
    {
        char16_t text[128] {};
        GetWindowTextW(window, text, 128);
        return text;
    }
    static std::u16string Number(int value)
    {
        // Digits and the minus sign are plain ASCII, so widening character by character is enough:
        // -37 becomes the three characters of "-37".
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    }
    static bool Visible(HWND window) { return IsWindowVisible(window) != FALSE; }
    static int BarPos(HWND bar) { return GetScrollPos(bar, SB_CTL); }

    // Typed into a row's box, the box clicked first.
    void TypeInto(HWND box, const std::u16string& text, bool replace = true)
    {
        // The click also gives the box the focus, without which the page ignores a change of its
        // text. Selecting from 0 to -1 marks the whole text, so typing replaces it.
        ClickOn(box);
        if (replace)
            SendMessageW(box, EM_SETSEL, 0, -1);
        Type(text);
    }
    void Key(WORD vk) { Press(vk); }
    // Sends the press without the release, so a test can look at the item between the two; the
    // caller follows with KeyUp.
    static void KeyDown(WORD vk)
    {
        INPUT in;
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        SendInput(1, &in, sizeof(INPUT));
        Pump();
    }
    // Counts change 16 for the text item since the log was last cleared. Tests clear the log just
    // before the action they measure, or earlier announcements would be counted too.
    int Announced() { return m_owner.Count("change-from-dialog 16 " + std::to_string(m_text)); }

    CTempDir m_dir;
    int m_text { -1 };
};

TEST_F(EffectPageTest, APictureItemShowsTheFrameTabAloneAndATextItemFourTabs)
{
    const int picture = PictureItem();
    ASSERT_GE(picture, 0);
    // Tab 0 is right here although it is the frame: with a picture item the frame is the only tab,
    // while for a text item it stands at index 2.
    OpenOnTab(picture, 0);
    EXPECT_EQ(TabTexts(), std::vector<std::u16string> { u"Frame" });
    EXPECT_TRUE(Visible(Frame().m_hWnd));
    for (const int type : { MENU_EFFECT_EDGE, MENU_EFFECT_SHADOW, MENU_EFFECT_EMBOSS })
        EXPECT_FALSE(Visible(Page(type).m_hWnd)) << type;

    // Another item chosen while the dialog shows: a text item's tabs, the first selected.
    m_owner.NotifyChange(ITEM_CHANGE_SELECTION, m_text, nullptr);
    // The Effect tab is clicked again, so the check does not depend on which outer tab the new
    // selection leaves in front.
    ClickTab(m_dialog.Tabs(), 1);
    EXPECT_EQ(TabTexts(), (std::vector<std::u16string> { u"Edge", u"Shadow", u"Frame", u"Emboss" }));
    const struct {
        int tab;
        CWnd* shown;
    } tabs[] { { 0, &Page(MENU_EFFECT_EDGE) }, { 1, &Page(MENU_EFFECT_SHADOW) }, { 2, &Frame() },
        { 3, &Page(MENU_EFFECT_EMBOSS) } };
    // Sixteen comparisons: for each selected tab its own page must show and the other three must
    // be hidden, which also catches a page left standing from the previous tab.
    for (const auto& t : tabs) {
        ClickTab(Effect().Tabs(), t.tab);
        for (const auto& other : tabs)
            EXPECT_EQ(Visible(other.shown->m_hWnd), other.shown == t.shown) << t.tab;
    }

    // The body's Picture tab makes it a picture item; the Effect tab then
    // shows the frame alone.
    ClickTab(m_dialog.Tabs(), 0);
    ClickTab(m_dialog.GetBody()->Tabs(), 1);
    // Fatal, because the single Frame tab expected below follows from the item's kind having
    // changed.
    ASSERT_EQ(m_doc.GetItem(m_text)->GetKind(), MENU_ITEM_PICTURE);
    ClickTab(m_dialog.Tabs(), 1);
    EXPECT_EQ(TabTexts(), std::vector<std::u16string> { u"Frame" });
    EXPECT_TRUE(Visible(Frame().m_hWnd));
    EXPECT_FALSE(Visible(Page(MENU_EFFECT_EDGE).m_hWnd));
}

TEST_F(EffectPageTest, EachTypeShowsItsRowsLabelsAndRanges)
{
    // Label and value are separate because a row can show its label alone: the shadow's Angle row
    // has neither bar nor box, the direction picker serving in their place.
    struct CRowCase {
        const char16_t* label { nullptr }; // null: the row's label hidden
        bool value { false };              // bar and box shown
        int minimum { 0 };
        int maximum { 0 };
    };
    struct CCase {
        int type;
        std::array<CRowCase, 5> rows;
        bool direction, insideOutside, colourPage;
    };
    // Rows stand in the order of the kEffectRow arrays, so the same controls carry different
    // fields by type: row 3 is Alpha on the edge page, Distance on the shadow page and LightX on
    // the emboss page.
    const CCase cases[] {
        { MENU_EFFECT_EDGE,
            { { { u"Hard", true, 0, 50 }, { u"Soft", true, 0, 50 }, { u"Alpha", true, 0, 100 }, { nullptr, false },
                { nullptr, false } } },
            false, false, true },
        { MENU_EFFECT_SHADOW,
            { { { u"Hard", true, 0, 50 }, { u"Soft", true, 0, 50 }, { u"Distance", true, 0, 50 },
                { u"Alpha", true, 0, 100 }, { u"Angle", false } } },
            true, false, true },
        { MENU_EFFECT_EMBOSS,
            { { { u"Width", true, 1, 10 }, { u"Height", true, 1, 10 }, { u"LightX", true, -50, 50 },
                { u"LightY", true, -50, 50 }, { u"LightZ", true, -50, 50 } } },
            false, true, false },
    };
    // Solid colours of their own, so that each colour page's swatch shows
    // (enabled: a disabled button shows no picture).
    Params().m_bEdge = 1;
    Params().m_bShadow = 1;
    Params().m_edge.nColorCount = 1;
    Params().SetEdgeTexturePath(CString());
    Params().m_edge.colors[0] = RGB(10, 200, 30);
    Params().m_shadow.nColorCount = 1;
    Params().m_shadow.colors[0] = RGB(200, 20, 140);
    // Opened after the fields are set, so that the pages load them.
    OpenOnTab(m_text, 0);
    for (const CCase& c : cases) {
        ClickTab(Effect().Tabs(), TabOf(c.type));
        CDlgDVDMenuItemEffectPage& page = Page(c.type);
        ASSERT_TRUE(Visible(page.m_hWnd)) << c.type;
        EXPECT_TRUE(Visible(Control(page, IDC_EFFECT_ENABLE)));
        EXPECT_TRUE(Visible(Control(page, IDC_EFFECT_GROUP)));
        for (size_t row = 0; row < c.rows.size(); ++row) {
            const CRowCase& r = c.rows[row];
            const HWND label = Control(page, kEffectRowLabels[row]);
            const HWND bar = Control(page, kEffectRowBars[row]);
            const HWND box = Control(page, kEffectRowBoxes[row]);
            EXPECT_EQ(Visible(label), r.label != nullptr) << c.type << " row " << row;
            if (r.label != nullptr) {
                EXPECT_EQ(TextOf(label), r.label) << c.type << " row " << row;
            }
            EXPECT_EQ(Visible(bar), r.value) << c.type << " row " << row;
            EXPECT_EQ(Visible(box), r.value) << c.type << " row " << row;
            // Hidden bars and boxes have no range worth comparing.
            if (!r.value)
                continue;
            int minimum = 0, maximum = 0;
            GetScrollRange(bar, SB_CTL, &minimum, &maximum);
            EXPECT_EQ(minimum, r.minimum) << c.type << " row " << row;
            EXPECT_EQ(maximum, r.maximum) << c.type << " row " << row;
            // The cast holds because the page's own control object is attached to this handle; a
            // temporary wrapper made by FromHandle would not be of this class.
            auto* numeric = static_cast<CVekGuiEditCtrlEx*>(CWnd::FromHandle(box));
            // GetSelection is expected to give the box's numeric limits, not a text selection. Bar
            // and box must agree, or a number the box admits would be clamped differently by the
            // bar.
            numeric->GetSelection(minimum, maximum);
            EXPECT_EQ(minimum, r.minimum) << c.type << " row " << row;
            EXPECT_EQ(maximum, r.maximum) << c.type << " row " << row;
        }
        EXPECT_EQ(Visible(Control(page, IDC_EFFECT_DIRECTION)), c.direction) << c.type;
        EXPECT_EQ(Visible(Control(page, IDC_EFFECT_INSIDE)), c.insideOutside) << c.type;
        EXPECT_EQ(Visible(Control(page, IDC_EFFECT_OUTSIDE)), c.insideOutside) << c.type;
        // The edge and shadow pages host a colour page; the emboss page must return null.
        EXPECT_EQ(page.GetColorPage() != nullptr, c.colourPage) << c.type;
        if (CDlgDVDMenuItemColor* colour = page.GetColorPage()) {
            EXPECT_TRUE(Visible(colour->m_hWnd));
            EXPECT_EQ(colour->GetKind(), c.type == MENU_EFFECT_EDGE ? MENU_COLOR_EDGE : MENU_COLOR_SHADOW);
            EXPECT_EQ(colour->GetCurrentItem(), m_text);
            // Drawn on the page (the whole dialog drawn again), where the
            // mode list's room would drop, inside the page's group box, over
            // the tab controls' bodies.
            const HWND swatch = Control(*colour, IDC_ITEMCOLOR_FIRST);
            RECT r {};
            GetWindowRect(swatch, &r);
            POINT centre = user::Centre(r);
            // The swatch's centre goes from screen to the dialog's client coordinates, because the
            // picture compared below is taken of the dialog's client area. Capturing the whole
            // dialog, not the swatch alone, makes a window lying over the swatch show up as a
            // wrong colour.
            ScreenToClient(m_dialog.m_hWnd, &centre);
            // RDW_UPDATENOW paints before the call returns, so the capture does not depend on
            // pending paint messages.
            RedrawWindow(m_dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            const COLORREF expected = c.type == MENU_EFFECT_EDGE ? Params().m_edge.colors[0] : Params().m_shadow.colors[0];
            EXPECT_EQ(CWindowPixels(m_dialog.m_hWnd, PW_CLIENTONLY).At(centre.x, centre.y), expected) << c.type;
        }
    }
}

TEST_F(EffectPageTest, ClearingEnableDisablesTheShadowsRowsAndKeepsTheirValues)
{
    CTextEffectParam& p = Params();
    p.m_bShadow = 1;
    p.m_nShadowHardWidth = 10;
    p.m_nShadowSoftWidth = 20;
    p.m_nShadowDistance = 30;
    p.m_shadow.nOpacity = 128;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_SHADOW));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_SHADOW);
    // Fourteen controls in all: the Angle label (1615), the picker, and label, bar and box of rows
    // 1 to 4. The fifth row's bar and box are left out because the shadow page hides them.
    std::vector<int> dependent { 1615, IDC_EFFECT_DIRECTION };
    for (int row = 0; row < 4; ++row)
        dependent.insert(dependent.end(), { kEffectRowLabels[row], kEffectRowBars[row], kEffectRowBoxes[row] });
    for (const int id : dependent)
        EXPECT_TRUE(IsWindowEnabled(Control(page, id))) << id;
    ASSERT_NE(page.GetColorPage(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(page.GetColorPage()->m_hWnd));
    // 128 of 255 is 50.2 percent, shown as 50.
    EXPECT_EQ(TextOf(Control(page, kEffectRowBoxes[3])), u"50");

    m_owner.calls.clear();
    ClickOn(Control(page, IDC_EFFECT_ENABLE));
    EXPECT_EQ(p.m_bShadow, 0);
    for (const int id : dependent)
        EXPECT_FALSE(IsWindowEnabled(Control(page, id))) << id;
    EXPECT_FALSE(IsWindowEnabled(page.GetColorPage()->m_hWnd));
    // IsWindowEnabled looks at a window's own state, not its parent's. This check therefore shows
    // that the colour page disabled its controls too, and not just that its window was disabled.
    EXPECT_FALSE(IsWindowEnabled(Control(*page.GetColorPage(), IDC_ITEMCOLOR_MODE)));
    // Enable has to stay usable, or the effect could not be switched on again.
    EXPECT_TRUE(IsWindowEnabled(Control(page, IDC_EFFECT_ENABLE)));
    EXPECT_EQ(p.m_nShadowHardWidth, 10);
    EXPECT_EQ(p.m_nShadowSoftWidth, 20);
    EXPECT_EQ(p.m_nShadowDistance, 30);
    EXPECT_EQ(p.m_shadow.nOpacity, 128);
    // Read without waiting: Enable announces at once and does not go through the 300 ms timer that
    // the rows use.
    EXPECT_EQ(Announced(), 1);

    ClickOn(Control(page, IDC_EFFECT_ENABLE));
    EXPECT_EQ(p.m_bShadow, 1);
    for (const int id : dependent)
        EXPECT_TRUE(IsWindowEnabled(Control(page, id))) << id;
    EXPECT_TRUE(IsWindowEnabled(page.GetColorPage()->m_hWnd));
}

TEST_F(EffectPageTest, AlphaShowsInPercentAndIsStoredIn255ths)
{
    struct CCase {
        LONG stored;
        const char16_t* shown;
    };
    // In percent these are 100, 50.2, 0, 0.39 and 1.18, so a stored 1 shows as 0 although it is
    // not fully transparent.
    for (const CCase c : { CCase { 255, u"100" }, CCase { 128, u"50" }, CCase { 0, u"0" }, CCase { 1, u"0" },
             CCase { 3, u"1" } }) {
        Params().m_bEdge = 1;
        Params().m_edge.nOpacity = c.stored;
        // This loop runs before the dialog is opened, so the selection code is sent to the page
        // directly to bind it to the item; LoadFromItem then fills the box from the value just
        // written.
        Page(MENU_EFFECT_EDGE).OnNotifyChange(ITEM_CHANGE_SELECTION, m_text);
        Page(MENU_EFFECT_EDGE).LoadFromItem();
        EXPECT_EQ(TextOf(Control(Page(MENU_EFFECT_EDGE), kEffectRowBoxes[2])), c.shown) << c.stored;
    }
    OpenOnTab(m_text, TabOf(MENU_EFFECT_EDGE));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_EDGE);
    TypeInto(Control(page, kEffectRowBoxes[2]), u"50");
    // 50 percent of 255 is 127.5 and is stored as 128, so the conversion rounds up here. Cutting
    // it off would give 127, which shows as 49.8 percent.
    EXPECT_EQ(Params().m_edge.nOpacity, 128);
    EXPECT_EQ(BarPos(Control(page, kEffectRowBars[2])), 50);
    TypeInto(Control(page, kEffectRowBoxes[2]), u"100");
    EXPECT_EQ(Params().m_edge.nOpacity, 255);
}

TEST_F(EffectPageTest, PagingMovesAnEighthOfTheRangeAndStopsAtItsEnds)
{
    Params().m_bEmboss = 1;
    Params().m_nLightX = 45;
    Params().m_nLightY = 0;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_EMBOSS));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_EMBOSS);
    const HWND x = Control(page, kEffectRowBars[2]);
    const HWND xBox = Control(page, kEffectRowBoxes[2]);
    ASSERT_EQ(BarPos(x), 45);
    SetFocus(x);
    Pump();
    struct CStep {
        WORD key;
        int expected;
    };
    // The range -50..50 spans 100, an eighth of which is 12 in whole numbers. From 45 a page right
    // would reach 57 and stops at 50; from -49 it reaches -37. A page left at -50 stays there.
    for (const CStep s : { CStep { VK_NEXT, 50 }, CStep { VK_LEFT, 49 }, CStep { VK_HOME, -50 },
             CStep { VK_PRIOR, -50 }, CStep { VK_RIGHT, -49 }, CStep { VK_NEXT, -37 }, CStep { VK_END, 50 } }) {
        // The step itself, before the end of the scroll that its key's release sends.
        KeyDown(s.key);
        EXPECT_EQ(Params().m_nLightX, s.expected) << s.key;
        KeyUp(s.key);
        // Checked again after the release, because the end-of-scroll message must leave the bar,
        // the item and the box at the value the press gave.
        EXPECT_EQ(BarPos(x), s.expected) << s.key;
        EXPECT_EQ(Params().m_nLightX, s.expected) << s.key;
        EXPECT_EQ(TextOf(xBox), Number(s.expected)) << s.key;
    }
    // A click on the trough right of the thumb pages too; the Width row
    // (1..10) pages by one.
    const HWND y = Control(page, kEffectRowBars[3]);
    RECT r {};
    GetClientRect(y, &r);
    // The arrow is taken to be as wide as the bar is high, so this point lies three pixels left of
    // the right arrow, on the trough. LightY starts at 0 in mid-range and one page takes it to 12.
    ClickAt(y, POINT { r.right - r.bottom - 3, r.bottom / 2 });
    EXPECT_EQ(Params().m_nLightY, 12);
    EXPECT_EQ(TextOf(Control(page, kEffectRowBoxes[3])), u"12");
    Params().m_nEmbossWidth = 5;
    // The width was written straight into the item, so the page must load it before the key, or
    // the bar would step from its old position.
    page.LoadFromItem();
    SetFocus(Control(page, kEffectRowBars[0]));
    Key(VK_NEXT);
    // The range 1..10 spans 9, an eighth of which is 1 in whole numbers, so 5 becomes 6.
    EXPECT_EQ(Params().m_nEmbossWidth, 6);
}

TEST_F(EffectPageTest, ATypedNumberCountsOnlyAsAPlainIntegerAndTheBarClampsIt)
{
    Params().m_bEdge = 1;
    Params().m_bEmboss = 1;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_EDGE));
    CDlgDVDMenuItemEffectPage& edge = Page(MENU_EFFECT_EDGE);
    const HWND hard = Control(edge, kEffectRowBoxes[0]);
    TypeInto(hard, u"80");
    // 80 lies above the edge's limit of 50. The bar clamps it and the item takes the bar's value,
    // while the box keeps the text as typed.
    EXPECT_EQ(BarPos(Control(edge, kEffectRowBars[0])), 50);
    EXPECT_EQ(Params().m_nEdgeHardWidth, 50);
    EXPECT_EQ(TextOf(hard), u"80");

    // A leading zero, an emptied box or a stray sign change nothing.
    const HWND soft = Control(edge, kEffectRowBoxes[1]);
    TypeInto(soft, u"7");
    ASSERT_EQ(Params().m_nEdgeSoftWidth, 7);
    // Home puts the caret before the 7, so the next key makes "07": a number to most parsers, but
    // not the plain form the page accepts.
    Key(VK_HOME);
    Type(u"0");
    EXPECT_EQ(TextOf(soft), u"07");
    EXPECT_EQ(Params().m_nEdgeSoftWidth, 7);
    // Emptying the box must not be read as 0, or deleting a number before typing a new one would
    // reset the item on the way.
    SendMessageW(soft, EM_SETSEL, 0, -1);
    Key(VK_BACK);
    EXPECT_EQ(TextOf(soft), u"");
    EXPECT_EQ(Params().m_nEdgeSoftWidth, 7);
    EXPECT_EQ(BarPos(Control(edge, kEffectRowBars[1])), 7);
    // Had the plus sign been dropped, the 3 would have been stored; the 7 shows that the text is
    // refused as a whole.
    Type(u"+3");
    EXPECT_EQ(Params().m_nEdgeSoftWidth, 7);

    // A minus sign leads a number below 0.
    ClickTab(Effect().Tabs(), TabOf(MENU_EFFECT_EMBOSS));
    CDlgDVDMenuItemEffectPage& emboss = Page(MENU_EFFECT_EMBOSS);
    const HWND lightX = Control(emboss, kEffectRowBoxes[2]);
    TypeInto(lightX, u"-20");
    EXPECT_EQ(TextOf(lightX), u"-20");
    EXPECT_EQ(Params().m_nLightX, -20);
    EXPECT_EQ(BarPos(Control(emboss, kEffectRowBars[2])), -20);
    // The item still holds -20 from the step before, so "-0" taken as zero would show as a change
    // to 0.
    TypeInto(lightX, u"-0");
    EXPECT_EQ(Params().m_nLightX, -20);
}

// Works through both ways of moving a bar, keys and a dragged thumb, since both must write at once
// and share the one delayed announcement.
TEST_F(EffectPageTest, ABarWritesTheItemAtEachStepAndAnnouncesOnce300MsAfterTheLast)
{
    Params().m_bEdge = 1;
    Params().m_nEdgeHardWidth = 0;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_EDGE));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_EDGE);
    const HWND bar = Control(page, kEffectRowBars[0]);
    SetFocus(bar);
    Pump();
    m_owner.calls.clear();
    CDvdMenuItem& item = *m_doc.GetItem(m_text);
    for (int step = 1; step <= 3; ++step) {
        // The flag is cleared before each key, so each step has to mark the composed image dirty
        // itself and cannot pass on the mark of the step before.
        item.GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty(FALSE);
        Key(VK_RIGHT);
        EXPECT_EQ(Params().m_nEdgeHardWidth, step);
        EXPECT_TRUE(item.GetCachedImage(MENU_IMAGE_COMPOSED).IsDirty());
    }
    // Taken once the last key has been handled, so the time measured can come out a little under
    // the timer's 300 ms; the check below accepts 280.
    const Clock::time_point last = Clock::now();
    EXPECT_EQ(Announced(), 0);
    // The minute is just an upper limit for a slow machine; pumping ends as soon as the
    // announcement is there.
    ASSERT_TRUE(user::PumpUntil([&] { return Announced() > 0; }, 60000));
    EXPECT_GE(Clock::now() - last, std::chrono::milliseconds(280));
    // Longer than the 300 ms delay, so a timer left running after its first tick would announce a
    // second time and be counted.
    Wait(400);
    EXPECT_EQ(Announced(), 1);

    // The thumb dragged along: each place written, one announcement at the end.
    RECT r {};
    GetClientRect(bar, &r);
    // With arrows as wide as the bar is high, four pixels past the left one falls on the thumb,
    // which at 3 of 50 stands close to that end.
    const int arrow = r.bottom;
    const POINT thumb = user::OnScreen(bar, POINT { arrow + 4, r.bottom / 2 });
    m_owner.calls.clear();
    user::MoveTo(thumb);
    // Moving the click time on by a second keeps this press from pairing with an earlier click as
    // a double click.
    user::Button(MOUSEEVENTF_LEFTDOWN, m_clickTime += 1000);
    user::MoveTo(POINT { thumb.x + 20, thumb.y });
    user::MoveTo(POINT { thumb.x + 40, thumb.y });
    user::Button(MOUSEEVENTF_LEFTUP, m_clickTime);
    Pump();
    const int dragged = Params().m_nEdgeHardWidth;
    // The drag started from 3, where the key steps ended. The exact place depends on the bar's
    // width in pixels, so the test asks for a larger value and for bar and item to agree.
    EXPECT_GT(dragged, 3);
    EXPECT_EQ(BarPos(bar), dragged);
    // Letting go of the thumb does not announce by itself; the change goes out when the delay has
    // run.
    EXPECT_EQ(Announced(), 0);
    Wait(400);
    EXPECT_EQ(Announced(), 1);
}

TEST_F(EffectPageTest, TheShadowDirectionIsStoredNegatedAndRedrawsTheCanvas)
{
    Params().m_bShadow = 1;
    Params().m_fShadowDirection = 90.0F;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_SHADOW));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_SHADOW);
    const HWND picker = Control(page, IDC_EFFECT_DIRECTION);
    // The picker is read through its own object, as its vector has no window message here. The
    // angle is compared with 270, which is -90 counted from 0 to 360.
    auto* direction = static_cast<CVekGradationDirection*>(CWnd::FromHandle(picker));
    // Stored 90 shows as -90: the arrow points down.
    EXPECT_NEAR(GradationAngle(direction->GetVector().x, direction->GetVector().y), 270.0, 0.5);
    m_owner.calls.clear();
    RECT r {};
    GetClientRect(picker, &r);
    // Client y grows downwards, so ten pixels less than the centre is above it.
    ClickAt(picker, POINT { r.right / 2, r.bottom / 2 - 10 }); // straight up: 90
    // The picker's 90 is stored as -90, not turned into 270.
    EXPECT_NEAR(Params().m_fShadowDirection, -90.0F, 0.5F);
    // The canvas is drawn again directly, while the click itself sends no change 16.
    EXPECT_GE(m_owner.Count("redraw"), 1);
    EXPECT_EQ(Announced(), 0);
}

TEST_F(EffectPageTest, InsideAndOutsideSetTheEmbossDirection)
{
    Params().m_bEmboss = 1;
    // 0 stands for Outside and 1 for Inside, as the checks below show.
    Params().m_nEmbossInOut = 0;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_EMBOSS));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_EMBOSS);
    EXPECT_EQ(SendMessageW(Control(page, IDC_EFFECT_OUTSIDE), BM_GETCHECK, 0, 0), BST_CHECKED);
    m_owner.calls.clear();
    ClickOn(Control(page, IDC_EFFECT_INSIDE));
    EXPECT_EQ(Params().m_nEmbossInOut, 1);
    // The two buttons act as a pair: choosing one has to clear the other.
    EXPECT_EQ(SendMessageW(Control(page, IDC_EFFECT_OUTSIDE), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Counted straight after the click, so this choice is announced without the rows' delay.
    EXPECT_EQ(Announced(), 1);
    ClickOn(Control(page, IDC_EFFECT_OUTSIDE));
    EXPECT_EQ(Params().m_nEmbossInOut, 0);
}

TEST_F(EffectPageTest, TabMovesThroughAPageAndRaisesTheItemDialogsPages)
{
    Params().m_bShadow = 1;
    OpenOnTab(m_text, TabOf(MENU_EFFECT_SHADOW));
    CDlgDVDMenuItemEffectPage& page = Page(MENU_EFFECT_SHADOW);
    SetFocus(Control(page, IDC_EFFECT_ENABLE));
    Pump();
    // Cleared after the focus is set, so the count below covers the one Tab press.
    m_owner.calls.clear();
    Press(VK_TAB);
    // The label between Enable and the first bar is a static control and takes no focus, so Tab
    // passes over it.
    EXPECT_EQ(GetFocus(), Control(page, kEffectRowBars[0]));
    EXPECT_TRUE(m_dialog.IsWindowVisible());
    // One raise for one Tab: the key is translated by one page, which asks the owner once after
    // the focus has moved.
    EXPECT_EQ(m_owner.Count("raise"), 1);
    // The effect pages over the frame page, the last raised first.
    EXPECT_EQ(GetWindow(Effect().m_hWnd, GW_CHILD), Page(MENU_EFFECT_EMBOSS).m_hWnd);
}

// ---- the frame page ----------------------------------------------------------

void WritePicture(const std::filesystem::path& path)
{
    CImage picture;
    ASSERT_TRUE(picture.Create(16, 12, 24));
    // Save chooses the format from the path's extension, so the file is a real picture that the
    // dialog can open.
    ASSERT_EQ(picture.Save(path.u16string().c_str()), S_OK);
}

TEST_F(EffectPageTest, TheFrameOptionsStoreTheFrameStyleAndFile)
{
    const int picture = PictureItem();
    ASSERT_GE(picture, 0);
    CDvdMenuItem& item = *m_doc.GetItem(picture);
    // Style and file decide together: style 1 is a border, style 0 with a file is a picture frame,
    // and style 0 without a file is no frame. Setting the style alone is therefore not enough to
    // tell the last two apart.
    item.SetFrameStyle(0);
    item.SetFrameFile(u"/pictures/frame.png");
    OpenOnTab(picture, 0);
    const auto checked = [&](int id) { return SendMessageW(Control(Frame(), id), BM_GETCHECK, 0, 0) == BST_CHECKED; };
    const auto enabled = [&](int id) { return IsWindowEnabled(Control(Frame(), id)) != FALSE; };
    EXPECT_TRUE(checked(IDC_FRAME_ENABLE));
    EXPECT_TRUE(checked(IDC_FRAME_PICTURE));
    EXPECT_FALSE(checked(IDC_FRAME_BORDER));
    EXPECT_EQ(TextOf(Control(Frame(), IDC_FRAME_FILE)), u"/pictures/frame.png");
    EXPECT_TRUE(enabled(IDC_FRAME_BROWSE));

    const std::string i = std::to_string(picture);
    m_owner.calls.clear();
    ClickOn(Control(Frame(), IDC_FRAME_BORDER));
    EXPECT_EQ(item.GetFrameStyle(), 1);
    // Choosing Border drops the file from the item, yet the box keeps its text, which the next
    // click on Picture Frame puts back.
    EXPECT_EQ(item.GetFrameFile(), CString());
    EXPECT_FALSE(enabled(IDC_FRAME_FILE));
    EXPECT_FALSE(enabled(IDC_FRAME_BROWSE));
    EXPECT_EQ(m_owner.Count("change-from-dialog 16 " + i), 1);

    // Picture Frame with the box as it shows (still the old file's name) ...
    ClickOn(Control(Frame(), IDC_FRAME_PICTURE));
    EXPECT_EQ(item.GetFrameStyle(), 0);
    EXPECT_EQ(item.GetFrameFile(), CString(u"/pictures/frame.png"));
    // ... and with an empty box: no frame at all.
    SetWindowTextW(Control(Frame(), IDC_FRAME_FILE), u"");
    // Border is chosen in between so that the click on Picture Frame is a real change and reads
    // the emptied box.
    ClickOn(Control(Frame(), IDC_FRAME_BORDER));
    ClickOn(Control(Frame(), IDC_FRAME_PICTURE));
    EXPECT_EQ(item.GetFrameStyle(), 0);
    EXPECT_EQ(item.GetFrameFile(), CString());
    EXPECT_FALSE(item.HasFrame());
    EXPECT_TRUE(enabled(IDC_FRAME_BROWSE));

    // Starts from a border, so clearing Enable has a frame to remove; style 0 with the file
    // already empty then means none.
    ClickOn(Control(Frame(), IDC_FRAME_BORDER));
    ClickOn(Control(Frame(), IDC_FRAME_ENABLE));
    EXPECT_FALSE(checked(IDC_FRAME_ENABLE));
    EXPECT_EQ(item.GetFrameStyle(), 0);
    EXPECT_FALSE(item.HasFrame());
    for (const int id : { IDC_FRAME_BORDER, IDC_FRAME_PICTURE, IDC_FRAME_FILE, IDC_FRAME_BROWSE })
        EXPECT_FALSE(enabled(id)) << id;

    // Loaded again: a border frame, then none.
    item.SetFrameStyle(1);
    // SetFrameStyle changes the item alone, so the page must be loaded again before its buttons
    // are read.
    Frame().LoadFromItem();
    EXPECT_TRUE(checked(IDC_FRAME_ENABLE) && checked(IDC_FRAME_BORDER) && !checked(IDC_FRAME_PICTURE));
    item.SetFrameStyle(0);
    Frame().LoadFromItem();
    EXPECT_FALSE(checked(IDC_FRAME_ENABLE));
}

TEST_F(EffectPageTest, APictureChosenInThePreviewDialogBecomesTheFrameFile)
{
    const std::filesystem::path folder = m_dir.Path() / "frames";
    std::filesystem::create_directory(folder);
    WritePicture(folder / "gold.png");
    WritePicture(folder / "silver.png");
    const CString gold(CString(m_dir.Wide("frames/gold.png").c_str()));
    const CString silver(CString(m_dir.Wide("frames/silver.png").c_str()));
    // The last picture is planted before the first opening, so the test can tell that an empty box
    // leaves it unused and a filled one starts from it.
    CAppProfile::Current().WriteProfileString(u"Profiles", u"LastDVDFile", gold);
    const int picture = PictureItem();
    ASSERT_GE(picture, 0);
    CDvdMenuItem& item = *m_doc.GetItem(picture);
    item.SetFrameStyle(1);
    OpenOnTab(picture, 0);
    ClickOn(Control(Frame(), IDC_FRAME_PICTURE));
    // Fatal, since the first opening below is about an empty box.
    ASSERT_EQ(TextOf(Control(Frame(), IDC_FRAME_FILE)), u"");

    // The file dialog is known by its name box, so the answers are not given to another window.
    auto isFileDialog = [](HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; };
    CString shownFolder, shownName;
    auto look = [&](HWND d) {
        CWnd::FromHandle(GetDlgItem(d, kFileDialogFolder))->GetWindowText(shownFolder);
        CWnd::FromHandle(GetDlgItem(d, kFileDialogName))->GetWindowText(shownName);
    };
    // The returned step keeps just the pointer to the name; the strings passed in outlive the
    // dialog that reads them.
    auto choose = [](LPCWSTR name) { return [name](HWND d) { SetWindowTextW(GetDlgItem(d, kFileDialogName), name); }; };
    auto press = [](int id) { return [id](HWND d) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); }; };

    // An empty box: the documents folder, no name. Cancelled: nothing changes.
    {
        // Set up before the click, because the click does not return until the modal dialog has
        // closed. Both steps run inside the dialog's loop, and Done confirms that neither was
        // skipped.
        const CModalAnswers answers(isFileDialog, { look, press(IDCANCEL) });
        ClickOn(Control(Frame(), IDC_FRAME_BROWSE));
        EXPECT_EQ(CModalAnswers::Done(), 2u);
    }
    // The planted picture lies in "frames", so a folder without that name shows it was not used as
    // the start.
    EXPECT_EQ(shownFolder.Find(u"frames"), -1);
    EXPECT_EQ(shownName, CString());
    EXPECT_EQ(item.GetFrameFile(), CString());

    // Chosen after walking into the folder.
    m_owner.calls.clear();
    {
        const CModalAnswers answers(isFileDialog, { choose(gold), press(IDOK) });
        ClickOn(Control(Frame(), IDC_FRAME_BROWSE));
    }
    EXPECT_EQ(TextOf(Control(Frame(), IDC_FRAME_FILE)), std::u16string(gold.GetString()));
    EXPECT_EQ(item.GetFrameFile(), gold);
    // The item had a border; picking a file also turns it into a picture frame.
    EXPECT_EQ(item.GetFrameStyle(), 0);
    EXPECT_EQ(m_owner.Count("change-from-dialog 16 " + std::to_string(picture)), 1);
    // The choice is remembered as the last picture, which is where the next opening starts.
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"LastDVDFile"), gold);

    // With a file in the box the dialog starts at the last picture, in its folder.
    {
        // A bare name is enough this time: the dialog completes it with the folder it shows, and
        // the item receives the full path of silver.png.
        const CModalAnswers answers(isFileDialog, { look, choose(u"silver.png"), press(IDOK) });
        ClickOn(Control(Frame(), IDC_FRAME_BROWSE));
    }
    EXPECT_NE(shownFolder.Find(u"frames"), -1);
    EXPECT_EQ(shownName, CString(u"gold.png"));
    EXPECT_EQ(item.GetFrameFile(), silver);
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"LastDVDFile"), silver);
}

} // namespace

