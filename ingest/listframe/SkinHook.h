#pragma once
// How the list frame's window takes the skin: the window class it is made
// in, and the skin kind its class name calls for.

#include "skinlib/CVekGuiDrawSkin.h"

// The skinned control class, "VekGuiClass.Control", registered once per
// process (DefWindowProcW, the arrow cursor); null when it cannot be.
LPCWSTR RegisterSkinControlClass();

// The skin kind for a class name: "VekGuiClass.Control…" a control's (15),
// "VekGuiClass.Window…" a window's (5), "VekGuiClass.Frame…" a frame's (6),
// only where the name begins so; 0 for any other class.
LONG SkinKindForClassName(const CString& className);

// Attaches the kind `window`'s class calls for: E_POINTER without a skin,
// E_INVALIDARG for any other class, else what the attach answers.
HRESULT ApplySkinByClassName(CVekGuiDrawSkin& skin, HWND window);
