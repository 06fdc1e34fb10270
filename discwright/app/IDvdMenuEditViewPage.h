#pragma once
// What the main dialog asks of the Edit view page beyond the broadcast: the
// item of the list row that has the focus, which the item menu and the
// placement commands use. The Edit view page implements it; tests put a
// double in its place.

class IDvdMenuEditViewPage {
public:
    virtual ~IDvdMenuEditViewPage() = default;
    // The item index of the focused row; -1 when none.
    virtual int GetFocusedItem() const = 0;
};
