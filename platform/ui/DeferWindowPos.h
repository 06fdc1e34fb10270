#pragma once
// Moving several windows at once: the moves are gathered in a batch and
// made together, each through SetWindowPos without its own redraw, then
// the windows' common parent repaints once.

#include "platform/ui/WindowTypes.h"

struct HDWP__;
using HDWP = HDWP__*;

// A new, empty batch with room for `count` moves (a hint); null when the
// count is negative.
HDWP BeginDeferWindowPos(int count);
// Adds one move to the batch and gives the batch back; null (and the batch
// freed) for a null batch or a window that is none.
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Makes every move in the order added, then repaints the parent of the
// moved windows once (each window itself when they have no common parent);
// frees the batch. FALSE for a null batch or when a move failed.
BOOL EndDeferWindowPos(HDWP batch);
