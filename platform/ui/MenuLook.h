#pragma once
// The colours a tracked popup menu is drawn in. The system's classic menu
// colours, unless a look provider (a skinned control library) answers for
// the menu: then the levels are flat, in the provider's face with a
// one-pixel edge, and its text, highlight and disabled colours. The
// provider is asked once per TrackPopupMenu, for the menu tracked; every
// level of that menu takes its answer. Layout and sizes stay the same.

#include "platform/gdi/Brushes.h"
#include "platform/ui/WindowTypes.h"

struct CMenuLook {
    COLORREF face { 0 };
    COLORREF text { 0 };
    COLORREF highlight { 0 };
    COLORREF highlightText { 0 };
    COLORREF grayText { 0 };
    COLORREF edge { 0 };   // the outline and the separators (flat looks only)
    bool flat { false };
};

// True with `look` filled when the provider draws this menu.
using MenuLookProvider = bool (*)(HMENU menu, CMenuLook& look);
// One provider for the process; null removes it. Returns the previous one.
MenuLookProvider SetMenuLookProvider(MenuLookProvider provider);
// The menu's look: the provider's, else the classic colours.
CMenuLook MenuLookOf(HMENU menu);
