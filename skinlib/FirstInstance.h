#pragma once
// The same-program check of the windowed programs' second start: the
// running instance is found by its main window's title, and only a window
// whose process runs this very program file counts, so another program's
// window with that title is never acted on. The message bus reaches only
// the user's own processes (docs/platform-ui-bus.md).

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <string>

// The program file this process runs; empty when it cannot be had.
std::u16string CurrentProgramFile();
// The program file the process of a window runs; empty when it cannot be
// had (the process is gone, or is another user's).
std::u16string ProgramOfWindow(HWND hwnd);
// The first top-level window titled exactly `title` of another process
// that runs `program`; null when there is none (or `program` is empty).
HWND FindFirstInstance(const CString& title, const std::u16string& program);
