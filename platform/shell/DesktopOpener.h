#pragma once
// The desktop's opener (xdg-open), which shows a file or folder in the
// program the user's desktop chose for it. The help viewer and
// ShellExecuteW start it the same way: the first executable regular file of
// that name in an absolute folder of PATH, from an argument vector, never a
// shell.

#include <string>

// Starts the opener on one native path and does not wait for it; false
// when there is no opener or it cannot be started.
bool StartDesktopOpener(const std::string& nativePath);
