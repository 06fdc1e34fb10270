#pragma once
// Trandels and Pevrins, the launchers that lie on the desktop and in Send
// To: each starts the real converter or previewer, found through the
// machine path the converter's settings mode registered, with its own
// command tail (docs/avchd-launchers.md). ANSI texts (UTF-8).

#include "platform/base/WinTypes.h"

#include <string>

inline constexpr char kConverterModuleValue[] = "Module";
inline constexpr char kPreviewerModuleValue[] = "PrevModule";

// The program to start: the machine path `value` of the converter's key;
// without one, `windowsName`'s file beside the launcher when it can be
// read, else in the installation's "Orvane/AVCHD converter" folder below
// Program Files.
std::string LauncherTarget(LPCSTR value, LPCSTR windowsName);
// Starts the target with `commandTail` after it; on failure shows string 3
// with the target's path. Always 1.
int RunLauncher(HINSTANCE instance, LPCSTR value, LPCSTR windowsName, LPCSTR commandTail);
