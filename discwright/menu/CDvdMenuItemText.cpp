// The menu item's text layout (size search, alignment by ink, composition
// marks) and its in-place editing: caret, keys and input-method text.

#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/TextFontChoice.h"
#include "platform/gdi/Text.h"
#include "platform/ui/Keyboard.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Returns the shift that aligns the ink, not the cells, inside an area: start - inkStart brings
// the ink to the area's near edge, then all, half or none of the free space is added. With start
// 0, ink at 3 and 40 free, centring gives 17, so the ink begins at 20. If the ink is larger than
// the area, freeSpace is negative and centring lets it overhang both sides.
int AlignOffset(int alignment, int start, int inkStart, int freeSpace)
{
    switch (alignment) {
    case 0:
        return start - inkStart + freeSpace / 2;
    case 1:
        return start - inkStart;
    case 2:
        return start - inkStart + freeSpace;
    // Any other alignment value leaves the cells where the layout put them.
    default:
        return 0;
    }
}

} // namespace

// Turns the caret, a character index plus a side, into a split position: index 2 with the after
// side gives 3. The clamp keeps it within the text, but a caret of -1 must be ruled out by the
// caller first.
int CDvdMenuItem::InsertionPoint(int length) const
{
    return std::min(m_nCaretIndex + (m_bCaretAfter ? 1 : 0), length);
}

int CDvdMenuItem::LayoutText(HDC dc, const CString& text, const CDvdMenuFontInfo& font, int horizontal,
    int vertical, int size, const RECT& rect)
{
    SetMapMode(dc, MM_TEXT);
    const CRect area(rect.left, rect.top, rect.right, rect.bottom);
    if (size < 1) {
        int lines = 1;
        for (int i = 0; i < text.GetLength(); ++i)
            lines += text[i] == u'\n' ? 1 : 0;
        // The search starts from twice the height available per line, so a height of 100 with two
        // lines gives 100 and a first trial of 50.
        int hi = (area.Height() / lines) * 2;
        int lo = 0;
        if (hi <= 0)
            return 0;
        // Bisection keeps lo as the largest size found to fit, or 0 if none has, and stops when lo
        // and hi are adjacent. The trial fonts are locals, so the item's own fonts stay untouched
        // until the size is settled.
        while (hi - lo >= 2) {
            const int mid = (lo + hi) / 2;
            CFont item, fallback;
            SelectFallbackFont(item, fallback, dc, font, mid);
            CItemTextLayout trial;
            trial.LayoutLines(dc, text, area, item, fallback);
            const CRect ink = trial.GetBounds(CItemTextLayout::BOUNDS_INK);
            if (area.Width() >= ink.Width() && area.Height() >= ink.Height())
                lo = mid;
            else
                hi = mid;
        }
        size = lo;
    }

    SelectFallbackFont(m_itemFont, m_fallbackFont, dc, font, size);
    CItemTextLayout laid;
    laid.LayoutLines(dc, text, area, m_itemFont, m_fallbackFont);
    const CRect ink = laid.GetBounds(CItemTextLayout::BOUNDS_INK);
    const int dx = AlignOffset(horizontal, area.left, ink.left, area.Width() - ink.Width());
    const int dy = AlignOffset(vertical, area.top, ink.top, area.Height() - ink.Height());

    m_layout.Clear();
    const int p = m_nCaretIndex + (m_bCaretAfter ? 1 : 0);
    const bool composing = m_nCaretIndex >= 0 && m_nCompositionLength > 0;
    CRect cell, ink2;
    DWORD flags = 0;
    for (int i = 0; laid.GetCell(i, cell, ink2, flags); ++i) {
        cell.OffsetRect(dx, dy);
        ink2.OffsetRect(dx, dy);
        // Composition characters occupy the cells from the insertion point on; the size test keeps
        // the attribute lookup in range.
        if (composing && i >= p && i < p + m_nCompositionLength
            && static_cast<size_t>(i - p) < m_compositionAttributes.size()) {
            switch (m_compositionAttributes[i - p]) {
            case 0:
            case 2:
            case 4:
                flags |= CItemTextLayout::CELL_COMPOSITION;
                break;
            case 1:
            case 3:
                flags |= CItemTextLayout::CELL_COMPOSITION | CItemTextLayout::CELL_CONVERTING;
                break;
            default:
                break;
            }
        }
        m_layout.AddCell(cell, ink2, flags);
    }
    return size;
}

BOOL CDvdMenuItem::PlaceCaretAt(int x, int y)
{
    if (m_nKind != MENU_ITEM_TEXT)
        return FALSE;
    // Layout cells use four units per item pixel, so x 60 in an item at left 10 becomes 200.
    // Widening to 64 bits first keeps the subtraction and product from overflowing.
    const LONGLONG px = (LONGLONG { x } - m_rect.left) * 4;
    const LONGLONG py = (LONGLONG { y } - m_rect.top) * 4;
    // From here a failed hit leaves the item without a caret.
    m_nCaretIndex = -1;
    if (m_strText.IsEmpty()) {
        SetCaret(0, FALSE);
        return TRUE;
    }
    int before = -1;
    int after = -1;
    LONGLONG bestBefore = std::numeric_limits<LONGLONG>::max();
    LONGLONG bestAfter = std::numeric_limits<LONGLONG>::max();
    CRect cell, ink;
    DWORD flags = 0;
    for (int i = 0; m_layout.GetCell(i, cell, ink, flags); ++i) {
        if (py < ink.top || py >= ink.bottom)
            continue;
        const LONGLONG mid = (LONGLONG { cell.left } + cell.right) / 2;
        const LONGLONG d = std::llabs(mid - px);
        // The nearest midpoint at or right of the click wins. With cells 0-40 and 40-80, a click
        // at 30 puts the caret before the second; a click at 70 has no midpoint to its right, so
        // the caret goes after the second.
        if (px <= mid && d < bestBefore) {
            bestBefore = d;
            before = i;
        }
        if (px >= mid && d < bestAfter) {
            bestAfter = d;
            after = i;
        }
    }
    if (before >= 0) {
        SetCaret(before, FALSE);
        return TRUE;
    }
    if (after >= 0) {
        SetCaret(after, TRUE);
        return TRUE;
    }
    ClearComposition();
    return FALSE;
}

BOOL CDvdMenuItem::GetCaretRect(RECT& rect) const
{
    if (m_nCaretIndex < 0)
        return FALSE;
    if (m_strText.IsEmpty() && m_nCompositionLength == 0) {
        const LONG width = m_rect.right - m_rect.left;
        const LONG height = m_rect.bottom - m_rect.top;
        // With no cells to measure, the caret takes the item's full height, placed by the
        // horizontal alignment.
        rect = RECT { 0, 0, width, height };
        if (m_nAlign == 0)
            rect.left = rect.right = width / 2;
        else if (m_nAlign == 1)
            rect.left = rect.right = 0;
        else if (m_nAlign == 2)
            rect.left = rect.right = width - 1;
        return TRUE;
    }
    CRect cell, ink;
    DWORD flags = 0;
    bool after = m_bCaretAfter != FALSE;
    // The caret is drawn behind the composition: after cell 1 with three composing characters, it
    // uses the right edge of cell 4.
    const int index = m_nCaretIndex + m_nCompositionLength;
    // A before-side caret at the end of the text has no cell of its own, so it borrows the right
    // edge of the previous one.
    if (!m_layout.GetCell(index, cell, ink, flags)) {
        if (m_bCaretAfter || index == 0 || !m_layout.GetCell(index - 1, cell, ink, flags))
            return FALSE;
        after = true;
    }
    const LONG x = (after ? cell.right : cell.left) / 4;
    rect = RECT { x, cell.top / 4, x, cell.bottom / 4 };
    return TRUE;
}

// Splits the text at the caret, edits one half or the inserted piece, and rejoins them through
// SetText. The index moves by the number of characters added or removed before the caret, while
// the side normally stays. Handled keys return TRUE even when nothing changes.
BOOL CDvdMenuItem::OnEditKey(WPARAM key, BOOL isCharacter)
{
    if (m_nCaretIndex < 0)
        return FALSE;
    // Must be computed before the cases below move the index.
    const int p = InsertionPoint(m_strText.GetLength());
    CString left = m_strText.Left(p);
    CString right = m_strText.Mid(p);
    CString inserted;
    if (isCharacter) {
        inserted = static_cast<char16_t>(key);
        ++m_nCaretIndex;
    } else {
        switch (key) {
        case VK_BACK: {
            const int n = left.GetLength();
            if (n == 0)
                break;
            // A line break the editor makes is "\r\n"; a lone "\n" from a
            // record is one character.
            const int count = n >= 2 && left[n - 1] == u'\n' && left[n - 2] == u'\r' ? 2 : 1;
            left = left.Left(n - count);
            m_nCaretIndex -= count;
            // Deleting the first character from its after side takes the index from 0 to -1, which
            // would mean no caret, so it is reset to the start.
            if (m_nCaretIndex < 0 && m_bCaretAfter)
                SetCaret(0, FALSE);
            break;
        }
        case VK_RETURN:
            inserted = u"\r\n";
            m_nCaretIndex += 2;
            break;
        case VK_LEFT:
            if (left.IsEmpty())
                break;
            // After character 4 is position 5 and before it is position 4, so dropping the side
            // flag is already one step left.
            if (m_bCaretAfter)
                m_bCaretAfter = FALSE;
            else
                --m_nCaretIndex;
            break;
        case VK_RIGHT:
            if (!right.IsEmpty())
                ++m_nCaretIndex;
            break;
        case VK_DELETE:
            if (!right.IsEmpty())
                right = right.Mid(1);
            break;
        default:
            return FALSE;
        }
    }
    SetText(left + inserted + right);
    return TRUE;
}

BOOL CDvdMenuItem::InputCompositionText(const char16_t* text, int count, const BYTE* attributes, BOOL commit)
{
    if (commit) {
        if (m_nCaretIndex < 0)
            return FALSE;
        // Committed text is read up to its terminator; count and attributes matter only for
        // uncommitted text.
        const CString result = text != nullptr ? CString(text) : CString();
        const int p = InsertionPoint(m_strText.GetLength());
        m_nCaretIndex += result.GetLength();
        SetText(m_strText.Left(p) + result + m_strText.Mid(p));
        return TRUE;
    }
    // Each update replaces the whole composition, so an empty or null one simply ends it.
    ClearComposition();
    if (m_nKind != MENU_ITEM_TEXT)
        return FALSE;
    if (count > 0 && text != nullptr) {
        m_composition.assign(text, text + count);
        m_composition.push_back(u'\0');
        // Attributes default to 0 and match the text length, so LayoutText finds one for every
        // composing character.
        m_compositionAttributes.assign(count, 0);
        if (attributes != nullptr)
            std::copy(attributes, attributes + count, m_compositionAttributes.begin());
        // The length leaves out the terminator added above.
        m_nCompositionLength = count;
    }
    MarkImages(true, true, false);
    return TRUE;
}

void CDvdMenuItem::ClearComposition()
{
    m_composition.clear();
    m_compositionAttributes.clear();
    m_nCompositionLength = 0;
}

BOOL CDvdMenuItem::EndTextEdit()
{
    ClearComposition();
    // A negative index is what makes OnEditKey, GetCaretRect and a commit return FALSE.
    m_nCaretIndex = -1;
    return TRUE;
}
