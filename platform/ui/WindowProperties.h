#pragma once
// Window properties: named HANDLE values kept with a window. Names are
// compared without case; an integer atom (MAKEINTATOM) names a property by
// number. The properties go with the window when it is destroyed.

#include "platform/ui/WindowTypes.h"

// Replaces a property of the same name.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
// Null when there is no such property. A top-level window of another
// process of the user answers through the message bus.
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
// The value the property had.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
