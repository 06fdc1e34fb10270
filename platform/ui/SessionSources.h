#pragma once
// The desktop's sources of session and sleep events, started once per
// process with its first top-level window. Internal to the window layer.

// Called where a top-level window is made or goes (not under WindowLock).
void SessionTopLevelWindowsChanged();

// Under WindowLock: the process has a top-level window that is not going.
bool HasSessionWindows();

// Each source starts its own thread and returns at once; without its desktop
// service (no SESSION_MANAGER, no system bus) it does nothing.
void StartXsmpSessionClient();
void StartLogindSleepWatch();
// The set of top-level windows changed: logind's inhibitor follows it.
void LogindWindowsChanged();

// After WM_ENDSESSION (TRUE): the process ends as Windows ends it, without
// unwinding its other threads.
[[noreturn]] void EndProcessForSession(int code);
