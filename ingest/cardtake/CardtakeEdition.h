#pragma once
// The installed editor's edition as Cardtake keeps it, and the brand rule:
// with edition 4 every "Kavel" in a text that names the editor reads
// "Brellin" (the project-folder check box 1106, the tray menu's item 32905,
// the contents menu's item 32844). HostProductName is the skin library's.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

class CVekGuiMenu;

// The cache when known; else the skin library's probe, whose low four bits
// are kept when it answers. 0 (unknown) is asked again at the next call.
BYTE GetEditionCode();
// "Kavel" becomes "Brellin" in `text` when the edition is 4; true when so.
bool ApplyBrandRule(CString& text);
// The rule on a menu item's text, its state kept.
void ApplyBrandRule(CVekGuiMenu& menu, UINT id);
// For tests: the cache as at the start of the process.
void ResetEditionCodeCache();
