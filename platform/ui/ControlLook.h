#pragma once
// The colours the standard controls draw their selection and scroll bars
// in. The system's classic colours, unless a look provider (a skinned
// control library) answers for the control: then the highlight of list
// rows, edit selections and closed fields, the face of a list view row
// selected without the focus, and the parts of the controls' scroll bars
// follow it. Text and background colours come from the owner's
// WM_CTLCOLOR* answer as ever; this gives what that message cannot.

#include "platform/gdi/Brushes.h"
#include "platform/ui/WindowTypes.h"

struct CControlLook {
    COLORREF highlight { 0 };
    COLORREF highlightText { 0 };
    COLORREF face { 0 };     // a selection without the focus, arrow boxes and thumbs
    COLORREF faceText { 0 }; // its text and the scroll arrows
    COLORREF edge { 0 };     // the outline of the flat parts (skinned looks only)
    COLORREF trough { 0 };   // a scroll bar's ground
    bool flat { false };     // flat boxes with an edge in place of raised ones
};

// True with `look` filled when the provider draws this control.
using ControlLookProvider = bool (*)(HWND control, CControlLook& look);
// One provider for the process; null removes it. Returns the previous one.
ControlLookProvider SetControlLookProvider(ControlLookProvider provider);
// The control's look: the provider's, else the classic colours.
CControlLook ControlLookOf(HWND control);
