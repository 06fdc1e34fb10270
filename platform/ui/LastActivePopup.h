#pragma once
// GetLastActivePopup: the window a user would expect to come up when an
// owner window is brought back, its most recently active owned popup.

#include "platform/ui/WindowTypes.h"

// Of the shown, enabled windows that `hwnd`'s top-level window owns, the
// one most recently active: activation brings a window to the top, so it
// is the first of them in the z-order. The top-level window itself when it
// owns none; null for no window. A window of another process of the user
// answers through the message bus.
HWND GetLastActivePopup(HWND hwnd);
