#pragma once
// The list styles the frame's views give their list control.

#include "platform/ui/CListCtrl.h"

// Clears `cleared` and sets `set` in the list's window style, and adds
// full-row selection and info tips to its extended style.
void SetViewListStyle(CListCtrl& list, DWORD cleared, DWORD set);
