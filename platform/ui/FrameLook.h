#pragma once
// The colours a window's frame and caption are drawn in (WM_NCPAINT's
// default handling). The system's classic colours, unless a look provider
// (a skinned control library) answers for the window: then the frame is a
// flat face with a one-pixel border, and the caption band is the
// provider's drawing or its colour. The widths stay the same either way.

#include "platform/gdi/Brushes.h"
#include "platform/ui/WindowTypes.h"

struct CFrameLook {
    COLORREF face { 0 };
    COLORREF border { 0 };
    COLORREF activeCaption { 0 };
    COLORREF inactiveCaption { 0 };
    COLORREF captionText { 0 };
    // Draws the caption band (window coordinates) in place of its colour;
    // the caption text is drawn over it. Null: the colour.
    void (*drawCaptionBand)(HWND hwnd, HDC dc, const RECT& band, bool active) { nullptr };
};

// True with `look` filled when the provider draws this window's frame.
using FrameLookProvider = bool (*)(HWND hwnd, CFrameLook& look);
// One provider for the process; null removes it. Returns the previous one.
FrameLookProvider SetFrameLookProvider(FrameLookProvider provider);
// The provider's look for the window, if it gives one.
bool ProvidedFrameLook(HWND hwnd, CFrameLook& look);
