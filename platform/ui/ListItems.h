#pragma once
// The item list a list box and a combo box share: texts with their item
// data, kept sorted when asked, and one current selection. Internal to the
// window layer.

#include "platform/base/CString.h"
#include "platform/ui/WindowTypes.h"

#include <vector>

class CListItems {
public:
    struct CItem {
        CString text;
        LPARAM data { 0 };
        bool selected { false }; // extended-selection list boxes
    };

    bool sorted { false };
    // The selection; in extended-selection list boxes the caret (the item
    // with the focus frame), each item's own flag being its selection.
    int current { -1 };
    int top { 0 }; // list boxes: the first item shown
    // Extended selection: where Shift ranges start, and, while a press is
    // held, the selection the range drawn by dragging goes over and the
    // state the range gives.
    int anchor { -1 };
    std::vector<bool> dragBase;
    bool dragState { true };
    // List boxes made with WS_VSCROLL: the bar that shows while the items
    // overflow (the style then follows the bar).
    bool verticalBar { false };

    int Count() const { return static_cast<int>(m_items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    CItem& At(int index) { return m_items[static_cast<std::size_t>(index)]; }

    // Where it went: in sort order (without case) or last.
    int Add(LPCWSTR text);
    // -1 puts it last; -1 back (the caller's ERR) for an index past the end.
    int Insert(int index, LPCWSTR text);
    // The count left, or -1.
    int Delete(int index);
    void Reset();
    // From the item after `start` (-1: from the first), round to it again:
    // the first whose text is `text` (exact) or starts with it, without case.
    int Find(int start, LPCWSTR text, bool exact) const;
    // The selection VK_UP, VK_DOWN, VK_HOME or VK_END moves to, or -1.
    int KeyTarget(WPARAM key) const;

    // Extended selection: each item's flag, in order.
    std::vector<bool> Selection() const;
    // `base` (missing items unselected), with the items from `from` to `to`
    // set to `state`; the caret goes to `to`. True when any flag changed.
    bool SelectRange(const std::vector<bool>& base, int from, int to, bool state);

private:
    std::vector<CItem> m_items;
};
