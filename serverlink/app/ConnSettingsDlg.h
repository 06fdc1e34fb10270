#pragma once
// The settings dialog of each connection document kind, run modally over
// the document's properties. Each kind's dialog puts its runner into the
// table when its class comes; a kind without one counts as cancelled.

#include "serverlink/app/common/Q7ConnDoc.h"

#include "platform/base/WinTypes.h"

#include <functional>

// Runs a kind's dialog with `parent` as its parent over `prop`, which it
// changes only when accepted: IDOK then, anything else when cancelled.
using ConnSettingsDialog = std::function<INT_PTR(HWND parent, CQ7ConnProp* prop)>;

// The dialog of `kind` (1 FTP, 2 SAN, 3 local); an empty one takes it out.
void SetConnSettingsDialog(int kind, ConnSettingsDialog dialog);
// The dialog of `kind` over `prop`; IDCANCEL for a kind without a dialog.
INT_PTR RunConnSettingsDialog(int kind, HWND parent, CQ7ConnProp* prop);
