/*
 * Edits the text, font and placement of one menu item, picked by the index in m_nCurrentItem.
 * OnNotifyChange sets that index and calls LoadFromItem, which copies the item into the controls.
 * In the other direction the control handlers end in ApplyToItem, which writes all controls into
 * the item and then announces the change. The font list's rows point into m_fonts, so those
 * entries must live as long as the list. OnInitDialog has to bind the controls and fill the lists
 * before either direction can work.
 */
#include "discwright/app/item/CDlgDVDMenuItemBodyText.h"

#include "discwright/app/CDlgDVDMenuItemColor.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/app/item/IDvdMenuItemDialogOwner.h"
#include "discwright/app/item/ItemDialogPages.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Window.h"
#include "platform/ui/Windows.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowPlacement.h"

#include <limits>

namespace {

constexpr UINT_PTR kSizeTimer = 0;
constexpr UINT kSizeTimerDelay = 100;
constexpr int kPlacementIconSide = 32;

// The size field's text as a size: digits only, above 0; 0 otherwise.
LONG SizeFromText(const CString& text)
{
    // No sign, blank or letter passes: "40" gives 40, while "-5", "4 0" and an empty field give 0,
    // which ApplyToItem takes as "keep the stored size".
    if (text.IsEmpty())
        return 0;
    // Wider than LONG, and tested after each digit, so the sum cannot overflow before the test
    // sees it: "2147483647" passes, "2147483648" gives 0.
    long long value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const WCHAR c = text[i];
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<LONG>::max())
            return 0;
    }
    return static_cast<LONG>(value);
}

// The colour page is not in the table, only its placeholder is; PlaceColorPage brings the page
// after it.
const DLGITEMANCHOR kAnchors[] = {
    { IDC_ITEM_TEXT, MOVE_RIGHT | MOVE_BOTTOM },
    { IDC_ITEM_FONT_LABEL, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_FONT, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_SIZE_LABEL, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_SIZE, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_AUTO_SIZE, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_EFFECT_LABEL, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_BOLD, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ITALIC, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_UNDERLINE, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_PLACEMENT_LABEL, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ALIGN_LEFT, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ALIGN_CENTER, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ALIGN_RIGHT, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ALIGN_TOP, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ALIGN_MIDDLE, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_ALIGN_BOTTOM, MOVE_TOP | MOVE_BOTTOM },
    { IDC_ITEM_TEXT_COLOR_PAGE, MOVE_TOP | MOVE_BOTTOM },
    { 0, 0 },
};

} // namespace

// The size list needs two routes. Typing applies at once, but at CBN_SELCHANGE the combo's field
// still holds the old text, and ApplyToItem reads that field, so a pick from the list goes through
// the timer. The font list can apply directly, because its selection index is already the new one.
BEGIN_MESSAGE_MAP(CDlgDVDMenuItemBodyText, CVekGuiDialog)
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_CONTROL(EN_CHANGE, IDC_ITEM_TEXT, &CDlgDVDMenuItemBodyText::OnTextChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ITEM_FONT, &CDlgDVDMenuItemBodyText::OnTextChanged)
    ON_BN_CLICKED(IDC_ITEM_BOLD, &CDlgDVDMenuItemBodyText::OnTextChanged)
    ON_BN_CLICKED(IDC_ITEM_ITALIC, &CDlgDVDMenuItemBodyText::OnTextChanged)
    ON_BN_CLICKED(IDC_ITEM_UNDERLINE, &CDlgDVDMenuItemBodyText::OnTextChanged)
    ON_CONTROL(CBN_EDITCHANGE, IDC_ITEM_SIZE, &CDlgDVDMenuItemBodyText::OnTextChanged)
    ON_CONTROL(CBN_SELCHANGE, IDC_ITEM_SIZE, &CDlgDVDMenuItemBodyText::StartSizeTimer)
    ON_CONTROL(CBN_DROPDOWN, IDC_ITEM_SIZE, &CDlgDVDMenuItemBodyText::StartSizeTimer)
    ON_BN_CLICKED(IDC_ITEM_AUTO_SIZE, &CDlgDVDMenuItemBodyText::AutoClicked)
    ON_BN_CLICKED(IDC_ITEM_ALIGN_LEFT, &CDlgDVDMenuItemBodyText::PlacementClicked)
    ON_BN_CLICKED(IDC_ITEM_ALIGN_CENTER, &CDlgDVDMenuItemBodyText::PlacementClicked)
    ON_BN_CLICKED(IDC_ITEM_ALIGN_RIGHT, &CDlgDVDMenuItemBodyText::PlacementClicked)
    ON_BN_CLICKED(IDC_ITEM_ALIGN_TOP, &CDlgDVDMenuItemBodyText::PlacementClicked)
    ON_BN_CLICKED(IDC_ITEM_ALIGN_MIDDLE, &CDlgDVDMenuItemBodyText::PlacementClicked)
    ON_BN_CLICKED(IDC_ITEM_ALIGN_BOTTOM, &CDlgDVDMenuItemBodyText::PlacementClicked)
END_MESSAGE_MAP()

CDlgDVDMenuItemBodyText::CDlgDVDMenuItemBodyText(IDvdMenuItemDialogOwner* owner, CDlgDVDMenuItem* itemDialog)
    : CVekGuiDialog(IDD_DVD_MENU_ITEM_BODY_TEXT, nullptr)
    , m_pOwner(owner)
    , m_pSender(itemDialog)
    , m_colorOwner(owner, itemDialog)
{
}

CDlgDVDMenuItemBodyText::~CDlgDVDMenuItemBodyText()
{
    // The colour page goes first: it is a child of this window and uses m_colorOwner. The window
    // goes before the icons its buttons show, and m_fonts is freed only after this body, when no
    // list row can be read any more.
    m_pColorPage.reset();
    if (m_hWnd != nullptr)
        DestroyWindow();
    for (const HICON icon : m_icons)
        DestroyIcon(icon);
}

BOOL CDlgDVDMenuItemBodyText::Create(CWnd* parent)
{
    m_pParentWnd = parent;
    return CDialog::Create(IDD_DVD_MENU_ITEM_BODY_TEXT, parent);
}

void CDlgDVDMenuItemBodyText::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_ITEM_TEXT, m_text);
    DDX_Control(dx, IDC_ITEM_FONT, m_font);
    DDX_Control(dx, IDC_ITEM_SIZE, m_size);
    DDX_Control(dx, IDC_ITEM_AUTO_SIZE, m_auto);
    DDX_Control(dx, IDC_ITEM_BOLD, m_bold);
    DDX_Control(dx, IDC_ITEM_ITALIC, m_italic);
    DDX_Control(dx, IDC_ITEM_UNDERLINE, m_underline);
    // Slot i of m_placement is bound to row i of kItemPlacementButtons. Loading, applying and
    // clicking rely on this, with 0 to 2 horizontal and 3 to 5 vertical.
    for (size_t i = 0; i < m_placement.size(); ++i)
        DDX_Control(dx, kItemPlacementButtons[i].id, m_placement[i]);
    DDX_Control(dx, IDC_ITEM_TEXT_COLOR_PAGE, m_colorPlaceholder);
}

BOOL CDlgDVDMenuItemBodyText::PreTranslateMessage(MSG* msg)
{
    return TranslateItemPageMessage(*this, m_pOwner, msg, {});
}

int CDlgDVDMenuItemBodyText::EnumFontProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data)
{
    // Scalable faces only, and no vertical ones (named with a leading '@').
    if (type == TRUETYPE_FONTTYPE && font->lfFaceName[0] != u'@') {
        auto* page = reinterpret_cast<CDlgDVDMenuItemBodyText*>(data);
        // The structure belongs to the enumeration, so it is copied. Each copy has its own
        // allocation, because the list keeps raw pointers that must survive the vector's growth.
        page->m_fonts.push_back(std::make_unique<LOGFONTW>(*font));
    }
    // Nonzero goes on with the enumeration; a skipped face must not end it.
    return 1;
}

void CDlgDVDMenuItemBodyText::FillFontList()
{
    // Frees the structures that rows of an earlier fill would point to, so the list must be empty
    // when this runs.
    m_fonts.clear();
    const HDC dc = ::GetDC(m_hWnd);
    EnumFontsW(dc, nullptr, &EnumFontProc, reinterpret_cast<LPARAM>(this));
    ::ReleaseDC(m_hWnd, dc);
    for (const std::unique_ptr<LOGFONTW>& font : m_fonts) {
        // The row number comes from AddString, since a sorted list may place the face elsewhere
        // than at its position in m_fonts. A negative result means no row was added.
        const int index = m_font.AddString(font->lfFaceName);
        if (index >= 0)
            m_font.SetItemData(index, reinterpret_cast<DWORD_PTR>(font.get()));
    }
}

BOOL CDlgDVDMenuItemBodyText::OnInitDialog()
{
    // Must come first: it runs DoDataExchange, and until then the control members have no window.
    CVekGuiDialog::OnInitDialog();
    m_pColorPage = std::make_unique<CDlgDVDMenuItemColor>(&m_colorOwner, m_pSender, MENU_COLOR_FILL);
    if (m_pColorPage->CreateAt(this, IDC_ITEM_TEXT_COLOR_PAGE)) {
        // Made by hand, it would stand first among the page's controls: it
        // goes last in the tab order, and is drawn after what frames it.
        ::SetWindowPos(m_pColorPage->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else {
        // Without its window the page is dropped; the rest of the dialog works on, as each use
        // tests the pointer.
        m_pColorPage.reset();
    }
    PlaceColorPage();

    // The text shows half as large again as the dialog's font.
    LOGFONTW text {};
    const HFONT dialogFont = reinterpret_cast<HFONT>(m_text.SendMessage(WM_GETFONT));
    if (dialogFont != nullptr && GetObjectW(dialogFont, sizeof text, &text) == sizeof text) {
        // Works for either sign of the height: -12 becomes -18. The font is a member because the
        // edit control uses the handle without owning it.
        text.lfHeight = text.lfHeight * 3 / 2;
        if (m_textFont.CreateFontIndirect(&text))
            m_text.SetFont(&m_textFont);
    }

    FillFontList();
    for (const int size : kItemFontSizes) {
        CString entry;
        entry.Format(u"%d", size);
        m_size.AddString(entry);
    }
    // The combo's child is its edit field. ES_NUMBER stops typed letters but not pasted ones, so
    // SizeFromText still checks each character.
    if (const HWND field = ::GetWindow(m_size.m_hWnd, GW_CHILD))
        SetWindowLongPtrW(field, GWL_STYLE, GetWindowLongPtrW(field, GWL_STYLE) | ES_NUMBER);

    SetButtonIcon(m_bold, IDI_ITEM_BOLD, 0, m_icons);
    SetButtonIcon(m_italic, IDI_ITEM_ITALIC, 0, m_icons);
    SetButtonIcon(m_underline, IDI_ITEM_UNDERLINE, 0, m_icons);
    // The icon ids run in button order, so the top button, i = 3, gets 474.
    for (size_t i = 0; i < m_placement.size(); ++i)
        SetButtonIcon(m_placement[i], IDI_ITEM_ALIGN_FIRST + static_cast<UINT>(i), kPlacementIconSide, m_icons);

    m_mover.Record(this, kAnchors);
    return TRUE;
}

void CDlgDVDMenuItemBodyText::PlaceColorPage()
{
    // The colour page takes the placeholder's place; the placeholder itself
    // never shows.
    m_colorPlaceholder.ShowWindow(SW_HIDE);
    if (m_pColorPage != nullptr && m_pColorPage->m_hWnd != nullptr)
        m_pColorPage->PlaceAt(this, IDC_ITEM_TEXT_COLOR_PAGE);
}

void CDlgDVDMenuItemBodyText::ForwardToColorPage(int code, LPARAM param)
{
    if (m_pColorPage != nullptr && m_pColorPage->m_hWnd != nullptr)
        m_pColorPage->OnNotifyChange(code, param);
}

void CDlgDVDMenuItemBodyText::LoadFromItem()
{
    CDvdMenuDocument* doc = nullptr;
    CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem, &doc);
    if (item == nullptr)
        return;
    const CString text = doc->GetItemText(m_nCurrentItem);
    CString shown;
    m_text.GetWindowText(shown);
    // Unchanged text is left alone, because setting it again would lose the caret and selection of
    // someone typing when a change of the item leads back here.
    if (text != shown) {
        m_text.SetWindowText(text);
        m_text.SendMessage(EM_SETSEL, 0, -1);
        m_text.SendMessage(EM_SCROLLCARET);
    }

    CDvdMenuFontInfo font;
    if (const CDvdMenuFontInfo* own = item->GetFont())
        font.CopyFrom(*own);
    // A face missing from the list gives -1, which clears the selection; ApplyToItem then keeps
    // the stored face.
    m_font.SetCurSel(static_cast<int>(m_font.SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
        reinterpret_cast<LPARAM>(font.m_strFace.GetString()))));
    CString size;
    if (font.m_nSize > 0)
        size.Format(u"%d", font.m_nSize);
    m_size.SetWindowText(size);
    m_bold.SetCheck(font.m_bBold ? BST_CHECKED : BST_UNCHECKED);
    m_italic.SetCheck(font.m_bItalic ? BST_CHECKED : BST_UNCHECKED);
    m_underline.SetCheck(font.m_bUnderline ? BST_CHECKED : BST_UNCHECKED);
    // A picture item shows as automatic whatever its font says, and the next ApplyToItem stores
    // that flag from the box.
    const BOOL automatic = font.m_bAutoSize || doc->IsPictureItem(m_nCurrentItem);
    m_auto.SetCheck(automatic ? BST_CHECKED : BST_UNCHECKED);
    m_size.EnableWindow(!automatic);
    for (size_t i = 0; i < m_placement.size(); ++i) {
        // A stored m_nAlign of 2 checks button 2 (right), a m_nVAlign of 0 checks button 4
        // (middle). A value outside the table checks none.
        const LONG stored = i < 3 ? font.m_nAlign : font.m_nVAlign;
        m_placement[i].SetCheck(kItemPlacementButtons[i].value == stored ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CDlgDVDMenuItemBodyText::ApplyToItem()
{
    CDvdMenuDocument* doc = nullptr;
    CDvdMenuItem* item = OwnerItem(m_pOwner, m_nCurrentItem, &doc);
    if (item == nullptr)
        return;
    CString text;
    m_text.GetWindowText(text);
    doc->SetItemText(m_nCurrentItem, text);

    // Starts from the item's own font, so whatever the controls do not cover, or leave blank,
    // keeps its value.
    CDvdMenuFontInfo font;
    if (const CDvdMenuFontInfo* own = item->GetFont())
        font.CopyFrom(*own);
    if (const int selected = m_font.GetCurSel(); selected >= 0) {
        if (const auto* chosen = reinterpret_cast<const LOGFONTW*>(m_font.GetItemData(selected))) {
            font.m_strFace = chosen->lfFaceName;
            font.m_nCharSet = chosen->lfCharSet;
        }
    }
    CString size;
    m_size.GetWindowText(size);
    if (const LONG pixels = SizeFromText(size); pixels > 0)
        font.m_nSize = pixels;
    font.m_bAutoSize = IsChecked(m_auto) ? 1 : 0;
    font.m_bBold = IsChecked(m_bold) ? 1 : 0;
    font.m_bItalic = IsChecked(m_italic) ? 1 : 0;
    font.m_bUnderline = IsChecked(m_underline) ? 1 : 0;
    for (size_t i = 0; i < m_placement.size(); ++i) {
        if (!IsChecked(m_placement[i]))
            continue;
        (i < 3 ? font.m_nAlign : font.m_nVAlign) = kItemPlacementButtons[i].value;
    }
    item->SetFont(&font, FALSE);
    // Comes after both writes, so whoever answers the announcement finds the new text and font.
    if (m_pOwner != nullptr)
        m_pOwner->NotifyChange(ITEM_CHANGE_ITEM, m_nCurrentItem, m_pSender);
}

// Setting the same timer again restarts it, so quick moves through the list apply once, 100 ms
// after the last.
void CDlgDVDMenuItemBodyText::StartSizeTimer() { SetTimer(kSizeTimer, kSizeTimerDelay); }

void CDlgDVDMenuItemBodyText::AutoClicked()
{
    ApplyToItem();
    // The box is read after ApplyToItem, so the field follows the state the box is left in, even
    // if the announcement reloaded the page.
    m_size.EnableWindow(!IsChecked(m_auto));
}

void CDlgDVDMenuItemBodyText::PlacementClicked()
{
    // Six buttons share this handler, which gets no id, so the clicked one is known by its focus.
    // If none has it, nothing changes.
    const HWND focus = ::GetFocus();
    size_t clicked = m_placement.size();
    for (size_t i = 0; i < m_placement.size(); ++i)
        if (m_placement[i].m_hWnd == focus)
            clicked = i;
    if (clicked == m_placement.size())
        return;
    // Only the clicked button's group of three is reset: for button 4, buttons 3 and 5 go off and
    // 0 to 2 stay. Clicking a checked button leaves it checked.
    const size_t group = clicked < 3 ? 0 : 3;
    for (size_t i = group; i < group + 3; ++i)
        m_placement[i].SetCheck(i == clicked ? BST_CHECKED : BST_UNCHECKED);
    ApplyToItem();
}

void CDlgDVDMenuItemBodyText::OnTimer(UINT_PTR id)
{
    if (id == kSizeTimer) {
        // A window timer repeats until killed, and this one should apply once.
        KillTimer(kSizeTimer);
        ApplyToItem();
        return;
    }
    CVekGuiDialog::OnTimer(id);
}

void CDlgDVDMenuItemBodyText::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    // The placeholder has to move first, since PlaceColorPage takes its position from it.
    m_mover.Move(TRUE);
    PlaceColorPage();
}

void CDlgDVDMenuItemBodyText::OnNotifyChange(int code, LPARAM param)
{
    if (code == ITEM_CHANGE_SELECTION) {
        const int index = static_cast<int>(param);
        // With a negative index the page keeps its last item, and selecting the same item again
        // does not reload it.
        if (index >= 0 && index != m_nCurrentItem) {
            m_nCurrentItem = index;
            LoadFromItem();
        }
    } else if (code == ITEM_CHANGE_ITEM || code == ITEM_CHANGE_KEYS_MOVED) {
        LoadFromItem();
    }
    // The colour page gets every code, including those this page ignores, and only after this page
    // has loaded.
    ForwardToColorPage(code, param);
}
