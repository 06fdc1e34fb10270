#pragma once
// What the X11 tests share: running the thread's messages while the
// display and its other clients do their part.

#include "platform/ui/Windows.h"

#include <chrono>
#include <functional>

// Runs the calling thread's messages (and the dialog's keys) until `done`
// holds or the time (two seconds unless given) passes.
// Waits for what should come with room for a busy machine; a wait for
// what should not come gives its own short time.
inline bool PumpUntil(HWND dialog, const std::function<bool()>& done, std::chrono::milliseconds time = std::chrono::minutes(1))
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (dialog != nullptr && IsDialogMessageW(dialog, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

