/*
 * Keeps the menu editor's position as a title and page pair, and derives the page sequence and the
 * current page's items from the model on demand. GetPageAt defines the flat sequence, and
 * counting, searching and image release all walk it from index 0 until it returns FALSE. MovePage
 * instead steps from menu to menu, then refreshes flags, textures and view in that order. Item
 * methods resolve the current page anew on each call, so they follow a position change at once.
 * Drawing is handed to the canvas, which may be absent.
 */
#include "discwright/menu/CDvdMenuDocument.h"

#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"

// The model may call back into this object while it is being constructed. m_pCanvas is declared
// before m_model, so its null initialiser has already run and cannot wipe a pointer that
// CreateCanvas stores during that time.
CDvdMenuDocument::CDvdMenuDocument()
    : m_model(this)
{
    if (m_pCanvas != nullptr)
        m_pCanvas->SetDocument(this);
}

CDvdMenuDocument::~CDvdMenuDocument() = default;

// Ownership goes to the caller; the document keeps only a raw pointer, so the returned canvas must
// live as long as the document uses it.
std::unique_ptr<IDvdMenuCanvas> CDvdMenuDocument::CreateCanvas(CDvdMenuModel* model)
{
    auto canvas = std::make_unique<CDvdMenuCanvas>(model);
    canvas->SetDocument(this);
    m_pCanvas = canvas.get();
    return canvas;
}

HBITMAP CDvdMenuDocument::RenderPageBitmap(int title, int page, int lines, int displayMode, BOOL buttonsOnly,
    BOOL software)
{
    return m_pCanvas != nullptr ? m_pCanvas->RenderPageBitmap(title, page, lines, displayMode, buttonsOnly, software)
                                : nullptr;
}

void CDvdMenuDocument::OnChange(int change)
{
    switch (change) {
    case MENU_CHANGE_PAGES_INVALID:
        m_model.InvalidateAllPages();
        break;
    case MENU_CHANGE_PANELS:
    case MENU_CHANGE_SELECTION_PANELS:
        if (m_pCanvas != nullptr)
            m_pCanvas->Redraw();
        break;
    case MENU_CHANGE_EDITING_ALLOWED:
        // SetEditingAllowed only stores the flag, so it has to be called before this change code
        // is sent. Preview is the opposite of editing, and the comparison avoids a redraw when the
        // canvas already agrees.
        if (m_pCanvas != nullptr && m_pCanvas->m_bPreview != !m_bEditingAllowed) {
            m_pCanvas->m_bPreview = !m_bEditingAllowed;
            m_pCanvas->Redraw();
        }
        break;
    default:
        break;
    }
}

// Pages.

BOOL CDvdMenuDocument::IsTitleMenuShown(BOOL storedOnly) const
{
    // With storedOnly the stored switch is returned as it is. Otherwise two or more titles force
    // the menu on: switch off with 2 titles gives TRUE, with 1 title FALSE.
    if (storedOnly || m_model.m_bEnableTitleMenu || m_model.GetTitleCount() < 2)
        return m_model.m_bEnableTitleMenu;
    return TRUE;
}

SIZE CDvdMenuDocument::GetPageSize() const
{
    const CDvdMenuStyle* style = m_model.GetStyle();
    if (style == nullptr)
        return SIZE { 0, 0 };
    return SIZE { style->m_nWidth, style->m_nHeight };
}

BOOL CDvdMenuDocument::SequenceStartsWithTitleMenu() const
{
    return !m_bChapterMenuMode && IsTitleMenuShown(FALSE);
}

BOOL CDvdMenuDocument::SkipsTitle(int title) const
{
    const CDvdMenuTitleInfo* info = m_model.GetTitle(title);
    return !m_model.m_bEnableChapterMenu && info != nullptr && info->GetChapterCount() < 2;
}

// An unknown title counts as 0 pages, which the page walks treat as nothing to land on.
int CDvdMenuDocument::MenuPageCount(int title) const
{
    if (title < 0)
        return m_model.GetTitleMenuPageCount();
    const CDvdMenuTitleInfo* info = m_model.GetTitle(title);
    return info != nullptr ? info->GetChapterMenuPageCount() : 0;
}

// Subtracts each menu's page count until the rest falls inside one. With 2 title menu pages and 3
// pages for title 0, index 4 leaves 2, giving title 0, page 2. The outputs are written only when
// TRUE is returned.
BOOL CDvdMenuDocument::GetPageAt(int index, int* title, int* page) const
{
    if (index < 0) {
        *title = m_nCurrentTitle;
        *page = m_nCurrentPage;
        return TRUE;
    }
    int remaining = index;
    if (SequenceStartsWithTitleMenu()) {
        const int count = MenuPageCount(-1);
        if (count <= 0)
            return FALSE;
        if (remaining < count) {
            *title = -1;
            *page = remaining;
            return TRUE;
        }
        remaining -= count;
    }
    for (int t = 0; t < m_model.GetTitleCount(); ++t) {
        const int count = MenuPageCount(t);
        if (count <= 0)
            return FALSE;
        // A single page of a title with one chapter shows no choice.
        if (!m_model.m_bEnableChapterMenu && count == 1 && m_model.GetTitle(t)->GetChapterCount() == 1)
            continue;
        if (remaining < count) {
            *title = t;
            *page = remaining;
            return TRUE;
        }
        remaining -= count;
    }
    return FALSE;
}

// Must count up from 0, since a negative index would succeed with the current page.
int CDvdMenuDocument::GetPageCount() const
{
    int count = 0;
    int title = 0, page = 0;
    while (GetPageAt(count, &title, &page))
        ++count;
    return count;
}

int CDvdMenuDocument::FindPageIndex(int title, int page) const
{
    int t = 0, p = 0;
    for (int index = 0; GetPageAt(index, &t, &p); ++index)
        if (t == title && p == page)
            return index;
    return -1;
}

// May be null, because SetCurrentPage accepts positions unchecked and the model can change under a
// stored one.
CDvdMenuPage* CDvdMenuDocument::GetCurrentPage() const { return m_model.GetPage(m_nCurrentTitle, m_nCurrentPage); }

BOOL CDvdMenuDocument::HasCurrentPage() const { return GetCurrentPage() != nullptr; }

// Works on local copies, so a step that leaves the sequence returns before the stored position is
// touched. With apply FALSE it only tests whether the move is possible, and reload is then
// ignored.
BOOL CDvdMenuDocument::MovePage(int steps, BOOL relative, BOOL apply, BOOL reload)
{
    int title = m_nCurrentTitle;
    int page = m_nCurrentPage;
    if (!relative) {
        title = SequenceStartsWithTitleMenu() ? -1 : 0;
        page = 0;
        if (steps < 0)
            steps = 0;
    }
    for (; steps > 0; --steps) {
        ++page;
        if (page < MenuPageCount(title))
            continue;
        // Past the last page of a menu, the walk goes to page 0 of the next title not skipped.
        // From the title menu (-1) the search starts at title 0.
        int next = title + 1;
        while (next < m_model.GetTitleCount() && SkipsTitle(next))
            ++next;
        if (next >= m_model.GetTitleCount())
            return FALSE;
        title = next;
        page = 0;
    }
    for (; steps < 0; ++steps) {
        --page;
        if (page >= 0)
            continue;
        if (title < 0)
            return FALSE;
        int previous = title - 1;
        while (previous >= 0 && SkipsTitle(previous))
            --previous;
        // No earlier title is left, so the only place to go back to is the title menu, if shown.
        if (previous < 0) {
            if (!IsTitleMenuShown(FALSE))
                return FALSE;
            previous = -1;
        }
        title = previous;
        // Going backwards enters a menu at its last page: 3 pages give page 2. An empty menu gives
        // -1 and fails.
        page = MenuPageCount(title) - 1;
        if (page < 0)
            return FALSE;
    }
    if (apply) {
        m_nCurrentTitle = title;
        m_nCurrentPage = page;
        if (reload) {
            // The new position is already stored, so this clears the flags of the page being
            // entered. SetViewSize comes last because it ends in the redraw, which needs the flags
            // and textures ready.
            ClearItemStateFlags();
            if (m_pCanvas != nullptr)
                m_pCanvas->ReloadPageTextures(FALSE);
            SetViewSize(m_nViewWidth, m_nViewHeight);
        }
    }
    return TRUE;
}

void CDvdMenuDocument::ClearItemStateFlags()
{
    for (int i = 0; i < GetItemCount(); ++i) {
        CDvdMenuItem* item = GetItem(i);
        item->SetFlags(item->GetFlags() & ~(MENU_ITEM_SELECTED | MENU_ITEM_HOT | MENU_ITEM_OVERLAPS));
    }
}

BOOL CDvdMenuDocument::SetViewSize(int width, int height)
{
    // Stored even without a canvas, so that GetViewSize and a later MovePage reload can use the
    // size.
    m_nViewWidth = width;
    m_nViewHeight = height;
    if (m_pCanvas == nullptr)
        return FALSE;
    // The build thread may be rendering a page bitmap at this size.
    m_pCanvas->Lock();
    m_pCanvas->m_renderer.m_outputWidth = width;
    m_pCanvas->m_renderer.m_outputHeight = height;
    m_pCanvas->Unlock();
    return m_pCanvas->Redraw();
}

// Items of the current page.

int CDvdMenuDocument::GetItemCount() const
{
    const CDvdMenuPage* page = GetCurrentPage();
    return page != nullptr ? page->GetItemList().GetCount() : 0;
}

CDvdMenuItem* CDvdMenuDocument::GetItem(int index) const
{
    // Only negative indices are refused here; the upper end is left to the list's GetAt.
    const CDvdMenuPage* page = GetCurrentPage();
    if (page == nullptr || index < 0)
        return nullptr;
    return page->GetItemList().GetAt(index);
}

CDvdMenuItem* CDvdMenuDocument::AddItem(int* index)
{
    CDvdMenuPage* page = GetCurrentPage();
    if (page == nullptr)
        return nullptr;
    // A failed insertion hands its negative position on through index and returns null; without a
    // current page, index is left untouched.
    const int position = page->GetItemList().AddItem(MENU_ROLE_FREE, MENU_INDEX_FREE);
    if (index != nullptr)
        *index = position;
    return position >= 0 ? page->GetItemList().GetAt(position) : nullptr;
}

void CDvdMenuDocument::RemoveItem(int index)
{
    CDvdMenuPage* page = GetCurrentPage();
    CDvdMenuItem* item = GetItem(index);
    if (page != nullptr && item != nullptr)
        page->GetItemList().RemoveItem(item);
}

BOOL CDvdMenuDocument::IsPictureItem(int index) const
{
    const CDvdMenuItem* item = GetItem(index);
    return item != nullptr && item->GetKind() == MENU_ITEM_PICTURE;
}

int CDvdMenuDocument::GetButtonOrdinal(int index) const
{
    const CDvdMenuItem* item = GetItem(index);
    if (item == nullptr || item->GetIndex() < MENU_INDEX_FIRST)
        return -1;
    // Finds the lowest title or chapter index on the page and counts from it. With indices 6, 7
    // and 8 present, item 8 gives 2, whatever the order of the list.
    int first = item->GetIndex();
    for (int i = 0; i < GetItemCount(); ++i) {
        const int other = GetItem(i)->GetIndex();
        if (other >= MENU_INDEX_FIRST && other < first)
            first = other;
    }
    return item->GetIndex() - first;
}

int CDvdMenuDocument::FindSubButtonItem(int buttonIndex) const
{
    const CDvdMenuPage* page = GetCurrentPage();
    if (page == nullptr)
        return -1;
    return page->GetItemList().FindPosition(0, MENU_ROLE_SUB_BUTTON, buttonIndex);
}

BOOL CDvdMenuDocument::InvalidateItemImages()
{
    // The pages are reached through the model, the current page staying
    // current, so an item asking for the open menu meanwhile gets the truth.
    int title = 0, page = 0;
    for (int index = 0; GetPageAt(index, &title, &page); ++index) {
        if (title == m_nCurrentTitle && page == m_nCurrentPage)
            continue;
        CDvdMenuPage* menuPage = m_model.GetPage(title, page);
        if (menuPage == nullptr)
            continue;
        const CDvdMenuItemList& items = menuPage->GetItemList();
        for (int i = 0; i < items.GetCount(); ++i) {
            CDvdMenuItem* item = items.GetAt(i);
            // Relies on the image constants running without gaps from MENU_IMAGE_COMPOSED to
            // MENU_IMAGE_MASK.
            for (int which = MENU_IMAGE_COMPOSED; which <= MENU_IMAGE_MASK; ++which)
                item->GetCachedImage(static_cast<MenuItemImageIndex>(which)).Clear();
            item->GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
            item->GetCachedImage(MENU_IMAGE_BODY).SetDirty();
            item->GetCachedImage(MENU_IMAGE_FRAME).SetDirty();
        }
    }
    return TRUE;
}
