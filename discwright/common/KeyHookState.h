#pragma once
// The main dialog's keyboard hook translates its shortcut keys only while
// this is set: dialogs that take the keys themselves (the item setting
// dialog while it is shown, the file dialogs, the Burn sequence) clear it
// and set it again afterwards. The main dialog defines it with its hook.

#include "platform/base/WinTypes.h"

#include <atomic>

extern std::atomic<BOOL> g_bHookEnabled;
