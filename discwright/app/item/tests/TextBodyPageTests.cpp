// The text body page in the item dialog on a shipped style's page, driven
// through SendInput: typing, the size list and its field, Auto, the style
// and placement buttons, the font list and the canvas's call after an
// in-place edit.

#include "discwright/app/item/tests/ItemDialogFixture.h"

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/menu/CTextEffectParam.h"
#include "platform/ui/tests/WindowPixels.h"

#include "platform/gdi/Fonts.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Edit.h"

#include <set>

namespace {

// Drives the text page with keys and clicks and checks both directions of its traffic: input must
// reach the item's text, font or fill, and values set on the item must show in the controls. SetUp
// opens the dialog on a text item of the style and then empties the owner's call log, so a test
// counts only the announcements it caused itself. Tests that change the item directly call
// LoadFromItem or notify the dialog afterwards, because the controls are refreshed by that call.
// Announcements are matched as the text "change-from-dialog 16" followed by the item's index.
class TextBodyPageTest : public ItemDialogTest {
protected:
    void SetUp() override
    {
        ItemDialogTest::SetUp();
        m_index = StyleTextItem();
        // A fatal failure here keeps the test body from running, so Item() is not reached with a
        // negative index.
        ASSERT_GE(m_index, 0);
        Open(m_index);
        m_owner.calls.clear();
    }
    // Looks the item up by index at each use, so no reference is kept between steps. The result is
    // dereferenced unchecked, which needs a valid m_index.
    CDvdMenuItem& Item() { return *m_doc.GetItem(m_index); }
    const CDvdMenuFontInfo& Font() { return *Item().GetFont(); }
    std::u16string TextOf(int id)
    {
        // Holds 255 characters and the terminator; a longer text would come back cut.
        char16_t text[256] {};
        GetWindowTextW(TextControl(id), text, 256);
        return text;
    }
    // The edit field is the combo box's child window. Keys, selection and the digits-only style
    // belong to it, not to the combo.
    HWND SizeField() { return GetWindow(TextControl(IDC_ITEM_SIZE), GW_CHILD); }
    bool Checked(int id) { return SendMessageW(TextControl(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    int m_index { -1 };
};

TEST_F(TextBodyPageTest, TypingChangesTheItemAtEachKeyAndMakesItATextItem)
{
    const std::u16string start = TextOf(IDC_ITEM_TEXT);
    EXPECT_EQ(m_doc.GetItemText(m_index), start);
    // Opened by the keyboard's way in, the whole text is selected: typing
    // replaces it.
    Type(u"H");
    EXPECT_EQ(m_doc.GetItemText(m_index), u"H");
    EXPECT_EQ(m_owner.Count("change-from-dialog 16 " + std::to_string(m_index)), 1);
    Type(u"i");
    EXPECT_EQ(m_doc.GetItemText(m_index), u"Hi");
    // The log is not cleared between the keys, so two keys add up to 2.
    EXPECT_EQ(m_owner.Count("change-from-dialog 16 " + std::to_string(m_index)), 2);
    // Enter makes a new line in the box, not OK.
    Press(VK_RETURN);
    EXPECT_TRUE(m_dialog.IsWindowVisible());
    EXPECT_EQ(m_doc.GetItemText(m_index), u"Hi\r\n");
    // A picture item typed into becomes a text item.
    Item().SetKind(MENU_ITEM_PICTURE);
    // The kind was changed without reloading the page, so the box still holds "Hi" and the line
    // break with the caret at the end, and the key is appended there.
    Type(u"!");
    EXPECT_EQ(Item().GetKind(), MENU_ITEM_TEXT);
    EXPECT_EQ(m_doc.GetItemText(m_index), u"Hi\r\n!");
}

TEST_F(TextBodyPageTest, TheSizeListHoldsTheTwelveSizesAndItsFieldTakesDigitsOnly)
{
    HWND size = TextControl(IDC_ITEM_SIZE);
    std::vector<std::u16string> entries;
    for (int i = 0; i < static_cast<int>(SendMessageW(size, CB_GETCOUNT, 0, 0)); ++i) {
        // CB_GETLBTEXT is given no buffer size, so the array has to be longer than any entry; the
        // expected ones have at most three digits.
        char16_t text[16] {};
        SendMessageW(size, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.push_back(text);
    }
    EXPECT_EQ(entries, (std::vector<std::u16string> { u"8", u"10", u"20", u"30", u"40", u"50", u"65", u"80", u"100",
                           u"125", u"150", u"200" }));
    EXPECT_TRUE(GetWindowLongPtrW(SizeField(), GWL_STYLE) & ES_NUMBER);

    // Auto goes off first, since the size box is disabled while it is on. 24 is not one of the
    // list's entries, so the field must also show sizes from outside the list.
    Item().GetFont()->m_bAutoSize = 0;
    Item().GetFont()->m_nSize = 24;
    TextPage().LoadFromItem();
    EXPECT_EQ(TextOf(IDC_ITEM_SIZE), u"24");
    EXPECT_TRUE(IsWindowEnabled(size));
    ClickOn(SizeField());
    SendMessageW(SizeField(), EM_SETSEL, 0, -1);
    // The selected 24 is replaced by 6, the x is refused, and the 5 makes it 65.
    Type(u"6x5");
    EXPECT_EQ(TextOf(IDC_ITEM_SIZE), u"65");
    EXPECT_EQ(Font().m_nSize, 65);
    // An empty size keeps the item's.
    Press(VK_BACK);
    // The first Backspace leaves 6, which is stored; the second empties the field, and the item
    // stays at 6.
    Press(VK_BACK);
    EXPECT_EQ(TextOf(IDC_ITEM_SIZE), u"");
    EXPECT_EQ(Font().m_nSize, 6);
    // Chosen from the list: applied when the 100 ms timer runs out.
    Press(VK_F4);
    Press(VK_DOWN);
    Press(VK_RETURN);
    // With the list dropped down, Enter accepts the entry and must not press the dialog's OK.
    EXPECT_TRUE(m_dialog.IsWindowVisible());
    Wait(300);
    const std::u16string chosen = TextOf(IDC_ITEM_SIZE);
    // Compared with what the field shows, so the test does not depend on which entry the Down key
    // reaches.
    EXPECT_EQ(Font().m_nSize, std::stoi(std::string(chosen.begin(), chosen.end())));
    EXPECT_GT(Font().m_nSize, 0);
}

TEST_F(TextBodyPageTest, AutoDisablesTheSizeAndAPictureItemShowsAutoTicked)
{
    Item().GetFont()->m_bAutoSize = 0;
    TextPage().LoadFromItem();
    ASSERT_FALSE(Checked(IDC_ITEM_AUTO_SIZE));
    ClickOn(TextControl(IDC_ITEM_AUTO_SIZE));
    EXPECT_TRUE(Checked(IDC_ITEM_AUTO_SIZE));
    EXPECT_EQ(Font().m_bAutoSize, 1);
    EXPECT_FALSE(IsWindowEnabled(TextControl(IDC_ITEM_SIZE)));
    ClickOn(TextControl(IDC_ITEM_AUTO_SIZE));
    EXPECT_EQ(Font().m_bAutoSize, 0);
    EXPECT_TRUE(IsWindowEnabled(TextControl(IDC_ITEM_SIZE)));

    Item().SetKind(MENU_ITEM_PICTURE);
    TextPage().LoadFromItem();
    EXPECT_TRUE(Checked(IDC_ITEM_AUTO_SIZE));
    EXPECT_FALSE(IsWindowEnabled(TextControl(IDC_ITEM_SIZE)));
    // The tick is only shown for the picture item: the stored flag is still the 0 left by the
    // second click.
    EXPECT_EQ(Font().m_bAutoSize, 0);
}

TEST_F(TextBodyPageTest, EachButtonStoresItsValueAndThePlacementGroupsAreIndependent)
{
    // The values expected after the click. The cases build on each other: Left gives 1 and 0, then
    // Bottom changes only the vertical one, giving 1 and 2. Reordering them means working the
    // numbers out again.
    struct CCase {
        int id;
        LONG align;
        LONG vertical;
    };
    // From a known start: centred both ways.
    Item().GetFont()->m_nAlign = 0;
    Item().GetFont()->m_nVAlign = 0;
    TextPage().LoadFromItem();
    EXPECT_TRUE(Checked(IDC_ITEM_ALIGN_CENTER));
    EXPECT_TRUE(Checked(IDC_ITEM_ALIGN_MIDDLE));
    for (const CCase c : { CCase { IDC_ITEM_ALIGN_LEFT, 1, 0 }, CCase { IDC_ITEM_ALIGN_BOTTOM, 1, 2 },
             CCase { IDC_ITEM_ALIGN_RIGHT, 2, 2 }, CCase { IDC_ITEM_ALIGN_TOP, 2, 1 },
             CCase { IDC_ITEM_ALIGN_CENTER, 0, 1 }, CCase { IDC_ITEM_ALIGN_MIDDLE, 0, 0 } }) {
        SCOPED_TRACE(c.id);
        ClickOn(TextControl(c.id));
        EXPECT_EQ(Font().m_nAlign, c.align);
        EXPECT_EQ(Font().m_nVAlign, c.vertical);
        for (const CItemPlacementButton& b : kItemPlacementButtons) {
            // Both groups use the same small numbers, so the ID decides which value a button is
            // compared with. After Bottom, Left and Bottom must be ticked and the others clear.
            const bool horizontal = b.id == IDC_ITEM_ALIGN_LEFT || b.id == IDC_ITEM_ALIGN_CENTER || b.id == IDC_ITEM_ALIGN_RIGHT;
            EXPECT_EQ(Checked(b.id), b.value == (horizontal ? c.align : c.vertical)) << b.id;
        }
    }
    // A second click keeps the button ticked.
    ClickOn(TextControl(IDC_ITEM_ALIGN_MIDDLE));
    EXPECT_TRUE(Checked(IDC_ITEM_ALIGN_MIDDLE));
    // Bold, italic and underline.
    const LONG bold = Font().m_bBold, italic = Font().m_bItalic, underline = Font().m_bUnderline;
    ClickOn(TextControl(IDC_ITEM_BOLD));
    ClickOn(TextControl(IDC_ITEM_ITALIC));
    ClickOn(TextControl(IDC_ITEM_UNDERLINE));
    // The negation turns whatever the style started with into exactly 0 or 1.
    EXPECT_EQ(Font().m_bBold, !bold);
    EXPECT_EQ(Font().m_bItalic, !italic);
    EXPECT_EQ(Font().m_bUnderline, !underline);
}

// Font enumeration callback: the caller passes the address of its set through data, and the set
// drops repeated face names.
int CollectTrueType(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data)
{
    if (type == TRUETYPE_FONTTYPE)
        reinterpret_cast<std::set<std::u16string>*>(data)->insert(font->lfFaceName);
    // A nonzero result keeps the enumeration going; 0 would end it at the first font.
    return 1;
}

TEST_F(TextBodyPageTest, TheFontListHoldsTheScalableFacesAndSelectsTheItemsFace)
{
    HWND list = TextControl(IDC_ITEM_FONT);
    std::set<std::u16string> listed;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
        char16_t text[64] {};
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        // A leading @ marks the variant of a face meant for vertical writing, which the list must
        // leave out.
        EXPECT_NE(text[0], u'@');
        listed.insert(text);
    }
    std::set<std::u16string> installed;
    EnumFontsW(nullptr, nullptr, &CollectTrueType, reinterpret_cast<LPARAM>(&installed));
    // Compared as sets, so the order of the list plays no part. The faces named next must be
    // installed where the test runs.
    EXPECT_EQ(listed, installed);
    for (const char16_t* face : { u"Arial", u"Liberation Sans", u"DejaVu Sans", u"MS Gothic" })
        EXPECT_TRUE(listed.count(face)) << "face missing";

    // The style's face is chosen.
    ASSERT_TRUE(listed.count(std::u16string(Font().m_strFace.GetString())));
    char16_t shown[64] {};
    GetWindowTextW(list, shown, 64);
    EXPECT_EQ(std::u16string(shown), std::u16string(Font().m_strFace.GetString()));

    // Choosing a face writes it with its character set.
    const int gothic = static_cast<int>(SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
        reinterpret_cast<LPARAM>(u"MS Gothic")));
    ASSERT_GE(gothic, 0);
    SetFocus(list);
    SelectComboBoxItemAsUser(list, gothic);
    Pump();
    EXPECT_EQ(Font().m_strFace, u"MS Gothic");
    // Each entry's item data is read as a pointer to its LOGFONTW, which supplies the character
    // set stored with the face.
    const auto* entry = reinterpret_cast<const LOGFONTW*>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(gothic), 0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Font().m_nCharSet, entry->lfCharSet);

    // A face that is not there: no selection, and the face stays.
    Item().GetFont()->m_strFace = u"No Such Face";
    TextPage().LoadFromItem();
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), CB_ERR);
    SetFocus(TextPage().TextBox().m_hWnd);
    // A key in the text box makes the page write to the item while no face is selected; the empty
    // selection must not replace the stored name.
    Type(u"a");
    EXPECT_EQ(Font().m_strFace, u"No Such Face");
}

TEST_F(TextBodyPageTest, AnInPlaceEditOnTheCanvasShowsInTheTextBox)
{
    // The canvas edits the item's text itself, then asks the page to load.
    Item().SetText(u"Edited on the canvas");
    TextPage().LoadFromItem();
    EXPECT_EQ(TextOf(IDC_ITEM_TEXT), u"Edited on the canvas");
    // Starting from 9 shows whether EM_GETSEL really filled the values in. The text has 20
    // characters, so a full selection runs from 0 to 20.
    DWORD start = 9, end = 9;
    SendMessageW(TextPage().TextBox().m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 20u);
    // Loading writes nothing back.
    EXPECT_EQ(m_owner.Count("change-from-dialog 16 " + std::to_string(m_index)), 0);
    // The text box shows the text half as large again as the dialog's font.
    LOGFONTW dialogFont {}, boxFont {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(TextControl(IDC_ITEM_FONT), WM_GETFONT, 0, 0)), sizeof dialogFont,
        &dialogFont);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(TextPage().TextBox().m_hWnd, WM_GETFONT, 0, 0)), sizeof boxFont,
        &boxFont);
    // Multiplying before dividing keeps the half: a height of -12 gives -18, and -11 gives -16, as
    // the division drops the fraction.
    EXPECT_EQ(boxFont.lfHeight, dialogFont.lfHeight * 3 / 2);
}

TEST_F(TextBodyPageTest, TheFillColourPageStandsOnItsPlaceholderAndEditsTheItemsFill)
{
    CTextEffectParam* effect = Item().GetEffectParam();
    ASSERT_NE(effect, nullptr);
    effect->m_fill.nColorCount = 1;
    effect->m_fill.colors[0] = RGB(200, 30, 40);
    // The fill was changed straight through the pointer, so the dialog has to be told before the
    // colour page shows it.
    m_dialog.OnNotifyChange(ITEM_CHANGE_ITEM, m_index);

    CDlgDVDMenuItemColor* colour = TextPage().GetColorPage();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetKind(), MENU_COLOR_FILL);
    EXPECT_EQ(colour->GetCurrentItem(), m_index);
    EXPECT_TRUE(IsWindowVisible(colour->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(TextControl(IDC_ITEM_TEXT_COLOR_PAGE)));
    RECT placeholder {}, page {};
    GetWindowRect(TextControl(IDC_ITEM_TEXT_COLOR_PAGE), &placeholder);
    GetWindowRect(colour->m_hWnd, &page);
    // Both rectangles are in screen coordinates, so they compare directly although the windows may
    // have different parents.
    EXPECT_TRUE(EqualRect(&placeholder, &page));

    // The first swatch shows the fill's colour on the dialog as drawn.
    RECT swatch {};
    GetWindowRect(GetDlgItem(colour->m_hWnd, IDC_ITEMCOLOR_FIRST), &swatch);
    POINT centre = user::Centre(swatch);
    // The pixels are read from the client area only, so the swatch's screen position has to be
    // converted to the dialog's client coordinates.
    ScreenToClient(m_dialog.m_hWnd, &centre);
    // Paints the dialog and its children at once, so the capture does not meet an outdated
    // drawing.
    RedrawWindow(m_dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(CWindowPixels(m_dialog.m_hWnd, PW_CLIENTONLY).At(centre.x, centre.y), RGB(200, 30, 40));

    // Gradation chosen on the hosted page makes the item's fill a gradation,
    // announced as the item dialog's change.
    m_owner.calls.clear();
    const HWND mode = GetDlgItem(colour->m_hWnd, IDC_ITEMCOLOR_MODE);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the next line sends the notification a user's choice
    // would cause.
    SendMessageW(mode, CB_SETCURSEL, MENU_COLOR_GRADATION, 0);
    SendMessageW(colour->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_ITEMCOLOR_MODE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(mode));
    Pump();
    // A plain fill has one colour, as set above; a gradation needs at least two, and the page must
    // report the same number.
    EXPECT_GE(effect->m_fill.nColorCount, 2);
    EXPECT_EQ(effect->m_fill.nColorCount, colour->GetGradationCount());
    EXPECT_GE(m_owner.Count("change-from-dialog 16 " + std::to_string(m_index)), 1);
}

} // namespace
