// The document's selection, geometry and in-place editing operations on the
// items of the current page, for the page canvas and the item panels.

#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuCanvas.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/engine/CPinoDocModel.h"

// Reads and changes the items of the current page, addressed by their index in its list. Selection
// is one bit of an item's flag word, so a method that changes it reads the word, alters the bit
// and writes the word back; the rectangle and click operations build on the same word. Searches
// for the front item run from the highest index down. The item being edited is the one whose caret
// index is not negative, and the canvas keeps its own copy of that index, which has to be cleared
// along with it.
BOOL CDvdMenuDocument::SetItemFlags(int index, DWORD flags)
{
    CDvdMenuItem* item = GetItem(index);
    if (item == nullptr)
        return FALSE;
    item->SetFlags(flags);
    return TRUE;
}

// The answer tells whether an item really lost a bit, so items with none of the bits are skipped
// and not counted. The item at `except` keeps its bits; -1 matches no index, so the whole page is
// cleared.
BOOL CDvdMenuDocument::ClearItemFlags(DWORD bits, int except)
{
    BOOL changed = FALSE;
    for (int i = 0; i < GetItemCount(); ++i) {
        CDvdMenuItem* item = GetItem(i);
        if (item == nullptr)
            break;
        if (i == except || (item->GetFlags() & bits) == 0)
            continue;
        item->SetFlags(item->GetFlags() & ~bits);
        changed = TRUE;
    }
    return changed;
}

BOOL CDvdMenuDocument::SelectItem(int index, BOOL select)
{
    CDvdMenuItem* item = GetItem(index);
    if (item == nullptr)
        return FALSE;
    item->SetFlags(select ? item->GetFlags() | MENU_ITEM_SELECTED : item->GetFlags() & ~MENU_ITEM_SELECTED);
    return TRUE;
}

// Counting down makes the first match the highest index: with items 1 and 4 selected the answer is
// 4, and with none it is -1.
int CDvdMenuDocument::GetLastSelectedItem() const
{
    for (int i = GetItemCount() - 1; i >= 0; --i)
        if ((GetItem(i)->GetFlags() & MENU_ITEM_SELECTED) != 0)
            return i;
    return -1;
}

int CDvdMenuDocument::CountSelectedItems() const
{
    int count = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        if ((GetItem(i)->GetFlags() & MENU_ITEM_SELECTED) != 0)
            ++count;
    return count;
}

// Gives one byte per item in item order, so two snapshots of the same page can be compared
// directly, as SelectInRect does.
void CDvdMenuDocument::CollectFlagStates(DWORD bit, std::vector<BYTE>& states) const
{
    states.clear();
    for (int i = 0; i < GetItemCount(); ++i) {
        const CDvdMenuItem* item = GetItem(i);
        if (item == nullptr)
            break;
        states.push_back((item->GetFlags() & bit) != 0 ? 1 : 0);
    }
}

int CDvdMenuDocument::FindTopItemAt(const RECT& rect, DWORD required, BOOL inner) const
{
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        const CDvdMenuItem* item = GetItem(i);
        // Comparing with `required` rather than with 0 refuses an item that has only some of the
        // bits; a `required` of 0 accepts every visible item.
        if (!item->IsVisible() || (item->GetFlags() & required) != required)
            continue;
        if (item->IntersectsRect(TRUE, inner, rect.left, rect.top, rect.right, rect.bottom))
            return i;
    }
    return -1;
}

// Only adds the bit; clearing it elsewhere is left to SelectInRect. Without `single`, all hit
// items that are selectable and visible take it.
void CDvdMenuDocument::SetFlagInRect(const RECT& rect, DWORD bit, BOOL single)
{
    constexpr DWORD kCounted = MENU_ITEM_SELECTABLE | MENU_ITEM_VISIBLE;
    auto hit = [&](const CDvdMenuItem* item) {
        return (item->GetFlags() & kCounted) == kCounted
            && item->IntersectsRect(TRUE, FALSE, rect.left, rect.top, rect.right, rect.bottom);
    };
    // With `single` a hit item that already has the bit keeps it and
    // nothing else is touched; otherwise the topmost hit item takes it.
    if (single) {
        // This pass has to finish before the next one starts: if item 2 has the bit and item 5
        // above it does not, a single hit on both leaves 5 alone.
        for (int i = GetItemCount() - 1; i >= 0; --i)
            if (hit(GetItem(i)) && (GetItem(i)->GetFlags() & bit) != 0)
                return;
    }
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        CDvdMenuItem* item = GetItem(i);
        if (!hit(item))
            continue;
        item->SetFlags(item->GetFlags() | bit);
        if (single)
            return;
    }
}

// Compares snapshots because clearing and setting can cancel out: hitting the only selected item
// with `clearFirst` removes the bit and puts it back, which counts as no change.
BOOL CDvdMenuDocument::SelectInRect(DWORD bit, const RECT& rect, BOOL clearFirst, BOOL single)
{
    std::vector<BYTE> before, after;
    CollectFlagStates(bit, before);
    if (clearFirst)
        ClearItemFlags(bit, -1);
    SetFlagInRect(rect, bit, single);
    CollectFlagStates(bit, after);
    return before != after;
}

void CDvdMenuDocument::SaveItemRects()
{
    for (int i = 0; i < GetItemCount(); ++i)
        GetItem(i)->SaveRects();
}

// Goes back to the rectangles kept by SaveItemRects. The loop does not stop at the first change,
// since the remaining items need restoring too.
BOOL CDvdMenuDocument::RestoreItemRects()
{
    BOOL changed = FALSE;
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItem(i)->RestoreSavedRects())
            changed = TRUE;
    return changed;
}

void CDvdMenuDocument::MarkOverlappingButtons()
{
    const int count = GetItemCount();
    if (count == 0)
        return;
    // Item 0 supplies the area that selected items are brought back into, so the loop starts at 1
    // and leaves item 0 where it is.
    const RECT bounds = GetItem(0)->GetRect();
    for (int i = 1; i < count; ++i) {
        CDvdMenuItem* item = GetItem(i);
        if ((item->GetFlags() & MENU_ITEM_SELECTED) == 0)
            continue;
        RECT rect = item->GetRect();
        MoveRectInside(rect, bounds);
        item->SetRect(rect);
    }
    // Old marks go first: the loop below skips items that are already marked, so marks of overlaps
    // that no longer exist would otherwise stay.
    ClearItemFlags(MENU_ITEM_OVERLAPS, -1);
    for (int i = 0; i < count; ++i) {
        CDvdMenuItem* item = GetItem(i);
        if (!item->IsVisible() || item->GetRole() == MENU_ROLE_FREE || (item->GetFlags() & MENU_ITEM_OVERLAPS) != 0)
            continue;
        const RECT& rect = item->GetRect();
        for (int j = 0; j < count; ++j) {
            CDvdMenuItem* other = GetItem(j);
            if (j == i || other->GetRole() == MENU_ROLE_FREE
                || !other->IntersectsRect(FALSE, FALSE, rect.left, rect.top, rect.right, rect.bottom))
                continue;
            item->SetFlags(item->GetFlags() | MENU_ITEM_OVERLAPS);
            other->SetFlags(other->GetFlags() | MENU_ITEM_OVERLAPS);
            // One partner is enough, because items still unmarked get a scan of their own. If item
            // 1 touches 2 and 3, this marks 1 and 2, and a visible item 3 finds item 1 on its own
            // turn.
            break;
        }
    }
}

int CDvdMenuDocument::GetTextEditItem() const
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItem(i)->GetCaretIndex() >= 0)
            return i;
    return -1;
}

BOOL CDvdMenuDocument::EndTextEdit()
{
    BOOL changed = FALSE;
    for (int i = 0; i < GetItemCount(); ++i) {
        CDvdMenuItem* item = GetItem(i);
        if (item->GetCaretIndex() < 0)
            continue;
        item->EndTextEdit();
        changed = TRUE;
    }
    // The canvas sends keys to its text-edit item: it has none now.
    if (m_pCanvas != nullptr) {
        m_pCanvas->m_nTextEditItem = -1;
        m_pCanvas->m_bCaretShown = FALSE;
    }
    return changed;
}

BOOL CDvdMenuDocument::ForwardTextEditInput(const char16_t* text, int count, const BYTE* attributes, BOOL commit)
{
    // Without an item in edit the index is -1; the call relies on GetItem answering null for it.
    CDvdMenuItem* item = GetItem(GetTextEditItem());
    if (item == nullptr)
        return FALSE;
    const BOOL answer = item->InputCompositionText(text, count, attributes, commit);
    if (m_pCanvas != nullptr)
        m_pCanvas->Redraw();
    return answer;
}

CString CDvdMenuDocument::GetItemText(int index) const
{
    const CDvdMenuItem* item = GetItem(index);
    return item != nullptr ? item->GetText() : CString();
}

BOOL CDvdMenuDocument::SetItemText(int index, const CString& text)
{
    CDvdMenuItem* item = GetItem(index);
    if (item == nullptr)
        return FALSE;
    item->SetText(text);
    return TRUE;
}

BOOL CDvdMenuDocument::SetItemEffect(int index, const CTextEffectParam* param)
{
    CDvdMenuItem* item = GetItem(index);
    // An item that has no effect parameters yet is refused, so this replaces an effect but does
    // not give a plain item its first one.
    if (item == nullptr || item->GetEffectParam() == nullptr)
        return FALSE;
    return item->SetEffectParam(param);
}

CMenuItemImage* CDvdMenuDocument::GetItemImage(int index, int which)
{
    CDvdMenuItem* item = GetItem(index);
    return item != nullptr ? item->GetImage(which) : nullptr;
}

CString CDvdMenuDocument::GetItemPictureFile(int index) const
{
    const CDvdMenuItem* item = GetItem(index);
    return item != nullptr ? item->GetPictureFile() : CString();
}

namespace {

// The title or chapter a picture item shows, by its button ordinal; null
// for a free picture.
CDvdMenuButtonSetInfo* ButtonInfoOf(const CDvdMenuPage* page, int ordinal)
{
    return page != nullptr && ordinal >= 0 ? page->GetButtonInfoAt(ordinal) : nullptr;
}

} // namespace

// The range is in frames with both ends included. An item that is no picture answers FALSE with 0
// and 0, and either pointer may be null.
BOOL CDvdMenuDocument::GetItemThumbnailRange(int index, LONG* first, LONG* last) const
{
    LONG from = 0, to = 0;
    const BOOL picture = IsPictureItem(index);
    if (picture) {
        const int ordinal = GetButtonOrdinal(index);
        // A negative ordinal means a free picture, whose frames come from the source linked to it
        // and not from a title or chapter.
        if (ordinal < 0) {
            if (const IPinoDocModel* linked = GetItem(index)->GetLinkedSource(); linked != nullptr)
                to = linked->GetTotalFrames() - 1;
        } else if (CDvdMenuButtonSetInfo* info = ButtonInfoOf(GetCurrentPage(), ordinal); info != nullptr) {
            if (info->IsTitle()) {
                if (const CPinoDocModel* source = info->GetSourceModel(); source != nullptr)
                    to = source->GetTotalFrames() - 1;
            } else {
                const auto* chapter = static_cast<const CDvdMenuChapterInfo*>(info);
                const CDvdMenuTitleInfo* title = chapter->GetTitle();
                from = static_cast<LONG>(chapter->m_dwFrame);
                // A chapter ends one frame before the next one starts: with chapters at 0, 300 and
                // 900, the second covers 300 to 899. The last one runs to the final frame of the
                // title's source.
                const CDvdMenuChapterInfo* next = title->GetChapter(title->IndexOfChapter(chapter) + 1);
                if (next != nullptr)
                    to = static_cast<LONG>(next->m_dwFrame) - 1;
                else if (const CPinoDocModel* source = title->GetSourceModel(); source != nullptr)
                    to = source->GetTotalFrames() - 1;
            }
        }
    }
    if (first != nullptr)
        *first = from;
    if (last != nullptr)
        *last = to;
    return picture;
}

CString CDvdMenuDocument::GetItemThumbnailTime(int index) const
{
    if (!IsPictureItem(index))
        return CString();
    const CDvdMenuItem* item = GetItem(index);
    const IPinoDocModel* source = item->GetLinkedSource();
    // A linked source takes precedence; only without one is the button's title or chapter asked.
    if (source == nullptr) {
        if (CDvdMenuButtonSetInfo* info = ButtonInfoOf(GetCurrentPage(), GetButtonOrdinal(index)); info != nullptr)
            source = info->GetSourceModel();
    }
    if (source == nullptr)
        return CString();
    // The frame counts through the whole source, so the lengths of the movies passed are taken
    // off. With movies of 100 and 50 frames, frame 120 is frame 20 of the second. The last movie
    // also takes frames beyond its end.
    LONGLONG frame = item->GetThumbnailFrame();
    const CMovieList& movies = source->GetMovieList();
    for (size_t i = 0; i < movies.size(); ++i) {
        const LONG length = movies[i]->GetEditedLength();
        // A frame number, not a time: the movie turns it into its time.
        if (frame < length || i + 1 == movies.size())
            return movies[i]->FormatFrame(static_cast<DWORD>(frame));
        frame -= length;
    }
    return CString();
}
