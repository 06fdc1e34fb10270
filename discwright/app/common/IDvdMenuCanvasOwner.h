#pragma once
// What the page canvas asks of the window it is shown in: the menu
// editor's main dialog. The main dialog implements it; tests put a double
// in its place.

#include "platform/base/WinTypes.h"

class IDvdMenuCanvasOwner {
public:
    virtual ~IDvdMenuCanvasOwner() = default;
    // The main dialog's change broadcast to its pages and panels.
    virtual void NotifyChange(int change, LPARAM parameter) = 0;
};
