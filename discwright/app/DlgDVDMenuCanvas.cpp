// The main dialog's side of editing on the canvas: the canvas has no window
// of its own, so the dialog takes the mouse over control 1376, turns the
// pointer into canvas coordinates and hands it on; the item context menu
// and its commands; the keys of the Edit page, with the input method's
// text for the item being edited; the page and undo shortcuts through the
// thread's keyboard hook; and the page step of Ctrl+Tab.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/app/CDlgDVDMenuFile.h"
#include "discwright/app/CDlgDVDMenuFileItem.h"

#include "discwright/app/DlgDVDMenuTargets.h"
#include "discwright/app/IDvdMenuEditViewPage.h"
#include "discwright/common/KeyHookState.h"
#include "discwright/app/item/CDlgDVDMenuItem.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CUndoHistory.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/Imm.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace dvdmenu;

HHOOK g_hKeyHook = nullptr;

CKeyHook::~CKeyHook()
{
    g_bHookEnabled = FALSE;
    if (g_hKeyHook != nullptr) {
        UnhookWindowsHookEx(g_hKeyHook);
        g_hKeyHook = nullptr;
    }
}

namespace {

// The Edit page's toggles that its keys click: the item grid and TV view.
constexpr int kEditPageGridButton = 1103;
constexpr int kEditPageTvViewCheck = 1515;
// Modifiers as the canvas takes them with a key.
constexpr LPARAM kModifierCtrl = 1;
constexpr LPARAM kModifierShift = 2;
constexpr LPARAM kModifierAlt = 4;
// The longest input-method result taken at once.
constexpr int kMaxImeResult = 1024;
// The Write page's drive rescan after a device arrived or went.
constexpr UINT kDriveRescanDelay = 200;
// The item menu's Placement popup, which has no command of its own.
constexpr UINT kPlacementPopupPosition = 2;

bool KeyHeld(int key) { return GetKeyState(key) < 0; }

// Far enough to reach either end of the Movie page's rows.
constexpr int kRowScrollToEnd = 1000;

LPARAM HeldModifiers()
{
    return (KeyHeld(VK_CONTROL) ? kModifierCtrl : 0) | (KeyHeld(VK_SHIFT) ? kModifierShift : 0)
        | (KeyHeld(VK_MENU) ? kModifierAlt : 0);
}

void EnableEntry(CMenu& menu, UINT item, UINT by, bool enabled)
{
    menu.EnableMenuItem(item, by | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The input method's string `index` of the context, in UTF-16 units (at
// most `limit`); empty when there is none.
std::u16string CompositionString(HIMC context, DWORD index, int limit)
{
    const LONG bytes = ImmGetCompositionStringW(context, index, nullptr, 0);
    if (bytes <= 0)
        return {};
    std::u16string text(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
    if (static_cast<int>(text.size()) > limit)
        text.resize(static_cast<size_t>(limit));
    const LONG read = ImmGetCompositionStringW(context, index, text.data(),
        static_cast<DWORD>(text.size() * sizeof(char16_t)));
    text.resize(read > 0 ? static_cast<size_t>(read) / sizeof(char16_t) : 0);
    return text;
}

std::vector<BYTE> CompositionAttributes(HIMC context, size_t count)
{
    std::vector<BYTE> attributes(count, ATTR_INPUT);
    if (count == 0)
        return attributes;
    const LONG read = ImmGetCompositionStringW(context, GCS_COMPATTR, attributes.data(), static_cast<DWORD>(count));
    if (read < static_cast<LONG>(count))
        std::fill(attributes.begin() + std::max<LONG>(read, 0), attributes.end(), ATTR_INPUT);
    return attributes;
}

} // namespace

// The hook.

LRESULT KeyboardHookProc(int code, WPARAM key, LPARAM flags)
{
    // While a modal dialog or a message box runs, the main dialog is
    // disabled: their loops would dispatch what is posted here, and an undo
    // then would take the model from under the dialog that edits it.
    const HWND target = g_hHookTarget;
    if (code < 0 || code == HC_NOREMOVE || !g_bHookEnabled || target == nullptr || !IsWindow(target)
        || !IsWindowEnabled(target))
        return CallNextHookEx(g_hKeyHook, code, key, flags);
    const bool keyDown = (static_cast<DWORD>(flags) & 0x80000000u) == 0;
    if (!keyDown || !KeyHeld(VK_CONTROL))
        return CallNextHookEx(g_hKeyHook, code, key, flags);
    UINT message = 0;
    WPARAM parameter = 0;
    switch (key) {
    case VK_TAB:
        message = WM_DVDMENU_NEXTPAGE;
        parameter = static_cast<WPARAM>(KeyHeld(VK_SHIFT) ? -1 : 1);
        break;
    case 'Z':
        message = WM_DVDMENU_UNDO;
        break;
    case 'Y':
        message = WM_DVDMENU_REDO;
        break;
    default:
        CallNextHookEx(g_hKeyHook, code, key, flags);
        return 0;
    }
    PostMessageW(target, message, parameter, 0);
    CallNextHookEx(g_hKeyHook, code, key, flags);
    return 1;
}

// Pointer and cursor.

BOOL CDlgDVDMenu::CursorOnCanvas(POINT* point) const
{
    POINT cursor {};
    GetCursorPos(&cursor);
    cursor.x -= m_SnapOffset.x;
    cursor.y -= m_SnapOffset.y;
    RECT rect {};
    m_canvasStatic.GetWindowRect(&rect);
    if (point != nullptr)
        *point = POINT { cursor.x - rect.left, cursor.y - rect.top };
    return cursor.x >= rect.left && cursor.x < rect.right && cursor.y >= rect.top && cursor.y < rect.bottom;
}

void CDlgDVDMenu::ApplySnapOffset(POINT offset)
{
    if (offset.x == m_SnapOffset.x && offset.y == m_SnapOffset.y)
        return;
    // The pointer shows the snapped place; the handlers take it back off.
    POINT cursor {};
    GetCursorPos(&cursor);
    const POINT previous = m_SnapOffset;
    m_SnapOffset = offset;
    SetCursorPos(cursor.x - previous.x + offset.x, cursor.y - previous.y + offset.y);
}

void CDlgDVDMenu::UpdateCanvasCursor(POINT point)
{
    POINT offset {};
    if (CDvdMenuCanvas* canvas = m_Doc.GetCanvas(); canvas != nullptr && canvas->OnSetCursor(point, &offset))
        ApplySnapOffset(offset);
}

BOOL CDlgDVDMenu::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    POINT point {};
    POINT offset {};
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (!m_bRightButton && canvas != nullptr && CursorOnCanvas(&point) && canvas->OnSetCursor(point, &offset)) {
        ApplySnapOffset(offset);
        return TRUE;
    }
    ApplySnapOffset(POINT {});
    return CVekGuiDialog::OnSetCursor(wnd, hitTest, message);
}

// Mouse.

void CDlgDVDMenu::OnMouseMove(UINT flags, CPoint point)
{
    POINT at {};
    const BOOL over = CursorOnCanvas(&at);
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (m_bRightButton || (!m_bDragging && !over) || canvas == nullptr) {
        CVekGuiDialog::OnMouseMove(flags, point);
        return;
    }
    canvas->OnMouseMove(at, TRUE);
    UpdateCanvasCursor(at);
}

void CDlgDVDMenu::OnLButtonDown(UINT flags, CPoint point)
{
    POINT at {};
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (canvas == nullptr || !CursorOnCanvas(&at)) {
        CVekGuiDialog::OnLButtonDown(flags, point);
        return;
    }
    m_canvasStatic.SetFocus();
    if (m_Doc.EndTextEdit())
        RefreshCanvas();
    // The canvas takes nothing without a document or outside the Edit page.
    if (canvas->OnLButtonDown(at, IsItemPanelVisible()) < 0)
        return;
    SetCapture(m_hWnd);
    m_bDragging = 1;
    const int item = m_Doc.GetLastSelectedItem();
    NotifyChange(DVDMENU_CHANGE_SELECTION, item);
    if (IsTextOrPicture(m_Doc.GetItem(item)))
        m_nItemDialogItem = item;
}

void CDlgDVDMenu::OnLButtonUp(UINT flags, CPoint point)
{
    ReleaseCapture();
    POINT at {};
    const BOOL over = CursorOnCanvas(&at);
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (canvas == nullptr || (!m_bDragging && !over)) {
        CVekGuiDialog::OnLButtonUp(flags, point);
        return;
    }
    m_bDragging = 0;
    canvas->OnLButtonUp(at);
    UpdateCanvasCursor(at);
}

void CDlgDVDMenu::OnRButtonDown(UINT flags, CPoint point)
{
    m_bRightButton = 1;
    POINT at {};
    const BOOL over = CursorOnCanvas(&at);
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    if (canvas != nullptr && canvas->m_bDragActive) {
        // The drag is given up: the items go back, no menu.
        canvas->OnRButtonDown(at, FALSE);
        return;
    }
    if (canvas != nullptr && m_Doc.IsEditingAllowed() && over) {
        canvas->OnRButtonDown(at, TRUE);
        PostMessage(WM_DVDMENU_ITEMMENU, 0, 0);
    }
    CVekGuiDialog::OnRButtonDown(flags, point);
}

void CDlgDVDMenu::OnRButtonUp(UINT flags, CPoint point)
{
    m_bRightButton = 0;
    CVekGuiDialog::OnRButtonUp(flags, point);
}

void CDlgDVDMenu::OnLButtonDblClk(UINT flags, CPoint point)
{
    if (!CursorOnCanvas(nullptr)) {
        CVekGuiDialog::OnLButtonDblClk(flags, point);
        return;
    }
    OpenItemSettings(m_Doc.GetLastSelectedItem());
}

void CDlgDVDMenu::OpenItemSettings(int item)
{
    if (m_Doc.GetItem(item) == nullptr)
        return;
    NotifyChange(DVDMENU_CHANGE_SELECTION, item);
    if (IsTextOrPicture(m_Doc.GetItem(item))) {
        if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr)
            m_pItemDialog->ShowWindow(SW_SHOW);
        m_nItemDialogItem = item;
    }
    NotifyTargets(DVDMENU_CHANGE_OPEN_ITEM, item, nullptr, kTargetStyle | kTargetItem | kTargetCommand);
}

// The item menu and its commands.

int CDlgDVDMenu::EditPageFocusedItem() const
{
    const auto* page = dynamic_cast<const IDvdMenuEditViewPage*>(m_pEditPage.get());
    return page != nullptr ? page->GetFocusedItem() : -1;
}

LRESULT CDlgDVDMenu::OnItemMenu(WPARAM fromEditPage, LPARAM)
{
    POINT at {};
    GetCursorPos(&at);
    at.x -= m_SnapOffset.x;
    at.y -= m_SnapOffset.y;
    CMenu bar;
    CMenu* menu = bar.LoadMenu(IDR_DVDMENU_ITEM) ? bar.GetSubMenu(0) : nullptr;
    if (menu == nullptr) {
        m_bRightButton = 0;
        return 0;
    }
    const int selected = m_Doc.GetLastSelectedItem();
    const CDvdMenuItem* item = m_Doc.GetItem(selected);
    const bool free = item != nullptr && item->GetIndex() == MENU_INDEX_FREE;
    const int count = m_Doc.CountSelectedItems();
    bool multi = count >= 2;
    if (fromEditPage == 1 && EditPageFocusedItem() < 0)
        multi = false;
    const bool dialogShown = IsItemPanelVisible() != FALSE;
    EnableEntry(*menu, ID_ITEM_SETTING, MF_BYCOMMAND, selected >= 0 && count < 2 && !dialogShown);
    EnableEntry(*menu, kPlacementPopupPosition, MF_BYPOSITION, multi);
    EnableEntry(*menu, ID_ITEM_REMOVE, MF_BYCOMMAND, free && !dialogShown);
    EnableEntry(*menu, ID_ITEM_ADD_LABEL, MF_BYCOMMAND, selected < 0 && !dialogShown);
    EnableEntry(*menu, ID_ITEM_ADD_PICTURE, MF_BYCOMMAND, selected < 0 && !dialogShown);
    CWinApp* app = AfxGetApp();
    const HWND owner = app != nullptr && app->m_pMainWnd != nullptr && app->m_pMainWnd->GetSafeHwnd() != nullptr
        ? app->m_pMainWnd->GetSafeHwnd()
        : m_hWnd;
    TrackPopupMenu(*menu, TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
    m_bRightButton = 0;
    return 0;
}

void CDlgDVDMenu::OnItemSetting() { OpenItemSettings(m_Doc.GetLastSelectedItem()); }

void CDlgDVDMenu::OnRemoveItem()
{
    if (IsItemPanelVisible())
        return;
    bool removed = false;
    for (int i = m_Doc.GetItemCount() - 1; i >= 0; --i) {
        const CDvdMenuItem* item = m_Doc.GetItem(i);
        if ((item->GetFlags() & MENU_ITEM_SELECTED) != 0 && item->GetIndex() == MENU_INDEX_FREE) {
            m_Doc.RemoveItem(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    m_Doc.ClearItemFlags(MENU_ITEM_SELECTED, -1);
    NotifyChange(DVDMENU_CHANGE_SELECTION, -1);
    SendMessage(WM_DVDMENU_SNAPSHOT, UNDO_ITEMS_REMOVED);
    PostMessage(WM_DVDMENU_REFRESH);
}

void CDlgDVDMenu::OnAddLabel() { AddFreeItem(MENU_ITEM_TEXT); }

void CDlgDVDMenu::OnAddPicture() { AddFreeItem(MENU_ITEM_PICTURE); }

void CDlgDVDMenu::AddFreeItem(int kind)
{
    if (IsItemPanelVisible() || m_Doc.GetItemCount() == 0)
        return;
    // The new item sits in the middle of the background, a quarter of its
    // width and half its height.
    const RECT& background = m_Doc.GetItem(0)->GetRect();
    const LONG width = background.right - background.left;
    const LONG height = background.bottom - background.top;
    int index = -1;
    CDvdMenuItem* item = m_Doc.AddItem(&index);
    if (item == nullptr)
        return;
    item->SetRect(RECT { width * 3 / 8, height / 4, width * 5 / 8, height * 3 / 4 });
    if (kind == MENU_ITEM_TEXT) {
        const CDvdMenuFontInfo font;
        item->SetFont(&font, FALSE);
    }
    // A change of kind marks the composed and body images.
    item->SetKind(kind);
    m_Doc.ClearItemFlags(MENU_ITEM_SELECTED, -1);
    m_Doc.SelectItem(index, TRUE);
    if (m_pItemDialog != nullptr) {
        m_pItemDialog->m_nCurrentItem = index;
        m_pItemDialog->m_nAddedItem = index;
    }
    ResizeCanvas();
    NotifyChange(DVDMENU_CHANGE_SELECTION, index);
    if (m_pItemDialog != nullptr && m_pItemDialog->GetSafeHwnd() != nullptr)
        m_pItemDialog->ShowWindow(SW_SHOW);
    m_nItemDialogItem = index;
    NotifyTargets(DVDMENU_CHANGE_OPEN_ITEM, index, nullptr, kTargetStyle | kTargetItem | kTargetCommand);
}

void CDlgDVDMenu::OnPlacement(UINT id)
{
    int reference = -1;
    for (int i = 0; i < m_Doc.GetItemCount() && reference < 0; ++i)
        if ((m_Doc.GetItem(i)->GetFlags() & MENU_ITEM_HOT) != 0)
            reference = i;
    if (reference < 0)
        reference = EditPageFocusedItem();
    const CDvdMenuItem* referenceItem = m_Doc.GetItem(reference);
    if (referenceItem == nullptr)
        return;
    const RECT bounds = referenceItem->GetRect();
    constexpr DWORD kPlaced = MENU_ITEM_SELECTED | MENU_ITEM_SELECTABLE | MENU_ITEM_VISIBLE;
    bool moved = false;
    for (int i = 0; i < m_Doc.GetItemCount(); ++i) {
        CDvdMenuItem* item = m_Doc.GetItem(i);
        if ((item->GetFlags() & kPlaced) != kPlaced)
            continue;
        const RECT r = item->GetRect();
        const LONG width = r.right - r.left;
        const LONG height = r.bottom - r.top;
        POINT corner { r.left, r.top };
        switch (id) {
        case ID_ITEM_PLACE_TOP: corner.y = bounds.top; break;
        case ID_ITEM_PLACE_BOTTOM: corner.y = bounds.bottom - height; break;
        case ID_ITEM_PLACE_LEFT: corner.x = bounds.left; break;
        case ID_ITEM_PLACE_RIGHT: corner.x = bounds.right - width; break;
        case ID_ITEM_PLACE_HCENTRE: corner.x = (bounds.left + bounds.right - width) / 2; break;
        case ID_ITEM_PLACE_VCENTRE: corner.y = (bounds.top + bounds.bottom - height) / 2; break;
        default: return;
        }
        if (corner.x == r.left && corner.y == r.top)
            continue;
        item->SetRect(RECT { corner.x, corner.y, corner.x + width, corner.y + height });
        moved = true;
    }
    if (!moved)
        return;
    RefreshCanvas();
    PushSnapshot(UNDO_MENU_CHANGED);
    NotifyTargets(DVDMENU_CHANGE_UNDO_HISTORY, 0, nullptr, kTargetStyle | kTargetItem | kTargetEdit);
}

LRESULT CDlgDVDMenu::OnStaticButton(WPARAM, LPARAM)
{
    if (m_Doc.EndTextEdit())
        PostMessage(WM_DVDMENU_REFRESH);
    return 0;
}

// Pages.

LRESULT CDlgDVDMenu::OnNextPage(WPARAM direction, LPARAM)
{
    // The Start page is never reached this way.
    const int first = m_Doc.IsLumenMode() ? DVDMENU_PAGE_STYLE : DVDMENU_PAGE_MOVIE;
    const int last = m_nFurthestPage;
    const bool backward = static_cast<int>(direction) < 0;
    const int wrapPoint = backward ? first : last;
    const int start = m_nPage;
    int page = start;
    int arrivals = 0;
    // Every page once each way round at most; the bound also holds when the
    // furthest page lies before the first.
    for (int step = 0; step < 2 * kDvdMenuPageCount + 2; ++step) {
        page += backward ? -1 : 1;
        if (!backward && page > last)
            page = first;
        if (backward && page < first)
            page = last;
        if (page < 0 || page >= kDvdMenuPageCount)
            break;
        if (page == wrapPoint && ++arrivals == 2)
            break;
        if (m_pageButtons[page].GetSafeHwnd() != nullptr && m_pageButtons[page].IsWindowEnabled())
            break;
    }
    if (page < 0 || page >= kDvdMenuPageCount || page == start)
        return 0;
    m_nPage = page;
    m_pageButtons[page].SetFocus();
    // The page left is named, so that the Write page's drive polling
    // follows the change as it does for a page button.
    ShowPage(start, TRUE);
    return 0;
}

// Keys.

BOOL CDlgDVDMenu::PreTranslateMessage(MSG* msg)
{
    if (msg == nullptr)
        return CVekGuiDialog::PreTranslateMessage(msg);
    // The project keys come first: neither the canvas nor the text being
    // edited may take them.
    if (TranslateProjectKeys(msg))
        return TRUE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && !KeyHeld(VK_CONTROL) && m_nPage == DVDMENU_PAGE_EDIT
        && IsItemPanelVisible()) {
        // The item dialog's pages stay above its tabs after the focus moved.
        const BOOL taken = TranslateKeys(msg);
        RaiseItemDialogPages(TRUE);
        return taken;
    }
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && !KeyHeld(VK_CONTROL) && m_nPage == DVDMENU_PAGE_MOVIE) {
        // Tab leaving the rows for the controls around them shows the row the
        // focus comes back to: the last one from Return, the first from the
        // media list.
        if (CDlgDVDMenuFile* rows = GetFilePage()) {
            const HWND focus = GetFocus();
            if (KeyHeld(VK_SHIFT) && focus != nullptr && focus == m_return.GetSafeHwnd())
                rows->ScrollRows(kRowScrollToEnd);
            else if (!KeyHeld(VK_SHIFT) && focus != nullptr && focus == m_media.GetSafeHwnd())
                rows->ScrollRows(-kRowScrollToEnd);
        }
    }
    return TranslateKeys(msg);
}

BOOL CDlgDVDMenu::TranslateKeys(MSG* msg)
{
    // 1.
    if (m_toolTip.GetSafeHwnd() != nullptr)
        m_toolTip.RelayEvent(msg);
    const HWND focus = GetFocus();
    // 2. The gallery's wheel; the dialog's handling follows.
    if (msg->message == WM_MOUSEWHEEL && m_nPage == DVDMENU_PAGE_STYLE && focus != nullptr
        && focus == m_styleTabs.GetSafeHwnd())
        HandleGalleryKeys(msg);
    // The wheel scrolls the Movie page's rows by one, unless it is meant for
    // the media list or a row's frame slider.
    if (msg->message == WM_MOUSEWHEEL && m_nPage == DVDMENU_PAGE_MOVIE
        && (focus == nullptr || (focus != m_media.GetSafeHwnd() && ::GetDlgCtrlID(focus) != IDC_FILEITEM_SLIDER)))
        if (CDlgDVDMenuFile* rows = GetFilePage())
            rows->ScrollLines(static_cast<short>(HIWORD(msg->wParam)) <= 0 ? 1 : -1);
    CDvdMenuCanvas* canvas = m_Doc.GetCanvas();
    // 3. The input method's text and typed characters for the item being
    // edited.
    if (!IsItemPanelVisible() && m_nPage == DVDMENU_PAGE_EDIT) {
        switch (msg->message) {
        case WM_IME_STARTCOMPOSITION:
        case WM_IME_ENDCOMPOSITION:
            m_Doc.ForwardTextEditInput(u"", 0, nullptr, FALSE);
            RefreshCanvas();
            return TRUE;
        case WM_IME_NOTIFY:
            return TRUE;
        case WM_IME_COMPOSITION: {
            const HIMC context = ImmGetContext(m_hWnd);
            if (context == nullptr)
                return TRUE;
            if ((static_cast<DWORD>(msg->lParam) & GCS_RESULTSTR) != 0) {
                const std::u16string result = CompositionString(context, GCS_RESULTSTR, kMaxImeResult);
                m_Doc.ForwardTextEditInput(result.c_str(), static_cast<int>(result.size()), nullptr, TRUE);
            }
            if ((static_cast<DWORD>(msg->lParam) & GCS_COMPSTR) != 0) {
                const std::u16string composition = CompositionString(context, GCS_COMPSTR, kMaxImeResult);
                const std::vector<BYTE> attributes = CompositionAttributes(context, composition.size());
                m_Doc.ForwardTextEditInput(composition.c_str(), static_cast<int>(composition.size()),
                    attributes.data(), FALSE);
                RefreshCanvas();
            }
            ImmReleaseContext(m_hWnd, context);
            return TRUE;
        }
        case WM_CHAR:
            if (m_Doc.GetTextEditItem() >= 0 && msg->wParam >= 0x20) {
                // A typed character is committed text at the caret: the
                // canvas's key path would take it for a virtual key.
                const char16_t typed[2] = { static_cast<char16_t>(msg->wParam), u'\0' };
                m_Doc.ForwardTextEditInput(typed, 1, nullptr, TRUE);
                return TRUE;
            }
            break;
        default:
            break;
        }
    }
    // 4. A drive came or went: the Write page looks again, unless it writes.
    if (msg->message == WM_DEVICECHANGE && !m_bWriting && !g_bBurning && m_pWritePage != nullptr
        && m_pWritePage->GetSafeHwnd() != nullptr)
        m_pWritePage->SetTimer(WRITE_TIMER_DRIVE_RETRY, kDriveRescanDelay);
    // 5. The Edit page's keys.
    if (msg->message == WM_KEYDOWN && m_nPage == DVDMENU_PAGE_EDIT && canvas != nullptr) {
        const WPARAM key = msg->wParam;
        const LPARAM modifiers = HeldModifiers();
        if (m_Doc.GetTextEditItem() >= 0 && !IsItemPanelVisible()) {
            if (key == VK_TAB) {
                if (m_Doc.EndTextEdit())
                    RefreshCanvas();
                canvas->OnKeyDown(VK_TAB, modifiers);
                return TRUE;
            }
            if (key < 0x30 && key != VK_SPACE && canvas->OnKeyDown(key, 0))
                return TRUE;
        } else if (focus != nullptr && focus == m_canvasStatic.GetSafeHwnd()) {
            const HWND editPage = m_pEditPage != nullptr ? m_pEditPage->GetSafeHwnd() : nullptr;
            switch (key) {
            case VK_RETURN:
            case VK_SPACE:
                OpenItemSettings(m_Doc.GetLastSelectedItem());
                return TRUE;
            case VK_PRIOR:
            case VK_NEXT:
                return TRUE;
            case VK_DELETE:
                if (editPage != nullptr)
                    ::PostMessageW(editPage, WM_COMMAND, ID_ITEM_REMOVE, 0);
                return TRUE;
            case 'G':
                if (const HWND grid = editPage != nullptr ? ::GetDlgItem(editPage, kEditPageGridButton) : nullptr)
                    ::PostMessageW(editPage, WM_COMMAND, MAKEWPARAM(kEditPageGridButton, BN_CLICKED),
                        reinterpret_cast<LPARAM>(grid));
                return TRUE;
            case 'T':
                // A click, as the mouse gives it: the check changes before
                // the page hears of it.
                if (const HWND tvView = editPage != nullptr ? ::GetDlgItem(editPage, kEditPageTvViewCheck) : nullptr)
                    ::PostMessageW(tvView, BM_CLICK, 0, 0);
                return TRUE;
            case 'L':
                if (modifiers == kModifierCtrl)
                    OnAddLabel();
                return TRUE;
            case 'P':
                if (modifiers == kModifierCtrl)
                    OnAddPicture();
                return TRUE;
            default:
                if (canvas->OnKeyDown(key, modifiers))
                    return TRUE;
                break;
            }
        }
    }
    // 6. The gallery's Enter and Space.
    if (msg->message == WM_KEYDOWN && m_nPage == DVDMENU_PAGE_STYLE && focus != nullptr
        && focus == m_gallery.GetSafeHwnd() && HandleGalleryKeys(msg))
        return TRUE;
    // 7.
    return CVekGuiDialog::PreTranslateMessage(msg);
}
