// The menu project in memory and the derivation of its pages.

#include "discwright/menu/CDvdMenuModel.h"

#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"

#include <algorithm>

namespace {

// Keeps the menu project consistent: the title-menu pages follow from the number of titles, the
// style's button count and the highlight room of the display mode. Edits change the title list or
// an option first, because the page and button methods read the current count and flags.
// RebuildTitleMenuPages then creates or drops pages, and the insert and remove methods shift
// button contents so that a title's edits stay with it. The numbers of the last layout are
// remembered, so that a change of display mode or sub-buttons lays everything out again only when
// a page's capacity really changed.
constexpr UINT IDS_NO_OUTPUT_DATA = 11250;

// The navigation buttons a page may show: PREV, NEXT and TOP, and on a
// chapter menu UP.
constexpr int kTitleMenuNavigationButtons = 3;
constexpr int kChapterMenuNavigationButtons = 4;

// The extension after the last dot of the name, without case.
bool HasExtension(const CString& path, const char16_t* extension)
{
    // ReverseFind gives -1 for a character that is not there, so a name without dot or slash fails
    // the test below (-1 > -1). A dot in a folder name does not count: in "a.b/movie" the dot is
    // at 1 and the slash at 3.
    const int dot = path.ReverseFind(u'.');
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    return dot > slash && path.Mid(dot + 1).CompareNoCase(extension) == 0;
}

} // namespace

CDvdMenuModel::CDvdMenuModel(IDvdMenuModelDocument* document)
    : m_pDocument(document)
{
    // Without a document there is no canvas, which is why m_pCanvas is tested before use.
    if (document != nullptr)
        m_pCanvas = document->CreateCanvas(this);
    RestoreDefaults();
}

// Pages go before the titles whose sources their items point at.
CDvdMenuModel::~CDvdMenuModel()
{
    m_pages.clear();
    m_titles.clear();
    // Reset by hand, so the canvas goes after the titles and before the style. Left to the
    // declaration order it would go after the style and before the titles.
    m_pCanvas.reset();
}

// Sets the fields only and refreshes no page; that is up to the caller. Titles, pages, style,
// paths and the master project name are not touched.
void CDvdMenuModel::RestoreDefaults()
{
    m_nFirstPlay = 0;
    m_nNextPlay = 0;
    m_nLastPlay = 0;
    m_bModified = FALSE;
    m_bEnableSubButton = TRUE;
    m_bEnableMenu = TRUE;
    m_bAutoEncode = TRUE;
    // Exactly one of the two menus starts switched on: the chapter menu in Lumen mode, otherwise
    // the title menu. No document counts as not Lumen.
    const BOOL lumen = m_pDocument != nullptr && m_pDocument->IsLumenMode();
    m_bEnableTitleMenu = lumen ? FALSE : TRUE;
    m_bEnableChapterMenu = lumen ? TRUE : FALSE;
}

void CDvdMenuModel::Clear()
{
    m_pages.clear();
    m_titles.clear();
    int rows = 0;
    int columns = 0;
    // Goes to the style directly rather than through SetButtonLayout of the model, since no pages
    // are left to lay out again.
    if (m_pStyle != nullptr && m_pStyle->GetMaxRowCol(rows, columns))
        m_pStyle->SetButtonLayout(rows, columns);
    RestoreDefaults();
    m_strPath.Empty();
    m_strBackground.Empty();
    m_strWideBackground.Empty();
}

void CDvdMenuModel::SetMasterProjectName(const CString& name)
{
    if (!name.IsEmpty())
        m_strMasterProjectName = name;
}

std::unique_ptr<CPinoDocModel> CDvdMenuModel::CreateSourceModel(const CString& path)
{
    auto model = std::make_unique<CPinoDocModel>();
    if (HasExtension(path, u"qmp") || HasExtension(path, u"dwj"))
        model->LoadDwjProject(path);
    else if (HasExtension(path, u"imc"))
        model->LoadImcFile(path);
    else
        model->AddMovieFile(path);
    // Loading is not an edit, so whatever the readers did to the flag is undone.
    model->SetModified(FALSE);
    // Checked after loading, when the frame count is known. The exception is thrown as a pointer,
    // which the handler has to delete; the model itself is freed by its unique_ptr.
    if (model->GetTotalFrames() <= 0)
        throw new CPinoException(IDS_NO_OUTPUT_DATA);
    return model;
}

CDvdMenuTitleInfo* CDvdMenuModel::GetTitle(int index) const
{
    return index >= 0 && index < GetTitleCount() ? m_titles[index].get() : nullptr;
}

int CDvdMenuModel::IndexOfTitle(const CDvdMenuTitleInfo* title) const
{
    for (size_t i = 0; i < m_titles.size(); ++i) {
        if (m_titles[i].get() == title)
            return static_cast<int>(i);
    }
    return -1;
}

int CDvdMenuModel::IndexOfTitleMenuPage(const CDvdTitleMenuPage* page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].get() == page)
            return static_cast<int>(i);
    }
    return -1;
}

// Plain pointers to the base class, so that the MenuPages helpers can work on them. The pages stay
// owned by m_pages, and a list taken earlier must not be used once pages were removed.
std::vector<CDvdMenuPage*> CDvdMenuModel::PageList() const
{
    std::vector<CDvdMenuPage*> pages;
    for (const auto& page : m_pages)
        pages.push_back(page.get());
    return pages;
}

// The title menu's pages come first, then the chapter pages in the order of the titles.
std::vector<CDvdMenuPage*> CDvdMenuModel::AllPages() const
{
    std::vector<CDvdMenuPage*> pages = PageList();
    for (const auto& title : m_titles) {
        for (int i = 0; i < title->GetChapterMenuPageCount(); ++i)
            pages.push_back(title->GetChapterMenuPage(i));
    }
    return pages;
}

CDvdMenuTitleInfo* CDvdMenuModel::AddTitle(std::unique_ptr<CPinoDocModel> source)
{
    // Refused before anything is made, so nothing changes.
    if (GetTitleCount() >= DVD_MENU_MAX_TITLES)
        throw new CPinoException(IDS_TOO_MANY_TITLES);
    m_titles.push_back(std::make_unique<CDvdMenuTitleInfo>(m_pDocument, this));
    CDvdMenuTitleInfo* title = m_titles.back().get();
    title->SetSource(std::move(source));
    // The title is in the list by now, so the page count includes it, and the page that takes its
    // button exists before InsertTitleButtons looks for it.
    RebuildTitleMenuPages(FALSE, FALSE);
    InsertTitleButtons(GetTitleCount() - 1);
    m_bModified = TRUE;
    return title;
}

void CDvdMenuModel::RemoveTitle(int index)
{
    if (index < 0 || index >= GetTitleCount())
        return;
    m_titles.erase(m_titles.begin() + index);
    // The reverse order of AddTitle: the contents move down while the last page still exists, and
    // only then does the rebuild drop a page that is no longer needed.
    RemoveTitleButtons(index);
    RebuildTitleMenuPages(FALSE, FALSE);
    m_bModified = TRUE;
}

void CDvdMenuModel::MoveTitle(int from, int to)
{
    if (from < 0 || from >= GetTitleCount())
        return;
    // The check of `from` has shown that there is at least one title, so the upper bound is never
    // below 0.
    to = std::clamp(to, 0, GetTitleCount() - 1);
    if (from == to)
        return;
    auto title = std::move(m_titles[from]);
    m_titles.erase(m_titles.begin() + from);
    // `to` is the place in the finished list. Moving A from 0 to 2 in A B C D leaves B C D after
    // the erase and gives B C A D.
    m_titles.insert(m_titles.begin() + to, std::move(title));
    m_bModified = TRUE;
}

void CDvdMenuModel::SetStyle(std::unique_ptr<CDvdMenuStyle> style, BOOL reload)
{
    if (style != nullptr && style.get() == m_pStyle.get()) {
        // Without the release the parameter would delete the style that m_pStyle still owns.
        style.release(); // it is ours already
        return;
    }
    if (style == nullptr && m_pStyle == nullptr)
        return;
    m_pStyle = std::move(style);
    m_strBackground = m_pStyle != nullptr ? m_pStyle->m_strBackground : CString();
    m_strWideBackground = m_pStyle != nullptr ? m_pStyle->m_strWideBackground : CString();
    // The new style may hold a different number of buttons, so pages are made or dropped here too,
    // before the canvas reloads their textures.
    RebuildAll(FALSE, TRUE);
    if (reload && m_pCanvas != nullptr)
        m_pCanvas->ReloadPageTextures();
    m_bModified = TRUE;
}

CDvdMenuPage* CDvdMenuModel::GetPage(int title, int page) const
{
    if (title == -1)
        return page >= 0 && page < GetTitleMenuPageCount() ? m_pages[page].get() : nullptr;
    const CDvdMenuTitleInfo* info = GetTitle(title);
    return info != nullptr ? info->GetChapterMenuPage(page) : nullptr;
}

// A fixed style has one place per button set, a grid rows times columns. The 0 without a style
// carries through to both per-page numbers.
int CDvdMenuModel::StyleButtonsPerPage() const
{
    if (m_pStyle == nullptr)
        return 0;
    if (m_pStyle->IsFixed())
        return m_pStyle->GetButtonSetCount();
    return static_cast<int>(m_pStyle->m_nRows * m_pStyle->m_nCols);
}

// No document counts as 4:3.
int CDvdMenuModel::GetButtonRoom() const
{
    const bool wide = m_pDocument != nullptr && m_pDocument->Is16x9();
    return static_cast<int>(wide ? kDvdvMaxGroupButtons : kDvdvMaxPageButtons);
}

int CDvdMenuModel::GetButtonsPerPage() const
{
    // Each title a button and, while sub-buttons are on, a sub-button;
    // PREV, NEXT and TOP besides.
    const int perTitle = m_bEnableSubButton ? 2 : 1;
    // On a 16:9 menu with sub-buttons (18 - 3) / 2 = 7 titles fit, without them 15; on 4:3 it is
    // 16 and 33. A 4 by 3 grid thus shows only 7 of its 12 places in the first case.
    return std::min(StyleButtonsPerPage(), (GetButtonRoom() - kTitleMenuNavigationButtons) / perTitle);
}

int CDvdMenuModel::GetChapterButtonsPerPage() const
{
    // Chapters have no sub-button to make room for: at most 18 - 4 = 14 on 16:9 and 36 - 4 = 32 on
    // 4:3.
    return std::min(StyleButtonsPerPage(), GetButtonRoom() - kChapterMenuNavigationButtons);
}

void CDvdMenuModel::FollowButtonRoom()
{
    // Before the first layout there is nothing to follow. Afterwards a 12-place grid with
    // sub-buttons going from 4:3 to 16:9 drops from 12 to 7 and is laid out again, while a 6-place
    // grid stays at 6 in both modes.
    const bool laidOut = m_nLaidOutTitlesPerPage >= 0;
    if (laidOut
        && (m_nLaidOutTitlesPerPage != GetButtonsPerPage() || m_nLaidOutChaptersPerPage != GetChapterButtonsPerPage()))
        RebuildAll(TRUE, FALSE);
}

CDvdTitleMenuPage* CDvdMenuModel::GetTitleMenuPageOf(int title) const
{
    const int perPage = GetButtonsPerPage();
    // A capacity of 0, as without a style, would divide by zero below.
    if (perPage == 0 || title < 0)
        return nullptr;
    const int page = title / perPage;
    return page < GetTitleMenuPageCount() ? m_pages[page].get() : nullptr;
}

CDvdMenuItem* CDvdMenuModel::FindTitleMenuItem(int index, int role, CDvdMenuPage** page, int skip) const
{
    return MenuPages::FindItem(PageList(), role, index, page, skip);
}

BOOL CDvdMenuModel::SetButtonLayout(int rows, int columns)
{
    if (m_pStyle == nullptr)
        return FALSE;
    // A fixed style accepts the call without changing anything, and an unchanged grid does not
    // mark the project as modified.
    if (m_pStyle->IsFixed() || (m_pStyle->m_nRows == rows && m_pStyle->m_nCols == columns))
        return TRUE;
    if (!m_pStyle->SetButtonLayout(rows, columns))
        return FALSE;
    RebuildAll(TRUE, FALSE);
    m_bModified = TRUE;
    return TRUE;
}

void CDvdMenuModel::RebuildAll(BOOL rects, BOOL looks)
{
    RebuildTitleMenuPages(rects, looks);
    for (const auto& title : m_titles)
        title->RebuildChapterPages(rects, looks);
    // The rebuilds above may have changed the number of pages, so the items are placed afterwards.
    // Each page gets the index of its first entry: with 7 per page the third page starts at 14.
    const int perPage = GetButtonsPerPage();
    for (int i = 0; i < GetTitleMenuPageCount(); ++i)
        m_pages[i]->RelayoutItems(i * perPage);
    const int chaptersPerPage = GetChapterButtonsPerPage();
    for (const auto& title : m_titles) {
        for (int i = 0; i < title->GetChapterMenuPageCount(); ++i)
            title->GetChapterMenuPage(i)->RelayoutItems(i * chaptersPerPage);
    }
}

void CDvdMenuModel::RebuildAllPages()
{
    m_bModified = TRUE;
    // Has to come before AllPages, because a new layout can delete pages and would leave dead
    // pointers in the list.
    FollowButtonRoom();
    for (CDvdMenuPage* page : AllPages())
        page->UpdateItems(FALSE, FALSE, TRUE);
}

void CDvdMenuModel::InvalidateAllPages()
{
    for (CDvdMenuPage* page : AllPages())
        page->InvalidateTextItems();
}

void CDvdMenuModel::RebuildTitleMenuPages(BOOL rects, BOOL looks)
{
    // Both capacities are noted before the pages are made, for FollowButtonRoom to compare with
    // later.
    m_nLaidOutTitlesPerPage = GetButtonsPerPage();
    m_nLaidOutChaptersPerPage = GetChapterButtonsPerPage();
    const int needed = MenuPages::PagesNeeded(GetTitleCount(), GetButtonsPerPage());
    for (int i = GetTitleMenuPageCount(); i < needed; ++i) {
        m_pages.push_back(std::make_unique<CDvdTitleMenuPage>(this, m_pDocument));
        m_pages.back()->UpdateItems(rects, looks, FALSE);
        m_pages.back()->UpdateButtonItems(FALSE);
    }
    // Runs between adding and dropping: the missing pages are there to receive buttons, and
    // surplus pages still hold theirs.
    RelocateTitleButtons();
    if (GetTitleMenuPageCount() > needed)
        m_pages.resize(static_cast<size_t>(needed));
    // Goes over old and new pages alike, now that the final number of pages is known.
    for (const auto& page : m_pages) {
        page->UpdateItems(rects, looks, FALSE);
        page->UpdateButtonItems(looks);
    }
}

void CDvdMenuModel::RelocateTitleButtons()
{
    MenuPages::RelocateButtons(PageList(), GetTitleCount(), GetButtonsPerPage());
}

// Expects the title to be in the list already. With 5 titles and index 2, the button of slot 4 is
// made first, then slots 2 to 3 shift by +1. For a title added at the end that range is empty.
void CDvdMenuModel::InsertTitleButtons(int index)
{
    const int last = GetTitleCount() - 1;
    if (last < 0)
        return;
    if (CDvdTitleMenuPage* page = GetTitleMenuPageOf(last))
        page->UpdateButtons(last, MENU_UPDATE_ALL, FALSE);
    MenuPages::ShiftContents(PageList(), index, last - 1, +1, false);
}

void CDvdMenuModel::RemoveTitleButtons(int index)
{
    // The title is already gone from the list. After removing title 1 of 5 the count is 4: slots 1
    // to 3 are filled from their successors and slot 4, now surplus, is deleted.
    const int count = GetTitleCount();
    const std::vector<CDvdMenuPage*> pages = PageList();
    MenuPages::ShiftContents(pages, index, count - 1, -1, false);
    MenuPages::DeleteButtonItems(pages, count);
}

void CDvdMenuModel::ExchangeTitleButtons(int a, int b)
{
    for (const int role : MENU_BUTTON_ROLES) {
        CDvdMenuItem* first = FindTitleMenuItem(a + MENU_INDEX_FIRST, role);
        CDvdMenuItem* second = FindTitleMenuItem(b + MENU_INDEX_FIRST, role);
        // A role that either title lacks is skipped, and so is a title exchanged with itself.
        if (first == nullptr || second == nullptr || first == second)
            continue;
        // Read before the copying starts, since both items are overwritten below and have to get
        // their own places back.
        const RECT firstRect = first->GetRect();
        const RECT firstBody = first->GetBodyRect();
        const RECT secondRect = second->GetRect();
        const RECT secondBody = second->GetBodyRect();
        CDvdMenuItem scratch(m_pDocument);
        scratch.CopyFrom(first, FALSE);
        first->CopyFrom(second, FALSE);
        second->CopyFrom(&scratch, FALSE);
        first->SetRect(firstRect);
        first->SetBodyRect(firstBody);
        first->SetIndex(a + MENU_INDEX_FIRST);
        second->SetRect(secondRect);
        second->SetBodyRect(secondBody);
        second->SetIndex(b + MENU_INDEX_FIRST);
    }
}

void CDvdMenuModel::SetSubButtonEnabled(BOOL enabled)
{
    m_bEnableSubButton = enabled;
    m_bModified = TRUE;
    // The flag is set by now, and it decides how many titles fit. Any new layout happens before
    // the loop, which then walks the pages as they are afterwards.
    FollowButtonRoom();
    for (const auto& page : m_pages)
        page->UpdateButtonItems(FALSE);
}

void CDvdMenuModel::SetTitleMenuEnabled(BOOL enabled)
{
    m_bEnableTitleMenu = enabled;
    RefreshAfterMenuSwitch();
}

void CDvdMenuModel::SetChapterMenuEnabled(BOOL enabled)
{
    m_bEnableChapterMenu = enabled;
    RefreshAfterMenuSwitch();
}

// The navigation buttons and sub-buttons follow a menu switched on or off.
void CDvdMenuModel::RefreshAfterMenuSwitch()
{
    m_bModified = TRUE;
    for (CDvdMenuPage* page : AllPages()) {
        page->UpdateItems(FALSE, FALSE, FALSE);
        page->UpdateButtonItems(FALSE);
    }
}

BOOL CDvdMenuModel::IsMenuUsed() const
{
    if (!m_bEnableMenu)
        return FALSE;
    // With both menus off, a menu is still used once there is something to choose from: a second
    // title, or a second chapter in the only title.
    return GetTitleCount() > 1 || (GetTitleCount() == 1 && m_titles[0]->GetChapterCount() > 1) || m_bEnableTitleMenu
        || m_bEnableChapterMenu;
}

CString CDvdMenuModel::GetTitleMenuCaption() const
{
    if (m_pStyle == nullptr)
        return CString();
    const bool lumen = m_pDocument != nullptr && m_pDocument->IsLumenMode();
    // Lumen mode passes over the project name and shows the style's own label.
    if (!lumen && !m_strMasterProjectName.IsEmpty())
        return m_strMasterProjectName;
    return m_pStyle->m_pageLabel.m_strText;
}

CString CDvdMenuModel::GetStyleResourceFolder() const
{
    return m_pStyle != nullptr ? m_pStyle->GetResourceFolder() : CString();
}
