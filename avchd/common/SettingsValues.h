#pragma once
// The registry values the AVCHD programs read their settings from: the
// converter's key and the readers of its numbers and texts (and of the
// machine paths the launchers follow). UTF-8 texts.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Registry.h"

// The converter's key below HKEY_CURRENT_USER (and HKEY_LOCAL_MACHINE for
// the paths of the programs); key names match without regard to case, so
// "Software\Orvane\Trandel" names it too.
inline constexpr char kConverterSettingsKey[] = "Software\\Orvane\\TRANDEL";

// A REG_DWORD value, or `fallback` when it cannot be read as one.
int ReadSettingsNumber(HKEY key, LPCSTR name, int fallback);
// A REG_SZ value into `buffer` of `size` bytes; empty when it cannot be
// read or does not fit.
void ReadSettingsText(HKEY key, LPCSTR name, LPSTR buffer, DWORD size);
