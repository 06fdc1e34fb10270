/*
 * Keeps the rows of a list in one vector, while two row numbers, the current item and the anchor,
 * follow the rows they name through insertions and removals. Adding ends in inserting, so both
 * ways in share that upkeep. Nothing here draws or notifies: callers act on the index, count or
 * changed flag they get back.
 */
#include "platform/ui/ListItems.h"

#include "platform/ui/Controls.h"

#include <algorithm>

int CListItems::Add(LPCWSTR text)
{
    const CString item(text ? text : u"");
    int index = Count();
    if (sorted) {
        // upper_bound puts a text after those equal to it without case, so duplicates keep the
        // order they came in; it relies on the rows being in that order already.
        const auto at = std::upper_bound(m_items.begin(), m_items.end(), item,
            [](const CString& t, const CItem& i) { return t.CompareNoCase(i.text) < 0; });
        index = static_cast<int>(at - m_items.begin());
    }
    return Insert(index, text);
}

int CListItems::Insert(int index, LPCWSTR text)
{
    if (index == -1)
        index = Count();
    if (index < 0 || index > Count())
        return -1;
    m_items.insert(m_items.begin() + index, CItem { CString(text ? text : u""), 0 });
    // With nothing current (-1) the test fails, as index is at least 0 here. Inserting at 2 moves
    // a current 2 to 3.
    if (current >= index)
        ++current;
    if (anchor >= index)
        ++anchor;
    return index;
}

int CListItems::Delete(int index)
{
    if (!Valid(index))
        return -1;
    m_items.erase(m_items.begin() + index);
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
    if (anchor == index)
        anchor = -1;
    else if (anchor > index)
        --anchor;
    return Count();
}

void CListItems::Reset()
{
    m_items.clear();
    current = -1;
    anchor = -1;
}

std::vector<bool> CListItems::Selection() const
{
    std::vector<bool> flags;
    flags.reserve(m_items.size());
    for (const CItem& item : m_items)
        flags.push_back(item.selected);
    return flags;
}

bool CListItems::SelectRange(const std::vector<bool>& base, int from, int to, bool state)
{
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    bool changed = false;
    for (int i = 0; i < Count(); ++i) {
        const bool on = i >= low && i <= high ? state : i < static_cast<int>(base.size()) && base[static_cast<size_t>(i)];
        changed |= m_items[static_cast<size_t>(i)].selected != on;
        m_items[static_cast<size_t>(i)].selected = on;
    }
    current = Valid(to) ? to : current;
    return changed;
}

int CListItems::Find(int start, LPCWSTR text, bool exact) const
{
    const CString wanted(text ? text : u"");
    const int count = Count();
    // Starting after row 3 of 5 looks at 4, 0, 1, 2, 3: the start row comes last.
    const int first = Valid(start) ? start + 1 : 0;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        const CString& t = m_items[static_cast<std::size_t>(i)].text;
        const CString head = exact ? t : t.Left(wanted.GetLength());
        if (head.CompareNoCase(wanted) == 0)
            return i;
    }
    return -1;
}

int CListItems::KeyTarget(WPARAM key) const
{
    const int count = Count();
    if (count == 0)
        return -1;
    switch (key) {
    // With no current item both arrows land on row 0.
    case VK_UP: return std::max(current - 1, 0);
    case VK_DOWN: return std::min(current + 1, count - 1);
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    default: return -1;
    }
}
