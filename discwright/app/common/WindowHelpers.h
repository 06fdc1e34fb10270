#pragma once
// Small window jobs of the application that the engines use as well.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Sets the text only when it differs (case-sensitively), so an unchanged
// window neither repaints nor flickers; nothing without a window.
void SetWindowTextIfChanged(HWND window, const CString& text);
// PBM_SETPOS with the position.
void SetProgressPosition(HWND progressBar, int position);
// Dispatches every message waiting in the calling thread's queue. A WM_QUIT
// taken this way leaves the queue without being dispatched.
void PumpWaitingMessages();
