#pragma once
// Command routing for dialogs: a command (WM_COMMAND with no control window,
// id 0x8000 and above) that a dialog has no handler for is offered to the
// handlers of its parent (a popup's owner), which may pass it on in turn.
// Control notifications and ids below 0x8000 (the controls' own) stay with
// the dialog.

#include "platform/base/WinTypes.h"

class CWnd;

constexpr UINT kFirstRoutedCommand = 0x8000;

// TRUE when the parent's handlers took it.
BOOL OfferCommandToParent(const CWnd& dialog, WPARAM wParam, LPARAM lParam);
