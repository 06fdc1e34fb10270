#pragma once
// The millisecond tick the progress dialogs read their times from: the
// system's tick count, or a tick that tests set and move by hand, so that
// the dialogs' throttling and time rules are tried without waiting.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

DWORD DialogTickCount();
// From now on the tick is `tick` until moved or released.
void SetDialogTick(DWORD tick);
// Moves a set tick on (wrapping as the tick count does); sets it first
// from the system's tick when it was not set.
void AdvanceDialogTick(DWORD milliseconds);
// Back to the system's tick count.
void ReleaseDialogTick();

// Seconds as the dialogs show them: "hh:mm:ss" (more hours widen it).
CString FormatDialogTime(ULONGLONG seconds);
