/*
 * Keeps the menu editor's side panel and the document in step: the page list, the item list, the
 * geometry edits and the grid buttons. OnNotifyChange rebuilds the whole panel from the document,
 * whatever the code, and changes what is shown only where it differs. User actions travel the
 * other way, mostly through Announce to the main dialog, with undo, redo, removal and the item
 * menu posted as messages. List rows carry document item numbers, so a selected row must be
 * translated before use. A flag and a short timer stand between the list's own notifications and
 * the document, so that a refresh is not taken for a user's choice.
 */
#include "discwright/app/CDlgDVDMenuEditView.h"

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/CUndoHistory.h"
#include "platform/gdi/Icons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Recorded by m_mover at the end of OnInitDialog and applied in OnSize; the row of zeros closes
// the table.
constexpr DLGITEMANCHOR kAnchors[] = {
    { IDC_EDITVIEW_PAGES, 0x1 },
    { IDC_EDITVIEW_PREVIOUS, 0x30 },
    { IDC_EDITVIEW_NEXT, 0x30 },
    { IDC_EDITVIEW_UNDO, 0x3 },
    { IDC_EDITVIEW_REDO, 0x3 },
    { IDC_EDITVIEW_SCREEN_GRID, 0x3 },
    { IDC_EDITVIEW_TV_VIEW, 0x3 },
    { IDC_EDITVIEW_ITEMS, 0x9 },
    { IDC_EDITVIEW_SETTING, 0xD },
    { IDC_EDITVIEW_LEFT_LABEL, 0x3C },
    { IDC_EDITVIEW_LEFT, 0x3C },
    { IDC_EDITVIEW_UP_LABEL, 0x3C },
    { IDC_EDITVIEW_UP, 0x3C },
    { IDC_EDITVIEW_WIDTH_LABEL, 0x3C },
    { IDC_EDITVIEW_HEIGHT, 0x3C },
    { IDC_EDITVIEW_HEIGHT_LABEL, 0x3C },
    { IDC_EDITVIEW_WIDTH, 0x3C },
    { IDC_EDITVIEW_ITEM_GRID, 0x3C },
    { IDC_EDITVIEW_KEEP_ASPECT, 0x3C },
    { 0, 0 },
};

// The list's background, the grey of the panel tinted.
constexpr int kListGrey[3] = { 103, 103, 105 };
constexpr COLORREF kLumenListColour = 0xEAEAEA;

// Item data of a page-list entry: title-menu pages negative, chapter-menu
// pages title × 256 + page.
LPARAM PageEntryData(int title, int page) { return title < 0 ? -(page + 1) : title * 256 + page; }
// Reverses PageEntryData. Page 2 of the title menu is stored as -3 and comes back as 2; title 3,
// page 5 is 773, and 773 / 256 gives 3 with 5 left over. The title menu's page 0 is -1, which
// leaves 0 for title 0, page 0. Pages of a title must stay below 256, or they would read as the
// next title.
void DecodePageEntry(LPARAM data, int* title, int* page)
{
    if (data < 0) {
        *title = -1;
        *page = static_cast<int>(-data - 1);
    } else {
        *title = static_cast<int>(data / 256);
        *page = static_cast<int>(data % 256);
    }
}

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Texts with a single placeholder ignore the second number, so one helper serves both kinds.
CString FormatText(UINT id, int first, int second = 0)
{
    CString text;
    text.Format(LoadText(id), first, second);
    return text;
}

CString NumberText(int value)
{
    CString text;
    text.Format(u"%d", value);
    return text;
}

// The number of an edit's text when it is exactly as "%d" writes it.
BOOL CleanInteger(const CWnd& edit, int* value)
{
    CString text;
    edit.GetWindowText(text);
    // The longest int text, a minus and ten digits, has 11 characters. The same limit keeps the
    // sum below far from overflowing a long long.
    if (text.IsEmpty() || text.GetLength() > 11)
        return FALSE;
    std::string narrow;
    text.ToUtf8(narrow);
    long long number = 0;
    size_t i = narrow[0] == '-' ? 1 : 0;
    // A lone minus sign, as left while a number is being typed, is no number.
    if (i == narrow.size())
        return FALSE;
    for (size_t k = i; k < narrow.size(); ++k) {
        if (narrow[k] < '0' || narrow[k] > '9')
            return FALSE;
        number = number * 10 + (narrow[k] - '0');
    }
    // The limit is on the digits without the sign, so -2147483648 is refused although an int could
    // hold it.
    if (number > 0x7FFFFFFF)
        return FALSE;
    *value = static_cast<int>(i == 1 ? -number : number);
    // Writing the number again refuses other spellings: "007" gives 7, which reads "7", and "-0"
    // gives "0". The output has already been set by then, so callers must go by the result.
    return NumberText(*value) == text;
}

int Clamp255(int value) { return std::clamp(value, 0, 255); }

// The chapter menu of a title shows unless "No Chapter Menu" leaves out a
// title of fewer than two chapters.
BOOL ChapterPageListed(const CDvdMenuModel& model, int title)
{
    if (model.m_bEnableChapterMenu)
        return TRUE;
    // A title for which the model returns no info counts as left out.
    const CDvdMenuTitleInfo* info = model.GetTitle(title);
    return info != nullptr && info->GetChapterCount() >= 2;
}

} // namespace

// Builds the row text from the item's index and role. Index 1 is a free item, index 2 belongs to
// the page itself, and from 3 on the items belong to titles, so index 5 with role 1 is the play
// button numbered 3. Other combinations give an empty text. The firstOfPage flag matters only for
// index 2 with role 0.
CString EditViewItemLabel(const CDvdMenuItem& item, BOOL firstOfPage)
{
    const int index = item.GetIndex();
    const int role = item.GetRole();
    if (index == 1)
        return LoadText(IDS_EDITVIEW_CUSTOM_ITEM);
    if (index == 2) {
        switch (role) {
        case 0:
            return LoadText(firstOfPage ? IDS_EDITVIEW_BACK : IDS_EDITVIEW_PAGE_LABEL);
        case 3:
            return LoadText(IDS_EDITVIEW_PREVIOUS_PAGE_BUTTON);
        case 4:
            return LoadText(IDS_EDITVIEW_NEXT_PAGE_BUTTON);
        case 5:
            return LoadText(IDS_EDITVIEW_TOP_PAGE_BUTTON);
        case 6:
            return LoadText(IDS_EDITVIEW_TITLE_MENU_BUTTON);
        default:
            return CString();
        }
    }
    if (index >= 3) {
        switch (role) {
        case 0:
            return FormatText(IDS_EDITVIEW_TITLE_LABEL, index - 2);
        case 1:
            return FormatText(IDS_EDITVIEW_PLAY_BUTTON, index - 2);
        case 2:
            return FormatText(IDS_EDITVIEW_CHAPTER_BUTTON, index - 2);
        default:
            return CString();
        }
    }
    return CString();
}

BEGIN_MESSAGE_MAP(CDlgDVDMenuEditView, CVekGuiDialog)
    ON_CONTROL(CBN_SELCHANGE, IDC_EDITVIEW_PAGES, &CDlgDVDMenuEditView::OnPageChosen)
    ON_BN_CLICKED(IDC_EDITVIEW_PREVIOUS, &CDlgDVDMenuEditView::OnPreviousPage)
    ON_CONTROL(BN_DOUBLECLICKED, IDC_EDITVIEW_PREVIOUS, &CDlgDVDMenuEditView::OnPreviousPage)
    ON_BN_CLICKED(IDC_EDITVIEW_NEXT, &CDlgDVDMenuEditView::OnNextPage)
    ON_CONTROL(BN_DOUBLECLICKED, IDC_EDITVIEW_NEXT, &CDlgDVDMenuEditView::OnNextPage)
    ON_BN_CLICKED(IDC_EDITVIEW_UNDO, &CDlgDVDMenuEditView::OnUndo)
    ON_BN_CLICKED(IDC_EDITVIEW_REDO, &CDlgDVDMenuEditView::OnRedo)
    ON_BN_CLICKED(IDC_EDITVIEW_SETTING, &CDlgDVDMenuEditView::OnSetting)
    ON_BN_CLICKED(IDC_EDITVIEW_KEEP_ASPECT, &CDlgDVDMenuEditView::OnKeepAspect)
    ON_BN_CLICKED(IDC_EDITVIEW_TV_VIEW, &CDlgDVDMenuEditView::OnTvView)
    ON_BN_CLICKED(IDC_EDITVIEW_SCREEN_GRID, &CDlgDVDMenuEditView::OnScreenGrid)
    ON_BN_CLICKED(IDC_EDITVIEW_ITEM_GRID, &CDlgDVDMenuEditView::OnItemGrid)
    ON_CONTROL(EN_CHANGE, IDC_EDITVIEW_LEFT, &CDlgDVDMenuEditView::OnGeometryChange)
    ON_CONTROL(EN_CHANGE, IDC_EDITVIEW_UP, &CDlgDVDMenuEditView::OnGeometryChange)
    ON_CONTROL(EN_CHANGE, IDC_EDITVIEW_WIDTH, &CDlgDVDMenuEditView::OnGeometryChange)
    ON_CONTROL(EN_CHANGE, IDC_EDITVIEW_HEIGHT, &CDlgDVDMenuEditView::OnGeometryChange)
    ON_NOTIFY(NM_DBLCLK, IDC_EDITVIEW_ITEMS, &CDlgDVDMenuEditView::OnListDblClk)
    ON_NOTIFY(NM_RCLICK, IDC_EDITVIEW_ITEMS, &CDlgDVDMenuEditView::OnListRClick)
    ON_NOTIFY(NM_CLICK, IDC_EDITVIEW_ITEMS, &CDlgDVDMenuEditView::OnListClick)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_EDITVIEW_ITEMS, &CDlgDVDMenuEditView::OnListItemChanged)
    ON_NOTIFY(LVN_KEYDOWN, IDC_EDITVIEW_ITEMS, &CDlgDVDMenuEditView::OnListKeyDown)
    ON_WM_SIZE()
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CDlgDVDMenuEditView::CDlgDVDMenuEditView(CDlgDVDMenu* mainDialog)
    : CVekGuiDialog(IDD_DVD_MENU_EDIT_VIEW, mainDialog)
    , m_pMainDialog(mainDialog)
{
    // One icon for each state of the screen grid button, loaded without LR_SHARED and therefore
    // owned here. One that fails to load stays null, which UpdateViewButtons and the destructor
    // check for.
    for (int i = 0; i < 4; ++i)
        m_gridIcons[i] = static_cast<HICON>(LoadImageW(
            AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_EDITVIEW_GRID_FIRST + i), IMAGE_ICON, 16, 16, 0));
}

CDlgDVDMenuEditView::~CDlgDVDMenuEditView()
{
    // The window goes first because its buttons still show the icons destroyed below.
    if (m_hWnd != nullptr)
        DestroyWindow();
    for (HICON icon : m_gridIcons)
        if (icon != nullptr)
            DestroyIcon(icon);
    for (HICON icon : m_ownedIcons)
        DestroyIcon(icon);
}

BOOL CDlgDVDMenuEditView::Create() { return CDialog::Create(IDD_DVD_MENU_EDIT_VIEW, m_pMainDialog); }

void CDlgDVDMenuEditView::DoDataExchange(CDataExchange* dx)
{
    DDX_Control(dx, IDC_EDITVIEW_PAGES, m_pages);
    DDX_Control(dx, IDC_EDITVIEW_PREVIOUS, m_previous);
    DDX_Control(dx, IDC_EDITVIEW_NEXT, m_next);
    DDX_Control(dx, IDC_EDITVIEW_UNDO, m_undo);
    DDX_Control(dx, IDC_EDITVIEW_REDO, m_redo);
    DDX_Control(dx, IDC_EDITVIEW_ITEMS, m_items);
    DDX_Control(dx, IDC_EDITVIEW_SETTING, m_setting);
    DDX_Control(dx, IDC_EDITVIEW_LEFT, m_left);
    DDX_Control(dx, IDC_EDITVIEW_UP, m_up);
    DDX_Control(dx, IDC_EDITVIEW_WIDTH, m_width);
    DDX_Control(dx, IDC_EDITVIEW_HEIGHT, m_height);
    DDX_Control(dx, IDC_EDITVIEW_KEEP_ASPECT, m_keepAspect);
    DDX_Control(dx, IDC_EDITVIEW_TV_VIEW, m_tvView);
    DDX_Control(dx, IDC_EDITVIEW_SCREEN_GRID, m_screenGrid);
    DDX_Control(dx, IDC_EDITVIEW_ITEM_GRID, m_itemGrid);
}

BOOL CDlgDVDMenuEditView::OnInitDialog()
{
    CVekGuiDialog::OnInitDialog();
    // Comes after the base call, which attaches the buttons it sends icons to, and before
    // SetImageList, which needs the image list it creates.
    LoadIcons();
    const BOOL lumen = IsLumenMode();
    // Each channel is clamped because RGB keeps only the low byte: 103 plus a tint of 200 is 303,
    // which would wrap to 47 instead of stopping at 255.
    const COLORREF back = lumen
        ? kLumenListColour
        : RGB(Clamp255(kListGrey[0] + g_nTintR), Clamp255(kListGrey[1] + g_nTintG), Clamp255(kListGrey[2] + g_nTintB));
    m_items.SetImageList(&m_images, LVSIL_SMALL);
    m_items.SetBkColor(back);
    m_items.SetTextBkColor(back);
    // The width is only a start; OnSize fits the column to the list's client area.
    m_items.InsertColumn(0, u"", LVCFMT_LEFT, 200);
    m_items.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE);
    for (CVekGuiEditCtrlEx* edit : { &m_left, &m_up, &m_width, &m_height }) {
        edit->SetMode(1);
        edit->SetMove(TRUE, 1, 1);
    }
    // The code is ignored, so this is simply the first full refresh.
    OnNotifyChange(0, 0);
    m_mover.Record(this, kAnchors);
    return TRUE;
}

void CDlgDVDMenuEditView::LoadIcons()
{
    const BOOL lumen = IsLumenMode();
    const auto load = [](UINT id, int side) {
        return static_cast<HICON>(
            LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, side, side, 0));
    };
    const std::pair<CButton*, UINT> buttons[] = {
        { &m_previous, IDI_EDITVIEW_PREVIOUS },
        { &m_next, IDI_EDITVIEW_NEXT },
        { &m_undo, lumen ? IDI_EDITVIEW_LUMEN_UNDO : IDI_EDITVIEW_UNDO },
        { &m_redo, lumen ? IDI_EDITVIEW_LUMEN_REDO : IDI_EDITVIEW_REDO },
        { &m_keepAspect, IDI_EDITVIEW_KEEP_ASPECT },
        { &m_tvView, IDI_EDITVIEW_TV_VIEW },
        { &m_itemGrid, IDI_EDITVIEW_ITEM_GRID },
    };
    for (const auto& [button, id] : buttons)
        if (const HICON icon = load(id, 16)) {
            // BM_SETIMAGE does not hand the icon over to the button, so it is kept here and
            // destroyed only after the window.
            m_ownedIcons.push_back(icon);
            button->SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
        }

    m_images.Create(16, 16, ILC_COLOR8, 0, 1);
    // The order fixes the image numbers RefreshItemList uses: 0 for text, 1 for a picture, 2 for a
    // button.
    UINT kinds[3] {};
    if (lumen) {
        kinds[0] = IDI_EDITVIEW_LUMEN_TEXT_ITEM;
        kinds[1] = IDI_EDITVIEW_LUMEN_PICTURE_ITEM;
        kinds[2] = IDI_EDITVIEW_LUMEN_BUTTON_ITEM;
    } else {
        kinds[0] = LoadText(IDS_EDITVIEW_TEXT_ICON_CHOICE) != u"0" ? IDI_EDITVIEW_TEXT_ITEM : IDI_EDITVIEW_TEXT_ITEM_PLAIN;
        kinds[1] = IDI_EDITVIEW_PICTURE_ITEM;
        kinds[2] = IDI_EDITVIEW_BUTTON_ITEM;
    }
    for (UINT id : kinds) {
        HICON icon = load(id, 16);
        if (icon == nullptr)
            continue;
        if (!lumen) {
            // The icon's colours follow the scheme, as the panel's do.
            ICONINFO info {};
            // GetIconInfo creates new bitmaps that the caller must delete. CreateIconIndirect
            // copies them, so both can go afterwards whether or not the tinted icon was made; if
            // it was not, the untinted icon stays in use.
            if (GetIconInfo(icon, &info)) {
                info.hbmColor = TintBitmap(info.hbmColor);
                if (const HICON tinted = CreateIconIndirect(&info)) {
                    DestroyIcon(icon);
                    icon = tinted;
                }
                if (info.hbmColor != nullptr)
                    DeleteObject(info.hbmColor);
                if (info.hbmMask != nullptr)
                    DeleteObject(info.hbmMask);
            }
        }
        m_images.Add(icon);
        // The image list has its own copy by now.
        DestroyIcon(icon);
    }
}

BOOL CDlgDVDMenuEditView::PreTranslateMessage(MSG* msg)
{
    // The tooltip window exists only after its timer has fired, hence the handle check. The
    // message is relayed before the base call, which may consume it.
    if (msg != nullptr && m_toolTip.GetSafeHwnd() != nullptr)
        m_toolTip.RelayEvent(msg);
    return CVekGuiDialog::PreTranslateMessage(msg);
}

CDvdMenuDocument* CDlgDVDMenuEditView::Document() const
{
    return m_pMainDialog != nullptr ? &m_pMainDialog->m_Doc : nullptr;
}

BOOL CDlgDVDMenuEditView::IsLumenMode() const { return Document() != nullptr && Document()->IsLumenMode(); }

// The last argument decides whether this window or null is passed along as the sender; only a
// multiple selection is announced with null.
void CDlgDVDMenuEditView::Announce(int code, LPARAM param, BOOL fromThisPage)
{
    m_pMainDialog->NotifyChange(code, param, fromThisPage ? static_cast<CWnd*>(this) : nullptr);
}

void CDlgDVDMenuEditView::RedrawCanvas()
{
    if (CDvdMenuCanvas* canvas = Document() != nullptr ? Document()->GetCanvas() : nullptr)
        canvas->Redraw();
}

// The full refresh.

void CDlgDVDMenuEditView::OnNotifyChange(int, LPARAM)
{
    // Notifications can come before the window is created; there is nothing to refresh then.
    if (m_hWnd == nullptr || Document() == nullptr)
        return;
    // Changing rows makes the list send LVN_ITEMCHANGED at once. While this flag is set
    // OnListItemChanged drops them; otherwise the refresh would start the timer and send the
    // selection back as if the user had made it.
    m_bRefreshing = TRUE;
    RefreshPageList();
    RefreshItemList();
    m_bRefreshing = FALSE;
    // From here on the code reads the list's selection, so it must follow RefreshItemList.
    m_setting.EnableWindow(GetSelectedCount() == 1);
    RefreshPageButtons();
    const CUndoHistory& history = Document()->GetUndoHistory();
    // Undo needs a state before the current one and redo one after it. With three states and
    // current at 2, undo is on and redo is off, since 2 + 1 is not below 3; at 0 it is the other
    // way round.
    m_undo.EnableWindow(history.GetCurrent() >= 1);
    m_redo.EnableWindow(history.GetCurrent() + 1 < history.GetCount());
    RefreshGeometry();
    UpdateViewButtons();
}

// Updates the combo box in place instead of refilling it. The index i runs over the document's
// pages and k over the entries shown, so k falls behind whenever a page is left out.
void CDlgDVDMenuEditView::RefreshPageList()
{
    CDvdMenuDocument& doc = *Document();
    const CDvdMenuModel& model = doc.GetModel();
    const BOOL lumen = doc.IsLumenMode();
    int currentTitle = -1, currentPage = -1;
    // Index -1 asks for the current page. If there is none, no entry gets selected.
    const BOOL hasCurrent = doc.GetPageAt(-1, &currentTitle, &currentPage);
    int selection = -1;
    int k = 0;
    // With the menu switched off the loop does not run, k stays 0 and the list is emptied below.
    for (int i = 0; model.m_bEnableMenu && i < doc.GetPageCount(); ++i) {
        int title = 0, page = 0;
        if (!doc.GetPageAt(i, &title, &page))
            break;
        CString text;
        if (title < 0) {
            if (!doc.IsTitleMenuShown(FALSE))
                continue;
            text = page == 0 ? LoadText(IDS_EDITVIEW_TITLE_MENU) : FormatText(IDS_EDITVIEW_TITLE_MENU_PAGE, page + 1);
        } else {
            if (!ChapterPageListed(model, title))
                continue;
            if (lumen)
                text = FormatText(IDS_EDITVIEW_LUMEN_PAGE, page + 1);
            else if (page == 0)
                text = FormatText(IDS_EDITVIEW_CHAPTER_MENU, title + 1);
            else
                text = FormatText(IDS_EDITVIEW_CHAPTER_MENU_PAGE, title + 1, page + 1);
        }
        const LPARAM data = PageEntryData(title, page);
        // An entry is kept only when its data is the same too: equal texts
        // (Lumen mode's "Page %d") can stand for other pages after a change.
        if (k < m_pages.GetCount()) {
            CString shown;
            m_pages.GetLBText(k, shown);
            if (shown != text || static_cast<LPARAM>(m_pages.GetItemData(k)) != data) {
                // A combo box cannot change an entry's text, so the entry is replaced at the same
                // position. That may drop the selection, which is set again at the end.
                m_pages.DeleteString(static_cast<UINT>(k));
                m_pages.InsertString(k, text);
            }
        } else {
            // Lands at position k only in an unsorted combo box; the item data set below relies on
            // that.
            m_pages.AddString(text);
        }
        m_pages.SetItemData(k, static_cast<DWORD_PTR>(data));
        if (hasCurrent && title == currentTitle && page == currentPage)
            selection = k;
        ++k;
    }
    while (m_pages.GetCount() > k)
        m_pages.DeleteString(static_cast<UINT>(m_pages.GetCount() - 1));
    // SetCurSel sends no CBN_SELCHANGE, so this does not come back as a page choice through
    // OnPageChosen.
    if (m_pages.GetCurSel() != selection)
        m_pages.SetCurSel(selection);
}

void CDlgDVDMenuEditView::RefreshItemList()
{
    CDvdMenuDocument& doc = *Document();
    // Maps list rows to document item numbers. If item 2 of five is hidden, rows holds 0, 1, 3, 4
    // and row 2 stands for item 3. The number is stored as the row's item data, which the
    // selection getters return.
    std::vector<int> rows;
    for (int i = 0; i < doc.GetItemCount(); ++i)
        if (const CDvdMenuItem* item = doc.GetItem(i); item != nullptr && item->IsVisible())
            rows.push_back(i);
    for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
        const CDvdMenuItem& item = *doc.GetItem(rows[k]);
        // The first item means document item 0, not the first visible row. The added space is part
        // of the text compared below, so it must be the same in both places.
        const CString text = EditViewItemLabel(item, rows[k] == 0) + u" ";
        // A role other than 0 wins over the kind: a picture that serves as a button gets the
        // button image.
        const int image = item.GetRole() != 0 ? 2 : (item.GetKind() == MENU_ITEM_PICTURE ? 1 : 0);
        if (k >= m_items.GetItemCount()) {
            m_items.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, k, text, 0, 0, image, rows[k]);
            continue;
        }
        LVITEMW shown {};
        shown.mask = LVIF_IMAGE | LVIF_PARAM;
        shown.iItem = k;
        m_items.GetItem(&shown);
        // Rewritten when the row's item differs as well: free items all
        // read "Custom Item".
        if (m_items.GetItemText(k, 0) != text || shown.iImage != image || shown.lParam != rows[k]) {
            // LVITEMW takes a pointer to writable text, so a copy is made that lives until SetItem
            // returns.
            std::u16string buffer(text.GetString());
            LVITEMW row {};
            row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
            row.iItem = k;
            row.pszText = buffer.data();
            row.iImage = image;
            row.lParam = rows[k];
            m_items.SetItem(&row);
        }
    }
    while (m_items.GetItemCount() > static_cast<int>(rows.size()))
        m_items.DeleteItem(m_items.GetItemCount() - 1);
    // Selection is copied in a pass of its own, once the rows stand for the right items, and only
    // where it differs from the document's flag.
    for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
        const BOOL selected = (doc.GetItem(rows[k])->GetFlags() & MENU_ITEM_SELECTED) != 0;
        if ((m_items.GetItemState(k, LVIS_SELECTED) != 0) != (selected != FALSE))
            m_items.SetItemState(k, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
}

void CDlgDVDMenuEditView::RefreshPageButtons()
{
    CDvdMenuDocument& doc = *Document();
    // Read before the buttons change, because the question below is whether the focus was on the
    // one being disabled.
    const HWND focus = ::GetFocus();
    const struct {
        CVekGuiButton& button;
        CVekGuiButton& other;
        int step;
    } buttons[] = { { m_previous, m_next, -1 }, { m_next, m_previous, 1 } };
    for (const auto& [button, other, step] : buttons) {
        const BOOL possible = doc.MovePage(step, TRUE, FALSE, FALSE);
        button.EnableWindow(possible);
        if (!possible && focus == button.GetSafeHwnd()) {
            // The focus leaves the disabled button, for the other one when
            // it can take it.
            if (const HWND next = GetNextDlgTabItem(m_hWnd, focus, step > 0))
                ::SetFocus(next);
            if (other.IsWindowEnabled())
                other.SetFocus();
        }
    }
}

void CDlgDVDMenuEditView::RefreshGeometry()
{
    CDvdMenuDocument& doc = *Document();
    CVekGuiEditCtrlEx* edits[4] = { &m_left, &m_up, &m_width, &m_height };
    const int selected = GetSelectedItem();
    const CDvdMenuItem* item = selected >= 0 ? doc.GetItem(selected) : nullptr;
    // With no item or several selected there is no single rectangle to show, so the edits are
    // emptied and disabled.
    if (item == nullptr) {
        for (CVekGuiEditCtrlEx* edit : edits) {
            CString shown;
            edit->GetWindowText(shown);
            if (!shown.IsEmpty())
                edit->SetWindowText(u"");
            edit->EnableWindow(FALSE);
        }
        m_keepAspect.EnableWindow(FALSE);
        m_keepAspect.ShowWindow(SW_HIDE);
        return;
    }
    const RECT rect = item->GetRect();
    const SIZE page = doc.GetPageSize();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int values[4] = { static_cast<int>(rect.left), static_cast<int>(rect.top), width, height };
    // Each limit keeps the other value of its pair fixed. On a page 720 wide, an item at 100 with
    // a width of 200 can go to 520 at most on the left, or grow to a width of 620.
    const int maxima[4] = { static_cast<int>(page.cx) - width, static_cast<int>(page.cy) - height,
        static_cast<int>(page.cx - rect.left), static_cast<int>(page.cy - rect.top) };
    const BOOL unlocked = (item->GetFlags() & MENU_ITEM_FIXED) == 0;
    for (int i = 0; i < 4; ++i) {
        const CString text = NumberText(values[i]);
        CString shown;
        edits[i]->GetWindowText(shown);
        // Writing an equal text would raise EN_CHANGE again and move the caret in the edit the
        // user is typing in.
        if (shown != text)
            edits[i]->SetWindowText(text);
        edits[i]->SetSelection(1, maxima[i]);
        edits[i]->EnableWindow(unlocked);
    }
    // The aspect button is offered for pictures that are not fixed and hidden otherwise.
    const BOOL aspect = unlocked && item->GetKind() == MENU_ITEM_PICTURE;
    m_keepAspect.EnableWindow(aspect);
    m_keepAspect.ShowWindow(aspect ? SW_SHOW : SW_HIDE);
    if (aspect)
        m_keepAspect.SetCheck(item->GetKeepAspect() ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgDVDMenuEditView::UpdateViewButtons()
{
    // The clamp keeps the index within the four icons.
    if (const HICON icon = m_gridIcons[std::clamp(m_nScreenGrid, 0, 3)])
        m_screenGrid.SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    if (GetSelectedCount() == 1) {
        m_itemGrid.ShowWindow(SW_SHOW);
        // Checked only while the selected item is the one whose guides are on; selecting another
        // item clears the check but leaves the guides as they are.
        m_itemGrid.SetCheck(m_nItemGridItem != 0 && GetSelectedItem() == m_nItemGridItem ? BST_CHECKED : BST_UNCHECKED);
    } else {
        m_itemGrid.ShowWindow(SW_HIDE);
    }
}

// The list's rows.

int CDlgDVDMenuEditView::GetSelectedCount() const
{
    // Gives 0 until the list control is attached, which lets callers run before the dialog is set
    // up.
    return m_items.GetSafeHwnd() != nullptr ? static_cast<int>(m_items.GetSelectedCount()) : 0;
}

// Returns the document's item number, not the row, and -1 unless exactly one row is selected.
int CDlgDVDMenuEditView::GetSelectedItem() const
{
    if (GetSelectedCount() != 1)
        return -1;
    const int row = m_items.GetNextItem(-1, LVNI_SELECTED);
    return row >= 0 ? static_cast<int>(m_items.GetItemData(row)) : -1;
}

int CDlgDVDMenuEditView::GetFocusedItem() const
{
    if (m_items.GetSafeHwnd() == nullptr)
        return -1;
    // The focused row need not be selected, so this can give an item where GetSelectedItem gives
    // -1.
    const int row = m_items.GetNextItem(-1, LVNI_FOCUSED);
    return row >= 0 ? static_cast<int>(m_items.GetItemData(row)) : -1;
}

void CDlgDVDMenuEditView::SyncSelection()
{
    if (Document() == nullptr || m_items.GetSafeHwnd() == nullptr)
        return;
    const int count = GetSelectedCount();
    if (count <= 1) {
        // An empty selection is announced as item -1.
        Announce(DVDMENU_CHANGE_ITEM_CHOSEN, count == 1 ? GetSelectedItem() : -1, TRUE);
    } else {
        std::vector<int> items;
        for (int row = m_items.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_items.GetNextItem(row, LVNI_SELECTED))
            items.push_back(static_cast<int>(m_items.GetItemData(row)));
        // The message carries the address of a local vector. It is valid only until Announce
        // returns, so receivers must copy what they want to keep, and the call must not become a
        // posted message.
        Announce(DVDMENU_CHANGE_ITEMS_CHOSEN, reinterpret_cast<LPARAM>(&items), FALSE);
    }
    RedrawCanvas();
}

// Pages.

void CDlgDVDMenuEditView::OnPageChosen()
{
    CDvdMenuDocument* doc = Document();
    const int entry = m_pages.GetCurSel();
    if (doc == nullptr || entry < 0)
        return;
    int title = 0, page = 0;
    DecodePageEntry(static_cast<LPARAM>(m_pages.GetItemData(entry)), &title, &page);
    int currentTitle = -1, currentPage = -1;
    if (!doc->GetPageAt(-1, &currentTitle, &currentPage))
        return;
    const int chosen = doc->FindPageIndex(title, page);
    const int current = doc->FindPageIndex(currentTitle, currentPage);
    // Besides sparing a needless move, refusing the current page guarantees that the loop below
    // reaches the chosen one.
    if (chosen < 0 || current < 0 || chosen == current)
        return;
    const CDvdMenuModel& model = doc->GetModel();
    int steps = 0;
    if (model.m_bEnableChapterMenu) {
        steps = chosen - current;
    } else {
        // The pages the list leaves out are not steps of the sequence the
        // main dialog walks.
        const int direction = chosen > current ? 1 : -1;
        // Counts the listed pages after the current one up to and including the chosen one. Going
        // from index 1 to 4 with page 3 left out gives 2 steps, not 3; going back the count is
        // negative.
        for (int i = current + direction; ; i += direction) {
            int t = 0, p = 0;
            if (doc->GetPageAt(i, &t, &p) && (t < 0 || ChapterPageListed(model, t)))
                steps += direction;
            if (i == chosen)
                break;
        }
    }
    Announce(DVDMENU_CHANGE_MENU_PAGE, steps, TRUE);
}

void CDlgDVDMenuEditView::OnPreviousPage() { Announce(DVDMENU_CHANGE_MENU_PAGE, -1, TRUE); }
void CDlgDVDMenuEditView::OnNextPage() { Announce(DVDMENU_CHANGE_MENU_PAGE, 1, TRUE); }
// Undo and redo are posted, so the click handler has returned before the main dialog acts on them.
void CDlgDVDMenuEditView::OnUndo() { m_pMainDialog->PostMessage(WM_DVDMENU_UNDO); }
void CDlgDVDMenuEditView::OnRedo() { m_pMainDialog->PostMessage(WM_DVDMENU_REDO); }

// The item.

void CDlgDVDMenuEditView::OnGeometryChange()
{
    CDvdMenuDocument* doc = Document();
    const int selected = GetSelectedItem();
    CDvdMenuItem* item = doc != nullptr && selected >= 0 ? doc->GetItem(selected) : nullptr;
    if (item == nullptr)
        return;
    // EN_CHANGE also arrives when RefreshGeometry writes the edits. Only a change made while one
    // of the four has the focus counts as typing.
    const HWND focus = ::GetFocus();
    CVekGuiEditCtrlEx* edits[4] = { &m_left, &m_up, &m_width, &m_height };
    if (std::none_of(std::begin(edits), std::end(edits), [focus](CVekGuiEditCtrlEx* e) { return e->GetSafeHwnd() == focus; }))
        return;
    int values[4] {};
    // All four edits must hold a number. While one is empty or half typed the item keeps its
    // rectangle.
    for (int i = 0; i < 4; ++i)
        if (!CleanInteger(*edits[i], &values[i]))
            return;
    // The ranges bound dragging only: a typed rectangle that is empty or
    // leaves the page would size the item's images from it.
    const SIZE page = doc->GetPageSize();
    // The edits hold a size, the item a right and bottom edge: 10, 20, 100, 50 becomes a rectangle
    // from 10, 20 to 110, 70.
    const RECT rect { values[0], values[1], values[0] + values[2], values[1] + values[3] };
    if (values[2] < 1 || values[3] < 1 || rect.left < 0 || rect.top < 0 || rect.right > page.cx || rect.bottom > page.cy)
        return;
    item->SetRect(rect);
    // The overlap marks depend on the new rectangle, so they are renewed before the others are
    // told.
    doc->MarkOverlappingButtons();
    Announce(DVDMENU_CHANGE_ITEM, selected, TRUE);
}

void CDlgDVDMenuEditView::OnKeepAspect()
{
    CDvdMenuDocument* doc = Document();
    const int selected = GetSelectedItem();
    CDvdMenuItem* item = doc != nullptr && selected >= 0 ? doc->GetItem(selected) : nullptr;
    if (item == nullptr)
        return;
    // The item decides, not the button: its setting is inverted and the check is set to match.
    // Anything but a picture counts as not keeping its aspect, so it is switched on.
    const BOOL keep = item->GetKind() == MENU_ITEM_PICTURE && item->GetKeepAspect();
    m_keepAspect.SetCheck(keep ? BST_UNCHECKED : BST_CHECKED);
    item->SetKeepAspect(!keep);
    // For an item with a frame file the composed image was made with the old setting and has to be
    // made again.
    if (!item->GetFrameFile().IsEmpty())
        item->GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
    Announce(DVDMENU_CHANGE_ITEM, selected, TRUE);
}

void CDlgDVDMenuEditView::OnSetting()
{
    const int row = m_items.GetNextItem(-1, LVNI_SELECTED);
    // Takes the first selected row. A double-click gets here too, even when the Setting button is
    // disabled, and one on empty space can find no row at all.
    if (row < 0 || Document() == nullptr)
        return;
    Announce(DVDMENU_CHANGE_OPEN_ITEM, static_cast<LPARAM>(m_items.GetItemData(row)), TRUE);
}

// The view aids.

void CDlgDVDMenuEditView::OnTvView()
{
    if (CDvdMenuCanvas* canvas = Document() != nullptr ? Document()->GetCanvas() : nullptr)
        canvas->m_bSafeAreaZoom = m_tvView.GetCheck() == BST_CHECKED;
    // The canvas is not redrawn from here; the announcement follows once the flag is set.
    Announce(DVDMENU_CHANGE_PAGE_SHOWN, 0, TRUE);
}

void CDlgDVDMenuEditView::OnScreenGrid()
{
    // With an item's guides on, the click only takes them away.
    if (m_nItemGridItem == 0)
        m_nScreenGrid = (m_nScreenGrid + 1) % 4;
    // Cleared even without a canvas, so that the button state and the next click agree. The
    // positive grid step written below then replaces a negative item number.
    m_nItemGridItem = 0;
    if (CDvdMenuCanvas* canvas = Document() != nullptr ? Document()->GetCanvas() : nullptr) {
        canvas->m_nGrid = kEditViewGridSteps[m_nScreenGrid];
        canvas->Redraw();
    }
    UpdateViewButtons();
}

void CDlgDVDMenuEditView::OnItemGrid()
{
    const int selected = GetSelectedItem();
    // Item 0 has no guides: 0 means none.
    m_nItemGridItem = m_nItemGridItem == selected || selected <= 0 ? 0 : selected;
    if (CDvdMenuCanvas* canvas = Document() != nullptr ? Document()->GetCanvas() : nullptr) {
        // One canvas field carries both aids: a grid step from the table, or a negated item number
        // for guides, such as -3 for item 3. Turning the guides off brings back the screen grid
        // chosen before.
        canvas->m_nGrid = m_nItemGridItem == 0 ? kEditViewGridSteps[m_nScreenGrid] : -m_nItemGridItem;
        canvas->Redraw();
    }
    UpdateViewButtons();
}

// The list.

void CDlgDVDMenuEditView::OnListDblClk(NMHDR*, LRESULT* result)
{
    *result = 0;
    OnSetting();
}

void CDlgDVDMenuEditView::OnListRClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    // The selection is sent at once rather than after the timer, so the document has it before the
    // posted menu message is handled.
    SyncSelection();
    m_pMainDialog->PostMessage(WM_DVDMENU_ITEMMENU, 1);
}

void CDlgDVDMenuEditView::OnListClick(NMHDR*, LRESULT* result) { *result = 0; }

void CDlgDVDMenuEditView::OnListItemChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (m_bRefreshing)
        return;
    // The last of a run of changes (a click, a shift-click, a key held)
    // reaches the document.
    KillTimer(kEditViewSelectionTimer);
    // Each further change restarts the delay, so SyncSelection runs once the selection has been
    // quiet for that long.
    SetTimer(kEditViewSelectionTimer, kEditViewSelectionDelay, nullptr);
}

void CDlgDVDMenuEditView::OnListKeyDown(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
    // Posted, so the list has finished with the key before its rows are removed.
    if (key->wVKey == VK_DELETE && GetSelectedCount() > 0)
        m_pMainDialog->PostMessage(WM_COMMAND, ID_ITEM_REMOVE);
}

void CDlgDVDMenuEditView::OnSize(UINT type, int cx, int cy)
{
    CVekGuiDialog::OnSize(type, cx, cy);
    m_mover.Move(TRUE);
    // WM_SIZE can arrive before the list is attached. The single column then follows the client
    // width, which leaves out the scroll bar.
    if (m_items.GetSafeHwnd() != nullptr) {
        RECT client {};
        m_items.GetClientRect(&client);
        m_items.SetColumnWidth(0, client.right - client.left);
    }
}

void CDlgDVDMenuEditView::OnShowWindow(BOOL show, UINT status)
{
    CVekGuiDialog::OnShowWindow(show, status);
    // Set again whenever the panel is shown; CreateToolTips does nothing when the tips already
    // exist.
    if (show)
        SetTimer(kEditViewToolTipTimer, kEditViewToolTipDelay, nullptr);
}

void CDlgDVDMenuEditView::OnTimer(UINT_PTR id)
{
    // Both timers are used once. They are stopped before their work, so that they cannot fire
    // again while it is going on.
    if (id == kEditViewSelectionTimer) {
        KillTimer(id);
        SyncSelection();
    } else if (id == kEditViewToolTipTimer) {
        KillTimer(id);
        CreateToolTips();
    }
    CVekGuiDialog::OnTimer(id);
}

void CDlgDVDMenuEditView::CreateToolTips()
{
    // A failed creation leaves no window, so the next time the panel is shown it is tried again.
    if (m_toolTip.GetSafeHwnd() != nullptr || !m_toolTip.Create(this))
        return;
    m_toolTip.SetTimes();
    m_toolTip.Activate(TRUE);
    // The offsets are positions in a run of string ids, so a new tool needs its text at the
    // matching place in the resources.
    const std::pair<CWnd*, UINT> tools[] = {
        { &m_items, IDS_EDITVIEW_TIP_FIRST + 0 },
        { &m_setting, IDS_EDITVIEW_TIP_FIRST + 1 },
        { &m_left, IDS_EDITVIEW_TIP_FIRST + 2 },
        { &m_up, IDS_EDITVIEW_TIP_FIRST + 3 },
        { &m_width, IDS_EDITVIEW_TIP_FIRST + 4 },
        { &m_height, IDS_EDITVIEW_TIP_FIRST + 5 },
        { &m_pages, IDS_EDITVIEW_TIP_FIRST + 6 },
        { &m_previous, IDS_EDITVIEW_TIP_FIRST + 7 },
        { &m_next, IDS_EDITVIEW_TIP_FIRST + 8 },
        { &m_undo, IDS_EDITVIEW_TIP_FIRST + 9 },
        { &m_redo, IDS_EDITVIEW_TIP_FIRST + 10 },
        { &m_keepAspect, IDS_EDITVIEW_TIP_FIRST + 11 },
        { &m_tvView, IDS_EDITVIEW_TIP_FIRST + 12 },
        { &m_screenGrid, IDS_EDITVIEW_TIP_FIRST + 13 },
        { &m_itemGrid, IDS_EDITVIEW_TIP_FIRST + 14 },
    };
    for (const auto& [tool, text] : tools)
        m_toolTip.AddToolWithShortcut(tool, text);
}
