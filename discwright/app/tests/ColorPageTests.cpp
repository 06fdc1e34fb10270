// The colour page on the text items of a menu page made from a shipped
// style, hosted at a placeholder of a stand-in page; the user's part
// through SendInput, the colour and file dialogs answered inside their
// loops.

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/app/IDvdMenuItemPageOwner.h"
#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "makerlibs/vekexdlg/VekExDlg.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/ModalAnswers.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the real colour page with synthetic input and checks it from three sides: the effect
// parameters stored in the text item, the controls the user sees, and the calls the page makes to
// its owner. The fixture builds a document and a host window with a placeholder; Page() puts a
// page there and selects an item, and the owner double records what comes back. Input is only
// queued until Pump() runs, so a check made before pumping sees the old state. Answers for a modal
// dialog must be set up before the click that opens it, because that dialog runs inside the
// click's own Pump().
constexpr int kPlaceholder = 1707;

struct CChange {
    int code;
    int param;
    CWnd* sender;
};

// The main dialog as far as the page asks it.
class COwnerDouble : public IDvdMenuItemPageOwner {
public:
    explicit COwnerDouble(CDvdMenuDocument* document)
        : m_document(document)
    {
    }
    CDvdMenuDocument* GetMenuDocument() override { return m_document; }
    // The sender is the item dialog, so nothing comes back to the page.
    void NotifyChange(int code, int param, CWnd* sender) override { changes.push_back(CChange { code, param, sender }); }
    void ResizeCanvas() override { ++redraws; }
    void RaiseItemDialogTabs() override { ++raisedTabs; }
    // Counts only calls with a nonzero argument, so a total of 1 means that exactly one call asked
    // for all pages.
    void RaiseItemDialogPages(BOOL all) override { raisedPages += all ? 1 : 0; }

    std::vector<CChange> changes;
    int redraws { 0 };
    int raisedTabs { 0 };
    int raisedPages { 0 };

private:
    CDvdMenuDocument* m_document;
};

// No window is ever created for it; the tests only compare its address with the sender the page
// reports.
CWnd g_itemDialog; // stands for the sender of the page's changes

// A failed conversion is reported but does not stop the test, so the caller goes on with whatever
// text came out.
CString Wide(const std::filesystem::path& path)
{
    CString text;
    EXPECT_TRUE(CString::FromUtf8(path.string(), text));
    return text;
}

// As the program's loop: each message offered to the page's own
// translation first.
void Pump() { user::PumpAsProgram(); }

std::string Narrow(const CString& text)
{
    std::string out;
    text.ToUtf8(out);
    return out;
}

// A title menu of two titles in a shipped style: its labels are the text items.
class ColorPage : public CMenuModelFixture {
protected:
    void SetUp() override
    {
        CMenuModelFixture::SetUp();
        // Points the registry at a file in the temporary folder before the profile is used, so
        // that the last-file entries written by these tests stay out of the user's own settings.
        setenv("SUITE_USER_REGISTRY", m_dir.Narrow("user.db").c_str(), 1);
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
        ASSERT_TRUE(RegisterControlClasses());
        auto style = std::make_unique<CDvdMenuStyle>();
        ASSERT_TRUE(style->Load(CString(u"" SHIPPED_STYLE_FOLDER) + u"Ocean_Grid.style"));
        m_doc.GetModel().SetStyle(std::move(style), FALSE);
        ASSERT_TRUE(m_doc.GetModel().SetButtonLayout(1, 3));
        AddTitles(m_doc.GetModel(), 2);
        ASSERT_TRUE(m_doc.HasCurrentPage());
        // Keeps document indices, not pointers: m_texts[0] is the number the page is given and
        // reports back in its changes. Text items without effect parameters are left out because
        // Effect() dereferences them.
        for (int i = 0; i < m_doc.GetItemCount(); ++i) {
            CDvdMenuItem* item = m_doc.GetItem(i);
            if (item->GetKind() == MENU_ITEM_TEXT && item->GetEffectParam() != nullptr)
                m_texts.push_back(i);
        }
        ASSERT_GE(m_texts.size(), 2u);
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 240, nullptr, nullptr));
        // For a child window the menu argument carries the control id, which is how CreateAt can
        // find the placeholder by number. The position and size here are the ones the first test
        // expects of the page.
        ASSERT_TRUE(m_stand.CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 20, 249, 133, m_host,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPlaceholder))));
        // Keyboard input from SendInput goes to the foreground window, so the host has to be in
        // front before any key is sent.
        SetForegroundWindow(m_host);
        // With one millisecond, repeated clicks on the same control, such as those of TypeCount,
        // count as single clicks and not as a double click. TearDown passes 0, which brings back
        // the system default.
        SetDoubleClickTime(1);
        // The host covers 100 to 500 across and 100 to 340 down, so this point lies outside it and
        // the pointer starts over no control.
        user::MoveTo(POINT { 700, 700 });
        Pump();
    }
    void TearDown() override
    {
        SetDoubleClickTime(0);
        // The pages are children of the host. Their objects go first, since destroying the host
        // would take their windows away while the objects still lived.
        m_pages.clear();
        m_host.DestroyWindow();
        Pump();
        unsetenv("SUITE_USER_REGISTRY");
    }

    // A page of the kind hosted at the placeholder, bound to the item.
    CDlgDVDMenuItemColor& Page(int kind, int item)
    {
        // Each page is held through a pointer, so a reference returned earlier stays valid when a
        // later call makes the vector grow. The pages live until TearDown.
        m_pages.push_back(std::make_unique<CDlgDVDMenuItemColor>(&m_owner, &g_itemDialog, kind));
        CDlgDVDMenuItemColor& page = *m_pages.back();
        EXPECT_TRUE(page.CreateAt(&m_host, kPlaceholder));
        // Selecting comes after creation because loading an item fills controls that must already
        // exist.
        page.OnNotifyChange(IDvdMenuItemPageOwner::kChangeSelection, item);
        Pump();
        return page;
    }

    // Here n counts text items, not document items. SetUp asserts at least two, so 0 and 1 are
    // valid.
    CDvdMenuItem& Item(int n) { return *m_doc.GetItem(m_texts[static_cast<size_t>(n)]); }
    CTextEffectParam& Effect(int n) { return *Item(n).GetEffectParam(); }
    // Puts a group into the item and lets the page know, as the item dialog does.
    void Store(CDlgDVDMenuItemColor& page, const std::function<void(CTextEffectParam&)>& change)
    {
        // The item is changed before the page is told, or the page would load the old values. This
        // always works on the first text item, so the page should be bound to m_texts[0].
        change(Effect(0));
        page.OnNotifyChange(IDvdMenuItemPageOwner::kChangeItemProperties, m_texts[0]);
        Pump();
    }

    static HWND Control(CDlgDVDMenuItemColor& page, int id) { return ::GetDlgItem(page.GetSafeHwnd(), id); }
    // IsWindowVisible also looks at the parents, so this is true only while the page and the host
    // are shown too.
    static bool Shown(CDlgDVDMenuItemColor& page, int id) { return IsWindowVisible(Control(page, id)) != FALSE; }
    static CString Text(CDlgDVDMenuItemColor& page, int id)
    {
        CString text;
        CWnd::FromHandle(Control(page, id))->GetWindowText(text);
        return text;
    }
    static int Mode(CDlgDVDMenuItemColor& page)
    {
        // The list index is compared directly with the MENU_COLOR_ values, so the order of the
        // list entries has to match those constants.
        return static_cast<int>(SendMessageW(Control(page, IDC_ITEMCOLOR_MODE), CB_GETCURSEL, 0, 0));
    }
    // The colour buttons shown, 1 to 6.
    static int ButtonsShown(CDlgDVDMenuItemColor& page)
    {
        int shown = 0;
        // Relies on the colour buttons having consecutive ids from first to last.
        for (int id = IDC_ITEMCOLOR_FIRST; id <= IDC_ITEMCOLOR_LAST; ++id)
            shown += Shown(page, id) ? 1 : 0;
        return shown;
    }

    static void ClickOn(HWND control)
    {
        RECT r {};
        GetClientRect(control, &r);
        // If the click opens a modal dialog, the Pump() below does not return until that dialog
        // has closed.
        user::Click(user::OnScreen(control, user::Centre(r)));
        Pump();
    }
    // The mode chosen with the keyboard, as the user steps through the list.
    static void ChooseMode(CDlgDVDMenuItemColor& page, int mode)
    {
        const HWND list = Control(page, IDC_ITEMCOLOR_MODE);
        SetFocus(list);
        Pump();
        // Each key moves one entry, and the page reacts to every entry passed. Going from Solid to
        // Texture therefore also applies Gradation on the way, so a test that counts changes must
        // clear them after choosing the mode. If the mode is already right, no key is sent.
        while (Mode(page) != mode) {
            const int before = Mode(page);
            user::Key(before < mode ? VK_DOWN : VK_UP);
            Pump();
            // A key that moves nothing would repeat forever, for example when the kind does not
            // offer the mode; the test fails and leaves the loop instead.
            if (Mode(page) == before) {
                ADD_FAILURE() << "the mode list does not move to " << mode;
                return;
            }
        }
    }
    // Typed into the count box: its text replaced key by key.
    static void TypeCount(CDlgDVDMenuItemColor& page, const std::u16string& text)
    {
        ClickOn(Control(page, IDC_ITEMCOLOR_COUNT));
        user::Key(VK_END);
        // Four backspaces from the end empty the box, as the longest text typed by these tests has
        // two characters. Surplus ones do nothing.
        for (int i = 0; i < 4; ++i)
            user::Key(VK_BACK);
        for (const char16_t c : text) {
            // Each character goes out as a Unicode key press and release, so that letters and the
            // minus sign do not depend on the keyboard layout.
            INPUT in[2] {};
            for (int i = 0; i < 2; ++i) {
                in[i].type = INPUT_KEYBOARD;
                in[i].ki.wScan = c;
                in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
            }
            SendInput(2, in, sizeof(INPUT));
        }
        Pump();
    }

    // Order matters: the owner double borrows the document, and the pages use the owner, so each
    // is declared after what it depends on and destroyed before it.
    CTempDir m_dir;
    CDvdMenuDocument m_doc;
    COwnerDouble m_owner { &m_doc };
    std::vector<int> m_texts;
    CWnd m_host;
    CWnd m_stand;
    std::vector<std::unique_ptr<CDlgDVDMenuItemColor>> m_pages;
};

TEST_F(ColorPage, SitsAtThePlaceholderAndEachKindOffersItsModes)
{
    struct CCase {
        int kind;
        std::vector<std::u16string> modes;
    };
    const CCase cases[] = {
        { MENU_COLOR_FILL, { u"Solid Color", u"Gradation Color", u"Texture File" } },
        { MENU_COLOR_EDGE, { u"Solid Color", u"Gradation Color", u"Texture File" } },
        { MENU_COLOR_SHADOW, { u"Solid Color", u"Gradation Color" } },
    };
    for (const CCase& c : cases) {
        CDlgDVDMenuItemColor& page = Page(c.kind, m_texts[0]);
        const HWND list = Control(page, IDC_ITEMCOLOR_MODE);
        std::vector<std::u16string> modes;
        for (int i = 0; i < static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
            // CB_GETLBTEXT takes no buffer length, so every mode name must fit in 64 characters
            // with its terminating zero.
            char16_t text[64] {};
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            modes.emplace_back(text);
        }
        EXPECT_EQ(modes, c.modes) << "kind " << c.kind;
        EXPECT_EQ(page.GetCurrentItem(), m_texts[0]);
        // Over the placeholder, which is hidden, with the group box hidden too.
        RECT r {};
        page.GetWindowRect(&r);
        // The host is a borderless popup at (100, 100), so the placeholder's (10, 20) should come
        // out as (110, 120) on the screen.
        const POINT corner = user::OnScreen(m_host, POINT { 10, 20 });
        EXPECT_EQ(r.left, corner.x);
        EXPECT_EQ(r.top, corner.y);
        EXPECT_EQ(r.right - r.left, 249);
        EXPECT_EQ(r.bottom - r.top, 133);
        EXPECT_TRUE(page.IsWindowVisible());
        EXPECT_FALSE(m_stand.IsWindowVisible());
        EXPECT_FALSE(Shown(page, IDC_ITEMCOLOR_GROUP));
    }
}

TEST_F(ColorPage, ShowsTheStoredModeWithItsControls)
{
    CDlgDVDMenuItemColor& fill = Page(MENU_COLOR_FILL, m_texts[0]);
    struct CCase {
        const char* what;
        // The count as stored in the item, which may lie outside what the page can show: 9 still
        // selects Gradation, but with six buttons and "6" in the box. Outside Gradation the box
        // falls back to "2".
        LONG count;
        const char16_t* texture;
        int mode;
        int buttons;
        const char16_t* countText;
    };
    // A texture path selects Texture whatever the count.
    const CCase cases[] = {
        { "solid", 1, u"", MENU_COLOR_SOLID, 1, u"2" },
        { "no colour", 0, u"", MENU_COLOR_SOLID, 1, u"2" },
        { "gradation of 4", 4, u"", MENU_COLOR_GRADATION, 4, u"4" },
        { "gradation beyond 6", 9, u"", MENU_COLOR_GRADATION, 6, u"6" },
        { "texture", 0, u"/pictures/stone.png", MENU_COLOR_TEXTURE, 0, u"2" },
        { "texture with a count", 5, u"/pictures/stone.png", MENU_COLOR_TEXTURE, 0, u"2" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        Store(fill, [&](CTextEffectParam& e) {
            // Both values are written for every case, because the item keeps what the previous
            // case stored and a leftover texture path would decide the mode.
            e.m_fill.nColorCount = c.count;
            e.SetFillTexturePath(c.texture);
        });
        EXPECT_EQ(Mode(fill), c.mode);
        EXPECT_EQ(ButtonsShown(fill), c.buttons);
        EXPECT_EQ(Shown(fill, IDC_ITEMCOLOR_COLOR_LABEL), c.mode != MENU_COLOR_TEXTURE);
        for (const int id : { IDC_ITEMCOLOR_COUNT_LABEL, IDC_ITEMCOLOR_ANGLE_LABEL, IDC_ITEMCOLOR_COUNT, IDC_ITEMCOLOR_DIRECTION })
            EXPECT_EQ(Shown(fill, id), c.mode == MENU_COLOR_GRADATION) << id;
        EXPECT_EQ(Shown(fill, IDC_ITEMCOLOR_TEXTURE), c.mode == MENU_COLOR_TEXTURE);
        EXPECT_EQ(Shown(fill, IDC_ITEMCOLOR_BROWSE), c.mode == MENU_COLOR_TEXTURE);
        EXPECT_EQ(Text(fill, IDC_ITEMCOLOR_TEXTURE), CString(c.texture));
        EXPECT_EQ(Text(fill, IDC_ITEMCOLOR_COUNT), CString(c.countText));
    }
    // Loading writes nothing back and tells no one.
    EXPECT_TRUE(m_owner.changes.empty());
}

TEST_F(ColorPage, TheTypedCountIsClampedAndAnEmptyBoxChangesNothing)
{
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_EDGE, m_texts[0]);
    ChooseMode(page, MENU_COLOR_GRADATION);
    // The item had no gradation before, so the mode starts with two colours.
    ASSERT_EQ(Effect(0).m_edge.nColorCount, 2);
    struct CCase {
        const char16_t* typed;
        LONG count;
        size_t changes; // one broadcast for a new count
    };
    // The box keeps what was typed; the page and the item take the clamped count.
    const CCase cases[] = { { u"9", 6, 1 }, { u"1", 2, 1 }, { u"4", 4, 1 }, { u"", 4, 0 }, { u"x", 4, 0 }, { u"5a", 5, 1 },
        { u"-3", 2, 1 } };
    // The cases build on each other, each starting from the count the last one left. Typing "5a"
    // over a count of 4 first empties the box, which changes nothing, then "5" stores 5 with one
    // broadcast, and "5a" still reads as 5, so no second one follows. With "-3" the lone minus is
    // ignored and the whole text is clamped to 2.
    for (const CCase& c : cases) {
        SCOPED_TRACE(Narrow(c.typed));
        m_owner.changes.clear();
        TypeCount(page, c.typed);
        EXPECT_EQ(Text(page, IDC_ITEMCOLOR_COUNT), CString(c.typed));
        EXPECT_EQ(page.GetGradationCount(), c.count);
        EXPECT_EQ(Effect(0).m_edge.nColorCount, c.count);
        EXPECT_EQ(ButtonsShown(page), c.count);
        EXPECT_EQ(m_owner.changes.size(), c.changes);
    }
    // The direction picker shows the count's colours.
    auto* picker = static_cast<CVekGradationDirection*>(CWnd::FromHandle(Control(page, IDC_ITEMCOLOR_DIRECTION)));
    // The last case, "-3", left the count at 2.
    EXPECT_EQ(picker->GetColorCount(), 2);
}

TEST_F(ColorPage, SolidKeepsTheColoursAndGradationComesBackToThePagesCount)
{
    // Every slot gets a different red value, so colours that were lost, shifted or swapped would
    // show in the comparison.
    for (LONG k = 0; k < 6; ++k)
        Effect(0).m_fill.colors[k] = RGB(10 * k, 20, 30);
    Effect(0).m_fill.nColorCount = 5;
    // Copied before the page exists, so that nothing the page does on loading can slip into the
    // expected colours.
    const std::vector<COLORREF> colours(Effect(0).m_fill.colors, Effect(0).m_fill.colors + 6);
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_FILL, m_texts[0]);
    ASSERT_EQ(Mode(page), MENU_COLOR_GRADATION);

    ChooseMode(page, MENU_COLOR_SOLID);
    EXPECT_EQ(Effect(0).m_fill.nColorCount, 1);
    EXPECT_EQ(std::vector<COLORREF>(Effect(0).m_fill.colors, Effect(0).m_fill.colors + 6), colours);
    EXPECT_EQ(ButtonsShown(page), 1);
    ASSERT_FALSE(m_owner.changes.empty());
    const CChange last = m_owner.changes.back();
    EXPECT_EQ(last.code, 16);
    EXPECT_EQ(last.param, m_texts[0]);
    // The sender has to be the item dialog and not the page, so that the owner can leave out the
    // one the change came from.
    EXPECT_EQ(last.sender, &g_itemDialog);
    EXPECT_TRUE(Item(0).GetCachedImage(MENU_IMAGE_BODY).IsDirty());

    // The item now holds 1, so the 5 can only come from the count the page itself remembers.
    ChooseMode(page, MENU_COLOR_GRADATION);
    EXPECT_EQ(Effect(0).m_fill.nColorCount, 5);
    EXPECT_EQ(ButtonsShown(page), 5);

    // Another item and back: the item holds Solid now, so Gradation starts at 2.
    ChooseMode(page, MENU_COLOR_SOLID);
    // Selecting an item reloads the page from it, which drops the remembered 5.
    page.OnNotifyChange(IDvdMenuItemPageOwner::kChangeSelection, m_texts[1]);
    page.OnNotifyChange(IDvdMenuItemPageOwner::kChangeSelection, m_texts[0]);
    EXPECT_EQ(Mode(page), MENU_COLOR_SOLID);
    ChooseMode(page, MENU_COLOR_GRADATION);
    EXPECT_EQ(Effect(0).m_fill.nColorCount, 2);
    EXPECT_EQ(Text(page, IDC_ITEMCOLOR_COUNT), CString(u"2"));

    // Texture clears the count and takes the box's path; the colours stay.
    ChooseMode(page, MENU_COLOR_TEXTURE);
    EXPECT_EQ(Effect(0).m_fill.nColorCount, 0);
    EXPECT_TRUE(Effect(0).m_strFillTexture.IsEmpty());
    EXPECT_EQ(std::vector<COLORREF>(Effect(0).m_fill.colors, Effect(0).m_fill.colors + 6), colours);
}

TEST_F(ColorPage, ThePickerShowsTheNegatedAngleAndAPickedAngleIsStoredNegated)
{
    Effect(0).m_shadow.nColorCount = 2;
    Effect(0).m_shadow.fGradientAngle = 45.0F;
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_SHADOW, m_texts[0]);
    auto* picker = static_cast<CVekGradationDirection*>(CWnd::FromHandle(Control(page, IDC_ITEMCOLOR_DIRECTION)));
    // The stored 45 is shown as -45. The vector has a length of 1000 with y growing downwards, so
    // it points down and to the right: 1000 times the cosine of 45 degrees gives 707 both ways.
    EXPECT_EQ(picker->GetVector(), CPoint(707, 707));

    // A click 30 degrees above the right of the centre.
    RECT r {};
    picker->GetClientRect(&r);
    const POINT centre { r.right / 2, r.bottom / 2 };
    // The arc tangent of 15 / 26 is about 29.98 degrees; y is subtracted because client
    // coordinates grow downwards.
    const POINT at { centre.x + 26, centre.y - 15 };
    user::Click(user::OnScreen(picker->GetSafeHwnd(), at));
    Pump();
    const double picked = GradationAngle(26, -15);
    EXPECT_NEAR(picked, 30.0, 0.5);
    // The expected angle is computed from the same whole-pixel offset as the click, which is why
    // the floats can be compared exactly.
    EXPECT_EQ(Effect(0).m_shadow.fGradientAngle, static_cast<float>(-picked));
    EXPECT_GE(m_owner.redraws, 1);
    EXPECT_TRUE(Item(0).GetCachedImage(MENU_IMAGE_COMPOSED).IsDirty());
    // The direction redraws the canvas and broadcasts nothing.
    EXPECT_TRUE(m_owner.changes.empty());
}

TEST_F(ColorPage, APickedColourLandsInItsSlotAndACancelledDialogChangesNothing)
{
    // Three colours make the third button visible, and only a visible button can be clicked.
    Effect(0).m_fill.nColorCount = 3;
    for (LONG k = 0; k < 6; ++k)
        Effect(0).m_fill.colors[k] = RGB(200, 200, 200);
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_FILL, m_texts[0]);
    struct CCase {
        const char* what;
        BOOL lumen;
        std::vector<CModalAnswers::Step> steps;
        COLORREF stored; // in slot 3
    };
    auto type = [](int id, LPCWSTR text) { return [id, text](HWND d) { SetWindowTextW(GetDlgItem(d, id), text); }; };
    auto press = [](int id) { return [id](HWND d) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); }; };
    // The cancelled case must come first: it expects the grey set above, which the later cases
    // overwrite in slot 3.
    const CCase cases[] = {
        { "cancelled", FALSE, { type(kVekColorRed, u"1"), press(IDCANCEL) }, RGB(200, 200, 200) },
        { "typed", FALSE, { type(kVekColorRed, u"10"), type(kVekColorGreen, u"120"), type(kVekColorBlue, u"250"), press(IDOK) },
            RGB(10, 120, 250) },
        // Lumen mode keeps colours to the video levels.
        { "lumen", TRUE, { press(kVekColorSwatchFirst + 31), press(IDOK) }, RGB(16, 16, 16) },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_doc.SetChapterMenuMode(c.lumen);
        m_owner.changes.clear();
        // Clears the mark left by loading or by the previous case, so that the check below speaks
        // for this case alone.
        Item(0).GetCachedImage(MENU_IMAGE_BODY).SetDirty(FALSE);
        const CModalAnswers answers(CModalAnswers::OfClass(kVekColorDialogClass), c.steps);
        ClickOn(Control(page, IDC_ITEMCOLOR_FIRST + 2));
        // Shows that the dialog really opened and took every step. Without this, the cancelled
        // case would also pass if the click did nothing.
        EXPECT_EQ(CModalAnswers::Done(), c.steps.size());
        EXPECT_EQ(Effect(0).m_fill.colors[2], c.stored);
        // Slot index 3 belongs to a hidden button and is checked as well, so that a write one
        // place too far is noticed.
        for (const int k : { 0, 1, 3 })
            EXPECT_EQ(Effect(0).m_fill.colors[k], RGB(200, 200, 200));
        // True when the case is expected to store a new colour; only then may there be a broadcast
        // and a dirty image.
        const bool kept = c.stored != RGB(200, 200, 200);
        EXPECT_EQ(m_owner.changes.size(), kept ? 1u : 0u);
        EXPECT_EQ(Item(0).GetCachedImage(MENU_IMAGE_BODY).IsDirty(), kept ? TRUE : FALSE);

        // The swatch: a black frame around the colour, on the button.
        const HBITMAP swatch = page.GetSwatch(2);
        ASSERT_NE(swatch, nullptr);
        BITMAP info {};
        GetObjectW(swatch, sizeof(info), &info);
        EXPECT_EQ(info.bmWidth, 20);
        EXPECT_EQ(info.bmHeight, 14);
        const HWND button = Control(page, IDC_ITEMCOLOR_FIRST + 2);
        EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0)), swatch);
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        RECT client {};
        GetClientRect(button, &client);
        const int left = (client.right - 20) / 2, top = (client.bottom - 14) / 2;
        // The frame is one pixel wide, so 18 x 12 of the 20 x 14 pixels hold the colour itself.
        EXPECT_EQ(pixels.Count(RECT { left + 1, top + 1, left + 19, top + 13 }, c.stored), 18 * 12);
        // Two opposite corners and one point each on the top and left edges stand for the whole
        // frame.
        for (const POINT p : { POINT { left, top }, POINT { left + 19, top + 13 }, POINT { left + 10, top },
                 POINT { left, top + 7 } })
            EXPECT_EQ(pixels.At(p.x, p.y), RGB(0, 0, 0)) << p.x << ", " << p.y;
    }
}

TEST_F(ColorPage, TheTextureComesFromTheFileDialogThatStartsAtTheLastFile)
{
    const std::filesystem::path folder = m_dir.Path() / "pictures";
    std::filesystem::create_directory(folder);
    for (const char* name : { "stone.png", "wood.png" })
        std::ofstream(folder / name) << "picture";
    // The files contain plain text, not picture data; only their paths matter to this test.
    const CString last = Wide(folder / "stone.png");
    CAppProfile::Current().WriteProfileString(u"Profiles", u"LastDVDFile", last);
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_EDGE, m_texts[0]);
    ChooseMode(page, MENU_COLOR_TEXTURE);

    // The dialog is recognised by its file name control.
    auto isFileDialog = [](HWND window) { return GetDlgItem(window, kFileDialogName) != nullptr; };
    CString shownFolder, shownName;
    auto look = [&](HWND d) {
        CWnd::FromHandle(GetDlgItem(d, kFileDialogFolder))->GetWindowText(shownFolder);
        CWnd::FromHandle(GetDlgItem(d, kFileDialogName))->GetWindowText(shownName);
    };
    auto choose = [](LPCWSTR name) { return [name](HWND d) { SetWindowTextW(GetDlgItem(d, kFileDialogName), name); }; };
    auto press = [](int id) { return [id](HWND d) { SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); }; };
    {
        // The look step comes first because choosing a name overwrites the one the dialog started
        // with. The new name is then cancelled, so neither the item nor the page's box may take
        // it.
        const CModalAnswers answers(isFileDialog, { look, choose(u"wood.png"), press(IDCANCEL) });
        ClickOn(Control(page, IDC_ITEMCOLOR_BROWSE));
        EXPECT_EQ(CModalAnswers::Done(), 3u);
    }
    EXPECT_NE(shownFolder.Find(u"pictures"), -1);
    EXPECT_EQ(shownName, CString(u"stone.png"));
    EXPECT_TRUE(Effect(0).m_strEdgeTexture.IsEmpty());
    EXPECT_EQ(Text(page, IDC_ITEMCOLOR_TEXTURE), CString());

    // Choosing the mode has already sent changes; they are dropped so that the single one counted
    // below belongs to the chosen file.
    m_owner.changes.clear();
    {
        // Only a bare name is entered, so the dialog has to complete it with the folder it started
        // in, that of the last file.
        const CModalAnswers answers(isFileDialog, { choose(u"wood.png"), press(IDOK) });
        ClickOn(Control(page, IDC_ITEMCOLOR_BROWSE));
    }
    const CString wood = Wide(folder / "wood.png");
    EXPECT_EQ(Text(page, IDC_ITEMCOLOR_TEXTURE), wood);
    EXPECT_EQ(Effect(0).m_strEdgeTexture, wood);
    EXPECT_EQ(Effect(0).m_edge.nColorCount, 0);
    EXPECT_EQ(m_owner.changes.size(), 1u);
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"LastDVDFile"), wood);

    // Without a last file's folder the dialog starts in the documents folder.
    CAppProfile::Current().WriteProfileString(u"Profiles", u"LastDVDFile", u"/nowhere/at/all.png");
    {
        const CModalAnswers answers(isFileDialog, { look, press(IDCANCEL) });
        ClickOn(Control(page, IDC_ITEMCOLOR_BROWSE));
    }
    EXPECT_EQ(shownFolder.Find(u"nowhere"), -1);
    EXPECT_EQ(Effect(0).m_strEdgeTexture, wood);
}

TEST_F(ColorPage, DisablingThePageDisablesEveryControl)
{
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_SHADOW, m_texts[0]);
    // IsWindowEnabled reports a window's own flag and not its parent's, so disabling the page
    // alone would not be enough: the state must reach every control. A wrong id would fail in the
    // enabling pass, as a null handle never counts as enabled.
    const int controls[] = { 1609, 1611, 1612, 1657, 1397, 1402, 1403, 1404, 1405, 1406, 1407, 1694, 1306, 1696, 1698 };
    for (const BOOL enable : { FALSE, TRUE }) {
        page.EnableWindow(enable);
        for (const int id : controls)
            EXPECT_EQ(IsWindowEnabled(Control(page, id)), enable) << id;
    }
}

TEST_F(ColorPage, TabMovesWithinThePageAndRaisesTheItemDialogsPages)
{
    // Two colours select Gradation, so the first colour button is visible and can take the focus
    // after the mode list.
    Effect(0).m_fill.nColorCount = 2;
    CDlgDVDMenuItemColor& page = Page(MENU_COLOR_FILL, m_texts[0]);
    SetFocus(Control(page, IDC_ITEMCOLOR_MODE));
    user::Key(VK_TAB);
    // Tab is handled in the page's own message translation, so the key has to go through the
    // program-like loop.
    Pump();
    EXPECT_EQ(GetFocus(), Control(page, IDC_ITEMCOLOR_FIRST));
    EXPECT_EQ(m_owner.raisedTabs, 1);
    EXPECT_EQ(m_owner.raisedPages, 1);
}

TEST_F(ColorPage, WithoutAnItemNothingHappens)
{
    // Made by hand because Page() would select an item. The local object is destroyed at the end
    // of the test, before TearDown destroys the host.
    auto page = std::make_unique<CDlgDVDMenuItemColor>(&m_owner, &g_itemDialog, MENU_COLOR_FILL);
    ASSERT_TRUE(page->CreateAt(&m_host, kPlaceholder));
    page->OnNotifyChange(IDvdMenuItemPageOwner::kChangeSelection, -1);
    page->OnNotifyChange(IDvdMenuItemPageOwner::kChangeSelection, 500);
    page->OnNotifyChange(IDvdMenuItemPageOwner::kChangeItemProperties, 500);
    page->ApplyToItem();
    // This call and the next would open a modal dialog if they did not return early, and no
    // answers are set up that would close it.
    page->PickColour();
    page->BrowseTexture();
    page->CountChanged();
    // The page remembers the index it was told even though no item stands behind it, so callers
    // cannot take a stored index as proof of an item.
    EXPECT_EQ(page->GetCurrentItem(), 500);
    EXPECT_TRUE(m_owner.changes.empty());
    // The mode list is filled only when an item is loaded, so it is still empty here.
    EXPECT_EQ(static_cast<int>(SendMessageW(::GetDlgItem(page->GetSafeHwnd(), IDC_ITEMCOLOR_MODE), CB_GETCOUNT, 0, 0)), 0);
}

} // namespace
