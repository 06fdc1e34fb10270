#pragma once
// Where the main dialog may stand: its saved rectangle fitted into the work
// area of the monitor nearest to it, so that a rectangle saved on a monitor
// that has gone, or on a larger desktop, comes back whole on the screen.

#include "platform/ui/WindowTypes.h"

// The work area of the monitor nearest to `rect` (the primary work area
// when no monitor answers; the desktop window's rectangle when that is
// empty). The width and height are cut to the area's; a rectangle past the
// right or bottom edge moves left or up to end there, then one before the
// left or top edge moves to start there.
void FitRectToWorkArea(RECT& rect);
