#pragma once
// Small window jobs of the application that the engines use as well.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Sets the text only when it differs (case-sensitively), so an unchanged
// window neither repaints nor flickers; nothing without a window.
void SetWindowTextIfChanged(HWND window, const CString& text);
// A dialog's own background and text colours: the skin's while one is
// applied, else the button face's. The coloured statics that stand on a
// dialog take them, as the dialog's other texts show.
COLORREF DialogBackColour();
COLORREF DialogTextColour();
// PBM_SETPOS with the position.
void SetProgressPosition(HWND progressBar, int position);
// Dispatches every message waiting in the calling thread's queue. A WM_QUIT
// taken this way leaves the queue without being dispatched.
void PumpWaitingMessages();
