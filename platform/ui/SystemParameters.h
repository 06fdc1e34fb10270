#pragma once
// The desktop settings the programs read and set.

#include "platform/ui/WindowTypes.h"

constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETFOREGROUNDLOCKTIMEOUT = 0x2000;
constexpr UINT SPI_SETFOREGROUNDLOCKTIMEOUT = 0x2001;
constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
constexpr UINT SPIF_SENDCHANGE = 0x0002;

// SPI_GETWORKAREA: the primary monitor's work area into the RECT at
// `pvParam`. SPI_GETFOREGROUNDLOCKTIMEOUT: the foreground lock time-out in
// ms into the DWORD at `pvParam` (200000 until set); SPI_SET... takes the
// new value in `pvParam` itself. The time-out is kept for the process and
// nothing else reads it: SetForegroundWindow is never refused here. No
// WM_SETTINGCHANGE is sent. Other actions, and a null `pvParam` for a
// reading one, are ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);
