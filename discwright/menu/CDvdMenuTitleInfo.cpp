// Titles and chapters as the menus show them.

#include "discwright/menu/CDvdMenuTitleInfo.h"

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/FileUtils.h"
#include "discwright/engine/HostContent.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuPage.h"

#include <algorithm>

// ---- the button-set info ----------------------------------------------------------

void CDvdMenuButtonSetInfo::Reset()
{
    m_label.reset();
    m_pFont.reset();
    m_nThumbnailType = 0;
    m_nThumbnailFrame = 0;
    m_strThumbnailFilePath.Empty();
}

void CDvdMenuButtonSetInfo::GetLabelText(CString& text) const
{
    text = m_label.has_value() ? *m_label : GetDisplayName();
}

const CDvdMenuFontInfo* CDvdMenuButtonSetInfo::GetFont() const
{
    if (m_pFont != nullptr)
        return m_pFont.get();
    CDvdMenuPage* page = GetMenuPage();
    CDvdMenuModel* model = GetModel();
    if (page == nullptr || model == nullptr || model->GetStyle() == nullptr)
        return nullptr;
    const int slot = page->IndexOfButtonInfo(this);
    const CDvdMenuButtonSet* set = slot >= 0 ? model->GetStyle()->GetButtonSet(slot) : nullptr;
    return set != nullptr ? &set->m_label.m_font : nullptr;
}

// ---- chapters -----------------------------------------------------------------------

CDvdMenuChapterInfo::CDvdMenuChapterInfo(CDvdMenuTitleInfo* title, DWORD frame)
    : m_dwFrame(frame)
    , m_pTitle(title)
{
    m_nThumbnailFrame = static_cast<LONG>(frame);
}

CPinoDocModel* CDvdMenuChapterInfo::GetSourceModel() const { return m_pTitle->GetSourceModel(); }

int CDvdMenuChapterInfo::GetIndex() const { return m_pTitle->IndexOfChapter(this); }

CDvdMenuModel* CDvdMenuChapterInfo::GetModel() const { return m_pTitle->GetModel(); }

CDvdMenuPage* CDvdMenuChapterInfo::GetMenuPage() const
{
    const int perPage = GetModel()->GetButtonsPerPage();
    const int index = GetIndex();
    if (perPage == 0 || index < 0)
        return nullptr;
    return m_pTitle->GetChapterMenuPage(index / perPage);
}

CString CDvdMenuChapterInfo::GetDisplayName() const
{
    const int index = GetIndex();
    CPinoDocModel* source = GetSourceModel();
    if (source != nullptr && source->IsHostContent() && source->GetHostContent() != nullptr) {
        const CString label = GetChapterLabel(*source->GetHostContent(), index);
        if (!label.IsEmpty())
            return label;
    }
    CString format;
    format.LoadString(IDS_DEFAULT_CHAPTER_LABEL);
    CString text;
    text.Format(format.GetString(), index + 1);
    return text;
}

// ---- titles -------------------------------------------------------------------------

CDvdMenuTitleInfo::CDvdMenuTitleInfo(IDvdMenuModelDocument* document, CDvdMenuModel* model)
    : m_pDocument(document)
    , m_pModel(model)
{
}

// Pages first: their items point at the source.
CDvdMenuTitleInfo::~CDvdMenuTitleInfo() { Reset(); }

void CDvdMenuTitleInfo::Reset()
{
    CDvdMenuButtonSetInfo::Reset();
    DeleteChapterMenuPages();
    DeleteChapters();
    m_pSource.reset();
}

int CDvdMenuTitleInfo::GetIndex() const { return m_pModel->IndexOfTitle(this); }

CDvdMenuPage* CDvdMenuTitleInfo::GetMenuPage() const
{
    const int perPage = m_pModel->GetButtonsPerPage();
    const int index = GetIndex();
    if (perPage == 0 || index < 0)
        return nullptr;
    return m_pModel->GetPage(-1, index / perPage);
}

CString CDvdMenuTitleInfo::GetDisplayName() const
{
    if (m_pSource == nullptr)
        return CString();
    if (!m_pSource->GetProjectPath().IsEmpty())
        return GetFileTitleOfPath(m_pSource->GetProjectPath());
    if (m_pSource->IsHostContent() && m_pSource->GetHostContent() != nullptr)
        return m_pSource->GetHostContent()->m_info.m_strContentName;
    const CMovieItem* movie = m_pSource->GetFirstMovie();
    return movie != nullptr ? GetFileTitleOfPath(movie->m_strPath) : CString();
}

BOOL CDvdMenuTitleInfo::HasChapterMenu() const
{
    return m_pModel->m_bEnableChapterMenu || GetChapterCount() > 1;
}

void CDvdMenuTitleInfo::SetSource(std::unique_ptr<CPinoDocModel> source)
{
    Reset();
    if (source == nullptr)
        return;
    m_pSource = std::move(source);
    DWORD frames[kMaxChapters] {};
    const int count = std::clamp(m_pSource->GetChapterFrames(frames), 0, kMaxChapters);
    for (int i = 0; i < count; ++i)
        m_chapters.push_back(std::make_unique<CDvdMenuChapterInfo>(this, frames[i]));
    RebuildChapterPages(FALSE, FALSE);
    for (int i = 0; i < count; ++i) {
        if (CDvdMenuPage* page = m_chapters[i]->GetMenuPage())
            page->UpdateButtons(i, MENU_UPDATE_ALL, FALSE);
    }
    m_pModel->SetModified();
}

CDvdMenuChapterInfo* CDvdMenuTitleInfo::GetChapter(int index) const
{
    return index >= 0 && index < GetChapterCount() ? m_chapters[index].get() : nullptr;
}

int CDvdMenuTitleInfo::IndexOfChapter(const CDvdMenuChapterInfo* chapter) const
{
    for (size_t i = 0; i < m_chapters.size(); ++i) {
        if (m_chapters[i].get() == chapter)
            return static_cast<int>(i);
    }
    return -1;
}

CDvdChapterMenuPage* CDvdMenuTitleInfo::GetChapterMenuPage(int index) const
{
    return index >= 0 && index < GetChapterMenuPageCount() ? m_pages[index].get() : nullptr;
}

int CDvdMenuTitleInfo::IndexOfChapterMenuPage(const CDvdChapterMenuPage* page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].get() == page)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<CDvdMenuPage*> CDvdMenuTitleInfo::PageList() const
{
    std::vector<CDvdMenuPage*> pages;
    for (const auto& page : m_pages)
        pages.push_back(page.get());
    return pages;
}

void CDvdMenuTitleInfo::DeleteChapterMenuPages() { m_pages.clear(); }

CDvdMenuItem* CDvdMenuTitleInfo::FindChapterMenuItem(int index, int role, CDvdMenuPage** page, int skip) const
{
    return MenuPages::FindItem(PageList(), role, index, page, skip);
}

void CDvdMenuTitleInfo::RelocateChapterButtons()
{
    MenuPages::RelocateButtons(PageList(), GetChapterCount(), m_pModel->GetButtonsPerPage());
}

void CDvdMenuTitleInfo::RebuildChapterPages(BOOL rects, BOOL looks)
{
    const int needed = MenuPages::PagesNeeded(GetChapterCount(), m_pModel->GetButtonsPerPage());
    const int had = GetChapterMenuPageCount();
    for (int i = had; i < needed; ++i) {
        m_pages.push_back(std::make_unique<CDvdChapterMenuPage>(this, m_pDocument));
        CDvdChapterMenuPage* page = m_pages.back().get();
        page->UpdateItems(rects, looks, FALSE);
        page->UpdateButtonItems(FALSE);
        // The user's edits of the first page's fixed items carry over.
        if (i == 0)
            continue;
        const CDvdChapterMenuPage* first = m_pages.front().get();
        const std::pair<int, int> fixed[] = { { MENU_ROLE_FREE, 0 }, { MENU_ROLE_FREE, 1 }, { MENU_ROLE_PREVIOUS, 0 },
            { MENU_ROLE_NEXT, 0 }, { MENU_ROLE_TOP, 0 }, { MENU_ROLE_UP, 0 } };
        for (const auto& [role, skip] : fixed) {
            CDvdMenuItem* from = first->FindItem(role, MENU_INDEX_FIXED, skip);
            CDvdMenuItem* to = page->FindItem(role, MENU_INDEX_FIXED, skip);
            if (from == nullptr || to == nullptr)
                continue;
            to->CopyFrom(from, FALSE);
            to->SetRect(from->GetRect());
            to->SetBodyRect(from->GetBodyRect());
        }
    }
    RelocateChapterButtons();
    if (GetChapterMenuPageCount() > needed)
        m_pages.resize(static_cast<size_t>(needed));
    for (const auto& page : m_pages) {
        page->UpdateItems(rects, looks, FALSE);
        page->UpdateButtonItems(looks);
    }
}

CDvdMenuChapterInfo* CDvdMenuTitleInfo::InsertChapter(int position, DWORD frame)
{
    position = std::clamp(position, 0, GetChapterCount());
    m_chapters.insert(m_chapters.begin() + position, std::make_unique<CDvdMenuChapterInfo>(this, frame));
    CDvdMenuChapterInfo* chapter = m_chapters[position].get();
    m_pModel->SetModified();

    const int last = GetChapterCount() - 1;
    const int perPage = m_pModel->GetButtonsPerPage();
    if (perPage == 0)
        return chapter;
    CDvdMenuPage* page = m_chapters[last]->GetMenuPage();
    if (page == nullptr) {
        RebuildChapterPages(FALSE, FALSE);
        page = m_chapters[last]->GetMenuPage();
    }
    if (page == nullptr)
        return chapter;
    page->UpdateButtons(last, MENU_UPDATE_ALL, FALSE);
    // The first chapter of a new page looks like the one in its slot a page
    // earlier.
    const int pageIndex = last / perPage;
    CDvdMenuPage* earlier = pageIndex > 0 ? GetChapterMenuPage(pageIndex - 1) : nullptr;
    if (earlier != nullptr) {
        // = GetChapterMenuPage(pageIndex - 1);
        for (const int role : MENU_BUTTON_ROLES) {
            CDvdMenuItem* item = page->FindItem(role, last + MENU_INDEX_FIRST);
            CDvdMenuItem* model = earlier->FindItem(role, last - perPage + MENU_INDEX_FIRST);
            if (item == nullptr || model == nullptr)
                continue;
            if (model->GetKind() == MENU_ITEM_TEXT) {
                const CString text = item->GetText();
                const CString autoText = item->GetAutoText();
                item->CopyFrom(model, FALSE);
                item->SetText(text);
                item->SetAutoText(autoText);
                item->SetIndex(last + MENU_INDEX_FIRST);
            }
            item->SetRect(model->GetRect());
            item->SetBodyRect(model->GetBodyRect());
        }
    }
    MenuPages::ShiftContents(PageList(), position, last - 1, +1, true);
    if (CDvdMenuPage* own = chapter->GetMenuPage())
        own->UpdateButtons(position, MENU_UPDATE_BUTTON, TRUE);
    return chapter;
}

BOOL CDvdMenuTitleInfo::RemoveChapter(int position)
{
    if (position < 0 || position >= GetChapterCount())
        return FALSE;
    m_chapters.erase(m_chapters.begin() + position);
    const int count = GetChapterCount();
    const std::vector<CDvdMenuPage*> pages = PageList();
    MenuPages::ShiftContents(pages, position, count - 1, -1, true);
    MenuPages::DeleteButtonItems(pages, count);
    RebuildChapterPages(FALSE, FALSE);
    m_pModel->SetModified();
    return TRUE;
}
