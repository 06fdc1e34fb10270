#pragma once
// Update regions and WM_PAINT.
//
// A window's update region is kept as its bounding rectangle in client
// coordinates. A shown window with an update region gets WM_PAINT from its
// thread's message calls (after posted messages, before timers; a parent
// before its children) until it is validated; a window becomes wholly
// invalid, frame included, when it is shown or resized. Hidden windows and
// windows under WM_SETREDRAW FALSE take no update region. Invalidating a
// window that does not clip its children invalidates the children it
// covers. BeginPaint sends WM_NCPAINT when the frame is due, then
// WM_ERASEBKGND when an erase is pending, and gives a context on the client
// area held to the update rectangle (WindowDC.h).

#include "platform/ui/WindowTypes.h"

// Null rectangle: the whole client area. Null window: every top-level
// window of this process.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Validating part of the region removes it only where the part covers the
// whole width or height of the region's rectangle.
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// Sends WM_PAINT at once when the window has an update region.
BOOL UpdateWindow(HWND hwnd);
// Whether there is an update region; its rectangle (empty when none).
// `erase` sends a pending WM_ERASEBKGND.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);

// Validates the window. Sends WM_ERASEBKGND when an erase is pending;
// fErase tells whether the procedure left the background to the painter.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// RDW_INVALIDATE (with RDW_ERASE and RDW_FRAME), RDW_VALIDATE,
// RDW_UPDATENOW and RDW_ALLCHILDREN; a region counts as its bounding
// rectangle.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
