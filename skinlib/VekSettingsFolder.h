#pragma once
// The editor's per-user settings folder: the application-data folder, then
// "Orvane/Kavel/5.00".

#include "platform/base/WinError.h"

constexpr int VEK_SETTINGS_FOLDER_SIZE = 260;

// The folder into `out` (260 characters); its last level is made when
// missing. E_POINTER without `out`; the shell's failure; 0x800700CE when
// the path would not fit (never cut short).
HRESULT GetVekSettingsFolder(WCHAR out[VEK_SETTINGS_FOLDER_SIZE]);
