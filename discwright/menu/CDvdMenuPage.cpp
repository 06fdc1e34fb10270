// Menu pages: their fixed items and the buttons of their titles or
// chapters, derived from the style.

#include "discwright/menu/CDvdMenuPage.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/MenuRecords.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"

namespace {

// Builds and refreshes the items of one menu screen, finding each by role and index and making it
// only when it is missing. UpdateItems handles the fixed items, UpdateButtons the three items of
// one title or chapter, and RelayoutItems moves existing items without touching their contents. A
// page stores neither its position nor its button count; the derived classes ask the model or the
// title each time, so a page must stand in its menu's list before its buttons can be built.
// Loading a record replaces the item list and then links the buttons to their sources again. The
// MenuPages functions work across a whole page list, moving, shifting or deleting buttons by
// number.
constexpr int NAV_ROLES[NAV_BUTTON_COUNT] = { MENU_ROLE_PREVIOUS, MENU_ROLE_NEXT, MENU_ROLE_TOP, MENU_ROLE_UP };

// Compares width and height only, so a rectangle that has merely moved counts as equal: (100, 50,
// 300, 200) and (0, 0, 200, 150) are both 200 by 150. RelayoutItems uses this to keep a picture's
// cached body when only its position changes.
bool SameSize(const RECT& a, const RECT& b)
{
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

void MarkStale(CDvdMenuItem& item, MenuItemImageIndex which)
{
    item.GetCachedImage(which).SetDirty();
}

// The default backgrounds of the two shapes: the project's, else the
// style's own.
void DefaultBackgrounds(const CDvdMenuModel& model, const CDvdMenuStyle& style, CString& normal, CString& wide)
{
    normal = model.m_strBackground.IsEmpty() ? style.m_strBackground : model.m_strBackground;
    wide = model.m_strWideBackground.IsEmpty() ? style.m_strWideBackground : model.m_strWideBackground;
}

// `number` is the label's number counted from 1, while titles and chapters are numbered from 0.
// ShiftContents compares item texts with this result, so a label counts as default only while it
// matches the current resource string exactly.
CString DefaultChapterLabel(int number)
{
    CString format;
    format.LoadString(IDS_DEFAULT_CHAPTER_LABEL);
    CString text;
    text.Format(format.GetString(), number);
    return text;
}

} // namespace

// The results are positions in MENU_BUTTON_ROLES, which UpdateButtons uses to turn the selector
// back into a role, so constants and array must keep the same order. A role other than the two
// button roles gives the label.
int MenuUpdateSelectorOfRole(int role)
{
    switch (role) {
    case MENU_ROLE_BUTTON:
        return MENU_UPDATE_BUTTON;
    case MENU_ROLE_SUB_BUTTON:
        return MENU_UPDATE_SUB_BUTTON;
    default:
        return MENU_UPDATE_LABEL;
    }
}

// ---- the base page ------------------------------------------------------------------

CDvdMenuPage::CDvdMenuPage(IDvdMenuModelDocument* document)
    : m_pDocument(document)
{
    m_items.SetDocument(document);
}

// Null both without a model and for a model without a style; callers test this one result for
// either case.
CDvdMenuStyle* CDvdMenuPage::Style() const
{
    CDvdMenuModel* model = GetModel();
    return model != nullptr ? model->GetStyle() : nullptr;
}

// 0 without a model, so callers must test the result before dividing by it.
int CDvdMenuPage::ButtonsPerPage() const
{
    CDvdMenuModel* model = GetModel();
    if (model == nullptr)
        return 0;
    return IsTitleMenu() ? model->GetButtonsPerPage() : model->GetChapterButtonsPerPage();
}

// Full pages come first, then one with the remainder. With 8 numbers and 6 a page, page 0 has 6,
// page 1 has 8 % 6 = 2 and page 2 has none. An exact fit such as 12 leaves page 2 with 12 % 6 = 0.
// A page missing from its list has index -1 and so no buttons.
int CDvdMenuPage::ButtonsOnPage(int page, int count, int perPage)
{
    if (perPage <= 0 || page < 0)
        return 0;
    if (page < count / perPage)
        return perPage;
    return page == count / perPage ? count % perPage : 0;
}

CDvdMenuItem* CDvdMenuPage::FindItem(int role, int index, int skip) const
{
    return m_items.GetAt(m_items.FindPosition(skip, role, index));
}

// `made` is TRUE only for an item added by this call. Callers use it to give a new item its full
// defaults whatever their flags say, and must still test the result for null.
CDvdMenuItem* CDvdMenuPage::Obtain(int role, int index, int skip, bool& made)
{
    made = false;
    if (CDvdMenuItem* item = FindItem(role, index, skip))
        return item;
    const int position = m_items.AddItem(role, index);
    made = position >= 0;
    return m_items.GetAt(position);
}

// Compares addresses, not contents, and looks only at the slots this page shows.
int CDvdMenuPage::IndexOfButtonInfo(const CDvdMenuButtonSetInfo* info) const
{
    if (info == nullptr)
        return -1;
    const int count = GetButtonCount();
    for (int slot = 0; slot < count; ++slot) {
        if (GetButtonInfoAt(slot) == info)
            return slot;
    }
    return -1;
}

void CDvdMenuPage::InvalidateTextItems()
{
    for (int i = 0; i < m_items.GetCount(); ++i) {
        CDvdMenuItem* item = m_items.GetAt(i);
        if (item->GetKind() == MENU_ITEM_TEXT) {
            MarkStale(*item, MENU_IMAGE_COMPOSED);
            MarkStale(*item, MENU_IMAGE_BODY);
        }
    }
}

// `looks` includes the rectangles, and a newly made item gets both whatever the flags. Navigation
// visibility is worked out on each run that gets that far, because it depends on the page's
// position and the number of pages, not on the style.
void CDvdMenuPage::UpdateItems(BOOL rects, BOOL looks, BOOL variant)
{
    CDvdMenuStyle* style = Style();
    if (style == nullptr) {
        m_items.DeleteAll();
        return;
    }
    CDvdMenuModel& model = *GetModel();
    CString normal;
    CString wide;
    DefaultBackgrounds(model, *style, normal, wide);
    const BOOL is16x9 = m_pDocument != nullptr && m_pDocument->Is16x9();

    // Background and page label share role and index and are told apart only by their order in the
    // list: skip 0 is the background, skip 1 the label. The background must therefore be obtained
    // first; a label made in an empty list would be taken for the background.
    bool made = false;
    CDvdMenuItem* background = Obtain(MENU_ROLE_FREE, MENU_INDEX_FIXED, 0, made);
    if (background == nullptr)
        return;
    background->SetFlags(background->GetFlags() | MENU_ITEM_FIXED);
    // The background's effect is reset on each run, not just when it is made, so none set in
    // between survives.
    const CTextEffectParam noEffect;
    background->GetEffectParam()->CopyFrom(noEffect);
    if (background->HasFrame())
        MarkStale(*background, MENU_IMAGE_FRAME);
    if (made || rects || looks) {
        background->SetRect(RECT { 0, 0, style->m_nWidth, style->m_nHeight });
        background->SetFlags(background->GetFlags() & ~MENU_ITEM_SELECTABLE);
        if (made || looks) {
            background->SetPictureFile(is16x9 ? wide : normal, TRUE);
            MarkStale(*background, MENU_IMAGE_BODY);
        }
    } else if (variant) {
        // Only a default picture follows the shape; one the user chose stays.
        const CString shown = background->GetPictureFile();
        // With defaults a.jpg and b.jpg, a page showing a.jpg changes to b.jpg for 16:9, while one
        // showing c.jpg is left alone. Equal defaults leave nothing to switch.
        if (normal != wide && (shown == normal || shown == wide))
            background->SetPictureFile(is16x9 ? wide : normal, TRUE);
        // With `variant` alone the label and navigation items are not visited, so missing ones are
        // not made here either.
        return;
    }

    CDvdMenuItem* label = Obtain(MENU_ROLE_FREE, MENU_INDEX_FIXED, 1, made);
    if (label != nullptr) {
        if (made || rects || looks)
            label->SetRect(style->m_pageLabel.m_rect);
        if (made || looks) {
            label->SetFont(&style->m_pageLabel.m_font, FALSE);
            label->SetEffectParam(&style->m_pageLabel.m_effect);
            // The caption is applied only to a new label; a later refresh of the looks changes
            // font and effect but leaves the text as it stands.
            if (made) {
                const CString caption = GetCaption();
                label->SetText(caption);
                label->SetAutoText(caption);
            }
            MarkStale(*label, MENU_IMAGE_COMPOSED);
        }
    }

    const int page = GetPageIndex();
    const int pages = GetPageCount();
    for (int i = 0; i < NAV_BUTTON_COUNT; ++i) {
        CDvdMenuItem* item = Obtain(NAV_ROLES[i], MENU_INDEX_FIXED, 0, made);
        if (item == nullptr)
            continue;
        // `i` indexes NAV_ROLES and the style's buttons and is read as NAV_PREV and so on in the
        // switch below, so these orders must agree.
        const CDvdMenuButtonItem& button = style->m_navButtons[i];
        if (made || rects || looks)
            item->SetRect(button.m_rect);
        if (made || looks) {
            item->SetPictureFile(button.m_strPicture, TRUE);
            MarkStale(*item, MENU_IMAGE_BODY);
        }
        // With three pages, page 0 shows only NEXT, page 1 shows PREV, NEXT and TOP, and page 2
        // shows PREV and TOP. With two pages TOP stays hidden. UP does not depend on the page's
        // position.
        BOOL visible = FALSE;
        switch (i) {
        case NAV_PREV:
            visible = page != 0;
            break;
        case NAV_NEXT:
            visible = pages >= 2 && page < pages - 1;
            break;
        case NAV_TOP:
            visible = pages >= 3 && page != 0;
            break;
        default:
            // Up to the title menu, when there is one.
            visible = !IsTitleMenu() && (model.m_bEnableTitleMenu || model.GetTitleCount() >= 2);
            break;
        }
        item->SetVisible(visible);
    }
}

// `number` counts over the whole title menu, not within the page. Chapter pages always get FALSE.
BOOL CDvdMenuPage::SubButtonVisible(int number) const
{
    CDvdMenuModel* model = GetModel();
    if (!IsTitleMenu() || model == nullptr || !model->m_bEnableSubButton)
        return FALSE;
    const CDvdMenuTitleInfo* title = model->GetTitle(number);
    return title != nullptr && title->HasChapterMenu();
}

void CDvdMenuPage::UpdateButtonItems(BOOL full)
{
    CDvdMenuStyle* style = Style();
    if (style == nullptr)
        return;
    const int perPage = ButtonsPerPage();
    if (full) {
        // Page 2 with 6 buttons a page starts at number 12. A page outside its list has index -1,
        // taken as 0 here, but its button count is 0 and the loop does not run.
        const int first = std::max(GetPageIndex(), 0) * perPage;
        for (int slot = 0; slot < GetButtonCount(); ++slot)
            UpdateButtons(first + slot, MENU_UPDATE_ALL, FALSE);
        return;
    }
    const CDvdMenuButtonSet* first = style->GetButtonSetCount() > 0 ? style->GetButtonSet(0) : nullptr;
    // This path makes nothing: it walks the items the page already has. Fixed items have an index
    // below MENU_INDEX_FIRST and are passed over; for the others, subtracting it gives back the
    // number.
    for (int i = 0; i < m_items.GetCount(); ++i) {
        CDvdMenuItem* item = m_items.GetAt(i);
        if (item->GetIndex() < MENU_INDEX_FIRST || item->GetRole() != MENU_ROLE_SUB_BUTTON)
            continue;
        item->SetVisible(SubButtonVisible(item->GetIndex() - MENU_INDEX_FIRST));
        if (first != nullptr)
            item->SetPictureFile(first->m_subButton.m_strPicture, TRUE);
    }
}

// With a thumbnail, the button role gets the picture's rectangle and the free role the label's;
// without one, the button role gets the label's and the free role the picture's. UpdateButtons
// splits text and picture by the same test, so the two must change together.
RECT CDvdMenuPage::ButtonRoleRect(const CDvdMenuStyle& style, int slot, int role)
{
    const CDvdMenuButtonSet* set = style.GetButtonSet(slot);
    if (set == nullptr)
        return RECT {};
    const bool thumbnail = set->m_bThumbnail != 0;
    if (role == MENU_ROLE_SUB_BUTTON)
        return set->m_subButton.m_rect;
    const bool textPart = thumbnail ? role == MENU_ROLE_FREE : role == MENU_ROLE_BUTTON;
    if (textPart)
        return set->m_label.m_rect;
    // A set that asks for a picture frame but has none gives a one-by-one rectangle, not the main
    // button's. A slot without a button set gives an empty one.
    if (set->m_bPictureFrame != 0) {
        const CDvdMenuButtonItem* frame = set->GetPictureFrame();
        return frame != nullptr ? RECT(frame->m_rect) : RECT { 0, 0, 1, 1 };
    }
    return set->m_mainButton.m_rect;
}

// `number` must belong to this page: the item's index comes from it, but the contents come from
// the slot, which is only its remainder. With 6 a page, number 7 given to page 0 would pass the
// slot test and take the contents of number 1.
BOOL CDvdMenuPage::UpdateButtons(int number, int selector, BOOL keep)
{
    CDvdMenuStyle* style = Style();
    if (style == nullptr || number < 0)
        return FALSE;
    // Only keeps the modulo from dividing by zero. With 0 buttons a page the button count is 0
    // too, so the slot test then returns FALSE.
    int perPage = ButtonsPerPage();
    if (perPage == 0)
        perPage = 1;
    const int slot = number % perPage;
    if (slot >= GetButtonCount())
        return FALSE;
    CDvdMenuButtonSet* set = style->GetButtonSet(slot);
    CDvdMenuButtonSetInfo* info = GetButtonInfoAt(slot);
    if (set == nullptr || info == nullptr)
        return FALSE;
    const bool thumbnail = set->m_bThumbnail != 0;
    const CDvdMenuButtonItem* frame = set->GetPictureFrame();

    // A selector outside 0 to 2, other than MENU_UPDATE_ALL, is clamped: 5 becomes 2, the label.
    std::vector<int> roles;
    if (selector == MENU_UPDATE_ALL)
        roles.assign(std::begin(MENU_BUTTON_ROLES), std::end(MENU_BUTTON_ROLES));
    else
        roles.push_back(MENU_BUTTON_ROLES[std::clamp(selector, 0, 2)]);

    // One item that cannot be made turns the result FALSE, but the remaining roles are still
    // handled.
    BOOL done = TRUE;
    for (const int role : roles) {
        bool made = false;
        CDvdMenuItem* item = Obtain(role, number + MENU_INDEX_FIRST, 0, made);
        if (item == nullptr) {
            done = FALSE;
            continue;
        }
        const RECT rect = ButtonRoleRect(*style, slot, role);
        if (role == MENU_ROLE_SUB_BUTTON) {
            item->SetPictureFile(set->m_subButton.m_strPicture, TRUE);
            MarkStale(*item, MENU_IMAGE_BODY);
            item->SetVisible(SubButtonVisible(number));
        } else if (thumbnail ? role == MENU_ROLE_FREE : role == MENU_ROLE_BUTTON) {
            // The same role holds text under one style and a picture under another, depending on
            // the thumbnail setting. What the picture branch may have left, namely source, kind
            // and frame, is therefore cleared here.
            if (item->GetLinkedSource() != nullptr)
                item->SetLinkedSource(nullptr);
            // Text already present survives a rebuild or a change of style; an emptied one is
            // filled again from the title or chapter.
            if (made || item->GetText().IsEmpty()) {
                const CString text = info->GetLabelText();
                item->SetText(text);
                item->SetAutoText(text);
            }
            item->SetKind(MENU_ITEM_TEXT);
            item->SetFrameFile(CString());
            item->SetFrameStyle(0);
            if (!keep)
                item->SetFont(info->GetFont(), FALSE);
            item->SetEffectParam(&set->m_label.m_effect);
            item->SetVisible(TRUE);
        } else {
            item->SetZoom(set->m_mainButton.m_nZoom);
            // Linking another source drops the thumbnail made for the old one.
            item->SetLinkedSource(info->GetSourceModel());
            item->SetKind(MENU_ITEM_PICTURE);
            // Set only on a new item, so a frame picked since then survives later rebuilds.
            if (made)
                item->SetThumbnailFrame(-1);
            if (frame != nullptr)
                item->SetFrameFile(frame->m_strPicture);
            else
                item->SetFrameStyle(thumbnail ? 1 : 0);
            // Without a thumbnail the picture part is hidden, not removed. RelayoutItems needs all
            // three items of a number and would stop at one that lacks any.
            item->SetVisible(thumbnail);
        }
        if (!keep)
            item->SetRect(rect);
    }
    return done;
}

void CDvdMenuPage::PlaceFixedItems(const CDvdMenuStyle& style)
{
    if (CDvdMenuItem* background = GetBackgroundItem())
        background->SetRect(RECT { 0, 0, style.m_nWidth, style.m_nHeight });
    if (CDvdMenuItem* label = GetPageLabelItem())
        label->SetRect(style.m_pageLabel.m_rect);
    for (int i = 0; i < NAV_BUTTON_COUNT; ++i) {
        if (CDvdMenuItem* item = GetNavigationItem(NAV_ROLES[i]))
            item->SetRect(style.m_navButtons[i].m_rect);
    }
}

// `first` must be a number on this page, because the walk ends at the first number lacking one of
// its three items. On a page holding 6 to 11, starting at 6 places those six and stops at 12;
// starting at 0 stops at once, with only the fixed items placed.
void CDvdMenuPage::RelayoutItems(int first)
{
    CDvdMenuStyle* style = Style();
    const int perPage = ButtonsPerPage();
    if (style == nullptr || perPage == 0)
        return;
    PlaceFixedItems(*style);
    for (int number = std::max(first, 0);; ++number) {
        CDvdMenuItem* items[3] {};
        for (int r = 0; r < 3; ++r)
            items[r] = FindItem(MENU_BUTTON_ROLES[r], number + MENU_INDEX_FIRST);
        if (items[0] == nullptr || items[1] == nullptr || items[2] == nullptr)
            break;
        for (int r = 0; r < 3; ++r) {
            CDvdMenuItem* item = items[r];
            const RECT rect = ButtonRoleRect(*style, number % perPage, MENU_BUTTON_ROLES[r]);
            // The comparison needs the old rectangle, so it must come before SetRect. Text items
            // are not marked here.
            if (!SameSize(rect, item->GetRect()) && item->GetKind() == MENU_ITEM_PICTURE)
                MarkStale(*item, MENU_IMAGE_BODY);
            item->SetRect(rect);
        }
    }
}

// ---- the page record ------------------------------------------------------------

DWORD CDvdMenuPage::SaveToBlob(CBlobStream* stream, BOOL write) const
{
    return CBlobStream::SaveRecord(stream, write, [&](CBlobStream& s) {
        s.WriteHeader(MENU_PAGE_RECORD_TAG, MENU_RECORD_VERSION);
        WriteChildRecord(s, m_items, write);
    });
}

namespace {

// The item list's record inside a page record, after its header.
void ReadItemBlock(CBlobStream& stream, CBlobStream& items)
{
    stream.Rewind();
    stream.ReadHeader(MENU_PAGE_RECORD_TAG);
    items.ReadBlock(stream);
}

} // namespace

// The scratch list gets the document before loading, as a page's own list does in the constructor.
// Its load result is dropped: only an exception tells the caller that the record is refused.
void CDvdMenuPage::CheckRecord(CBlobStream& stream, IDvdMenuModelDocument* document)
{
    CBlobStream items(TRUE);
    ReadItemBlock(stream, items);
    CDvdMenuItemList scratch;
    scratch.SetDocument(document);
    scratch.LoadFromBlob(&items);
}

// Linking looks titles or chapters up through the page's position, so the page must already be in
// its menu's list, with those titles or chapters in place, for its buttons to find their sources.
BOOL CDvdMenuPage::LoadFromBlob(CBlobStream* stream)
{
    if (stream == nullptr)
        return FALSE;
    if (MatchesLiveRecord(*this, *stream))
        return TRUE;
    CBlobStream items(TRUE);
    ReadItemBlock(*stream, items);
    if (m_items.LoadFromBlob(&items) == 0)
        return FALSE;
    LinkItemSources();
    return TRUE;
}

// Slots are counted from the lowest number among the items: if that is 12, the button of number 14
// is slot 2. Roles other than the button lose their title source. Images are marked stale only
// where the source really changes, so unchanged items keep theirs.
void CDvdMenuPage::LinkItemSources()
{
    // The page's first number is its lowest button index.
    int first = -1;
    for (int i = 0; i < m_items.GetCount(); ++i) {
        const int index = m_items.GetAt(i)->GetIndex();
        if (index >= MENU_INDEX_FIRST && (first < 0 || index - MENU_INDEX_FIRST < first))
            first = index - MENU_INDEX_FIRST;
    }
    for (int i = 0; i < m_items.GetCount(); ++i) {
        CDvdMenuItem* item = m_items.GetAt(i);
        if (item->GetIndex() < MENU_INDEX_FIRST)
            continue;
        IPinoDocModel* source = nullptr;
        if (item->GetRole() == MENU_ROLE_BUTTON) {
            const CDvdMenuButtonSetInfo* info = GetButtonInfoAt(item->GetIndex() - MENU_INDEX_FIRST - first);
            source = info != nullptr ? info->GetSourceModel() : nullptr;
        }
        if (item->GetTitleSource() != source) {
            item->SetTitleSource(source);
            MarkStale(*item, MENU_IMAGE_COMPOSED);
            MarkStale(*item, MENU_IMAGE_BODY);
        }
    }
}

void CDvdMenuPage::ReplaceItemSource(const IPinoDocModel* from, IPinoDocModel* to)
{
    for (int i = 0; i < m_items.GetCount(); ++i)
        m_items.GetAt(i)->ReplaceSource(from, to);
}

// ---- the title menu's pages -----------------------------------------------------

CDvdTitleMenuPage::CDvdTitleMenuPage(CDvdMenuModel* model, IDvdMenuModelDocument* document)
    : CDvdMenuPage(document)
    , m_pModel(model)
{
}

// Looked up on each call, so a page follows at once when the list is reordered.
int CDvdTitleMenuPage::GetPageIndex() const { return m_pModel->IndexOfTitleMenuPage(this); }

int CDvdTitleMenuPage::GetPageCount() const { return m_pModel->GetTitleMenuPageCount(); }

int CDvdTitleMenuPage::GetButtonCount() const
{
    return ButtonsOnPage(GetPageIndex(), m_pModel->GetTitleCount(), m_pModel->GetButtonsPerPage());
}

// Slot 2 of page 1 with 6 buttons a page is title 6 * 1 + 2 = 8. The slot has no upper check here;
// one past the page's end would name a title of the next page.
CDvdMenuTitleInfo* CDvdTitleMenuPage::GetTitleAt(int slot) const
{
    const int perPage = m_pModel->GetButtonsPerPage();
    const int page = GetPageIndex();
    if (perPage == 0 || page < 0 || slot < 0)
        return nullptr;
    return m_pModel->GetTitle(perPage * page + slot);
}

CDvdMenuButtonSetInfo* CDvdTitleMenuPage::GetButtonInfoAt(int slot) const { return GetTitleAt(slot); }

CString CDvdTitleMenuPage::GetCaption() const { return m_pModel->GetTitleMenuCaption(); }

// ---- a chapter menu's pages -----------------------------------------------------

CDvdChapterMenuPage::CDvdChapterMenuPage(CDvdMenuTitleInfo* title, IDvdMenuModelDocument* document)
    : CDvdMenuPage(document)
    , m_pTitle(title)
{
}

CDvdMenuModel* CDvdChapterMenuPage::GetModel() const { return m_pTitle->GetModel(); }

int CDvdChapterMenuPage::GetPageIndex() const { return m_pTitle->IndexOfChapterMenuPage(this); }

int CDvdChapterMenuPage::GetPageCount() const { return m_pTitle->GetChapterMenuPageCount(); }

// ButtonsPerPage reads the chapter setting here, since IsTitleMenu is FALSE, so title and chapter
// pages can hold different numbers of buttons.
int CDvdChapterMenuPage::GetButtonCount() const
{
    return ButtonsOnPage(GetPageIndex(), m_pTitle->GetChapterCount(), ButtonsPerPage());
}

// The same arithmetic as for titles, counted within this title's chapters only.
CDvdMenuChapterInfo* CDvdChapterMenuPage::GetChapterAt(int slot) const
{
    const int perPage = ButtonsPerPage();
    const int page = GetPageIndex();
    if (perPage == 0 || page < 0 || slot < 0)
        return nullptr;
    return m_pTitle->GetChapter(perPage * page + slot);
}

CDvdMenuButtonSetInfo* CDvdChapterMenuPage::GetButtonInfoAt(int slot) const { return GetChapterAt(slot); }

CString CDvdChapterMenuPage::GetCaption() const { return m_pTitle->GetLabelText(); }

// ---- walks over a menu's pages --------------------------------------------------

namespace MenuPages {

// `skip` counts matches over the whole page list, not per page: with one match on each of two
// pages, skip 1 returns the second page's. `page` may be null; otherwise it is set on both
// outcomes, to null when nothing is found.
CDvdMenuItem* FindItem(const std::vector<CDvdMenuPage*>& pages, int role, int index, CDvdMenuPage** page, int skip)
{
    for (CDvdMenuPage* candidate : pages) {
        const CDvdMenuItemList& list = candidate->GetItemList();
        for (int i = 0; i < list.GetCount(); ++i) {
            CDvdMenuItem* item = list.GetAt(i);
            if (item->GetRole() != role || item->GetIndex() != index)
                continue;
            if (skip-- > 0)
                continue;
            if (page != nullptr)
                *page = candidate;
            return item;
        }
    }
    if (page != nullptr)
        *page = nullptr;
    return nullptr;
}

// Rounds up: 13 numbers with 6 a page give (13 + 5) / 6 = 3 pages. A count of 0 gives no page.
int PagesNeeded(int count, int perPage)
{
    return perPage > 0 ? (count + perPage - 1) / perPage : 0;
}

// The page list must already be long enough and the style's buttons per page must already be the
// new value, since UpdateButtons works out the slot from the page's own setting. With 6 a page,
// number 13 belongs to page 2; if that page is absent, its items stay where they are.
void RelocateButtons(const std::vector<CDvdMenuPage*>& pages, int count, int perPage)
{
    if (perPage <= 0)
        return;
    for (int number = 0; number < count; ++number) {
        const int index = number + MENU_INDEX_FIRST;
        const size_t target = static_cast<size_t>(number / perPage);
        for (const int role : MENU_BUTTON_ROLES) {
            CDvdMenuPage* holder = nullptr;
            CDvdMenuItem* item = FindItem(pages, role, index, &holder, 0);
            if (item == nullptr) {
                if (role == MENU_ROLE_BUTTON)
                    break; // a title or chapter without its button stays as it is
                continue;
            }
            if (target >= pages.size())
                break;
            CDvdMenuPage* page = pages[target];
            if (page == holder)
                continue;
            // An item already on the target page is reused; otherwise UpdateButtons makes it with
            // the rectangle of its new slot. If neither works, the old item stays on its page and
            // the number's remaining roles are left too.
            CDvdMenuItem* moved = page->FindItem(role, index);
            if (moved == nullptr && page->UpdateButtons(number, MenuUpdateSelectorOfRole(role), FALSE))
                moved = page->FindItem(role, index);
            if (moved == nullptr)
                break;
            // The user's text, picture and label go along; the new page's
            // rectangle stays.
            moved->CopyFrom(item, FALSE);
            moved->SetIndex(index);
            // Removal comes last, because the copy above still reads the old item.
            holder->GetItemList().RemoveItem(item);
        }
    }
}

void ShiftContents(const std::vector<CDvdMenuPage*>& pages, int from, int to, int step, bool renumber)
{
    // step +1: number j + 1 takes j's contents, from `to` down to `from`;
    // step -1: number j takes j + 1's, from `from` up to `to`.
    const bool up = step > 0;
    // The direction keeps a source from being overwritten before it is read. For 2 to 4, step +1
    // copies 4 to 5, 3 to 4, then 2 to 3; step -1 copies 3 to 2, 4 to 3, then 5 to 4.
    for (int j = up ? to : from; up ? j >= from : j <= to; j += up ? -1 : 1) {
        const int source = up ? j : j + 1;
        const int target = up ? j + 1 : j;
        for (const int role : MENU_BUTTON_ROLES) {
            CDvdMenuItem* a = FindItem(pages, role, source + MENU_INDEX_FIRST, nullptr, 0);
            CDvdMenuItem* b = FindItem(pages, role, target + MENU_INDEX_FIRST, nullptr, 0);
            if (a == nullptr || b == nullptr)
                continue;
            b->CopyFrom(a, FALSE);
            // Set again after the copy, so the item stays findable under its own number whatever
            // CopyFrom brought along.
            b->SetIndex(target + MENU_INDEX_FIRST);
            if (!renumber || b->GetKind() != MENU_ITEM_TEXT)
                continue;
            // Numbers count from 0 and labels from 1, so contents going from number 2 to 3 change
            // from the default label for 3 to that for 4. Shown text and automatic text are tested
            // separately: an edited text stays while its automatic text is still renumbered.
            const CString before = DefaultChapterLabel(source + 1);
            const CString after = DefaultChapterLabel(target + 1);
            if (b->GetText() == before)
                b->SetText(after);
            if (b->GetAutoText() == before)
                b->SetAutoText(after);
        }
    }
}

// Searches again from the first page after each removal, so duplicates on several pages go too and
// no list position is kept across a removal. Higher numbers are not moved down.
void DeleteButtonItems(const std::vector<CDvdMenuPage*>& pages, int number)
{
    for (const int role : MENU_BUTTON_ROLES) {
        CDvdMenuPage* page = nullptr;
        while (CDvdMenuItem* item = FindItem(pages, role, number + MENU_INDEX_FIRST, &page, 0))
            page->GetItemList().RemoveItem(item);
    }
}

} // namespace MenuPages
